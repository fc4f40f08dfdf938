#pragma once
// File names: the split into stem and extension, a name that is safe on every file system,
// and a name that is free in a folder.
//
// Pure except unique_name_in, which looks at the folder. None throws.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark {

struct NameParts {
  std::string stem;
  std::string extension;  // without the dot; may be empty

  bool operator==(const NameParts&) const = default;
};

// Splits at the last ".": the extension is the text after it only when that dot is not the
// first character and 1 to 7 bytes follow it; otherwise the whole name is the stem.
NameParts split_extension(std::string_view name);

// The part of a name before its last "."; the whole name when it has no dot or its only dot
// is its first character. (Unlike split_extension, the length of what follows is not looked
// at.)
std::string file_stem_of(std::string_view name);

// A name that is safe on every file system and at most 80 characters long: no characters
// that file systems refuse (" * / : < > ? \ | and control characters, in the stem and the
// extension alike), white space collapsed, no dots or spaces at the ends of the stem, a
// reserved device stem (con, nul, com1, ...) followed by "_", "File" for an empty stem.
std::string safe_file_name(std::string_view name);

// Whether a name can be joined to a folder as one new entry: not empty, not "." or "..",
// and without "/" or NUL.
bool is_single_component(std::string_view name);

// A name that is free in `folder`: the name itself when nothing (not even a dangling link)
// is there, else the first free of "stem (2).ext" ... "stem (999).ext". Fails with
// "no free name" when all of them are taken, and with "unsafe file name" for a name that is
// not a single component.
Result<std::string> unique_name_in(const std::filesystem::path& folder, std::string_view name);

}  // namespace vellumark
