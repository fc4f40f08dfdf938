#define PCRE2_CODE_UNIT_WIDTH 8
#include "core/base/regex.h"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace vellumark {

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

std::optional<RegexMatch> Regex::match_at(std::string_view text, size_t start,
                                          unsigned options) const {
  if (!code_ || start > text.size()) return std::nullopt;
  pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_->code, nullptr);
  if (data == nullptr) return std::nullopt;
  int rc = pcre2_match(code_->code, reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), start,
                       options, data, nullptr);
  std::optional<RegexMatch> result;
  if (rc > 0 || rc == 0) {
    uint32_t pairs = pcre2_get_ovector_count(data);
    PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data);
    RegexMatch m;
    m.subject_ = text;
    m.spans_.resize(pairs);
    for (uint32_t i = 0; i < pairs; ++i) {
      if (ovector[2 * i] == PCRE2_UNSET || (rc > 0 && i >= static_cast<uint32_t>(rc)))
        m.spans_[i] = {RegexMatch::npos, RegexMatch::npos};
      else
        m.spans_[i] = {ovector[2 * i], ovector[2 * i + 1]};
    }
    result = std::move(m);
  }
  pcre2_match_data_free(data);
  return result;
}

std::optional<RegexMatch> Regex::find(std::string_view text, size_t start) const {
  return match_at(text, start, 0);
}

bool Regex::full_match(std::string_view text) const {
  auto m = match_at(text, 0, PCRE2_ANCHORED | PCRE2_ENDANCHORED);
  return m.has_value();
}

std::vector<RegexMatch> Regex::find_all(std::string_view text) const {
  std::vector<RegexMatch> out;
  size_t pos = 0;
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

}  // namespace vellumark
