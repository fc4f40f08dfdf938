#pragma once
// Base64 in the standard alphabet with padding, as data URLs carry pictures to and from the
// pages.
//
// Pure functions.

#include <optional>
#include <string>
#include <string_view>

namespace vellumark {

// The encoding of `bytes`, padded with "=" to a multiple of four characters.
std::string base64_encode(std::string_view bytes);

// The bytes of a canonical encoding: only the 64 letters of the standard alphabet, a length
// that is a multiple of four, at most two "=" and only at the end, and unused bits of the
// last letter zero. Anything else (white space included) gives none.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace vellumark
