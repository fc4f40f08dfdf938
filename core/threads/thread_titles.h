#pragma once
// Turning one cluster of the grouping into the thread the user sees: its order and times,
// activity counts, active minutes, kind, words, title, keywords, sites, applications and
// confidence.

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/store/event.h"
#include "core/threads/thread_terms.h"
#include "core/threads/threads.h"

namespace vellumark {

// One word of an event's title or file name, as tokenize gives it, with its stem.
struct TitleWord {
  std::string word;
  std::string stem;
};

// The words of an event's cleaned title, then those of its file name (with "_", "-" and "."
// read as spaces): what a thread's words are counted from, and the first of the words its
// features are made of.
std::vector<TitleWord> title_words(const Event& event);

// The thread of one cluster (with id 0), or none when the cluster is too thin to show:
// fewer than two events with a title, URL, file or screenshot and no screenshot, document
// or download among them. `events` and `features` are the window's events and the feature
// set of each; the cluster holds positions in them. Never fails.
std::optional<ActivityThread> build_thread(std::span<const Event> events,
                                           std::span<const FeatureSet> features,
                                           const ThreadCluster& cluster);
// The same with the title words of every event of the window already made (title_words of
// each; only the cluster's positions are read).
std::optional<ActivityThread> build_thread(std::span<const Event> events,
                                           std::span<const FeatureSet> features,
                                           std::span<const std::vector<TitleWord>> words,
                                           const ThreadCluster& cluster);
// The same with the window's features and title words as numbers, as the grouping keeps
// them (thread_terms.h).
std::optional<ActivityThread> build_thread(std::span<const Event> events, const WindowTerms& window,
                                           const TermCluster& cluster);

}  // namespace vellumark
