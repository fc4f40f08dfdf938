// Undoing tidy actions, the history and hidden suggestions, called as the page calls them,
// with real files and the real (temporary) Trash.
#include "desktop/commands/tidy/tidy_undo.h"

#include <gtest/gtest.h>

#include "core/store/event_listings.h"
#include "desktop/commands/tidy/tidy_world_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;

using testing::paths_json;
using testing::quoted;
using testing::TidyWorld;
using vellumark::testing::read_file;

// Each helper calls a command with the JSON the page would send. The ones that tidy hand back the
// reply, whose "group_id" and "action_ids" are what the undo helpers take.
class TidyUndoTest : public ::testing::Test {
 protected:
  // For calls that must succeed. A failure is recorded with its text, but the test runs on.
  OrderedJson done(const testing::Answer& reply) {
    EXPECT_TRUE(reply.ok) << reply.json;
    return reply.value;
  }
  // The command takes pairs of path and new name; one pair makes a group with a single action.
  OrderedJson rename(const fs::path& file, const std::string& name) {
    const OrderedJson pair = OrderedJson::array({path_text(file), name});
    return done(w.call("tidy_rename", OrderedJson{{"items", OrderedJson::array({pair})}}.dump()));
  }
  // Unlike the other commands here, this one has its arguments wrapped in an "args" object.
  OrderedJson move(const std::vector<fs::path>& files, const fs::path& dest) {
    return done(w.call("tidy_move", R"({"args": {"files": )" + paths_json(files) +
                                        R"(, "dest_dir": )" + quoted(dest) +
                                        R"(, "label": "Folder"}})"));
  }
  OrderedJson trash(const std::vector<fs::path>& files) {
    return done(w.call("tidy_trash", R"({"files": )" + paths_json(files) + "}"));
  }
  // Returns the whole answer, not just its value, so that tests can compare the exact JSON or the
  // text of a failure. No action is sent, so the group alone decides.
  testing::Answer undo_group(const OrderedJson& outcome, bool force = false) {
    return w.call("tidy_undo",
                  OrderedJson{{"group", outcome["group_id"]}, {"force", force}}.dump());
  }
  testing::Answer undo_action(std::int64_t id, bool force = false) {
    return w.call("tidy_undo", OrderedJson{{"actionId", id}, {"force", force}}.dump());
  }

  TidyWorld w;
};

TEST_F(TidyUndoTest, EachKindComesBackOnce) {
  const auto renamed = w.file(w.downloads / "Scan 1.pdf", "scan");
  const FileInfo info = w.described(renamed, "invoices", 1);
  const auto moved = w.file(w.downloads / "bill.pdf", "bill");
  const auto trashed = w.file(w.downloads / "old-setup.dmg", "setup");
  const OrderedJson r = rename(renamed, "Invoice.pdf");
  const OrderedJson m = move({moved}, w.documents / "Bills");
  const OrderedJson t = trash({trashed});
  // All three must have left their old places first, or finding them there after the undo would
  // prove nothing.
  ASSERT_FALSE(fs::exists(renamed) || fs::exists(moved) || fs::exists(trashed));

  for (const OrderedJson* outcome : {&r, &m, &t}) {
    // Set again for each group, since the undo before it has left "0|0" behind.
    w.kv_set("lib:tidy_count", "3|1");
    EXPECT_EQ(undo_group(*outcome).json, R"({"Done":{"restored":1}})");
    EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
    // The first undo closed the group's only action, so the second finds nothing open and succeeds
    // with 0.
    EXPECT_EQ(undo_group(*outcome).json, R"({"Done":{"restored":0}})");
  }
  EXPECT_EQ(read_file(renamed), "scan");
  EXPECT_EQ(read_file(moved), "bill");
  EXPECT_EQ(read_file(trashed), "setup");
  EXPECT_FALSE(w.trashed("old-setup.dmg"));
  // The memory points at the old name again, without the note.
  {
    auto engine = w.engine();
    auto e = vellumark::event(engine->store(), info.event_id);
    ASSERT_TRUE(e && *e);
    EXPECT_EQ((*e)->file_path, path_text(renamed));
    ASSERT_TRUE((*e)->metadata);
    EXPECT_EQ((*(*e)->metadata)["tidy"], nullptr);
  }
  // One action at a time, too; undone, it stays Done 0.
  const auto again = w.file(w.downloads / "again.pdf", "again");
  // Same kind of move as before, but undone by the action's id, which takes the other branch of
  // the command.
  const OrderedJson a = move({again}, w.documents / "Again");
  const std::int64_t id = a["action_ids"][0];
  EXPECT_EQ(undo_action(id).json, R"({"Done":{"restored":1}})");
  EXPECT_EQ(undo_action(id).json, R"({"Done":{"restored":0}})");
  // The history keeps the groups, undone.
  auto history = done(w.call("tidy_history"));
  // One group each for the rename, the first move, the trashing and the second move. The repeated
  // undos add no entries.
  ASSERT_EQ(history.size(), 4u);
  for (const auto& entry : history) EXPECT_EQ(entry["undone"], true) << entry;
}

TEST_F(TidyUndoTest, MissingFilesArePassedOverInAGroup) {
  const auto a = w.file(w.downloads / "a.pdf", "a");
  const auto b = w.file(w.downloads / "b.pdf", "b");
  const auto c = w.file(w.downloads / "c.pdf", "c");
  const auto dest = w.documents / "Three";
  const OrderedJson m = move({a, b, c}, dest);
  // The middle file is removed on purpose: with the newest undone first, the first file comes back
  // only if the loop goes on past the missing one.
  fs::remove(dest / "b.pdf");
  EXPECT_EQ(undo_group(m).json, R"({"Done":{"restored":2}})");
  EXPECT_TRUE(fs::exists(a) && fs::exists(c));
  // The deleted file's action stays open: one action alone says Missing.
  EXPECT_EQ(undo_action(m["action_ids"][1]).json, R"({"Missing":{"name":"b.pdf"}})");
  auto history = done(w.call("tidy_history"));
  // One open action is enough to keep the group from counting as undone, and the summary still
  // speaks of all three files.
  EXPECT_EQ(history[0]["undone"], false);
  EXPECT_EQ(history[0]["summary"], "Moved · 3 files");

  // A trashed file that is gone from the Trash: Missing alone, passed over in a group.
  const auto x = w.file(w.downloads / "x-trash.bin", "x");
  const auto y = w.file(w.downloads / "y-trash.bin", "y");
  const OrderedJson t = trash({x, y});
  // Only the content under "files" is deleted; the Trash's own record of the file is left alone.
  fs::remove(testing::kTrashHome.trash() / "files" / "x-trash.bin");
  EXPECT_EQ(undo_action(t["action_ids"][0]).json, R"({"Missing":{"name":"x-trash.bin"}})");
  // The Missing answer above left its action open, so the group meets that file again, passes over
  // it and restores the other.
  EXPECT_EQ(undo_group(t).json, R"({"Done":{"restored":1}})");
  EXPECT_EQ(read_file(y), "y");
  // A file of the same name in the Trash that is not the one trashed is not taken.
  const auto z = w.file(w.downloads / "z-trash.bin", "z");
  const OrderedJson tz = trash({z});
  // The undo row remembers a file of one byte, so this longer one under the same name is not
  // recognised. The group passes over it, and nothing appears at the old path.
  vellumark::testing::write_file(testing::kTrashHome.trash() / "files" / "z-trash.bin",
                                 "changed in the Trash");
  EXPECT_EQ(undo_group(tz).json, R"({"Done":{"restored":0}})");
  EXPECT_FALSE(fs::exists(z));
}

TEST_F(TidyUndoTest, AChangedFileStopsTheGroupUnlessForced) {
  const auto first = w.file(w.downloads / "first.pdf", "1");
  const auto edited = w.file(w.downloads / "Scan 2.pdf", "2");
  const OrderedJson m = move({first}, w.documents / "Kept");
  const OrderedJson r = rename(edited, "Contract.pdf");
  // The file grows from 1 byte to 15 after the rename, so it no longer matches what the undo row
  // recorded.
  vellumark::testing::write_file(w.downloads / "Contract.pdf", "2, edited since");
  // The reply names the file as it was called before the rename, not "Contract.pdf".
  EXPECT_EQ(undo_group(r).json, R"({"Changed":{"name":"Scan 2.pdf"}})");
  EXPECT_EQ(undo_action(r["action_ids"][0]).json, R"({"Changed":{"name":"Scan 2.pdf"}})");
  EXPECT_TRUE(fs::exists(w.downloads / "Contract.pdf"));
  // The refusals left the action open, so force can still undo it. The edited content comes back
  // under the old name; nothing of the edit is lost.
  EXPECT_EQ(undo_group(r, true).json, R"({"Done":{"restored":1}})");
  EXPECT_EQ(read_file(edited), "2, edited since");
  // A name taken meanwhile: the file comes back numbered.
  w.file(first, "someone else");
  // No force is needed, because the moved file itself is unchanged. The newcomer at the old path
  // is not overwritten.
  EXPECT_EQ(undo_group(m).json, R"({"Done":{"restored":1}})");
  EXPECT_EQ(read_file(w.downloads / "first (2).pdf"), "1");
  EXPECT_EQ(read_file(first), "someone else");
}

TEST_F(TidyUndoTest, WhatCannotBeUndone) {
  EXPECT_EQ(w.call("tidy_undo").text(), "Nothing to undo.");
  // Explicit nulls are treated like arguments left out.
  EXPECT_EQ(w.call("tidy_undo", R"({"group": null, "actionId": null})").text(), "Nothing to undo.");
  // An unknown action is an error, whereas an unknown group, below, is merely one with nothing
  // open.
  EXPECT_EQ(w.call("tidy_undo", R"({"actionId": 424242})").text(),
            "That action is not in the history");
  // A group that does not exist has nothing open.
  EXPECT_EQ(w.call("tidy_undo", R"({"group": "trash-none"})").json, R"({"Done":{"restored":0}})");
  // A number sent as a string is refused while the arguments are read. Only the start of the text
  // is compared, as the rest describes the mismatch.
  EXPECT_TRUE(w.call("tidy_undo", R"({"actionId": "7"})")
                  .text()
                  .starts_with("invalid args `actionId` for command `tidy_undo`: "));
  // The group is looked at before the action.
  const auto a = w.file(w.downloads / "a.pdf");
  const OrderedJson m = move({a}, w.documents / "A");
  // The action is real and open, yet it does not serve as a fallback when the group turns out to
  // be empty: the file stays where it was moved.
  const OrderedJson both = {{"group", "nothing"}, {"actionId", m["action_ids"][0]}};
  EXPECT_EQ(w.call("tidy_undo", both.dump()).json, R"({"Done":{"restored":0}})");
  EXPECT_FALSE(fs::exists(a));
}

TEST_F(TidyUndoTest, HistoryTexts) {
  std::vector<fs::path> three;
  for (const char* name : {"h1.bin", "h2.bin", "h3.bin"})
    three.push_back(w.file(w.downloads / name));
  const OrderedJson t = trash(three);
  // A second between the groups gives each its own time, so their order in the history is certain.
  w.clock.advance(std::chrono::seconds(1));
  const OrderedJson r = rename(w.file(w.downloads / "Doc 1.pdf"), "Letter.pdf");
  w.clock.advance(std::chrono::seconds(1));
  const OrderedJson m =
      move({w.file(w.downloads / "m1.pdf"), w.file(w.downloads / "m2.pdf")}, w.documents / "M");
  auto history = done(w.call("tidy_history"));
  ASSERT_EQ(history.size(), 3u);
  // The clock has not moved since the last group was made, so this is that group's time to the
  // millisecond.
  const std::int64_t now = to_ms(w.clock.now_utc());
  // Comparing the dumped text checks the order of the fields as well as their values.
  EXPECT_EQ(history[0].dump(), R"({"group_id":)" + m["group_id"].dump() + R"(,"ts_ms":)" +
                                   std::to_string(now) +
                                   R"(,"summary":"Moved · 2 files","kind":"move","count":2,)"
                                   R"("undone":false})");
  // A group of one action shows that action's own summary; larger groups show the kind and the
  // number of files.
  EXPECT_EQ(history[1]["summary"], "Renamed “Doc 1.pdf” to “Letter.pdf”");
  EXPECT_EQ(history[1]["count"], 1);
  EXPECT_EQ(history[2]["summary"], "Moved to the Trash · 3 files");
  EXPECT_EQ(history[2]["kind"], "trash");
  // The trashing came first, two steps of one second before the move.
  EXPECT_EQ(history[2]["ts_ms"], now - 2000);
  // At most 50 groups.
  for (int i = 0; i < 55; ++i) w.call("tidy_trash", R"({"files": []})");
  EXPECT_EQ(done(w.call("tidy_history")).size(), 3u);  // empty batches write no row
  // With the three groups from above this makes 58, of which the list returns 50.
  for (int i = 0; i < 55; ++i) trash({w.file(w.downloads / ("many" + std::to_string(i)))});
  EXPECT_EQ(done(w.call("tidy_history")).size(), 50u);
}

TEST_F(TidyUndoTest, HiddenSuggestionsAreStoredByKindAndKey) {
  const auto passport = w.file(w.downloads / "passport.pdf");
  FileInfo info = w.described(passport, "documents", to_ms(w.clock.now_utc()) / 1000 - 86'400);
  info.sensitive = "Looks like a passport";
  w.file_info(info);
  // This call also caches the count of 1. Without the reset in "tidy_hide", the later count would
  // be answered from that entry and still be 1.
  EXPECT_EQ(done(w.call("tidy_count")), 1);
  EXPECT_EQ(
      w.call("tidy_hide", OrderedJson{{"kind", "safe"}, {"key", path_text(passport)}}.dump()).json,
      "null");
  EXPECT_EQ(w.kv_get("lib:tidy_count"), "0|0");
  // The kind is stored twice, in its own column and as the prefix of the key, so equal paths of
  // different kinds do not collide.
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_hidden WHERE key = 'safe:" + path_text(passport) +
                    "' AND kind = 'safe'"),
            1);
  EXPECT_EQ(done(w.call("tidy_count")), 0);
  // Hiding again replaces the row; a rename key is "rename:" and the path.
  EXPECT_EQ(
      w.call("tidy_hide", OrderedJson{{"kind", "safe"}, {"key", path_text(passport)}}.dump()).json,
      "null");
  // The path names no file of this test: the key is stored as given.
  w.call("tidy_hide", OrderedJson{{"kind", "rename"}, {"key", "/a/b.pdf"}}.dump());
  // One row for the passport, although it was hidden twice, and one for the rename.
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_hidden"), 2);
  EXPECT_EQ(w.count("SELECT count(*) FROM tidy_hidden WHERE key = 'rename:/a/b.pdf'"), 1);
  EXPECT_TRUE(w.call("tidy_hide", R"({"kind": "safe"})")
                  .text()
                  .starts_with("invalid args `key` for command `tidy_hide`: "));
}

}  // namespace
}  // namespace vellumark::app
