#include "desktop/commands/library/library_items.h"

#include <chrono>
#include <vector>

#include "core/base/decimal.h"
#include "core/base/path_text.h"
#include "core/base/sqlite.h"
#include "core/base/unicode.h"
#include "core/library/source_name.h"
#include "core/store/queries.h"
#include "core/text/classify.h"
#include "desktop/commands/library/file_checks.h"
#include "desktop/commands/library/record_fields.h"
#include "desktop/platform/clock.h"

namespace vellumark::app {
namespace {

constexpr std::size_t kExcerptChars = 220;
constexpr std::uint64_t kDefaultLimit = 120;
constexpr std::uint64_t kZeroLimit = 60;
// The most a page can ask for: far more than any view shows, and it keeps the over-fetch
// (20 times the limit) and the hold of the engine's mutex bounded.
constexpr std::uint64_t kMaxLimit = 10'000;

std::uint64_t effective_limit(const std::optional<std::uint64_t>& limit) {
  if (!limit) return kDefaultLimit;
  if (*limit == 0) return kZeroLimit;
  return std::min(*limit, kMaxLimit);
}

// 00:00 UTC of the first day of the local month, in seconds.
std::int64_t month_start_secs(const LocalNow& now) {
  const Date today = now.today();
  const std::chrono::sys_days first{today.year() / today.month() / std::chrono::day(1)};
  return std::chrono::duration_cast<std::chrono::seconds>(first.time_since_epoch()).count();
}

OrderedJson nullable(const std::optional<std::string>& text) {
  return text ? OrderedJson(*text) : OrderedJson(nullptr);
}

std::optional<std::string> source_label(const std::optional<std::string>& host) {
  if (!host) return std::nullopt;
  return host_source_name(*host).label;
}

// The events of one thread that a project lists, newest first.
Result<OrderedJson> project_items(Store& store, std::string_view key, std::uint64_t limit) {
  const std::int64_t thread_id = parse_i64(key).value_or(0);
  auto stmt = store.conn().prepare(
      "SELECT e.id, e.file_path, e.url, e.title, e.file_name, e.file_ext, e.ts_start, e.text, "
      "e.source FROM events e\n"
      "       JOIN thread_events te ON te.event_id = e.id WHERE te.thread_id = ?1 AND e.source IN "
      "('browser','file','download','document','screenshot','note')\n"
      "       ORDER BY e.ts_start DESC LIMIT ?2");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_all(thread_id, static_cast<std::int64_t>(limit)); !b)
    return fail(b.error());
  OrderedJson items = OrderedJson::array();
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = stmt->checked_int64(0);
    auto ts = stmt->checked_int64(6);
    if (!id) return fail(id.error());
    if (!ts) return fail(ts.error());
    const auto path = stmt->optional_text(1);
    const auto url = stmt->optional_text(2);
    const auto title = stmt->optional_text(3);
    const auto file_name = stmt->optional_text(4);
    const auto ext = stmt->optional_text(5);
    const auto text = stmt->optional_text(7);
    const std::string source = stmt->text(8);

    std::uint64_t size = 0;
    if (path)
      if (auto stat = file_stat(path_from_text(*path))) size = stat->size;
    std::string name = file_name ? *file_name : title ? *title : url ? *url : "Untitled";

    OrderedJson item = OrderedJson::object();
    item["event_id"] = *id;
    item["path"] = nullable(path);
    item["url"] = nullable(url);
    item["name"] = std::move(name);
    item["ext"] = ext.value_or("");
    item["category"] = nullptr;
    item["source"] = nullable(source_label(url ? host_of(*url) : std::nullopt));
    item["date_ms"] = *ts;
    item["size"] = size;
    item["excerpt"] = text ? excerpt(*text, kExcerptChars) : "";
    item["is_screenshot"] = source == "screenshot";
    items.push_back(std::move(item));
  }
  return items;
}

// The files of a kind, of a source or all of them, as the chip narrows and orders them.
Result<OrderedJson> file_items(Store& store, const ItemsArgs& args, std::uint64_t limit,
                               const LocalNow& now) {
  const std::string chip = args.chip.value_or("all");
  std::string sql =
      "SELECT f.event_id, f.path, f.name, f.ext, f.category, f.host, f.mtime, f.size FROM "
      "file_info f WHERE 1=1";
  std::vector<SqlValue> params;
  if (args.kind == "type") {
    sql += " AND f.category = ?";
    params.emplace_back(args.key);
  } else if (args.kind == "source") {
    sql += " AND f.host IS NOT NULL";
  }
  if (chip == "this_month") {
    sql += " AND f.mtime >= ?";
    params.emplace_back(month_start_secs(now));
  }
  sql += chip == "biggest" ? " ORDER BY f.size DESC" : " ORDER BY f.mtime DESC";
  sql += " LIMIT ?";
  params.emplace_back(static_cast<std::int64_t>(args.kind == "source" ? 20 * limit : 3 * limit));
  std::optional<std::string> source_filter;
  if (chip.starts_with("source:")) source_filter = chip.substr(7);

  auto stmt = store.conn().prepare(sql);
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind_values(params); !b) return fail(b.error());
  OrderedJson items = OrderedJson::array();
  while (items.size() < limit) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    const std::string path = stmt->text(1);
    if (!can_stat(path_from_text(path))) continue;
    const auto host = stmt->optional_text(5);
    std::optional<SourceName> source;
    if (host) source = host_source_name(*host);
    if (args.kind == "source" && (!source || source->key != args.key)) continue;
    if (source_filter && (!source || source->key != *source_filter)) continue;

    auto event_id = stmt->checked_int64(0);
    auto mtime = stmt->checked_int64(6);
    auto size = stmt->checked_int64(7);
    if (!event_id) return fail(event_id.error());
    if (!mtime) return fail(mtime.error());
    if (!size) return fail(size.error());
    auto text = event_text(store, *event_id);
    if (!text) return fail(text.error());
    const auto category = stmt->optional_text(4);

    OrderedJson item = OrderedJson::object();
    item["event_id"] = *event_id;
    item["path"] = path;
    item["url"] = nullptr;
    item["name"] = stmt->text(2);
    item["ext"] = stmt->text(3);
    item["category"] = nullable(category);
    item["source"] = source ? OrderedJson(source->label) : OrderedJson(nullptr);
    item["date_ms"] = *mtime * 1000;
    item["size"] = *size;
    item["excerpt"] = *text ? excerpt(**text, kExcerptChars) : "";
    item["is_screenshot"] = category == "screenshots";
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace

Result<ItemsArgs> ArgCodec<ItemsArgs>::read(const Json& value) {
  if (!value.is_object()) return fail(invalid_type_text(value, "struct ItemsArgs"));
  ItemsArgs args;
  auto kind = required_field<std::string>(value, "kind");
  if (!kind) return fail(kind.error());
  auto key = required_field<std::string>(value, "key");
  if (!key) return fail(key.error());
  auto chip = optional_field<std::string>(value, "chip");
  if (!chip) return fail(chip.error());
  auto limit = optional_field<std::uint64_t>(value, "limit");
  if (!limit) return fail(limit.error());
  return ItemsArgs{std::move(*kind), std::move(*key), std::move(*chip), *limit};
}

std::string excerpt(std::string_view text, std::size_t max_chars) {
  std::string out;
  std::size_t chars = 0;
  bool space_due = false;
  std::size_t pos = 0;
  while (pos < text.size() && chars < max_chars) {
    const char32_t c = decode_utf8(text, pos);
    if (is_white_space(c)) {
      space_due = !out.empty();
      continue;
    }
    if (space_due) {
      out.push_back(' ');
      space_due = false;
      if (++chars == max_chars) break;
    }
    append_utf8(out, c);
    ++chars;
  }
  return out;
}

Result<OrderedJson> lib_items(AppState& state, const AppHandle& app, ItemsArgs args) {
  const std::uint64_t limit = effective_limit(args.limit);
  const LocalNow now = local_now(*app.platform->clock);
  auto engine = state.engine->lock();
  if (args.kind == "project") return project_items(engine->store(), args.key, limit);
  return file_items(engine->store(), args, limit, now);
}

void add_library_items_command(CommandTable& table) {
  table.add(command("lib_items", Mode::immediate, &lib_items, {"args"}));
}

}  // namespace vellumark::app
