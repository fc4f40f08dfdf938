#include "core/threads/threads.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <utility>

#include "core/base/unicode.h"
#include "core/base/url.h"
#include "core/base/work_meter.h"
#include "core/text/text.h"
#include "core/threads/thread_titles.h"

namespace vellumark {
namespace {

using std::chrono::seconds;

constexpr std::array<std::string_view, 10> kGenericFolders = {
    "desktop", "documents", "downloads", "pictures", "screenshots",
    "src",     "lib",       "users",     "home",     ""};

// URL query keys whose values are what the user searched for on a site.
constexpr std::array<std::string_view, 8> kSearchQueryKeys = {
    "q", "k", "p", "ss", "text", "query", "search", "destination"};

constexpr size_t kUrlPathSegments = 4;
constexpr size_t kLongPathSegment = 60;
constexpr size_t kTextCodePoints = 300;

constexpr seconds kAwayGap{900};
constexpr seconds kIdleGap{1200};
constexpr seconds kMergeSpan{604'800};
constexpr float kJoinSimilarity = 0.12f;
constexpr float kMergeOverlap = 0.34f;
constexpr size_t kLookAhead = 3;
constexpr size_t kMergeTerms = 8;

template <size_t N>
bool contains(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

std::string with_spaces_for(std::string_view text, std::string_view replaced) {
  std::string out(text);
  for (char& c : out)
    if (replaced.find(c) != std::string_view::npos) c = ' ';
  return out;
}

bool is_away(EventType type) {
  return type == EventType::idle || type == EventType::locked || type == EventType::sleep;
}

DateTime event_end(const Event& e) {
  return e.timestamp_end ? std::max(e.timestamp_start, *e.timestamp_end) : e.timestamp_start;
}

// The folder that holds a path's last component; none for a single component.
std::optional<std::string> parent_folder(std::string_view path) {
  while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
  size_t last = path.find_last_of("/\\");
  if (last == std::string_view::npos) return std::nullopt;
  std::string_view head = path.substr(0, last);
  size_t before = head.find_last_of("/\\");
  return std::string(before == std::string_view::npos ? head : head.substr(before + 1));
}

// The host as Event::host gives it: lower case, without a leading "www.".
std::string host_of(const Url& url) {
  std::string host = to_lower(url.host());
  if (host.size() > 3 && host.starts_with("www.")) host.erase(0, 4);
  return host;
}

// Text pieces of an event whose words describe its subject, in a fixed order, and the host
// of its URL (the URL is parsed once for both).
std::vector<std::string> text_pieces(const Event& e, std::optional<std::string>& host) {
  std::vector<std::string> pieces;
  pieces.push_back(e.window_title ? clean_title(*e.window_title) : std::string());
  if (auto name = e.file_name()) pieces.push_back(with_spaces_for(*name, "_-."));
  if (e.url) {
    if (auto url = parse_url(*e.url)) {
      if (url->has_host()) host = host_of(*url);
      if (!url->has_opaque_path()) {
        std::string path = url->pathname();
        std::string_view rest = path;
        if (rest.starts_with('/')) rest.remove_prefix(1);
        for (size_t n = 0; n < kUrlPathSegments; ++n) {
          size_t slash = rest.find('/');
          std::string_view segment = rest.substr(0, slash);
          if (segment.size() < kLongPathSegment) pieces.push_back(with_spaces_for(segment, "-_+"));
          if (slash == std::string_view::npos) break;
          rest.remove_prefix(slash + 1);
        }
      }
      if (url->query()) {
        for (auto& [key, value] : parse_form_urlencoded(*url->query()))
          if (contains(kSearchQueryKeys, key)) pieces.push_back(std::move(value));
      }
    }
  }
  if (e.extracted_text) pieces.emplace_back(take_chars(*e.extracted_text, kTextCodePoints));
  return pieces;
}

}  // namespace

// ---- Grouping ----

void ThreadCluster::add(std::size_t index, const FeatureSet& event_features) {
  indices.push_back(index);
  for (const std::string& f : event_features) ++features[f];
}

void ThreadCluster::absorb(const ThreadCluster& other) {
  indices.insert(indices.end(), other.indices.begin(), other.indices.end());
  for (const auto& [f, count] : other.features) features[f] += count;
}

FeatureSet event_features(const Event& e) {
  FeatureSet features;
  std::unordered_set<std::string> app_words;
  if (e.application_name)
    for (const std::string& word : tokenize(*e.application_name, false))
      app_words.insert(stem(word));

  if (e.window_title && e.application_key && is_editor_app(*e.application_key)) {
    if (auto project = project_from_title(*e.application_key, *e.window_title))
      features.insert("project:" + to_lower(*project));
  }

  std::optional<std::string> host;
  for (const std::string& piece : text_pieces(e, host)) {
    for (const std::string& word : tokenize(piece, false)) {
      std::string s = stem(word);
      if (s.size() >= 3 && !app_words.contains(s)) features.insert(std::move(s));
    }
  }

  if (host) features.insert("domain:" + *host);

  const std::optional<std::string>& path = e.file_path ? e.file_path : e.screenshot_reference;
  if (path) {
    if (auto folder = parent_folder(*path)) {
      std::string name = to_lower(*folder);
      if (!contains(kGenericFolders, name)) features.insert("folder:" + name);
    }
  }
  return features;
}

std::vector<std::vector<std::size_t>> time_groups(std::span<const Event> events) {
  std::vector<std::vector<std::size_t>> groups;
  std::vector<std::size_t> current;
  std::optional<DateTime> last_end;
  std::optional<DateTime> away_start;
  auto close = [&] {
    if (!current.empty()) groups.push_back(std::exchange(current, {}));
  };
  for (std::size_t i = 0; i < events.size(); ++i) {
    const Event& e = events[i];
    if (e.source_type == SourceType::system) {
      // Away periods are measured from the first idle, lock or sleep to the next other
      // system event; ordinary events in between do not end them.
      if (is_away(e.event_type)) {
        if (!away_start) away_start = e.timestamp_start;
      } else {
        if (away_start && e.timestamp_start - *away_start > kAwayGap) close();
        away_start.reset();
      }
      continue;
    }
    if (last_end && e.timestamp_start - *last_end > kIdleGap) close();
    // The last event's end, not a running maximum: a long event followed by short ones
    // does not hold a group open.
    last_end = event_end(e);
    current.push_back(i);
  }
  close();
  return groups;
}

float cluster_similarity(const ThreadCluster& cluster, const FeatureSet& features) {
  if (features.empty()) return 1.0f;
  std::size_t shared = 0;
  for (const std::string& f : features) {
    if (!cluster.features.contains(f)) continue;
    if (f.starts_with("project:") || f.starts_with("folder:")) return 1.0f;
    ++shared;
  }
  return static_cast<float>(shared) / static_cast<float>(std::max<std::size_t>(features.size(), 1));
}

std::set<std::string> top_terms(const ThreadCluster& cluster, std::size_t n) {
  std::vector<std::pair<const std::string*, std::uint32_t>> terms;
  terms.reserve(cluster.features.size());
  for (const auto& [f, count] : cluster.features)
    if (!f.starts_with("domain:")) terms.emplace_back(&f, count);
  auto better = [](const auto& a, const auto& b) {
    if (a.second != b.second) return a.second > b.second;
    return *a.first < *b.first;
  };
  std::size_t keep = std::min(n, terms.size());
  std::partial_sort(terms.begin(), terms.begin() + static_cast<std::ptrdiff_t>(keep), terms.end(),
                    better);
  std::set<std::string> top;
  for (std::size_t i = 0; i < keep; ++i) top.insert(*terms[i].first);
  return top;
}

std::vector<ThreadCluster> split_group(std::span<const std::size_t> group,
                                       std::span<const FeatureSet> features) {
  std::vector<ThreadCluster> clusters;
  ThreadCluster current;
  for (std::size_t pos = 0; pos < group.size(); ++pos) {
    std::size_t index = group[pos];
    bool joins = current.indices.size() < 2 ||
                 cluster_similarity(current, features[index]) >= kJoinSimilarity;
    if (!joins) {
      // A short detour stays in the thread when one of the next few events comes back.
      std::size_t ahead = std::min(kLookAhead, group.size() - pos - 1);
      for (std::size_t k = 1; k <= ahead && !joins; ++k)
        joins = cluster_similarity(current, features[group[pos + k]]) >= kJoinSimilarity;
    }
    if (!joins) clusters.push_back(std::exchange(current, {}));
    current.add(index, features[index]);
  }
  if (!current.indices.empty()) clusters.push_back(std::move(current));
  return clusters;
}

namespace {

bool same_subject(const std::set<std::string>& mine, const std::set<std::string>& theirs) {
  for (const std::string& term : mine)
    if (term.starts_with("project:") && theirs.contains(term)) return true;
  if (mine.empty() || theirs.empty()) return false;
  std::size_t shared = 0;
  for (const std::string& term : mine) shared += theirs.contains(term) ? 1 : 0;
  std::size_t all = mine.size() + theirs.size() - shared;
  return static_cast<float>(shared) / static_cast<float>(all) >= kMergeOverlap;
}

// For two term sets of sizes n and m (at most kMergeTerms each), the fewest shared terms with
// which their overlap reaches kMergeOverlap, computed exactly as same_subject computes it;
// 0 when no number of shared terms does.
using OverlapTable = std::array<std::array<std::size_t, kMergeTerms + 1>, kMergeTerms + 1>;

const OverlapTable& shared_terms_needed() {
  static const OverlapTable table = [] {
    OverlapTable t{};
    for (std::size_t n = 1; n <= kMergeTerms; ++n)
      for (std::size_t m = 1; m <= kMergeTerms; ++m)
        for (std::size_t s = 1; s <= std::min(n, m) && t[n][m] == 0; ++s)
          if (static_cast<float>(s) / static_cast<float>(n + m - s) >= kMergeOverlap) t[n][m] = s;
    return t;
  }();
  return table;
}

// Finds the output clusters that a cluster may merge into without comparing it with all of
// them. Only a cluster whose top terms share a project key with the new one's, or overlap
// with them by kMergeOverlap, can take it; the index finds every such cluster and few
// others:
// - each project key of a cluster's top terms is indexed, and looked up for each project
//   key of the new cluster's;
// - for the overlap, terms are put in one fixed order, rarest first (how many clusters have
//   them among their top terms). Two sets of sizes n and m that overlap enough share at
//   least k = shared_terms_needed()[n][m] terms, and then (as all shared terms lie in both
//   sets' tails otherwise) one of the first n - k + 1 terms of the one is among the first
//   m - k + 1 of the other. So a cluster is indexed under its first terms, keyed by term and
//   by the size of its set, and the new cluster looks up, for each size m, only its first
//   n - k + 1 terms. A term that nearly every cluster has comes last and is rarely looked up.
class MergeIndex {
 public:
  explicit MergeIndex(std::span<const ThreadCluster> clusters) {
    for (const ThreadCluster& c : clusters)
      if (!c.indices.empty())
        for (const std::string& term : top_terms(c, kMergeTerms)) ++frequency_[term];
    for (std::size_t m = 1; m <= kMergeTerms; ++m) {
      std::size_t fewest = 0;
      for (std::size_t n = 1; n <= kMergeTerms; ++n) {
        std::size_t k = shared_terms_needed()[n][m];
        if (k > 0 && (fewest == 0 || k < fewest)) fewest = k;
      }
      indexed_prefix_[m] = fewest == 0 ? 0 : m - fewest + 1;
    }
  }

  // The terms in the index's order.
  std::vector<std::string> ordered(const std::set<std::string>& terms) const {
    // Each term's frequency looked up once; ties in text order.
    std::vector<std::pair<std::uint32_t, const std::string*>> keyed;
    keyed.reserve(terms.size());
    for (const std::string& term : terms) keyed.emplace_back(frequency_of(term), &term);
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      return a.first != b.first ? a.first < b.first : *a.second < *b.second;
    });
    std::vector<std::string> out;
    out.reserve(keyed.size());
    for (const auto& entry : keyed) out.push_back(*entry.second);
    return out;
  }

  void add(std::uint32_t cluster, const std::vector<std::string>& terms) {
    visit_keys(terms, [&](std::unordered_set<std::uint32_t>& slot) { slot.insert(cluster); });
  }
  void remove(std::uint32_t cluster, const std::vector<std::string>& terms) {
    visit_keys(terms, [&](std::unordered_set<std::uint32_t>& slot) { slot.erase(cluster); });
  }

  // The clusters that may take a cluster with these (ordered) terms, newest first.
  std::vector<std::uint32_t> candidates(const std::vector<std::string>& terms) const {
    std::vector<std::uint32_t> found;
    auto take = [&](const std::unordered_set<std::uint32_t>& slot) {
      add_work(slot.size() + 1);
      found.insert(found.end(), slot.begin(), slot.end());
    };
    for (const std::string& term : terms)
      if (term.starts_with("project:"))
        if (auto it = projects_.find(term); it != projects_.end()) take(it->second);
    const std::size_t n = terms.size();
    for (std::size_t m = 1; m <= kMergeTerms && n > 0; ++m) {
      const std::size_t k = shared_terms_needed()[n][m];
      if (k == 0) continue;
      for (std::size_t i = 0; i + k <= n; ++i)
        if (auto it = terms_.find(terms[i]); it != terms_.end()) take(it->second[m]);
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

 private:
  std::uint32_t frequency_of(const std::string& term) const {
    auto it = frequency_.find(term);
    return it == frequency_.end() ? 0 : it->second;
  }

  template <typename Visit>
  void visit_keys(const std::vector<std::string>& terms, Visit visit) {
    for (const std::string& term : terms)
      if (term.starts_with("project:")) visit(projects_[term]);
    const std::size_t m = terms.size();
    if (m == 0 || m > kMergeTerms) return;
    for (std::size_t i = 0; i < indexed_prefix_[m]; ++i) visit(terms_[terms[i]][m]);
  }

  std::unordered_map<std::string, std::uint32_t> frequency_;
  std::array<std::size_t, kMergeTerms + 1> indexed_prefix_{};
  std::unordered_map<std::string, std::unordered_set<std::uint32_t>> projects_;
  // By term, then by the size of the indexed cluster's term set.
  std::unordered_map<std::string, std::array<std::unordered_set<std::uint32_t>, kMergeTerms + 1>>
      terms_;
};

// The top terms of a cluster that has just absorbed `added`: counts only grow, so a feature
// that was not among the top terms before and whose count did not change is still beaten by
// all of them; only the old top terms and the absorbed features can make the new list.
std::set<std::string> top_terms_after_absorbing(const ThreadCluster& cluster,
                                                const std::set<std::string>& before,
                                                const ThreadCluster& added) {
  ThreadCluster contenders;
  auto contend = [&](const std::string& f) {
    if (!f.starts_with("domain:")) contenders.features.emplace(f, cluster.features.at(f));
  };
  for (const std::string& f : before) contend(f);
  for (const auto& entry : added.features) contend(entry.first);
  add_work(contenders.features.size());
  return top_terms(contenders, kMergeTerms);
}

}  // namespace

std::vector<ThreadCluster> merge_clusters(std::vector<ThreadCluster> clusters,
                                          std::span<const Event> events) {
  MergeIndex index(clusters);
  std::vector<ThreadCluster> merged;
  std::vector<std::set<std::string>> tops;             // top terms of each output cluster
  std::vector<std::vector<std::string>> ordered_tops;  // the same in the index's order
  for (ThreadCluster& cluster : clusters) {
    if (cluster.indices.empty()) continue;
    std::set<std::string> mine = top_terms(cluster, kMergeTerms);
    std::vector<std::string> mine_ordered = index.ordered(mine);
    DateTime first_start = events[cluster.indices.front()].timestamp_start;
    std::optional<std::size_t> into;
    // Newest first, as a scan of every output cluster from the newest would meet them.
    for (std::uint32_t j : index.candidates(mine_ordered)) {
      add_work(1);
      DateTime their_last = events[merged[j].indices.back()].timestamp_start;
      if (first_start - their_last > kMergeSpan) continue;
      if (!same_subject(mine, tops[j])) continue;
      into = j;
      break;
    }
    if (into) {
      const std::size_t j = *into;
      merged[j].absorb(cluster);
      index.remove(static_cast<std::uint32_t>(j), ordered_tops[j]);
      tops[j] = top_terms_after_absorbing(merged[j], tops[j], cluster);
      ordered_tops[j] = index.ordered(tops[j]);
      index.add(static_cast<std::uint32_t>(j), ordered_tops[j]);
    } else {
      index.add(static_cast<std::uint32_t>(merged.size()), mine_ordered);
      merged.push_back(std::move(cluster));
      tops.push_back(std::move(mine));
      ordered_tops.push_back(std::move(mine_ordered));
    }
  }
  return merged;
}

std::vector<ActivityThread> cluster_threads(std::span<const Event> events) {
  std::vector<FeatureSet> features;
  features.reserve(events.size());
  for (const Event& e : events) features.push_back(event_features(e));

  std::vector<ThreadCluster> clusters;
  for (const auto& group : time_groups(events))
    for (ThreadCluster& c : split_group(group, features)) clusters.push_back(std::move(c));

  std::vector<ActivityThread> threads;
  for (const ThreadCluster& cluster : merge_clusters(std::move(clusters), events))
    if (auto thread = build_thread(events, features, cluster))
      threads.push_back(std::move(*thread));
  return threads;
}

}  // namespace vellumark
