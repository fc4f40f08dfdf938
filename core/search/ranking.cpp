/*
 * Builds the ordered hit list for a search. With words, rank_hits loads the scored candidates;
 * without, it lists recent events. Both get a recency bonus, but sorting, boosts, the version lift
 * and the exact-first step apply to searches with words, and legacy mode stops after the sort. The
 * order of steps matters: boost and prefer_newest_versions look at the head of the list and need
 * it sorted, and remove_duplicates keeps the first hit of each key, so it has to run last.
 */
#include "core/search/ranking.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>

#include "core/base/unicode.h"
#include "core/search/query.h"
#include "core/store/event_listings.h"
#include "core/text/doctype.h"

namespace vellumark {
namespace {

// How many hits from the top are looked at for boosts and versions. Hits further down keep their
// scores, but the sort afterwards covers the whole list, so they can still change places.
constexpr size_t kBoostWindow = 120;

// Words that tell versions of a document apart, or that cameras and programs put in names, and so
// say nothing about which document it is. They are compared with a lower-cased name, so entries
// must be lower case.
constexpr std::string_view kNoiseWords[] = {
    "final", "draft",  "copy",    "new",        "old",      "latest",   "version", "ver",
    "rev",   "edited", "updated", "backup",     "signed",   "scan",     "img",     "image",
    "dsc",   "photo",  "pxl",     "screenshot", "untitled", "document", "download"};

// An extension not listed here, such as "svg", gets no picture boost.
constexpr std::string_view kPictureExtensions[] = {"jpg",  "png",  "gif",  "tif",  "bmp",
                                                   "jpeg", "webp", "heic", "heif", "tiff"};

template <typename Range>
bool contains(const Range& range, std::string_view value) {
  return std::find(std::begin(range), std::end(range), value) != std::end(range);
}

// The sort is stable, so hits with equal scores keep the order the previous step gave them and
// results do not vary between runs.
void sort_by_score(std::vector<Hit>& hits) {
  if (hits.size() < 2) return;
  std::stable_sort(hits.begin(), hits.end(),
                   [](const Hit& a, const Hit& b) { return a.score > b.score; });
}

// "report_final_v2.pdf" and "report-draft.pdf" both read "report pdf": the name's runs of
// letters of three or more, without noise words, and the extension. Empty: no version name.
std::string version_name(const Event& e) {
  auto name = e.file_name();
  if (!name) return {};
  size_t dot = name->rfind('.');
  if (dot == std::string::npos) return {};
  std::string stem = to_lower(std::string_view(*name).substr(0, dot));
  std::string ext = to_lower(std::string_view(*name).substr(dot + 1));
  std::string words;
  std::string run;
  size_t run_chars = 0;
  // Ends the current run of letters. Length is counted in characters, not bytes, so two accented
  // letters are still too short. In "report_final_v2", "report" is kept, "final" is noise and "v"
  // is too short.
  auto flush = [&] {
    if (run_chars >= 3 && !contains(kNoiseWords, run)) {
      if (!words.empty()) words += ' ';
      words += run;
    }
    run.clear();
    run_chars = 0;
  };
  size_t pos = 0;
  while (pos < stem.size()) {
    size_t start = pos;
    char32_t c = decode_utf8(stem, pos);
    if (is_alphabetic(c) && !is_numeric(c)) {
      run.append(stem, start, pos - start);
      ++run_chars;
    } else {
      flush();
    }
  }
  // A run that reaches the end of the name has no separator after it to end it.
  flush();
  // Without this, names such as "IMG_2041.jpg" and "IMG_2044.jpg" would share a name made of the
  // extension alone and count as versions of one picture.
  if (words.empty()) return {};
  return words + " " + ext;
}

// Tells whether two events share enough words to be versions of one text. Under eight words there
// is too little to judge by, so the names alone decide; that test also keeps the divisor above
// zero. The overlap is measured against the smaller set, so a version that has grown still passes:
// 4 shared words of 10 and 50 give 0.4.
bool similar_sets(const std::set<std::string>& a, const std::set<std::string>& b) {
  if (a.size() < 8 || b.size() < 8) return true;
  size_t both = 0;
  for (const std::string& w : a) both += b.count(w);
  return static_cast<double>(both) / static_cast<double>(std::min(a.size(), b.size())) >= 0.4;
}

// Raises scores by factors that multiply: a download of a wanted document kind gets 1.04 x 1.25 =
// 1.3. The kind factor is given once, however many of the kinds match.
void boost(std::vector<Hit>& hits, const std::vector<std::string>& terms) {
  std::vector<DocKind> kinds = doc_kinds_of(terms);
  bool media = is_media_query(terms);
  size_t n = std::min(hits.size(), kBoostWindow);
  for (size_t i = 0; i < n; ++i) {
    Hit& h = hits[i];
    SourceType s = h.event.source_type;
    if (s == SourceType::download) h.score *= 1.04;
    if (!kinds.empty() &&
        (s == SourceType::file || s == SourceType::screenshot || s == SourceType::download ||
         s == SourceType::document || s == SourceType::note)) {
      for (DocKind k : kinds) {
        if (matches_doc_kind(h.event, k)) {
          h.score *= 1.25;
          break;
        }
      }
    }
    if (media) {
      auto ext = h.event.file_ext();
      if (s == SourceType::screenshot || (ext && contains(kPictureExtensions, *ext)))
        h.score *= 1.5;
    }
  }
  sort_by_score(hits);
}

// Puts the newest version of a document just ahead of its older ones. Groups hold positions in
// `hits`, so nothing may be reordered until the loop over the groups is done.
void prefer_newest_versions(std::vector<Hit>& hits) {
  size_t n = std::min(hits.size(), kBoostWindow);
  std::map<std::string, std::vector<size_t>> groups;
  for (size_t i = 0; i < n; ++i) {
    SourceType s = hits[i].event.source_type;
    if (s == SourceType::browser || s == SourceType::screenshot) continue;
    std::string name = version_name(hits[i].event);
    if (!name.empty()) groups[name].push_back(i);
  }
  bool changed = false;
  for (const auto& [name, members] : groups) {
    if (members.size() < 2) continue;
    double best = -DBL_MAX;
    for (size_t i : members)
      if (!std::isnan(hits[i].score)) best = std::max(best, hits[i].score);
    size_t newest = members.front();
    // With >=, the later of two equal timestamps in the list is taken.
    for (size_t i : members)
      if (hits[i].event.timestamp_start >= hits[newest].event.timestamp_start) newest = i;
    std::set<std::string> newest_words = event_word_set(hits[newest].event);
    bool newer_version = false;
    // One older member with similar text is enough to count the newest as a new version.
    for (size_t i : members) {
      if (i == newest) continue;
      if (similar_sets(newest_words, event_word_set(hits[i].event))) {
        newer_version = true;
        break;
      }
    }
    double& score = hits[newest].score;
    // The newest must already be close. With a best of 1.0, a score of 0.7 becomes 1.001, while
    // 0.55 stays as it is; one already ahead by that margin is left alone. A NaN score fails both
    // comparisons.
    if (newer_version && score >= 0.6 * best && score < 1.001 * best) {
      score = 1.001 * best;
      changed = true;
    }
  }
  if (changed) sort_by_score(hits);
}

// The first hit of each key stays, so the better-placed copy survives. The key is built before the
// hit is moved from.
void remove_duplicates(std::vector<Hit>& hits) {
  std::set<std::string> seen;
  std::vector<Hit> kept;
  kept.reserve(hits.size());
  for (Hit& h : hits)
    if (seen.insert(event_dedup_key(h.event)).second) kept.push_back(std::move(h));
  hits = std::move(kept);
}

}  // namespace

// Events with none of the three references are the same when application and window title agree;
// if those are missing too, they share the key "|".
std::string event_dedup_key(const Event& e) {
  if (e.url) return *e.url;
  if (e.file_path) return *e.file_path;
  if (e.screenshot_reference) return *e.screenshot_reference;
  return e.application_key.value_or("") + "|" + e.window_title.value_or("");
}

double recency_bonus(std::chrono::milliseconds age, SourceType source, bool legacy) {
  // An event dated in the future (a wrong clock) counts as brand new, so the divisor
  // below stays at least 1 and the bonus finite.
  std::int64_t seconds = std::max<std::int64_t>(age.count() / 1000, 0);
  std::int64_t hours = seconds / 3600;
  // Age in months of 30 days, starting at 1: a new event gets 0.00005, one of 30 days 0.000025.
  // That is enough to settle near ties and little else. Legacy mode starts from 0.002 and adds a
  // flat 0.002, whatever the age, for three sources.
  double months = static_cast<double>(hours) / 24 / 30 + 1;
  if (!legacy) return 0.00005 / months;
  double bonus = 0.002 / months;
  if (source == SourceType::screenshot || source == SourceType::download ||
      source == SourceType::document)
    bonus += 0.002;
  return bonus;
}

Result<RankedHits> rank_hits(Store& store, const CandidateSet& candidates,
                             const std::vector<std::string>& terms, const EventFilter& filter,
                             const std::vector<QueryKind>& kinds, DateTime now,
                             const SearchOptions& options) {
  RankedHits out;
  std::vector<Hit>& hits = out.hits;
  if (!terms.empty()) {
    std::vector<std::int64_t> ids;
    ids.reserve(candidates.scores.size());
    for (const auto& [id, score] : candidates.scores) ids.push_back(id);
    std::sort(ids.begin(), ids.end());  // a fixed order, whatever the map's
    auto events = events_by_ids(store, ids);
    if (!events) return fail(events.error());
    for (Event& e : *events) {
      // The ids were taken from this map, so at() finds the entry; it is read before the event is
      // moved into the hit.
      const CandidateScore& c = candidates.scores.at(e.id);
      std::string by = c.by_keyword && c.by_meaning ? "both" : c.by_keyword ? "exact" : "semantic";
      hits.push_back({std::move(e), c.score, std::move(by)});
    }
  } else {
    // The filter is used on this path alone; candidates are taken as they come. All scores start
    // at 0 and are not sorted later, so the order of recent_events stands.
    auto events = recent_events(store, filter, 300, std::nullopt);
    if (!events) return fail(events.error());
    for (Event& e : *events) hits.push_back({std::move(e), 0.0, "time"});
  }

  if (std::find(kinds.begin(), kinds.end(), QueryKind::Code) != kinds.end())
    std::erase_if(hits, [](const Hit& h) { return !h.event.is_coding(); });

  for (Hit& h : hits)
    h.score += recency_bonus(now - h.event.timestamp_start, h.event.source_type, options.legacy);

  if (!terms.empty()) {
    sort_by_score(hits);
    if (!options.legacy) {
      boost(hits, terms);
      prefer_newest_versions(hits);
      if (!options.no_exact_first) {
        auto exact = [&](const Hit& h) { return candidates.all_terms_ids.count(h.event.id) > 0; };
        // Asked of the hits left after the code filter, so `exact` is not set for a match that was
        // dropped. The partition is stable, which keeps both parts in score order.
        if (std::any_of(hits.begin(), hits.end(), exact)) {
          out.exact = true;
          std::stable_partition(hits.begin(), hits.end(), exact);
        }
      }
    }
  }
  remove_duplicates(hits);
  return out;
}

}  // namespace vellumark
