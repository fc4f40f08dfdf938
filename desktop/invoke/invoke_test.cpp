// vm-invoke on a memory in a temporary folder, opened with a test key: the command line, one
// call, seeding, serving, and the real program's exit statuses.
#include "desktop/invoke/invoke.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/base/json.h"
#include "core/store/store.h"
#include "core/testing/command.h"
#include "core/testing/scoped_env.h"
#include "core/testing/temp_dir.h"
#include "desktop/app/config.h"

namespace fs = std::filesystem;

namespace vellumark::app {
namespace {

using vellumark::testing::ScopedEnv;
using vellumark::testing::TempDir;

// Must be exactly 64 hexadecimal digits, the form open_world accepts from the environment; the
// seed test turns the same digits into raw bytes to open the store itself.
constexpr const char* kKey = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// What one run left behind. A status of 2 comes from run() itself when the command line is
// refused, and err then holds the bare parse message without the "vm-invoke: " prefix.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// A private home for every run: the real folders and the autostart entry land in it.
struct Home {
  // Declared first because the members below are built from its path; members are destroyed in
  // reverse order, so the folder also outlives the variables that point into it.
  TempDir dir;
  ScopedEnv home{"HOME", dir.path().string()};
  ScopedEnv data{"XDG_DATA_HOME", (dir / "share").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir / "config").string()};
  ScopedEnv key{"VELLUMARK_TEST_STORE_KEY", kKey};
  ScopedEnv display{"DISPLAY", std::nullopt};
  // Only a path at this point: the first call creates the folder, and later calls of the same Home
  // open it again.
  fs::path data_dir = dir / "memory";

  // Stands in for the program's main within the test process: parse, then run_invoke on string
  // streams. A refused line never reaches run_invoke, so such a run opens no memory.
  Outcome run(std::vector<std::string> args, const std::string& input = "") {
    Outcome r;
    auto line = parse_invoke_command_line(args);
    if (!line) {
      r.status = 2;
      r.err = line.error().message;
      return r;
    }
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    r.status = run_invoke(*line, in, out, err);
    r.out = out.str();
    r.err = err.str();
    return r;
  }
  // Puts the folder, command and arguments first and the options of `more` after them. Every call
  // goes through run_invoke anew, so one call sees the effects of another only through what was
  // stored in the data folder.
  Outcome call(const std::string& command, const std::string& args = "{}",
               std::vector<std::string> more = {}) {
    std::vector<std::string> line{data_dir.string(), command, args};
    line.insert(line.end(), more.begin(), more.end());
    return run(line);
  }
};

// The newline that ends the text adds no empty element, but an empty line inside it is kept:
// "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(InvokeTest, TheCommandLineIsReadOrRefused) {
  // None, one and four positional arguments share one message, since a call takes two or three. An
  // option placed last has no value left to take, which is a different error from an unknown
  // option.
  const std::vector<std::pair<std::vector<std::string>, std::string>> refused = {
      {{}, "a data folder and a command are needed"},
      {{"/d"}, "a data folder and a command are needed"},
      {{"/d", "c", "{}", "extra"}, "a data folder and a command are needed"},
      {{"/d", "c", "--window"}, "--window needs a value"},
      {{"/d", "c", "--bogus"}, "unknown option --bogus"},
      {{"--list", "/d"}, "this option takes no data folder"},
      {{"--serve"}, "--serve takes one data folder"},
  };
  for (const auto& [args, message] : refused) {
    auto line = parse_invoke_command_line(args);
    ASSERT_FALSE(line) << message;
    EXPECT_EQ(line.error().message, message);
  }
  // Options may stand between the positional arguments: with --window and --seed and their values
  // taken out, "/d", "open_url" and the JSON remain, in that order.
  const std::vector<std::string> args = {
      "/d", "--window", "quick", "open_url", R"({"url":"https://a"})", "--seed", "e.json"};
  auto line = parse_invoke_command_line(args);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->data_dir, "/d");
  EXPECT_EQ(line->command, "open_url");
  EXPECT_EQ(line->args, R"({"url":"https://a"})");
  EXPECT_EQ(line->window, "quick");
  EXPECT_EQ(line->seed, fs::path("e.json"));
}

TEST(InvokeTest, OneCallEndsWithItsReplyOrItsRejection) {
  Home home;
  Outcome consent = home.call("give_consent");
  EXPECT_EQ(consent.status, 0) << consent.err;
  EXPECT_EQ(consent.out, "null\n");
  // The same memory again, with the same key: the consent is there.
  Outcome boot = home.call("bootstrap");
  ASSERT_EQ(boot.status, 0) << boot.err;
  EXPECT_NE(boot.out.find(R"("consent":true)"), std::string::npos) << boot.out;
  EXPECT_NE(boot.out.find(R"("data_dir":")" + home.data_dir.string() + "\""), std::string::npos);
  // The mask drops the set-id and sticky bits, so the comparison is with 0700: everything for the
  // owner, nothing for the group or others.
  EXPECT_EQ((fs::status(home.data_dir).permissions() & fs::perms::all), fs::perms::owner_all);

  // Rejections are plain text on standard output, not JSON and not on standard error; only the
  // status tells them from a reply.
  Outcome missing = home.call("set_shortcut_practice");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.out,
            "invalid args `on` for command `set_shortcut_practice`: command set_shortcut_practice "
            "missing required key on\n");
  // Command names are matched with their case, so "Bootstrap" is not "bootstrap".
  Outcome unknown = home.call("Bootstrap");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "Command Bootstrap not found\n");
  // A rejection by the command itself: the preview of a path that is not there.
  Outcome gone = home.call("quick_preview", R"({"path": "/nonexistent/a.pdf"})");
  EXPECT_EQ(gone.status, 1);
  EXPECT_EQ(gone.out, "That file isn't there any more (moved or deleted).\n");
  Outcome search = home.call("search", R"({"query": "tax"})");
  EXPECT_EQ(search.status, 0) << search.err;
  EXPECT_NE(search.out.find(R"("total":0)"), std::string::npos) << search.out;
}

TEST(InvokeTest, RecordedActionsGoToStandardErrorOneLineEach) {
  Home home;
  // Called before onboarding is finished, close_window hides the main window although the call
  // comes from "quick". After finish_onboarding below, the same command only sends the close-hint
  // event.
  Outcome closed = home.call("close_window", "{}", {"--window", "quick"});
  ASSERT_EQ(closed.status, 0) << closed.err;
  EXPECT_EQ(lines(closed.err), (std::vector<std::string>{"shell: hide_window main",
                                                         "shell: activation_policy accessory"}));
  ASSERT_EQ(home.call("finish_onboarding").status, 0);
  Outcome hint = home.call("close_window");
  EXPECT_EQ(lines(hint.err), std::vector<std::string>{"shell: emit close-hint null"});
  // This command restarts the application and never replies. The world reports that as an empty
  // reply once the command has returned, which is printed as "(no answer)" and still counts as
  // success.
  Outcome restart = home.call("restart_to_update");
  EXPECT_EQ(restart.status, 0);
  EXPECT_EQ(restart.out, "(no answer)\n");
  EXPECT_EQ(lines(restart.err), std::vector<std::string>{"shell: restart self"});
}

TEST(InvokeTest, SeedRecordsEventsThroughTheEngineFirst) {
  Home home;
  const fs::path seed = home.dir / "events.json";
  // The stream is a temporary destroyed at the end of this statement, so the file is flushed and
  // closed before the call below reads it.
  std::ofstream(seed) << R"([
    {"timestamp_start": "2026-03-07T10:00:00Z", "source_type": "browser", "event_type": "visited",
     "url": "https://example.test/one", "window_title": "One", "application_key": "firefox"},
    {"timestamp_start": "2026-03-07T10:05:00Z", "source_type": "file", "event_type": "modified",
     "file_path": "/home/u/Documents/plan.odt"}
  ])";
  Outcome r = home.call("bootstrap", "{}", {"--seed", seed.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  std::string key;
  // The store takes raw bytes where the variable holds digits, so each pair becomes one byte: "11"
  // gives 17 and "ff" gives 255, 32 bytes in all.
  for (std::size_t i = 0; i < 64; i += 2)
    key.push_back(static_cast<char>(std::stoi(std::string(kKey).substr(i, 2), nullptr, 16)));
  auto store = Store::open(home.data_dir, key);
  ASSERT_TRUE(store) << store.error().message;
  auto count = store->conn().query_int("SELECT count(*) FROM events");
  // Two layers are checked: that the query succeeded, and that it returned a value. Hence the
  // double dereference below.
  ASSERT_TRUE(count && *count);
  EXPECT_EQ(**count, 2);

  // The event lacks its timestamp, so reading the seed fails before any command runs. The message
  // therefore goes to standard error with the program's prefix, and counts events from 0.
  std::ofstream(home.dir / "bad.json") << R"([{"source_type": "browser"}])";
  Outcome bad = home.call("bootstrap", "{}", {"--seed", (home.dir / "bad.json").string()});
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "vm-invoke: seed event 0: `timestamp_start` is missing\n");
}

TEST(InvokeTest, ServeAnswersEachRequestAndPassesEvents) {
  Home home;
  // Without this, close_window would hide the window instead of sending the close-hint event that
  // the first expected line needs.
  ASSERT_EQ(home.call("finish_onboarding").status, 0);
  // The requests cover a numeric id, a text id, left-out args and window, an empty line, an
  // unknown command, a line that is not JSON and an argument of the wrong type.
  const std::string input =
      R"({"id": 1, "cmd": "close_window"})"
      "\n"
      R"({"id": "b", "cmd": "dismiss_notice", "args": {"id": "quick_search"}, "window": "main"})"
      "\n"
      "\n"
      R"({"id": 3, "cmd": "nope"})"
      "\n"
      "not json\n"
      R"({"id": 4, "cmd": "set_shortcut_practice", "args": {"on": "yes"}})"
      "\n";
  Outcome r = home.run({"--serve", home.data_dir.string()}, input);
  ASSERT_EQ(r.status, 0) << r.err;
  // The order is compared too: the event comes before the reply of the call that caused it. The
  // empty line gets no answer, while the line that is not JSON is answered with a null id, and
  // serving goes on after it.
  EXPECT_EQ(
      lines(r.out),
      (std::vector<std::string>{
          R"({"event":"close-hint","payload":null,"to":null})",
          R"({"id":1,"ok":true,"value":null})",
          R"({"id":"b","ok":true,"value":null})",
          R"({"id":3,"ok":false,"error":"Command nope not found"})",
          R"({"id":null,"ok":false,"error":"a request is {\"id\", \"cmd\", \"args\", \"window\"}"})",
          R"({"id":4,"ok":false,"error":"invalid args `on` for command `set_shortcut_practice`: invalid type: string \"yes\", expected a boolean"})",
      }));
}

TEST(InvokeTest, ListNamesEveryCommandWithHowItRuns) {
  Home home;
  Outcome r = home.run({"--list"});
  ASSERT_EQ(r.status, 0);
  auto all = lines(r.out);
  // An exact count, so adding or removing a command means changing this number.
  ASSERT_EQ(all.size(), 102u);
  EXPECT_EQ(all.front(), "bootstrap immediate");
  EXPECT_NE(std::find(all.begin(), all.end(), "search background"), all.end());
}

TEST(InvokeTest, AssetsAndTheirPoliciesAsTheShellServesThem) {
  Home home;
  Outcome page = home.run({"--asset", "/index.html"});
  ASSERT_EQ(page.status, 0) << page.err;
  EXPECT_EQ(page.out, vellumark::testing::read_file(fs::path(VELLUMARK_PAGES_DIR) / "index.html"));
  Outcome font = home.run({"--asset", "/fonts/Inter-Variable.woff2"});
  ASSERT_EQ(font.status, 0) << font.err;
  // Compared inside EXPECT_TRUE so that a mismatch does not print the binary font, as EXPECT_EQ
  // would.
  EXPECT_TRUE(font.out == vellumark::testing::read_file(fs::path(VELLUMARK_PAGES_DIR) / "fonts" /
                                                        "Inter-Variable.woff2"));

  const std::string policy = app_config().content_security_policy;
  // Splits the policy just before its connect-src directive. With "x 'self'; connect-src y",
  // `before` is "x 'self'" and the rest is "; connect-src y"; a page's hashes must appear between
  // the two, at the end of the directive before connect-src.
  const std::string before = policy.substr(0, policy.find("; connect-src"));
  Outcome csp = home.run({"--csp", "/index.html"});
  ASSERT_EQ(csp.status, 0) << csp.err;
  EXPECT_TRUE(csp.out.starts_with(before + " 'sha256-")) << csp.out;
  EXPECT_TRUE(csp.out.ends_with(policy.substr(before.size()) + "\n")) << csp.out;
  // A script gets the configured policy unchanged; only the page above has hashes added.
  EXPECT_EQ(home.run({"--csp", "/js/app.js"}).out, policy + "\n");

  // A key needs its leading slash and its exact case, and must name an existing asset.
  for (const char* key : {"index.html", "/Index.html", "/nope.js"}) {
    Outcome missing = home.run({"--asset", key});
    EXPECT_EQ(missing.status, 1) << key;
    EXPECT_EQ(missing.err, "vm-invoke: no page asset " + std::string(key) + "\n");
  }
}

// The insight commands on one fresh memory, each call opening it again as the program does.
TEST(InvokeTest, TheInsightCommandsOnOneMemory) {
  Home home;
  Outcome recap = home.call("week_recap");
  ASSERT_EQ(recap.status, 0) << recap.err << recap.out;
  auto value = parse_ordered_json(recap.out);
  ASSERT_TRUE(value) << recap.out;
  std::vector<std::string> keys;
  for (const auto& [key, member] : value->items()) keys.push_back(key);
  // The vectors are compared in order, so the reply's members must come as listed here,
  // alphabetically.
  EXPECT_EQ(keys, (std::vector<std::string>{"busiest_day", "dates_found", "found", "new_files",
                                            "pages", "projects", "search", "since_ms", "top_app",
                                            "top_projects", "until_ms"}));
  // With no searches the counts are 0 but the average is null, as there is nothing to average.
  EXPECT_EQ((*value)["search"].dump(),
            R"({"avg_ms":null,"feedback_no":0,"feedback_yes":0,"first_try":0,"found":0,)"
            R"("searches":0})");
  EXPECT_EQ((*value)["top_projects"].dump(), "[]");
  // Seven days: 7 × 24 × 3600 × 1000 = 604,800,000 ms. The difference is checked because both ends
  // depend on when the test runs.
  EXPECT_EQ((*value)["until_ms"].get<std::int64_t>() - (*value)["since_ms"].get<std::int64_t>(),
            604'800'000);

  // Asking uses the prompt up: the first call says true, the next false, until stats_reset makes
  // it due again. Each call opens the memory anew, so the mark must be stored there.
  EXPECT_EQ(home.call("stats_prompt_due").out, "true\n");
  EXPECT_EQ(home.call("stats_prompt_due").out, "false\n");
  EXPECT_EQ(home.call("stats_reset").out, "null\n");
  EXPECT_EQ(home.call("stats_prompt_due").out, "true\n");

  // One address with the scheme "httpx" and one file that does not exist. The reply counts only
  // the file as missing; the address counts neither as opened nor as missing. dump_compact quotes
  // and escapes the path for JSON.
  const std::string plan = R"({"plan": {"urls": [{"url": "httpx://a"}], "files": [)" +
                           dump_compact(Json((home.dir / "gone.txt").string())) +
                           R"(], "apps": []}})";
  Outcome reopen = home.call("reopen_do", plan);
  EXPECT_EQ(reopen.status, 0) << reopen.err;
  EXPECT_EQ(reopen.out, "{\"opened\":0,\"missing\":1}\n");
  EXPECT_EQ(reopen.err, "");  // nothing was opened

  Outcome grab = home.call("grab_text");
  EXPECT_EQ(grab.status, 1);
  EXPECT_EQ(grab.out, "Choose a picture first.\n");
}

TEST(InvokeTest, TheTestKeyIsRefusedForTheUsersOwnMemoryAndMustBeAKey) {
  Home home;
  // Home points XDG_DATA_HOME at "share", which makes this folder the user's own one for the run.
  Outcome own = home.run({(home.dir / "share" / "Vellumark").string(), "bootstrap"});
  EXPECT_EQ(own.status, 1);
  EXPECT_NE(own.err.find("is refused for the user's own data folder"), std::string::npos)
      << own.err;
  // The refusal comes before anything is opened, so the folder must not have been created.
  EXPECT_FALSE(fs::exists(home.dir / "share" / "Vellumark"));
  // Replaces the key set by Home until the test ends. Declared after `home`, it is destroyed
  // first, so the two settings are undone in reverse order.
  ScopedEnv short_key{"VELLUMARK_TEST_STORE_KEY", "abc"};
  Outcome bad = home.call("bootstrap");
  EXPECT_EQ(bad.status, 1);
  EXPECT_EQ(bad.err, "vm-invoke: VELLUMARK_TEST_STORE_KEY must hold 64 hexadecimal digits\n");
}

// The real program with the real Trash of a private home: each call is a process of its own,
// so GLib reads HOME and XDG_DATA_HOME afresh, as the application would.
TEST(InvokeTest, TrashingFromDownloadsAndUndoingWithTheRealTrash) {
  TempDir dir;
  const fs::path downloads = dir / "Downloads";
  fs::create_directories(downloads);
  // The control characters would show a copy that treats the file as text. The space after \x02
  // matters: a hexadecimal digit there would become part of the escape.
  const std::string bytes = "receipt\n\x01\x02 kept byte for byte";
  std::ofstream(downloads / "receipt (1).pdf", std::ios::binary) << bytes;
  // Returns the exit status and the last line of output, where the reply stands; no output at all
  // gives an empty string.
  auto call = [&](const std::string& command, const std::string& args) {
    auto r = vellumark::testing::run_command({"env", "-u", "DISPLAY", "HOME=" + dir.path().string(),
                                              "XDG_DATA_HOME=" + (dir / "share").string(),
                                              "XDG_CONFIG_HOME=" + (dir / "config").string(),
                                              std::string("VELLUMARK_TEST_STORE_KEY=") + kKey,
                                              VM_INVOKE, (dir / "memory").string(), command, args});
    auto all = lines(r.output);
    return std::pair{r.exit_code, all.empty() ? std::string() : all.back()};
  };
  const std::string file = (downloads / "receipt (1).pdf").string();
  // The path is put between quotes as it is, which works only while it holds no quote or
  // backslash.
  auto [trashed_status, trashed] = call("tidy_trash", R"({"files": [")" + file + R"("]})");
  ASSERT_EQ(trashed_status, 0) << trashed;
  const auto outcome = Json::parse(trashed);
  EXPECT_EQ(outcome["done"], 1);
  EXPECT_EQ(outcome["bytes"], bytes.size());
  EXPECT_EQ(outcome["skipped"], Json::array());
  EXPECT_FALSE(fs::exists(file));
  // A trashed file has two parts: its content under files/ and a .trashinfo record of the same
  // name under info/.
  EXPECT_TRUE(fs::exists(dir / "share" / "Trash" / "files" / "receipt (1).pdf"));
  EXPECT_TRUE(fs::exists(dir / "share" / "Trash" / "info" / "receipt (1).pdf.trashinfo"));

  // A separate process answers this, so the history must have been stored in the memory by the
  // previous one.
  auto [history_status, history] = call("tidy_history", "{}");
  ASSERT_EQ(history_status, 0) << history;
  const auto groups = Json::parse(history);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0]["group_id"], outcome["group_id"]);
  EXPECT_EQ(groups[0]["summary"], "Moved “receipt (1).pdf” to the Trash");
  EXPECT_EQ(groups[0]["undone"], false);

  // The group id is dumped back to JSON, so it is passed on unchanged whether it is a number or a
  // string.
  auto [undo_status, undone] =
      call("tidy_undo", R"({"group": )" + outcome["group_id"].dump() + "}");
  ASSERT_EQ(undo_status, 0) << undone;
  EXPECT_EQ(undone, R"({"Done":{"restored":1}})");
  std::ifstream back(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(back), {}), bytes);
  // Restoring must also remove the record, or the Trash would list a file it no longer holds.
  EXPECT_FALSE(fs::exists(dir / "share" / "Trash" / "info" / "receipt (1).pdf.trashinfo"));
}

TEST(InvokeTest, TheProgramExitsWithTwoOnAUsageError) {
  // Run through the shell, which the redirection needs. std::system returns a wait status rather
  // than the exit code: an exit with 2 arrives as 512 on Linux, so it must be unpacked with the
  // macros below.
  const std::string command = std::string(VM_INVOKE) + " --list extra 2>/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

}  // namespace
}  // namespace vellumark::app
