/*
 * Lists the clipboard events of a period with the kind of each text, and turns the list into JSON.
 * copied_texts checks the period, builds the statement with or without a search, labels each row
 * through copied_text_kind, and last adds up the daily counters of skipped copies. The search
 * narrows the items only; the skipped total covers the period whatever is searched for.
 */
#include "core/library/copied_texts.h"

#include "core/base/unicode.h"
#include "core/store/store.h"

namespace vellumark {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// 0000-01-01T00:00:00Z: the earliest instant the day keys and time texts can write.
constexpr std::int64_t kEarliestMs = -62'167'219'200'000;

bool is_code_char(char c) {
  return (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.' || c == '/' || c == '@';
}

// The LIKE pattern of a search: the text between "%" wildcards, without any character that
// LIKE or its escape would read as more than itself.
std::string like_pattern(std::string_view search) {
  // For example "ab_c" becomes "%abc%". A search made only of removed characters becomes "%%",
  // which matches every text.
  std::string pattern = "%";
  for (char c : search)
    if (c != '%' && c != '_' && c != '\\') pattern += c;
  pattern += '%';
  return pattern;
}

}  // namespace

std::string_view copied_text_kind(std::string_view text) {
  // Prefixes are tested first, so a link stays a link even with spaces or several lines after it.
  if (text.starts_with("http://") || text.starts_with("https://") || text.starts_with("www."))
    return "link";
  if (text.find('\n') != std::string_view::npos) return "text";
  // Counts characters, not bytes, so accented letters do not shorten the allowance.
  if (char_count(text) > 60) return "text";
  if (text.find(' ') != std::string_view::npos) return "text";
  for (char c : text)
    if (is_code_char(c)) return "code";
  return "text";
}

Result<CopiedTexts> copied_texts(Store& store, std::uint64_t days, std::string_view search,
                                 DateTime now) {
  const std::int64_t now_ms = to_ms(now);
  // Dividing the available span, rather than multiplying `days`, keeps a huge number from
  // overflowing before it is refused. At noon UTC on 2026-03-09 the largest accepted value is
  // 740,049.
  if (now_ms < kEarliestMs || days > static_cast<std::uint64_t>((now_ms - kEarliestMs) / kDayMs))
    return fail("copied texts: " + std::to_string(days) + " days reach outside the calendar");
  const std::int64_t since_ms = now_ms - static_cast<std::int64_t>(days) * kDayMs;

  std::string sql =
      "SELECT id, ts_start, text, app_name FROM events WHERE source = 'clipboard' AND screenshot "
      "IS NULL AND text IS NOT NULL AND length(text) > 0 AND ts_start >= ?1";
  const std::string_view trimmed = trim(search);
  // ?3 exists only with a search, so the bind below must keep the same condition.
  if (!trimmed.empty()) sql += " AND text LIKE ?3 ESCAPE '\\'";
  sql += " ORDER BY ts_start DESC LIMIT ?2";

  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(since_ms, kCopiedTextLimit); !b) return fail(b.error());
  if (!trimmed.empty())
    if (auto b = stmt->bind(3, like_pattern(trimmed)); !b) return fail(b.error());

  CopiedTexts result;
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = stmt->checked_int64(0);
    if (!id) return fail(id.error());
    auto ts = stmt->checked_int64(1);
    if (!ts) return fail(ts.error());
    auto app = stmt->checked_optional_text(3);
    if (!app) return fail(app.error());
    CopiedText item{*id, *ts, stmt->text(2), std::move(*app), {}};
    item.kind = std::string(copied_text_kind(item.text));
    result.items.push_back(std::move(item));
  }

  // Counters are kept per day, so the day on which the period starts counts whole, even when the
  // period starts at noon.
  auto skipped = sum_day_counters(store, "lib:clip_skipped:", datetime_from_ms(since_ms), now);
  if (!skipped) return fail(skipped.error());
  result.skipped = *skipped;
  return result;
}

OrderedJson to_json(const CopiedText& copied) {
  OrderedJson j;
  j["id"] = copied.id;
  j["ts_ms"] = copied.ts_ms;
  j["text"] = copied.text;
  j["app"] = optional_text(copied.app);
  j["kind"] = copied.kind;
  return j;
}

OrderedJson to_json(const CopiedTexts& copied) {
  OrderedJson items = OrderedJson::array();
  for (const CopiedText& item : copied.items) items.push_back(to_json(item));
  OrderedJson j;
  j["items"] = std::move(items);
  j["skipped"] = copied.skipped;
  return j;
}

}  // namespace vellumark
