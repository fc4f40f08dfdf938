#pragma once
// JSON helpers over nlohmann::json that never throw.
//
// `ordered_json` is used wherever key order is part of the format (records sent to the
// pages keep their field order).

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// The deepest nesting of arrays and objects that the readers below accept. Writing or
// converting a value recurses once per level, so a text nested 100,000 levels deep (settings,
// metadata, a model file or a message from outside) would otherwise overflow the stack
// later, far from where it was read.
inline constexpr std::size_t kMaxJsonDepth = 256;

// Parses a JSON text; a syntax error is a failure with the parser's message, and a text
// nested deeper than kMaxJsonDepth is refused ("JSON nested deeper than 256 levels").
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Parses like parse_json (the same depth limit) but also refuses an object that names the same key
// twice
// ("duplicate field `name`"), for readers that must be strict about their input.
Result<Json> parse_json_strict(std::string_view text);

// Compact serialisation (no spaces), with invalid UTF-8 replaced rather than thrown on.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// Appends `text`, which must be valid UTF-8, as a JSON string the way dump() writes one: the
// quote, the backslash and the control characters escaped (the short forms where JSON has
// them, else \u00xx), everything else as it is.
void append_json_string(std::string& out, std::string_view text);

// The double that prints like the float does, so that 0.85f reaches the pages as 0.85
// rather than 0.8500000238418579.
double shortest_double(float value);

// How a reader names a value it did not expect ("null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map"), and a reason built on it:
// "invalid type: <that>, expected <expected>".
std::string describe_json_value(const Json& value);
std::string invalid_type_text(const Json& value, std::string_view expected);

// A JSON string or null from an optional text.
OrderedJson optional_text(const std::optional<std::string>& text);

}  // namespace vellumark
