#pragma once
// What Tidy proposes for the folders the user lets it change: names for documents whose
// names say nothing, groups of files to move into a folder under Documents, files whose
// removal frees space, and sensitive files to keep in the private folder.
//
// build_tidy_suggestions reads the library's file information, the activity threads and
// the capture history and changes nothing but the content-hash cache. It runs on the
// caller's thread. Given the store's access rather than the store, it takes that access only
// to read and write the store, never around a look at a file; its work is bounded by the
// 6,000 newest files and the 4,000 newest thread links.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/time.h"
#include "core/library/library_pass.h"
#include "core/tidy/scope.h"

namespace vellumark {

class Store;

struct RenameSuggestion {
  std::string path;
  std::int64_t event_id = 0;
  std::string old_name;
  std::string new_name;  // free in the file's folder
  std::vector<std::string> found;
  float confidence = 0;
};

struct GroupThumb {
  std::int64_t event_id = 0;
  std::string path;
};

struct TidyGroup {
  std::string id;  // "project:{thread id}" or "type:{category}"
  std::string title;
  std::string description;
  std::uint64_t count = 0;
  std::string dest_label;  // "Documents › {folder}"
  std::string dest_dir;
  std::vector<std::string> files;
  std::vector<GroupThumb> thumbs;  // at most three, newest first
};

struct SpaceItem {
  std::string path;
  std::string name;
  std::uint64_t size = 0;
  std::string why;
};

struct SpaceGroup {
  std::string key;  // "identical", "installers", "videos", "unopened"
  std::string title;
  std::uint64_t bytes = 0;
  std::uint64_t count = 0;
  std::vector<SpaceItem> items;  // largest first
};

struct SafeItem {
  std::string path;
  std::string name;
  std::string label;  // the sensitivity message
  std::int64_t event_id = 0;
};

struct TidySuggestions {
  std::vector<RenameSuggestion> renames;
  std::vector<TidyGroup> groups;
  std::vector<SpaceGroup> space;  // always the four, in their order
  std::vector<SafeItem> safe;
  std::uint64_t count = 0;
  std::uint64_t space_bytes = 0;
};

// The JSON the Tidy page reads, with every key in its order.
OrderedJson to_json(const TidySuggestions& suggestions);

// The suggestions for the scope at `now`. `installed_apps` are the names of the installed
// applications, which setup files are compared with. Fails when the file information, the
// threads, an event's text or a download's history cannot be read; nothing is cached then
// but content hashes.
Result<TidySuggestions> build_tidy_suggestions(const WithStore& with_store,
                                               const TidyScope& scope, DateTime now,
                                               const FileGuards& guards,
                                               std::span<const std::string> installed_apps);
// The same on a store the caller holds for the whole call.
Result<TidySuggestions> build_tidy_suggestions(Store& store, const TidyScope& scope, DateTime now,
                                               const FileGuards& guards,
                                               std::span<const std::string> installed_apps);

// Hides the suggestions of `kind` with `key` from now on (the stored key is "kind:key").
Result<void> hide_tidy_suggestion(Store& store, std::string_view kind, std::string_view key);

// Whether the user hid the suggestion with this key; a failing lookup answers no.
bool is_tidy_hidden(Store& store, std::string_view key);

}  // namespace vellumark
