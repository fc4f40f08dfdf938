/*
 * Converts search options from and to JSON. Reading starts from the defaults and overwrites only
 * what is present and not null, and the first value of a wrong type fails the whole read. Writing
 * names every member, so its output can be read back to the same options.
 */
#include "core/search/options.h"

#include <limits>

namespace vellumark {

// Unknown keys are ignored, and `kind` is checked only for being text, not for being a known id.
Result<SearchOptions> search_options_from_json(const Json& j) {
  SearchOptions o;
  if (j.is_null()) return o;
  if (!j.is_object()) return fail("search options: expected an object");
  // Leaves `out` untouched for a missing or null key. The contains test has to come first, because
  // a const JSON object must not be indexed by a key it lacks.
  auto flag = [&](const char* key, bool& out) -> Result<void> {
    if (!j.contains(key) || j[key].is_null()) return {};
    if (!j[key].is_boolean())
      return fail(std::string("search options: `") + key + "` must be true or false");
    out = j[key].get<bool>();
    return {};
  };
  if (j.contains("kind") && !j["kind"].is_null()) {
    if (!j["kind"].is_string()) return fail("search options: `kind` must be text");
    o.kind = j["kind"].get<std::string>();
  }
  if (j.contains("since_days") && !j["since_days"].is_null()) {
    // A count above the signed range reads as unsigned and would wrap around to a negative one.
    if (!j["since_days"].is_number_integer() ||
        (j["since_days"].is_number_unsigned() &&
         j["since_days"].get<std::uint64_t>() >
             static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())))
      return fail("search options: `since_days` must be a whole number");
    // Zero and negative counts are accepted here; build_filter opens a window only for a count
    // above zero.
    o.since_days = j["since_days"].get<std::int64_t>();
  }
  // A new boolean switch needs a row here and a line in to_json, or it will not survive a round
  // trip.
  for (auto [key, member] : {std::pair{"newest_first", &o.newest_first},
                             {"no_time", &o.no_time},
                             {"no_source", &o.no_source},
                             {"no_exact_first", &o.no_exact_first},
                             {"legacy", &o.legacy},
                             {"quick", &o.quick},
                             {"facets_without_kind", &o.facets_without_kind}}) {
    if (auto r = flag(key, *member); !r) return fail(r.error());
  }
  return o;
}

OrderedJson to_json(const SearchOptions& o) {
  OrderedJson j = OrderedJson::object();
  j["kind"] = o.kind ? OrderedJson(*o.kind) : OrderedJson(nullptr);
  j["since_days"] = o.since_days ? OrderedJson(*o.since_days) : OrderedJson(nullptr);
  j["newest_first"] = o.newest_first;
  j["no_time"] = o.no_time;
  j["no_source"] = o.no_source;
  j["no_exact_first"] = o.no_exact_first;
  j["legacy"] = o.legacy;
  j["quick"] = o.quick;
  j["facets_without_kind"] = o.facets_without_kind;
  return j;
}

}  // namespace vellumark
