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
#include "core/threads/thread_terms.h"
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

// Text pieces of an event whose words describe its subject beyond its title words
// (title_words), in a fixed order, and the host of its URL (the URL is parsed once for both).
std::vector<std::string> text_pieces(const Event& e, std::optional<std::string>& host) {
  std::vector<std::string> pieces;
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

// The stems of the words of an event's application name: they say nothing of its subject.
std::unordered_set<std::string> app_stems(const Event& e) {
  std::unordered_set<std::string> stems;
  if (e.application_name)
    for (const std::string& word : tokenize(*e.application_name, false)) stems.insert(stem(word));
  return stems;
}

// Calls add(feature) with each feature of an event whose title words are made already, given
// whether its application is an editor and the stems of its application's name. A feature
// may come more than once.
template <typename Add>
void add_features(const Event& e, const std::vector<TitleWord>& words, bool editor,
                  const std::unordered_set<std::string>& app_words, Add add) {
  if (e.window_title && editor) {
    if (auto project = project_from_title(*e.application_key, *e.window_title))
      add("project:" + to_lower(*project));
  }

  auto add_stem = [&](const std::string& s) {
    if (s.size() >= 3 && !app_words.contains(s)) add(s);
  };
  for (const TitleWord& w : words) add_stem(w.stem);
  std::optional<std::string> host;
  for (const std::string& piece : text_pieces(e, host))
    for (const std::string& word : tokenize(piece, false)) add_stem(stem(word));

  if (host) add("domain:" + *host);

  const std::optional<std::string>& path = e.file_path ? e.file_path : e.screenshot_reference;
  if (path) {
    if (auto folder = parent_folder(*path)) {
      std::string name = to_lower(*folder);
      if (!contains(kGenericFolders, name)) add("folder:" + name);
    }
  }
}

// How well an event's features fit a cluster: `held(f)` tells whether the cluster holds
// feature f, `full(f)` whether f is a project or folder key (a full match when held).
template <typename Features, typename Held, typename Full>
float similarity(const Features& features, Held held, Full full) {
  if (features.empty()) return 1.0f;
  std::size_t shared = 0;
  for (const auto& f : features) {
    if (!held(f)) continue;
    if (full(f)) return 1.0f;
    ++shared;
  }
  return static_cast<float>(shared) / static_cast<float>(std::max<std::size_t>(features.size(), 1));
}

// The open cluster of the topic split: its features counted by number in a table as large as
// the window's, so that adding an event and testing a feature cost one step each however
// large the cluster grows.
class OpenCluster {
 public:
  explicit OpenCluster(std::size_t terms) : counts_(terms, 0) {}

  std::size_t events() const { return indices_.size(); }
  bool holds(TermId term) const { return counts_[term] != 0; }
  void add(std::size_t index, std::span<const TermId> features) {
    indices_.push_back(index);
    for (TermId term : features)
      if (counts_[term]++ == 0) held_.push_back(term);
  }
  // The cluster as it stands; this one is empty again.
  TermCluster close() {
    TermCluster cluster;
    cluster.indices = std::exchange(indices_, {});
    std::sort(held_.begin(), held_.end());
    cluster.counts.reserve(held_.size());
    for (TermId term : held_) cluster.counts.emplace_back(term, std::exchange(counts_[term], 0));
    held_.clear();
    return cluster;
  }

 private:
  std::vector<std::uint32_t> counts_;  // by number
  std::vector<TermId> held_;           // the numbers counted, in the order first added
  std::vector<std::size_t> indices_;
};

// The topic split of one time group, appended to `out` (split_group with numbers).
void split_terms(std::span<const std::size_t> group, const WindowTerms& window,
                 OpenCluster& current, std::vector<TermCluster>& out) {
  const TermTable& terms = window.terms;
  auto fits = [&](std::size_t index) {
    return similarity(
               window.features(index), [&](TermId f) { return current.holds(f); },
               [&](TermId f) { return terms.is_project(f) || terms.is_folder(f); }) >=
           kJoinSimilarity;
  };
  for (std::size_t pos = 0; pos < group.size(); ++pos) {
    std::size_t index = group[pos];
    bool joins = current.events() < 2 || fits(index);
    if (!joins) {
      // A short detour stays in the thread when one of the next few events comes back.
      std::size_t ahead = std::min(kLookAhead, group.size() - pos - 1);
      for (std::size_t k = 1; k <= ahead && !joins; ++k) joins = fits(group[pos + k]);
    }
    if (!joins) out.push_back(current.close());
    current.add(index, window.features(index));
  }
  if (current.events() > 0) out.push_back(current.close());
}

// The window of a list of feature sets by position, without title words.
WindowTerms window_of(std::span<const FeatureSet> features) {
  WindowTerms window;
  std::vector<TermId> ids;
  for (const FeatureSet& set : features) {
    ids.clear();
    for (const std::string& f : set) ids.push_back(window.terms.id(f));
    window.append(ids, {});
  }
  return window;
}

// A cluster with its features as texts again.
ThreadCluster with_texts(TermCluster cluster, const TermTable& terms) {
  ThreadCluster out;
  out.indices = std::move(cluster.indices);
  out.features.reserve(cluster.counts.size());
  for (const auto& [term, count] : cluster.counts)
    out.features.emplace(std::string(terms.name(term)), count);
  return out;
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
  const bool editor = e.application_key && is_editor_app(*e.application_key);
  FeatureSet features;
  add_features(e, title_words(e), editor, app_stems(e),
               [&](std::string f) { features.insert(std::move(f)); });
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
  return similarity(
      features, [&](const std::string& f) { return cluster.features.contains(f); },
      [](const std::string& f) { return f.starts_with("project:") || f.starts_with("folder:"); });
}

std::vector<const std::string*> top_term_list(const ThreadCluster& cluster, std::size_t n) {
  std::vector<std::pair<const std::string*, std::uint32_t>> terms;
  terms.reserve(cluster.features.size());
  for (const auto& [f, count] : cluster.features)
    if (!f.starts_with("domain:")) terms.emplace_back(&f, count);
  const std::size_t keep =
      keep_top_terms(terms, n, [](const std::string* term) -> const std::string& { return *term; });
  std::vector<const std::string*> top(keep);
  for (std::size_t i = 0; i < keep; ++i) top[i] = terms[i].first;
  std::sort(top.begin(), top.end(),
            [](const std::string* a, const std::string* b) { return *a < *b; });
  return top;
}

std::set<std::string> top_terms(const ThreadCluster& cluster, std::size_t n) {
  std::set<std::string> top;
  for (const std::string* term : top_term_list(cluster, n)) top.insert(top.end(), *term);
  return top;
}

std::vector<ThreadCluster> split_group(std::span<const std::size_t> group,
                                       std::span<const FeatureSet> features) {
  const WindowTerms window = window_of(features);
  OpenCluster current(window.terms.size());
  std::vector<TermCluster> clusters;
  split_terms(group, window, current, clusters);
  std::vector<ThreadCluster> out;
  out.reserve(clusters.size());
  for (TermCluster& c : clusters) out.push_back(with_texts(std::move(c), window.terms));
  return out;
}

namespace {

// A cluster's top terms as numbers, ascending.
using TermIds = std::vector<TermId>;

// A shared project key, or an overlap of the top terms of at least kMergeOverlap.
bool same_subject(const TermIds& mine, const TermIds& theirs, const TermTable& table) {
  std::size_t shared = 0;
  for (std::size_t i = 0, j = 0; i < mine.size() && j < theirs.size();) {
    if (mine[i] < theirs[j]) {
      ++i;
    } else if (theirs[j] < mine[i]) {
      ++j;
    } else {
      if (table.is_project(mine[i])) return true;
      ++shared, ++i, ++j;
    }
  }
  if (mine.empty() || theirs.empty()) return false;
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
// Each term's entries (cluster, size of its set, or 0 for a project key) form a list in one
// pool, so that indexing a cluster allocates nothing.
class MergeIndex {
 public:
  // `tops`: the top terms of every cluster to be merged.
  MergeIndex(std::span<const TermIds> tops, std::size_t terms) : frequency_(terms, 0) {
    std::size_t keys = 0;  // at most a key for each top term
    for (const TermIds& top : tops) {
      for (std::uint32_t term : top) ++frequency_[term];
      keys += top.size();
    }
    pool_.reserve(keys);
    heads_.reserve(terms);
    for (std::size_t m = 1; m <= kMergeTerms; ++m) {
      std::size_t fewest = 0;
      for (std::size_t n = 1; n <= kMergeTerms; ++n) {
        std::size_t k = shared_terms_needed()[n][m];
        if (k > 0 && (fewest == 0 || k < fewest)) fewest = k;
      }
      indexed_prefix_[m] = fewest == 0 ? 0 : m - fewest + 1;
    }
  }

  // The terms in the index's order; ties in text order.
  std::vector<std::uint32_t> ordered(const TermIds& terms, const TermTable& table) const {
    std::vector<std::uint32_t> out(terms);
    std::sort(out.begin(), out.end(), [&](std::uint32_t a, std::uint32_t b) {
      const std::uint32_t fa = frequency_of(a), fb = frequency_of(b);
      return fa != fb ? fa < fb : table.name(a) < table.name(b);
    });
    return out;
  }

  void add(std::uint32_t cluster, const std::vector<std::uint32_t>& terms, const TermTable& table) {
    visit_keys(terms, table, [&](std::uint32_t term, std::uint8_t size) {
      if (heads_.size() <= term) heads_.resize(table.size(), kNone);
      std::uint32_t at;
      if (free_.empty()) {
        at = static_cast<std::uint32_t>(pool_.size());
        pool_.emplace_back();
      } else {
        at = free_.back();
        free_.pop_back();
      }
      pool_[at] = Entry{cluster, heads_[term], size};
      heads_[term] = at;
    });
  }
  void remove(std::uint32_t cluster, const std::vector<std::uint32_t>& terms,
              const TermTable& table) {
    visit_keys(terms, table, [&](std::uint32_t term, std::uint8_t size) {
      for (std::uint32_t* link = &heads_[term]; *link != kNone; link = &pool_[*link].next) {
        const Entry& e = pool_[*link];
        if (e.cluster != cluster || e.size != size) continue;
        free_.push_back(*link);
        *link = e.next;
        return;
      }
    });
  }

  // The clusters that may take a cluster with these (ordered) terms, newest first.
  std::vector<std::uint32_t> candidates(const std::vector<std::uint32_t>& terms,
                                        const TermTable& table) const {
    std::vector<std::uint32_t> found;
    const std::size_t n = terms.size();
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t term = terms[i];
      if (term >= heads_.size()) continue;  // never indexed
      // The sizes of indexed sets this term is looked up for at this place; 0: project keys.
      std::array<bool, kMergeTerms + 1> wanted{};
      wanted[0] = table.is_project(term);
      bool any = wanted[0];
      for (std::size_t m = 1; m <= kMergeTerms; ++m) {
        const std::size_t k = shared_terms_needed()[n][m];
        wanted[m] = k > 0 && i + k <= n;
        any = any || wanted[m];
      }
      if (!any) continue;
      add_work(1);
      for (std::uint32_t at = heads_[term]; at != kNone; at = pool_[at].next) {
        add_work(1);
        if (wanted[pool_[at].size]) found.push_back(pool_[at].cluster);
      }
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
  }

 private:
  static constexpr std::uint32_t kNone = 0xFFFF'FFFF;
  struct Entry {
    std::uint32_t cluster = 0;
    std::uint32_t next = kNone;
    std::uint8_t size = 0;
  };

  std::uint32_t frequency_of(std::uint32_t term) const {
    return term < frequency_.size() ? frequency_[term] : 0;
  }

  // Calls visit(term, size) for each key the cluster with these (ordered) terms is indexed
  // under: its project keys with size 0, and its first terms with the size of its set.
  template <typename Visit>
  void visit_keys(const std::vector<std::uint32_t>& terms, const TermTable& table, Visit visit) {
    for (std::uint32_t term : terms)
      if (table.is_project(term)) visit(term, 0);
    const std::size_t m = terms.size();
    if (m == 0 || m > kMergeTerms) return;
    for (std::size_t i = 0; i < indexed_prefix_[m]; ++i)
      visit(terms[i], static_cast<std::uint8_t>(m));
  }

  std::vector<std::uint32_t> frequency_;  // by term: clusters with it among their top terms
  std::array<std::size_t, kMergeTerms + 1> indexed_prefix_{};
  std::vector<std::uint32_t> heads_;  // by term: its first entry
  std::vector<Entry> pool_;
  std::vector<std::uint32_t> free_;  // entries removed, to be used again
};

// The top terms of a cluster that has just absorbed `added`: counts only grow, so a feature
// that was not among the top terms before and whose count did not change is still beaten by
// all of them; only the old top terms and the absorbed features can make the new list.
TermIds top_terms_after_absorbing(const TermCluster& cluster, const TermIds& before,
                                  const TermCluster& added, const TermTable& table) {
  std::vector<std::pair<TermId, std::uint32_t>> contenders;
  contenders.reserve(before.size() + added.counts.size());
  for (TermId term : before) contenders.emplace_back(term, 0);
  for (const auto& entry : added.counts)
    if (!table.is_domain(entry.first)) contenders.emplace_back(entry.first, 0);
  std::sort(contenders.begin(), contenders.end());
  contenders.erase(std::unique(contenders.begin(), contenders.end()), contenders.end());
  for (auto& [term, count] : contenders) count = cluster.count(term);
  add_work(contenders.size());
  const std::size_t keep =
      keep_top_terms(contenders, kMergeTerms, [&](TermId id) { return table.name(id); });
  TermIds top(keep);
  for (std::size_t i = 0; i < keep; ++i) top[i] = contenders[i].first;
  std::sort(top.begin(), top.end());
  return top;
}

// Merges clusters (in order) into earlier ones of the same subject within 7 days
// (merge_clusters with numbers).
std::vector<TermCluster> merge_terms(std::vector<TermCluster> clusters,
                                     std::span<const Event> events, const TermTable& table) {
  std::vector<TermIds> input_tops(clusters.size());
  for (std::size_t i = 0; i < clusters.size(); ++i)
    if (!clusters[i].indices.empty()) input_tops[i] = top_term_ids(clusters[i], kMergeTerms, table);
  MergeIndex index(input_tops, table.size());
  std::vector<TermCluster> merged;
  std::vector<TermIds> tops;                             // top terms of each output cluster
  std::vector<std::vector<std::uint32_t>> ordered_tops;  // the same in the index's order
  merged.reserve(clusters.size());
  tops.reserve(clusters.size());
  ordered_tops.reserve(clusters.size());
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    TermCluster& cluster = clusters[i];
    if (cluster.indices.empty()) continue;
    TermIds& mine = input_tops[i];
    std::vector<std::uint32_t> mine_ordered = index.ordered(mine, table);
    DateTime first_start = events[cluster.indices.front()].timestamp_start;
    std::optional<std::size_t> into;
    // Newest first, as a scan of every output cluster from the newest would meet them.
    for (std::uint32_t j : index.candidates(mine_ordered, table)) {
      add_work(1);
      DateTime their_last = events[merged[j].indices.back()].timestamp_start;
      if (first_start - their_last > kMergeSpan) continue;
      if (!same_subject(mine, tops[j], table)) continue;
      into = j;
      break;
    }
    if (into) {
      const std::size_t j = *into;
      merged[j].absorb(cluster);
      index.remove(static_cast<std::uint32_t>(j), ordered_tops[j], table);
      tops[j] = top_terms_after_absorbing(merged[j], tops[j], cluster, table);
      ordered_tops[j] = index.ordered(tops[j], table);
      index.add(static_cast<std::uint32_t>(j), ordered_tops[j], table);
    } else {
      index.add(static_cast<std::uint32_t>(merged.size()), mine_ordered, table);
      merged.push_back(std::move(cluster));
      tops.push_back(std::move(mine));
      ordered_tops.push_back(std::move(mine_ordered));
    }
  }
  return merged;
}

}  // namespace

std::vector<ThreadCluster> merge_clusters(std::vector<ThreadCluster> clusters,
                                          std::span<const Event> events) {
  TermTable table;
  std::vector<TermCluster> numbered(clusters.size());
  for (std::size_t i = 0; i < clusters.size(); ++i) {
    numbered[i].indices = std::move(clusters[i].indices);
    for (const auto& [f, count] : clusters[i].features)
      numbered[i].counts.emplace_back(table.id(f), count);
    std::sort(numbered[i].counts.begin(), numbered[i].counts.end());
  }
  std::vector<ThreadCluster> merged;
  for (TermCluster& c : merge_terms(std::move(numbered), events, table))
    merged.push_back(with_texts(std::move(c), table));
  return merged;
}

std::vector<ActivityThread> cluster_threads(std::span<const Event> events) {
  // Room enough for most windows at once (a window of unrelated pages has four new terms an
  // event; one of daily work far fewer): room that stays unwritten costs nothing.
  WindowTerms window;
  window.terms.reserve(4 * events.size(), 32 * events.size());
  window.reserve(events.size(), 8 * events.size(), 4 * events.size());
  // A window's events come from a few dozen applications: whether each is an editor, and
  // the stems of its name, are worked out once.
  std::unordered_map<std::string_view, bool> editors;
  std::unordered_map<std::string_view, std::unordered_set<std::string>> app_words;
  const std::unordered_set<std::string> no_app_words;
  std::vector<TermId> features;
  std::vector<WordIds> word_ids;
  for (const Event& e : events) {
    bool editor = false;
    if (e.application_key) {
      auto [it, added] = editors.try_emplace(*e.application_key, false);
      if (added) it->second = is_editor_app(*e.application_key);
      editor = it->second;
    }
    const std::unordered_set<std::string>* app = &no_app_words;
    if (e.application_name) {
      auto [it, added] = app_words.try_emplace(*e.application_name);
      if (added) it->second = app_stems(e);
      app = &it->second;
    }
    const std::vector<TitleWord> words = title_words(e);
    word_ids.clear();
    for (const TitleWord& w : words)
      word_ids.push_back({window.terms.id(w.word), window.terms.id(w.stem)});
    features.clear();
    add_features(e, words, editor, *app,
                 [&](const std::string& f) { features.push_back(window.terms.id(f)); });
    window.append(features, word_ids);
  }

  std::vector<TermCluster> clusters;
  clusters.reserve(events.size());  // at most one a position
  OpenCluster current(window.terms.size());
  for (const auto& group : time_groups(events)) split_terms(group, window, current, clusters);

  std::vector<TermCluster> merged = merge_terms(std::move(clusters), events, window.terms);
  std::vector<ActivityThread> threads;
  threads.reserve(merged.size());
  for (const TermCluster& cluster : merged)
    if (auto thread = build_thread(events, window, cluster)) threads.push_back(std::move(*thread));
  return threads;
}

}  // namespace vellumark
