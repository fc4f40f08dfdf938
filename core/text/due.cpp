#include "core/text/due.h"

#include <array>
#include <filesystem>
#include <span>
#include <system_error>

#include "core/base/path_text.h"
#include "core/base/regex.h"
#include "core/base/unicode.h"
#include "core/store/store.h"
#include "core/text/dates.h"

namespace vellumark {
namespace {

const Regex& due_label_pattern() {
  static const Regex kPattern(
      "(?i)\\b(due date|due on|due by|due|pay by|payable by|payment due|renewal date|renews on|"
      "renews|renewal|renew by|expiry date|expires on|expires|expiry|expiration date|expiration|"
      "policy ends|policy end date|valid until|valid through|valid till|warranty ends|"
      "warranty expires|warranty|last date|deadline)\\b");
  return kPattern;
}

// The kind of a label, by the first word part it contains ("expir" is tested before
// "warranty", so "Warranty expires" is an expiry).
std::string_view kind_of(std::string_view label) {
  struct Rule {
    std::string_view part;
    std::string_view kind;
  };
  static constexpr std::array<Rule, 8> kRules = {{
      {"renew", "Renewal"},
      {"expir", "Expires"},
      {"policy", "Policy ends"},
      {"valid", "Valid until"},
      {"warranty", "Warranty ends"},
      {"deadline", "Deadline"},
      {"last date", "Last date"},
      {"pay", "Pay by"},
  }};
  std::string lower = to_lower(label);
  for (const Rule& rule : kRules)
    if (lower.find(rule.part) != std::string::npos) return rule.kind;
  return "Due";
}

std::string label_for(std::string_view kind, std::optional<std::string_view> document_word,
                      const std::optional<std::string>& amount) {
  std::string label(kind);
  if (document_word && (kind == "Due" || kind == "Renewal" || kind == "Expires"))
    label = std::string(*document_word) + " " + to_lower(kind);
  if (amount) label += " \u00B7 " + *amount;
  return label;
}

// The bytes between a total label and a due label; 0 when they overlap ("Total due").
std::size_t gap_between(const LabelledAmount& total, const RegexMatch& due) {
  if (total.label_end <= due.start()) return due.start() - total.label_end;
  if (total.label_start >= due.end()) return total.label_start - due.end();
  return 0;
}

// The amount near a due label, looked for from 60 bytes before the label to 90 bytes after
// it. An amount that follows a total label ("Total due: $615.00") is the one to pay, so it
// is preferred, the one whose label is nearest the due label first (the earlier one on a
// tie); otherwise the first amount there. (The first amount alone would be a bill's first
// line in the most common layout, lines, then the total, then the due date.)
std::optional<std::string> amount_near(std::string_view text, const RegexMatch& label,
                                       std::span<const LabelledAmount> labelled) {
  size_t from = floor_char_boundary(text, label.start() >= 60 ? label.start() - 60 : 0);
  size_t to = ceil_char_boundary(text, std::min(text.size(), label.end() + 90));
  const LabelledAmount* nearest = nullptr;
  for (const LabelledAmount& total : labelled) {
    if (total.amount_start < from || total.amount_end > to) continue;
    if (!nearest || gap_between(total, label) < gap_between(*nearest, label)) nearest = &total;
  }
  if (nearest) return nearest->amount;
  auto m = currency_pattern().find(text.substr(from, to - from));
  if (!m) return std::nullopt;
  return format_amount(m->group(1), m->group(2));
}

}  // namespace

OrderedJson to_json(const UpcomingDate& u) {
  OrderedJson j;
  j["id"] = u.id;
  j["label"] = u.label;
  j["date"] = u.date;
  j["days_away"] = u.days_away;
  j["name"] = u.name;
  j["path"] = optional_text(u.path);
  j["url"] = optional_text(u.url);
  j["event_id"] = u.event_id ? OrderedJson(*u.event_id) : OrderedJson(nullptr);
  j["snippet"] = u.snippet;
  j["amount"] = optional_text(u.amount);
  return j;
}

std::vector<DueDate> extract_due_dates(std::string_view text,
                                       std::optional<std::string_view> document_word) {
  std::vector<DueDate> found;
  std::optional<std::vector<LabelledAmount>> labelled;  // found once, when a date needs them
  for (const RegexMatch& label : due_label_pattern().find_all(text)) {
    // The date must follow this label, not the next one.
    size_t from = label.end();
    size_t to = floor_char_boundary(text, std::min(text.size(), from + 70));
    std::string_view window = text.substr(from, to - from);
    if (auto next = due_label_pattern().find(window)) window = window.substr(0, next->start());

    auto date = find_dates(window);
    if (!date || date->start > 24) continue;
    int year = static_cast<int>(date->date.year());
    if (year < 2000 || year > 2100) continue;

    if (!labelled) labelled = labelled_amounts(text);
    auto amount = amount_near(text, label, *labelled);
    DueDate due{
        .label = label_for(kind_of(label.group()), document_word, amount),
        .snippet = excerpt(text, label.start() >= 10 ? label.start() - 10 : 0, from + date->end),
        .amount = amount,
        .date = date->date,
    };
    bool repeat = false;
    for (const DueDate& earlier : found)
      repeat = repeat || (earlier.date == due.date && earlier.label == due.label);
    if (!repeat) found.push_back(std::move(due));
  }
  return found;
}

Result<void> save_due_dates(Store& store, std::string_view source_ref, std::int64_t event_id,
                            const DueDate& due) {
  auto done = store.conn().execute(
      "INSERT OR IGNORE INTO file_dates (source_ref, event_id, label, date, amount, snippet) "
      "VALUES (?1,?2,?3,?4,?5,?6)",
      source_ref, event_id, due.label, format_date(due.date), due.amount, due.snippet);
  if (!done) return fail(done.error());
  return {};
}

Result<std::vector<UpcomingDate>> upcoming_dates(Store& store, Date day,
                                                 std::optional<std::size_t> limit) {
  auto stmt = store.conn().prepare(
      "SELECT d.id, d.label, d.date, d.source_ref, d.event_id, d.snippet, d.amount, f.name, "
      "e.title, e.url, e.file_path\n"
      "FROM file_dates d LEFT JOIN file_info f ON f.path = d.source_ref LEFT JOIN events e ON "
      "e.id = d.event_id\n"
      "WHERE d.date >= ?1 ORDER BY d.date, d.id");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, format_date(day)); !b) return fail(b.error());

  std::vector<UpcomingDate> list;
  std::int64_t today = days_from_civil(day);
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error());
    if (!*row) break;
    auto id = stmt->checked_int64(0);
    if (!id) return fail(id.error());
    auto event_id = stmt->checked_optional_int64(4);
    if (!event_id) return fail(event_id.error());

    std::string source_ref = stmt->text(3);
    std::optional<std::string> file_name = stmt->optional_text(7);
    if (file_name) {
      std::error_code ec;
      if (!std::filesystem::exists(path_from_text(source_ref), ec)) continue;  // the file has gone
    }
    UpcomingDate u;
    u.id = *id;
    u.label = stmt->text(1);
    u.date = stmt->text(2);
    u.days_away = days_from_civil(parse_date(u.date).value_or(day)) - today;
    if (file_name) {
      u.name = *file_name;
      u.path = source_ref;
    } else {
      u.name = stmt->optional_text(8).value_or(source_ref);
      u.url = stmt->optional_text(9);
    }
    u.event_id = *event_id;
    u.snippet = stmt->text(5);
    u.amount = stmt->optional_text(6);
    list.push_back(std::move(u));
    // The count is compared once an entry is in: a limit of 0 stops after the first.
    if (limit && list.size() >= *limit) break;
  }
  return list;
}

}  // namespace vellumark
