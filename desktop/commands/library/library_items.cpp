#include "desktop/commands/library/library_items.h"

#include <chrono>
#include <vector>

#include "core/base/decimal.h"
#include "core/base/path_text.h"
#include "core/base/unicode.h"
#include "core/library/card_queries.h"
#include "core/library/source_name.h"
#include "core/store/event_reads.h"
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
  auto rows = vellumark::project_items(store, thread_id, static_cast<std::int64_t>(limit));
  if (!rows) return fail(rows.error());
  OrderedJson items = OrderedJson::array();
  for (const ProjectItem& row : *rows) {
    const auto& path = row.path;
    const auto& url = row.url;
    std::uint64_t size = 0;
    if (path)
      if (auto stat = file_stat(path_from_text(*path))) size = stat->size;
    std::string name = row.file_name ? *row.file_name
                       : row.title   ? *row.title
                       : url         ? *url
                                     : "Untitled";

    OrderedJson item = OrderedJson::object();
    item["event_id"] = row.event_id;
    item["path"] = nullable(path);
    item["url"] = nullable(url);
    item["name"] = std::move(name);
    item["ext"] = row.ext.value_or("");
    item["category"] = nullptr;
    item["source"] = nullable(source_label(url ? host_of(*url) : std::nullopt));
    item["date_ms"] = row.ts_ms;
    item["size"] = size;
    item["excerpt"] = row.text ? excerpt(*row.text, kExcerptChars) : "";
    item["is_screenshot"] = row.source == "screenshot";
    items.push_back(std::move(item));
  }
  return items;
}

// The files of a kind, of a source or all of them, as the chip narrows and orders them.
Result<OrderedJson> file_items(Store& store, const ItemsArgs& args, std::uint64_t limit,
                               const LocalNow& now) {
  const std::string chip = args.chip.value_or("all");
  LibraryFileQuery query;
  if (args.kind == "type") query.category = args.key;
  query.with_host = args.kind == "source";
  if (chip == "this_month") query.changed_since = month_start_secs(now);
  query.biggest_first = chip == "biggest";
  query.limit = static_cast<std::int64_t>(args.kind == "source" ? 20 * limit : 3 * limit);
  std::optional<std::string> source_filter;
  if (chip.starts_with("source:")) source_filter = chip.substr(7);

  OrderedJson items = OrderedJson::array();
  auto listed = each_library_file(store, query, [&](LibraryFile& file) -> Result<bool> {
    if (!can_stat(path_from_text(file.path))) return true;
    std::optional<SourceName> source;
    if (file.host) source = host_source_name(*file.host);
    if (args.kind == "source" && (!source || source->key != args.key)) return true;
    if (source_filter && (!source || source->key != *source_filter)) return true;
    auto text = event_text(store, file.event_id);
    if (!text) return fail(text.error());

    OrderedJson item = OrderedJson::object();
    item["event_id"] = file.event_id;
    item["path"] = file.path;
    item["url"] = nullptr;
    item["name"] = std::move(file.name);
    item["ext"] = std::move(file.ext);
    item["category"] = nullable(file.category);
    item["source"] = source ? OrderedJson(source->label) : OrderedJson(nullptr);
    item["date_ms"] = file.mtime * 1000;
    item["size"] = file.size;
    item["excerpt"] = *text ? excerpt(**text, kExcerptChars) : "";
    item["is_screenshot"] = file.category == "screenshots";
    items.push_back(std::move(item));
    return items.size() < limit;
  });
  if (!listed) return fail(listed.error());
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
