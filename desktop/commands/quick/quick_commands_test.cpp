// The quick-search bar's commands through the real dispatcher on a real encrypted store:
// the answers, the home, opening what was picked (and refusing what the page merely
// names), the icons and the bar's own window commands.

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>

#include "core/quick/learned.h"
#include "core/testing/event_builders.h"
#include "core/text/due.h"
#include "desktop/app/window.h"
#include "desktop/commands/command_harness_test.h"
#include "desktop/commands/quick/quick_open.h"
#include "desktop/quick/quick_window.h"
#include "desktop/tray/tray.h"

namespace vellumark::app {
namespace {

namespace fs = std::filesystem;
using testing::Answer;
using testing::CommandHarness;
using testing::Lines;

// Sends the page's JSON requests through the dispatcher and checks both the reply and the side
// effects, which fakes for the opener, previewer, sleeper, scripts and shell record as text. The
// store is real, so what may be opened depends on the events a test records first. Most tests
// start from QuickHarness, with the bar visible and focused, because a successful opening is
// expected to hide it and a refused one to leave it. Work handed to a thread has to be joined
// before its effects are checked, and recorded calls are cleared between cases that share a
// harness.
void touch(const fs::path& path, const std::string& bytes = "x") {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// A harness whose index holds one application and one settings panel, with the bar made
// and shown as the shortcut shows it.
struct QuickHarness : CommandHarness {
  // The index is filled by hand, so the tests don't depend on a listing of applications. The
  // window has to be visible and focused here, or the checks that it hides or stays would prove
  // nothing.
  QuickHarness() {
    quick().apps.lock()->items = {
        QuickItem::app("/usr/share/applications/org.gnome.Calculator.desktop", "Calculator"),
        QuickItem{"settings:/usr/share/applications/gnome-bluetooth-panel.desktop",
                  "setting",
                  "Bluetooth",
                  {"headphones"},
                  "/usr/share/applications/gnome-bluetooth-panel.desktop"},
    };
    (void)shell.create_window(quick_window_spec());
    shell.show_window(kQuickWindow);
    shell.focus_window(kQuickWindow);
    shell.clear_calls();
  }
  // The same text as the indexed targets above; opening compares a request's target with them.
  static constexpr const char* kCalculator = "/usr/share/applications/org.gnome.Calculator.desktop";
  static constexpr const char* kBluetooth = "/usr/share/applications/gnome-bluetooth-panel.desktop";
};

TEST(QuickQueryTest, TheReplyNestsEachTopHitsItemAndRunsForAnEmptyQuery) {
  QuickHarness h;
  auto r = h.call("quick_query", R"({"query": "calc"})");
  ASSERT_TRUE(r.ok) << r.json;
  std::vector<std::string> keys;
  // Keys are gathered in the order of the reply, so the comparison below also fixes the order of
  // the fields, not only their names.
  for (auto it = r.value.begin(); it != r.value.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (Lines{"query", "clip_mode", "instant", "answer", "top_hits", "files",
                         "pictures_pages", "folders", "copied", "total", "applied", "highlight"}));
  ASSERT_EQ(r.value["top_hits"].size(), 1u) << r.json;
  const auto& hit = r.value["top_hits"][0];
  // Comparing the dumped text checks that the item sits in an object of its own beside the score,
  // with its empty keyword list written out as [].
  EXPECT_EQ(hit["item"].dump(),
            R"({"id":"/usr/share/applications/org.gnome.Calculator.desktop","kind":"app",)"
            R"("name":"Calculator","keywords":[],)"
            R"("target":"/usr/share/applications/org.gnome.Calculator.desktop"})");
  EXPECT_TRUE(hit["score"].is_number());

  // The optional switches may be null or left out as well as true, and an empty query is an
  // ordinary request that finds nothing.
  auto empty = h.call("quick_query", R"({"query": "", "noTime": null, "noSource": true})");
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_EQ(empty.value["total"], 0);
  EXPECT_TRUE(empty.value["instant"].is_null());
  // A number is refused, not turned into the text "5".
  EXPECT_EQ(h.call("quick_query", R"({"query": 5})").ok, false);
}

TEST(QuickQueryTest, BrokenLearnedPicksCountAsNoneAndAreReadOnce) {
  QuickHarness h;
  h.kv_set("quick_learned", "{\"picks\": {broken");
  // The first query loads the table, and from here on the parsed result is kept in memory. Text
  // that can't be parsed becomes an empty table and does not fail the query.
  ASSERT_TRUE(h.call("quick_query", R"({"query": "ca"})").ok);
  Learned good;
  // A sound table that ties "ca" to the Bluetooth panel, whose name does not contain those
  // letters. If the second query read the store again, that panel could appear among its hits.
  good.record_pick("ca", "settings:/usr/share/applications/gnome-bluetooth-panel.desktop");
  h.kv_set("quick_learned", good.serialize());
  auto r = h.call("quick_query", R"({"query": "ca"})");
  ASSERT_TRUE(r.ok);
  for (const auto& hit : r.value["top_hits"])
    EXPECT_NE(hit["item"]["kind"], "setting") << "the table was read again: " << r.json;
  EXPECT_TRUE((*h.quick().learned.lock())->picks.empty());
}

TEST(QuickHomeTest, EmptyTodayButNotYesterdayAndTheThreeNewestDownloads) {
  QuickHarness h;
  auto empty = h.call("quick_home");
  ASSERT_TRUE(empty.ok) << empty.json;
  EXPECT_EQ(empty.json,
            R"({"recent":[],"downloads":[],"screenshots":[],"coming_up":[],"platform":"other"})");

  // Two hours back, so that the ten downloads, one minute apart, all lie in the past: the newest
  // is at t0 + 9 minutes.
  const DateTime t0 = h.clock.now_utc() - std::chrono::hours(2);
  const fs::path downloads = h.ts.dir.path() / "Downloads";
  for (int i = 0; i < 10; ++i) {
    const fs::path file = downloads / ("f" + std::to_string(i) + ".pdf");
    touch(file);
    Event e = vellumark::testing::file_event(t0 + std::chrono::minutes(i), EventType::downloaded,
                                             file.string());
    // Sets the source explicitly, so the event is a download by source as well as by type.
    e.source_type = SourceType::download;
    h.record(e);
    h.record(e);  // the same path twice: listed once
  }
  const fs::path doc = h.ts.dir.path() / "bill.pdf";
  touch(doc);
  const std::int64_t doc_id =
      h.record(vellumark::testing::file_event(t0, EventType::modified, doc.string()));
  const Date today = local_now(h.clock).today();
  {
    // The block lets go of the engine before quick_home is called, since the command needs it as
    // well.
    auto e = h.engine();
    // Two dates on one file, today and the day before. Only today's may come back, with days_away
    // 0.
    for (auto [label, date] :
         {std::pair{"Due", today},
          std::pair{"Pay by", Date(std::chrono::sys_days(today) - std::chrono::days(1))}})
      ASSERT_TRUE(save_due_dates(e->store(), doc.string(), doc_id,
                                 DueDate{label, "snippet", std::nullopt, date}));
  }
  auto r = h.call("quick_home");
  ASSERT_TRUE(r.ok) << r.json;
  ASSERT_EQ(r.value["downloads"].size(), 3u);
  // Newest first: i = 0 expects f9.pdf, then f8.pdf and f7.pdf. The double recording must not take
  // up two of the three places.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(r.value["downloads"][i]["file_path"],
              (downloads / ("f" + std::to_string(9 - i) + ".pdf")).string());
  ASSERT_EQ(r.value["coming_up"].size(), 1u) << r.json;
  EXPECT_EQ(r.value["coming_up"][0]["label"], "Due");
  EXPECT_EQ(r.value["coming_up"][0]["days_away"], 0);
  EXPECT_EQ(r.value["platform"], "other");
}

// --- opening what was picked ----------------------------------------------------------------

TEST(QuickOpenTest, IndexedItemsOpenLearnAndHideAndNothingElseOpens) {
  using H = QuickHarness;
  // `opened` holds the opener's lines in order, and `learns` says whether a pick must be in the
  // store afterwards.
  struct Case {
    std::string req;
    std::string reply;  // "" for success
    Lines opened;
    bool learns;
  };
  const std::string calc = H::kCalculator;
  const std::string bt = H::kBluetooth;
  // Of the four that succeed only the first learns, as it alone carries a query. Reveal shows an
  // application's file, but a settings panel is launched all the same. The calculator's path sent
  // as a setting is refused, so the kind has to match as well as the target, and "Web" shows that
  // kinds are case-sensitive.
  const Case cases[] = {
      {R"({"kind":"app","target":")" + calc + R"(","id":")" + calc + R"(","query":"calc"})",
       "",
       {"launch_entry " + calc},
       true},
      {R"({"kind":"app","target":")" + calc + R"(","id":")" + calc + R"("})",
       "",
       {"launch_entry " + calc},
       false},
      {R"({"kind":"app","target":")" + calc + R"(","reveal":true})",
       "",
       {"reveal_path " + calc},
       false},
      {R"({"kind":"setting","target":")" + bt + R"(","reveal":true})",
       "",
       {"launch_entry " + bt},
       false},
      // The page names only what the index holds, of that kind.
      {R"({"kind":"app","target":"/usr/bin/xterm","id":"x","query":"x"})",
       "nothing to open",
       {},
       false},
      {R"({"kind":"setting","target":")" + calc + R"("})", "nothing to open", {}, false},
      {R"({"kind":"setting","target":"https://a.test/"})", "nothing to open", {}, false},
      {R"({"kind":"app"})", "nothing to open", {}, false},
      {R"({"kind":"event"})", "nothing to open", {}, false},
      {R"({"kind":"event","event_id":424242})", "This memory was deleted.", {}, false},
      {R"({"kind":"web","query":"a b"})", "No web search is set in this build.", {}, false},
      {R"({"kind":"Web","query":"a b"})", "unknown", {}, false},
  };
  for (const Case& c : cases) {
    // A fresh harness for each case: a bar hidden or a pick stored by one would decide the checks
    // of the next.
    H h;
    auto r = h.call("quick_open", R"({"req":)" + c.req + "}");
    EXPECT_EQ(r.ok, c.reply.empty()) << c.req << " " << r.json;
    if (!c.reply.empty()) EXPECT_EQ(r.text(), c.reply) << c.req;
    EXPECT_EQ(h.opener.calls(), c.opened) << c.req;
    EXPECT_EQ(h.shell.window_visible(kQuickWindow), !c.reply.empty())
        << "hidden on success, left open on failure: " << c.req;
    // Looks at the stored text, not the table in memory, so a pick that was never written would be
    // noticed.
    const auto stored = h.kv_get("quick_learned");
    EXPECT_EQ(stored.has_value(), c.learns) << c.req;
    // The table goes from the typed query to the item's id to a weight; a single opening of the
    // calculator after "calc" leaves 2 there.
    if (c.learns) EXPECT_EQ(Learned::deserialize(*stored).picks.at("calc").at(calc), 2u) << *stored;
  }
}

TEST(QuickOpenTest, ARequestThatIsNotOneIsRefusedBeforeItRuns) {
  QuickHarness h;
  // In turn: no kind, the kind given twice, an id sent as text, a number for a yes-or-no field,
  // and a value that is no object. Each has to fail while the arguments are read, before anything
  // is looked up or opened.
  for (std::string req :
       {R"({"target":"/x"})", R"({"kind":"app","kind":"web"})",
        R"({"kind":"event","event_id":"7"})", R"({"kind":"app","reveal":1})", R"("app")"}) {
    auto r = h.call("quick_open", R"({"req":)" + req + "}");
    EXPECT_FALSE(r.ok) << req;
    // Only the start is compared, as what follows it differs with the mistake.
    EXPECT_TRUE(r.text().starts_with("invalid args `req` for command `quick_open`")) << r.text();
  }
  EXPECT_TRUE(h.opener.calls().empty());
}

TEST(QuickOpenTest, PathsOpenOnlyWhenTheMemoryHoldsThemAndTheyAreStillThere) {
  QuickHarness h;
  const fs::path root = h.ts.dir.path() / "files";
  const fs::path kept = root / "docs" / "kept.txt";
  const fs::path gone = root / "docs" / "gone.txt";
  const fs::path stranger = root / "stranger.txt";
  // Three files for three situations: kept is recorded and present, gone is recorded but removed
  // below, and stranger is present but never recorded.
  touch(kept);
  touch(gone);
  touch(stranger);
  const DateTime t = h.clock.now_utc();
  h.record(vellumark::testing::file_event(t, EventType::modified, kept.string()));
  h.record(vellumark::testing::file_event(t, EventType::modified, gone.string()));
  fs::remove(gone);
  // Gives the kept file a second name. That name leads to a remembered file, yet it is not the
  // text the memory holds, so it must be refused.
  fs::create_symlink(root / "docs", root / "link");
  const std::string moved = "That isn't there any more (moved or deleted).";
  struct Case {
    std::string kind;
    std::string target;
    bool reveal;
    std::string outcome;  // the opener's line, or the rejection
  };
  const std::string docs = (root / "docs").string();
  // A folder needs no event of its own: docs opens because a recorded file lies inside it. "do" is
  // only the beginning of that folder's name, so matching by bare prefix would wrongly accept it.
  // The spellings with "..", the relative path and the empty one are refused even where they would
  // lead to something real.
  const Case cases[] = {
      {"path", kept.string(), false, "open_path " + kept.string()},
      {"path", kept.string(), true, "reveal_path " + kept.string()},
      {"folder", docs, false, "open_path " + docs},
      {"folder", kept.string(), true, "reveal_path " + kept.string()},
      {"path", gone.string(), false, moved},
      {"path", stranger.string(), false, moved},  // there, but not remembered
      {"path", docs, false, moved},               // a folder is no path
      {"folder", root.string() + "/do", false, moved},
      {"path", (root / "link" / "kept.txt").string(), false, moved},
      {"path", (root / "docs" / ".." / "docs" / "kept.txt").string(), false, moved},
      {"folder", docs + "/../docs", false, moved},
      {"path", "docs/kept.txt", false, moved},
      {"path", "", false, moved},
  };
  for (const Case& c : cases) {
    h.opener.clear_calls();
    OrderedJson req = {{"kind", c.kind}, {"target", c.target}, {"reveal", c.reveal}};
    auto r = h.call("quick_open", OrderedJson{{"req", req}}.dump());
    // Every refusal gives the same sentence, whether the file is gone, was never recorded or is
    // named in another way. The opener must not have been asked at all.
    if (c.outcome == moved) {
      EXPECT_EQ(r.text(), moved) << c.kind << " " << c.target;
      EXPECT_TRUE(h.opener.calls().empty()) << c.target;
    } else {
      EXPECT_TRUE(r.ok) << c.kind << " " << c.target << " " << r.json;
      EXPECT_EQ(h.opener.calls(), Lines{c.outcome});
    }
  }
}

// The virtual-machine steps of the statements that the store's connection finished while
// `work` ran: how many rows the work read, not a timing.
std::int64_t steps_while(CommandHarness& h, const std::function<void()>& work) {
  // Atomic because SQLite calls the hook on whichever thread finishes a statement, and that need
  // not be this one.
  std::atomic<std::int64_t> steps{0};
  const auto traced = [&](bool on) {
    // The engine is held only while the hook is set or removed; held any longer, it would be in
    // the way of `work`, which uses the engine itself.
    auto e = h.engine();
    // The profile event comes as each statement finishes. The last argument of sqlite3_stmt_status
    // resets that statement's counter, so a prepared statement that is run again adds only its new
    // steps. A mask of 0 with a null callback takes the hook off.
    sqlite3_trace_v2(
        e->store().conn().handle(), on ? SQLITE_TRACE_PROFILE : 0,
        on ? +[](unsigned, void* count, void* stmt, void*) -> int {
          *static_cast<std::atomic<std::int64_t>*>(count) +=
              sqlite3_stmt_status(static_cast<sqlite3_stmt*>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
          return 0;
        }
           : nullptr,
        &steps);
  };
  // The hook keeps a pointer to the local `steps`, so it has to be removed before this function
  // returns. An exception from `work` would skip that.
  traced(true);
  work();
  traced(false);
  return steps;
}

// A copied picture's file opens from the bar, and asking whether the memory holds a path
// reads a few rows under the engine's lock, however many copies the memory holds.
TEST(QuickOpenTest, ACopiedPictureOpensAndThePathLookupReadsFewRows) {
  QuickHarness h;
  constexpr int kCopies = 3000;
  const fs::path folder = h.ts.dir.path() / "clipboard";
  const fs::path newest = folder / "copy-newest.png";
  touch(newest);
  // On the disk but in no event, so the lookup in the memory is the only thing that can refuse it.
  touch(folder / "not-remembered.png");
  {
    auto e = h.engine();
    // One transaction for all the rows, so the store does not commit some three thousand times.
    auto tx = Transaction::begin(e->store().conn());
    ASSERT_TRUE(tx);
    const DateTime t0 = h.clock.now_utc() - std::chrono::hours(kCopies);
    // The bound is inclusive: 3,001 rows, the last at the clock's present hour and the only one
    // whose file exists.
    for (int i = 0; i <= kCopies; ++i) {
      Event copy = vellumark::testing::make_event(SourceType::clipboard, EventType::captured,
                                                  t0 + std::chrono::hours(i));
      copy.screenshot_reference = i == kCopies
                                      ? newest.string()
                                      : (folder / ("copy-" + std::to_string(i) + ".png")).string();
      ASSERT_TRUE(e->store().insert_event(copy));
    }
    ASSERT_TRUE(tx->commit());
  }
  struct Case {
    fs::path target;
    bool opens;
  };
  for (const Case& c : {Case{newest, true}, Case{folder / "not-remembered.png", false}}) {
    h.opener.clear_calls();
    Answer r;
    const std::int64_t steps = steps_while(h, [&] {
      r = h.call("quick_open",
                 OrderedJson{{"req", {{"kind", "path"}, {"target", c.target.string()}}}}.dump());
    });
    EXPECT_EQ(r.ok, c.opens) << c.target << " " << r.json;
    EXPECT_EQ(h.opener.calls(), c.opens ? Lines{"open_path " + c.target.string()} : Lines{});
    // Reading every copy would take at least one step per row, over 3,000. 200 leaves room for an
    // indexed lookup and no more, and the refused path has to be as cheap as the found one.
    EXPECT_LT(steps, 200) << c.target << ": the lookup read about every copy";
  }
}

TEST(QuickOpenTest, EventsOpenTheirFileOrAWebAddressAndCountAFindEachTime) {
  QuickHarness h;
  const DateTime t = h.clock.now_utc();
  const fs::path shot = h.ts.dir.path() / "shot.png";
  // Records an event with either, both or neither of the two things that could be opened, and
  // returns its id for the request.
  auto with = [&](std::optional<std::string> screenshot, std::optional<std::string> url) {
    Event e = vellumark::testing::make_event(SourceType::screenshot, EventType::captured, t);
    e.screenshot_reference = std::move(screenshot);
    e.url = std::move(url);
    e.window_title = "w" + std::to_string(h.opener.calls().size());
    return h.record(e);
  };
  touch(shot);
  struct Case {
    std::int64_t id;
    bool reveal;
    std::string outcome;
  };
  const std::string gone = "The original isn't available any more (moved or deleted).";
  const std::string missing = (h.ts.dir.path() / "missing.png").string();
  // A file that exists wins over the address. When it is missing, an http or https address opens
  // even if reveal was asked for. "httpfoo:bar" begins with the same letters but has another
  // scheme, so testing for a leading "http" would not be enough.
  const Case cases[] = {
      {with(shot.string(), "https://a.test/"), true, "reveal_path " + shot.string()},
      {with(missing, "https://a.test/p"), false, "open_url https://a.test/p"},
      {with(missing, "http://a.test/"), true, "open_url http://a.test/"},
      {with(missing, "httpfoo:bar"), false, gone},
      {with(std::nullopt, "javascript:alert(1)"), false, gone},
      {with(std::nullopt, std::nullopt), false, gone},
  };
  int n = 0;
  for (const Case& c : cases) {
    h.opener.clear_calls();
    auto r = h.call(
        "quick_open",
        OrderedJson{{"req", {{"kind", "event"}, {"event_id", c.id}, {"reveal", c.reveal}}}}.dump());
    if (c.outcome == gone) {
      EXPECT_EQ(r.text(), gone) << c.id;
    } else {
      EXPECT_TRUE(r.ok) << r.json;
      EXPECT_EQ(h.opener.calls(), Lines{c.outcome});
    }
    // Counted for refused events too: after six cases, three of them refused, the stored number is
    // 6. All cases share one harness so that the count can add up.
    ++n;
    EXPECT_EQ(h.kv_get("lib:found:2026-03-07"), std::to_string(n)) << "one find per opening";
  }
}

TEST(QuickOpenTest, ANoteOpensByItsIdOnAThreadOfItsOwn) {
  QuickHarness h;
  Event note =
      vellumark::testing::make_event(SourceType::note, EventType::modified, h.clock.now_utc());
  note.window_title = "Shopping";
  // The id contains quotation marks on purpose, to show that it is escaped before it reaches the
  // script.
  note.metadata = Json{{"note_id", "x-coredata://\"1\""}};
  const std::int64_t id = h.record(note);
  auto r = h.call("open_event", R"({"id": )" + std::to_string(id) + "}");
  ASSERT_TRUE(r.ok) << r.json;
  // The command answers before the script has run, so the recorded runs are complete only after
  // this join.
  h.state().threads->join(StopStage::makers,
                          std::chrono::steady_clock::now() + std::chrono::seconds(10));
  const auto runs = h.scripts.runs();
  ASSERT_EQ(runs.size(), 1u);
  // The script gets the id as a JSON string literal: outer quotes are added and the inner ones
  // carry a backslash.
  EXPECT_EQ(runs[0].args, Lines{R"("x-coredata://\"1\"")"});
  EXPECT_EQ(runs[0].timeout, std::chrono::seconds(20));
  EXPECT_TRUE(h.opener.calls().empty());
}

TEST(QuickOpenTest, AWebSearchGoesToTheBrowserSeenLastElseTheDefaultOne) {
  struct Case {
    // `seen` pairs a browser's id with the time it was last seen, and `installed` names the
    // programs the fake opener can start.
    std::vector<std::pair<std::string, std::string>> seen;
    std::vector<std::string> installed;
    Lines opened;
  };
  // The query "a b & c" in encoded form: spaces become + and the ampersand %26, as a bare one
  // would end the parameter.
  const std::string url = "https://find.test/search?q=a+b+%26+c";
  // Firefox is chosen in the second case because it was seen a day after Chrome, and the opener is
  // given all the names it may be installed under; here only the second, firefox-esr, is there. In
  // the third case the attempt with Chrome's names fails, so a second call follows without a
  // browser.
  const Case cases[] = {
      {{}, {}, {"open_url " + url}},
      {{{"chrome", "2026-03-01T10:00:00Z"}, {"firefox", "2026-03-02T10:00:00Z"}},
       {"firefox-esr"},
       {"open_url_with " + url + R"( ["firefox","firefox-esr","org.mozilla.firefox"])"}},
      // Not installed any more: the default browser opens it.
      {{{"chrome", "2026-03-05T10:00:00Z"}, {"firefox", "2026-03-02T10:00:00Z"}},
       {},
       {"open_url_with " + url + R"( ["google-chrome","com.google.Chrome"])", "open_url " + url}},
      // Seen on Safari, which has no entry here: the default browser.
      {{{"safari", "2026-03-09T10:00:00Z"}}, {}, {"open_url " + url}},
  };
  for (const Case& c : cases) {
    QuickHarness h;
    for (const auto& [id, when] : c.seen) h.kv_set("browser_seen_" + id, when);
    h.opener.installed = {c.installed.begin(), c.installed.end()};
    // Called directly with a host, as a web request through quick_open is turned down when no
    // search is set.
    ASSERT_TRUE(web_search_in_browser(h.app, h.state(), "a b & c", "find.test"));
    EXPECT_EQ(h.opener.calls(), c.opened);
  }
}

// --- icons ------------------------------------------------------------------------------

TEST(QuickIconTest, AnIconIsMadeOncePerTargetTextAndNoIconIsRememberedToo) {
  QuickHarness h;
  // The length is given so that exactly these four bytes are stored: 89 50 4E 47, which is
  // iVBORw== in base64.
  h.apps.icons["/a.desktop"] = std::string("\x89PNG", 4);
  auto first = h.call("quick_icon", R"({"target": "/a.desktop"})");
  EXPECT_EQ(first.value, "data:image/png;base64,iVBORw==");
  EXPECT_EQ(h.call("quick_icon", R"({"target": "/a.desktop"})").value, first.value);
  EXPECT_EQ(h.apps.icon_calls, 1);
  EXPECT_TRUE(h.call("quick_icon", R"({"target": "/a.desktop/"})").value.is_null())
      << "another text is another target";
  // The second request for a target without an icon is answered from the remembered empty entry.
  // That is why the count below is 2, one for each spelling, after four requests.
  EXPECT_TRUE(h.call("quick_icon", R"({"target": "/a.desktop/"})").value.is_null());
  EXPECT_EQ(h.apps.icon_calls, 2);
}

// --- the bar's own commands ------------------------------------------------------------------

TEST(QuickWindowCommandsTest, ModeHideResizeAndHandingTheQueryToTheMainWindow) {
  QuickHarness h;
  EXPECT_EQ(h.call("quick_mode").value, "quick");
  // Only the exact text "window" selects the main window. Anything else, "Window" and the empty
  // text included, is stored as "quick" and not refused.
  for (auto [sent, stored] :
       {std::pair{"Window", "quick"}, std::pair{"window", "window"}, std::pair{"", "quick"}}) {
    ASSERT_TRUE(h.call("set_quick_mode", OrderedJson{{"mode", sent}}.dump()).ok);
    EXPECT_EQ(h.kv_get("shortcut_opens"), stored);
    EXPECT_EQ(h.call("quick_mode").value, stored);
  }
  // The height is held between 72 and 600 and loses its fraction, so 300.7 gives 300. The last
  // value fits no integer, so limiting it has to come before the conversion.
  for (auto [height, held] : {std::pair{10.0, 72}, std::pair{5000.0, 600}, std::pair{300.7, 300},
                              std::pair{-1e308, 72}}) {
    h.shell.clear_calls();
    ASSERT_TRUE(h.call("quick_resize", OrderedJson{{"height", height}}.dump()).ok);
    EXPECT_EQ(h.shell.calls(), Lines{"set_window_size quick 760 " + std::to_string(held)});
  }
  h.shell.clear_calls();
  // The bar hides before the main window is told where to go, and the query is remembered as if
  // the bar had been closed with it.
  ASSERT_TRUE(h.call("quick_open_in_app", R"({"query": "tax invoice 2024"})").ok);
  EXPECT_EQ(h.shell.calls_starting("emit"),
            (Lines{"emit_to quick quick-hidden null",
                   R"(emit_to main navigate "search?q=tax+invoice+2024")"}));
  EXPECT_EQ((*h.quick().last.lock())->query, "tax invoice 2024");
  // The bar is already hidden here, yet the call still replaces the remembered query.
  ASSERT_TRUE(h.call("quick_hide").ok);
  EXPECT_EQ((*h.quick().last.lock())->query, "") << "no query remembers the empty text";
}

// The tray shows which surface Alt+Space opens, so a saved mode rebuilds its menu. A write
// the store refuses is rejected with the store's text, and the tray is left as it was.
TEST(QuickWindowCommandsTest, ASavedModeRebuildsTheTrayAndARefusedOneLeavesItAlone) {
  QuickHarness h;
  ASSERT_TRUE(create_tray(h.app));
  // The ids are joined, so if two items carried the shortcut the result would be "quicksearch" and
  // match neither expected value.
  const auto shortcut_item = [&] {  // the tray item that Alt+Space stands beside
    std::string ids;
    const auto menu = h.shell.tray_menu();
    for (const MenuItem& item : menu.value())
      if (item.accelerator == "Alt+Space") ids += item.id;
    return ids;
  };
  EXPECT_EQ(shortcut_item(), "quick");
  h.shell.clear_calls();
  ASSERT_TRUE(h.call("set_quick_mode", R"({"mode": "window"})").ok);
  EXPECT_EQ(h.shell.calls(), Lines{"set_tray_menu vellumark-tray"});
  EXPECT_EQ(shortcut_item(), "search");

  // Only writes to this key fail, so the rest of the harness keeps working and the command reaches
  // the store as usual.
  h.refuse_kv_writes("shortcut_opens");
  h.shell.clear_calls();
  auto refused = h.call("set_quick_mode", R"({"mode": "quick"})");
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.text().find("the disk said no"), std::string::npos) << refused.text();
  EXPECT_EQ(h.kv_get("shortcut_opens"), "window");
  // The mode answered by the command must not run ahead of the store: after a refused write it is
  // still the old one.
  EXPECT_EQ(h.call("quick_mode").value, "window");
  EXPECT_EQ(h.shell.calls(), Lines{}) << "the tray is not rebuilt";
  EXPECT_EQ(shortcut_item(), "search");
}

// The preview panel takes the focus from the bar: the bar stops covering it and hides 1.6 s
// later if the user stayed in the panel. A file that is gone is said so, yet the bar has
// already let go of the top.
TEST(QuickWindowCommandsTest, APreviewUnpinsTheBarAndKeepsItForASecondAndAHalf) {
  QuickHarness h;
  const fs::path file = h.ts.dir.path() / "tax 2024.pdf";
  touch(file);
  auto r = h.call("quick_preview", OrderedJson{{"path", file.string()}}.dump());
  ASSERT_TRUE(r.ok) << r.json;
  EXPECT_EQ(h.shell.calls(), Lines{"set_window_pinned quick false"});
  EXPECT_EQ(h.previewer.calls(), Lines{"preview " + file.string()});
  // The fake sleep returns at once: the delayed hide waits here until the bar is checked.
  std::promise<void> checked;
  std::shared_future<void> gate = checked.get_future().share();
  // Holds the hiding thread inside its sleep. Without the gate it could hide the bar before the
  // check that it is still visible.
  h.sleeper.on_sleep([gate](std::chrono::milliseconds) { gate.wait(); });
  h.shell.lose_focus();
  // Losing focus takes two steps in these tests: the shell's state changes first, then the event
  // is delivered. The delayed hide looks at the state again later, so the event alone would not be
  // enough.
  on_window_event(h.app, WindowEvent{"quick", WindowEvent::Kind::focus_lost, {}});
  EXPECT_TRUE(h.shell.window_visible(kQuickWindow)) << "not at once";
  // Has to come before the join, which would otherwise wait for a thread that is itself waiting at
  // the gate.
  checked.set_value();
  h.state().threads->join(StopStage::makers,
                          std::chrono::steady_clock::now() + std::chrono::seconds(10));
  EXPECT_EQ(h.sleeper.sleeps(),
            std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(1'600)});
  EXPECT_FALSE(h.shell.window_visible(kQuickWindow));

  QuickHarness gone;
  const std::string missing = (gone.ts.dir.path() / "moved.pdf").string();
  EXPECT_EQ(gone.call("quick_preview", OrderedJson{{"path", missing}}.dump()).text(),
            "That file isn't there any more (moved or deleted).");
  EXPECT_TRUE(gone.previewer.calls().empty());
  EXPECT_EQ(gone.shell.calls(), Lines{"set_window_pinned quick false"});
  // The path is the first harness's file, which still exists, so the request gets past the check
  // for a missing file and the previewer's own message is what comes back.
  gone.previewer.fail_with = "The previewer is not running.";
  EXPECT_EQ(gone.call("quick_preview", OrderedJson{{"path", file.string()}}.dump()).text(),
            "The previewer is not running.");
}

TEST(QuickWindowCommandsTest, LosingTheFocusHidesAtOnceOrAfterTheDragsGrace) {
  {  // No grace: at once.
    QuickHarness h;
    h.shell.lose_focus();
    on_window_event(h.app, WindowEvent{"quick", WindowEvent::Kind::focus_lost, {}});
    // Checked without joining a thread: with no grace running, the bar hides within the event
    // itself.
    EXPECT_FALSE(h.shell.window_visible(kQuickWindow));
    EXPECT_TRUE(h.sleeper.sleeps().empty());
  }
  {  // During a drag: 30 s + 100 ms later, and only when still unfocused.
    QuickHarness h;
    // Starts the grace that the focus event finds; without this call the bar would hide at once,
    // as in the block above.
    ASSERT_TRUE(h.call("quick_dragging").ok);
    h.shell.lose_focus();
    on_window_event(h.app, WindowEvent{"quick", WindowEvent::Kind::focus_lost, {}});
    h.state().threads->join(StopStage::makers,
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_EQ(h.sleeper.sleeps(),
              std::vector<std::chrono::milliseconds>{std::chrono::milliseconds(30'100)});
    EXPECT_FALSE(h.shell.window_visible(kQuickWindow));
  }
  {  // The drag ends back on the bar: the delayed hide finds it focused and leaves it.
    QuickHarness h;
    ASSERT_TRUE(h.call("quick_dragging").ok);
    // The fake sleep stands in for the waiting time, so giving the focus back inside it happens
    // after the event but before the delayed hide looks.
    h.sleeper.on_sleep([&](std::chrono::milliseconds) { h.shell.focus_window(kQuickWindow); });
    h.shell.lose_focus();
    on_window_event(h.app, WindowEvent{"quick", WindowEvent::Kind::focus_lost, {}});
    h.state().threads->join(StopStage::makers,
                            std::chrono::steady_clock::now() + std::chrono::seconds(10));
    EXPECT_TRUE(h.shell.window_visible(kQuickWindow));
    // The end of the drag decides at once by the focus of that moment: the bar stays here, and the
    // same call hides it below once the focus is gone.
    ASSERT_TRUE(h.call("quick_drag_done").ok);
    EXPECT_TRUE(h.shell.window_visible(kQuickWindow)) << "focused: stays";
    h.shell.lose_focus();
    ASSERT_TRUE(h.call("quick_drag_done").ok);
    EXPECT_FALSE(h.shell.window_visible(kQuickWindow)) << "unfocused at the drag's end: hides";
  }
}

}  // namespace
}  // namespace vellumark::app
