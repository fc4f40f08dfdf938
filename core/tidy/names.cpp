/*
 * Cleans text into a usable file name and finds a name nobody holds in a folder. Both jobs split a
 * name with split_extension, so a number or a cut lands on the stem and the extension survives.
 * unique_name_in does no cleaning: it refuses what is_single_component rejects, so raw text has to
 * pass through safe_file_name first. It creates nothing, so its answer describes the folder at the
 * moment of the look.
 */
#include "core/tidy/names.h"

#include <sys/stat.h>

#include <array>

#include "core/base/unicode.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNameChars = 80;
constexpr size_t kMaxExtensionBytes = 7;
constexpr int kLastNumber = 999;

// Takes decoded characters, not bytes: the C1 range would otherwise match continuation bytes
// inside ordinary letters.
bool is_refused_char(char32_t c) {
  switch (c) {
    case U'"':
    case U'*':
    case U'/':
    case U':':
    case U'<':
    case U'>':
    case U'?':
    case U'\\':
    case U'|':
      return true;
    default:
      return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
  }
}

// Refused characters become spaces; the result is valid UTF-8.
std::string replace_refused(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size();) {
    // decode_utf8 moves pos past what it read, which is why the loop has no step.
    char32_t c = decode_utf8(text, pos);
    append_utf8(out, is_refused_char(c) ? U' ' : c);
  }
  return out;
}

// The result is a view into text, so text must outlive it.
std::string_view trim_chars(std::string_view text, std::string_view chars) {
  size_t first = text.find_first_not_of(chars);
  if (first == std::string_view::npos) return {};
  size_t last = text.find_last_not_of(chars);
  return text.substr(first, last - first + 1);
}

bool is_reserved_stem(std::string_view stem) {
  static constexpr std::array<std::string_view, 10> kReserved = {
      "con", "prn", "aux", "nul", "com1", "com2", "com3", "lpt1", "lpt2", "lpt3"};
  std::string lower = ascii_lower(stem);
  for (auto r : kReserved)
    if (lower == r) return true;
  return false;
}

bool name_taken(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

NameParts split_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {std::string(name), {}};
  size_t after = name.size() - dot - 1;
  if (after == 0 || after > kMaxExtensionBytes) return {std::string(name), {}};
  return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string file_stem_of(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string safe_file_name(std::string_view name) {
  std::string_view trimmed = trim(name);
  while (!trimmed.empty() && trimmed.back() == '.') trimmed.remove_suffix(1);
  // Trailing dots are gone before the split, so "report.pdf." still yields the extension "pdf".
  NameParts parts = split_extension(trimmed);

  std::string stem = collapse_white_space(replace_refused(parts.stem));
  stem = std::string(trim_chars(stem, ". "));
  // The extension gets the same cleaning: it is part of the name on disk.
  std::string extension = collapse_white_space(replace_refused(parts.extension));

  size_t limit = kMaxNameChars;
  if (!extension.empty()) {
    size_t used = char_count(extension) + 1;
    // size_t cannot go below zero, hence the test before subtracting. For "pdf", used is 4 and 76
    // characters remain for the stem.
    limit = used >= kMaxNameChars ? 0 : kMaxNameChars - used;
  }
  if (char_count(stem) > limit) stem = std::string(trim_end(take_chars(stem, limit)));
  // Tested after trimming and cutting, because only the final stem matters.
  if (is_reserved_stem(stem)) stem += "_";
  // "...pdf" gets here: it splits into ".." and "pdf", and trimming empties the stem.
  if (stem.empty()) stem = "File";
  return extension.empty() ? stem : stem + "." + extension;
}

bool is_single_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

Result<std::string> unique_name_in(const fs::path& folder, std::string_view name) {
  // Must precede the join: an absolute name would replace the folder, and ".." would leave it.
  if (!is_single_component(name)) return fail("unsafe file name");
  if (!name_taken(folder / name)) return std::string(name);
  NameParts parts = split_extension(name);
  for (int n = 2; n <= kLastNumber; ++n) {
    std::string candidate = parts.stem + " (" + std::to_string(n) + ")";
    if (!parts.extension.empty()) candidate += "." + parts.extension;
    if (!name_taken(folder / candidate)) return candidate;
  }
  return fail("no free name");
}

}  // namespace vellumark
