#pragma once
// Where Tidy may work, and the safety check that decides whether it may touch a file.
//
// A TidyScope is a plain value built fresh for every tidy operation; the checks read the
// file system each time, so a file that changed since the last look is judged as it is now.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/record/privacy.h"

namespace vellumark {

// The user's folders as the platform knows them; any may be unknown.
struct TidyFolders {
  std::optional<std::filesystem::path> downloads;
  std::optional<std::filesystem::path> desktop;
  std::optional<std::filesystem::path> documents;
  std::optional<std::filesystem::path> home;
  // The memory's own data folder, which Tidy never moves files into.
  std::optional<std::filesystem::path> data_folder = {};
};

struct TidyScope {
  // The folders Tidy may change: Downloads, Desktop, Documents, each when known and
  // switched on, in that order.
  std::vector<std::filesystem::path> roots;
  // Where keep-safe moves files: the setting as written, else "Private" in Documents, else
  // "Private" in the home folder (empty when none of these is known).
  std::filesystem::path private_folder;
  // Downloads and Desktop, each when known, whatever the switches.
  std::vector<std::filesystem::path> suggestion_folders;
  std::vector<std::string> excluded_folders;
  std::optional<std::filesystem::path> downloads;  // when tidy_downloads is on
  std::optional<std::filesystem::path> documents;  // when tidy_documents is on
  std::optional<std::filesystem::path> home;
  // The memory's data folder: no destination may lie at or inside it.
  std::optional<std::filesystem::path> data_folder;
};

// The scope for the given folders and settings.
TidyScope tidy_scope(const TidyFolders& folders, const PrivacySettings& settings);

// What the platform tells about a file that Tidy must respect. Either test may be left
// empty: it then answers no.
struct FileGuards {
  std::function<bool(const std::filesystem::path&)> is_cloud_only;
  std::function<bool(const std::filesystem::path&)> is_open_in_other_app;
};

// Why Tidy must leave the file alone, or none when it may act. The checks, in order, each
// with the file's name: gone ("{} is no longer there"), not a regular file (folders and
// links included), outside the roots by its real path, a hidden component in the path as
// given, under an excluded folder (a case-insensitive prefix of the path text), only in the
// cloud, open in another application.
std::optional<std::string> tidy_block_reason(
    const TidyScope& scope, const std::function<bool(const std::filesystem::path&)>& is_cloud_only,
    const std::function<bool(const std::filesystem::path&)>& is_open_in_other_app,
    const std::filesystem::path& path);

// The same check for many files: the roots' real paths and the lower-cased exclusions are
// worked out once, when the checker is made. The scope and guards are copied.
//
// A checker that lists (Folders::remembered) also keeps the real path of each folder it has
// met, and finds a regular file's real path as its folder's real path and its name: a file
// that is not a link adds nothing to the resolution. That saves three system calls a file
// where thousands are listed; a checker that acts on files (Folders::resolved, the default)
// resolves every path afresh, so a folder replaced by a link meanwhile is seen.
class TidyChecker {
 public:
  enum class Folders { resolved, remembered };
  TidyChecker(const TidyScope& scope, FileGuards guards, Folders folders = Folders::resolved);
  std::optional<std::string> block_reason(const std::filesystem::path& path) const;

 private:
  std::filesystem::path real_path_of_file(const std::filesystem::path& path) const;

  std::vector<std::filesystem::path> real_roots_;
  std::vector<std::string> lower_exclusions_;
  FileGuards guards_;
  Folders folders_;
  mutable std::unordered_map<std::string, std::filesystem::path> real_folders_;
};

// Whether files may be moved into `dest`: a path without ".." components whose real form
// (links resolved as far as the folders exist) lies at or inside the real form of a root,
// or of the private folder when that folder is acceptable (the setting as written, when it
// is absolute and without ".."), and not at or inside the memory's data folder.
bool tidy_destination_allowed(const TidyScope& scope, const std::filesystem::path& dest);

}  // namespace vellumark
