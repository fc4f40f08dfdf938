// Compiles patterns with PCRE2 and runs every search through match_in, which turns PCRE2's result
// code into a match, no match or a failure. The plain forms go through match_at, which drops the
// failure; the try_ forms and replace_all_in_pieces pass it on. A match holds byte offsets and a
// view of the subject, so that text must outlive it. The width macro has to precede pcre2.h, which
// picks its function names by it.
#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/base/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace vellumark {

// Owns the compiled pattern: copies of a Regex share one Code, and the last to go frees it.
struct Regex::Code {
  pcre2_code* code = nullptr;
  ~Code() { pcre2_code_free(code); }
};

namespace {

Result<pcre2_code*> compile_code(std::string_view pattern, unsigned flags) {
  uint32_t options = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;
  if (flags & Regex::kCaseless) options |= PCRE2_CASELESS;
  if (flags & Regex::kMultiline) options |= PCRE2_MULTILINE;
  if (flags & Regex::kDotAll) options |= PCRE2_DOTALL;
  if (flags & Regex::kAnchored) options |= PCRE2_ANCHORED;
  int error_code = 0;
  PCRE2_SIZE error_offset = 0;
  pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                   options, &error_code, &error_offset, nullptr);
  if (code == nullptr) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(error_code, buffer, sizeof buffer);
    return fail("invalid pattern at " + std::to_string(error_offset) + ": " +
                reinterpret_cast<const char*>(buffer));
  }
  pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);  // falls back to the interpreter when unavailable
  return code;
}

// Skips one byte and any UTF-8 continuation bytes (10xxxxxx) after it, so no search restarts
// inside a character: from 0 in "é" it gives 2. At the end of the text it gives size + 1, which
// ends the callers' loops.
size_t next_char(std::string_view text, size_t pos) {
  ++pos;
  while (pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80) ++pos;
  return pos;
}

}  // namespace

std::string_view RegexMatch::group(size_t i) const {
  if (!has(i)) return {};
  return subject_.substr(spans_[i].first, spans_[i].second - spans_[i].first);
}

Regex::Regex(std::string_view pattern, unsigned flags) {
  auto code = compile_code(pattern, flags);
  if (!code) {
    std::fprintf(stderr, "fixed pattern does not compile: %.*s: %s\n",
                 static_cast<int>(pattern.size()), pattern.data(), code.error().message.c_str());
    std::abort();
  }
  auto holder = std::make_shared<Code>();
  holder->code = *code;
  code_ = std::move(holder);
}

Result<Regex> Regex::compile(std::string_view pattern, unsigned flags) {
  auto code = compile_code(pattern, flags);
  if (!code) return fail(code.error());
  Regex regex;
  auto holder = std::make_shared<Code>();
  holder->code = *code;
  regex.code_ = std::move(holder);
  return regex;
}

Result<std::optional<RegexMatch>> Regex::match_in(std::string_view text, size_t end, size_t start,
                                                  unsigned options) const {
  // start == end is let through, since an empty match may lie at the very end.
  if (!code_ || end > text.size() || start > end) return std::optional<RegexMatch>{};
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return fail("out of memory for a pattern search");
  // `end` goes in as the subject's length, so `$` and `\b` take it for the end of the text, while
  // bytes before `start` stay visible to look-behind.
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), end, start, options,
                       data, nullptr);
  Result<std::optional<RegexMatch>> result = std::optional<RegexMatch>{};
  if (rc >= 0) {
    uint32_t pairs = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch m;
    m.subject_ = text;
    m.spans_.resize(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      // rc is one more than the highest group that took part. For `a(b)?c` on "xac" it is 1, so
      // group 1 gets npos.
      if (ovector[2 * i] == PCRE2_UNSET || (rc > 0 && i >= static_cast<uint32_t>(rc)))
        m.spans_[i] = {RegexMatch::npos, RegexMatch::npos};
      else
        m.spans_[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    result = std::optional<RegexMatch>(std::move(m));
  } else if (rc != PCRE2_ERROR_NOMATCH) {
    PCRE2_UCHAR buffer[256];
    pcre2_get_error_message(rc, buffer, sizeof buffer);
    result = fail(std::string("pattern search gave up: ") + reinterpret_cast<const char*>(buffer));
  }
  pcre2_match_data_free(data);
  return result;
}

std::optional<RegexMatch> Regex::match_at(std::string_view text, size_t start,
                                          unsigned options) const {
  auto m = match_in(text, text.size(), start, options);
  if (!m) return std::nullopt;
  return std::move(*m);
}

std::optional<RegexMatch> Regex::find(std::string_view text, size_t start) const {
  return match_at(text, start, 0);
}

bool Regex::full_match(std::string_view text) const {
  // Anchoring the end inside the search makes PCRE2 backtrack until a match reaches it: `a|ab`
  // matches all of "ab", though find would stop at "a".
  auto m = match_at(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  return m.has_value();
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  // The bound is inclusive for the empty match at the end: `x*` on "ab" matches at 0, 1 and 2,
  // then pos becomes 3 and the loop stops.
  while (pos <= text.size()) {
    auto m = match_at(text, pos, 0);
    if (!m) break;
    size_t end = m->end();
    size_t begin = m->start();
    out.push_back(std::move(*m));
    // An empty match must not be found again at the same place.
    pos = end > begin ? end : next_char(text, end);
  }
  return out;
}

std::string Regex::replace_all(std::string_view text,
                               const std::function<std::string(const RegexMatch&)>& replace) const {
  std::string out;
  size_t copied = 0;
  for (const RegexMatch& m : find_all(text)) {
    out.append(text.substr(copied, m.start() - copied));
    out += replace(m);
    copied = m.end();
  }
  out.append(text.substr(copied));
  return out;
}

std::string Regex::replace_all(std::string_view text, std::string_view literal) const {
  return replace_all(text, [&](const RegexMatch&) { return std::string(literal); });
}

Result<std::optional<RegexMatch>> Regex::try_find(std::string_view text, size_t start) const {
  return match_in(text, text.size(), start, 0);
}

Result<bool> Regex::try_search(std::string_view text) const {
  auto m = try_find(text);
  if (!m) return fail(m.error());
  return m->has_value();
}

Result<std::vector<RegexMatch>> Regex::try_find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
  while (pos <= text.size()) {
    auto m = match_in(text, text.size(), pos, 0);
    // Matches already found are dropped, so a caller cannot take a partial list for a full one.
    if (!m) return fail(m.error());
    if (!*m) break;
    size_t end = (*m)->end();
    size_t begin = (*m)->start();
    out.push_back(std::move(**m));
    pos = end > begin ? end : next_char(text, end);
  }
  return out;
}

namespace {

// `pos` moved back to the start of the character it falls in.
size_t char_start(std::string_view text, size_t pos) {
  while (pos > 0 && pos < text.size() && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
    --pos;
  return pos;
}

}  // namespace

Result<std::string> Regex::replace_all_in_pieces(
    std::string_view text, const std::function<std::string(const RegexMatch&)>& replace) const {
  std::string out;
  size_t copied = 0;
  size_t pos = 0;  // where the next match may start
  while (pos <= text.size()) {
    const bool last = text.size() - pos <= kPieceBytes;
    // Both cuts fall on a character's start, as half a character would look like invalid UTF-8. In
    // 200,000 bytes of ASCII the first piece ends at 65,536 and accepts matches starting before
    // 61,440; the next runs from 61,440 to 126,976.
    const size_t end = last ? text.size() : char_start(text, pos + kPieceBytes);
    // Matches starting in the overlap wait for the next piece, which sees what follows them.
    const size_t accept = last ? text.size() : char_start(text, end - kOverlapBytes);
    auto found = match_in(text, end, pos, 0);
    if (!found) return fail(found.error());
    // Without the test of `last`, an empty match at the very end of the text would be refused.
    if (!*found || (!last && (*found)->start() >= accept)) {
      if (last) break;
      // Only the search position moves; `copied` stays, so the text passed over is still appended
      // before the next match or at the end.
      pos = accept;
      continue;
    }
    RegexMatch m = std::move(**found);
    // A match cut off by the piece's end may go on: search again from its start, anchored,
    // over twice as much text each time, until it ends before the text seen.
    for (size_t seen = end; m.end() == seen && m.end() > m.start() && seen < text.size();) {
      // A match from 1,000 that touches the end at 65,536 has seen 64,536 bytes, so the next
      // search sees up to 130,072, or the whole text if it ends by then. Doubling keeps the number
      // of searches small even for a very long match.
      seen = text.size() - m.start() <= 2 * (seen - m.start())
                 ? text.size()
                 : char_start(text, m.start() + 2 * (seen - m.start()));
      // Anchored, so the longer search cannot slip to a later match and leave this one unreplaced.
      auto longer = match_in(text, seen, m.start(), PCRE2_ANCHORED);
      if (!longer) return fail(longer.error());
      if (!*longer) break;  // keep the shorter match: more is replaced, never less
      m = std::move(**longer);
    }
    out.append(text.substr(copied, m.start() - copied));
    out += replace(m);
    copied = m.end();
    // An empty match must not be found again at the same place.
    pos = m.end() > m.start() ? m.end() : next_char(text, m.end());
  }
  if (copied < text.size()) out.append(text.substr(copied));
  return out;
}

}  // namespace vellumark
