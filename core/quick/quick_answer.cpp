/*
 * Turns one typed query into a QuickReply by trying several readings in a fixed order. A leading
 * "clip", a calculation, a unit conversion and a "latest ..." phrase each end the work early with
 * their own kind of reply. Any other query gets top hits from the given items, then a possible
 * answer read out of a document, then files, pictures, pages and folders from the main search. The
 * answer has to be in the reply before main_search runs, because that step removes the answering
 * document from the file list. Store and search failures travel up as Result errors, and the
 * to_json functions at the end turn the reply into JSON.
 */
#include "core/quick/quick_answer.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/engine/engine.h"
#include "core/quick/calc.h"
#include "core/quick/quick_recent.h"
#include "core/search/query.h"
#include "core/search/search.h"
#include "core/store/event_listings.h"
#include "core/text/classify.h"
#include "core/text/dates.h"
#include "core/text/due.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

constexpr std::size_t kClipLimit = 8;
// Far more than the five or six shown, because hits of the wrong kind are dropped after the
// search.
constexpr std::size_t kLatestSearchLimit = 60;
constexpr std::size_t kAnswerSearchLimit = 12;
// Also larger than the lists it fills, since one response is divided into files on one side and
// pictures and pages on the other.
constexpr std::size_t kMainSearchLimit = 40;
constexpr std::size_t kMaxTopHits = 4;
constexpr std::size_t kMaxFiles = 5;
constexpr std::size_t kMaxPicturesPages = 4;
constexpr std::size_t kMaxFolders = 3;
// Up to this many paths holding a word are taken from the trigram index and sorted.
constexpr std::int64_t kIndexedPathsLimit = 20'000;

// ---- Patterns ----

const Regex& latest_pattern() {
  // Group 1 is the noun and group 2 everything after it: "my latest screenshots from paris" gives
  // "screenshots" and " from paris". The \b after the noun keeps "new sitemap" from being read as
  // "new site". The pattern is built once, on first use.
  static const Regex re(
      R"(^\s*(?:the\s+|my\s+)?(?:latest|newest|most\s+recent|recent|last|new|just)\s+)"
      R"((screen\s?shots?|snips?|downloads?|downloaded\s+files?|pdfs?|images?|photos?|)"
      R"(pictures?|pics?|pages?|websites?|sites?|tabs?|links?|files?|documents?|docs?|)"
      R"(copied\s+text|copies|clipboard)\b(.*)$)",
      Regex::kCaseless);
  return re;
}

// The words that only lead into the topic of a latest-items question ("that i downloaded
// from", "named"). The linking word must end at a word boundary, so that the topic
// "online banking" keeps its "on" and "offers" its "of".
const Regex& lead_in_pattern() {
  // Each part is optional, so the pattern also matches text without a lead-in and then removes at
  // most leading spaces. " that i downloaded from paris" loses everything before "paris".
  static const Regex re(R"(^\s*(?:(?:that\s+|which\s+)?i\s+(?:just\s+)?)"
                        R"((?:took|downloaded|saved|opened|visited|copied|made|got)\b)?)"
                        R"(\s*(?:(?:of|from|about|with|for|on|named|called)\b)?\s*)",
                        Regex::kCaseless);
  return re;
}

const Regex& amount_question() {
  // Anchored at the start, so "total of" later in a sentence does not make it an amount question.
  static const Regex re(
      R"(^\s*(how much|what(?:'s| is| was)? the (?:total|amount|cost|price|bill)|)"
      R"(what did i pay|total of|amount of)\b)",
      Regex::kCaseless);
  return re;
}

const Regex& date_question() {
  static const Regex re(R"(^\s*(when|what date|which date|what day|by when)\b)", Regex::kCaseless);
  return re;
}

// ---- Hits ----

SearchHit hit_of(Event event) {
  // Wraps an event that came from a plain listing. There is no search rank to report, so the score
  // is 0 and the match is put down to time.
  SearchHit hit;
  hit.event = std::move(event);
  hit.score = 0;
  hit.matched_by = "time";
  return hit;
}

std::vector<SearchHit> hits_of(std::vector<Event> events) {
  std::vector<SearchHit> hits;
  hits.reserve(events.size());
  for (auto& e : events) hits.push_back(hit_of(std::move(e)));
  return hits;
}

bool is_file_source(SourceType s) {
  return s == SourceType::file || s == SourceType::download || s == SourceType::document ||
         s == SourceType::note;
}

std::size_t facet_count(const SearchResponse& response, std::string_view id) {
  for (const auto& f : response.facets)
    if (f.id == id) return f.count;
  // A facet missing from the response counts as zero, so callers can add counts up without
  // checking.
  return 0;
}

// ---- Copied text ----

Result<QuickReply> copied_reply(Store& store, Embedder* embedder, std::string_view rest,
                                const LocalNow& now, QuickSwitches switches, QuickReply reply) {
  // Set on both paths below, so the reply is marked as copied text even when nothing is found.
  reply.clip_mode = true;
  if (rest.empty()) {
    EventFilter filter;
    filter.sources = {SourceType::clipboard};
    auto events = recent_events(store, filter, kClipLimit, std::nullopt);
    if (!events) return fail("could not list copied text", events.error());
    // References to screenshots are dropped after the limit was applied, so fewer than eight
    // entries may remain. The total is therefore taken from the list that is left.
    for (auto& e : *events)
      if (!e.screenshot_reference) reply.copied.push_back(hit_of(std::move(e)));
    reply.total = reply.copied.size();
    return reply;
  }
  SearchOptions options;
  options.kind = "copied";
  options.no_time = switches.no_time;
  options.no_source = switches.no_source;
  options.quick = true;
  auto response = search_memory(store, embedder, rest, now, kClipLimit, options);
  if (!response) return fail("could not search copied text", response.error());
  reply.copied = std::move(response->results);
  reply.applied = std::move(response->applied);
  reply.highlight = std::move(response->highlight);
  // Here the total comes from the search and can be larger than the eight hits asked for.
  reply.total = response->total;
  return reply;
}

// ---- Latest items ----

QuickKind kind_of_noun(std::string_view noun) {
  // Lower-cased and without its spaces, so that "Screen Shots" reads as "screenshots".
  const std::string lower = to_lower(noun);
  std::string n;
  // decode_utf8 moves pos past one code point, and the bytes from start to pos are kept unless
  // that code point is white space. Working by code points keeps a multi-byte character whole.
  for (size_t pos = 0; pos < lower.size();) {
    const size_t start = pos;
    if (!is_white_space(decode_utf8(lower, pos))) n.append(lower, start, pos - start);
  }
  auto starts = [&](std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return n.starts_with(p); });
  };
  // Prefixes cover singular, plural and longer forms at once: "downloaded files" becomes
  // "downloadedfiles" and is read as downloads.
  if (starts({"screenshot", "snip"})) return QuickKind::screenshots;
  if (starts({"download"})) return QuickKind::downloads;
  if (starts({"pdf"})) return QuickKind::pdfs;
  if (starts({"image", "photo", "picture", "pic"})) return QuickKind::pictures;
  if (starts({"page", "website", "site", "tab", "link"})) return QuickKind::pages;
  if (starts({"copied", "copies", "clipboard"})) return QuickKind::copied;
  // What is left of the nouns in latest_pattern is files, documents and docs.
  return QuickKind::files;
}

// Decides both how many items latest_reply keeps and which list of the reply receives them, so the
// two choices stay in step.
bool listed_as_pictures_pages(QuickKind kind) {
  return kind == QuickKind::screenshots || kind == QuickKind::pictures || kind == QuickKind::pages;
}

Result<QuickReply> latest_reply(Store& store, Embedder* embedder, const RegexMatch& match,
                                const LocalNow& now, QuickSwitches switches, QuickReply reply) {
  const QuickKind kind = kind_of_noun(match.group(1));
  // Six items for the pictures and pages list, five for files and copied text.
  const std::size_t length = listed_as_pictures_pages(kind) ? 6 : 5;

  std::string_view rest = match.group(2);
  std::string topic(rest);
  // Cuts the lead-in out of the rest. If nothing but lead-in words and spaces was typed, the topic
  // ends up empty and the plain listing below is used.
  if (auto lead = lead_in_pattern().find(rest))
    topic = std::string(rest.substr(0, lead->start())) + std::string(rest.substr(lead->end()));
  topic = std::string(trim(topic));

  std::vector<SearchHit> hits;
  if (!topic.empty()) {
    SearchOptions options;
    // The no_time switch is not passed on, because quick_answer comes here only when it is off.
    options.no_source = switches.no_source;
    options.quick = true;
    auto response = search_memory(store, embedder, topic, now, kLatestSearchLimit, options);
    if (!response) return fail("could not search the latest items", response.error());
    std::unordered_set<std::int64_t> seen;
    // An event can be in both lists, so the set of ids keeps its first appearance only. The kind
    // is tested first, so ids of other kinds never enter the set.
    for (auto* list : {&response->top_files, &response->results})
      for (auto& hit : *list)
        if (kind_matches(kind, hit.event) && seen.insert(hit.event.id).second)
          hits.push_back(std::move(hit));
    // Time replaces the search rank, and the stable sort leaves events of equal time in search
    // order. The cut to length has to follow the sort, or newer items with a lower rank would be
    // lost.
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) {
      return a.event.timestamp_start > b.event.timestamp_start;
    });
    if (hits.size() > length) hits.resize(length);
  } else {
    // Without a topic there is nothing to search for, so the newest items of the kind are listed
    // directly.
    auto events = quick_recent(store, kind, length);
    if (!events) return fail("could not list the latest items", events.error());
    hits = hits_of(std::move(*events));
  }

  // Counts the items shown, not all that matched, and must be read before hits is moved away.
  reply.total = hits.size();
  if (kind == QuickKind::copied) {
    reply.clip_mode = true;
    reply.copied = std::move(hits);
  } else if (listed_as_pictures_pages(kind)) {
    reply.pictures_pages = std::move(hits);
  } else {
    reply.files = std::move(hits);
  }
  // Replaces whatever filters the search applied with the single one that describes this list.
  reply.applied = {AppliedFilter{"time", "Newest first"}};
  return reply;
}

// ---- Top hits ----

std::vector<TopHit> top_hits(std::string_view q, std::span<const QuickItem> items,
                             const Learned& learned) {
  // Normalised once here rather than for each item, in the same form under which picks are
  // recorded.
  const std::string nq = normalize_query(q);
  std::vector<TopHit> scored;
  for (const auto& item : items)
    if (auto hit = score_item(nq, learned, item)) scored.push_back(std::move(*hit));
  // On equal scores the shorter name goes first, and after that the order of the given items
  // decides.
  std::stable_sort(scored.begin(), scored.end(), [](const TopHit& a, const TopHit& b) {
    if (a.score != b.score) return a.score > b.score;
    return a.name.size() < b.name.size();
  });
  std::vector<TopHit> kept;
  std::set<std::string, std::less<>> names;
  // Names are compared in normalised form, so "Photo-Booth" and "photo booth" count as one. As the
  // list is already sorted, the better scored of the two is kept and the other uses up none of the
  // four places.
  for (auto& hit : scored) {
    if (kept.size() >= kMaxTopHits) break;
    if (names.insert(normalize_query(hit.name)).second) kept.push_back(std::move(hit));
  }
  return kept;
}

// ---- Document answer ----

struct Question {
  // When this is true the labels stay empty and are not read.
  bool amount = false;
  // The views point at string literals, so they stay valid for as long as a Question is passed
  // around.
  std::vector<std::string_view> labels;  // for a date question
};

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Expects lower-case text. Amounts are tested first, so "how much is due" asks for a sum and not
// for a date. A query without a question word still counts as a date question when it ends in "
// due", as "rent due" does.
std::optional<Question> question_of(std::string_view lq) {
  if (amount_question().search(lq)) return Question{true, {}};
  if (!(date_question().search(lq) || lq.ends_with(" due") || contains(lq, " due date")))
    return std::nullopt;
  auto any = [&](std::initializer_list<std::string_view> words) {
    return std::any_of(words.begin(), words.end(),
                       [&](std::string_view w) { return contains(lq, w); });
  };
  // The first group that fits wins, so "when does my renewal expire" looks for a renewal date
  // only.
  if (any({"renew"})) return Question{false, {"Renewal"}};
  // The stem "expir" covers expire, expires and expiry.
  if (any({"expir", "valid"}))
    return Question{false, {"Expires", "Valid until", "Policy ends", "Warranty ends"}};
  if (any({"due", "pay", "deadline", "last date"}))
    return Question{false, {"Due", "Pay by", "Deadline", "Last date"}};
  // A date question with none of these words, such as "when is the party", gets no answer, because
  // there is no label to look for.
  return std::nullopt;
}

// Words that form the question rather than its subject. Leaving them out turns "when is my car
// insurance due" into the topic "car insurance".
const std::unordered_set<std::string_view>& question_words() {
  static const std::unordered_set<std::string_view> words = {
      "when",     "what",  "which", "date",   "day",     "by",     "is",    "was",    "are",
      "the",      "my",    "our",   "due",    "does",    "do",     "did",   "i",      "we",
      "have",     "to",    "pay",   "paid",   "owe",     "how",    "much",  "total",  "amount",
      "cost",     "price", "bill",  "expire", "expires", "expiry", "renew", "renews", "renewal",
      "deadline", "valid", "until", "end",    "ends",    "of",     "for",   "s"};
  return words;
}

std::string topic_of(std::string_view lq) {
  std::string topic;
  for (const auto& word : tokenize(lq, true)) {
    if (question_words().contains(word)) continue;
    if (!topic.empty()) topic += ' ';
    topic += word;
  }
  return topic;
}

// Used for the topic and for the document alike, so that both sides are compared in the same
// reduced form.
std::vector<std::string> stems_of(std::string_view text) {
  std::vector<std::string> stems;
  for (const auto& word : tokenize(text, true)) stems.push_back(stem(word));
  return stems;
}

// Whether the event can answer: a document with text that holds every topic word.
bool answers_topic(const Event& event, const std::vector<std::string>& topic_stems) {
  if (event.source_type == SourceType::clipboard) return false;
  // This check is also what allows answer_from to dereference the extracted text.
  if (!event.extracted_text || trim(*event.extracted_text).empty()) return false;
  auto own = stems_of(embed_text(event));
  std::unordered_set<std::string> set(own.begin(), own.end());
  return std::all_of(topic_stems.begin(), topic_stems.end(),
                     [&](const std::string& s) { return set.contains(s); });
}

// "5 Mar 2026".
std::string display_date(Date d) {
  // Months count from 1 and the array from 0, hence the subtraction below. The date must be a
  // valid one, since a month outside 1 to 12 would read past the table.
  static constexpr std::array<std::string_view, 12> kMonths = {
      "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return std::to_string(static_cast<unsigned>(d.day())) + " " +
         std::string(kMonths[static_cast<unsigned>(d.month()) - 1]) + " " +
         std::to_string(static_cast<int>(d.year()));
}

std::optional<std::string_view> document_word(const Event& event, std::string_view text) {
  auto name = event.file_name();
  auto ext = event.file_ext();
  // A missing name or extension is passed as empty text, so the classification can still go by the
  // content.
  auto cls = classify_file(name.value_or(""), ext.value_or(""), text,
                           event.source_type == SourceType::screenshot);
  if (!cls) return std::nullopt;
  // Only these two categories have a word of their own. The views point at literals and so outlive
  // the event.
  if (cls->category == FileCategory::invoices) return "Invoice";
  if (cls->category == FileCategory::contracts) return "Contract";
  return std::nullopt;
}

// The event must have extracted text, which answers_topic has checked. No result means that the
// caller goes on to the next document.
std::optional<QuickAnswer> answer_from(const Event& event, const Question& question) {
  const std::string& text = *event.extracted_text;
  if (question.amount) {
    auto found = find_total_amount(text);
    if (!found) return std::nullopt;
    return QuickAnswer{"amount", found->amount, "Amount", std::nullopt, found->snippet, event};
  }
  auto dues = extract_due_dates(text, document_word(event, text));
  // Dates are taken in the order they were extracted, and the first whose label contains a wanted
  // one wins. The order of the wanted labels does not rank them.
  for (const auto& due : dues) {
    const std::string label = to_lower(due.label);
    for (std::string_view wanted : question.labels) {
      if (!contains(label, to_lower(wanted))) continue;
      std::string_view detail = due.label;
      if (auto dot = detail.find(" \u00B7 "); dot != std::string_view::npos)
        detail = detail.substr(0, dot);
      return QuickAnswer{
          "date", display_date(due.date), std::string(detail), format_date(due.date), due.snippet,
          event};
    }
  }
  return std::nullopt;
}

// Three outcomes are kept apart: an error when the search fails, an empty optional when there is
// no question or no answer, and the answer itself.
Result<std::optional<QuickAnswer>> document_answer(Store& store, Embedder* embedder,
                                                   std::string_view lq, const LocalNow& now) {
  auto question = question_of(lq);
  if (!question) return std::nullopt;
  const std::string topic = topic_of(lq);
  // A query such as "when is my bill due" consists of question words alone. With no topic every
  // document with text would pass answers_topic, so it stops here.
  if (topic.empty()) return std::nullopt;
  SearchOptions options;
  options.quick = true;
  auto response = search_memory(store, embedder, topic, now, kAnswerSearchLimit, options);
  if (!response) return fail("could not search for the answer", response.error());
  const auto topic_stems = stems_of(topic);
  // Goes through the hits in search order and stops at the first document that holds the topic and
  // also yields a value.
  for (const auto& hit : response->results) {
    if (!answers_topic(hit.event, topic_stems)) continue;
    if (auto answer = answer_from(hit.event, *question)) return answer;
  }
  return std::nullopt;
}

// ---- Folders ----

struct FolderTally {
  std::string name;
  // Number of matching paths that run through the folder, including those in its subfolders.
  std::size_t count = 0;
};

// The components of a path split at "/" and "\", empty ones included.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last component is stored too: "/a/b.txt" gives "", "a"
  // and "b.txt". The parts are views into path, which has to outlive them.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// Every word must fit this one component, either anywhere in its lower-cased text or at the start
// of one of its tokens. Words spread over a parent and a child folder do not count.
bool component_matches(std::string_view component, const std::vector<std::string>& words) {
  const std::string lower = to_lower(component);
  const auto own = tokenize(lower, true);
  return std::all_of(words.begin(), words.end(), [&](const std::string& w) {
    return contains(lower, w) || std::any_of(own.begin(), own.end(), [&](const std::string& o) {
             return o.starts_with(w);
           });
  });
}

void tally_path(std::string_view path, const std::vector<std::string>& words,
                std::map<std::string, FolderTally>& folders) {
  const auto parts = components(path);
  // Backslashes are used for joining only when the path has no slash at all, so a mixed path is
  // rebuilt with slashes.
  const bool backslashes = contains(path, "\\") && !contains(path, "/");
  const char separator = backslashes ? '\\' : '/';
  std::string prefix;
  // Stops before the last component, which is the file's own name. For "/home/tax/a.pdf" and the
  // word "tax" the prefix grows from "" to "/home" to "/home/tax", and the last of these is
  // tallied.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (i > 0) prefix += separator;
    prefix += parts[i];
    // The prefix has been extended before this test, so skipped components still form part of the
    // paths of deeper folders.
    if (parts[i].empty() || !component_matches(parts[i], words)) continue;
    auto& tally = folders[prefix];
    tally.name = std::string(parts[i]);
    ++tally.count;
  }
}

// The error code overload keeps a missing or unreadable path from throwing. Such a path simply
// counts as no directory.
bool is_directory(const std::string& path) {
  std::error_code ec;
  return std::filesystem::is_directory(std::filesystem::path(path), ec) && !ec;
}

Result<std::vector<FolderHit>> folder_search(Store& store, const ParsedQuery& parsed) {
  const auto words = tokenize(parsed.text, true);
  // The longest word, by bytes, narrows the path lookup, and the other words are checked in
  // tally_path. Words of one code point are not considered, and of two equally long words the
  // later is taken. The pointer refers into words, which must not change after this.
  const std::string* longest = nullptr;
  for (const auto& w : words)
    if (char_count(w) > 1 && (!longest || w.size() >= longest->size())) longest = &w;
  if (!longest) return std::vector<FolderHit>{};

  auto paths = matching_file_paths(store, *longest);
  if (!paths) return fail("could not search folders", paths.error());
  std::map<std::string, FolderTally> tallies;
  // A path may have matched through its file name alone. tally_path then adds no folder for it.
  for (const std::string& path : *paths) tally_path(path, words, tallies);

  std::string joined;
  for (const auto& w : words) {
    if (!joined.empty()) joined += ' ';
    joined += w;
  }
  struct Scored {
    FolderHit hit;
    double score;
  };
  std::vector<Scored> scored;
  // The map is ordered by path, so folders that tie in every comparison below still come out in
  // the same order each time.
  for (auto& [path, tally] : tallies)
    scored.push_back(
        {FolderHit{tally.name, path, tally.count}, score_folder(tally.name, joined, *longest)});
  // Better score first, then more matching files, then the shorter path, which puts a parent ahead
  // of a folder inside it.
  std::stable_sort(scored.begin(), scored.end(), [](const Scored& a, const Scored& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.hit.files != b.hit.files) return a.hit.files > b.hit.files;
    return a.hit.path.size() < b.hit.path.size();
  });
  std::vector<FolderHit> kept;
  for (auto& s : scored) {
    if (kept.size() >= kMaxFolders) break;
    // Checked last because it asks the file system, and only until three folders are found. Stored
    // paths can name folders that are gone, and these take up no place.
    if (is_directory(s.hit.path)) kept.push_back(std::move(s.hit));
  }
  return kept;
}

// ---- Main search ----

Result<void> main_search(Store& store, Embedder* embedder, std::string_view q, const LocalNow& now,
                         QuickSwitches switches, QuickReply& reply) {
  SearchOptions options;
  options.no_time = switches.no_time;
  options.no_source = switches.no_source;
  options.quick = true;
  auto response = search_memory(store, embedder, q, now, kMainSearchLimit, options);
  if (!response) return fail("could not search", response.error());

  // Top files are taken before the general results, and an event found in both is listed once. The
  // break leaves the inner loop, and a full list ends the second pass at its first hit.
  std::unordered_set<std::int64_t> file_ids;
  for (const auto* list : {&response->top_files, &response->results})
    for (const auto& hit : *list) {
      if (reply.files.size() >= kMaxFiles) break;
      if (is_file_source(hit.event.source_type) && file_ids.insert(hit.event.id).second)
        reply.files.push_back(hit);
    }
  for (const auto& hit : response->results) {
    if (reply.pictures_pages.size() >= kMaxPicturesPages) break;
    const SourceType s = hit.event.source_type;
    if ((s == SourceType::screenshot || s == SourceType::browser) &&
        !file_ids.contains(hit.event.id))
      reply.pictures_pages.push_back(hit);
  }
  // Copied text and apps are not listed in this reply, so their counts are taken off the total.
  // The comparison matters because the type is unsigned: 3 minus 5 would wrap to a huge number
  // instead of giving 0.
  const std::size_t others = facet_count(*response, "copied") + facet_count(*response, "apps");
  reply.total = response->total > others ? response->total - others : 0;
  reply.applied = std::move(response->applied);
  reply.highlight = std::move(response->highlight);

  // Only the applied filters and the highlight were moved out of the response, so its parsed query
  // can still be read here.
  auto folders = folder_search(store, response->parsed);
  if (!folders) return fail(folders.error());
  reply.folders = std::move(*folders);

  // The answer already shows its document, so it is not repeated among the files. This happens
  // after the list was filled, so it may end up one short.
  if (reply.answer) {
    const std::int64_t id = reply.answer->event.id;
    std::erase_if(reply.files, [&](const SearchHit& h) { return h.event.id == id; });
  }
  return {};
}

}  // namespace

// Escapes the LIKE wildcards so that they match themselves: 50%_a becomes %50\%\_a%. Statements
// that use the result must declare ESCAPE with a backslash.
std::string like_contains_pattern(std::string_view word) {
  std::string out = "%";
  for (char c : word) {
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  out += '%';
  return out;
}

Result<std::vector<std::string>> matching_file_paths(Store& store, std::string_view word) {
  const std::string pattern = like_contains_pattern(word);
  // Filled by one of the two queries below, which both return the path as column 0, so that one
  // loop can read either.
  std::optional<Statement> stmt;
  // A trigram index has no entry for fewer than three characters.
  if (char_count(word) >= 3) {
    // The trigram index folds case more widely than LIKE (beyond ASCII), so it finds a few
    // rows too many, never too few; LIKE then decides.
    std::string phrase = "\"";
    // Quoting makes the word a single phrase for MATCH instead of query syntax, and a quote inside
    // it is doubled.
    for (char c : word) phrase += c == '"' ? std::string("\"\"") : std::string(1, c);
    phrase += '"';
    // A word in very many paths is found sooner by reading the paths in order until 2,000
    // match than by sorting all its matches.
    auto many = store.conn().query_int(
        "SELECT count(*) FROM (SELECT rowid FROM file_paths_fts WHERE file_paths_fts MATCH ?1 "
        "LIMIT " +
            std::to_string(kIndexedPathsLimit + 1) + ")",
        phrase);
    // The count stops at one past the limit, so 20,001 means too many without counting them all.
    // If the count fails, as it does without the index table, the scan below is used instead of
    // reporting an error.
    if (many && many->value_or(0) <= kIndexedPathsLimit) {
      auto indexed = store.conn().prepare(
          "SELECT p.path FROM file_paths_fts f JOIN file_paths p ON p.id = f.rowid WHERE "
          "file_paths_fts MATCH ?2 AND p.path LIKE ?1 ESCAPE '\\' ORDER BY p.path LIMIT 2000");
      if (!indexed) return fail(indexed.error());
      // Arguments are bound by number, so the pattern is ?1 and the phrase ?2, although ?2 comes
      // first in the statement.
      if (auto b = indexed->bind_all(pattern, phrase); !b) return fail(b.error());
      stmt = std::move(*indexed);
    }
  }
  if (!stmt) {  // a short word, or a store without the path index
    auto scan = store.conn().prepare(
        "SELECT path FROM file_info WHERE path LIKE ?1 ESCAPE '\\' ORDER BY path LIMIT 2000");
    if (!scan) return fail(scan.error());
    if (auto b = scan->bind(1, pattern); !b) return fail(b.error());
    stmt = std::move(*scan);
  }
  std::vector<std::string> paths;
  // Each step gives an error, the end of the rows or one more row, and they are handled in that
  // order.
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) return paths;
    paths.push_back(stmt->text(0));
  }
}

Result<QuickReply> quick_answer(Store& store, Embedder* embedder, std::string_view query,
                                const LocalNow& now, std::span<const QuickItem> items,
                                const Learned& learned, QuickSwitches switches) {
  QuickReply reply;
  // Must stay alive until the function returns, because q and the pieces cut from it are views
  // into this string.
  const std::string bounded = bounded_query(query);
  const std::string_view q = trim(bounded);
  // A blank query gives an empty reply, not an error.
  if (q.empty()) return reply;
  reply.query = std::string(q);
  const std::string lq = to_lower(q);

  // The space is required so that "clipboard" is not taken for the command. "clip tax" passes on
  // "tax", and "clip" alone passes empty text, which lists the latest copies.
  if (lq == "clip" || lq.starts_with("clip "))
    return copied_reply(store, embedder, trim(q.substr(std::min<size_t>(4, q.size()))), now,
                        switches, std::move(reply));

  // Calculation goes before conversion, and a result from either returns without touching the
  // store.
  if (auto calc = calc_evaluate(q)) {
    reply.instant = QuickInstant{"calc", calc->value, calc->expression, calc->copy};
    return reply;
  }
  if (auto conversion = convert_units(q)) {
    reply.instant =
        QuickInstant{"convert", conversion->value, conversion->expression, conversion->copy};
    return reply;
  }
  // With the time filter switched off, "latest pdfs" is searched like any other text.
  if (!switches.no_time)
    if (auto match = latest_pattern().find(q))
      return latest_reply(store, embedder, *match, now, switches, std::move(reply));

  reply.top_hits = top_hits(q, items, learned);

  // Finding no answer is normal and leaves the field empty. Only a failed search ends the reply
  // here.
  auto answer = document_answer(store, embedder, lq, now);
  if (!answer) return fail(answer.error());
  reply.answer = std::move(*answer);

  if (auto ok = main_search(store, embedder, q, now, switches, reply); !ok) return fail(ok.error());
  return reply;
}

// ---- JSON ----

OrderedJson to_json(const QuickInstant& instant) {
  // OrderedJson keeps the order of insertion, so the order of these lines is the order of the
  // fields in the output, here and in the functions below.
  OrderedJson j = OrderedJson::object();
  j["kind"] = instant.kind;
  j["value"] = instant.value;
  j["expression"] = instant.expression;
  j["copy"] = instant.copy;
  return j;
}

OrderedJson to_json(const QuickAnswer& answer) {
  OrderedJson j = OrderedJson::object();
  j["kind"] = answer.kind;
  j["value"] = answer.value;
  j["detail"] = answer.detail;
  j["date"] = optional_text(answer.date);
  j["snippet"] = answer.snippet;
  j["event"] = to_json(answer.event);
  return j;
}

OrderedJson to_json(const FolderHit& folder) {
  OrderedJson j = OrderedJson::object();
  j["name"] = folder.name;
  j["path"] = folder.path;
  j["files"] = folder.files;
  return j;
}

namespace {
// Picks the to_json overload by element type. An empty list becomes an empty array, not null.
template <typename T>
OrderedJson array_of(const std::vector<T>& items) {
  OrderedJson a = OrderedJson::array();
  for (const auto& item : items) a.push_back(to_json(item));
  return a;
}
}  // namespace

OrderedJson to_json(const QuickReply& reply) {
  OrderedJson j = OrderedJson::object();
  j["query"] = reply.query;
  j["clip_mode"] = reply.clip_mode;
  // Missing parts are written as null, so the keys are present in every reply. The null is spelled
  // as OrderedJson to give both branches the same type.
  j["instant"] = reply.instant ? to_json(*reply.instant) : OrderedJson(nullptr);
  j["answer"] = reply.answer ? to_json(*reply.answer) : OrderedJson(nullptr);
  j["top_hits"] = array_of(reply.top_hits);
  j["files"] = array_of(reply.files);
  j["pictures_pages"] = array_of(reply.pictures_pages);
  j["folders"] = array_of(reply.folders);
  j["copied"] = array_of(reply.copied);
  j["total"] = reply.total;
  j["applied"] = array_of(reply.applied);
  // Filled by hand because these are plain words that go in as they are, without a to_json step.
  OrderedJson highlight = OrderedJson::array();
  for (const auto& word : reply.highlight) highlight.push_back(word);
  j["highlight"] = highlight;
  return j;
}

}  // namespace vellumark
