/*
 * Builds a plan of the pages, files and applications to open again from the events of a period.
 * The planner reads events in time order, a limited number of rows per step, and passes each to a
 * builder that drops duplicates and stops each list at its limit. Between steps it keeps the start
 * and id of the last row read, so the next query resumes right after it. Call step until it
 * returns true, then take the plan once; reopen_plan_for does this in one call.
 */
#include "core/library/reopen.h"

#include <algorithm>
#include <limits>
#include <string_view>
#include <unordered_set>

#include "core/store/store.h"

namespace vellumark {

namespace {

constexpr std::string_view kBrowserKeyPrefix = "browser:";

// Reads columns 0 to 6 by position, so the SELECT in step must keep its first seven columns in the
// order of ReopenRow's fields. Source and event must be present; the other five may be null.
Result<ReopenRow> read_row(const Statement& stmt) {
  std::optional<std::string> columns[7];
  for (int i = 0; i < 7; ++i) {
    auto value = stmt.checked_optional_text(i);
    if (!value) return fail(value.error());
    columns[i] = std::move(*value);
  }
  if (!columns[0] || !columns[1]) return fail("an event without its source or kind");
  return ReopenRow{std::move(*columns[0]), std::move(*columns[1]), std::move(columns[2]),
                   std::move(columns[3]),  std::move(columns[4]),  std::move(columns[5]),
                   std::move(columns[6])};
}

// A file whose events in the period are all of other kinds stays out of the plan.
bool opens_a_file(std::string_view event) {
  return event == "opened" || event == "created" || event == "modified" || event == "downloaded";
}

}  // namespace

// Adds the row to the plan unless what it names is there already; the sets hold what each
// list has seen, so a long period costs one lookup per row.
class ReopenPlanner::PlanBuilder {
 public:
  void add(const ReopenRow& row) {
    if (row.source == "browser") {
      // The limit is tested before the insert, so the set stops growing once the list is full.
      if (!row.url || !row.url->starts_with("http") || plan_.urls.size() >= kReopenUrlLimit) return;
      // The first row for an address wins: its browser and title stay, even when a later row for
      // the same address has others.
      if (!urls_.insert(*row.url).second) return;
      std::optional<std::string> browser;
      // An app_key of "browser:x" gives the browser "x". Without the prefix the page is still
      // listed, with no browser.
      if (row.app_key && row.app_key->starts_with(kBrowserKeyPrefix))
        browser = row.app_key->substr(kBrowserKeyPrefix.size());
      plan_.urls.push_back({*row.url, std::move(browser), row.title});
    } else if (row.source == "file" || row.source == "document" || row.source == "download") {
      if (!row.file_path || !opens_a_file(row.event) || plan_.files.size() >= kReopenFileLimit)
        return;
      if (files_.insert(*row.file_path).second) plan_.files.push_back(*row.file_path);
    } else if (row.source == "application") {
      // Applications whose key has the browser prefix are left out of this list. Duplicates go by
      // key, so the name from the earliest row is kept.
      if (!row.app_key || !row.app_name || row.app_key->starts_with(kBrowserKeyPrefix) ||
          plan_.apps.size() >= kReopenAppLimit)
        return;
      if (apps_.insert(*row.app_key).second) plan_.apps.push_back({*row.app_key, *row.app_name});
    }
  }

  bool full() const {
    return plan_.urls.size() >= kReopenUrlLimit && plan_.files.size() >= kReopenFileLimit &&
           plan_.apps.size() >= kReopenAppLimit;
  }

  ReopenPlan take() { return std::move(plan_); }

 private:
  ReopenPlan plan_;
  std::unordered_set<std::string> urls_, files_, apps_;
};

ReopenPlanner::ReopenPlanner(std::int64_t start_ms, std::int64_t end_ms)
    : builder_(std::make_unique<PlanBuilder>()), next_ms_(start_ms), end_ms_(end_ms) {}
// The moves and the destructor are defined here because PlanBuilder is complete only in this file.
// A planner that was moved from has lost its builder and may only be assigned to or destroyed.
ReopenPlanner::ReopenPlanner(ReopenPlanner&&) noexcept = default;
ReopenPlanner& ReopenPlanner::operator=(ReopenPlanner&&) noexcept = default;
ReopenPlanner::~ReopenPlanner() = default;

Result<bool> ReopenPlanner::step(Store& store, std::size_t max_rows) {
  // Once done, further calls return at once without a query.
  if (done_) return true;
  // In the order of the index of starts, (ts_start, id); the rows of the start reached last
  // time that were read then are passed over by their ids.
  auto stmt = store.conn().prepare_cached(
      "SELECT source, event, url, title, app_key, app_name, file_path, ts_start, id FROM events "
      "INDEXED BY idx_events_ts WHERE ts_start BETWEEN ?1 AND ?2 AND NOT (ts_start = ?1 AND "
      "id <= ?3) AND source IN ('browser','file','document','download','application') "
      "ORDER BY ts_start, id LIMIT ?4");
  if (!stmt) return fail(stmt.error());
  // With a limit of 0 a step would read nothing and never finish, so at least one row is asked
  // for.
  const auto limit = static_cast<std::int64_t>(std::max<std::size_t>(max_rows, 1));
  if (auto b = (*stmt)->bind_all(next_ms_, end_ms_, last_id_, limit); !b) return fail(b.error());
  std::size_t rows = 0;
  // Once every list is full no later row can change the plan, so a long period stops there.
  while (!builder_->full()) {
    auto more = (*stmt)->step();
    if (!more) return fail(more.error());
    if (!*more) break;
    ++rows;
    auto row = read_row(**stmt);
    if (!row) return fail(row.error());
    builder_->add(*row);
    // The position moves on after the row is in the plan, so a row that fails to read is not
    // passed over by a later step.
    next_ms_ = (*stmt)->int64(7);
    last_id_ = (*stmt)->int64(8);
  }
  // Fewer rows than asked for means the period is used up. When the count matches the limit
  // exactly, another step is needed to find that out.
  done_ = builder_->full() || rows < static_cast<std::size_t>(limit);
  return done_;
}

// Moves the plan out but leaves the builder's sets filled, so the planner cannot collect the same
// items a second time.
ReopenPlan ReopenPlanner::take() {
  return builder_->take();
}

Result<ReopenPlan> reopen_plan_for(Store& store, std::int64_t start_ms, std::int64_t end_ms) {
  ReopenPlanner planner(start_ms, end_ms);
  for (;;) {
    // The row limit is so large that one step normally covers the period; the loop handles the
    // case where it does not.
    auto done = planner.step(store, std::numeric_limits<std::int32_t>::max());
    if (!done) return fail(done.error());
    if (*done) return planner.take();
  }
}

OrderedJson to_json(const ReopenPlan& plan) {
  // Starting from an array keeps the value a list even when the plan has no pages; the
  // applications below do the same.
  OrderedJson urls = OrderedJson::array();
  for (const ReopenUrl& u : plan.urls) {
    OrderedJson j;
    j["url"] = u.url;
    j["browser"] = optional_text(u.browser);
    j["title"] = optional_text(u.title);
    urls.push_back(std::move(j));
  }
  OrderedJson apps = OrderedJson::array();
  for (const ReopenApp& a : plan.apps) {
    OrderedJson j;
    j["key"] = a.key;
    j["name"] = a.name;
    apps.push_back(std::move(j));
  }
  OrderedJson j;
  j["urls"] = std::move(urls);
  j["files"] = plan.files;
  j["apps"] = std::move(apps);
  return j;
}

}  // namespace vellumark
