#pragma once
// File paths as text, and back.
//
// A path is bytes; what is stored and shown is UTF-8 text. A path that is valid UTF-8 is its
// own text. In any other, each byte of an invalid sequence, b, becomes the character
// U+10FF00 + b (one of the last 128 code points of the last private-use plane), and the four
// bytes of a character of that range that the name itself holds are written the same way.
// So every path has a text of its own (two files never share one) and path_from_text gives
// its bytes back exactly, whatever the path.
//
// Pure functions; no file system access.

#include <filesystem>
#include <string>
#include <string_view>

namespace vellumark {

// The text of a path (valid UTF-8).
std::string path_text(const std::filesystem::path& path);

// The path whose text `text` is. A text that no path gives (invalid UTF-8 from elsewhere)
// is taken byte for byte.
std::filesystem::path path_from_text(std::string_view text);

}  // namespace vellumark
