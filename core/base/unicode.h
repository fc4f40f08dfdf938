#pragma once
// Unicode helpers on UTF-8 text, backed by ICU.
//
// Lengths and offsets are bytes unless a name says chars (Unicode scalar values). Invalid
// UTF-8 decodes as U+FFFD one byte at a time, so no input can make these fail.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace vellumark {

// Decodes the character starting at byte `pos` and advances `pos` past it.
char32_t decode_utf8(std::string_view text, size_t& pos);
void append_utf8(std::string& out, char32_t c);

// The text with each invalid sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view text);
// Whether the text is well-formed UTF-8 (no overlong forms, surrogates or stray bytes).
bool is_valid_utf8(std::string_view text);

// Full Unicode case mappings (one character may become several).
std::string to_lower(std::string_view text);
std::string to_upper(std::string_view text);
// Only A-Z / a-z change; every byte offset stays the same.
std::string ascii_lower(std::string_view text);
// Simple case folding, one character at a time: the caseless equivalence that the regular
// expressions use, so "ſ" folds to "s" and the Kelvin sign to "k". For reading back which
// word a caseless pattern matched.
std::string fold_case(std::string_view text);

bool is_white_space(char32_t c);   // the White_Space property
bool is_alphabetic(char32_t c);    // the Alphabetic property
bool is_numeric(char32_t c);       // general categories Nd, Nl, No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
// General category Lu.
bool is_uppercase_letter(char32_t c);

// Removes White_Space characters from both ends (or one end).
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

// The pieces between runs of White_Space, without empty ones.
std::vector<std::string_view> split_white_space(std::string_view text);
// Those pieces joined with single spaces: no space at either end, none doubled.
std::string collapse_white_space(std::string_view text);

// Whether a byte offset lies on a character boundary (0 and size() always do).
bool is_char_boundary(std::string_view text, size_t pos);
// The nearest boundary at or before / at or after `pos` (clamped to the text).
size_t floor_char_boundary(std::string_view text, size_t pos);
size_t ceil_char_boundary(std::string_view text, size_t pos);

size_t char_count(std::string_view text);
// The first `n` characters.
std::string_view take_chars(std::string_view text, size_t n);

// Canonical decomposition with the combining marks (general category Mn) removed:
// "Café" → "Cafe".
std::string strip_diacritics(std::string_view text);

}  // namespace vellumark
