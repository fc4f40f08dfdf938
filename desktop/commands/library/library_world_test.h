#pragma once
// The world of the library and tidy command tests: the command harness (the real
// dispatcher on a real encrypted store) with a temporary home folder holding Downloads,
// Desktop and Documents, which the fake user folders answer, and short ways to put files on
// disk and rows into the memory as the capture and the library pass would have.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/base/path_text.h"
#include "core/library/file_info.h"
#include "core/library/paths.h"
#include "core/store/event.h"
#include "core/store/store.h"
#include "core/testing/event_builders.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app::testing {

namespace fs = std::filesystem;

class LibraryWorld : public CommandHarness {
 public:
  vellumark::testing::TempDir home_dir;
  fs::path home = home_dir.path();
  fs::path downloads = home / "Downloads";
  fs::path desktop = home / "Desktop";
  fs::path documents = home / "Documents";

  LibraryWorld() {
    for (const auto& dir : {downloads, desktop, documents}) fs::create_directories(dir);
    std::lock_guard lock(folders.mutex);
    folders.folders.downloads = downloads;
    folders.folders.desktop = desktop;
    folders.folders.documents = documents;
    folders.home = home;
  }

  // A file with this content (and modification time, when given), its folders made.
  fs::path file(const fs::path& path, const std::string& content = "x",
                std::optional<std::int64_t> mtime = std::nullopt) {
    vellumark::testing::write_file(path, content);
    if (mtime) vellumark::testing::set_mtime(path, *mtime);
    return path;
  }

  // An event stored as it is, without the recording rules; its id.
  std::int64_t event(const Event& e) {
    auto engine = this->engine();
    auto id = engine->store().insert_event(e);
    if (!id) throw std::runtime_error(to_string(id.error()));
    return *id;
  }
  std::int64_t file_event(const fs::path& path, SourceType source = SourceType::file,
                          std::int64_t start_ms = 1'700'000'000'000) {
    Event e = vellumark::testing::make_event(source, EventType::created,
                                             DateTime(std::chrono::milliseconds(start_ms)));
    e.file_path = path_text(path);
    return event(e);
  }

  // The library pass's row for a file.
  void file_info(FileInfo info) {
    auto engine = this->engine();
    if (auto done = upsert_file_info(engine->store(), info); !done)
      throw std::runtime_error(to_string(done.error()));
  }
  // A row for a file on disk, with its event.
  FileInfo described(const fs::path& path, std::optional<std::string> category, std::int64_t mtime,
                     std::int64_t size = 1, std::optional<std::string> host = std::nullopt) {
    FileInfo info;
    info.path = path_text(path);
    info.event_id = file_event(path);
    info.name = path_file_name(info.path);
    info.ext = path_file_ext(info.path);
    info.category = std::move(category);
    info.size = size;
    info.mtime = mtime;
    info.host = std::move(host);
    info.scanned_ms = 1;
    file_info(info);
    return info;
  }

  std::int64_t thread(const std::string& title, const std::vector<std::int64_t>& events,
                      std::int64_t end_ms = 1) {
    auto engine = this->engine();
    Connection& db = engine->store().conn();
    auto added = db.execute(
        "INSERT INTO threads (title, start_ms, end_ms, summary, keywords, domains, apps, "
        "confidence) VALUES (?1, 0, ?2, '', '[]', '[]', '[]', 1)",
        title, end_ms);
    if (!added) throw std::runtime_error(to_string(added.error()));
    const std::int64_t id = db.last_insert_rowid();
    for (auto e : events)
      if (!db.execute("INSERT INTO thread_events (thread_id, event_id) VALUES (?1, ?2)", id, e))
        throw std::runtime_error("thread_events");
    return id;
  }

  // A statement run on the store's connection (a trigger that makes a write fail, a row to
  // look at).
  void sql(const std::string& statement) {
    auto engine = this->engine();
    if (auto done = engine->store().conn().exec(statement); !done)
      throw std::runtime_error(to_string(done.error()));
  }
  std::int64_t count(const std::string& query) {
    auto engine = this->engine();
    auto n = engine->store().conn().query_int(query);
    if (!n) throw std::runtime_error(to_string(n.error()));
    return n->value_or(0);
  }
};

// A JSON string literal of a path's text, for building arguments.
inline std::string quoted(const fs::path& path) {
  return OrderedJson(path_text(path)).dump();
}

// A JSON array of paths' texts, for building arguments.
inline std::string paths_json(const std::vector<fs::path>& paths) {
  OrderedJson list = OrderedJson::array();
  for (const auto& p : paths) list.push_back(path_text(p));
  return list.dump();
}

}  // namespace vellumark::app::testing
