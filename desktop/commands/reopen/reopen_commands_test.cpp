// Reopening a period through the dispatcher: the plan of a period, and opening a plan with
// the recording opener (its limits, the browser's entries and the fall back to the default
// browser, skipped pages and keys, missing files, the decoding of the plan).
#include "desktop/commands/reopen/reopen_commands.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/testing/event_builders.h"
#include "core/testing/temp_dir.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::Lines;
using vellumark::testing::at;
using vellumark::testing::TempDir;
using vellumark::testing::write_file;

// Builds one entry of `urls`. A browser left to its default is written as JSON null, as the title
// is here, so the forms with a member left out have to be built by hand.
OrderedJson page(const std::string& url, OrderedJson browser = nullptr) {
  return OrderedJson{{"url", url}, {"browser", browser}, {"title", nullptr}};
}

// Returns the whole argument object, {"plan": {...}}, rather than the bare plan. The three lists
// are written even when empty because the decoder requires them; a test of a missing list has to
// write its own text.
std::string plan(OrderedJson urls, OrderedJson files = OrderedJson::array(),
                 OrderedJson apps = OrderedJson::array()) {
  return dump_compact(
      OrderedJson{{"plan", OrderedJson{{"urls", urls}, {"files", files}, {"apps", apps}}}});
}

TEST(ReopenDo, AnEmptyPlanOpensNothing) {
  CommandHarness h;
  auto r = h.call("reopen_do", plan(OrderedJson::array()));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"opened":0,"missing":0})");
  EXPECT_TRUE(h.opener.calls().empty());
}

TEST(ReopenDo, PagesOpenInTheirBrowserWhenItIsInstalledElseInTheDefaultOne) {
  CommandHarness h;
  // These are names of desktop entries, not the browser keys a page carries. "firefox" is found
  // through the second of its three candidates and "brave" through the first of its two, so the
  // lookup must try the list and not just its head.
  h.opener.installed = {"firefox-esr", "brave-browser"};
  OrderedJson urls = OrderedJson::array();
  urls.push_back(page("https://a.test/1", "firefox"));
  urls.push_back(page("https://a.test/2", "brave"));
  urls.push_back(page("https://a.test/3", "chrome"));  // not installed here
  urls.push_back(page("https://a.test/4", "safari"));
  urls.push_back(page("https://a.test/5", "comet"));
  urls.push_back(page("https://a.test/6", ""));
  urls.push_back(page("https://a.test/7"));
  urls.push_back(OrderedJson{{"url", "HTTP://A.Test/8"}});  // browser and title left out
  auto r = h.call("reopen_do", plan(urls));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"opened":8,"missing":0})");
  // The calls follow the order of the plan. Each candidate list is compared in full, so a renamed,
  // dropped or reordered entry name shows up here. An empty browser, a null one and an absent one
  // all lead to a plain open_url.
  EXPECT_EQ(
      h.opener.calls(),
      (Lines{R"(open_url_with https://a.test/1 ["firefox","firefox-esr","org.mozilla.firefox"])",
             R"(open_url_with https://a.test/2 ["brave-browser","com.brave.Browser"])",
             "open_url https://a.test/3", "open_url https://a.test/4", "open_url https://a.test/5",
             "open_url https://a.test/6", "open_url https://a.test/7",
             "open_url http://a.test/8"}));
}

TEST(ReopenDo, AFailedOpeningIsMissingAndNotTriedAgain) {
  CommandHarness h;
  // Chrome is installed so that the first page takes the path of its own browser; the second has
  // no browser and takes the default one.
  h.opener.installed = {"google-chrome"};
  // The recorder still notes a call that it makes fail. A second try of the first page in the
  // default browser would therefore appear as a third line, where two pages must give two calls
  // and two missing.
  h.opener.fail_with = "no display";
  OrderedJson urls = OrderedJson::array();
  urls.push_back(page("https://a.test/1", "chrome"));
  urls.push_back(page("https://a.test/2"));
  auto r = h.call("reopen_do", plan(urls));
  EXPECT_EQ(r.json, R"({"opened":0,"missing":2})");
  EXPECT_EQ(h.opener.calls(),
            (Lines{R"(open_url_with https://a.test/1 ["google-chrome","com.google.Chrome"])",
                   "open_url https://a.test/2"}));
}

// Only web pages open: what merely begins with "http" is no page, and counts nowhere.
TEST(ReopenDo, OnlyHttpAndHttpsPagesOpenAndTheFirst25OfThem) {
  CommandHarness h;
  // The list mixes schemes that only start like http, other schemes, and text with no scheme at
  // all. The last one has the right scheme but an unclosed bracket in its host, so comparing the
  // beginning of the address is not enough: it has to parse.
  const char* skipped[] = {
      "httpx://a",           "http-evil:run", "https+x://a",    "httpfoo:", "file:///etc/passwd",
      "javascript:alert(1)", "ftp://a.test/", "not an address", "",         "http://[broken"};
  OrderedJson urls = OrderedJson::array();
  for (const char* u : skipped) urls.push_back(page(u));
  // Ten skipped addresses come first, then good and skipped ones alternate. Were the limit taken
  // on the raw list, its first 25 entries would hold only 8 good pages (entries 11, 13, up to 25);
  // the expected 25 opened proves that skipped entries use up none of the limit.
  for (int i = 0; i < 30; ++i) {
    urls.push_back(page("https://a.test/" + std::to_string(i)));
    urls.push_back(page(skipped[i % std::size(skipped)]));
  }
  auto r = h.call("reopen_do", plan(urls));
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(r.json, R"({"opened":25,"missing":0})");
  const Lines calls = h.opener.calls();
  // Stops the test here on a wrong size, since front() and back() on an empty list are undefined.
  ASSERT_EQ(calls.size(), 25u);
  EXPECT_EQ(calls.front(), "open_url https://a.test/0");
  // Pages 25 to 29 are past the limit and count neither as opened nor as missing.
  EXPECT_EQ(calls.back(), "open_url https://a.test/24");
}

TEST(ReopenDo, FilesThatAreGoneAreMissing) {
  CommandHarness h;
  TempDir dir;
  write_file(dir / "plan.txt", "x");
  write_file(dir / "sub" / "b.txt", "y");
  fs::create_symlink(dir / "plan.txt", dir / "link.txt");
  // The target is never created. Reading metadata follows the link, so this one is missing, while
  // link.txt, whose target exists, opens.
  fs::create_symlink(dir / "gone.txt", dir / "dangling.txt");
  const std::string d = dir.path().string();
  OrderedJson files = OrderedJson::array({
      d + "/plan.txt",
      d + "/deleted-since.txt",
      d + "/link.txt",
      d + "/dangling.txt",
      d + "/sub/../sub/b.txt",
      d + "/sub",
      "relative/plan.txt",
      "",
      d + "/plan.txt" + std::string(1, '\0') + "/etc/passwd",
  });
  // The current folder holds a file of that relative name: still not the memory's file.
  const fs::path here = fs::current_path();
  // The current folder belongs to the whole process. It is put back straight after the call and
  // before the first ASSERT, which could otherwise leave the test early with the folder still
  // changed for the tests that follow.
  fs::current_path(dir.path());
  write_file(dir / "relative" / "plan.txt", "z");
  auto r = h.call("reopen_do", plan(OrderedJson::array(), files));
  fs::current_path(here);
  ASSERT_TRUE(r.ok) << r.json;
  // Opened are plan.txt, link.txt, b.txt and the folder sub. Missing are the deleted file, the
  // dangling link, the relative path, the empty path and the path with a NUL inside. Cut at its
  // NUL, that last path would name plan.txt, which exists, so the full length has to be looked at.
  EXPECT_EQ(r.json, R"({"opened":4,"missing":5})");
  // Paths reach the opener as the plan spells them: the link is not resolved and "sub/../sub" is
  // not shortened.
  EXPECT_EQ(h.opener.calls(),
            (Lines{"open_path " + d + "/plan.txt", "open_path " + d + "/link.txt",
                   "open_path " + d + "/sub/../sub/b.txt", "open_path " + d + "/sub"}));

  // A file that cannot be opened is missing too; only the first 25 are tried.
  h.opener.clear_calls();
  h.opener.fail_with = "no application";
  OrderedJson many = OrderedJson::array();
  // The same path thirty times over: duplicates are not merged, each takes a place in the limit,
  // and the five beyond it count nowhere.
  for (int i = 0; i < 30; ++i) many.push_back(d + "/plan.txt");
  EXPECT_EQ(h.call("reopen_do", plan(OrderedJson::array(), many)).json,
            R"({"opened":0,"missing":25})");
  EXPECT_EQ(h.opener.calls().size(), 25u);
}

TEST(ReopenDo, ApplicationsStartFromTheirEntryAndOthersCountNowhere) {
  CommandHarness h;
  // The three odd keys have entries on purpose. A lookup would find them, so only the check of the
  // key itself can keep them from starting; "unknown-app" covers the other case, a good key with
  // no entry.
  h.opener.entries = {{"org.gnome.Nautilus", "/apps/org.gnome.Nautilus.desktop"},
                      {"Code", "/apps/code.desktop"},
                      {"a b", "/apps/ab.desktop"},
                      {"-x", "/apps/x.desktop"},
                      {"../x", "/apps/x.desktop"}};
  // The name repeats the key because the decoder requires a name.
  auto app = [](const char* key) { return OrderedJson{{"key", key}, {"name", key}}; };
  OrderedJson apps = OrderedJson::array({app("org.gnome.Nautilus"), app("unknown-app"), app("a b"),
                                         app("-x"), app("../x"), app(""), app("Code")});
  auto r = h.call("reopen_do", plan(OrderedJson::array(), OrderedJson::array(), apps));
  ASSERT_TRUE(r.ok) << r.json;
  // Seven applications are sent and two start; the other five leave no trace in either count,
  // unlike files and pages, which become missing.
  EXPECT_EQ(r.json, R"({"opened":2,"missing":0})");
  EXPECT_EQ(h.opener.calls(), (Lines{"launch_entry /apps/org.gnome.Nautilus.desktop",
                                     "launch_entry /apps/code.desktop"}));

  // A start that fails counts nowhere; only the first ten are tried.
  h.opener.clear_calls();
  h.opener.fail_with = "cannot start";
  OrderedJson many = OrderedJson::array();
  for (int i = 0; i < 12; ++i) many.push_back(app("Code"));
  EXPECT_EQ(h.call("reopen_do", plan(OrderedJson::array(), OrderedJson::array(), many)).json,
            R"({"opened":0,"missing":0})");
  // Both counts are zero here whatever the limit is, so the number of recorded starts is what
  // shows that the last two of the twelve were not tried.
  EXPECT_EQ(h.opener.calls().size(), 10u);
}

TEST(ReopenDo, AMalformedPlanIsRejectedAndOpensNothing) {
  CommandHarness h;
  // Whatever is wrong inside the plan, the message names the argument `plan`; the reason after it
  // says which field or type was at fault, without a path to its place in the plan.
  const std::string prefix = "invalid args `plan` for command `reopen_do`: ";
  struct Case {
    const char* args;
    const char* reason;
  };
  // The arguments are raw text because the last two cases repeat a key within one object, which a
  // JSON value built in code would not keep.
  const Case cases[] = {
      {R"({})", "command reopen_do missing required key plan"},
      {R"({"plan": null})", "invalid type: null, expected struct ReopenPlan"},
      {R"({"plan": []})", "invalid type: sequence, expected struct ReopenPlan"},
      {R"({"plan": {"files": [], "apps": []}})", "missing field `urls`"},
      {R"({"plan": {"urls": [], "apps": []}})", "missing field `files`"},
      {R"({"plan": {"urls": [], "files": []}})", "missing field `apps`"},
      {R"({"plan": {"urls": {}, "files": [], "apps": []}})",
       "invalid type: map, expected a sequence"},
      {R"({"plan": {"urls": [{"title": "t"}], "files": [], "apps": []}})", "missing field `url`"},
      {R"({"plan": {"urls": [{"url": 5}], "files": [], "apps": []}})",
       "invalid type: integer `5`, expected a string"},
      {R"({"plan": {"urls": [{"url": "https://a.test/", "browser": true}], "files": [],
           "apps": []}})",
       "invalid type: boolean `true`, expected a string"},
      {R"({"plan": {"urls": ["https://a.test/"], "files": [], "apps": []}})",
       R"(invalid type: string "https://a.test/", expected struct ReopenUrl)"},
      {R"({"plan": {"urls": [], "files": [7], "apps": []}})",
       "invalid type: integer `7`, expected a string"},
      {R"({"plan": {"urls": [], "files": [], "apps": [{"key": "Code"}]}})", "missing field `name`"},
      {R"({"plan": {"urls": [{"url": "https://a.test/", "url": "https://b.test/"}],
           "files": [], "apps": []}})",
       "duplicate field `url`"},
      {R"({"plan": {"urls": [], "files": [], "apps": []}, "plan": {"urls": [], "files": [],
           "apps": []}})",
       "duplicate field `plan`"},
  };
  // One harness serves all the cases, so an opening caused by any of them would stay in the
  // recorder until the check that ends the test.
  for (const Case& c : cases) {
    auto r = h.call("reopen_do", c.args);
    EXPECT_FALSE(r.ok) << c.args;
    EXPECT_EQ(r.text(), prefix + c.reason) << c.args;
  }
  // Members the plan does not have are ignored.
  EXPECT_EQ(h.call("reopen_do", R"({"plan": {"urls": [{"url": "https://a.test/", "x": 1}],
                                   "files": [], "apps": [], "extra": {"deep": [1, 2]}}})")
                .json,
            R"({"opened":1,"missing":0})");
  // One call in total: the accepted plan opened its page, and none of the rejected ones opened
  // anything, though several held a valid address.
  EXPECT_EQ(h.opener.calls(), (Lines{"open_url https://a.test/"}));
}

TEST(ReopenPrepare, ThePlanOfAPeriod) {
  CommandHarness h;
  // An ASSERT inside a lambda leaves only the lambda, so a failed insert is reported and the test
  // carries on.
  auto insert = [&](Event e) { ASSERT_TRUE(h.engine()->store().insert_event(e)); };
  Event visit =
      vellumark::testing::page_visit(at("2026-03-02T09:01:00Z"), "https://a.test/", "A page");
  // The plan gives this back as "firefox", without the prefix, which is the form reopen_do matches
  // to desktop entries. The browser is also not listed among the applications to start.
  visit.application_key = "browser:firefox";
  insert(visit);
  insert(vellumark::testing::file_event(at("2026-03-02T09:02:00Z"), EventType::opened,
                                        "/home/u/plan.txt"));
  insert(vellumark::testing::app_switch(at("2026-03-02T09:03:00Z"), "org.gnome.Nautilus", "Files",
                                        "Home"));
  // Starts half an hour after the period ends, so it must not appear in the plan.
  insert(vellumark::testing::page_visit(at("2026-03-02T10:00:00Z"), "https://later.test/"));

  const std::string args = R"({"startMs": )" + std::to_string(to_ms(at("2026-03-02T09:00:00Z"))) +
                           R"(, "endMs": )" + std::to_string(to_ms(at("2026-03-02T09:30:00Z"))) +
                           "}";
  auto r = h.call("reopen_prepare", args);
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(
      r.json,
      R"({"urls":[{"url":"https://a.test/","browser":"firefox","title":"A page"}],)"
      R"("files":["/home/u/plan.txt"],"apps":[{"key":"org.gnome.Nautilus","name":"Files"}]})");

  // What prepare answers, reopen takes back as it is.
  h.opener.entries = {{"org.gnome.Nautilus", "/apps/files.desktop"}};
  // The page opens in the default browser, as no browser entry is installed, and the application
  // starts from its entry. The file counts as missing because /home/u/plan.txt is only a path in
  // an event and was not created on disk.
  EXPECT_EQ(h.call("reopen_do", R"({"plan": )" + r.json + "}").json, R"({"opened":2,"missing":1})");

  // A period with no events still answers the three lists, so even an empty plan can be sent back
  // to reopen_do.
  EXPECT_EQ(h.call("reopen_prepare", R"({"startMs": 0, "endMs": 1})").json,
            R"({"urls":[],"files":[],"apps":[]})");
  EXPECT_EQ(h.call("reopen_prepare", R"({"startMs": 0})").text(),
            "invalid args `endMs` for command `reopen_prepare`: command reopen_prepare missing "
            "required key endMs");
  // With its table gone the query fails, and the command must reject instead of answering an empty
  // plan. This comes last because the store is of no use for events afterwards.
  ASSERT_TRUE(h.engine()->store().conn().exec("DROP TABLE events;"));
  EXPECT_FALSE(h.call("reopen_prepare", args).ok);
}

}  // namespace
}  // namespace vellumark::app
