#include "core/base/json.h"

#include <charconv>
#include <cstdlib>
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
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxJsonDepth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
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
  std::string duplicate;
  auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
    (void)depth;
    switch (event) {
      case Json::parse_event_t::object_start:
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
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

double shortest_double(float value) {
  char buffer[32];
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
    case Json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case Json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case Json::value_t::string:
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
  if (!text) return nullptr;
  return *text;
}

}  // namespace vellumark
