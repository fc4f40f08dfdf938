#pragma once
// Turning one cluster of the grouping into the thread the user sees: its order and times,
// activity counts, active minutes, kind, words, title, keywords, sites, applications and
// confidence.

#include <optional>
#include <span>

#include "core/store/event.h"
#include "core/threads/threads.h"

namespace vellumark {

// The thread of one cluster (with id 0), or none when the cluster is too thin to show:
// fewer than two events with a title, URL, file or screenshot and no screenshot, document
// or download among them. `events` and `features` are the window's events and the feature
// set of each; the cluster holds positions in them. Never fails.
std::optional<ActivityThread> build_thread(std::span<const Event> events,
                                           std::span<const FeatureSet> features,
                                           const ThreadCluster& cluster);

}  // namespace vellumark
