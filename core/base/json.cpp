#include "core/base/json.h"

#include <charconv>
#include <cstdlib>
#include <set>
#include <vector>

namespace vellumark {

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<OrderedJson> parse_ordered_json(std::string_view text) {
  try {
    return OrderedJson::parse(text.begin(), text.end());
  } catch (const OrderedJson::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json_strict(std::string_view text) {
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

OrderedJson optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return *text;
}

}  // namespace vellumark
