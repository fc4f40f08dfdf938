#pragma once
// JSON helpers over nlohmann::json that never throw.
//
// `ordered_json` is used wherever key order is part of the format (records sent to the
// pages keep their field order).

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/error.h"

namespace vellumark {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// Parses a JSON text; a syntax error is a failure with the parser's message.
Result<Json> parse_json(std::string_view text);
Result<OrderedJson> parse_ordered_json(std::string_view text);

// Parses like parse_json but refuses an object that names the same key twice
// ("duplicate field `name`"), for readers that must be strict about their input.
Result<Json> parse_json_strict(std::string_view text);

// Compact serialisation (no spaces), with invalid UTF-8 replaced rather than thrown on.
std::string dump_compact(const Json& value);
std::string dump_compact(const OrderedJson& value);

// The double that prints like the float does, so that 0.85f reaches the pages as 0.85
// rather than 0.8500000238418579.
double shortest_double(float value);

// A JSON string or null from an optional text.
OrderedJson optional_text(const std::optional<std::string>& text);

}  // namespace vellumark
