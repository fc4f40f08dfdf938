// Moving files into a folder and keeping them safe, called as the page calls it.
#include "desktop/commands/tidy/tidy_move.h"

#include <gtest/gtest.h>

#include <regex>

#include "desktop/commands/tidy/tidy_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::paths_json;
using testing::quoted;
using testing::TidyWorld;
using vellumark::testing::read_file;

// Calls the commands by name with raw JSON text, so the reading of arguments is tested together
// with the move itself. gtest builds a new fixture for each test, so each one starts with its own
// TidyWorld.
class TidyMoveTest : public ::testing::Test {
 protected:
  // An empty `kind` leaves the member out of the JSON altogether, which is how a test gets the
  // default group kind.
  testing::Answer move(const std::vector<fs::path>& files, const fs::path& dest,
                       const std::string& label = "Invoices", const std::string& kind = "") {
    std::string args = R"({"args": {"files": )" + paths_json(files) + R"(, "dest_dir": )" +
                       quoted(dest) + R"(, "label": )" + OrderedJson(label).dump();
    if (!kind.empty()) args += R"(, "kind": )" + OrderedJson(kind).dump();
    return w.call("tidy_move", args + "}}");
  }

  TidyWorld w;
};

TEST_F(TidyMoveTest, TheArgumentAsAnObjectOrAnArray) {
  const auto a = w.file(w.downloads / "a.pdf");
  const auto b = w.file(w.downloads / "b.pdf");
  const auto dest = w.documents / "Invoices";
  auto object = move({a}, dest);
  ASSERT_TRUE(object.ok) << object.json;
  EXPECT_TRUE(std::regex_match(object.value["group_id"].get<std::string>(),
                               std::regex("group-[0-9a-f]{32}")));
  auto array = w.call("tidy_move", R"({"args": [)" + paths_json({b}) + "," + quoted(dest) +
                                       R"(, "Invoices", "project"]})");
  ASSERT_TRUE(array.ok) << array.json;
  EXPECT_TRUE(array.value["group_id"].get<std::string>().starts_with("project-"));
  EXPECT_TRUE(fs::exists(dest / "a.pdf") && fs::exists(dest / "b.pdf"));

  const std::string prefix = "invalid args `args` for command `tidy_move`: ";
  // Each entry pairs raw arguments with a piece of the reason expected in the reply. The array
  // form needs exactly four values, so three are refused although the kind may be null. The 7 in
  // third place is reported by its field name because the array is read as an object.
  const std::pair<std::string, const char*> refused[] = {
      {R"({"args": {"dest_dir": "/x", "label": "l"}})", "missing field `files`"},
      {R"({"args": {"files": [], "label": "l"}})", "missing field `dest_dir`"},
      {R"({"args": {"files": [], "dest_dir": "/x"}})", "missing field `label`"},
      {R"({"args": {"files": [], "dest_dir": "/x", "label": "l", "label": "m"}})", "duplicate"},
      {R"({"args": {"files": "a", "dest_dir": "/x", "label": "l"}})", "`files`"},
      {R"({"args": [[], "/x", "l"]})", "invalid length 3"},
      {R"({"args": [[], "/x", "l", null, 5]})", "invalid length 5"},
      {R"({"args": [[], "/x", 7, null]})", "`label`"},
      {R"({"args": "x"})", "MoveArgs"},
  };
  for (const auto& [args, reason] : refused) {
    auto reply = w.call("tidy_move", args);
    EXPECT_FALSE(reply.ok) << args;
    EXPECT_TRUE(reply.text().starts_with(prefix)) << reply.text();
    EXPECT_NE(reply.text().find(reason), std::string::npos) << args << " → " << reply.text();
  }
  // Unknown members are ignored; a null kind is the default.
  auto extra = w.call("tidy_move", R"({"args": {"files": [], "dest_dir": )" + quoted(dest) +
                                       R"(, "label": "l", "kind": null, "other": 1}})");
  ASSERT_TRUE(extra.ok) << extra.json;
  EXPECT_TRUE(extra.value["group_id"].get<std::string>().starts_with("group-"));
}

TEST_F(TidyMoveTest, MovesUnderFreeNamesAndRecordsEach) {
  const auto a = w.file(w.downloads / "bill.pdf", "new bill");
  const auto dest = w.documents / "Invoices";
  w.file(dest / "bill.pdf", "old bill");
  // A value other than "0|0" lets the last check see that the move really overwrote the cached
  // count.
  w.kv_set("lib:tidy_count", "3|1");
  auto reply = move({a, w.downloads / "gone.pdf"}, dest, "Documents › Invoices");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(reply.value["skipped"], (OrderedJson{"gone.pdf is no longer there"}));
  EXPECT_EQ(reply.value["bytes"], 0);
  // bill.pdf is taken in the destination, so the newcomer gets the number 2 and the old file keeps
  // its content.
  EXPECT_EQ(read_file(dest / "bill (2).pdf"), "new bill");
  EXPECT_EQ(read_file(dest / "bill.pdf"), "old bill");
  const std::int64_t id = reply.value["action_ids"][0];
  // The summary uses the file's old name and the label as passed, not the numbered name or the
  // real path; the number shows only in new_path.
  EXPECT_EQ(w.action_text(id, "summary"), "Moved “bill.pdf” to Documents › Invoices");
  EXPECT_EQ(w.action_text(id, "new_path"), path_text(dest / "bill (2).pdf"));
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
}

TEST_F(TidyMoveTest, TheDestinationMustBeOneTidyMayChange) {
  const auto a = w.file(w.downloads / "a.pdf");
  fs::create_directories(w.home / "Elsewhere");
  fs::create_symlink(w.home / "Elsewhere", w.documents / "link");
  // Five ways to miss the allowed folders: beside them, out through `..`, through a symbolic link,
  // by a relative path, and the root itself.
  for (const fs::path& dest : {w.home / "Elsewhere", w.documents / ".." / "Elsewhere",
                               w.documents / "link" / "x", fs::path("relative"), fs::path("/")}) {
    // Set again for each destination, since the batch before it has already left "0|0" behind.
    w.kv_set("lib:tidy_count", "3|1");
    // The empty list shows that the destination is checked even when there is no file to move.
    for (const auto& files : {std::vector<fs::path>{a}, std::vector<fs::path>{}}) {
      auto reply = move(files, dest);
      EXPECT_EQ(reply.text(), "That folder is outside the folders Tidy may change") << dest;
    }
    EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
  }
  EXPECT_TRUE(fs::exists(a));
  // The link points to Elsewhere, so a folder x there would mean that the refused move had created
  // its destination through it.
  EXPECT_FALSE(fs::exists(w.home / "Elsewhere" / "x"));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 0);
  // An empty list to an allowed folder: a fresh group and nothing done.
  auto empty = move({}, w.documents / "Fine");
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_EQ(empty.value["done"], 0);
}

TEST_F(TidyMoveTest, KeepingSafeGoesToThePrivateFolder) {
  const auto passport = w.file(w.downloads / "passport.pdf", "p");
  auto reply = w.call("tidy_keep_safe", R"({"files": )" + paths_json({passport}) + "}");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_TRUE(reply.value["group_id"].get<std::string>().starts_with("safe-"));
  EXPECT_EQ(read_file(w.documents / "Private" / "passport.pdf"), "p");
  EXPECT_EQ(w.action_text(reply.value["action_ids"][0], "summary"),
            "Moved “passport.pdf” to your private folder");
  // With every folder switch off, the private folder is still a destination, but no file
  // may be taken from anywhere.
  auto s = w.settings();
  s.tidy_downloads = s.tidy_desktop = s.tidy_documents = false;
  // The private folder also leaves Documents here, so it is allowed by its own setting and not
  // through one of the folder switches.
  s.private_folder = path_text(w.home / "Vault");
  w.save(s);
  const auto id_card = w.file(w.downloads / "id.pdf");
  auto off = w.call("tidy_keep_safe", R"({"files": )" + paths_json({id_card}) + "}");
  // The call succeeds although its one file is refused: a source that is switched off is a skip,
  // while a bad destination fails the whole batch.
  ASSERT_TRUE(off.ok) << off.json;
  EXPECT_EQ(off.value["done"], 0);
  EXPECT_EQ(off.value["skipped"], (OrderedJson{"id.pdf is outside the folders Tidy may change"}));
}

// The private folder is the setting as the user wrote it, also outside the home folder; the
// memory's own data folder and what lies inside it never receive files.
TEST_F(TidyMoveTest, KeepingSafeUsesAPrivateFolderOutsideTheHomeButNotTheDataFolder) {
  vellumark::testing::TempDir outside;
  auto s = w.settings();
  s.private_folder = path_text(outside / "Safe");
  w.save(s);
  const auto passport = w.file(w.downloads / "passport.pdf", "p");
  auto reply = w.call("tidy_keep_safe", R"({"files": )" + paths_json({passport}) + "}");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(read_file(outside / "Safe" / "passport.pdf"), "p");

  // Both the data folder and a folder below it are tried, so a check for equality alone would not
  // pass.
  for (const fs::path& memory : {w.state().data_dir, w.state().data_dir / "artifacts"}) {
    s.private_folder = path_text(memory);
    w.save(s);
    const auto id_card = w.file(w.downloads / "id.pdf", "i");
    auto refused = w.call("tidy_keep_safe", R"({"files": )" + paths_json({id_card}) + "}");
    EXPECT_EQ(refused.text(), "That folder is outside the folders Tidy may change") << memory;
    EXPECT_TRUE(fs::exists(id_card));
  }
}

TEST_F(TidyMoveTest, AcrossFileSystems) {
  auto shm = vellumark::testing::temp_dir_on_other_file_system(w.home);
  // A plain rename cannot cross file systems, so this case needs a real second one and is skipped
  // on machines that have none.
  if (!shm) GTEST_SKIP() << "no second file system here";
  {
    // The lock covers only this change and ends with the block, before the move asks for the
    // folders. Downloads has to point at the second file system, or the source would lie outside
    // the allowed folders and merely be skipped.
    std::lock_guard lock(w.folders.mutex);
    w.folders.folders.downloads = shm->path();
  }
  const auto file = w.file(shm->path() / "video.mp4", std::string(300'000, 'v'));
  // Gives the file its stored information, without which the last check would have no row to find
  // under the new path.
  w.described(file, "media", 1, 300'000);
  auto reply = move({file}, w.documents / "Videos", "Documents › Videos");
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(read_file(w.documents / "Videos" / "video.mp4"), std::string(300'000, 'v'));
  EXPECT_EQ(w.count("SELECT count(*) FROM file_info WHERE path LIKE '%/Videos/video.mp4'"), 1);
}

}  // namespace
}  // namespace vellumark::app
