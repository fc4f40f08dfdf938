// Reading time phrases out of queries and cutting snippets out of document text, one call per
// iteration over fixed sets of inputs. Run: build/release/bench/text_bench
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "core/store/event.h"
#include "core/text/snippet.h"
#include "core/text/text.h"
#include "core/text/timeparse.h"

namespace vellumark {
namespace {

constexpr size_t kInputs = 10'000;
// Counted in bytes, not characters. With kInputs documents the texts alone take about 20 MB.
constexpr size_t kTextBytes = 2048;

const char* const kTopics[] = {
    "invoice",      "kubernetes deploy", "budget report",    "meeting notes",  "flight booking",
    "pasta recipe", "python tutorial",   "tax receipt",      "contract draft", "vacation photo",
    "stack trace",  "playlist",          "quarterly review", "hotel",          "lease agreement",
    "release notes"};
const char* const kTimes[] = {"",
                              "yesterday",
                              "today",
                              "this morning",
                              "last week",
                              "this month",
                              "last month",
                              "earlier",
                              "last 7 days",
                              "past 2 weeks",
                              "3 days ago",
                              "a month ago",
                              "two weeks ago",
                              "on monday",
                              "last friday",
                              "in march",
                              "december 24th",
                              "feb 30",
                              "around 3pm",
                              "yesterday afternoon",
                              "friday evening at 9:30pm",
                              "tonight"};
const char* const kKinds[] = {
    "",      "",         "pdf", "screenshot", "downloaded", "spreadsheet", "code", "youtube video",
    "notes", "blog post"};
const char* const kLeads[] = {"", "", "", "what was I doing", "the", "find my", "show"};

// Builds the queries from a constant seed, so each run parses the same list in the same order.
std::vector<std::string> make_queries() {
  std::mt19937 rng(7);
  std::vector<std::string> out;
  out.reserve(kInputs);
  // Taking the list by reference keeps its array type, which std::size needs; one lambda then
  // serves lists of different lengths.
  auto pick = [&](const auto& list) { return std::string(list[rng() % std::size(list)]); };
  for (size_t i = 0; i < kInputs; ++i) {
    // Elements of a braced list are evaluated left to right, so the draws from the generator come
    // in a fixed order: lead, topic, kind, time.
    std::string parts[] = {pick(kLeads), pick(kTopics), pick(kKinds), pick(kTimes)};
    // In about half of the queries the time phrase trades places with the topic, so the parser
    // meets it in the middle as well as at the end: "show hotel pdf yesterday" becomes "show
    // yesterday pdf hotel".
    if (rng() % 2) std::swap(parts[1], parts[3]);
    std::string q;
    for (const std::string& p : parts) {
      // Skipping an empty part before the separator is added leaves exactly one space between
      // parts and none at either end.
      if (p.empty()) continue;
      if (!q.empty()) q += ' ';
      q += p;
    }
    if (rng() % 5 == 0) q += '?';
    out.push_back(std::move(q));
  }
  return out;
}

const char* const kWords[] = {
    "invoice", "kubernetes", "deploy", "budget",  "quarterly", "report",  "meeting", "notes",
    "design",  "review",     "travel", "booking", "flight",    "hotel",   "recipe",  "pasta",
    "python",  "tutorial",   "error",  "stack",   "trace",     "release", "draft",   "contract",
    "Zürich",  "naïve",      "café",   "the",     "and",       "of",      "a",       "Total:",
    "amount",  "due",        "2026",   "€120",    "receipt",   "photo",   "vacation"};

// Texts mix ASCII words with words holding multi-byte characters, so byte offsets and character
// counts differ within a document.
std::vector<Event> make_documents() {
  std::mt19937 rng(11);
  std::vector<Event> out;
  out.reserve(kInputs);
  for (size_t i = 0; i < kInputs; ++i) {
    std::string text;
    while (text.size() < kTextBytes) {
      text += kWords[rng() % std::size(kWords)];
      text += (rng() % 12 == 0) ? "\n" : " ";
    }
    // The loop stops at or just past the limit, so this trims the overshoot and gives each
    // document the same length. The cut counts bytes and may end the text partway through a word.
    text.resize(kTextBytes);
    Event e;
    e.source_type = SourceType::document;
    e.file_path = "/docs/file" + std::to_string(i) + ".pdf";
    e.extracted_text = std::move(text);
    out.push_back(std::move(e));
  }
  return out;
}

void BM_ParseTimeRange(benchmark::State& state) {
  const auto queries = make_queries();
  // A constant instant and a constant offset of five and a half hours, instead of the system
  // clock, so that relative phrases such as "yesterday" are given the same reference on each run.
  const LocalNow now{DateTime(std::chrono::milliseconds(1'773'180'000'000LL)),
                     std::chrono::hours(5) + std::chrono::minutes(30)};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(parse_time_range(queries[i], now));
    // Wraps to the first query after the last, so the benchmark library may choose any number of
    // iterations.
    if (++i == queries.size()) i = 0;
  }
}
BENCHMARK(BM_ParseTimeRange)->Unit(benchmark::kMicrosecond);

void BM_MakeSnippet(benchmark::State& state) {
  const auto documents = make_documents();
  // Between one and four terms each. "missing" is not among the words the documents are made of,
  // and "reports" occurs there only as "report", so the set covers absent terms as well as present
  // ones.
  const std::vector<std::vector<std::string>> queries = {{"invoice"},
                                                         {"kubernetes", "deploy"},
                                                         {"quarterly", "budget", "reports"},
                                                         {"Zürich", "café"},
                                                         {"missing"},
                                                         {"pasta", "recipe", "python", "tutorial"}};
  size_t i = 0;
  for (auto _ : state) {
    // The index picks both the document and the query, and it restarts at 0, so a document meets
    // the same query on each pass: document 8 is always searched for the third set, 8 % 6 = 2.
    benchmark::DoNotOptimize(make_snippet(documents[i], queries[i % queries.size()]));
    if (++i == documents.size()) i = 0;
  }
}
BENCHMARK(BM_MakeSnippet)->Unit(benchmark::kMicrosecond);

// An editor title of a megabyte of dashes: one pass over it, not one move of the rest per dash.
void BM_ProjectFromMegabyteTitle(benchmark::State& state) {
  std::string title;
  while (title.size() < 1'000'000) title += "a \u2014 b \u2013 ";
  // Each round of the loop adds 12 bytes in UTF-8, as a dash takes three, so it ends at 1,000,008
  // bytes after 83,334 rounds. This last segment follows all the dashes and brings the title to
  // 1,000,015.
  title += "billing";
  for (auto _ : state) benchmark::DoNotOptimize(project_from_title("zed", title));
  // Reports throughput in bytes per second, counting the whole title once per iteration.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(title.size()));
}
BENCHMARK(BM_ProjectFromMegabyteTitle)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
