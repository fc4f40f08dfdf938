/*
 * Splits a free-text query into a time window, a clock moment, content kinds and the words left to
 * search for. Parse keeps one working copy of the query, and a step cuts the phrase it understood,
 * so later steps and the final text do not see it. The date steps leave at most a single day or a
 * finished range; clock_time may supply today as the day, and part_of_day then turns the day into
 * a range. The order in run matters, because later steps read what earlier ones set.
 * parse_time_range looks for an activity question in the untouched query.
 */
#include "core/text/timeparse.h"

#include <algorithm>
#include <array>
#include <charconv>

#include "core/base/regex.h"
#include "core/base/unicode.h"

namespace vellumark {

using namespace std::chrono;

namespace {

// The patterns, compiled on first use and then only read.
const Regex& activity_pattern() {
  static const Regex re(
      R"((?i)\bwhat\s+(was|were|am|have)\s+i\s+(doing|working|up\s+to|coding|reading|looking)|\bwhat\s+did\s+i\s+(do|work))");
  return re;
}
// Needs a number: "last 2 weeks" matches, while "last week" is left for named_period. The limit of
// three digits keeps the later day arithmetic small.
const Regex& last_n_pattern() {
  static const Regex re(
      R"((?i)\b(?:last|past)\s+(\d{1,3})\s+(day|days|week|weeks|month|months)\b)");
  return re;
}
const Regex& ago_pattern() {
  static const Regex re(
      R"((?i)\b(\d{1,3}|a|an|one|two|three|four|five|six)\s+(day|days|week|weeks|month|months)\s+ago\b)");
  return re;
}
const Regex& weekday_pattern() {
  static const Regex re(
      R"((?i)\b(?:(last|this|on|past)\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday|mon|tue|tues|wed|thu|thurs|fri|sat|sun)\b)");
  return re;
}
// The closing word boundary keeps a year from being read as a day: in "march 2024" the digits "20"
// are followed by another digit, so only the month matches and "2024" stays in the text.
const Regex& month_pattern() {
  static const Regex re(
      R"((?i)\b(?:in\s+|on\s+)?(january|february|march|april|may|june|july|august|september|october|november|december|jan|feb|mar|apr|jun|jul|aug|sep|sept|oct|nov|dec)\.?(?:\s+(\d{1,2})(?:st|nd|rd|th)?)?\b)");
  return re;
}
// The am or pm is required, so a bare "at 5" is no time and stays in the text.
const Regex& clock_pattern() {
  static const Regex re(R"((?i)\b(?:around|at|about|near)?\s*(\d{1,2})(?::(\d{2}))?\s*(am|pm)\b)");
  return re;
}

struct KindWord {
  std::string_view word;
  QueryKind kind;
};

// Tested in this order; Video comes before Webpage.
constexpr std::array<KindWord, 30> kKindWords{{
    {"screenshot", QueryKind::Screenshot},
    {"screenshots", QueryKind::Screenshot},
    {"screen shot", QueryKind::Screenshot},
    {"screengrab", QueryKind::Screenshot},
    {"capture", QueryKind::Screenshot},
    {"pdf", QueryKind::Pdf},
    {"pdfs", QueryKind::Pdf},
    {"download", QueryKind::Download},
    {"downloaded", QueryKind::Download},
    {"downloads", QueryKind::Download},
    {"code", QueryKind::Code},
    {"coding", QueryKind::Code},
    {"programming", QueryKind::Code},
    {"repo", QueryKind::Code},
    {"snippet", QueryKind::Code},
    {"vscode", QueryKind::Code},
    {"spreadsheet", QueryKind::Spreadsheet},
    {"excel", QueryKind::Spreadsheet},
    {"sheet", QueryKind::Spreadsheet},
    {"csv", QueryKind::Spreadsheet},
    {"document", QueryKind::Document},
    {"doc", QueryKind::Document},
    {"docx", QueryKind::Document},
    {"word file", QueryKind::Document},
    {"notes", QueryKind::Document},
    {"video", QueryKind::Video},
    {"youtube", QueryKind::Video},
    {"webpage", QueryKind::Webpage},
    {"blog", QueryKind::Webpage},
    {"post", QueryKind::Webpage},
}};

struct DayPart {
  std::string_view phrase;
  int from_hour;
  int to_hour;
};

constexpr std::array<DayPart, 5> kDayParts{{
    {"morning", 5, 12},
    {"afternoon", 12, 17},
    {"evening", 17, 22},
    {"night", 20, 24},
    {"tonight", 18, 24},
}};

// The order gives the numbers used elsewhere: Monday is 0, as in weekday_number, and a month's
// index plus one is its number. index_of_prefix compares three letters, so "thurs" and "sept" are
// found too.
constexpr std::array<std::string_view, 7> kWeekdays{"mon", "tue", "wed", "thu",
                                                    "fri", "sat", "sun"};
constexpr std::array<std::string_view, 12> kMonths{"jan", "feb", "mar", "apr", "may", "jun",
                                                   "jul", "aug", "sep", "oct", "nov", "dec"};

Date add_days(Date d, std::int64_t n) {
  return civil_from_days(days_from_civil(d) + n);
}

// 0 for Monday up to 6 for Sunday. 1970-01-01 was a Thursday.
int weekday_number(Date d) {
  // Day 0 gives 3, Thursday. The remainder of a negative number is negative or zero in C++: day
  // -4, a Sunday, gives -1, which the next line moves to 6.
  std::int64_t w = (days_from_civil(d) + 3) % 7;
  return static_cast<int>(w < 0 ? w + 7 : w);
}

// ASCII digits as a number; none for anything else (other scripts' digits included).
std::optional<int> read_int(std::string_view digits) {
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// The position of the first three characters of `word`, caselessly, in `names`; none when it
// names none of them.
template <size_t N>
std::optional<int> index_of_prefix(std::string_view word,
                                   const std::array<std::string_view, N>& names) {
  std::string key = fold_case(word).substr(0, 3);
  for (size_t i = 0; i < N; ++i)
    if (names[i] == key) return static_cast<int>(i);
  return std::nullopt;
}

// The working text with the search state that the steps share.
class Parse {
 public:
  Parse(std::string_view query, const LocalNow& now) : now_(now), today_(now.today()) {
    // A space at each end lets a phrase match there, since has_phrase and remove_phrase want one
    // on both sides. The listed punctuation becomes a space, so "yesterday?" matches too, while
    // dots and colons stay for "jan." and "5:30".
    q_.reserve(query.size() + 2);
    q_ += ' ';
    for (char c : query) {
      bool cut = c == '?' || c == '!' || c == ',' || c == ';' || c == '"' || c == '(' || c == ')';
      q_ += cut ? ' ' : c;
    }
    q_ += ' ';
  }

  TimeQuery run();

 private:
  using Groups = std::vector<std::optional<std::string>>;

  std::optional<Groups> cut_first_match(const Regex& re);
  void remove_phrase(std::string_view phrase);
  TimeRange day_window(Date d, std::int64_t n) const {
    DateTime start = local_midnight(d, now_.offset);
    return {start, start + days(n)};
  }
  // One minute past now, so that an event stamped at this very moment still falls inside the
  // range.
  DateTime until_now() const { return now_.utc + seconds(60); }

  void on_last_n(const Groups& g);
  void on_ago(const Groups& g);
  bool named_period();
  void on_weekday(const Groups& g);
  void on_month(const Groups& g);
  std::optional<DateTime> clock_time();
  void part_of_day(std::optional<DateTime>& moment);
  std::vector<QueryKind> kinds();
  std::string words() const;

  const LocalNow& now_;
  const Date today_;
  std::string q_;
  std::optional<Date> day_;
  std::optional<TimeRange> range_;
};

// True when `lower_q` holds `phrase` with one space on each side.
bool has_phrase(std::string_view lower_q, std::string_view phrase) {
  // Starting at 1 keeps `at - 1` inside the text. A hit within a longer word, such as "doc" in
  // "docker", fails the space test and the search goes on.
  for (size_t at = lower_q.find(phrase, 1); at != std::string_view::npos;
       at = lower_q.find(phrase, at + 1)) {
    size_t after = at + phrase.size();
    if (lower_q[at - 1] == ' ' && after < lower_q.size() && lower_q[after] == ' ') return true;
  }
  return false;
}

// The length of the text at `pos` that equals `pattern` (lower-case ASCII) once each of its
// characters is lower-cased; npos when it does not.
size_t caseless_match_length(std::string_view text, size_t pos, std::string_view pattern) {
  // `at` counts bytes of the text and `k` bytes of the pattern, which can differ: the Kelvin sign
  // takes three bytes and lowers to a one-byte "k". Offsets from a lowered copy could therefore
  // cut the original at the wrong place.
  size_t at = pos, k = 0;
  while (k < pattern.size()) {
    if (at >= text.size()) return std::string_view::npos;
    unsigned char b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      char c = (b >= 'A' && b <= 'Z') ? static_cast<char>(b + 32) : static_cast<char>(b);
      if (c != pattern[k]) return std::string_view::npos;
      ++at, ++k;
      continue;
    }
    size_t start = at;
    decode_utf8(text, at);
    std::string lowered = to_lower(text.substr(start, at - start));
    if (pattern.compare(k, lowered.size(), lowered) != 0) return std::string_view::npos;
    k += lowered.size();
  }
  return at - pos;
}

std::optional<Parse::Groups> Parse::cut_first_match(const Regex& re) {
  auto m = re.find(q_);
  if (!m) return std::nullopt;
  Groups groups(m->group_count());
  for (size_t i = 1; i < m->group_count(); ++i)
    if (m->has(i)) groups[i] = std::string(m->group(i));
  // The groups are copied out before this line rewrites the text they came from. The space keeps
  // the neighbouring words apart.
  q_.replace(m->start(), m->end() - m->start(), " ");
  return groups;
}

void Parse::remove_phrase(std::string_view phrase) {
  std::string pattern;
  pattern.reserve(phrase.size() + 2);
  pattern += ' ';
  pattern += phrase;
  pattern += ' ';
  // The pattern starts with a space, so only spaces can begin a match. The first occurrence alone
  // is removed, and the single space put back serves both neighbours.
  for (size_t at = q_.find(' '); at != std::string::npos; at = q_.find(' ', at + 1)) {
    size_t length = caseless_match_length(q_, at, pattern);
    if (length != std::string_view::npos) {
      q_.replace(at, length, " ");
      return;
    }
  }
}

void Parse::on_last_n(const Groups& g) {
  std::int64_t n = read_int(g[1].value_or("")).value_or(1);
  std::string unit = fold_case(g[2].value_or(""));
  // A month counts as 30 days: "last 2 months" reaches back 60 days from this moment, not from a
  // midnight.
  std::int64_t multiplier = unit.starts_with("week") ? 7 : unit.starts_with("month") ? 30 : 1;
  range_ = TimeRange{now_.utc - days(n * multiplier), until_now()};
}

void Parse::on_ago(const Groups& g) {
  static constexpr std::array<std::pair<std::string_view, int>, 8> kWords{{{"a", 1},
                                                                           {"an", 1},
                                                                           {"one", 1},
                                                                           {"two", 2},
                                                                           {"three", 3},
                                                                           {"four", 4},
                                                                           {"five", 5},
                                                                           {"six", 6}}};
  std::string count = fold_case(g[1].value_or(""));
  std::int64_t n = read_int(count).value_or(1);
  for (const auto& [word, value] : kWords)
    if (count == word) n = value;
  std::string unit = fold_case(g[2].value_or(""));
  if (unit.starts_with("day")) {
    day_ = add_days(today_, -n);
    return;
  }
  std::int64_t multiplier = unit.starts_with("week") ? 7 : 30;
  // Centred on the day N weeks or months back.
  Date back = add_days(today_, -n * multiplier);
  // "Two weeks ago" has its middle 14 days back: the window starts 17 days back, since 7 / 2 is 3,
  // and covers 7 days, the last of them 11 days back.
  range_ = day_window(add_days(back, -(multiplier / 2)), multiplier);
}

bool Parse::named_period() {
  std::string lower_q = to_lower(q_);
  const Date monday = add_days(today_, -weekday_number(today_));
  const Date first_of_month = today_.year() / today_.month() / 1;
  // Must be tested before the plain "earlier" below, or "earlier today" would mean the last 12
  // hours. "this morning" sets the day but stays in the text, where part_of_day finds "morning"
  // and narrows the window.
  if (has_phrase(lower_q, "today") || has_phrase(lower_q, "earlier today") ||
      has_phrase(lower_q, "this morning")) {
    day_ = today_;
    // The longer phrase goes first; removing "today" alone would leave "earlier" behind as a
    // search word.
    remove_phrase("earlier today");
    remove_phrase("today");
  } else if (has_phrase(lower_q, "yesterday")) {
    day_ = add_days(today_, -1);
    remove_phrase("yesterday");
  } else if (has_phrase(lower_q, "last week")) {
    range_ = day_window(add_days(monday, -7), 7);
    remove_phrase("last week");
  } else if (has_phrase(lower_q, "this week")) {
    range_ = day_window(monday, 7);
    remove_phrase("this week");
  } else if (has_phrase(lower_q, "last month")) {
    // Runs up to now, not to the end of that month.
    Date first_of_previous = first_of_month - months(1);
    range_ = TimeRange{local_midnight(first_of_previous, now_.offset), until_now()};
    remove_phrase("last month");
  } else if (has_phrase(lower_q, "this month")) {
    // The day number is also the count of days so far: on the 12th the window is 12 days long and
    // ends with today.
    range_ = day_window(first_of_month, static_cast<unsigned>(today_.day()));
    remove_phrase("this month");
  } else if (has_phrase(lower_q, "earlier")) {
    range_ = TimeRange{now_.utc - hours(12), until_now()};
    remove_phrase("earlier");
  } else {
    return false;
  }
  return true;
}

void Parse::on_weekday(const Groups& g) {
  int target = index_of_prefix(g[2].value_or(""), kWeekdays).value_or(0);
  // Days back to the latest such weekday, 0 to 6. On a Wednesday (2), "friday" (4) gives (2 - 4 +
  // 7) % 7 = 5.
  int diff = (weekday_number(today_) - target + 7) % 7;
  // On a Monday, "last monday" means a week ago, whereas "monday" or "on monday" means today.
  if (diff == 0 && fold_case(g[1].value_or("")) == "last") diff = 7;
  day_ = add_days(today_, -diff);
}

void Parse::on_month(const Groups& g) {
  unsigned number =
      static_cast<unsigned>(index_of_prefix(g[1].value_or(""), kMonths).value_or(0)) + 1;
  // The latest such month that has begun.
  int y = static_cast<int>(today_.year());
  // In March, "november" is last year's and "february" this year's.
  if (number > static_cast<unsigned>(today_.month())) --y;
  const Date first = year(y) / month(number) / 1;
  if (g[2]) {
    // A day that does not exist ("feb 30") sets nothing; the phrase stays cut.
    auto d = read_int(*g[2]);
    if (!d) return;
    Date date = year(y) / month(number) / day(static_cast<unsigned>(*d));
    if (date.ok()) day_ = date;
    return;
  }
  range_ = TimeRange{local_midnight(first, now_.offset),
                     local_midnight(Date(first) + months(1), now_.offset)};
}

std::optional<DateTime> Parse::clock_time() {
  auto g = cut_first_match(clock_pattern());
  if (!g) return std::nullopt;
  int hour = read_int((*g)[1].value_or("")).value_or(12);
  int minute = (*g)[2] ? std::min(read_int(*(*g)[2]).value_or(0), 59) : 0;
  // 12pm stays 12 and 12am becomes 0. An hour such as 17 with "pm" is left as it is, and anything
  // above 23 is cut to 23.
  if (fold_case((*g)[3].value_or("")) == "pm") {
    if (hour < 12) hour += 12;
  } else if (hour == 12) {
    hour = 0;
  }
  hour = std::min(hour, 23);
  DateTime moment =
      local_midnight(day_.value_or(today_), now_.offset) + hours(hour) + minutes(minute);
  if (!day_ && !range_) day_ = today_;
  return moment;
}

void Parse::part_of_day(std::optional<DateTime>& moment) {
  if (!day_) return;
  std::string lower_q = to_lower(q_);
  TimeRange window = day_window(*day_, 1);
  for (const DayPart& part : kDayParts) {
    if (!has_phrase(lower_q, part.phrase)) continue;
    range_ = TimeRange{window.start + hours(part.from_hour), window.start + hours(part.to_hour)};
    remove_phrase(part.phrase);
    // A clock time takes precedence. Otherwise the middle stands in: "afternoon" runs from 12 to
    // 17, so the moment is 14:30.
    if (!moment) moment = range_->start + (range_->end - range_->start) / 2;
    return;
  }
  range_ = window;
}

std::vector<QueryKind> Parse::kinds() {
  std::vector<QueryKind> found;
  // One lower-cased copy for every word, taken before any of them is removed.
  std::string lower_q = to_lower(q_);
  for (const KindWord& w : kKindWords) {
    if (!has_phrase(lower_q, w.word)) continue;
    // "pdf" and "pdfs" share a kind, which is listed once; the order is that of the table, not of
    // the query.
    if (std::find(found.begin(), found.end(), w.kind) == found.end()) found.push_back(w.kind);
    // Video words stay searchable.
    if (w.kind != QueryKind::Video) remove_phrase(w.word);
  }
  return found;
}

std::string Parse::words() const {
  std::string out;
  size_t pos = 0, word_start = std::string::npos;
  while (pos <= q_.size()) {
    size_t at = pos;
    // The end of the text counts as whitespace, so the last word is closed, and testing for it
    // first keeps decode_utf8 from being called there.
    bool space = pos == q_.size() || is_white_space(decode_utf8(q_, pos));
    if (pos == at) ++pos;  // past the end
    if (space && word_start != std::string::npos) {
      if (!out.empty()) out += ' ';
      out.append(q_, word_start, at - word_start);
      word_start = std::string::npos;
    } else if (!space && word_start == std::string::npos) {
      word_start = at;
    }
  }
  return out;
}

TimeQuery Parse::run() {
  TimeQuery out;
  if (auto g = cut_first_match(last_n_pattern())) {
    on_last_n(*g);
  } else if (auto g2 = cut_first_match(ago_pattern())) {
    on_ago(*g2);
  }
  // Only the first time phrase found sets the window.
  if (!day_ && !range_ && !named_period()) {
    if (auto g = cut_first_match(weekday_pattern()))
      on_weekday(*g);
    else if (auto g2 = cut_first_match(month_pattern()))
      on_month(*g2);
  }
  // Has to run before part_of_day, which needs the day it may set and leaves a given moment alone.
  out.moment = clock_time();
  part_of_day(out.moment);
  out.kinds = kinds();
  out.range = range_;
  out.text = words();
  return out;
}

}  // namespace

TimeQuery parse_time_range(std::string_view query, const LocalNow& now) {
  // Uses the original query, since Parse may cut words the pattern needs.
  bool activity = activity_pattern().search(query);
  TimeQuery out = Parse(query, now).run();
  out.is_activity_question = activity;
  return out;
}

}  // namespace vellumark
