/*
 * Exercises the thread grouping step by step: features of one event, time groups, similarity,
 * topic split and merge, then the whole chain and the JSON form of its results. Most tests are
 * tables of cases run in a loop, with small helpers turning short notations into events, feature
 * sets and clusters. Expected groups are written as event positions, so the order in which a case
 * lists its input matters. The merge is also run on random input against a plain pairwise version
 * kept here, and on a large input with a limit on the work done.
 */
#include "core/threads/threads.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "core/base/work_meter.h"
#include "core/testing/event_builders.h"

namespace vellumark {
namespace {

using testing::app_switch;
using testing::at;
using ::testing::ElementsAre;
using testing::file_event;
using ::testing::IsEmpty;
using testing::make_event;
using testing::minutes_after;
using testing::page_visit;
using testing::system_event;
using ::testing::UnorderedElementsAreArray;

// Fixed origin for the test times, so results do not depend on when the tests run.
const DateTime kNine = at("2026-03-02T09:00:00Z");

// FeatureSet has no defined iteration order. Sorting gives a stable comparison, so expected lists
// must be in text order, with "domain:" and "folder:" keys in their alphabetical place among the
// words.
std::vector<std::string> sorted(const FeatureSet& f) {
  std::vector<std::string> out(f.begin(), f.end());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(EventFeatures, CollectWordStemsAndSubjectKeys) {
  // The middle title part counts twice: whole as the key "project:billing" and stemmed as the
  // plain word "bill".
  Event editor = app_switch(kNine, "com.microsoft.VSCode", "Visual Studio Code",
                            "Code review 2024 \u2014 Billing \u2014 Visual Studio Code");
  // Five path segments: the 60-letter one uses up the first of four places, so "fifth" falls
  // outside and must not appear.
  Event long_segment =
      page_visit(kNine, "https://site.test/" + std::string(60, 'x') + "/second/third/fourth/fifth");
  Event screenshot = make_event(SourceType::screenshot, EventType::captured, kNine);
  screenshot.screenshot_reference = "/Users/me/Pictures/Trips/beach.png";
  // "kiwi" and 300 spaces put "mango" at offset 304, past the part of the text that is read.
  Event long_text = make_event(SourceType::clipboard, EventType::copied, kNine);
  long_text.extracted_text = "kiwi" + std::string(300, ' ') + "mango";

  struct Case {
    const char* name;
    Event event;
    std::vector<std::string> expected;
  } cases[] = {
      {"page: title, path, search words and site",
       page_visit(kNine, "https://www.shop.example/alpha-beta/gamma_delta?q=red+shoes&hl=en",
                  "Running shoes \u2014 Google Chrome"),
       {"alpha", "beta", "delta", "domain:shop.example", "gamma", "red", "runn", "shoe"}},
      // The application's own words and all-digit words are left out.
      {"editor: project key", editor, {"bill", "project:billing", "review"}},
      // A long segment is skipped but still counts among the first four.
      {"long path segment", long_segment, {"domain:site.test", "fourth", "second", "third"}},
      {"file in a project folder",
       file_event(kNine, EventType::modified, "/Users/me/Projects/Alpha/Q3_report-final.txt"),
       {"final", "folder:alpha", "report", "txt"}},
      {"file in a generic folder",
       file_event(kNine, EventType::opened, "/Users/me/Downloads/invoice.pdf"),
       {"invoice", "pdf"}},
      {"windows path",
       file_event(kNine, EventType::opened, "C:\\Users\\me\\Alpha\\plan.docx"),
       {"docx", "folder:alpha", "plan"}},
      {"single path component", file_event(kNine, EventType::opened, "notes.txt"), {"note", "txt"}},
      {"screenshot path", screenshot, {"beach", "folder:trips", "png"}},
      {"first 300 characters of text", long_text, {"kiwi"}},
      {"system event", system_event(kNine, EventType::locked), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(sorted(event_features(c.event)), c.expected) << c.name;
}

// A compact timeline: minute offset from 09:00, what happened, and a duration in minutes
// (negative: no end).
struct Step {
  double minute;
  char what;  // p page, i idle, l locked, u unlocked, a active, s sleep, w wake
  // Zero is a real duration and gives an end equal to the start; only a negative value leaves the
  // end unset.
  double duration = -1;
};

// Event positions equal step positions, which is what the expected groups refer to. Nothing is
// sorted here, so steps must be listed by start time, as time_groups requires.
std::vector<Event> timeline(std::initializer_list<Step> steps) {
  std::vector<Event> events;
  for (const Step& s : steps) {
    DateTime start = minutes_after(kNine, s.minute);
    Event e;
    switch (s.what) {
      case 'p':
        e = page_visit(start, "https://example.com/page");
        break;
      case 'i':
        e = system_event(start, EventType::idle);
        break;
      case 'l':
        e = system_event(start, EventType::locked);
        break;
      case 'u':
        e = system_event(start, EventType::unlocked);
        break;
      case 'a':
        e = system_event(start, EventType::active);
        break;
      case 's':
        e = system_event(start, EventType::sleep);
        break;
      // Takes 'w' and also any letter without a case of its own.
      default:
        e = system_event(start, EventType::wake);
        break;
    }
    if (s.duration >= 0) e.timestamp_end = minutes_after(start, s.duration);
    events.push_back(std::move(e));
  }
  return events;
}

TEST(TimeGroups, SplitAtLongGapsAndAwayPeriods) {
  // Positions: 0 is the idle, 1 to 24 are pages at minutes 5 to 120, 25 is the active event at
  // 121, and 26 is the last page at 122.
  std::vector<Step> idle_morning = {{0, 'i'}};
  for (int m = 5; m <= 120; m += 5) idle_morning.push_back({double(m), 'p'});
  idle_morning.push_back({121, 'a'});
  idle_morning.push_back({122, 'p'});
  std::vector<std::size_t> morning;
  for (std::size_t i = 1; i <= 24; ++i) morning.push_back(i);

  // Several cases isolate one rule. "last end replaced": the page at 5 has no end, so the gap is
  // 30 - 5 = 25 minutes although the first page runs to 60. "first away start kept": 16.5 - 1 =
  // 15.5 minutes splits, while counting from the lock would give only 6.5. "sleep and wake": the
  // pages are 1 minute apart, so only the 19 minutes asleep can split them.
  struct Case {
    const char* name;
    std::vector<Event> events;
    std::vector<std::vector<std::size_t>> expected;
  } cases[] = {
      {"gap over 20 minutes", timeline({{0, 'p'}, {25, 'p'}}), {{0}, {1}}},
      {"gap of exactly 20 minutes", timeline({{0, 'p'}, {20, 'p'}}), {{0, 1}}},
      {"gap measured from the end", timeline({{0, 'p', 30}, {45, 'p'}}), {{0, 1}}},
      // The last end is replaced, not a running maximum.
      {"last end replaced", timeline({{0, 'p', 60}, {5, 'p'}, {30, 'p'}}), {{0, 1}, {2}}},
      {"lock of 10 minutes", timeline({{0, 'p'}, {1, 'l'}, {11, 'u'}, {12, 'p'}}), {{0, 3}}},
      {"lock of 16 minutes", timeline({{0, 'p'}, {1, 'l'}, {17, 'u'}, {18, 'p'}}), {{0}, {3}}},
      // The away period runs from the first idle, not from the later lock.
      {"first away start kept",
       timeline({{0, 'p'}, {1, 'i'}, {10, 'l'}, {16.5, 'u'}, {17, 'p'}}),
       {{0}, {4}}},
      {"sleep and wake", timeline({{0, 'p', 30}, {1, 's'}, {20, 'w'}, {31, 'p'}}), {{0}, {3}}},
      {"unlock without away start", timeline({{0, 'p'}, {1, 'u'}, {2, 'p'}}), {{0, 2}}},
      {"system events only", timeline({{0, 'l'}, {30, 'u'}}), {}},
      {"empty", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(time_groups(c.events), c.expected) << c.name;

  // Ordinary events do not end an away period: the next active event closes the group
  // two hours after the idle, without any 20-minute gap.
  std::vector<Event> events;
  // An initializer_list cannot be made from a vector, so each step goes through timeline alone and
  // its single event is taken out.
  for (const Step& s : idle_morning) events.push_back(timeline({s}).front());
  EXPECT_EQ(time_groups(events), (std::vector<std::vector<std::size_t>>{morning, {26}}));
}

FeatureSet words(std::initializer_list<const char*> items) {
  return FeatureSet(items.begin(), items.end());
}

// The n features are all different, so the size is exactly n; the ratio cases below depend on
// that.
FeatureSet numbered(const char* prefix, int n) {
  FeatureSet f;
  for (int i = 0; i < n; ++i) f.insert(prefix + std::to_string(i));
  return f;
}

// Set number i becomes the event at position i, counting from 0.
ThreadCluster cluster_of(std::initializer_list<FeatureSet> sets) {
  ThreadCluster c;
  std::size_t i = 0;
  for (const FeatureSet& f : sets) c.add(i++, f);
  return c;
}

TEST(ClusterSimilarity, SharedProjectOrFolderIsAFullMatch) {
  ThreadCluster c = cluster_of({words({"alpha", "project:billing", "folder:tax", "domain:x.com"})});
  // "other project" holds 1 of 2 features, 0.5; the site case holds 1 of 4, 0.25. "shared project"
  // would also be 1 of 4 by ratio, so its 1.0 can only come from the key. These values are exact
  // in binary, which is why floats can be compared with EXPECT_EQ.
  struct Case {
    const char* name;
    FeatureSet features;
    float expected;
  } cases[] = {
      {"no features", {}, 1.0f},
      {"shared project", words({"project:billing", "zulu", "yank", "xray"}), 1.0f},
      {"shared folder", words({"folder:tax", "zulu"}), 1.0f},
      {"other project", words({"project:other", "alpha"}), 0.5f},
      {"site counts only in the ratio", words({"domain:x.com", "zulu", "yank", "xray"}), 0.25f},
      {"nothing shared", words({"zulu"}), 0.0f},
  };
  for (const auto& c2 : cases)
    EXPECT_EQ(cluster_similarity(c, c2.features), c2.expected) << c2.name;
}

TEST(TopTerms, MostFrequentFirstWithoutSites) {
  ThreadCluster c;
  // The site has the highest count, so it would take first place if "domain:" keys were not left
  // out. Counts are set directly, without events.
  c.features = {{"domain:x.com", 9}, {"alpha", 3}, {"beta", 3}, {"gamma", 5}, {"delta", 1}};
  EXPECT_EQ(top_terms(c, 3), (std::set<std::string>{"gamma", "alpha", "beta"}));
  EXPECT_EQ(top_terms(c, 2), (std::set<std::string>{"gamma", "alpha"}));  // tie by text
  // Asking for more than there is returns what remains: five features less the site.
  EXPECT_EQ(top_terms(c, 10).size(), 4u);
  EXPECT_THAT(top_terms(ThreadCluster{}, 8), IsEmpty());
}

// The group is simply 0 to n - 1, so positions in the result are also positions in the case's
// feature list.
std::vector<std::vector<std::size_t>> split(std::vector<FeatureSet> features) {
  std::vector<std::size_t> group;
  for (std::size_t i = 0; i < features.size(); ++i) group.push_back(i);
  std::vector<std::vector<std::size_t>> out;
  for (const ThreadCluster& c : split_group(group, features)) out.push_back(c.indices);
  return out;
}

TEST(TopicSplit, KeepsShortDetoursAndSplitsOnNewSubjects) {
  FeatureSet a = words({"alpha"});
  FeatureSet z = words({"zulu"});
  // 22 + 3 = 25 features, 3 of them held by a cluster of abg: 3 / 25 is exactly the 0.12 limit,
  // which must still join.
  FeatureSet three_of_25 = numbered("w", 22);
  three_of_25.insert({"alpha", "beta", "gamma"});
  // 1 of 9 is about 0.111, just under the limit; one_of_8 below gives 0.125, just over it.
  FeatureSet one_of_9 = numbered("w", 8);
  one_of_9.insert("alpha");
  FeatureSet one_of_8 = numbered("w", 7);
  one_of_8.insert("alpha");
  FeatureSet abg = words({"alpha", "beta", "gamma"});

  // With three z the next a is at position 5, three after the first z at 2, so the detour stays.
  // With a fourth z it is at 6, out of reach: the z events form their own cluster, and the last a,
  // unlike that cluster, starts a third.
  struct Case {
    const char* name;
    std::vector<FeatureSet> features;
    std::vector<std::vector<std::size_t>> expected;
  } cases[] = {
      {"first two always together", {words({"apple"}), z}, {{0, 1}}},
      {"new subject at the end", {a, a, z}, {{0, 1}, {2}}},
      {"short detour stays", {a, a, z, a}, {{0, 1, 2, 3}}},
      {"look-ahead of three", {a, a, z, z, z, a}, {{0, 1, 2, 3, 4, 5}}},
      {"beyond the look-ahead", {a, a, z, z, z, z, a}, {{0, 1}, {2, 3, 4, 5}, {6}}},
      {"no features joins", {a, a, {}}, {{0, 1, 2}}},
      {"similarity of exactly 0.12 joins", {abg, abg, three_of_25}, {{0, 1, 2}}},
      {"one of eight joins", {a, a, one_of_8}, {{0, 1, 2}}},
      {"one of nine splits", {a, a, one_of_9}, {{0, 1}, {2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(split(c.features), c.expected) << c.name;
}

TEST(MergeClusters, JoinsEarlierClustersOfTheSameSubjectWithinAWeek) {
  // One event per cluster; event i starts at the given day.
  auto run = [](std::vector<std::pair<double, FeatureSet>> clusters) {
    std::vector<Event> events;
    std::vector<ThreadCluster> input;
    for (auto& [day, f] : clusters) {
      events.push_back(page_visit(minutes_after(kNine, day * 24 * 60), "https://x.test/"));
      ThreadCluster c;
      // The cluster refers to its event by position, so the event must already be in the list.
      c.add(events.size() - 1, f);
      input.push_back(std::move(c));
    }
    std::vector<std::vector<std::size_t>> out;
    for (const ThreadCluster& c : merge_clusters(input, events)) out.push_back(c.indices);
    return out;
  };
  FeatureSet ab = words({"alpha", "beta", "domain:x.test"});
  FeatureSet yz = words({"yank", "zulu", "domain:x.test"});
  // The two project sets share 1 of 9 different terms, about 0.11, far too little to merge on
  // words; only the project key can join them.
  FeatureSet project = words({"project:billing", "one", "two", "three", "four"});
  FeatureSet project_other_words = words({"project:billing", "five", "six", "seven", "eight"});

  using Groups = std::vector<std::vector<std::size_t>>;
  EXPECT_EQ(run({{0, ab}, {0.1, ab}}), (Groups{{0, 1}}));
  // The shared site alone is no shared subject.
  EXPECT_EQ(run({{0, ab}, {0.1, yz}}), (Groups{{0}, {1}}));
  // The scan goes back past clusters of another subject.
  EXPECT_EQ(run({{0, ab}, {0.1, yz}, {0.2, ab}}), (Groups{{0, 2}, {1}}));
  // The week is inclusive: exactly 7 days merges, 7.01 does not.
  EXPECT_EQ(run({{0, ab}, {7, ab}}), (Groups{{0, 1}}));
  EXPECT_EQ(run({{0, ab}, {7.01, ab}}), (Groups{{0}, {1}}));
  // A shared project merges even when the words differ.
  EXPECT_EQ(run({{0, project}, {1, project_other_words}}), (Groups{{0, 1}}));
}

// The merge as first written: each cluster compared with every earlier output cluster, newest
// first, into the first of the same subject within a week.
std::vector<std::vector<std::size_t>> merged_by_comparing_every_pair(
    std::vector<ThreadCluster> clusters, std::span<const Event> events) {
  // Terms are compared by shared over distinct: two sets of 8 sharing 4 give 4 / 12 = 0.33 and
  // stay apart, sharing 5 give 5 / 11 = 0.45 and match. A common project key decides first,
  // whatever the ratio.
  auto same_subject = [](const std::set<std::string>& a, const std::set<std::string>& b) {
    for (const std::string& term : a)
      if (term.starts_with("project:") && b.contains(term)) return true;
    // A cluster with nothing but a site has no top terms. It matches nothing, and two such sets
    // would otherwise divide 0 by 0.
    if (a.empty() || b.empty()) return false;
    std::size_t shared = 0;
    for (const std::string& term : a) shared += b.contains(term) ? 1 : 0;
    return static_cast<float>(shared) / static_cast<float>(a.size() + b.size() - shared) >= 0.34f;
  };
  std::vector<ThreadCluster> merged;
  for (ThreadCluster& cluster : clusters) {
    // Without this, front() below would read from an empty list.
    if (cluster.indices.empty()) continue;
    const std::set<std::string> mine = top_terms(cluster, 8);
    const DateTime first = events[cluster.indices.front()].timestamp_start;
    bool placed = false;
    // The test comes before the decrement, so j runs from size - 1 down to 0 inside the body and
    // the unsigned wrap after the last step is not used.
    for (std::size_t j = merged.size(); j-- > 0 && !placed;) {
      // Skips rather than stops: the output is ordered by first event, not last. An older cluster
      // that has absorbed later events can still be within the week when a newer one is not.
      if (first - events[merged[j].indices.back()].timestamp_start > std::chrono::days(7)) continue;
      // The merged side's terms are taken afresh each time, because absorbing a cluster changes
      // its counts.
      if (!same_subject(mine, top_terms(merged[j], 8))) continue;
      merged[j].absorb(cluster);
      placed = true;
    }
    if (!placed) merged.push_back(std::move(cluster));
  }
  std::vector<std::vector<std::size_t>> out;
  for (const ThreadCluster& c : merged) out.push_back(c.indices);
  return out;
}

// Random clusters over a small vocabulary, so that many merge, some through a shared project,
// some only on their top terms, some just outside the week.
TEST(MergeClusters, GivesWhatComparingEveryPairGives) {
  // A fixed seed repeats the same rounds on each run, so a failing round number can be reproduced.
  std::mt19937 rng(11);
  // Gives 0 to n - 1; n must be at least 1, since 0 - 1 would wrap.
  auto pick = [&](std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
  };
  for (int round = 0; round < 40; ++round) {
    const std::size_t vocabulary = 6 + pick(30);
    std::vector<Event> events;
    std::vector<ThreadCluster> clusters;
    double day = 0;
    for (std::size_t c = 0, n = 20 + pick(300); c < n; ++c) {
      ThreadCluster cluster;
      for (std::size_t e = 0, size = 1 + pick(4); e < size; ++e) {
        // Time only moves forward, keeping events ordered by start. Each third round steps up to
        // 1.98 days per event, so many clusters fall outside the week; the others step at most
        // about 0.3 days.
        day += static_cast<double>(pick(100)) / 100.0 * (round % 3 == 0 ? 2.0 : 0.3);
        events.push_back(page_visit(minutes_after(kNine, day * 24 * 60), "https://x.test/"));
        FeatureSet f{"domain:x.test"};
        // Zero to six draws, and repeated words collapse. An event may end up with only its site,
        // which covers clusters without top terms.
        for (std::size_t w = 0, words = pick(7); w < words; ++w)
          f.insert("w" + std::to_string(pick(vocabulary)));
        if (pick(6) == 0) f.insert("project:p" + std::to_string(pick(4)));
        cluster.add(events.size() - 1, f);
      }
      clusters.push_back(std::move(cluster));
    }
    std::vector<std::vector<std::size_t>> indexed;
    // The clusters are passed as a copy, so the comparison below starts from the same input.
    for (const ThreadCluster& c : merge_clusters(clusters, events)) indexed.push_back(c.indices);
    ASSERT_EQ(indexed, merged_by_comparing_every_pair(clusters, events)) << "round " << round;
  }
}

// A day of unrelated events: each cluster is checked against the few that share a rare term
// with it, not against every earlier one.
TEST(MergeClusters, UnrelatedClustersCostWorkInProportionToTheirNumber) {
  constexpr std::size_t kClusters = 20'000;
  std::vector<Event> events;
  std::vector<ThreadCluster> clusters;
  // Events are 2 seconds apart, about 11 hours in all, so the 7-day limit rules out no pair.
  for (std::size_t i = 0; i < kClusters; ++i) {
    events.push_back(
        page_visit(minutes_after(kNine, static_cast<double>(i) / 30), "https://x.test/"));
    ThreadCluster c;
    // Three terms are unique and one is shared by 2,000 clusters. Two clusters have at most 1 of 7
    // distinct terms in common, about 0.14, so none may merge and the output keeps all of them.
    c.add(i, FeatureSet{"u" + std::to_string(i), "v" + std::to_string(i), "x" + std::to_string(i),
                        "common" + std::to_string(i % 10), "domain:x.test"});
    clusters.push_back(std::move(c));
  }
  WorkMeter meter;
  EXPECT_EQ(merge_clusters(std::move(clusters), events).size(), kClusters);
  // The limit is 2 million units, while comparing every pair would take about 200 million
  // comparisons.
  EXPECT_LT(meter.units(), 100 * kClusters);
}

TEST(ClusterThreads, SameSubjectAcrossAGapMergesButASharedSiteAloneDoesNot) {
  auto visit = [](double minute, std::string path, std::string title) {
    return page_visit(minutes_after(kNine, minute), "https://bread.example/" + path, title);
  };
  // The 25 minutes between the second and third visits split the time groups, so a single thread
  // shows that the merge joined them again by their words.
  std::vector<Event> same_subject = {
      visit(0, "sourdough-starter", "Sourdough starter hydration"),
      visit(2, "starter-feeding", "Feeding a sourdough starter"),
      visit(27, "sourdough-hydration", "Sourdough hydration chart"),
      visit(29, "starter-schedule", "Sourdough starter schedule"),
  };
  // Ids start at 10 so that they differ from positions; a thread holding positions 0 to 3 would
  // fail.
  for (std::size_t i = 0; i < same_subject.size(); ++i) same_subject[i].id = 10 + i;
  auto merged = cluster_threads(same_subject);
  // Stops the test here on a wrong count, before merged[0] is read.
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_THAT(merged[0].event_ids, ElementsAre(10, 11, 12, 13));

  // Same times and site as above, but the two halves have different words, so the merge must leave
  // them apart.
  std::vector<Event> same_site = {
      visit(0, "sourdough-starter", "Sourdough starter hydration"),
      visit(2, "starter-feeding", "Feeding a sourdough starter"),
      visit(27, "oven-thermometer", "Choosing an oven thermometer"),
      visit(29, "oven-calibration", "Oven thermometer calibration"),
  };
  EXPECT_EQ(cluster_threads(same_site).size(), 2u);
}

TEST(ClusterThreads, NothingToGroupGivesNoThreads) {
  EXPECT_THAT(cluster_threads({}), IsEmpty());
  EXPECT_THAT(cluster_threads(timeline({{0, 'l'}, {5, 'u'}, {9, 'i'}})), IsEmpty());
}

TEST(ThreadJson, SummaryIsStoredCompactInFieldOrder) {
  // Values are given by field position, in the same order as the keys in the text below.
  ThreadSummary s{3, 1, 2, 0, 4, 1, 5, 12, "research"};
  EXPECT_EQ(s.serialize(),
            "{\"web_pages\":3,\"screenshots\":1,\"documents\":2,\"downloads\":0,"
            "\"files_modified\":4,\"searches\":1,\"app_switches\":5,\"active_minutes\":12,"
            "\"kind\":\"research\"}");
  EXPECT_EQ(ThreadSummary::parse(s.serialize()), s);
  // Some of these are valid JSON of the wrong shape. Each must give a wholly default summary: the
  // web_pages value of 1 does not survive when the other fields are absent.
  for (const char* broken :
       {"", "not json", "[]", "{\"web_pages\":1}", "{\"web_pages\":-1,\"kind\":\"work\"}"})
    EXPECT_EQ(ThreadSummary::parse(broken), ThreadSummary{}) << broken;
}

TEST(ThreadJson, ThreadCarriesItsFieldsInOrder) {
  ActivityThread t;
  t.id = 7;
  t.title = "Tax Research";
  t.start_time = at("2026-03-02T09:00:00Z");
  // One time has milliseconds and the other has none, covering both written forms: the fraction
  // appears only for the end.
  t.end_time = at("2026-03-02T09:30:00.250Z");
  t.summary = ThreadSummary{2, 0, 0, 0, 0, 1, 0, 30, "research"};
  t.event_ids = {4, 9};
  t.keywords = {"tax"};
  t.domains = {"irs.gov"};
  t.apps = {"Safari"};
  // 0.85 has no exact float value; widened to double it would print as 0.8500000238418579, yet the
  // text must read 0.85.
  t.confidence = 0.85f;
  EXPECT_EQ(dump_compact(to_json(t)),
            "{\"id\":7,\"title\":\"Tax Research\",\"start_time\":\"2026-03-02T09:00:00Z\","
            "\"end_time\":\"2026-03-02T09:30:00.250Z\",\"summary\":{\"web_pages\":2,"
            "\"screenshots\":0,\"documents\":0,\"downloads\":0,\"files_modified\":0,"
            "\"searches\":1,\"app_switches\":0,\"active_minutes\":30,\"kind\":\"research\"},"
            "\"event_ids\":[4,9],\"keywords\":[\"tax\"],\"domains\":[\"irs.gov\"],"
            "\"apps\":[\"Safari\"],\"confidence\":0.85}");
}

}  // namespace
}  // namespace vellumark
