// Rebuilding the activity threads of an 8-day window of 20,000 events, and after a year of
// daily work; grouping a day of 40,000 unrelated events; listing the newest events of a store
// holding 200,000; all on an encrypted store with a 32-byte key.
// Run: build/release/bench/threads_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/store/event_listings.h"
#include "core/store/store.h"
#include "core/testing/test_store.h"
#include "core/threads/thread_store.h"
#include "core/threads/threads.h"

namespace vellumark {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int kWindowEvents = 20'000;
constexpr int kWindowDays = 8;
constexpr int kListedEvents = 200'000;
const DateTime kStart = DateTime(milliseconds(1'772'438'400'000));  // 2026-03-02T08:00:00Z

// What a working day is about: code projects, research subjects and paperwork.
struct Topic {
  const char* name;
  const char* site;
  const char* words[6];
  bool code;
};
const Topic kTopics[] = {
    {"billing-service",
     "github.com",
     {"invoice", "ledger", "refund", "webhook", "stripe", "retry"},
     true},
    {"mobile-app",
     "developer.apple.com",
     {"swiftui", "navigation", "layout", "gesture", "widget", "sheet"},
     true},
    {"data-pipeline",
     "docs.python.org",
     {"pandas", "parquet", "airflow", "schema", "partition", "backfill"},
     true},
    {"infra",
     "kubernetes.io",
     {"deployment", "ingress", "helm", "autoscaling", "secrets", "rollout"},
     true},
    {"website",
     "developer.mozilla.org",
     {"flexbox", "grid", "animation", "accessibility", "fonts", "forms"},
     true},
    {"sourdough",
     "breadtopia.com",
     {"starter", "hydration", "levain", "proofing", "crumb", "banneton"},
     false},
    {"lisbon trip",
     "booking.com",
     {"flights", "hotel", "alfama", "tram", "pastel", "itinerary"},
     false},
    {"taxes",
     "irs.gov",
     {"deduction", "return", "receipt", "estimated", "schedule", "refund"},
     false},
    {"running",
     "runnersworld.com",
     {"marathon", "intervals", "tempo", "shoes", "recovery", "cadence"},
     false},
    {"home office",
     "wirecutter.com",
     {"monitor", "standing", "desk", "chair", "keyboard", "lighting"},
     false},
    {"quarterly review",
     "docs.google.com",
     {"revenue", "churn", "pipeline", "forecast", "hiring", "okrs"},
     false},
    {"lease renewal",
     "nolo.com",
     {"tenant", "landlord", "deposit", "clause", "notice", "renewal"},
     false},
};
const char* const kOtherApps[][2] = {{"com.apple.mail", "Mail"},
                                     {"com.tinyspeck.slackmacgap", "Slack"},
                                     {"com.apple.finder", "Finder"},
                                     {"com.spotify.client", "Spotify"}};

class Timeline {
 public:
  explicit Timeline(unsigned seed) : rng_(seed) {}

  // Events of sessions on one topic at a time, from 08:00 on each of `days` days, about
  // 8 seconds apart, with a lock or an idle period of 2 to 32 minutes between sessions.
  std::vector<Event> make(int count, int days) {
    std::vector<Event> events;
    events.reserve(count);
    for (int day = 0; day < days; ++day) {
      std::size_t quota = static_cast<std::size_t>(count) * (day + 1) / days;
      DateTime t = kStart + std::chrono::days(day);
      while (events.size() < quota) {
        const Topic& topic = kTopics[pick(std::size(kTopics))];
        std::size_t session = 20 + pick(160);
        for (std::size_t i = 0; i < session && events.size() < quota; ++i) {
          events.push_back(event_of(topic, t));
          t += seconds(4 + pick(9));
        }
        if (events.size() + 2 > quota) break;
        bool lock = pick(2) == 0;
        events.push_back(system(lock ? EventType::locked : EventType::idle, t));
        t += std::chrono::minutes(2 + pick(30));
        events.push_back(system(lock ? EventType::unlocked : EventType::active, t));
      }
    }
    return events;
  }

 private:
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  const char* word(const Topic& topic) { return topic.words[pick(6)]; }

  std::string phrase(const Topic& topic, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += (i ? " " : "") + std::string(word(topic));
    return out;
  }

  Event base(SourceType source, EventType type, DateTime t) {
    Event e;
    e.source_type = source;
    e.event_type = type;
    e.platform = Platform::macos;
    e.timestamp_start = t;
    return e;
  }

  Event system(EventType type, DateTime t) { return base(SourceType::system, type, t); }

  Event event_of(const Topic& topic, DateTime t) {
    std::size_t roll = pick(100);
    std::string slug = topic.name;
    for (char& c : slug)
      if (c == ' ') c = '-';
    if (roll < 45) {
      Event e = base(SourceType::browser, EventType::visited, t);
      e.application_key = "com.google.Chrome";
      e.application_name = "Google Chrome";
      if (pick(8) == 0) {
        std::string q = phrase(topic, 2);
        e.url = "https://www.google.com/search?q=" + q;
        for (char& c : *e.url)
          if (c == ' ') c = '+';
        e.window_title = q + " - Google Search - Google Chrome";
      } else {
        e.url = std::string("https://") + topic.site + "/" + slug + "/" + word(topic) + "-" +
                word(topic) + "?ref=" + std::to_string(pick(1000));
        e.window_title = phrase(topic, 4) + " \u2014 Google Chrome";
        if (pick(3) == 0) e.extracted_text = phrase(topic, 60);
      }
      e.timestamp_end = t + seconds(5 + pick(300));
      return e;
    }
    if (roll < 70) {
      Event e = base(SourceType::application, EventType::switched, t);
      if (topic.code && pick(3) != 0) {
        e.application_key = "com.microsoft.VSCode";
        e.application_name = "Visual Studio Code";
        e.window_title =
            std::string(word(topic)) + ".rs \u2014 " + topic.name + " \u2014 Visual Studio Code";
      } else {
        const auto& app = kOtherApps[pick(std::size(kOtherApps))];
        e.application_key = app[0];
        e.application_name = app[1];
        e.window_title = phrase(topic, 3);
      }
      e.timestamp_end = t + seconds(10 + pick(900));
      return e;
    }
    if (roll < 80) {
      Event e = base(SourceType::file, pick(2) ? EventType::modified : EventType::opened, t);
      e.file_path = std::string("/Users/me/Projects/") + slug + "/" + word(topic) + "_" +
                    word(topic) + (topic.code ? ".rs" : ".pdf");
      return e;
    }
    if (roll < 86) {
      Event e = base(SourceType::clipboard, EventType::copied, t);
      e.extracted_text = phrase(topic, 12);
      return e;
    }
    if (roll < 89) {
      Event e = base(SourceType::screenshot, EventType::captured, t);
      e.screenshot_reference =
          "/Users/me/Desktop/Screenshot " + std::to_string(pick(100000)) + ".png";
      e.extracted_text = phrase(topic, 30);
      return e;
    }
    if (roll < 92) {
      Event e = base(SourceType::download, EventType::downloaded, t);
      e.file_path = "/Users/me/Downloads/" + std::string(word(topic)) + ".pdf";
      e.metadata = Json{{"source_url", std::string("https://") + topic.site + "/files/x.pdf"}};
      return e;
    }
    if (roll < 97) {
      Event e = base(SourceType::document, EventType::opened, t);
      e.file_path = std::string("/Users/me/Documents/") + slug + "/" + word(topic) + ".docx";
      e.window_title = phrase(topic, 3);
      e.extracted_text = phrase(topic, 80);
      return e;
    }
    Event e = base(SourceType::note, EventType::modified, t);
    e.window_title = phrase(topic, 3);
    e.sensitivity_flags = kFlagNote;
    return e;
  }

  std::mt19937 rng_;
};

std::unique_ptr<testing::TestStore> store_with(const std::vector<Event>& events) {
  auto t = std::make_unique<testing::TestStore>();
  constexpr std::size_t kBatch = 5'000;
  for (std::size_t i = 0; i < events.size(); i += kBatch) {
    auto tx = Transaction::begin(t->store.conn());
    for (std::size_t j = i; j < std::min(events.size(), i + kBatch); ++j)
      (void)t->store.insert_event(events[j]);
    (void)tx->commit();
  }
  return t;
}

void BM_ClusterThreads8Days(benchmark::State& state) {
  // The events a rebuild of the window reads: notes are never part of a thread.
  std::vector<Event> events = Timeline(1).make(kWindowEvents, kWindowDays);
  std::erase_if(events, [](const Event& e) { return e.sensitivity_flags & kFlagNote; });
  for (std::size_t i = 0; i < events.size(); ++i) events[i].id = static_cast<std::int64_t>(i + 1);
  std::size_t threads = 0;
  for (auto _ : state) {
    auto built = cluster_threads(events);
    threads = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["threads"] = static_cast<double>(threads);
}
BENCHMARK(BM_ClusterThreads8Days)->Unit(benchmark::kMillisecond);

testing::TestStore& window_store() {
  static auto t = store_with(Timeline(1).make(kWindowEvents, kWindowDays));
  return *t;
}

const TimeWindow kWindow{kStart - std::chrono::hours(1),
                         kStart + std::chrono::days(kWindowDays) + std::chrono::hours(1)};

void BM_EventsBetween8Days(benchmark::State& state) {
  testing::TestStore& t = window_store();
  for (auto _ : state) {
    auto events = events_between(t.store, kWindow, true);
    if (!events) {
      state.SkipWithError(to_string(events.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(events);
  }
}
BENCHMARK(BM_EventsBetween8Days)->Unit(benchmark::kMillisecond);

// Rebuilds the threads of `window` in `t` on each iteration; counts the threads stored.
void run_rebuilds(benchmark::State& state, testing::TestStore& t, const TimeWindow& window) {
  std::size_t stored = 0;
  for (auto _ : state) {
    auto result = rebuild_threads(t.store, window, window.end);
    if (!result) {
      state.SkipWithError(to_string(result.error()).c_str());
      break;
    }
    stored = *result;
  }
  state.counters["threads"] = static_cast<double>(stored);
}

void BM_RebuildThreads8Days(benchmark::State& state) {
  run_rebuilds(state, window_store(), kWindow);
}
BENCHMARK(BM_RebuildThreads8Days)->Unit(benchmark::kMillisecond);

// A year of daily recurring work: the same subjects every day, 400 events a day, with the
// threads stored as the application's rebuilds leave them. A rebuild of the last 8 days reads
// those days and at most one more, however long the subjects have been worked on.
testing::TestStore& year_store() {
  static std::unique_ptr<testing::TestStore> t = [] {
    constexpr int kYearDays = 365;
    auto store = store_with(Timeline(3).make(400 * kYearDays, kYearDays));
    for (int day = 8; day <= kYearDays; day += 4) {
      const DateTime end = kStart + std::chrono::days(day);
      (void)rebuild_threads(store->store, {end - std::chrono::days(kWindowDays), end}, end);
    }
    return store;
  }();
  return *t;
}

void BM_RebuildThreadsAfterAYear(benchmark::State& state) {
  testing::TestStore& t = year_store();
  const DateTime end = kStart + std::chrono::days(365) + std::chrono::hours(1);
  run_rebuilds(state, t, {end - std::chrono::days(kWindowDays), end});
}
BENCHMARK(BM_RebuildThreadsAfterAYear)->Unit(benchmark::kMillisecond);

// A word of letters only (the features keep words, not numbers) that names `n`.
std::string letters(std::size_t n) {
  std::string word = "q";
  do {
    word += static_cast<char>('a' + n % 26);
    n /= 26;
  } while (n > 0);
  return word;
}

// One day of 40,000 events that share nothing: every page on its own site and subject, two
// seconds apart, so that each becomes a cluster of its own and the merge meets them all.
// `first_ms` is the first grouping of the process; the time, the mean of all.
void BM_ClusterThreadsDayOfUnrelatedEvents(benchmark::State& state) {
  constexpr std::size_t kEvents = 40'000;
  std::vector<Event> events;
  events.reserve(kEvents);
  for (std::size_t i = 0; i < kEvents; ++i) {
    Event e;
    e.id = static_cast<std::int64_t>(i + 1);
    e.source_type = SourceType::browser;
    e.event_type = EventType::visited;
    e.platform = Platform::macos;
    e.timestamp_start = kStart + seconds(2 * i);
    e.application_key = "com.google.Chrome";
    e.url = "https://" + letters(i) + ".example/" + letters(i + kEvents);
    e.window_title = letters(i) + " " + letters(i + kEvents) + " " + letters(i + 2 * kEvents) +
                     " \u2014 Google Chrome";
    events.push_back(std::move(e));
  }
  // The first grouping of the process apart: it alone first touches the memory the grouping
  // takes (on a virtual machine a page fault can cost 25 µs), as a rebuild of the maintenance
  // worker may after the allocator gave that memory back; later iterations reuse it.
  static double first_ms = 0;
  std::size_t threads = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto built = cluster_threads(events);
    if (first_ms == 0)
      first_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count();
    threads = built.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["threads"] = static_cast<double>(threads);
  state.counters["first_ms"] = first_ms;
}
BENCHMARK(BM_ClusterThreadsDayOfUnrelatedEvents)->Unit(benchmark::kMillisecond);

void BM_RecentEvents(benchmark::State& state) {
  static auto t = store_with(Timeline(2).make(kListedEvents, 60));
  EventFilter filter;
  if (state.range(0) == 1) {
    filter.sources = {SourceType::file, SourceType::document, SourceType::download};
    filter.hide_flagged = true;
  } else if (state.range(0) == 2) {
    filter.domains = {"github.com"};
  }
  for (auto _ : state) {
    auto events = recent_events(t->store, filter, 50, std::nullopt);
    if (!events) {
      state.SkipWithError(to_string(events.error()).c_str());
      break;
    }
    benchmark::DoNotOptimize(events);
  }
}
// 0: no filter; 1: files, documents and downloads without notes; 2: one domain.
BENCHMARK(BM_RecentEvents)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vellumark

BENCHMARK_MAIN();
