/*
 * Keeps in the key-value table how far a store has come with versions and upgrades, and reads the
 * built-in release notes. record_run_version compares the last recorded run with kCurrentVersion
 * and leaves in app:whatsnew_from a version that changelog_between can start from. run_upgrades
 * and upgrade_event_vectors_step each guard themselves with a key of their own, so a finished
 * upgrade is not repeated. On a new store record_run_version has to run before run_upgrades: the
 * latter writes app:upgraded_to, which the former, finding no recorded run, takes as the sign of
 * an earlier version.
 */
#include "core/store/upgrade.h"

#include <charconv>
#include <filesystem>

#include "core/base/log.h"
#include "core/base/unicode.h"
#include "core/store/event_vectors.h"

namespace vellumark {
namespace {

namespace fs = std::filesystem;

// Newest first; one entry per released version.
constexpr std::string_view kChangelog = R"json([
  {"version": "2.4.2", "date": "2026-12-08", "title": "Steadier search",
   "fixed": ["Searches with a date and a place no longer drop results.",
             "The quick-search bar keeps its last query after waking from sleep."]},
  {"version": "2.4.1", "date": "2026-11-27", "title": "Small fixes",
   "fixed": ["Copied text with a password in it is no longer kept.",
             "Thread titles no longer repeat the application's name."]},
  {"version": "2.4.0", "date": "2026-11-18", "title": "Upcoming dates",
   "new": ["Due dates found in invoices and letters appear under Upcoming."],
   "improved": ["Recall names the pages and files you spent the most time on."]},
  {"version": "2.3.1", "date": "2026-11-06", "title": "Quick fixes",
   "fixed": ["Unit conversions with temperatures round correctly."]},
  {"version": "2.3.0", "date": "2026-10-30", "title": "Calculator and answers",
   "new": ["The quick-search bar calculates and converts units as you type.",
           "Ask for the latest screenshot or download by name."],
   "improved": ["Typing errors in searches are forgiven more often."]},
  {"version": "2.2.0", "date": "2026-10-23", "title": "Search statistics",
   "new": ["A weekly view of how often search found what you wanted."],
   "improved": ["Search prefers the newest version of a file."]},
  {"version": "2.1.0", "date": "2026-10-17", "title": "Faster meaning search",
   "improved": ["Meaning search pre-selects candidates and answers several times faster."]},
  {"version": "2.0.1", "date": "2026-10-11", "title": "Update fixes",
   "fixed": ["Files missing after updating.", "The first launch now works offline."]},
  {"version": "2.0.0", "date": "2026-10-04", "title": "Library and tidy",
   "new": ["A library of your files with categories and sources.",
           "Tidy suggestions for Downloads and Desktop, with undo."]},
  {"version": "1.5.0", "date": "2026-09-12", "title": "Activity threads",
   "new": ["Events are grouped into threads of what you were working on."]},
  {"version": "1.4.0", "date": "2026-08-22", "title": "Screenshots you can search",
   "new": ["Text in screenshots is read on your computer and can be searched."]},
  {"version": "1.3.0", "date": "2026-08-01", "title": "Notes and clipboard",
   "new": ["Notes and copied text are remembered."],
   "improved": ["Secrets in copied text are left out."]},
  {"version": "1.2.0", "date": "2026-07-11", "title": "Time in searches",
   "new": ["Searches understand phrases such as \"yesterday afternoon\"."]},
  {"version": "1.1.0", "date": "2026-06-20", "title": "More browsers",
   "new": ["Pages from more browsers are remembered."]},
  {"version": "1.0.1", "date": "2026-06-06", "title": "First fixes",
   "fixed": ["Starting at login no longer opens the main window."]}
])json";

// Gives 0 unless the whole piece is a number: " +1" gives 1, "1-beta" gives 0 because from_chars
// stops at the dash, and "4294967296" gives 0 because it does not fit 32 bits. from_chars skips
// neither spaces nor a plus sign, hence the trim and the removed '+'.
unsigned read_piece(std::string_view piece) {
  piece = trim(piece);
  if (!piece.empty() && piece.front() == '+') piece.remove_prefix(1);
  unsigned value = 0;
  auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
  if (ec != std::errc() || end != piece.data() + piece.size() || piece.empty()) return 0;
  return value;
}

// The result holds at least one number: text without a dot is one piece, and a dot at the end adds
// a 0, so "2." gives 2, 0.
std::vector<unsigned> version_numbers(std::string_view v) {
  std::vector<unsigned> out;
  size_t pos = 0;
  for (;;) {
    size_t dot = v.find('.', pos);
    out.push_back(read_piece(v.substr(pos, dot == std::string_view::npos ? v.npos : dot - pos)));
    if (dot == std::string_view::npos) break;
    pos = dot + 1;
  }
  return out;
}

// A missing key gives an empty list; an item that is not text makes get throw, which changelog
// catches.
std::vector<std::string> string_list(const Json& object, const char* key) {
  std::vector<std::string> out;
  if (!object.contains(key)) return out;
  for (const Json& item : object.at(key)) out.push_back(item.get<std::string>());
  return out;
}

// A consistent copy of the open database, made through the connection so that pages
// still in the write-ahead log are included, and encrypted with the same key (an attached
// database without a key of its own takes the main database's).
Result<void> make_safety_copy(Store& store, const fs::path& target) {
  // VACUUM INTO refuses a target that already holds data and cannot run inside a transaction.
  auto stmt = store.conn().prepare("VACUUM INTO ?");
  if (!stmt) return fail(stmt.error());
  if (auto b = stmt->bind(1, target.string()); !b) return fail(b.error());
  if (auto r = stmt->run(); !r) {
    std::error_code ec;
    fs::remove(target, ec);  // never leave a partial copy that would block a later one
    return fail(r.error());
  }
  return {};
}

}  // namespace

bool version_less(std::string_view a, std::string_view b) {
  std::vector<unsigned> x = version_numbers(a), y = version_numbers(b);
  // The shorter list is filled with zeros, because comparing vectors takes a list that is the
  // beginning of another as smaller: "2.0" becomes 2, 0, 0 and equals "2.0.0". Comparing numbers
  // puts "2.9" below "2.10", which comparing text would not.
  size_t n = std::max(x.size(), y.size());
  x.resize(n, 0);
  y.resize(n, 0);
  return x < y;
}

Result<bool> record_run_version(Store& store) {
  auto last = store.kv_get("app:last_run_version");
  if (!last) return fail(last.error());
  bool changed;
  // Without a recorded run the store is either new or was upgraded before any run was recorded.
  // Only the second has app:upgraded_to, and only it counts as changed.
  if (!*last) {
    auto upgraded = store.kv_get("app:upgraded_to");
    if (!upgraded) return fail(upgraded.error());
    changed = upgraded->has_value();
  } else {
    changed = **last != kCurrentVersion;
  }
  if (auto r = store.kv_set("app:last_run_version", kCurrentVersion); !r) return fail(r.error());
  if (changed) {
    auto from = store.kv_get("app:whatsnew_from");
    if (!from) return fail(from.error());
    // A start that is already set stays: with 2.2.0 still stored, a change from 2.3.0 to 2.4.2
    // keeps the list beginning at 2.2.0. An empty value counts as not set.
    if (*from && !(*from)->empty()) return changed;
    std::string value;
    if (*last) {
      value = **last;
    } else {
      auto upgraded = store.kv_get("app:upgraded_to");
      if (!upgraded) return fail(upgraded.error());
      value = upgraded->value_or(std::string(kUpgradeTarget));
    }
    if (auto r = store.kv_set("app:whatsnew_from", value); !r) return fail(r.error());
  }
  return changed;
}

Result<UpgradeReport> run_upgrades(Store& store) {
  auto upgraded = store.kv_get("app:upgraded_to");
  if (!upgraded) return fail(upgraded.error());
  // A store at 2.0.1 or later returns here with `ran` false; a missing key or an older version
  // such as "2.0.0" goes on.
  if (*upgraded && !version_less(**upgraded, kUpgradeTarget)) return UpgradeReport{};

  auto count = store.conn().query_int("SELECT count(*) FROM events");
  if (!count) return fail(count.error());

  UpgradeReport report;
  report.ran = true;
  report.empty_memory = count->value_or(0) == 0;
  std::error_code ec;
  fs::path db = store.db_path();
  fs::path copy = store.data_dir() / kSafetyCopyName;
  bool copy_missing = !fs::exists(copy, ec);  // also when its information cannot be read
  // The copy is made before anything is deleted. A failed copy is only logged: the upgrade goes on
  // with `safety_copy` left false.
  if (count->value_or(0) >= 1 && fs::is_regular_file(db, ec) && copy_missing) {
    if (auto r = make_safety_copy(store, copy); r) {
      report.safety_copy = true;
    } else {
      logger("vellumark_core::upgrade")
          ->warn("could not make the safety copy of the memory before upgrading");
    }
  }

  auto forgotten = store.conn().execute("DELETE FROM kv WHERE key LIKE ?1",
                                        std::string("indexed_folder:") + "%");
  if (!forgotten) return fail(forgotten.error());
  report.folders_forgotten = static_cast<unsigned>(*forgotten);
  if (auto r = store.conn().execute("DELETE FROM kv WHERE key LIKE 'lib:%'"); !r)
    return fail(r.error());
  // Written last: if a delete above fails, the key stays as it was and the next call runs the
  // upgrade again.
  if (auto r = store.kv_set("app:upgraded_to", kUpgradeTarget); !r) return fail(r.error());
  return report;
}

Result<bool> upgrade_event_vectors_step(Store& store) {
  constexpr std::string_view kKey = "upgrade:event_vectors";
  auto at = store.kv_get(kKey);
  if (!at) return fail(at.error());
  if (*at && **at == "done") return false;
  // from_chars leaves `after` at 0 when the text is not a number, so an unreadable record starts
  // the copying over from the beginning.
  std::int64_t after = 0;
  if (*at) {
    const std::string_view text = **at;
    std::from_chars(text.data(), text.data() + text.size(), after);
  }
  // An id in `next` is stored and comes back as `after` at the next call; an empty `next` is
  // stored as "done", which makes later calls return at once.
  auto next = copy_missing_event_vectors(store, after, kVectorUpgradeStep);
  if (!next) return fail(next.error());
  // The copy is committed: losing the record of it costs only a step done again.
  if (auto r = store.kv_set(kKey, *next ? std::to_string(**next) : std::string("done")); !r)
    return fail(r.error());
  return next->has_value();
}

// Parses the built-in text at each call. A missing version, date or title, or a value of the wrong
// type, discards all entries rather than returning a partial list; a missing list of items is
// merely empty.
std::vector<Entry> changelog() {
  std::vector<Entry> out;
  auto parsed = parse_json(kChangelog);
  if (!parsed || !parsed->is_array()) return out;
  try {
    for (const Json& item : *parsed) {
      Entry e;
      e.version = item.at("version").get<std::string>();
      e.date = item.at("date").get<std::string>();
      e.title = item.at("title").get<std::string>();
      e.new_items = string_list(item, "new");
      e.improved = string_list(item, "improved");
      e.fixed = string_list(item, "fixed");
      e.draft = item.value("draft", false);
      if (!e.draft) out.push_back(std::move(e));
    }
  } catch (const Json::exception&) {
    return {};
  }
  return out;
}

// `from` is excluded and `current` included: from "2.3.0" to "2.4.2" gives 2.4.2, 2.4.1, 2.4.0 and
// 2.3.1, in the order of `entries`.
std::vector<Entry> changelog_between(const std::vector<Entry>& entries, std::string_view from,
                                     std::string_view current) {
  std::vector<Entry> out;
  for (const Entry& e : entries)
    if (version_less(from, e.version) && !version_less(current, e.version)) out.push_back(e);
  return out;
}

// OrderedJson keeps the keys in the order written here.
OrderedJson to_json(const Entry& e) {
  return OrderedJson{{"version", e.version}, {"date", e.date},         {"title", e.title},
                     {"new", e.new_items},   {"improved", e.improved}, {"fixed", e.fixed},
                     {"draft", e.draft}};
}

}  // namespace vellumark
