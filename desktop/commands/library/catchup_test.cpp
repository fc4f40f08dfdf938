// The catch-up status and the unreadable watched folders, called as the page calls them.
#include "desktop/commands/library/catchup.h"

#include <gtest/gtest.h>

#include "desktop/commands/library/library_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::LibraryWorld;

TEST(CatchupTest, DescribedFilesAgainstFilesSeen) {
  LibraryWorld w;
  EXPECT_EQ(w.call("catchup_status").json, R"({"running":false,"done":0,"total":0})");
  // Three files seen (one of them twice, one as a screenshot); a page and a copied text
  // have no file of their own; one file is described.
  const auto a = w.documents / "a.pdf";
  w.file_event(a);
  w.file_event(a, SourceType::download);
  w.file_event(w.documents / "b.pdf", SourceType::document);
  w.file_event(w.desktop / "shot.png", SourceType::screenshot);
  Event copied = vellumark::testing::make_event(SourceType::clipboard, EventType::copied,
                                                vellumark::testing::at("2026-03-01T10:00:00Z"));
  copied.file_path = "/not/a/file/of/the/library";
  w.event(copied);
  w.file_info(FileInfo{.path = path_text(a), .event_id = 1, .name = "a.pdf", .ext = "pdf"});
  EXPECT_EQ(w.call("catchup_status").json, R"({"running":true,"done":1,"total":3})");

  auto s = w.settings();
  s.library_on = false;
  w.save(s);
  EXPECT_EQ(w.call("catchup_status").json, R"({"running":false,"done":1,"total":3})");
  s.library_on = true;
  w.save(s);
  // More rows described than files seen (events deleted since): done is total.
  for (int i = 0; i < 5; ++i)
    w.file_info(FileInfo{.path = "/old/" + std::to_string(i), .event_id = 1, .name = "o"});
  EXPECT_EQ(w.call("catchup_status").json, R"({"running":false,"done":3,"total":3})");
  // A store that cannot be read answers zeros.
  w.sql("DROP TABLE file_info");
  EXPECT_EQ(w.call("catchup_status").json, R"({"running":false,"done":0,"total":0})");
}

TEST(CatchupTest, FoldersThatCannotBeListed) {
  LibraryWorld w;
  EXPECT_EQ(w.call("folder_access").json, "[]");
  // Downloads deleted; Desktop a plain file (root may open any folder, so "blocked" is shown
  // by a path that is no folder); an extra folder that is also a default, listed once; an
  // extra one that is missing, with its last component as the name.
  fs::remove_all(w.downloads);
  fs::remove_all(w.desktop);
  w.file(w.desktop, "not a folder");
  auto s = w.settings();
  s.extra_watch_folders = {path_text(w.downloads), path_text(w.home / "Projects" / "2026/"),
                           path_text(w.documents)};
  w.save(s);
  auto reply = w.call("folder_access");
  ASSERT_TRUE(reply.ok) << reply.json;
  // Sorted by bytes: ".../Desktop" < ".../Downloads" < ".../Projects/2026/".
  const std::string expected =
      "[" +
      OrderedJson{{"path", path_text(w.desktop)}, {"name", "Desktop"}, {"problem", "blocked"}}
          .dump() +
      "," +
      OrderedJson{{"path", path_text(w.downloads)}, {"name", "Downloads"}, {"problem", "missing"}}
          .dump() +
      "," +
      OrderedJson{{"path", path_text(w.home / "Projects" / "2026/")},
                  {"name", "2026"},
                  {"problem", "missing"}}
          .dump() +
      "]";
  EXPECT_EQ(reply.json, expected);
}

// A fresh home without Desktop, Documents or Downloads: a default folder that never existed
// here is not gone. One the memory knew (scanned, or a file of it recorded) and that was
// then removed is.
TEST(CatchupTest, ADefaultFolderThatNeverExistedHereIsNotReportedGone) {
  LibraryWorld w;
  for (const auto& dir : {w.downloads, w.desktop, w.documents}) fs::remove_all(dir);
  EXPECT_EQ(w.call("folder_access").json, "[]");

  w.kv_set("indexed_folder:" + path_text(w.downloads), "2026-01-01T00:00:00+00:00");
  w.file_event(w.desktop / "notes.txt");
  // A file of a folder whose name only begins like Documents says nothing of Documents.
  w.file_event(w.home / "Documents old" / "x.txt");
  const std::string expected =
      "[" +
      OrderedJson{{"path", path_text(w.desktop)}, {"name", "Desktop"}, {"problem", "missing"}}
          .dump() +
      "," +
      OrderedJson{{"path", path_text(w.downloads)}, {"name", "Downloads"}, {"problem", "missing"}}
          .dump() +
      "]";
  EXPECT_EQ(w.call("folder_access").json, expected);
}

}  // namespace
}  // namespace vellumark::app
