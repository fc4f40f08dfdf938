#pragma once
// Whole numbers written in decimal, read strictly: an optional sign, then digits only.
// What keys and arguments written as decimal text hold (a thread id, a count, a time in
// seconds). Pure.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vellumark {

// "+" or "-" (optional), then one or more ASCII digits, in range; none for anything else
// (empty, a lone sign, spaces, other signs, overflow).
std::optional<std::int64_t> parse_i64(std::string_view text);
// "+" (optional), then one or more ASCII digits, in range; a "-" is refused even before 0.
std::optional<std::uint64_t> parse_u64(std::string_view text);

}  // namespace vellumark
