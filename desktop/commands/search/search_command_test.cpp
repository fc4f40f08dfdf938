/*
 * Sends `search` through the dispatcher and compares the reply, as text, with what the pipeline
 * answers when called directly over the same store and clock. Both sides rank with the same code,
 * so a difference points at the command: a default, a limit or an option lost on its way from the
 * JSON. Two memories serve the tests: one of similar pages for defaults, shape and failures, and
 * one with labelled events where each option visibly changes the results. Events are recorded, and
 * threads built, before a query is sent.
 */
#include "desktop/commands/search/search_command.h"

#include <gtest/gtest.h>

#include <map>

#include "core/search/search.h"
#include "core/testing/event_builders.h"
#include "core/threads/thread_store.h"
#include "desktop/commands/command_harness_test.h"

namespace vellumark::app {
namespace {

using namespace std::chrono_literals;
using testing::CommandHarness;
using vellumark::testing::file_event;
using vellumark::testing::minutes_after;
using vellumark::testing::page_visit;

// The pipeline's own answer over the harness's store and clock, as the reply writes it.
std::string pipeline_answer(CommandHarness& h, std::string_view query, std::size_t limit,
                            const SearchOptions& options) {
  auto engine = h.engine();
  auto r =
      search_memory(engine->store(), engine->embedder(), query, local_now(h.clock), limit, options);
  // An ASSERT cannot be used in a function that returns a value. A failure is reported here and
  // gives an empty string, which no reply equals, so the caller's comparison fails too.
  EXPECT_TRUE(r) << to_string(r.error());
  return r ? dump_compact(to_json(*r)) : "";
}

// A memory with something to find: pages about invoices and reports over an afternoon, one
// of them still open (no end) and without metadata.
struct SearchWorld {
  CommandHarness h;
  SearchWorld() {
    // The pages are 7 minutes apart, so the last starts 77 minutes after t0 and 103 minutes before
    // the clock's now: none lies in the future.
    const DateTime t0 = h.clock.now_utc() - std::chrono::hours(3);
    for (int i = 0; i < 12; ++i) {
      // Odd pages have an invoice title and even ones "Team report", each on a host of its own.
      // All twelve carry the word "invoice" in their text, so a query for it does not depend on
      // the title.
      Event e =
          page_visit(minutes_after(t0, 7 * i), "https://billing" + std::to_string(i) + ".test/",
                     i % 2 ? "Quarterly invoice " + std::to_string(i) : "Team report");
      e.extracted_text = "invoice total due for the quarter, report attached";
      h.record(std::move(e));
    }
  }

  std::string direct(std::string_view query, std::size_t limit, const SearchOptions& options) {
    return pipeline_answer(h, query, limit, options);
  }
};

TEST(SearchCommandTest, AnswersThePipelinesResponseWithDefaultsForWhatThePageLeavesOut) {
  SearchWorld w;
  const std::string defaults = w.direct("invoice", 40, {});
  // Sets every option away from its default, to be matched by one case that sends them all as
  // JSON. The negative since_days shows that the command passes such a number on and does not
  // refuse or correct it.
  SearchOptions every;
  every.kind = "web";
  every.since_days = -3;
  every.newest_first = every.no_time = every.no_source = every.no_exact_first = true;
  every.legacy = every.quick = every.facets_without_kind = true;
  struct Case {
    const char* args;
    std::string expected;
  };
  // An absent member, a null one and an empty options object must all mean the default, whereas a
  // limit of 0 is a real value and must not. Spaces around the query reach the pipeline untouched.
  // The last limit is 2^62: it fits the unsigned 64-bit argument, so it decodes and is then cut to
  // kMaxSearchLimit.
  const Case cases[] = {
      {R"({"query": "invoice"})", defaults},
      {R"({"query": "invoice", "options": null, "limit": null})", defaults},
      {R"({"query": "invoice", "options": {}})", defaults},
      {R"({"query": "invoice", "options": {"unknown": [1, 2], "kind": null}, "extra": 1})",
       defaults},
      {R"({"query": "invoice", "limit": 0})", w.direct("invoice", 0, {})},
      {R"({"query": "invoice", "limit": 3})", w.direct("invoice", 3, {})},
      {R"({"query": ""})", w.direct("", 40, {})},
      {R"({"query": "  invoice  "})", w.direct("  invoice  ", 40, {})},
      {R"({"query": "invoice", "limit": 5, "options": {"kind": "web", "since_days": -3,
          "newest_first": true, "no_time": true, "no_source": true, "no_exact_first": true,
          "legacy": true, "quick": true, "facets_without_kind": true}})",
       w.direct("invoice", 5, every)},
      // A limit past what one search serves is served up to the bound.
      {R"({"query": "invoice", "limit": 4611686018427387904})",
       w.direct("invoice", kMaxSearchLimit, {})},
  };
  for (const Case& c : cases) {
    auto r = w.h.call("search", c.args);
    ASSERT_TRUE(r.ok) << c.args << ": " << r.json;
    EXPECT_EQ(r.json, c.expected) << c.args;
  }
}

// A memory in which every option shows: invoices on four pages (one on GitHub, one of
// yesterday's, three of them one activity thread) and in a file of three days ago.
struct OptionsWorld {
  CommandHarness h;
  // From event id to label. Ids are known only once an event is recorded, so the expectations are
  // written with labels.
  std::map<std::int64_t, std::string> labels;

  OptionsWorld() {
    const DateTime now = h.clock.now_utc();
    page("news", now - 10min, "https://news.test/", "Invoice news", "invoice invoice invoice");
    page("github", now - 20min, "https://github.com/acme/billing", "Invoice template",
         "invoice template for clients");
    // Names github in its text but is not on that site. "invoice from github" therefore leaves it
    // out while the source is read as a filter, and ranks it second under no_source.
    page("notes", now - 30min, "https://notes.test/q", "Quarterly invoice",
         "quarterly invoice sent, see github for the template");
    // At 28 hours old it is the one result of "invoice yesterday", and it falls outside since_days
    // 1. The labelled expectations rest on these ages.
    page("shop", now - 28h, "https://shop.test/order", "Invoice for order",
         "invoice for your order");
    // The only event that is not a page, hence the only result for the kind "files", and the
    // oldest, hence the last under newest_first.
    Event file = file_event(now - 72h, EventType::modified, "/home/u/Documents/invoice-march.pdf");
    file.extracted_text = "quarterly invoice summary";
    labels[h.record(std::move(file))] = "file";
    auto e = h.engine();
    // Recording alone builds no threads; without this step no result would be marked "+thread".
    // The window of 100 hours takes in even the file of 72 hours ago, yet only the three pages
    // within twenty minutes of each other form a thread. A failed rebuild reads as 0 and fails the
    // check as well.
    auto built = rebuild_threads(e->store(), TimeWindow{now - 100h, now}, now);
    EXPECT_EQ(built.value_or(0), 1u);
  }

  void page(std::string label, DateTime at, std::string url, std::string title, std::string text) {
    Event e = page_visit(at, std::move(url), std::move(title));
    e.extracted_text = std::move(text);
    labels[h.record(std::move(e))] = std::move(label);
  }

  // The results by label, in order; "+thread" on those the reply puts in a thread.
  std::vector<std::string> results(const OrderedJson& reply) {
    std::vector<std::string> out;
    // at() throws on an id that was never labelled, where operator[] would quietly add an empty
    // label. Each result must carry `thread`, null when it belongs to none.
    for (const auto& r : reply["results"])
      out.push_back(labels.at(r["event"]["id"].get<std::int64_t>()) +
                    (r["thread"].is_null() ? "" : "+thread"));
    return out;
  }
};

// Each option changes the reply, as the pipeline given the same option answers it: a command
// that dropped or mixed up an option fails here.
TEST(SearchCommandTest, EachOptionChangesTheReplyAsThePipelineDoes) {
  OptionsWorld w;
  using Labels = std::vector<std::string>;
  // `options` is the JSON sent to the command and `parsed` the same choice written in C++ for the
  // pipeline; the two must be kept in step. `threads` counts the threads of the reply, not the
  // results in them: three "+thread" results make one.
  struct Case {
    const char* query;
    const char* options;
    SearchOptions parsed;
    Labels defaults;  // the results without the option
    Labels results;   // and with it
    std::size_t threads;
  };
  // Best match first. The mistyped "invocie" gives this same list by default, because the word is
  // corrected before the search.
  const Labels all = {"file", "news+thread", "github+thread", "shop", "notes+thread"};
  const Labels quarterly = {"file", "notes+thread", "github+thread", "news+thread", "shop"};
  // The expected lists follow from the ages: since_days 1 drops shop (28 hours) and file (72
  // hours), and newest_first sorts by 10, 20 and 30 minutes, then 28 and 72 hours. Under no_time
  // "yesterday" no longer limits the period, so all five come back.
  const Case cases[] = {
      {"invoice", R"({"kind": "files"})", {.kind = "files"}, all, {"file"}, 0},
      {"invoice",
       R"({"since_days": 1})",
       {.since_days = 1},
       all,
       {"news+thread", "github+thread", "notes+thread"},
       1},
      {"quarterly invoice",
       R"({"newest_first": true})",
       {.newest_first = true},
       quarterly,
       {"news+thread", "github+thread", "notes+thread", "shop", "file"},
       1},
      {"invoice yesterday", R"({"no_time": true})", {.no_time = true}, {"shop"}, all, 1},
      {"invoice from github",
       R"({"no_source": true})",
       {.no_source = true},
       {"github+thread"},
       {"github+thread", "notes+thread", "file", "news+thread", "shop"},
       1},
      {"quarterly invoice",
       R"({"no_exact_first": true})",
       {.no_exact_first = true},
       quarterly,
       {"file", "github+thread", "notes+thread", "news+thread", "shop"},
       1},
      // Without the vocabulary a mistyped word finds nothing.
      {"invocie", R"({"legacy": true})", {.legacy = true}, all, {}, 0},
      // The same results, without their threads.
      {"invoice",
       R"({"quick": true})",
       {.quick = true},
       all,
       {"file", "news", "github", "shop", "notes"},
       0},
  };
  for (const Case& c : cases) {
    // The query is pasted between quotes without escaping, so the queries of the cases must hold
    // no quote or backslash.
    const std::string args =
        std::string(R"({"query": ")") + c.query + R"(", "options": )" + c.options + "}";
    // The same query without options, so that a difference in the results can only come from the
    // option.
    auto plain = w.h.call("search", std::string(R"({"query": ")") + c.query + "\"}");
    auto r = w.h.call("search", args);
    ASSERT_TRUE(plain.ok && r.ok) << args << ": " << r.json;
    EXPECT_EQ(w.results(plain.value), c.defaults) << c.query;
    EXPECT_EQ(w.results(r.value), c.results) << args;
    EXPECT_EQ(r.value["threads"].size(), c.threads) << args;
    // The labels show that the option had an effect; this comparison covers the rest of the reply,
    // such as the facets and the parsed query.
    EXPECT_EQ(r.json, pipeline_answer(w.h, c.query, kDefaultSearchLimit, c.parsed)) << args;
  }
}

TEST(SearchCommandTest, EveryMemberIsPresentInOrderEvenWhenEmpty) {
  SearchWorld w;
  // Unknown words and a limit of 0 leave nothing to list, which is when a writer that skips empty
  // members would drop some.
  auto none = w.h.call("search", R"({"query": "zebra crossing", "limit": 0})");
  ASSERT_TRUE(none.ok) << none.json;
  std::vector<std::string> keys;
  for (const auto& [key, value] : none.value.items()) keys.push_back(key);
  // OrderedJson keeps members in the order they were read, so this compares their order as well as
  // their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"parsed", "facets", "total", "threads", "results",
                                            "applied", "top_files", "files_total", "highlight",
                                            "semantic_available"}));
  EXPECT_TRUE(none.value["results"].is_array() && none.value["results"].empty());
  EXPECT_TRUE(none.value["parsed"]["range"].is_null());
  EXPECT_TRUE(none.value["parsed"]["moment"].is_null());
  EXPECT_FALSE(none.value["semantic_available"].get<bool>()) << "no model: keywords only";

  auto found = w.h.call("search", R"({"query": "quarterly invoice"})");
  ASSERT_TRUE(found.ok) << found.json;
  // Guards the access to the first result below.
  ASSERT_FALSE(found.value["results"].empty());
  const OrderedJson& event = found.value["results"][0]["event"];
  // The pages were recorded with no end and no metadata, and such members must be written as null,
  // not left out. contains() goes first because operator[] on a const object needs the key to
  // exist.
  EXPECT_TRUE(event.contains("timestamp_end") && event["timestamp_end"].is_null());
  EXPECT_TRUE(event.contains("metadata") && event["metadata"].is_null());
  EXPECT_TRUE(found.value["results"][0].contains("thread"));
}

TEST(SearchCommandTest, MistypedArgumentsAreRefusedBeforeAnySearch) {
  SearchWorld w;
  // Each row holds the arguments and the argument the refusal must name. A fault inside the
  // options, even a repeated key, is charged to `options` as a whole. 9223372036854775808 is one
  // more than the largest signed 64-bit number and must be refused, not wrapped to a negative one.
  const char* refused[][2] = {
      {R"({})", "query"},
      {R"({"query": 7})", "query"},
      {R"({"query": "a", "limit": -1})", "limit"},
      {R"({"query": "a", "limit": 2.5})", "limit"},
      {R"({"query": "a", "options": {"since_days": "3"}})", "options"},
      {R"({"query": "a", "options": {"since_days": 1.5}})", "options"},
      {R"({"query": "a", "options": {"since_days": 9223372036854775808}})", "options"},
      {R"({"query": "a", "options": {"newest_first": "yes"}})", "options"},
      {R"({"query": "a", "options": {"kind": "web", "kind": "files"}})", "options"},
      {R"({"query": "a", "options": [true]})", "options"},
      {R"({"query": "a", "query": "b"})", "query"},
  };
  // Only the start of the message is compared: which argument of which command was refused, not
  // the wording of the reason.
  for (const auto& [args, key] : refused) {
    auto r = w.h.call("search", args);
    EXPECT_FALSE(r.ok) << args;
    EXPECT_TRUE(
        r.text().starts_with("invalid args `" + std::string(key) + "` for command `search`"))
        << args << ": " << r.text();
  }
}

TEST(SearchCommandTest, AFailureOfThePipelineIsItsMessageAndFreesTheEngine) {
  SearchWorld w;
  {
    // The braces end this hold on the engine before the command is called, since the command takes
    // the engine itself.
    auto engine = w.h.engine();
    // Removes only the text index, so the search fails while the rest of the store still works for
    // the last check.
    ASSERT_TRUE(engine->store().conn().exec("DROP TABLE events_fts"));
  }
  auto r = w.h.call("search", R"({"query": "invoice"})");
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.text().empty());
  // The engine can be taken again and the store still accepts a write, so the failed search did
  // not keep its lock.
  EXPECT_TRUE(w.h.engine()->store().kv_set("still", "usable"));
}

}  // namespace
}  // namespace vellumark::app
