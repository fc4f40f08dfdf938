/*
 * Turns a ranked list of hits into the finished search answer, and that answer into JSON. Control
 * runs through assemble_response: it counts the facets over all hits, narrows them to the chosen
 * kind, picks the best files, cuts to the limit, and only then reads threads and neighbours from
 * the store. One ThreadScores lives for that call; the hits feed it first, the query words second,
 * and thread_hits ranks what it gathered. The JSON has two writers, to_json building a value and
 * append_response_json writing text, and both must give the same members in the same order.
 */
#include "core/search/response.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/base/unicode.h"
#include "core/store/event_listings.h"
#include "core/store/thread_reads.h"
#include "core/text/snippet.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

constexpr std::size_t kTopFiles = 5;
constexpr std::size_t kRelated = 4;
constexpr std::size_t kPreview = 6;
constexpr std::size_t kThreadHits = 3;
constexpr std::size_t kRecentThreads = 400;

OrderedJson events_json(const std::vector<Event>& events) {
  OrderedJson out = OrderedJson::array();
  for (const Event& e : events) out.push_back(to_json(e));
  return out;
}

// A file qualifies at once. A picture or video does so only when the query asks for media or its
// trimmed text has at least 40 characters, so a photo whose text is just "beach" stays out of an
// ordinary search.
bool is_top_file(const Hit& h, bool media_query, bool exact, const CandidateSet& candidates) {
  bool qualifies = event_matches_kind(h.event, "files");
  if (!qualifies && event_matches_kind(h.event, "media")) {
    qualifies =
        media_query || (h.event.extracted_text && char_count(trim(*h.event.extracted_text)) >= 40);
  }
  return qualifies && (!exact || candidates.all_terms_ids.count(h.event.id) > 0);
}

// Leaves the thread null and the related list empty. Quick mode and the best files use it as it
// is, while hits_with_threads fills in the rest.
SearchHit plain_hit(const Hit& h, const std::vector<std::string>& highlight) {
  return SearchHit{h.event,      h.score, h.matched_by,
                   std::nullopt, {},      make_snippet(h.event, highlight)};
}

// Threads loaded for this search, with the score each has gathered. The threads scored by
// their keywords come without their event ids, which only the few that are shown need: read
// for each of the hundreds of recent threads, the ids were most of a broad search's time.
struct ThreadScores {
  // A null value records that the store has no such thread, so a second request for the id does
  // not read the store again.
  std::map<std::int64_t, std::optional<ActivityThread>> cache;
  // Ids of cached threads whose event_ids are still to be read. An id leaves the set when get()
  // fills the thread in.
  std::set<std::int64_t> without_ids;
  std::map<std::int64_t, double> scores;
  std::vector<std::int64_t> order;  // first-scored first

  // The thread with its event ids; null when it is not stored.
  Result<const ActivityThread*> get(Store& store, std::int64_t id) {
    auto it = cache.find(id);
    if (it == cache.end()) {
      auto loaded = thread(store, id);
      if (!loaded) return fail(loaded.error());
      it = cache.emplace(id, std::move(*loaded)).first;
    }
    if (it->second && without_ids.erase(id) > 0) {
      auto filled = thread_event_ids(store, std::move(*it->second));
      if (!filled) return fail(filled.error());
      it->second = std::move(*filled);
    }
    // The pointer leads into the map, whose nodes stay put when others are inserted, so it remains
    // valid while later threads are loaded.
    return it->second ? &*it->second : nullptr;
  }
  // Amounts add up: two hits of 0.03 and 0.02 in one thread give it 0.05. Only the first amount
  // places the id in `order`, which later settles equal scores.
  void add(std::int64_t id, double amount) {
    auto [it, inserted] = scores.emplace(id, 0.0);
    if (inserted) order.push_back(id);
    it->second += amount;
  }
};

// Maps the hits' events to their threads with one query for all of them. Events in no thread are
// simply absent from the map. The list must not be empty, which hits_with_threads checks
// beforehand.
Result<std::map<std::int64_t, std::int64_t>> threads_of(Store& store,
                                                        const std::vector<Hit>& hits) {
  std::map<std::int64_t, std::int64_t> out;
  auto stmt =
      store.conn().prepare("SELECT event_id, thread_id FROM thread_events WHERE event_id IN (" +
                           placeholders(hits.size()) + ")");
  if (!stmt) return fail(stmt.error());
  for (size_t i = 0; i < hits.size(); ++i)
    if (auto b = stmt->bind(static_cast<int>(i + 1), hits[i].event.id); !b) return fail(b.error());
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    out[stmt->int64(0)] = stmt->int64(1);
  }
  return out;
}

// Keeps the order of the hits and gives each its thread and up to four neighbours from it. As a
// side effect each hit with a thread adds its score to `threads`, so only hits that survived the
// limit lift a thread.
Result<std::vector<SearchHit>> hits_with_threads(Store& store, const std::vector<Hit>& hits,
                                                 const std::vector<std::string>& highlight,
                                                 ThreadScores& threads) {
  std::vector<SearchHit> out;
  if (hits.empty()) return out;
  auto map = threads_of(store, hits);
  if (!map) return fail(map.error());
  for (const Hit& h : hits) {
    SearchHit hit = plain_hit(h, highlight);
    auto tid = map->find(h.event.id);
    if (tid != map->end()) {
      auto t = threads.get(store, tid->second);
      if (!t) return fail(t.error());
      if (*t != nullptr) {
        const ActivityThread& th = **t;
        // The floor of 0.001 lets a thread count even when its hit scored zero.
        threads.add(th.id, std::max(h.score, 0.001));
        hit.thread = HitThread{th.id, th.title, th.start_time, th.end_time};
        const std::vector<std::int64_t>& ids = th.event_ids;
        auto at = std::find(ids.begin(), ids.end(), h.event.id);
        size_t p = at == ids.end() ? 0 : static_cast<size_t>(at - ids.begin());
        std::vector<std::int64_t> around;
        // Takes up to three events on either side. With p = 5 of 10 ids this visits 2 to 8 and
        // leaves out 5, giving six candidates for four places. The test on p keeps the unsigned
        // subtraction from wrapping near the start.
        for (size_t i = p >= 3 ? p - 3 : 0; i < std::min(p + 4, ids.size()); ++i)
          if (ids[i] != h.event.id) around.push_back(ids[i]);
        auto related = events_by_ids(store, around);
        if (!related) return fail(related.error());
        for (Event& e : *related) {
          // System events are passed over before the count is looked at, so they take none of the
          // four places.
          if (e.source_type == SourceType::system) continue;
          if (hit.related.size() == kRelated) break;
          hit.related.push_back(std::move(e));
        }
      }
    }
    out.push_back(std::move(hit));
  }
  return out;
}

// Gives each thread up to 0.02 for the share of query stems found among its keywords. For "budget
// review" a thread with both words gains 0.02, one with only "budget" 0.01. These amounts join
// whatever the thread's hits already added.
Result<void> score_threads_by_words(Store& store, const std::vector<std::string>& terms,
                                    const ParsedQuery& parsed, ThreadScores& threads) {
  std::vector<std::string> stems;
  for (const std::string& t : terms) stems.push_back(stem(t));
  auto recent = recent_thread_rows(store, kRecentThreads);
  if (!recent) return fail(recent.error());
  for (ActivityThread& th : *recent) {
    // The range is half open: a thread ending exactly at its start is kept, one starting exactly
    // at its end is not.
    if (parsed.range && (th.end_time < parsed.range->start || th.start_time >= parsed.range->end))
      continue;
    std::set<std::string> keyword_stems;
    for (const std::string& k : th.keywords)
      for (const std::string& w : tokenize(k, false)) keyword_stems.insert(stem(w));
    size_t matches = 0;
    for (const std::string& s : stems) matches += keyword_stems.count(s);
    // This also covers an empty list of terms, for which the division below would be by zero.
    if (matches == 0) continue;
    threads.add(th.id, 0.02 * static_cast<double>(matches) / static_cast<double>(stems.size()));
    // The id is copied before the thread is moved. try_emplace leaves an entry already in the
    // cache alone, so a thread that a hit loaded with its ids keeps them and is not marked.
    std::int64_t id = th.id;
    if (threads.cache.try_emplace(id, std::move(th)).second) threads.without_ids.insert(id);
  }
  return {};
}

// The best-scored threads, each with its first events. Only the threads kept are completed
// with their event ids and previews; the order (score, then first scored) does not depend
// on them.
Result<std::vector<ThreadHit>> thread_hits(Store& store, ThreadScores& threads) {
  // Walking `order` instead of the score map gives the stable sort its tie rule. As hits are
  // scored before words, a hit's thread comes ahead of an equally scored one found by its keywords
  // alone.
  std::vector<std::pair<std::int64_t, double>> ranked;
  for (std::int64_t id : threads.order) {
    auto it = threads.cache.find(id);
    if (it == threads.cache.end() || !it->second) continue;
    ranked.emplace_back(id, threads.scores[id]);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  if (ranked.size() > kThreadHits) ranked.resize(kThreadHits);
  std::vector<ThreadHit> out;
  for (const auto& [id, score] : ranked) {
    auto t = threads.get(store, id);
    if (!t) return fail(t.error());
    if (*t == nullptr) continue;
    ThreadHit hit{**t, score, {}};
    std::vector<std::int64_t> first(
        hit.thread.event_ids.begin(),
        hit.thread.event_ids.begin() + std::min(kPreview, hit.thread.event_ids.size()));
    // A preview that cannot be read is left empty and the thread is still answered, unlike the
    // other store errors here, which end the search.
    if (auto preview = events_by_ids(store, first)) hit.preview = std::move(*preview);
    out.push_back(std::move(hit));
  }
  return out;
}

}  // namespace

namespace {

OrderedJson thread_json(const std::optional<HitThread>& thread) {
  if (!thread) return nullptr;
  return OrderedJson{{"id", thread->id},
                     {"title", thread->title},
                     {"start_time", format_rfc3339(thread->start_time)},
                     {"end_time", format_rfc3339(thread->end_time)}};
}

OrderedJson facets_json(const std::vector<Facet>& facets) {
  OrderedJson out = OrderedJson::array();
  for (const Facet& f : facets)
    out.push_back(OrderedJson{{"id", f.id}, {"label", f.label}, {"count", f.count}});
  return out;
}

OrderedJson applied_json(const std::vector<AppliedFilter>& applied) {
  OrderedJson out = OrderedJson::array();
  for (const AppliedFilter& a : applied) out.push_back(to_json(a));
  return out;
}

}  // namespace

OrderedJson to_json(const SearchHit& hit) {
  OrderedJson j = OrderedJson::object();
  j["event"] = to_json(hit.event);
  j["score"] = hit.score;
  j["matched_by"] = hit.matched_by;
  j["thread"] = thread_json(hit.thread);
  j["related"] = events_json(hit.related);
  j["snippet"] = optional_text(hit.snippet);
  return j;
}

namespace {

// A small value as dump() writes it; false where a text in it is not valid UTF-8.
bool append_dumped(std::string& out, const OrderedJson& value) {
  // dump() throws on text that is not UTF-8. It finishes its own string before anything is
  // appended, so a failing value adds nothing to `out`.
  try {
    out += value.dump();
  } catch (const OrderedJson::exception&) {
    return false;
  }
  return true;
}

// A JSON array of the items, each written by `write`.
template <class T, class Write>
bool append_list(std::string& out, const std::vector<T>& items, Write write) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    if (!write(out, items[i])) return false;
  }
  out += ']';
  return true;
}

bool append_events(std::string& out, const std::vector<Event>& events) {
  return append_list(out, events,
                     [](std::string& o, const Event& e) { return append_event_json(o, e); });
}

// Members in the order of to_json(const SearchHit&).
bool append_hit(std::string& out, const SearchHit& hit) {
  out += "{\"event\":";
  if (!append_event_json(out, hit.event)) return false;
  out += ",\"score\":";
  if (!append_dumped(out, OrderedJson(hit.score))) return false;
  out += ",\"matched_by\":";
  if (!append_dumped(out, OrderedJson(hit.matched_by))) return false;
  out += ",\"thread\":";
  if (!append_dumped(out, thread_json(hit.thread))) return false;
  out += ",\"related\":";
  if (!append_events(out, hit.related)) return false;
  out += ",\"snippet\":";
  if (!append_dumped(out, optional_text(hit.snippet))) return false;
  out += '}';
  return true;
}

bool append_hits(std::string& out, const std::vector<SearchHit>& hits) {
  return append_list(out, hits, append_hit);
}

// Members in the order of to_json(const SearchResponse&).
bool append_members(std::string& out, const SearchResponse& r) {
  out += "{\"parsed\":";
  if (!append_dumped(out, to_json(r.parsed))) return false;
  out += ",\"facets\":";
  if (!append_dumped(out, facets_json(r.facets))) return false;
  out += ",\"total\":";
  out += OrderedJson(r.total).dump();
  out += ",\"threads\":[";
  for (std::size_t i = 0; i < r.threads.size(); ++i) {
    const ThreadHit& t = r.threads[i];
    if (i) out += ',';
    out += "{\"thread\":";
    if (!append_dumped(out, to_json(t.thread))) return false;
    out += ",\"score\":";
    out += OrderedJson(t.score).dump();
    out += ",\"preview\":";
    if (!append_events(out, t.preview)) return false;
    out += '}';
  }
  out += "],\"results\":";
  if (!append_hits(out, r.results)) return false;
  out += ",\"applied\":";
  if (!append_dumped(out, applied_json(r.applied))) return false;
  out += ",\"top_files\":";
  if (!append_hits(out, r.top_files)) return false;
  out += ",\"files_total\":";
  out += OrderedJson(r.files_total).dump();
  out += ",\"highlight\":";
  if (!append_dumped(out, OrderedJson(r.highlight))) return false;
  out += ",\"semantic_available\":";
  out += r.semantic_available ? "true" : "false";
  out += '}';
  return true;
}

}  // namespace

bool append_response_json(std::string& out, const SearchResponse& response) {
  const std::size_t before = out.size();
  if (append_members(out, response)) return true;
  out.resize(before);
  return false;
}

OrderedJson to_json(const SearchResponse& r) {
  OrderedJson j = OrderedJson::object();
  j["parsed"] = to_json(r.parsed);
  j["facets"] = facets_json(r.facets);
  j["total"] = r.total;
  OrderedJson threads = OrderedJson::array();
  for (const ThreadHit& t : r.threads)
    threads.push_back(OrderedJson{
        {"thread", to_json(t.thread)}, {"score", t.score}, {"preview", events_json(t.preview)}});
  j["threads"] = std::move(threads);
  OrderedJson results = OrderedJson::array();
  for (const SearchHit& h : r.results) results.push_back(to_json(h));
  j["results"] = std::move(results);
  j["applied"] = applied_json(r.applied);
  OrderedJson top = OrderedJson::array();
  for (const SearchHit& h : r.top_files) top.push_back(to_json(h));
  j["top_files"] = std::move(top);
  j["files_total"] = r.files_total;
  j["highlight"] = r.highlight;
  j["semantic_available"] = r.semantic_available;
  return j;
}

// One hit may count under several kinds, so the sum can exceed the number of hits. Kinds without
// hits stay in with zero, which keeps each kind at a fixed index.
std::vector<Facet> count_facets(const std::vector<Hit>& hits) {
  std::vector<Facet> out;
  for (const ResultKind& kind : result_kinds()) {
    Facet f{std::string(kind.id), std::string(kind.label), 0};
    for (const Hit& h : hits) f.count += event_matches_kind(h.event, kind.id) ? 1 : 0;
    out.push_back(std::move(f));
  }
  return out;
}

// Consumes `in`, moving its parts into the response. `candidates` must be set when there are
// words, no kind and no legacy option, since the best files read it.
Result<SearchResponse> assemble_response(Store& store, AssemblyInput in) {
  SearchResponse r;
  std::vector<Hit>& hits = in.ranked.hits;
  // Counted before the kind removes hits and before the caller's facets replace these, so
  // files_total speaks of the hits that were passed in.
  r.facets = count_facets(hits);
  r.files_total = r.facets.front().count;
  if (in.facets) r.facets = std::move(*in.facets);
  if (in.kind)
    std::erase_if(hits, [&](const Hit& h) { return !event_matches_kind(h.event, *in.kind); });
  // Taken after the kind but before the limit: six hits with a limit of 0 give no results and a
  // total of 6.
  r.total = hits.size();

  // Picked while the hits are still in rank order and uncut, so a best file may lie beyond the
  // limit and be missing from the results.
  if (!in.terms.empty() && !in.kind && !in.options.legacy) {
    bool media = is_media_query(in.terms);
    for (const Hit& h : hits) {
      if (r.top_files.size() == kTopFiles) break;
      if (is_top_file(h, media, in.ranked.exact, *in.candidates))
        r.top_files.push_back(plain_hit(h, in.highlight));
    }
  }
  if (in.options.newest_first && hits.size() >= 2)
    std::stable_sort(hits.begin(), hits.end(), [](const Hit& a, const Hit& b) {
      return a.event.timestamp_start > b.event.timestamp_start;
    });
  if (hits.size() > in.limit) hits.resize(in.limit);

  if (in.options.quick) {
    for (const Hit& h : hits) r.results.push_back(plain_hit(h, in.highlight));
  } else {
    ThreadScores threads;
    auto results = hits_with_threads(store, hits, in.highlight, threads);
    if (!results) return fail(results.error());
    r.results = std::move(*results);
    if (!in.terms.empty()) {
      if (auto s = score_threads_by_words(store, in.terms, in.parsed, threads); !s)
        return fail(s.error());
    }
    auto kept = thread_hits(store, threads);
    if (!kept) return fail(kept.error());
    r.threads = std::move(*kept);
    if (in.kind) r.threads.clear();
  }
  r.parsed = std::move(in.parsed);
  r.applied = std::move(in.applied);
  r.highlight = std::move(in.highlight);
  r.semantic_available = in.embedder_present;
  return r;
}

}  // namespace vellumark
