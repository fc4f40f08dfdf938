/*
 * Turns text into token ids in the way a tokenizer.json describes. from_json reads the settings
 * into one Impl, and encode then cuts out added tokens, normalises the rest, splits it into words,
 * matches those against the WordPiece vocabulary, truncates, and wraps the result in the
 * post-processor's template. Ids and token strings travel in parallel vectors that must keep the
 * same length. Encoding only reads the Impl, so encode_batch can share it between workers, but
 * set_truncation and set_padding write to it and must not overlap an encode. Padding is applied by
 * encode_batch alone, since it depends on the longest text.
 */
#include "core/embed/tokenizer.h"

// Oniguruma would otherwise define UChar, which ICU also declares.
#define ONIG_ESCAPE_UCHAR_COLLISION
#include <oniguruma.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <utility>
#include <variant>

#include "core/base/json.h"
#include "core/base/unicode.h"
#include "core/base/work_meter.h"

namespace vellumark {
namespace {

// ---- Character classes of the BERT normaliser and pre-tokenizer ----

bool is_bert_whitespace(char32_t c) {
  // Names the same three characters that is_bert_control exempts, so cleaning turns them into
  // spaces instead of dropping them.
  return c == '\t' || c == '\n' || c == '\r' || is_white_space(c);
}

// Control, format, surrogate, private-use and unassigned characters, which cleaning drops
// (tab, newline and carriage return count as whitespace instead).
bool is_bert_control(char32_t c) {
  // Must come before the category test, because Unicode classes these three as control characters
  // too.
  if (c == '\t' || c == '\n' || c == '\r') return false;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
      return true;
    default:
      return false;
  }
}

// ASCII punctuation (which includes symbols such as "$" and "+") or any Unicode P* category.
bool is_bert_punctuation(char32_t c) {
  // These ranges are needed beside the categories below: "$" (36) is a currency symbol and "+"
  // (43) a mathematical one, so neither is in a P* category.
  if ((c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) ||
      (c >= 123 && c <= 126))
    return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONNECTOR_PUNCTUATION:
    case U_DASH_PUNCTUATION:
    case U_START_PUNCTUATION:
    case U_END_PUNCTUATION:
    case U_INITIAL_PUNCTUATION:
    case U_FINAL_PUNCTUATION:
    case U_OTHER_PUNCTUATION:
      return true;
    default:
      return false;
  }
}

// The CJK Unified Ideographs blocks (not Hangul, Hiragana or Katakana, which are written
// with spaces between words).
bool is_cjk_ideograph(char32_t c) {
  return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x20000 && c <= 0x2A6DF) || (c >= 0x2A700 && c <= 0x2B73F) ||
         (c >= 0x2B740 && c <= 0x2B81F) || (c >= 0x2B820 && c <= 0x2CEAF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x2F800 && c <= 0x2FA1F);
}

// Decides where a single-word added token may start and end. The underscore counts as part of a
// word.
bool is_word_char(char32_t c) {
  return c == '_' || is_alphanumeric(c);
}

// ---- Oniguruma patterns ----

void initialise_oniguruma() {
  // Patterns may be compiled from several threads. call_once makes late callers wait until the
  // library is ready.
  static std::once_flag once;
  std::call_once(once, [] {
    OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
    onig_initialize(encodings, 1);
  });
}

// The info from onig_new lets the message quote the faulty part of the pattern. Search errors have
// none, so the shorter call is used for them.
std::string onig_message(int code, OnigErrorInfo* info = nullptr) {
  OnigUChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
  if (info != nullptr)
    onig_error_code_to_str(buffer, code, info);
  else
    onig_error_code_to_str(buffer, code);
  return reinterpret_cast<const char*>(buffer);
}

// A compiled pattern, shared read-only: searches keep their state in their own region.
class Pattern {
 public:
  // On success the Pattern owns the compiled regex and frees it in its destructor. The constructor
  // is private, so std::make_shared could not be used here.
  static Result<std::shared_ptr<const Pattern>> compile(std::string_view pattern) {
    initialise_oniguruma();
    OnigRegex regex = nullptr;
    OnigErrorInfo info{};
    const auto* begin = reinterpret_cast<const OnigUChar*>(pattern.data());
    int rc = onig_new(&regex, begin, begin + pattern.size(), ONIG_OPTION_NONE, ONIG_ENCODING_UTF8,
                      ONIG_SYNTAX_DEFAULT, &info);
    if (rc != ONIG_NORMAL)
      return fail("invalid pattern " + std::string(pattern) + ": " + onig_message(rc, &info));
    return std::shared_ptr<const Pattern>(new Pattern(regex));
  }
  ~Pattern() { onig_free(regex_); }
  // A copy would free the same regex twice, so users share it through the shared_ptr instead.
  Pattern(const Pattern&) = delete;
  Pattern& operator=(const Pattern&) = delete;

  // The successive leftmost matches as byte ranges. An empty match right where the
  // previous match ended is skipped, so the scan always moves forward.
  Result<std::vector<std::pair<size_t, size_t>>> find_all(std::string_view text) const {
    std::vector<std::pair<size_t, size_t>> matches;
    // Frees the region on every way out, including the failure return. The 1 frees the struct
    // itself as well as its arrays.
    std::unique_ptr<OnigRegion, void (*)(OnigRegion*)> region(
        onig_region_new(), [](OnigRegion* r) { onig_region_free(r, 1); });
    const auto* str = reinterpret_cast<const OnigUChar*>(text.data());
    const auto* end = str + text.size();
    size_t from = 0;
    std::optional<size_t> last_match_end;
    // Includes from == text.size(), so that an empty match at the very end is still found.
    while (from <= text.size()) {
      onig_region_clear(region.get());
      // The subject always begins at str and only the search position moves, so anchors and
      // look-behind see the text before from.
      int rc = onig_search(regex_, str, end, str + from, end, region.get(), ONIG_OPTION_NONE);
      if (rc == ONIG_MISMATCH) break;
      if (rc < 0) return fail("pattern search failed: " + onig_message(rc));
      auto start = static_cast<size_t>(region->beg[0]);
      auto stop = static_cast<size_t>(region->end[0]);
      // For "a*" on "ab" the matches are [0,1) and [2,2): the empty match at 1 touches the first
      // match and is skipped, and the one at 2 is kept. Without this step the search would return
      // the same empty match for ever.
      if (start == stop && last_match_end == stop) {
        size_t next = from;
        // Steps over a whole character so that the next search does not begin inside a UTF-8
        // sequence. At the end of the text, one more ends the loop.
        if (next < text.size())
          decode_utf8(text, next);
        else
          ++next;
        from = next;
        continue;
      }
      from = stop;
      last_match_end = stop;
      matches.emplace_back(start, stop);
    }
    return matches;
  }

 private:
  explicit Pattern(OnigRegex regex) : regex_(regex) {}
  OnigRegex regex_;
};

// Makes the pattern match the literal text: "a.b" becomes "a\.b". Letters and digits stay bare
// because a backslash would give some of them a meaning, as in "\d", and bytes of multi-byte
// characters must stay together.
std::string escape_pattern(std::string_view literal) {
  std::string out;
  for (char c : literal) {
    auto u = static_cast<unsigned char>(c);
    if (u < 0x80 && !std::isalnum(u)) out += '\\';
    out += c;
  }
  return out;
}

// ---- Components ----

struct BertNormalizer {
  bool clean_text = true;
  bool handle_chinese_chars = true;
  bool strip_accents = true;
  bool lowercase = true;

  // Works character by character first, then strips accents and lower-cases the whole result. The
  // same function is applied to normalised added tokens at load time, so that they can be found in
  // normalised text.
  std::string normalize(std::string_view text) const {
    std::string out;
    out.reserve(text.size());
    size_t pos = 0;
    while (pos < text.size()) {
      char32_t c = decode_utf8(text, pos);
      if (clean_text) {
        // Dropped without leaving a space, so the neighbours join: "a", NUL, "b" becomes "ab".
        if (c == 0 || c == 0xFFFD || is_bert_control(c)) continue;
        // Each whitespace character becomes one plain space. Runs are not merged here.
        if (is_bert_whitespace(c)) c = ' ';
      }
      if (handle_chinese_chars && is_cjk_ideograph(c)) {
        // The spaces on both sides make bert_split treat each ideograph as a word of its own.
        out += ' ';
        append_utf8(out, c);
        out += ' ';
      } else {
        append_utf8(out, c);
      }
    }
    if (strip_accents) out = strip_diacritics(out);
    if (lowercase) out = to_lower(out);
    return out;
  }
};

enum class SplitBehavior { kRemoved, kIsolated, kMergedWithPrevious, kMergedWithNext, kContiguous };

// Carries no settings. It only marks, in the variant, a step that runs bert_split.
struct BertPreTokenizer {};

struct SplitPreTokenizer {
  std::shared_ptr<const Pattern> pattern;
  // Applied after invert, so with invert set the behaviour acts on the text between matches
  // instead of the matches.
  SplitBehavior behavior = SplitBehavior::kRemoved;
  bool invert = false;
};

using PreTokenizerStep = std::variant<BertPreTokenizer, SplitPreTokenizer>;

// Whitespace removed, each punctuation character a piece of its own.
void bert_split(std::string_view text, std::vector<std::string>& out) {
  // Collects the current word until whitespace or punctuation ends it: "don't," gives "don", "'",
  // "t" and ",".
  std::string word;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t start = pos;
    char32_t c = decode_utf8(text, pos);
    if (is_white_space(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before being used again.
      word.clear();
    } else if (is_bert_punctuation(c)) {
      if (!word.empty()) out.push_back(std::move(word));
      word.clear();
      out.emplace_back(text.substr(start, pos - start));
    } else {
      word.append(text.substr(start, pos - start));
    }
  }
  // The last word has no separator after it to push it out.
  if (!word.empty()) out.push_back(std::move(word));
}

// Cuts a piece at the pattern's matches; the behaviour says what becomes of the matched
// parts: dropped, kept alone, glued to the part before or after, or runs of them merged.
Result<void> pattern_split(const SplitPreTokenizer& split, std::string_view text,
                           std::vector<std::string>& out) {
  struct Span {
    size_t begin, end;
    bool is_match;
  };
  // Matches and the gaps between them, in order, covering the text without holes.
  std::vector<Span> spans;
  if (text.empty()) {
    spans.push_back({0, 0, false});
  } else {
    auto found = split.pattern->find_all(text);
    if (!found) return fail(found.error());
    size_t prev = 0;
    for (auto [begin, end] : *found) {
      if (prev != begin) spans.push_back({prev, begin, false});
      // An empty match gives a zero-width span. It produces no piece by itself, but it can still
      // cut the text in two or affect merging.
      spans.push_back({begin, end, true});
      prev = end;
    }
    if (prev != text.size()) spans.push_back({prev, text.size(), false});
  }
  // Swapped before the behaviour is applied, so each case below can treat is_match as the part to
  // act on.
  if (split.invert)
    for (auto& s : spans) s.is_match = !s.is_match;

  // Each output part with whether it is to be removed.
  std::vector<Span> parts;
  bool previous_match = false;
  switch (split.behavior) {
    case SplitBehavior::kRemoved:
      // Keeps the match flags, and the final loop drops the flagged parts. The other cases clear
      // the flag so that their parts survive.
      parts = spans;
      break;
    case SplitBehavior::kIsolated:
      for (auto s : spans) parts.push_back({s.begin, s.end, false});
      break;
    case SplitBehavior::kContiguous:
      // Joins neighbours of the same kind: "a--b" cut at "-" gives "a", "--", "b".
      for (auto s : spans) {
        if (s.is_match == previous_match && !parts.empty())
          parts.back().end = s.end;
        else
          parts.push_back({s.begin, s.end, false});
        previous_match = s.is_match;
      }
      break;
    case SplitBehavior::kMergedWithPrevious:
      // Only the first match of a run is glued to the text before it: "a--b" cut at "-" gives
      // "a-", "-", "b".
      for (auto s : spans) {
        if (s.is_match && !previous_match && !parts.empty())
          parts.back().end = s.end;
        else
          parts.push_back({s.begin, s.end, false});
        previous_match = s.is_match;
      }
      break;
    case SplitBehavior::kMergedWithNext:
      // Walks backwards so that the part after a match already exists when the match is reached:
      // "a--b" cut at "-" gives "a", "-", "-b".
      for (auto it = spans.rbegin(); it != spans.rend(); ++it) {
        if (it->is_match && !previous_match && !parts.empty())
          parts.back().begin = it->begin;
        else
          parts.push_back({it->begin, it->end, false});
        previous_match = it->is_match;
      }
      // The parts were collected from last to first, so text order has to be restored.
      std::reverse(parts.begin(), parts.end());
      break;
  }
  for (const auto& p : parts)
    if (!p.is_match && p.end > p.begin) out.emplace_back(text.substr(p.begin, p.end - p.begin));
  return {};
}

// The vocabulary model. Pieces that continue a word are stored with the prefix in front.
// read_model takes unk_id from the vocabulary entry of unk_token and fails if there is none, so
// tokenize can emit it without a check.
struct WordPiece {
  // Heterogeneous lookup, so candidate sub-words need no string of their own.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_map<std::string, uint32_t, Hash, std::equal_to<>> vocab;
  std::string unk_token = "[UNK]";
  uint32_t unk_id = 0;
  std::string prefix = "##";
  // Counted in characters, not bytes.
  size_t max_input_chars_per_word = 100;

  // Greedy longest-match-first; a word that cannot be covered entirely is one unknown token.
  void tokenize(std::string_view word, std::vector<uint32_t>& ids,
                std::vector<std::string>& tokens) const {
    // Each start position may try many ends, so the cost grows quickly with word length. This
    // limit bounds it.
    if (char_count(word) > max_input_chars_per_word) {
      ids.push_back(unk_id);
      tokens.push_back(unk_token);
      return;
    }
    // Marks where this word's output begins, so a failure can undo its pieces without touching
    // earlier words.
    size_t first_new = ids.size();
    std::string candidate;
    size_t start = 0;
    while (start < word.size()) {
      size_t end = word.size();
      bool found = false;
      // Tries the longest rest of the word first and shortens it from the end. With "un", "##aff"
      // and "##able" in the vocabulary, "unaffable" gives those three pieces.
      while (start < end) {
        candidate.clear();
        if (start > 0) candidate = prefix;
        candidate.append(word.substr(start, end - start));
        if (auto it = vocab.find(std::string_view(candidate)); it != vocab.end()) {
          ids.push_back(it->second);
          tokens.push_back(candidate);
          found = true;
          break;
        }
        // Steps back to the start of a character, so a candidate is not cut inside a UTF-8
        // sequence. end falls by at least one byte, so the loop finishes.
        end = floor_char_boundary(word, end - 1);
      }
      if (!found) {
        // Takes back the pieces already found, since a partly covered word must yield a single
        // unknown token.
        ids.resize(first_new);
        tokens.resize(first_new);
        ids.push_back(unk_id);
        tokens.push_back(unk_token);
        return;
      }
      start = end;
    }
  }
};

// A token matched as a whole before the model sees the text. from_json drops entries with empty
// content, and split_added depends on that to move forward.
struct AddedToken {
  std::string content;  // normalised already when `normalized`
  uint32_t id = 0;
  bool single_word = false;
  bool lstrip = false;
  bool rstrip = false;
  bool normalized = false;
};

// One part of the post-processor's template: special tokens, or the text's own tokens.
struct TemplatePart {
  bool is_sequence = false;
  // Parallel with tokens. Both stay empty for a sequence part, whose tokens are supplied by
  // encode.
  std::vector<uint32_t> ids;
  std::vector<std::string> tokens;
  uint32_t type_id = 0;
};

// A stretch of input: either already an added token, or text still to be tokenised.
struct Piece {
  std::string text;
  // When set, text is the matched stretch, including whitespace taken in by lstrip or rstrip.
  std::optional<uint32_t> token_id;
};

// The byte length of the whitespace at the front. next runs ahead of pos, so the first other
// character is not counted.
size_t leading_space(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return pos;
}

size_t trailing_space_start(std::string_view text) {
  return trim_end(text).size();
}

// Splits text at the added tokens of one kind (leftmost, longest first), honouring their
// single-word and whitespace-stripping options. Each token's next occurrence is remembered
// and searched for again only once the scan has passed it, so every token is looked for
// across the text once: a token that does not occur costs one search, not one per match.
void split_added(std::string_view text, const std::vector<const AddedToken*>& added,
                 std::vector<Piece>& out) {
  size_t emitted = 0;  // end of what has been emitted
  size_t scan = 0;     // where the next match may begin
  // Where each token occurs next, at or after the scan position it was last searched from
  // (npos: nowhere); none until it is first searched for. An occurrence found from an earlier
  // position that still lies ahead of the scan is the leftmost one from the scan too.
  std::vector<std::optional<size_t>> next_at(added.size());
  auto next_occurrence = [&](size_t i) {
    std::optional<size_t>& at = next_at[i];
    // A remembered position is usable while it is not behind scan. A token that was not found will
    // not appear later either, so npos stays valid.
    if (at && (*at == std::string_view::npos || *at >= scan)) return *at;
    at = text.find(added[i]->content, scan);
    // Work is charged for the bytes the search covered: up to the end of the occurrence, or to the
    // end of the text if there was none.
    const size_t reached =
        *at == std::string_view::npos ? text.size() : *at + added[i]->content.size();
    add_work(reached - scan);
    return *at;
  };
  while (scan < text.size()) {
    const AddedToken* best = nullptr;
    size_t best_start = text.size();
    for (size_t i = 0; i < added.size(); ++i) {
      const AddedToken* token = added[i];
      size_t at = next_occurrence(i);
      if (at == std::string_view::npos) continue;
      // At the same start the longer token wins, so "[A]" beats "[A". best is already set when the
      // second test runs, because contents are not empty and a first hit therefore lies before
      // text.size().
      if (at < best_start || (at == best_start && token->content.size() > best->content.size())) {
        best = token;
        best_start = at;
      }
    }
    if (best == nullptr) break;
    size_t start = best_start;
    size_t stop = start + best->content.size();
    // Set before the single-word test, so a rejected occurrence is passed over and the loop
    // advances. emitted stays where it is, which leaves the rejected text in the next plain piece.
    scan = stop;
    if (best->single_word) {
      // The edges of the text count as boundaries. A single-word "cat" is refused in "concatenate"
      // because "n" stands before it.
      bool space_before = start == 0 || [&] {
        // start - 1 may fall inside a multi-byte character, so it is moved back to where that
        // character begins.
        size_t p = floor_char_boundary(text, start - 1);
        return !is_word_char(decode_utf8(text, p));
      }();
      bool space_after = stop == text.size() || [&] {
        size_t p = stop;
        return !is_word_char(decode_utf8(text, p));
      }();
      if (!space_before || !space_after) continue;
    }
    // Takes in whitespace before the token, but not past emitted, or text already handed out would
    // appear twice.
    if (best->lstrip) start = std::max(trailing_space_start(text.substr(0, start)), emitted);
    // With both strip options, "a [M] b" is cut into "a", " [M] " and "b", where the middle piece
    // carries the id.
    if (best->rstrip) stop += leading_space(text.substr(stop));
    if (emitted < start) out.push_back({std::string(text.substr(emitted, start - emitted)), {}});
    out.push_back({std::string(text.substr(start, stop - start)), best->id});
    emitted = stop;
    // rstrip may have moved stop beyond the token, and the next match must start after that
    // whitespace.
    scan = std::max(scan, stop);
  }
  if (emitted < text.size()) out.push_back({std::string(text.substr(emitted)), {}});
}

// ---- Reading tokenizer.json ----

Result<bool> optional_bool(const Json& object, const char* key, bool fallback) {
  // A null counts as absent and gives the fallback. A value of another type is an error.
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return fallback;
  if (!it->is_boolean()) return fail(std::string("field `") + key + "` is not a boolean");
  return it->get<bool>();
}

// Two levels of result: a failure means an unusable setting, while an empty optional means that
// text passes through unchanged.
Result<std::optional<BertNormalizer>> read_normalizer(const Json& json) {
  if (json.is_null()) return std::optional<BertNormalizer>();
  // value throws if json is not an object or the field is not a string. The try block in from_json
  // turns that into a failure.
  std::string type = json.value("type", "");
  if (type != "BertNormalizer") return fail("unsupported normalizer `" + type + "`");
  BertNormalizer n;
  auto clean = optional_bool(json, "clean_text", true);
  auto chinese = optional_bool(json, "handle_chinese_chars", true);
  auto lower = optional_bool(json, "lowercase", true);
  if (!clean) return fail(clean.error());
  if (!chinese) return fail(chinese.error());
  if (!lower) return fail(lower.error());
  // Accents follow lower-casing unless the file says otherwise.
  auto strip = optional_bool(json, "strip_accents", *lower);
  if (!strip) return fail(strip.error());
  n.clean_text = *clean;
  n.handle_chinese_chars = *chinese;
  n.lowercase = *lower;
  n.strip_accents = *strip;
  return std::optional<BertNormalizer>(n);
}

Result<SplitBehavior> read_behavior(const Json& json) {
  static const std::pair<const char*, SplitBehavior> kNames[] = {
      {"Removed", SplitBehavior::kRemoved},
      {"Isolated", SplitBehavior::kIsolated},
      {"MergedWithPrevious", SplitBehavior::kMergedWithPrevious},
      {"MergedWithNext", SplitBehavior::kMergedWithNext},
      {"Contiguous", SplitBehavior::kContiguous},
  };
  if (json.is_string())
    for (const auto& [name, behavior] : kNames)
      if (json.get_ref<const std::string&>() == name) return behavior;
  return fail("unsupported split behavior " + dump_compact(json));
}

// Appends to steps instead of returning a list, so nested sequences flatten into one list in
// running order. After a failure steps may be partly filled, but from_json then discards the whole
// Impl.
Result<void> read_pre_tokenizer(const Json& json, std::vector<PreTokenizerStep>& steps) {
  if (json.is_null()) return {};
  std::string type = json.value("type", "");
  if (type == "BertPreTokenizer") {
    steps.emplace_back(BertPreTokenizer{});
    return {};
  }
  if (type == "Sequence") {
    auto list = json.find("pretokenizers");
    if (list == json.end() || !list->is_array())
      return fail("pre_tokenizer Sequence without `pretokenizers`");
    for (const auto& item : *list)
      if (auto r = read_pre_tokenizer(item, steps); !r) return r;
    return {};
  }
  if (type == "Split") {
    SplitPreTokenizer split;
    auto pattern = json.find("pattern");
    if (pattern == json.end() || !pattern->is_object()) return fail("Split without `pattern`");
    std::string source;
    // The String form is escaped and matched literally, and it takes precedence if both forms are
    // present.
    if (auto s = pattern->find("String"); s != pattern->end() && s->is_string())
      source = escape_pattern(s->get<std::string>());
    else if (auto r = pattern->find("Regex"); r != pattern->end() && r->is_string())
      source = r->get<std::string>();
    else
      return fail("Split `pattern` is neither String nor Regex");
    // Compiled once at load, so a bad pattern fails here and not during encoding.
    auto compiled = Pattern::compile(source);
    if (!compiled) return fail(compiled.error());
    split.pattern = std::move(*compiled);
    // A missing behavior is passed on as null, which read_behavior refuses. There is no default.
    auto behavior = read_behavior(json.contains("behavior") ? json["behavior"] : Json());
    if (!behavior) return fail(behavior.error());
    split.behavior = *behavior;
    auto invert = optional_bool(json, "invert", false);
    if (!invert) return fail(invert.error());
    split.invert = *invert;
    steps.emplace_back(std::move(split));
    return {};
  }
  return fail("unsupported pre_tokenizer `" + type + "`");
}

Result<WordPiece> read_model(const Json& json) {
  if (!json.is_object()) return fail("no model");
  std::string type = json.value("type", "");
  if (type != "WordPiece") return fail("unsupported model `" + type + "`");
  WordPiece model;
  auto vocab = json.find("vocab");
  if (vocab == json.end() || !vocab->is_object()) return fail("WordPiece without `vocab`");
  for (const auto& [token, id] : vocab->items()) {
    // The range is tested on the 64-bit value before it is narrowed to 32 bits.
    if (!id.is_number_unsigned() || id.get<uint64_t>() > UINT32_MAX)
      return fail("vocab id of `" + token + "` is not a token id");
    model.vocab.emplace(token, id.get<uint32_t>());
  }
  // These optional fields keep the struct's defaults when absent or of another type.
  if (auto it = json.find("unk_token"); it != json.end() && it->is_string())
    model.unk_token = it->get<std::string>();
  if (auto it = json.find("continuing_subword_prefix"); it != json.end() && it->is_string())
    model.prefix = it->get<std::string>();
  if (auto it = json.find("max_input_chars_per_word"); it != json.end() && it->is_number_unsigned())
    model.max_input_chars_per_word = it->get<size_t>();
  // Has to follow the reading of both vocab and unk_token, since the file may rename the unknown
  // token.
  auto unk = model.vocab.find(std::string_view(model.unk_token));
  if (unk == model.vocab.end())
    return fail("the unknown token `" + model.unk_token + "` is not in the vocabulary");
  model.unk_id = unk->second;
  return model;
}

Result<std::vector<TemplatePart>> read_post_processor(const Json& json) {
  std::vector<TemplatePart> parts;
  if (json.is_null()) {
    // Without a post-processor the output is the text's own tokens and nothing else.
    parts.push_back({.is_sequence = true});
    return parts;
  }
  std::string type = json.value("type", "");
  if (type == "BertProcessing") {
    // Each entry is a pair with the token string first and its id second. The type id stays at its
    // default of 0.
    auto special = [&](const char* key) -> Result<TemplatePart> {
      auto it = json.find(key);
      if (it == json.end() || !it->is_array() || it->size() != 2 || !(*it)[0].is_string() ||
          !(*it)[1].is_number_unsigned())
        return fail(std::string("BertProcessing without `") + key + "`");
      return TemplatePart{.ids = {(*it)[1].get<uint32_t>()},
                          .tokens = {(*it)[0].get<std::string>()}};
    };
    auto cls = special("cls");
    auto sep = special("sep");
    if (!cls) return fail(cls.error());
    if (!sep) return fail(sep.error());
    parts = {*cls, {.is_sequence = true}, *sep};
    return parts;
  }
  if (type != "TemplateProcessing") return fail("unsupported post_processor `" + type + "`");
  auto single = json.find("single");
  auto specials = json.find("special_tokens");
  if (single == json.end() || !single->is_array())
    return fail("TemplateProcessing without `single`");
  // The parts are stored in template order, which is the order in which encode writes them out.
  for (const auto& item : *single) {
    if (auto seq = item.find("Sequence"); seq != item.end() && seq->is_object()) {
      parts.push_back({.is_sequence = true, .type_id = seq->value("type_id", 0u)});
      continue;
    }
    auto tok = item.find("SpecialToken");
    if (tok == item.end() || !tok->is_object() || !tok->contains("id"))
      return fail("unsupported template piece " + dump_compact(item));
    std::string name = tok->value("id", "");
    // The name must be known to exist before the lookup below, because operator[] on a const Json
    // has undefined behaviour for a missing key.
    if (specials == json.end() || !specials->is_object() || !specials->contains(name))
      return fail("template names the unknown special token `" + name + "`");
    const Json& entry = (*specials)[name];
    TemplatePart part{.type_id = tok->value("type_id", 0u)};
    auto ids = entry.find("ids");
    auto tokens = entry.find("tokens");
    if (ids == entry.end() || !ids->is_array() || tokens == entry.end() || !tokens->is_array() ||
        ids->size() != tokens->size())
      return fail("special token `" + name + "` without matching ids and tokens");
    // Filled together so that both lists keep equal length, as encode needs when it copies them
    // into parallel vectors.
    for (size_t i = 0; i < ids->size(); ++i) {
      if (!(*ids)[i].is_number_unsigned() || !(*tokens)[i].is_string())
        return fail("special token `" + name + "` has a bad id or token");
      part.ids.push_back((*ids)[i].get<uint32_t>());
      part.tokens.push_back((*tokens)[i].get<std::string>());
    }
    parts.push_back(std::move(part));
  }
  return parts;
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("could not open " + path.string());
  std::ostringstream s;
  s << in.rdbuf();
  // An empty file sets the fail bit on s and not on in, so it returns an empty string and is left
  // to the JSON parser.
  if (in.bad()) return fail("could not read " + path.string());
  return s.str();
}

}  // namespace

// The whole state of a tokenizer. It lives on the heap behind a unique_ptr, so moving a Tokenizer
// leaves it in place.
struct Tokenizer::Impl {
  std::optional<BertNormalizer> normalizer;
  std::vector<PreTokenizerStep> pre_tokenizer;
  WordPiece model;
  std::vector<TemplatePart> post_processor;
  // Owns the tokens that the two pointer lists below refer to, so it must not grow or be reordered
  // once they are filled.
  std::vector<AddedToken> added_tokens;
  std::vector<const AddedToken*> raw_added;         // matched in the text as given
  std::vector<const AddedToken*> normalized_added;  // matched after normalisation
  std::optional<Truncation> truncation;
  std::optional<Padding> padding;

  // Sequence parts hold no ids and so add nothing.
  size_t special_count() const {
    size_t n = 0;
    for (const auto& part : post_processor) n += part.ids.size();
    return n;
  }

  std::string normalize(std::string_view text) const {
    return normalizer ? normalizer->normalize(text) : std::string(text);
  }

  // Runs the steps in order, each one splitting the pieces left by the one before. With no steps,
  // the whole text is a single word. words is cleared first, so callers can reuse the vector.
  Result<void> pre_tokenize(std::string_view text, std::vector<std::string>& words) const {
    words.clear();
    words.emplace_back(text);
    std::vector<std::string> next;
    for (const auto& step : pre_tokenizer) {
      next.clear();
      for (const auto& word : words) {
        if (std::holds_alternative<BertPreTokenizer>(step)) {
          bert_split(word, next);
        } else if (auto r = pattern_split(std::get<SplitPreTokenizer>(step), word, next); !r) {
          return r;
        }
      }
      words.swap(next);
    }
    // The splitters do not emit empty pieces, so this matters when there are no steps and the text
    // itself is empty.
    std::erase_if(words, [](const std::string& w) { return w.empty(); });
    return {};
  }

  Result<Encoding> encode(std::string_view input) const {
    // Comes first because the later stages decode the text as UTF-8 and cut it at byte offsets.
    std::string text = to_valid_utf8(input);
    std::vector<Piece> raw_pieces;
    // Runs before normalisation, which could otherwise alter a token's spelling: lower-casing
    // would turn "[CLS]" into "[cls]".
    split_added(text, raw_added, raw_pieces);
    std::vector<Piece> pieces;
    for (auto& piece : raw_pieces) {
      if (piece.token_id) {
        pieces.push_back(std::move(piece));
        continue;
      }
      // Each stretch is normalised separately, so tokens already found stay untouched. The pieces
      // copy their text, so the temporary string may go away afterwards.
      split_added(normalize(piece.text), normalized_added, pieces);
    }

    std::vector<uint32_t> ids;
    std::vector<std::string> tokens;
    std::vector<std::string> words;
    for (const auto& piece : pieces) {
      if (piece.token_id) {
        ids.push_back(*piece.token_id);
        tokens.push_back(piece.text);
        continue;
      }
      if (auto r = pre_tokenize(piece.text, words); !r) return fail(r.error());
      // Appends to ids and tokens together, keeping them in step.
      for (const auto& word : words) model.tokenize(word, ids, tokens);
    }

    if (truncation) {
      size_t specials = special_count();
      // Tested before the subtraction, which would wrap to a huge value in unsigned arithmetic.
      if (truncation->max_length < specials)
        return fail("truncation to " + std::to_string(truncation->max_length) +
                    " tokens leaves no room for the special tokens");
      // Room is set aside for the template's tokens before the cut: with a limit of 128 and 2
      // special tokens, the first 126 text tokens are kept.
      size_t keep = truncation->max_length - specials;
      if (ids.size() > keep) {
        ids.resize(keep);
        tokens.resize(keep);
      }
    }

    Encoding out;
    for (const auto& part : post_processor) {
      // A sequence part takes the text's tokens and another part its own fixed ones. Both are
      // references, so nothing is copied before the insert.
      const auto& part_ids = part.is_sequence ? ids : part.ids;
      const auto& part_tokens = part.is_sequence ? tokens : part.tokens;
      out.ids.insert(out.ids.end(), part_ids.begin(), part_ids.end());
      out.tokens.insert(out.tokens.end(), part_tokens.begin(), part_tokens.end());
      out.type_ids.insert(out.type_ids.end(), part_ids.size(), part.type_id);
    }
    // Every position is real at this point. encode_batch adds the zeros for padding.
    out.attention_mask.assign(out.ids.size(), 1);
    return out;
  }
};

// These members are defined here because destroying the unique_ptr needs the complete Impl.
Tokenizer::Tokenizer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::from_file(const std::filesystem::path& path) {
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  return from_json(*text);
}

// Reads the sections in a fixed order: the normaliser has to be in place before the added tokens,
// whose content may need it. A failure at any point discards the half-built Impl.
Result<Tokenizer> Tokenizer::from_json(std::string_view json_text) {
  auto json = parse_json(json_text);
  if (!json) return fail(json.error());
  if (!json->is_object()) return fail("tokenizer.json is not an object");
  auto impl = std::make_unique<Impl>();
  // An absent key gives null, so the readers handle absent and null sections alike.
  auto field = [&](const char* key) { return json->contains(key) ? (*json)[key] : Json(); };

  try {
    auto normalizer = read_normalizer(field("normalizer"));
    if (!normalizer) return fail(normalizer.error());
    impl->normalizer = *normalizer;
    if (auto r = read_pre_tokenizer(field("pre_tokenizer"), impl->pre_tokenizer); !r)
      return fail(r.error());
    auto model = read_model(field("model"));
    if (!model) return fail(model.error());
    impl->model = std::move(*model);
    auto post = read_post_processor(field("post_processor"));
    if (!post) return fail(post.error());
    impl->post_processor = std::move(*post);

    Json added = field("added_tokens");
    if (!added.is_null() && !added.is_array()) return fail("`added_tokens` is not a list");
    for (const auto& item : added) {
      if (!item.is_object() || !item.contains("content") || !item["content"].is_string() ||
          !item.contains("id") || !item["id"].is_number_unsigned())
        return fail("bad added token " + dump_compact(item));
      AddedToken token;
      token.content = item["content"].get<std::string>();
      token.id = item["id"].get<uint32_t>();
      bool special = item.value("special", false);
      token.single_word = item.value("single_word", false);
      token.lstrip = item.value("lstrip", false);
      token.rstrip = item.value("rstrip", false);
      // By default special tokens are matched in the raw text and the others after normalisation.
      // The file can override this for each token.
      token.normalized = item.value("normalized", !special);
      // The text is normalised before these tokens are looked for, so their content must go
      // through the same steps to match.
      if (token.normalized) token.content = impl->normalize(token.content);
      // Normalising can leave nothing. An empty token would match everywhere with zero length, and
      // split_added would never advance.
      if (token.content.empty()) continue;
      impl->added_tokens.push_back(std::move(token));
    }
  } catch (const Json::exception& e) {
    // A field of the wrong JSON type somewhere in the file.
    return fail(e.what());
  }
  // Pointers are taken only after the last push_back, because a growing vector moves its elements.
  for (const auto& token : impl->added_tokens)
    (token.normalized ? impl->normalized_added : impl->raw_added).push_back(&token);
  return Tokenizer(std::move(impl));
}

// An empty optional turns truncation off. A limit below the number of special tokens is accepted
// here and reported by encode.
void Tokenizer::set_truncation(std::optional<Truncation> truncation) {
  impl_->truncation = truncation;
}
void Tokenizer::set_padding(std::optional<Padding> padding) {
  impl_->padding = std::move(padding);
}

// Truncates if asked to but does not pad, even when padding is set.
Result<Encoding> Tokenizer::encode(std::string_view text) const {
  return impl_->encode(text);
}

Result<std::vector<Encoding>> Tokenizer::encode_batch(std::span<const std::string> texts,
                                                      WorkerPool* pool) const {
  // One slot per text, made in advance, so concurrent calls write to different elements and the
  // results keep the input order.
  std::vector<Result<Encoding>> results(texts.size(), Encoding{});
  auto encode_one = [&](size_t i, size_t) { results[i] = impl_->encode(texts[i]); };
  if (pool != nullptr)
    pool->run(texts.size(), encode_one);
  else
    for (size_t i = 0; i < texts.size(); ++i) encode_one(i, 0);
  std::vector<Encoding> out;
  out.reserve(texts.size());
  size_t longest = 0;
  for (auto& r : results) {
    // One failed text fails the whole batch, and the error reported is that of the first failed
    // text in input order.
    if (!r) return fail(r.error());
    longest = std::max(longest, r->size());
    out.push_back(std::move(*r));
  }
  // Has to wait until all lengths are known, because shorter texts are filled up to the longest in
  // this batch.
  if (impl_->padding) {
    const Padding& pad = *impl_->padding;
    for (auto& e : out) {
      // Cannot wrap, since longest is the maximum. In a batch with lengths 5 and 3, the second
      // text gets 2 padding tokens and the mask 1, 1, 1, 0, 0.
      size_t missing = longest - e.size();
      e.ids.insert(e.ids.end(), missing, pad.pad_id);
      e.type_ids.insert(e.type_ids.end(), missing, pad.pad_type_id);
      e.tokens.insert(e.tokens.end(), missing, pad.pad_token);
      e.attention_mask.insert(e.attention_mask.end(), missing, 0);
    }
  }
  return out;
}

// Added tokens take precedence over the vocabulary. They are compared by stored content, so one
// matched after normalisation has to be asked for in its normalised form.
std::optional<uint32_t> Tokenizer::token_to_id(std::string_view token) const {
  for (const auto& added : impl_->added_tokens)
    if (added.content == token) return added.id;
  auto it = impl_->model.vocab.find(token);
  if (it == impl_->model.vocab.end()) return std::nullopt;
  return it->second;
}

// The number of positions that truncation sets aside in each encoding.
size_t Tokenizer::special_token_count() const {
  return impl_->special_count();
}

}  // namespace vellumark
