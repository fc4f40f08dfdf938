#pragma once
// Activity threads: stretches of what the user was working on, made of events that are
// close in time and share a subject (an editor project, a site, a folder, recurring words).
//
// `cluster_threads` groups a window's events into threads in three passes: time groups
// (split at gaps of over 20 minutes and at away periods of over 15 minutes), a topic split
// of each group by feature similarity, and a merge of clusters whose top terms overlap
// within 7 days. Each resulting cluster becomes a thread through `build_thread`
// (core/threads/thread_titles.h). Everything here is pure: it reads no clock and touches no store.

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/base/sqlite.h"
#include "core/base/time.h"
#include "core/store/activity_thread.h"
#include "core/store/event.h"

namespace vellumark {

// The subject of one event: word stems and the keys "project:<name>", "domain:<host>" and
// "folder:<name>".
using FeatureSet = std::unordered_set<std::string>;

// A cluster of the grouping: the positions of its events in the window's list, in the order
// they were added, and how many of them hold each feature. (cluster_threads itself keeps
// its features as numbers, thread_terms.h; split_group and merge_clusters give the same
// clusters as texts.)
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
// The same in text order, pointing into the cluster's features instead of copying them.
std::vector<const std::string*> top_term_list(const ThreadCluster& cluster, std::size_t n);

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
