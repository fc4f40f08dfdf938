/*
 * Splits paths into named components and builds the file name, the extension and the folder test
 * on that one split, so all three agree on what repeated separators and "." mean. The components
 * are views into the caller's text; cleaned copies are made only for the strings that are
 * returned.
 */
#include "core/library/paths.h"

#include <optional>
#include <vector>

#include "core/base/unicode.h"

namespace vellumark {
namespace {

// The components that name something: empty pieces (from repeated or trailing "/") and
// "." are left out.
std::vector<std::string_view> named_components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // The last piece ends at path.size(), which puts start one past it and ends the loop. An empty
  // path takes one turn and yields no parts; "/a//b/." yields "a" and "b".
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) slash = path.size();
    std::string_view part = path.substr(start, slash - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = slash + 1;
  }
  return parts;
}

std::optional<std::string_view> file_name_component(std::string_view path) {
  auto parts = named_components(path);
  // Only a final ".." leaves the path without a name: "a/../b" still gives "b".
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

std::string path_file_name(std::string_view path) {
  return to_valid_utf8(file_name_component(path).value_or(path));
}

std::string path_file_ext(std::string_view path) {
  auto name = file_name_component(path);
  if (!name) return {};
  size_t dot = name->rfind('.');
  // The last dot decides, so ".config.json" gives "json" although it also begins with a dot. A
  // name ending in a dot passes this test and gives an empty extension from the substr below.
  if (dot == std::string_view::npos || dot == 0) return {};
  return to_lower(to_valid_utf8(name->substr(dot + 1)));
}

bool path_is_within(const std::filesystem::path& path, const std::filesystem::path& folder) {
  const std::string& p = path.native();
  const std::string& f = folder.native();
  // A relative path is never inside an absolute folder, nor the other way round.
  if (p.starts_with('/') != f.starts_with('/')) return false;
  auto inner = named_components(p);
  auto outer = named_components(f);
  // This also keeps inner[i] in range in the loop below. A folder of "/" has no components, so
  // every absolute path lies within it.
  if (outer.size() > inner.size()) return false;
  for (size_t i = 0; i < outer.size(); ++i)
    if (inner[i] != outer[i]) return false;
  return true;
}

}  // namespace vellumark
