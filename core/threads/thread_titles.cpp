/*
 * Builds the thread to be stored from a cluster of events: its title, kind, keywords, times,
 * activity and confidence. The build_thread overloads that take texts first turn them into
 * numbers, and all end in the one that takes WindowTerms and a TermCluster. That one puts the
 * events in time order, counts them into a Tally and gives up on clusters too thin to keep. The
 * kind, words and title then follow in that order, each using the one before, and the lists are
 * cut to their limits last. Positions in a cluster index both the events and the WindowTerms, so
 * the two must line up.
 */
#include "core/threads/thread_titles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/text/text.h"

namespace vellumark {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// These tables are compared exactly and hold lower-case entries. They serve twice: to sort files
// into coding and document work, and to keep file types out of titles.
constexpr std::array<std::string_view, 33> kCodeExtensions = {
    "rs",   "ts",  "tsx", "js",   "jsx",  "py",  "go",   "java", "kt",     "swift", "c",
    "cc",   "cpp", "h",   "hpp",  "cs",   "rb",  "php",  "vue",  "svelte", "css",   "scss",
    "html", "sql", "sh",  "toml", "yaml", "yml", "json", "lock", "gradle", "dart",  "lua"};
constexpr std::array<std::string_view, 12> kDocumentExtensions = {
    "pdf", "doc", "docx", "txt", "md", "rtf", "pages", "odt", "ppt", "pptx", "key", "epub"};
constexpr std::array<std::string_view, 6> kSheetExtensions = {"xls",     "xlsx", "csv",
                                                              "numbers", "ods",  "tsv"};
// Used only to filter title words; it has no part in counting files.
constexpr std::array<std::string_view, 4> kPictureNoise = {"png", "jpg", "jpeg", "screenshot"};

constexpr seconds kUnendedEventSpan{30};
// Caps a single event at 30 minutes, so a page left open for hours does not count as hours of
// activity.
constexpr seconds kLongestEventSpan{1800};
// Taken before unsuitable words are filtered out, so fewer than 12 may remain for the title and
// the 8 keywords.
constexpr size_t kThreadWords = 12;
constexpr size_t kTitleWords = 2;
constexpr size_t kMaxKeywords = 8;
constexpr size_t kMaxDomains = 10;
constexpr size_t kMaxApps = 10;
constexpr size_t kConfidenceTerms = 6;

template <size_t N>
bool in(const std::array<std::string_view, N>& table, std::string_view word) {
  return std::find(table.begin(), table.end(), word) != table.end();
}

bool is_title_noise(std::string_view word) {
  return in(kCodeExtensions, word) || in(kDocumentExtensions, word) || in(kSheetExtensions, word) ||
         in(kPictureNoise, word);
}

// Dots are split too, so "tax_return.pdf" becomes "tax return pdf"; the "pdf" is dropped later by
// is_title_noise.
std::string spaced_file_name(std::string name) {
  for (char& c : name)
    if (c == '_' || c == '-' || c == '.') c = ' ';
  return name;
}

template <typename T>
void push_unique(std::vector<T>& list, T value) {
  // Keeps the order of first sight, which decides the app a title falls back on and which entries
  // survive the limits.
  if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(std::move(value));
}

// Counts that decide the kind and the title but are not stored.
struct Tally {
  ThreadSummary summary;
  // Takes in both switches to an editor and events on code files, so it matches no single count in
  // the summary.
  std::size_t coding = 0;
  std::size_t browsing = 0;
  std::size_t document_work = 0;
  // Project names in the order first counted, with how often each was seen.
  std::vector<std::pair<std::string, std::size_t>> projects;
  std::vector<std::string> apps;
  std::vector<std::string> domains;

  void count_project(std::string name) {
    for (auto& [known, n] : projects)
      if (known == name) {
        ++n;
        return;
      }
    projects.emplace_back(std::move(name), 1);
  }
};

// The event's host (Event::host), read back from its "domain:" feature so that the URL is not
// parsed a second time.
std::optional<std::string_view> host_from(std::span<const TermId> features,
                                          const TermTable& terms) {
  constexpr std::string_view kDomain = "domain:";
  // The view returned points into the table's text and holds until the next call of id();
  // count_event copies it.
  for (TermId f : features)
    if (terms.is_domain(f)) return terms.name(f).substr(kDomain.size());
  return std::nullopt;
}

void count_event(const Event& e, std::optional<std::string_view> host, Tally& t) {
  ThreadSummary& s = t.summary;
  switch (e.source_type) {
    case SourceType::browser:
      ++s.web_pages;
      ++t.browsing;
      // One page counts as one search however many of the patterns its address matches.
      if (e.url &&
          (e.url->find("/search?") != std::string::npos ||
           e.url->find("?q=") != std::string::npos || e.url->find("&q=") != std::string::npos))
        ++s.searches;
      break;
    case SourceType::application:
      ++s.app_switches;
      // The switch counts as coding even when the title names no project.
      if (e.application_key && is_editor_app(*e.application_key)) {
        ++t.coding;
        if (e.window_title) {
          if (auto project = project_from_title(*e.application_key, *e.window_title))
            t.count_project(std::move(*project));
        }
      }
      break;
    case SourceType::file: {
      if (e.event_type == EventType::created || e.event_type == EventType::modified)
        ++s.files_modified;
      std::string ext = e.file_ext().value_or("");
      if (in(kCodeExtensions, ext)) {
        ++t.coding;
      } else if (in(kDocumentExtensions, ext) || in(kSheetExtensions, ext)) {
        // Any event on such a file is document work, but only opening it adds to the documents
        // shown in the summary.
        ++t.document_work;
        if (e.event_type == EventType::opened) ++s.documents;
      }
      break;
    }
    case SourceType::screenshot:
      ++s.screenshots;
      break;
    case SourceType::download:
      ++s.downloads;
      // A downloaded document counts as a download and a document; a downloaded sheet counts only
      // as a download.
      if (in(kDocumentExtensions, e.file_ext().value_or(""))) ++s.documents;
      break;
    case SourceType::document:
      ++s.documents;
      ++t.document_work;
      break;
    case SourceType::clipboard:
    case SourceType::note:
    case SourceType::system:
      break;
  }
  if (e.application_name) push_unique(t.apps, *e.application_name);
  if (host) push_unique(t.domains, std::string(*host));
}

// Seconds of activity: each event covers its span (30 seconds when it has no end, at most
// 30 minutes), and overlapping spans count once.
std::uint32_t active_minutes(const std::vector<const Event*>& ordered) {
  // Relies on the events being ordered by start, so one running end is enough. Spans of 10:00 to
  // 10:10 and 10:05 to 10:20 add 10 minutes each, 20 in all, because the second counts only from
  // 10:10.
  milliseconds total{0};
  std::optional<DateTime> covered_until;
  for (const Event* e : ordered) {
    DateTime start = e->timestamp_start;
    DateTime end = e->timestamp_end ? *e->timestamp_end : start + kUnendedEventSpan;
    // The cap comes before the overlap is worked out, so a very long event does not hide the later
    // ones beyond its first 30 minutes.
    end = std::min(end, start + kLongestEventSpan);
    DateTime from = covered_until ? std::max(start, *covered_until) : start;
    if (end > from) total += end - from;
    // Takes the later end, since a short event inside a long one must not move the covered time
    // back.
    covered_until = covered_until ? std::max(*covered_until, end) : end;
  }
  // Rounds to whole minutes: 89 seconds give 1 and 90 give 2. The least result is 1, even for
  // events that cover no time.
  double minutes =
      std::round(static_cast<double>(std::chrono::duration_cast<seconds>(total).count()) / 60.0);
  return static_cast<std::uint32_t>(std::max(minutes, 1.0));
}

bool has_locator(const Event& e) {
  return e.window_title || e.url || e.file_path || e.screenshot_reference;
}

// The order of the tests decides mixed threads: with 4 coding and 6 browsing events of 10, both
// shares are reached and "development" wins. `n` must not be zero; build_thread returns before
// this for an empty cluster.
std::string kind_of(const Tally& t, std::size_t n) {
  double events = static_cast<double>(n);
  if (static_cast<double>(t.coding) / events >= 0.4) return "development";
  if (static_cast<double>(t.browsing) / events >= 0.5) return "research";
  if (static_cast<double>(t.document_work) / events >= 0.4) return "documents";
  return "work";
}

std::string_view kind_label(std::string_view kind) {
  if (kind == "development") return "Development";
  if (kind == "research") return "Research";
  if (kind == "documents") return "Documents";
  return "Work";
}

// The words that recur across the thread's titles and file names, most frequent first,
// without host labels, file-type noise and very short words. `order` holds the thread's
// positions in time order.
std::vector<std::string> thread_words(const std::vector<std::size_t>& order,
                                      const WindowTerms& window,
                                      const std::vector<std::string>& hosts) {
  const TermTable& terms = window.terms;
  // Every word with its place, sorted by stem and then place: each stem's words then lie
  // together, in the order they were met, without a map node per stem.
  struct Seen {
    WordIds word;
    std::size_t event;  // in `order`
    std::size_t place;  // among all the words
  };
  std::size_t all = 0;
  for (std::size_t index : order) all += window.words(index).size();
  std::vector<Seen> seen;
  seen.reserve(all);
  // The size of the list before the word is added serves as its place, so places run on across all
  // the events.
  for (std::size_t n = 0; n < order.size(); ++n)
    for (const WordIds& w : window.words(order[n])) seen.push_back({w, n, seen.size()});
  // Ordering by place within a stem also puts its events in ascending order, which the counting
  // below relies on.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) {
    if (a.word.stem != b.word.stem) return a.word.stem < b.word.stem;
    return a.place < b.place;
  });
  struct Stem {
    std::size_t events = 0;
    std::string_view display;  // the first of its shortest words
  };
  std::vector<Stem> stems;
  stems.reserve(seen.size());
  for (std::size_t i = 0; i < seen.size();) {
    Stem entry;
    std::size_t last_event = seen[i].event;
    entry.events = 1;
    entry.display = terms.name(seen[i].word.word);
    std::size_t j = i + 1;
    for (; j < seen.size() && seen[j].word.stem == seen[i].word.stem; ++j) {
      // Words of one event lie side by side, so comparing with the last event suffices, and a stem
      // repeated within a title counts once.
      if (seen[j].event != last_event) {
        last_event = seen[j].event;
        ++entry.events;
      }
      // Only a strictly shorter word replaces the display, so among equal lengths the first met
      // stays. The views remain valid because no term is added to the table in this function.
      if (std::string_view word = terms.name(seen[j].word.word); word.size() < entry.display.size())
        entry.display = word;
    }
    stems.push_back(entry);
    i = j;
  }
  // Pointers into `stems`, which must not grow from here on.
  std::vector<const Stem*> ranked;
  ranked.reserve(stems.size());
  for (const Stem& entry : stems) ranked.push_back(&entry);
  // A stem has one display word and a word one stem, so no two entries tie.
  auto before = [](const Stem* a, const Stem* b) {
    if (a->events != b->events) return a->events > b->events;
    if (a->display.size() != b->display.size()) return a->display.size() < b->display.size();
    return a->display < b->display;
  };
  std::size_t keep = std::min(kThreadWords, ranked.size());
  std::partial_sort(ranked.begin(), ranked.begin() + static_cast<std::ptrdiff_t>(keep),
                    ranked.end(), before);

  // Looked up only for the few words kept, so a plain list does.
  std::vector<std::string_view> host_labels;
  for (const std::string& host : hosts) {
    // Each label between dots is listed: "docs.sample.org" gives "docs", "sample" and "org". The
    // last label has no dot after it and ends the loop.
    std::string_view rest = host;
    for (size_t dot = rest.find('.');; dot = rest.find('.')) {
      host_labels.push_back(rest.substr(0, dot));
      if (dot == std::string_view::npos) break;
      rest.remove_prefix(dot + 1);
    }
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i < keep; ++i) {
    const std::string_view word = ranked[i]->display;
    // Dropped words are not replaced from further down the ranking. The length is in bytes, so a
    // single character of three bytes passes.
    if (word.size() < 3 || is_title_noise(word) ||
        std::find(host_labels.begin(), host_labels.end(), word) != host_labels.end())
      continue;
    out.emplace_back(word);
  }
  return out;
}

std::string thread_title(const Tally& t, std::string_view kind,
                         const std::vector<std::string>& words) {
  // A development thread without a known project falls through and is named after its words.
  if (kind == "development" && !t.projects.empty()) {
    // Ties go to the project seen first.
    const auto* best = &t.projects.front();
    for (const auto& p : t.projects)
      if (p.second > best->second) best = &p;
    return capitalize(best->first) + " Development";
  }
  std::string head;
  // The words arrive most frequent first, so "starter" and "sourdough" in a research thread give
  // "Starter Sourdough Research".
  for (std::size_t i = 0; i < std::min(kTitleWords, words.size()); ++i) {
    if (!head.empty()) head += ' ';
    head += capitalize(words[i]);
  }
  // With no usable words the app seen first gives the name, and "Activity" stands in when there is
  // none either.
  if (head.empty()) head = t.apps.empty() ? "Activity" : t.apps.front();
  return head + " " + std::string(kind_label(kind));
}

float confidence(const WindowTerms& window, const TermCluster& cluster) {
  const std::vector<TermId> top = top_term_ids(cluster, kConfidenceTerms, window.terms);
  std::size_t with_features = 0;
  std::size_t on_topic = 0;
  for (std::size_t index : cluster.indices) {
    const std::span<const TermId> f = window.features(index);
    // Events without features say nothing about the topic, so they lower neither the share nor its
    // base.
    if (f.empty()) continue;
    ++with_features;
    // Sharing one of the top terms is enough. The binary search needs the ascending order that
    // WindowTerms::append sets up.
    if (std::any_of(top.begin(), top.end(),
                    [&](TermId t) { return std::binary_search(f.begin(), f.end(), t); }))
      ++on_topic;
  }
  // Four events with features, two of them on topic, give 0.35 + 0.25 = 0.6. If no event has
  // features, the base is 0.6 as well.
  double base = with_features == 0 ? 0.6
                                   : 0.35 + 0.5 * static_cast<double>(on_topic) /
                                                static_cast<double>(with_features);
  // Grows with the number of events: none for one event, about 0.17 for two, and the full 0.2 from
  // three on. Three events all on topic would reach 1.05 and are held at 0.97.
  double bonus = std::clamp(0.25 * std::log(static_cast<double>(cluster.indices.size())), 0.0, 0.2);
  return static_cast<float>(std::clamp(base + bonus, 0.3, 0.97));
}

}  // namespace

std::vector<TitleWord> title_words(const Event& e) {
  std::string text = e.window_title ? clean_title(*e.window_title) : std::string();
  // The file name is added to the window title rather than replacing it, so a word in both appears
  // twice; thread_words still counts it once for the event.
  if (auto name = e.file_name()) text += " " + spaced_file_name(std::move(*name));
  std::vector<std::string> tokens = tokenize(text, false);
  std::vector<TitleWord> words;
  words.reserve(tokens.size());
  for (std::string& word : tokens) {
    // The stem is taken before the word is moved into the list.
    std::string s = stem(word);
    words.push_back({std::move(word), std::move(s)});
  }
  return words;
}

std::optional<ActivityThread> build_thread(std::span<const Event> events,
                                           std::span<const FeatureSet> features,
                                           const ThreadCluster& cluster) {
  // Sized to all the events so that positions match, but filled only for those in the cluster.
  std::vector<std::vector<TitleWord>> words(events.size());
  for (std::size_t index : cluster.indices) words[index] = title_words(events[index]);
  return build_thread(events, features, words, cluster);
}

std::optional<ActivityThread> build_thread(std::span<const Event> events,
                                           std::span<const FeatureSet> features,
                                           std::span<const std::vector<TitleWord>> words,
                                           const ThreadCluster& cluster) {
  // The cluster's events with their features and words as numbers; the others empty.
  WindowTerms window;
  std::vector<bool> held(events.size(), false);
  for (std::size_t index : cluster.indices) held[index] = true;
  std::vector<TermId> ids;
  std::vector<WordIds> word_ids;
  for (std::size_t i = 0; i < events.size(); ++i) {
    ids.clear();
    word_ids.clear();
    if (held[i]) {
      for (const std::string& f : features[i]) ids.push_back(window.terms.id(f));
      for (const TitleWord& w : words[i])
        word_ids.push_back({window.terms.id(w.word), window.terms.id(w.stem)});
    }
    // Done for events outside the cluster too, with empty lists, so that a position in `window`
    // stays the position in `events`.
    window.append(ids, word_ids);
  }
  TermCluster numbered;
  numbered.indices = cluster.indices;
  for (const auto& [f, count] : cluster.features)
    numbered.counts.emplace_back(window.terms.id(f), count);
  // Counts must ascend by number, and the cluster's features need not come in that order.
  std::sort(numbered.counts.begin(), numbered.counts.end());
  return build_thread(events, window, numbered);
}

std::optional<ActivityThread> build_thread(std::span<const Event> events, const WindowTerms& window,
                                           const TermCluster& cluster) {
  // The code below takes the first event, divides by the number of events and takes its logarithm,
  // so an empty cluster must stop here.
  if (cluster.indices.empty()) return std::nullopt;
  std::vector<std::size_t> order = cluster.indices;
  // Compares start times only; events that start together keep the cluster's order, as the sort is
  // stable.
  auto earlier = [&](std::size_t a, std::size_t b) {
    return events[a].timestamp_start < events[b].timestamp_start;
  };
  // Most clusters are in time order already; the sort would only take a buffer to find so.
  if (!std::is_sorted(order.begin(), order.end(), earlier))
    std::stable_sort(order.begin(), order.end(), earlier);
  std::vector<const Event*> ordered;
  ordered.reserve(order.size());
  for (std::size_t index : order) ordered.push_back(&events[index]);

  Tally tally;
  // Counting in time order makes the first project, app and domain in the tally the earliest ones.
  for (std::size_t index : order)
    count_event(events[index], host_from(window.features(index), window.terms), tally);
  ThreadSummary& summary = tally.summary;

  std::size_t located =
      std::count_if(ordered.begin(), ordered.end(), [](const Event* e) { return has_locator(*e); });
  // One page visit alone makes no thread, but one screenshot, document or download does, and so do
  // two events that each have a title, address, path or screenshot.
  if (located < 2 && summary.screenshots == 0 && summary.documents == 0 && summary.downloads == 0)
    return std::nullopt;

  summary.active_minutes = active_minutes(ordered);
  summary.kind = kind_of(tally, ordered.size());
  // Uses the full list of domains, before it is cut to 10 below, so the labels of every host are
  // kept out of the words.
  std::vector<std::string> words = thread_words(order, window, tally.domains);

  ActivityThread thread;
  thread.title = thread_title(tally, summary.kind, words);
  thread.start_time = ordered.front()->timestamp_start;
  thread.end_time = ordered.front()->timestamp_end.value_or(ordered.front()->timestamp_start);
  thread.event_ids.reserve(ordered.size());
  for (const Event* e : ordered) {
    // The last event to start need not be the last to end: 09:00 to 10:00 followed by 09:30 to
    // 09:35 ends at 10:00.
    thread.end_time = std::max(thread.end_time, e->timestamp_end.value_or(e->timestamp_start));
    thread.event_ids.push_back(e->id);
  }
  // Cut only after the title has been made from the words; the most frequent ones stay.
  if (words.size() > kMaxKeywords) words.resize(kMaxKeywords);
  thread.keywords = std::move(words);
  if (tally.domains.size() > kMaxDomains) tally.domains.resize(kMaxDomains);
  if (tally.apps.size() > kMaxApps) tally.apps.resize(kMaxApps);
  thread.domains = std::move(tally.domains);
  thread.apps = std::move(tally.apps);
  // Moved last among the tally's parts, since the title above still reads the kind from it.
  thread.summary = std::move(summary);
  thread.confidence = confidence(window, cluster);
  return thread;
}

}  // namespace vellumark
