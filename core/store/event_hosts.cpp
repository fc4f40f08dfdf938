#include "core/store/event_hosts.h"

namespace vellumark {
namespace {

// A page named by a metadata value, computed exactly as the filter's condition and its index
// compute it.
std::string page_of(std::string_view value, std::string_view member) {
  const std::string v(value);
  return "lower(coalesce(CASE WHEN json_valid(" + v + ") THEN json_extract(" + v + ",'$." +
         std::string(member) + "') END,''))";
}

// The pages of one metadata value (?2, or a row's column) as a row of event_links for ?1.
std::string links_from(std::string_view value, std::string_view source) {
  return "INSERT INTO event_links(event_id, source_url, referrer) SELECT id, s, r FROM (SELECT "
         "?1 AS id, " +
         page_of(value, "source_url") + " AS s, " + page_of(value, "referrer") + " AS r" +
         std::string(source) + ") WHERE s != '' OR r != ''";
}

}  // namespace

Result<void> record_event_hosts(Connection& conn, std::int64_t event_id,
                                const std::optional<std::string>& domain,
                                const std::optional<std::string>& metadata) {
  if (domain) {
    auto add =
        conn.prepare_cached("INSERT INTO event_domains(domain) VALUES (?1) ON CONFLICT DO NOTHING");
    if (!add) return fail(add.error());
    if (auto b = (*add)->bind(1, *domain); !b) return fail(b.error());
    if (auto r = (*add)->run(); !r) return r;
  }
  if (!metadata) return {};
  static const std::string kLinks = links_from("?2", "");
  auto links = conn.prepare_cached(kLinks);
  if (!links) return fail(links.error());
  if (auto b = (*links)->bind_all(event_id, *metadata); !b) return fail(b.error());
  return (*links)->run();
}

Result<void> refresh_event_hosts(Connection& conn, std::int64_t event_id,
                                 const std::optional<std::string>& old_domain) {
  if (auto r = conn.execute("DELETE FROM event_links WHERE event_id = ?1", event_id); !r)
    return fail(r.error());
  if (auto r = conn.execute(links_from("e.metadata", " FROM events e WHERE e.id = ?1"), event_id);
      !r)
    return fail(r.error());
  if (auto r = conn.execute(
          "INSERT INTO event_domains(domain) SELECT domain FROM events WHERE id = ?1 AND domain "
          "IS NOT NULL ON CONFLICT DO NOTHING",
          event_id);
      !r)
    return fail(r.error());
  if (!old_domain) return {};
  auto forgotten = conn.execute(
      "DELETE FROM event_domains WHERE domain = ?1 AND NOT EXISTS (SELECT 1 FROM events WHERE "
      "domain = ?1)",
      *old_domain);
  if (!forgotten) return fail(forgotten.error());
  return {};
}

}  // namespace vellumark
