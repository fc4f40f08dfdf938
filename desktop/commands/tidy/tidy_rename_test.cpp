// Renaming files in place, called as the page calls it, on real files.
#include "desktop/commands/tidy/tidy_rename.h"

#include <gtest/gtest.h>

#include <regex>

#include "core/store/event_listings.h"
#include "core/text/due.h"
#include "desktop/commands/tidy/tidy_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::quoted;
using testing::TidyWorld;
using vellumark::testing::read_file;

// Builds the argument object with `items` as a list of [path, name] arrays, so the order is kept
// and one path may occur twice. The list starts as an array and not as a default value, which
// would dump as null for an empty batch.
std::string pairs(const std::vector<std::pair<fs::path, std::string>>& items) {
  OrderedJson list = OrderedJson::array();
  for (const auto& [path, name] : items) list.push_back({path_text(path), name});
  return OrderedJson{{"items", list}}.dump();
}

class TidyRenameTest : public ::testing::Test {
 protected:
  // Checks the cached count after the call whatever the reply was, so a batch that fails is held
  // to the same rule as one that succeeds.
  testing::Answer rename(const std::vector<std::pair<fs::path, std::string>>& items) {
    auto reply = w.call("tidy_rename", pairs(items));
    EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
    return reply;
  }

  TidyWorld w;
};

TEST_F(TidyRenameTest, RenamesAndTheMemoryFollows) {
  const auto scan = w.file(w.downloads / "Scan 001.pdf", "invoice");
  const FileInfo info = w.described(scan, "invoices", 1'700'000'000, 7);
  {
    auto engine = w.engine();
    // Stored under the old path, so the rename has to carry it along; the last query looks for it
    // under the new one.
    ASSERT_TRUE(save_due_dates(
        engine->store(), info.path, info.event_id,
        DueDate{"Due", "pay", std::nullopt,
                Date{std::chrono::year(2026), std::chrono::month(4), std::chrono::day(1)}}));
  }
  w.kv_set("lib:tidy_count", "3|1");
  auto reply = rename({{scan, "Acme invoice – Mar 2024.pdf"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  const auto renamed = w.downloads / "Acme invoice – Mar 2024.pdf";
  EXPECT_FALSE(fs::exists(scan));
  EXPECT_EQ(read_file(renamed), "invoice");
  EXPECT_TRUE(std::regex_match(reply.value["group_id"].get<std::string>(),
                               std::regex("rename-[0-9a-f]{32}")));
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(reply.value["skipped"], OrderedJson::array());
  EXPECT_EQ(reply.value["bytes"], 0);
  ASSERT_EQ(reply.value["action_ids"].size(), 1u);
  const std::int64_t id = reply.value["action_ids"][0];
  EXPECT_EQ(w.action_text(id, "kind"), "rename");
  EXPECT_EQ(w.action_text(id, "old_path"), path_text(scan));
  EXPECT_EQ(w.action_text(id, "new_path"), path_text(renamed));
  // Seven bytes, the length of "invoice"; the hash below stays null because a rename records none.
  EXPECT_EQ(w.action_text(id, "size"), "7");
  EXPECT_EQ(w.action_text(id, "hash"), "(null)");
  EXPECT_EQ(w.action_text(id, "summary"),
            "Renamed “Scan 001.pdf” to “Acme invoice – Mar 2024.pdf”");
  EXPECT_EQ(w.action_text(id, "group_id"), reply.value["group_id"]);

  // The event, the file information and the found date answer to the new path; the event
  // carries the note.
  auto engine = w.engine();
  auto e = vellumark::event(engine->store(), info.event_id);
  ASSERT_TRUE(e && *e);
  EXPECT_EQ((*e)->file_path, path_text(renamed));
  ASSERT_TRUE((*e)->metadata);
  // The note sits under "tidy" in the event's metadata and keeps the old name, since file_path no
  // longer shows it.
  EXPECT_EQ((*(*e)->metadata)["tidy"]["kind"], "rename");
  EXPECT_EQ((*(*e)->metadata)["tidy"]["was"], "Scan 001.pdf");
  EXPECT_EQ((*(*e)->metadata)["tidy"]["at"], to_ms(w.clock.now_utc()));
  auto row = read_file_info(engine->store(), path_text(renamed));
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->name, "Acme invoice – Mar 2024.pdf");
  auto dates = engine->store().conn().query_int(
      "SELECT count(*) FROM file_dates WHERE source_ref = ?1", path_text(renamed));
  // A failed query becomes an empty value here, which is not equal to 1, so it fails the check
  // too.
  EXPECT_EQ(dates.value_or(std::nullopt), 1);
}

TEST_F(TidyRenameTest, NamesAreMadeSafeAndFree) {
  const auto a = w.file(w.downloads / "a.pdf", "a");
  const auto b = w.file(w.downloads / "b.pdf", "b");
  const auto c = w.file(w.downloads / "c.pdf", "c");
  const auto same = w.file(w.downloads / "Same.pdf", "s");
  w.file(w.downloads / "Taken.pdf", "taken");
  // Pairs are handled one after another against the real folder, so b has already become New.pdf
  // when c asks for that name and gets the number 2. Nothing is skipped: Same.pdf finds its own
  // name taken and turns into "Same (2).pdf", which counts as done.
  auto reply = rename({{a, "Taken.pdf"},  // taken: numbered
                       {b, "New.pdf"},    // two asking for one name: first and second
                       {c, "New.pdf"},
                       {same, "Same.pdf"},  // its own name is taken by itself
                       {w.file(w.downloads / "d.pdf", "d"), "x/y:z?.pdf"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 5);
  EXPECT_EQ(read_file(w.downloads / "Taken (2).pdf"), "a");
  EXPECT_EQ(read_file(w.downloads / "New.pdf"), "b");
  EXPECT_EQ(read_file(w.downloads / "New (2).pdf"), "c");
  EXPECT_EQ(read_file(w.downloads / "Same (2).pdf"), "s");
  // The slash and the colon each become a space, and the question mark before the extension leaves
  // nothing behind.
  EXPECT_EQ(read_file(w.downloads / "x y z.pdf"), "d");
  EXPECT_EQ(read_file(w.downloads / "Taken.pdf"), "taken");
}

TEST_F(TidyRenameTest, FilesLeftAloneAreSkippedInOrder) {
  const auto ok = w.file(w.downloads / "ok.pdf");
  const auto outside = w.file(w.home / "Elsewhere" / "out.pdf");
  const auto hidden = w.file(w.downloads / ".secret.pdf");
  const auto excluded = w.file(w.downloads / "Private stuff" / "ex.pdf");
  const auto cloud = w.file(w.desktop / "cloud.pdf");
  // Only the fake platform's list makes this file cloud-only; on disk it is an ordinary file, so
  // the skip must come from the guard.
  w.folders.cloud_only.push_back(cloud);
  const auto full = w.file(w.downloads / "full.pdf");
  w.file(w.downloads / "Report.pdf");
  // With Report.pdf and the numbers 2 to 999 in use, the search for a free name gives up, so
  // `full` has nowhere to go.
  for (int n = 2; n <= 999; ++n) w.file(w.downloads / ("Report (" + std::to_string(n) + ").pdf"));
  auto s = w.settings();
  // Written in another case than the folder on disk, so the test also requires that the exclusion
  // ignores case.
  s.excluded_folders = {path_text(w.downloads / "private STUFF")};
  w.save(s);
  // The first six pairs are stopped by the checker and carry its own sentence. The seventh passes
  // it and fails at the name search, so its entry is built as old name, colon, reason. The last
  // one shows that skips do not end the batch.
  auto reply = rename({{w.downloads / "gone.pdf", "x.pdf"},
                       {w.downloads, "x"},
                       {outside, "x.pdf"},
                       {hidden, "x.pdf"},
                       {excluded, "x.pdf"},
                       {cloud, "x.pdf"},
                       {full, "Report.pdf"},
                       {ok, "Fine.pdf"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(
      reply.value["skipped"],
      (OrderedJson{"gone.pdf is no longer there", "Downloads is not a regular file",
                   "out.pdf is outside the folders Tidy may change", ".secret.pdf is hidden",
                   "ex.pdf is in a folder you excluded",
                   "cloud.pdf is only in the cloud (not downloaded)", "full.pdf: no free name"}));
  EXPECT_TRUE(fs::exists(full));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 1);
}

// Asking for the name a file has, with every numbered name in use, leaves it as it is:
// nothing was done, and nothing was left alone either.
TEST_F(TidyRenameTest, AFileAskedForItsOwnNameWithNoNumberFreeIsPassedOver) {
  const auto x = w.file(w.downloads / "x.pdf", "x");
  for (int n = 2; n <= 999; ++n) w.file(w.downloads / ("x (" + std::to_string(n) + ").pdf"));
  // The search finds no free name and falls back to x.pdf, so the target equals the file and
  // rename_one returns before it would report a skip.
  auto reply = rename({{x, "x.pdf"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 0);
  EXPECT_EQ(reply.value["skipped"], OrderedJson::array());
  EXPECT_EQ(read_file(x), "x");
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 0);
}

TEST_F(TidyRenameTest, AnEmptyBatchStillMarksTheCount) {
  w.kv_set("lib:tidy_count", "3|1");
  auto reply = rename({});
  ASSERT_TRUE(reply.ok) << reply.json;
  // Matches the whole reply text, so the order of the members is fixed too, and the empty lists
  // must be written as [] and not as null.
  EXPECT_TRUE(std::regex_match(reply.json, std::regex(R"(\{"group_id":"rename-[0-9a-f]{32}",)"
                                                      R"("done":0,"skipped":\[\],)"
                                                      R"("action_ids":\[\],"bytes":0\})")));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 0);
  // Malformed pairs never reach the command.
  for (const char* bad : {R"({"items": [["a"]]})", R"({"items": [["a", 1]]})",
                          R"({"items": [["a", "b", "c"]]})", R"({"items": "a"})", "{}"}) {
    // Goes around rename(), which can only build well-formed pairs and expects the count to be
    // marked.
    auto refused = w.call("tidy_rename", bad);
    EXPECT_FALSE(refused.ok) << bad;
    EXPECT_TRUE(refused.text().starts_with("invalid args `items` for command `tidy_rename`: "))
        << refused.text();
  }
}

// A rename the file system refuses (a name of over 255 bytes: 76 characters of four bytes
// each, which the name cleaning keeps) takes its undo row back; the batch goes on.
TEST_F(TidyRenameTest, ARefusedRenameLeavesNoUndoRow) {
  const auto refused = w.file(w.downloads / "long.pdf", "l");
  const auto fine = w.file(w.downloads / "fine.pdf", "f");
  std::string wanted;
  for (int i = 0; i < 76; ++i) wanted += "\xF0\x9D\x84\x9E";  // U+1D11E
  // With its extension the name comes to 76 × 4 + 4 = 308 bytes. The good file stands second, so
  // its rename proves that the refusal did not stop the batch.
  auto reply = rename({{refused, wanted + ".pdf"}, {fine, "Fine.pdf"}});
  ASSERT_TRUE(reply.ok) << reply.json;
  EXPECT_EQ(reply.value["done"], 1);
  EXPECT_EQ(reply.value["skipped"],
            OrderedJson::array({"long.pdf: could not create the copy: File name too long"}));
  EXPECT_EQ(read_file(refused), "l");
  EXPECT_EQ(read_file(w.downloads / "Fine.pdf"), "f");
  // A row was written before each of the two attempts and the refused one was deleted again; the
  // old path below shows that the right row stayed.
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 1);
  EXPECT_EQ(w.action_text(reply.value["action_ids"][0].get<std::int64_t>(), "old_path"),
            path_text(fine));
}

TEST_F(TidyRenameTest, WhenTheMemoryCannotFollowTheFileGetsItsNameBack) {
  const auto first = w.file(w.downloads / "first.pdf", "1");
  const auto second = w.file(w.downloads / "second.pdf", "2");
  // Both files need an event: the trigger fires on the update of an event row, so a file without
  // one would be renamed with no failure.
  w.described(first, "invoices", 1);
  w.described(second, "invoices", 1);
  // Rewriting the second file's events fails.
  w.sql(
      "CREATE TEMP TRIGGER stuck BEFORE UPDATE OF file_path ON events "
      "WHEN old.file_path = '" +
      path_text(second) + "' BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  auto reply = rename({{first, "One.pdf"}, {second, "Two.pdf"}, {first, "Never.pdf"}});
  EXPECT_FALSE(reply.ok);
  // store_failure answers with the innermost cause, so the trigger's message arrives without any
  // context put around it.
  EXPECT_EQ(reply.text(), "disk full (code 1811)") << "the store's own words";
  // The first rename stands with its row; the second file is back under its name, without
  // a row; nothing after it was tried.
  EXPECT_EQ(read_file(w.downloads / "One.pdf"), "1");
  EXPECT_EQ(read_file(second), "2");
  EXPECT_FALSE(fs::exists(w.downloads / "Two.pdf"));
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_actions"), 1);
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
}

}  // namespace
}  // namespace vellumark::app
