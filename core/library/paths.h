#pragma once
// The name, the extension and the folder test that the library applies to file paths as
// they are stored in events.
//
// Pure functions on text: they never touch the file system and may be called from any
// thread.

#include <filesystem>
#include <string>
#include <string_view>

namespace vellumark {

// The path's last component: trailing separators and "." components are passed over, so
// "a/b/" and "a/b/." give "b". When the path has no such component (it is empty, a root,
// or ends in ".."), the whole path. Invalid UTF-8 is replaced by U+FFFD.
std::string path_file_name(std::string_view path);

// The text after the last "." of the file name, lower-cased; empty when the name has no
// "." or its only "." is its first character (".bashrc"), and when the path has no file
// name at all.
std::string path_file_ext(std::string_view path);

// Whether `path` lies inside `folder` or is the folder itself, compared component by
// component ("/a/bc" is not inside "/a/b"). Repeated separators and "." components do not
// count; ".." is compared as written, not resolved.
bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace vellumark
