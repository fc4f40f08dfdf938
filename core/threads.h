#pragma once
// Activity threads: stretches of what the user was working on, made of events that are
// close in time and share a subject (an editor project, a site, a folder, recurring words).
//
// `cluster_threads` groups a window's events into threads in three passes: time groups
// (split at gaps of over 20 minutes and at away periods of over 15 minutes), a topic split
// of each group by feature similarity, and a merge of clusters whose top terms overlap
// within 7 days. Each resulting cluster becomes a thread through `build_thread`
// (core/thread_titles.h). Everything here is pure: it reads no clock and touches no store.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/error.h"
#include "core/event.h"
#include "core/json.h"
#include "core/sqlite.h"
#include "core/time.h"

namespace vellumark {

// The activity counts of one thread.
struct ThreadSummary {
  std::uint32_t web_pages = 0;
  std::uint32_t screenshots = 0;
  std::uint32_t documents = 0;
  std::uint32_t downloads = 0;
  std::uint32_t files_modified = 0;
  std::uint32_t searches = 0;
  std::uint32_t app_switches = 0;
  std::uint32_t active_minutes = 0;
  std::string kind;  // "development", "research", "documents" or "work"

  // The stored form: one compact JSON object with the fields in declaration order.
  std::string serialize() const;
  // Reads the stored form back; text that is not such an object gives the empty summary
  // (every count 0, empty kind).
  static ThreadSummary parse(std::string_view text);

  bool operator==(const ThreadSummary&) const = default;
};

OrderedJson to_json(const ThreadSummary& summary);

// The columns the threads table is read with, in this order.
inline constexpr std::string_view kThreadColumns =
    "id, title, start_ms, end_ms, summary, keywords, domains, apps, confidence";

// One activity thread. `id` is the stored row id, 0 while the thread is only built.
struct ActivityThread {
  std::int64_t id = 0;
  std::string title;
  DateTime start_time{};
  DateTime end_time{};
  ThreadSummary summary;
  std::vector<std::int64_t> event_ids;  // in the order of the events' start times
  std::vector<std::string> keywords;    // at most 8
  std::vector<std::string> domains;     // at most 10
  std::vector<std::string> apps;        // at most 10
  float confidence = 0.0f;              // within [0.3, 0.97]

  // Maps a row whose columns are kThreadColumns, in order. A column of the wrong storage
  // class is a failure; a summary or list whose JSON is broken reads as empty. `event_ids`
  // stays empty (see thread_event_ids in core/queries.h).
  static Result<ActivityThread> from_row(const Statement& row);
};

// The JSON sent to the pages: the ten fields in order, times as RFC 3339 in UTC.
OrderedJson to_json(const ActivityThread& thread);

// The subject of one event: word stems and the keys "project:<name>", "domain:<host>" and
// "folder:<name>".
using FeatureSet = std::unordered_set<std::string>;

// The working record of the grouping: the positions of its events in the window's list,
// in the order they were added, and how many of them hold each feature.
struct ThreadCluster {
  std::vector<std::size_t> indices;
  std::unordered_map<std::string, std::uint32_t> features;

  void add(std::size_t index, const FeatureSet& event_features);
  void absorb(const ThreadCluster& other);
};

// The feature set of one event (system events too).
FeatureSet event_features(const Event& event);

// Splits the window's events (ordered by start) into time groups of positions; system
// events never join a group but mark away periods.
std::vector<std::vector<std::size_t>> time_groups(std::span<const Event> events);

// How well an event's features fit a cluster: 1.0 for no features or for a shared project
// or folder key, otherwise the share of the event's features the cluster already holds.
float cluster_similarity(const ThreadCluster& cluster, const FeatureSet& features);

// The `n` most frequent features of a cluster other than "domain:" keys (ties by text).
std::set<std::string> top_terms(const ThreadCluster& cluster, std::size_t n);

// The topic split of one time group into clusters, in order.
std::vector<ThreadCluster> split_group(std::span<const std::size_t> group,
                                       std::span<const FeatureSet> features);

// Merges clusters (in order) into earlier ones of the same subject within 7 days.
std::vector<ThreadCluster> merge_clusters(std::vector<ThreadCluster> clusters,
                                          std::span<const Event> events);

// Groups a window's events (ordered by start, system events included) into threads, in the
// order of their clusters' first events, each with id 0. Never fails.
std::vector<ActivityThread> cluster_threads(std::span<const Event> events);

}  // namespace vellumark
