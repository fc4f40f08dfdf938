/*
 * Parses JSON text into nlohmann values, writes values and strings back, and words the reasons for
 * values of the wrong type. The three parse functions first count the nesting over the raw bytes,
 * so that the library gets no text beyond the depth limit, and then turn its parse exceptions into
 * failures. The strict one also watches the keys while the parser runs, because the finished value
 * no longer shows a repeated one.
 */
#include "core/base/json.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace vellumark {
namespace {

// Whether the arrays and objects of a JSON text nest at most kMaxJsonDepth deep. One pass
// over the bytes, skipping strings (with their escapes); a text that is not JSON at all is
// left for the parser to refuse.
bool nesting_within_limit(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // Steps over the escaped character, so that an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      // 256 open levels pass; the 257th bracket ends the scan at once.
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      // Reached only with something open, since the unsigned depth would wrap below zero.
      --depth;
    }
  }
  return true;
}

std::unexpected<Error> too_deep() {
  return fail("JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels");
}

}  // namespace

Result<Json> parse_json(std::string_view text) {
  if (!nesting_within_limit(text)) return too_deep();
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  if (!nesting_within_limit(text)) return too_deep();
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const OrderedJson::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json_strict(std::string_view text) {
  if (!nesting_within_limit(text)) return too_deep();
  // The parser callback sees each key as it is read; one set of seen keys per open object.
  std::vector<std::set<std::string>> open_objects;
  // Looked at only after the parse, so a syntax error later in the text is reported instead.
  std::string duplicate;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    (void)depth;
    switch (event) {
      case Json::parse_event_t::object_start:
        // A set for each object lets a key return at another level: {"a":{"b":1},"b":2} is
        // accepted.
        open_objects.emplace_back();
        break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key: {
        const std::string& key = parsed.get_ref<const std::string&>();
        if (!open_objects.empty() && !open_objects.back().insert(key).second && duplicate.empty())
          duplicate = key;
        break;
      }
      default:
        break;
    }
    // Returning false would make the parser drop the element from the value.
    return true;
  };
  try {
    Json value = Json::parse(text.begin(), text.end(), callback);
    if (!duplicate.empty()) return fail("duplicate field `" + duplicate + "`");
    return value;
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

std::string dump_compact(const Json& value) {
  // An indent of -1 keeps everything on one line, and the false leaves non-ASCII characters
  // unescaped.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Start of the run not yet copied; text goes out in whole runs between escapes.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Eight bytes at a time while none is a control character, a quote or a backslash.
    while (i + 8 <= text.size()) {
      std::uint64_t w;
      // memcpy because the address may not be aligned for a 64-bit read.
      std::memcpy(&w, text.data() + i, 8);
      constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
      // Sets the high bit of a byte that is zero; the XOR below turns a searched character into
      // zero. A borrow may also mark a byte above a real hit, but never without one, so the test
      // of the whole word holds.
      auto zero_byte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
      if ((((w - 0x20 * kOnes) & ~w) | zero_byte(w ^ ('"' * kOnes)) |
           zero_byte(w ^ ('\\' * kOnes))) &
          kHigh)
        break;
      i += 8;
    }
    // The loop above may have stepped exactly to the end.
    if (i >= text.size()) break;
    // Unsigned, so that UTF-8 bytes from 0x80 up do not compare as less than 0x20.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(plain, i - plain));
    plain = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xf];
    }
  }
  out.append(text.substr(plain));
  out += '"';
}

double shortest_double(float value) {
  char buffer[32];
  // Without a precision, to_chars writes the shortest decimal that reads back as the same float:
  // 0.85f gives "0.85", which strtod then reads as a double.
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  if (ec != std::errc()) return value;
  *end = '\0';
  return std::strtod(buffer, nullptr);
}

std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    // The parser stores 5 as unsigned and -5 as signed; both read as "integer".
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
      // dump_compact rather than dump, which would throw on invalid UTF-8.
      return "string " + dump_compact(value);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

std::string invalid_type_text(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_json_value(value) + ", expected " + std::string(expected);
}

OrderedJson optional_text(const std::optional<std::string>& text) {
  // nullptr becomes JSON null, which keeps a missing text apart from an empty one.
  if (!text) return nullptr;
  return *text;
}

}  // namespace vellumark
