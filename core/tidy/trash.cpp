/*
 * Keeps thrown-away files in one folder and finds them again by name, size and time alone.
 * move_to_trash claims the first free name in a numbered series, and find walks the start of that
 * same series and checks each candidate with matches_recorded, so both have to build their names
 * through numbered. restore then takes the item that find returned. No index is kept: the folder's
 * contents are the only state between calls.
 */
#include "core/tidy/trash.h"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/tidy/file_ops.h"
#include "core/tidy/names.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

// Numbering can reach 999 while find stops at 5, so a file stored as "a 6.txt" stays in the folder
// and is reported as not found.
constexpr int kLastLookedAt = 5;
constexpr int kLastNumber = 999;

// The name split at its last dot for the Trash's numbering: any suffix length counts.
std::pair<std::string, std::string> stem_and_suffix(const std::string& name) {
  // Only the last dot splits, so "a.tar.gz" becomes "a.tar 2.gz". A leading dot starts no suffix,
  // so ".profile" becomes ".profile 2".
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {name, {}};
  return {name.substr(0, dot), name.substr(dot)};
}

std::string numbered(const std::string& name, int n) {
  auto [stem, suffix] = stem_and_suffix(name);
  return stem + " " + std::to_string(n) + suffix;
}

bool exists_following_links(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// lstat looks at the link itself, so a symbolic link whose target is gone still counts as holding
// its name.
bool exists_here(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool matches_recorded(const fs::path& file, const TrashedFile& recorded) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return false;
  if (recorded.size && static_cast<std::uint64_t>(st.st_size) != *recorded.size) return false;
  // The record has whole seconds, so the fraction of the file's time is left out of the
  // comparison.
  if (recorded.mtime && static_cast<std::int64_t>(st.st_mtim.tv_sec) != *recorded.mtime)
    return false;
  return true;
}

FolderTrash FolderTrash::in_home(const std::optional<fs::path>& home) {
  if (!home) return FolderTrash();
  return FolderTrash(*home / ".Trash");
}

Result<void> FolderTrash::move_to_trash(const fs::path& file) {
  if (!folder_) return fail("no home folder");
  const std::string name = file.filename().native();
  if (!is_single_component(name)) return fail("no file name");
  std::error_code ec;
  fs::create_directories(*folder_, ec);
  if (ec) return fail("could not open the Trash: " + ec.message());
  const std::uint64_t size = vellumark::file_size(file);
  for (int n = 1; n <= kLastNumber; ++n) {
    const fs::path target = *folder_ / (n == 1 ? name : numbered(name, n));
    if (exists_here(target)) continue;
    auto moved = move_file(file, target, size);
    // A failed move leaves nothing at the target, unless another file took the name at the
    // last moment: then the next number is tried.
    if (moved || !exists_here(target)) return moved;
  }
  return fail("no free name in the Trash");
}

Result<std::optional<TrashItem>> FolderTrash::find(const TrashedFile& file) {
  if (!folder_) return fail("no home folder");
  const std::string name = file.original.filename().native();
  if (name.empty()) return fail("no file name");
  std::vector<fs::path> candidates{*folder_ / name};
  for (int n = 2; n <= kLastLookedAt; ++n) candidates.push_back(*folder_ / numbered(name, n));
  for (const auto& candidate : candidates)
    if (exists_following_links(candidate) && matches_recorded(candidate, file))
      return std::optional<TrashItem>(TrashItem{candidate, {}});
  return std::optional<TrashItem>{};
}

Result<void> FolderTrash::restore(const TrashItem& item, const fs::path& to) {
  if (!folder_) return fail("no home folder");
  return move_file(item.file, to, vellumark::file_size(item.file));
}

}  // namespace vellumark
