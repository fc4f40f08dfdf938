/*
 * Decides which files Tidy may act on and which folders it may move them into. tidy_scope turns
 * known folders and settings into a TidyScope, which the checks then read. TidyChecker prepares
 * roots and exclusions once and judges file after file, while tidy_destination_allowed resolves
 * its folders on each call. Containment is judged on real paths so that links cannot disguise a
 * location, but the hidden and excluded tests look at the path as given.
 */
#include "core/tidy/scope.h"

#include <sys/stat.h>

#include <utility>

#include "core/base/unicode.h"
#include "core/tidy/file_ops.h"

namespace vellumark {

namespace fs = std::filesystem;

namespace {

// Compares whole components, so a folder named "a..b" passes while "/a/../b" does not.
bool has_dot_dot(const fs::path& path) {
  for (const auto& part : path)
    if (part == "..") return true;
  return false;
}

// The real form of a folder that may not exist yet: links resolved as far as it exists.
std::optional<fs::path> weakly_real(const fs::path& path) {
  // With an error_code, a failed resolution comes back as no value instead of an exception.
  std::error_code ec;
  fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return std::nullopt;
  return real;
}

// At or inside the memory's data folder (by real forms): never a destination.
bool in_data_folder(const TidyScope& scope, const fs::path& real) {
  if (!scope.data_folder || scope.data_folder->empty()) return false;
  auto real_data = weakly_real(*scope.data_folder);
  return real_data && at_or_inside(real, *real_data);
}

// The private folder is used as the user wrote it, wherever it is, but never as the
// memory's own folder or a folder inside it; a relative path or one with ".." is no place.
bool private_folder_acceptable(const TidyScope& scope) {
  const fs::path& folder = scope.private_folder;
  if (folder.empty() || !folder.is_absolute() || has_dot_dot(folder)) return false;
  auto real_folder = weakly_real(folder);
  return real_folder && !in_data_folder(scope, *real_folder);
}

bool answers_yes(const std::function<bool(const fs::path&)>& test, const fs::path& path) {
  // Calling an empty std::function throws, so it is tested first.
  return test && test(path);
}

}  // namespace

TidyScope tidy_scope(const TidyFolders& folders, const PrivacySettings& settings) {
  TidyScope scope;
  if (settings.tidy_downloads && folders.downloads) scope.roots.push_back(*folders.downloads);
  if (settings.tidy_desktop && folders.desktop) scope.roots.push_back(*folders.desktop);
  if (settings.tidy_documents && folders.documents) scope.roots.push_back(*folders.documents);

  // Trimming only decides whether the setting is blank; the stored path keeps its spaces. The
  // fallbacks ignore the switches: with tidy_documents off, Documents/Private is still chosen.
  if (settings.private_folder && !trim(*settings.private_folder).empty())
    scope.private_folder = *settings.private_folder;
  else if (folders.documents)
    scope.private_folder = *folders.documents / "Private";
  else if (folders.home)
    scope.private_folder = *folders.home / "Private";

  if (folders.downloads) scope.suggestion_folders.push_back(*folders.downloads);
  if (folders.desktop) scope.suggestion_folders.push_back(*folders.desktop);
  scope.excluded_folders = settings.excluded_folders;
  if (settings.tidy_downloads) scope.downloads = folders.downloads;
  if (settings.tidy_documents) scope.documents = folders.documents;
  scope.home = folders.home;
  scope.data_folder = folders.data_folder;
  return scope;
}

TidyChecker::TidyChecker(const TidyScope& scope, FileGuards guards, Folders folders)
    : guards_(std::move(guards)), folders_(folders) {
  for (const auto& root : scope.roots) real_roots_.push_back(canonical_or_self(root));
  // An empty exclusion must be dropped: every path starts with the empty string, so it would block
  // every file.
  for (const auto& excluded : scope.excluded_folders)
    if (!excluded.empty()) lower_exclusions_.push_back(to_lower(excluded));
}

// The first failed check supplies the reason, so the order decides which message a file with
// several obstacles gets.
std::optional<std::string> TidyChecker::block_reason(const fs::path& path) const {
  const std::string name = file_name_text(path);

  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return name + " is no longer there";
  // lstat does not follow links, so a link stops here. real_path_of_file relies on this when it
  // appends the file name without resolving it.
  if (!S_ISREG(st.st_mode)) return name + " is not a regular file";

  const fs::path real = real_path_of_file(path);
  bool inside_root = false;
  for (const auto& root : real_roots_) {
    if (at_or_inside(real, root)) {
      inside_root = true;
      break;
    }
  }
  if (!inside_root) return name + " is outside the folders Tidy may change";

  for (const auto& part : path) {
    const std::string& text = part.native();
    // "." and ".." are steps in a path, not hidden names; the size test lets "." through.
    // "/home/u/.cache/a.txt" is refused for its folder.
    if (text.size() > 1 && text[0] == '.' && text != "..") return name + " is hidden";
  }

  if (!lower_exclusions_.empty()) {
    const std::string lower_path = to_lower(path_text(path));
    for (const auto& excluded : lower_exclusions_)
      if (lower_path.starts_with(excluded)) return name + " is in a folder you excluded";
  }

  // The guards are called last, so they are asked only about files that passed the other checks.
  if (answers_yes(guards_.is_cloud_only, path))
    return name + " is only in the cloud (not downloaded)";
  if (answers_yes(guards_.is_open_in_other_app, path)) return name + " is open in another app";
  return std::nullopt;
}

// In remembered mode the first file of a folder pays for the resolution and later ones reuse it,
// even if the folder has changed since. This const method writes to real_folders_ without a lock,
// so threads must not share such a checker unsynchronised.
fs::path TidyChecker::real_path_of_file(const fs::path& path) const {
  const fs::path folder = path.parent_path();
  // Relative paths, and paths ending in "/" that have no file name, cannot be rebuilt as folder
  // plus name and are resolved whole.
  if (folders_ == Folders::resolved || !path.is_absolute() || !path.has_filename())
    return canonical_or_self(path);
  auto it = real_folders_.find(folder.native());
  if (it == real_folders_.end())
    it = real_folders_.emplace(folder.native(), canonical_or_self(folder)).first;
  return it->second / path.filename();
}

std::optional<std::string> tidy_block_reason(
    const TidyScope& scope, const std::function<bool(const fs::path&)>& is_cloud_only,
    const std::function<bool(const fs::path&)>& is_open_in_other_app, const fs::path& path) {
  // A new checker for each call resolves the roots again; for many files, keep one TidyChecker.
  return TidyChecker(scope, FileGuards{is_cloud_only, is_open_in_other_app}).block_reason(path);
}

bool tidy_destination_allowed(const TidyScope& scope, const fs::path& dest) {
  if (dest.empty() || has_dot_dot(dest)) return false;
  auto real = weakly_real(dest);
  // Comes before the roots because the data folder may lie inside one: with Documents as a root, a
  // data folder within it is still refused.
  if (!real || in_data_folder(scope, *real)) return false;
  for (const auto& root : scope.roots)
    if (at_or_inside(*real, canonical_or_self(root))) return true;
  // Reached when no root matched. This lets the private folder lie outside the roots, for example
  // in Documents while tidy_documents is off.
  if (private_folder_acceptable(scope)) {
    if (auto real_private = weakly_real(scope.private_folder);
        real_private && at_or_inside(*real, *real_private))
      return true;
  }
  return false;
}

}  // namespace vellumark
