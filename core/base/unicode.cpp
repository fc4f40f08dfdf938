/*
 * Decodes, validates and transforms UTF-8 text, taking character properties and case mappings from
 * ICU. Most functions walk the text with decode_utf8, which advances a position and reports an
 * ill-formed byte as U+FFFD, so malformed input never stops a walk. ASCII has shortcuts in the
 * case functions and in validation. The trimming, splitting and prefix functions return views into
 * the caller's text, which must outlive them.
 */
#include "core/base/unicode.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <cstdint>
#include <cstring>

namespace vellumark {
namespace {

// This character can also occur in well-formed text, so code that must tell the two apart looks at
// how many bytes were consumed: three for the real one, one for an error.
constexpr char32_t kReplacement = 0xFFFD;

bool is_continuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Applies an ICU case mapping to the text, one character at a time, so that the result of
// each character does not depend on its neighbours.
template <typename Map>
std::string map_chars(std::string_view text, Map map) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      // `map` needs two overloads: one that returns a mapped ASCII char, and one that changes a
      // UnicodeString in place.
      out += map(static_cast<char>(b));
      ++pos;
      continue;
    }
    char32_t c = decode_utf8(text, pos);
    // A string is used because one character may map to several: "ß" in upper case is "SS". Mapped
    // on its own, a capital sigma becomes "σ" even at the end of a word.
    icu::UnicodeString s(static_cast<UChar32>(c));
    map(s);
    s.toUTF8String(out);
  }
  return out;
}

}  // namespace

// Needs pos < text.size(). Each call advances `pos` by at least one byte, which is what ends the
// callers' loops. An ill-formed sequence advances it by exactly one, so decoding resumes at the
// very next byte.
char32_t decode_utf8(std::string_view text, size_t& pos) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  unsigned char b0 = s[pos];
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int len = 0;
  char32_t c = 0;
  // The smallest code point that needs this length; a smaller result is an overlong encoding.
  char32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, c = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, c = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, c = b0 & 0x07, min = 0x10000;
  } else {
    ++pos;
    return kReplacement;
  }
  // The sequence is cut off by the end of the text.
  if (pos + len > n) {
    ++pos;
    return kReplacement;
  }
  for (int i = 1; i < len; ++i) {
    if (!is_continuation(s[pos + i])) {
      ++pos;
      return kReplacement;
    }
    // Each continuation byte adds six bits: for C3 A9, c goes from 3 to (3 << 6) | 0x29 = 0xE9,
    // "é".
    c = (c << 6) | (s[pos + i] & 0x3F);
  }
  // Refuses overlong forms (C0 80 gives 0, below 0x80), values beyond Unicode's last code point,
  // and surrogates, which UTF-8 may not encode.
  if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++pos;
    return kReplacement;
  }
  pos += len;
  return c;
}

// Does not check `c`: the caller must pass a valid code point. U+20AC, for example, takes the
// three-byte branch and becomes E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t before = pos;
    char32_t c = decode_utf8(text, pos);
    // Each ill-formed byte gets its own U+FFFD, so FF FE becomes two of them and the result can
    // outgrow the reserved size.
    if (c == kReplacement && !(pos - before == 3 && text.substr(before, 3) == "\xEF\xBF\xBD"))
      append_utf8(out, kReplacement);
    else
      out.append(text.substr(before, pos - before));
  }
  return out;
}

bool is_valid_utf8(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Most text is ASCII: eight bytes at a time while none has its high bit set.
    while (pos + 8 <= text.size()) {
      std::uint64_t word;
      // Copying avoids an unaligned read. Byte order does not matter, because the mask is the same
      // for each byte.
      std::memcpy(&word, text.data() + pos, 8);
      if (word & 0x8080808080808080ull) break;
      pos += 8;
    }
    // The loop above may have stopped exactly at the end of the text.
    if (pos >= text.size()) break;
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    size_t before = pos;
    // decode_utf8 moves one byte past an invalid sequence; a real U+FFFD takes three.
    if (decode_utf8(text, pos) == kReplacement && pos - before != 3) return false;
  }
  return true;
}

std::string to_lower(std::string_view text) {
  struct {
    char operator()(char c) const { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
    // The root locale keeps the result independent of the user's language, such as Turkish with
    // its dotless i.
    void operator()(icu::UnicodeString& s) const { s.toLower(icu::Locale::getRoot()); }
  } map;
  return map_chars(text, map);
}

std::string to_upper(std::string_view text) {
  struct {
    char operator()(char c) const { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
    void operator()(icu::UnicodeString& s) const { s.toUpper(icu::Locale::getRoot()); }
  } map;
  return map_chars(text, map);
}

// Bytes of multi-byte characters are outside A to Z, so they stay as they are and the length does
// not change.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::string fold_case(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
      out += (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      ++pos;
      continue;
    }
    char32_t c = decode_utf8(text, pos);
    // Simple folding maps one code point to one: "Σ", "σ" and "ς" all become "σ", while "ß" stays
    // as it is instead of becoming "ss".
    append_utf8(out,
                static_cast<char32_t>(u_foldCase(static_cast<UChar32>(c), U_FOLD_CASE_DEFAULT)));
  }
  return out;
}

bool is_white_space(char32_t c) {
  return u_isUWhiteSpace(static_cast<UChar32>(c));
}
bool is_alphabetic(char32_t c) {
  return u_isUAlphabetic(static_cast<UChar32>(c));
}
// Wider than the decimal digits: letter-like numbers such as "Ⅷ" and others such as "½" count too.
bool is_numeric(char32_t c) {
  int8_t type = u_charType(static_cast<UChar32>(c));
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}
bool is_alphanumeric(char32_t c) {
  return is_alphabetic(c) || is_numeric(c);
}
bool is_uppercase_letter(char32_t c) {
  return u_charType(static_cast<UChar32>(c)) == U_UPPERCASE_LETTER;
}

std::string_view trim_start(std::string_view text) {
  size_t pos = 0;
  while (pos < text.size()) {
    // Decodes with a copy of the position, so `pos` stays in front of the first character that is
    // kept.
    size_t next = pos;
    if (!is_white_space(decode_utf8(text, next))) break;
    pos = next;
  }
  return text.substr(pos);
}

std::string_view trim_end(std::string_view text) {
  size_t end = text.size();
  while (end > 0) {
    // Steps back to the start of the last character. The result is always below `end`, so the loop
    // makes progress.
    size_t start = floor_char_boundary(text, end - 1);
    size_t pos = start;
    if (!is_white_space(decode_utf8(text, pos))) break;
    end = start;
  }
  return text.substr(0, end);
}

std::string_view trim(std::string_view text) {
  return trim_end(trim_start(text));
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t pos = 0, start = 0;
  while (pos < text.size()) {
    size_t before = pos;
    if (is_white_space(decode_utf8(text, pos))) {
      // In a run of white space `before` equals `start`, so no empty piece is added: " a  b" gives
      // "a" and "b".
      if (before > start) pieces.push_back(text.substr(start, before - start));
      start = pos;
    }
  }
  if (text.size() > start) pieces.push_back(text.substr(start));
  return pieces;
}

std::string collapse_white_space(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::string_view piece : split_white_space(text)) {
    if (!out.empty()) out += ' ';
    out.append(piece);
  }
  return out;
}

bool is_char_boundary(std::string_view text, size_t pos) {
  // The end of the text counts as a boundary; positions past it do not.
  if (pos == 0 || pos >= text.size()) return pos <= text.size();
  return !is_continuation(static_cast<unsigned char>(text[pos]));
}

size_t floor_char_boundary(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  // At most three continuation bytes belong to one character; stray ones count alone.
  for (size_t back = 0; back < 4 && pos >= back; ++back) {
    // Inside the three bytes of "€" at 0, position 2 moves back to 0.
    if (!is_continuation(static_cast<unsigned char>(text[pos - back]))) return pos - back;
    if (pos == back) break;
  }
  // No lead byte was found near enough, so the position itself is returned.
  return pos;
}

size_t ceil_char_boundary(std::string_view text, size_t pos) {
  if (pos >= text.size()) return text.size();
  // Looks at no more than four bytes, so a long run of stray continuation bytes is not skipped
  // whole.
  size_t limit = std::min(text.size(), pos + 4);
  for (size_t p = pos; p < limit; ++p)
    if (!is_continuation(static_cast<unsigned char>(text[p]))) return p;
  return limit;
}

// An ill-formed byte counts as one character, which matches how take_chars advances.
size_t char_count(std::string_view text) {
  size_t count = 0, pos = 0;
  while (pos < text.size()) {
    decode_utf8(text, pos);
    ++count;
  }
  return count;
}

std::string_view take_chars(std::string_view text, size_t n) {
  size_t pos = 0;
  // When `n` exceeds the number of characters, the whole text is returned.
  for (size_t i = 0; i < n && pos < text.size(); ++i) decode_utf8(text, pos);
  return text.substr(0, pos);
}

std::string strip_diacritics(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return std::string(text);
  // Decomposition splits "é" into "e" and a combining accent, which the loop below can then drop.
  // If ICU fails, the text is returned unchanged.
  icu::UnicodeString decomposed = nfd->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size())), status);
  if (U_FAILURE(status)) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    // Characters outside the basic plane take two UTF-16 units, so the step depends on the
    // character.
    i += U16_LENGTH(c);
    // The remaining characters are not composed again, so the result stays in decomposed form.
    if (u_charType(c) != U_NON_SPACING_MARK) append_utf8(out, static_cast<char32_t>(c));
  }
  return out;
}

}  // namespace vellumark
