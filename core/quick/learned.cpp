/*
 * Ranks applications, settings panes and folders against a typed query and learns from what gets
 * opened. score_item takes the best textual match among an item's name and keywords and adds a
 * boost for earlier picks of the same query. record_pick feeds that boost by counting the item
 * under each prefix of the query, and the counts travel to and from the store as JSON. Counts are
 * found by exact text, so queries must go through normalize_query both when picks are recorded and
 * when items are scored.
 */
#include "core/quick/learned.h"

#include <limits>

#include "core/base/unicode.h"
#include "core/store/store.h"
#include "core/text/text.h"

namespace vellumark {
namespace {

// Prefixes are kept for the first 24 code points of a query; beyond 4000 prefixes the
// rarely picked ones (counts adding up to 2 or less) are dropped.
constexpr size_t kMaxPrefixChars = 24;
constexpr size_t kMaxPrefixes = 4000;
constexpr std::uint64_t kPrunedTotal = 2;

bool is_separator(char32_t c) {
  return c == '-' || c == '.' || c == '_' || c == 0x2010 || c == 0x2011;
}

// The words are views into `text`, which must outlive them. Empty text gives one empty word, and
// neighbouring spaces give empty words between them.
std::vector<std::string_view> split_at_spaces(std::string_view text) {
  std::vector<std::string_view> words;
  size_t start = 0;
  for (size_t at = text.find(' '); at != std::string_view::npos; at = text.find(' ', start)) {
    words.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  words.push_back(text.substr(start));
  return words;
}

std::string first_code_points(const std::vector<std::string_view>& words) {
  std::string out;
  for (std::string_view word : words) {
    if (word.empty()) continue;
    size_t pos = 0;
    decode_utf8(word, pos);
    out.append(word.substr(0, pos));
  }
  return out;
}

// The name's capitals in order, lower-cased: "System Information" gives "si".
std::string capitals(std::string_view name) {
  std::string upper;
  size_t pos = 0;
  while (pos < name.size()) {
    size_t before = pos;
    char32_t c = decode_utf8(name, pos);
    // Outside A to Z there are no capitals below U+00C0, so the table lookup can be skipped there.
    if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && is_uppercase_letter(c)))
      upper.append(name.substr(before, pos - before));
  }
  return to_lower(upper);
}

// Order does not matter and one name word may serve several query words: "bo ph" fits "photo
// booth".
bool every_word_begins_a_name_word(const std::vector<std::string_view>& query_words,
                                   const std::vector<std::string_view>& name_words) {
  for (std::string_view q : query_words) {
    bool found = false;
    for (std::string_view w : name_words) found = found || w.starts_with(q);
    if (!found) return false;
  }
  return true;
}

// Compares before adding, because the unsigned sum would wrap round to a small count.
std::uint32_t add_saturating(std::uint32_t count, std::uint32_t more) {
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  return count > kMax - more ? kMax : count + more;
}

std::uint64_t total(const std::map<std::string, std::uint32_t, std::less<>>& counts) {
  std::uint64_t sum = 0;
  for (const auto& [id, count] : counts) sum += count;
  return sum;
}

double learned_boost(const Learned& learned, std::string_view nq, std::string_view id) {
  auto prefix = learned.picks.find(nq);
  if (prefix == learned.picks.end()) return 0;
  auto pick = prefix->second.find(id);
  if (pick == prefix->second.end() || pick->second == 0) return 0;
  double k = pick->second;
  double s = static_cast<double>(total(prefix->second));
  // The first factor grows with the number of picks, the second with the item's share of all picks
  // for this query. A single pick with no rival gives (1 - 1/2) * 0.6 = 0.3; three picks out of
  // four give 0.75 * 0.45 = 0.3375. The boost stays below 0.6.
  return (1 - 1 / (k + 1)) * (k / s * 0.6);
}

}  // namespace

QuickItem QuickItem::app(std::string path, std::string name) {
  return QuickItem{path, "app", std::move(name), {}, path};
}

OrderedJson to_json(const TopHit& hit) {
  OrderedJson j;
  j["id"] = hit.id;
  j["kind"] = hit.kind;
  j["name"] = hit.name;
  j["keywords"] = hit.keywords;
  j["target"] = hit.target;
  j["score"] = hit.score;
  return j;
}

// Separators turn into spaces before the collapse, so that mixed runs such as " - " also end up as
// one space.
std::string normalize_query(std::string_view text) {
  std::string spaced;
  spaced.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t before = pos;
    if (is_separator(decode_utf8(text, pos)))
      spaced += ' ';
    else
      spaced.append(text.substr(before, pos - before));
  }
  return collapse_white_space(to_lower(spaced));
}

// The query must already be normalised; only the name is normalised here. The tests run from the
// strongest match to the weakest and the first hit decides.
double fuzzy_score(std::string_view name, std::string_view q) {
  if (q.empty()) return 0;
  std::string n = normalize_query(name);
  if (n.empty()) return 0;
  if (n == q) return 1.0;
  // Longer names score a little lower, so that the closer of two prefixes wins.
  double extra = static_cast<double>(n.size()) - static_cast<double>(q.size());
  // Lengths are in bytes: "photo" against "photo booth" has 6 extra and scores 0.9 - 0.012 =
  // 0.888.
  if (n.starts_with(q)) return 0.9 - 0.002 * extra;
  std::vector<std::string_view> words = split_at_spaces(n);
  // Starts at the second word, since the first was covered by the prefix test above.
  for (size_t i = 1; i < words.size(); ++i)
    if (words[i].starts_with(q)) return 0.75 - 0.002 * extra;
  std::vector<std::string_view> query_words = split_at_spaces(q);
  if (query_words.size() >= 2 && every_word_begins_a_name_word(query_words, words)) return 0.7;
  if (q.size() > 1 && q.find(' ') == std::string_view::npos) {
    if (first_code_points(words).starts_with(q)) return 0.65;
    // Takes the name as given, because `n` has lost its capitals. This lets "pb" find
    // "PhotoBooth", whose only initial is "p".
    std::string caps = capitals(name);
    if (caps.size() >= 2 && caps.size() >= q.size() && caps.starts_with(q)) return 0.65;
  }
  if (q.size() > 2 && n.find(q) != std::string::npos) return 0.5;
  return 0;
}

std::optional<TopHit> score_item(std::string_view nq, const Learned& learned,
                                 const QuickItem& item) {
  double match = fuzzy_score(item.name, nq);
  if (nq.size() > 2) {
    for (const std::string& keyword : item.keywords) {
      double k = fuzzy_score(keyword, nq);
      // A keyword counts for less than the name: an exact keyword gives 0.85, and a better match
      // on the name is kept.
      if (k > 0) match = std::max(match, k * 0.85);
    }
  }
  double boost = learned_boost(learned, nq, item.id);
  if (match <= 0 && boost <= 0) return std::nullopt;
  // Settings rank just behind applications that match equally well, 0.95 against 1.0 for the same
  // name.
  if (item.kind == "setting") {
    match -= 0.05;
    if (boost <= 0 && char_count(nq) < 2) return std::nullopt;
  }
  return TopHit{item.id, item.kind, item.name, item.keywords, item.target, match + boost};
}

// Picking an item after "ab" adds 1 under "a" and 2 under "ab". A query that normalises to nothing
// is not recorded.
void Learned::record_pick(std::string_view query, std::string_view id) {
  std::string nq = normalize_query(query);
  if (nq.empty()) return;
  std::string_view used = take_chars(nq, kMaxPrefixChars);
  size_t pos = 0;
  while (pos < used.size()) {
    decode_utf8(used, pos);
    auto& counts = picks.try_emplace(std::string(used.substr(0, pos))).first->second;
    auto& count = counts.try_emplace(std::string(id), 0).first->second;
    count = add_saturating(count, pos == used.size() ? 2 : 1);
  }
  // Runs only once the limit is passed, and the map may stay above it when the remaining prefixes
  // have higher totals.
  if (picks.size() > kMaxPrefixes)
    std::erase_if(picks, [](const auto& entry) { return total(entry.second) <= kPrunedTotal; });
}

std::string Learned::serialize() const {
  Json counts = Json::object();
  for (const auto& [prefix, ids] : picks) {
    Json entry = Json::object();
    for (const auto& [id, count] : ids) entry[id] = count;
    counts[prefix] = std::move(entry);
  }
  Json root = Json::object();
  root["picks"] = std::move(counts);
  return dump_compact(root);
}

Learned Learned::deserialize(std::string_view text) {
  auto root = parse_json(text);
  if (!root || !root->is_object()) return {};
  auto found = root->find("picks");
  if (found == root->end() || !found->is_object()) return {};
  Learned learned;
  for (const auto& [prefix, ids] : found->items()) {
    // One malformed entry discards everything, including the prefixes already read, so a caller
    // never gets part of the picks.
    if (!ids.is_object()) return {};
    auto& counts = learned.picks[prefix];
    for (const auto& [id, count] : ids.items()) {
      // The range is checked before narrowing; 4294967296 would otherwise turn into 0.
      if (!count.is_number_unsigned() ||
          count.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max())
        return {};
      counts[id] = static_cast<std::uint32_t>(count.get<std::uint64_t>());
    }
  }
  return learned;
}

Result<void> save_learned(Store& store, const Learned& learned) {
  auto saved = store.kv_set(kLearnedKey, learned.serialize());
  if (!saved) return fail("could not save learned picks", saved.error());
  return {};
}

// Only the name is lower-cased here, so `joined` and `longest` must arrive in lower case to match.
// The lowest result is 0.4, not 0: this ranks folders and does not filter them.
double score_folder(std::string_view name, std::string_view joined, std::string_view longest) {
  std::string nl = to_lower(name);
  if (nl == joined) return 1.0;
  if (nl.starts_with(joined)) return 0.8;
  for (const std::string& word : tokenize(nl, true))
    if (word.starts_with(longest)) return 0.6;
  return 0.4;
}

}  // namespace vellumark
