/*
 * Converts between millisecond instants, calendar dates and their text forms. Formatting splits an
 * instant into a day number and a remainder within that day, then writes fixed-width digits.
 * Parsing reads fixed positions, checks the ranges and puts the same parts back together. Local
 * dates and midnights are reached by shifting the instant by the caller's offset and then using
 * the UTC day arithmetic.
 */
#include "core/base/time.h"

#include <fmt/format.h>

#include <cctype>

namespace vellumark {

using namespace std::chrono;

namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Floor division that rounds toward negative infinity, for instants before the epoch.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  // Integer division truncates toward zero, so an inexact quotient of operands with different
  // signs is one too high. For -1 ms over a day, q is 0 and becomes -1.
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

struct Parts {
  Date date;
  int hour, minute, second, millis;
};

Parts split(DateTime t) {
  std::int64_t ms = to_ms(t);
  std::int64_t days = floor_div(ms, kMsPerDay);
  // Because `days` was floored, the remainder lies in [0, kMsPerDay) even before 1970. For -1 ms
  // it is 86,399,999, which splits into 23:59:59.999.
  std::int64_t rem = ms - days * kMsPerDay;
  Parts p{civil_from_days(days), 0, 0, 0, 0};
  p.hour = static_cast<int>(rem / 3'600'000);
  p.minute = static_cast<int>(rem / 60'000 % 60);
  p.second = static_cast<int>(rem / 1000 % 60);
  p.millis = static_cast<int>(rem % 1000);
  return p;
}

// Writes `value` (0 <= value < 10^width) as `width` digits at `at`.
void put_digits(char* at, int value, int width) {
  // Fills from the right, so short values get leading zeros: 7 in width 2 becomes "07".
  for (int i = width - 1; i >= 0; --i, value /= 10) at[i] = static_cast<char>('0' + value % 10);
}

// Replies of thousands of events write two of these each: digits by hand, not a format.
std::string date_time_text(const Parts& p) {
  const int y = static_cast<int>(p.date.year());
  // Years outside four digits do not fit the fixed template below, so they take the general
  // formatter.
  if (y < 0 || y > 9999)
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", y,
                       static_cast<unsigned>(p.date.month()), static_cast<unsigned>(p.date.day()),
                       p.hour, p.minute, p.second);
  // The template already holds the separators; the writes below touch only the digit positions.
  char text[] = "0000-00-00T00:00:00";
  put_digits(text, y, 4);
  put_digits(text + 5, static_cast<int>(static_cast<unsigned>(p.date.month())), 2);
  put_digits(text + 8, static_cast<int>(static_cast<unsigned>(p.date.day())), 2);
  put_digits(text + 11, p.hour, 2);
  put_digits(text + 14, p.minute, 2);
  put_digits(text + 17, p.second, 2);
  // The size leaves out the terminating null.
  return std::string(text, sizeof text - 1);
}

// Always writes three digits: 45 becomes ".045". Callers leave the fraction out when it is zero.
void append_millis(std::string& out, int millis) {
  char text[] = ".000";
  put_digits(text + 1, millis, 3);
  out.append(text, 4);
}

// Smallest and largest instants of years 0000 to 9999.
const std::int64_t kMinMs = days_from_civil(year{0} / January / 1) * kMsPerDay;
// The start of the day after the last date, less one millisecond, is the last instant of year
// 9999.
const std::int64_t kMaxMs = (days_from_civil(year{9999} / December / 31) + 1) * kMsPerDay - 1;

}  // namespace

Date LocalNow::today() const {
  return local_date(utc, offset);
}

DateTime system_now() {
  return time_point_cast<milliseconds>(system_clock::now());
}

std::int64_t to_ms(DateTime t) {
  return t.time_since_epoch().count();
}

DateTime datetime_from_ms(std::int64_t ms) {
  // Both bounds are inclusive.
  if (ms < kMinMs || ms > kMaxMs) return system_now();
  return DateTime(milliseconds(ms));
}

std::string format_rfc3339(DateTime t) {
  Parts p = split(t);
  std::string out = date_time_text(p);
  if (p.millis != 0) append_millis(out, p.millis);
  out += 'Z';
  return out;
}

std::string format_rfc3339_offset(DateTime t) {
  // Our instants carry milliseconds, so the fewest of 3, 6 or 9 digits is always 3.
  Parts p = split(t);
  std::string out = date_time_text(p);
  if (p.millis != 0) append_millis(out, p.millis);
  out += "+00:00";
  return out;
}

std::optional<DateTime> parse_rfc3339(std::string_view s) {
  // Reads exactly `n` digits at `pos`; none when the text is too short or another character, even
  // a sign or a space, is found.
  auto digits = [&](size_t pos, size_t n) -> std::optional<int> {
    if (pos + n > s.size()) return std::nullopt;
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      v = v * 10 + (s[i] - '0');
    }
    return v;
  };
  auto y = digits(0, 4), mo = digits(5, 2), d = digits(8, 2), h = digits(11, 2), mi = digits(14, 2),
       se = digits(17, 2);
  if (!y || !mo || !d || !h || !mi || !se) return std::nullopt;
  // The seconds ended at position 19, so these separator positions are known to exist.
  if (s[4] != '-' || s[7] != '-' || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      s[13] != ':' || s[16] != ':')
    return std::nullopt;
  Date date{year{*y}, month{static_cast<unsigned>(*mo)}, day{static_cast<unsigned>(*d)}};
  // ok() rejects days that the month does not have, such as 30 February. Second 60 is let through
  // for leap seconds, while hour 24 is refused.
  if (!date.ok() || *h > 23 || *mi > 59 || *se > 60) return std::nullopt;
  size_t pos = 19;
  std::int64_t millis = 0;
  if (pos < s.size() && s[pos] == '.') {
    ++pos;
    size_t start = pos;
    int scale = 100;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
      // The scale runs 100, 10, 1 and then 0, so later digits are consumed but add nothing: ".5"
      // gives 500 and ".1234567" gives 100 + 20 + 3 = 123.
      millis += (s[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    // A point with no digit after it is malformed.
    if (pos == start) return std::nullopt;
  }
  // The offset is mandatory: without one the text does not name an instant.
  if (pos >= s.size()) return std::nullopt;
  std::int64_t offset_s = 0;
  if (s[pos] == 'Z' || s[pos] == 'z') {
    ++pos;
  } else if (s[pos] == '+' || s[pos] == '-') {
    auto oh = digits(pos + 1, 2), om = digits(pos + 4, 2);
    if (!oh || !om || pos + 3 >= s.size() || s[pos + 3] != ':' || *oh > 23 || *om > 59)
      return std::nullopt;
    // The sign covers hours and minutes together: "-05:30" gives -(18,000 + 1,800) = -19,800
    // seconds.
    offset_s = (*oh * 3600 + *om * 60) * (s[pos] == '-' ? -1 : 1);
    pos += 6;
  } else {
    return std::nullopt;
  }
  // Anything left after the offset makes the whole text invalid.
  if (pos != s.size()) return std::nullopt;
  int secs = *se == 60 ? 59 : *se;  // a leap second reads as the second before it
  // The offset is subtracted to reach UTC. For 01:30 at +02:00 the seconds are 5,400 - 7,200 =
  // -1,800, which lands at 23:30 on the previous day.
  std::int64_t ms = days_from_civil(date) * kMsPerDay +
                    (static_cast<std::int64_t>(*h) * 3600 + *mi * 60 + secs - offset_s) * 1000 +
                    millis;
  return DateTime(milliseconds(ms));
}

std::string day_key(DateTime t) {
  return format_date(split(t).date);
}

std::string format_date(Date d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()),
                     static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
}

std::optional<Date> parse_date(std::string_view s) {
  // The length is tested first, so the indexing here and in the loops stays within the text.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return std::nullopt;
  int v[3] = {0, 0, 0};
  size_t starts[3] = {0, 5, 8}, lens[3] = {4, 2, 2};
  for (int k = 0; k < 3; ++k) {
    for (size_t i = starts[k]; i < starts[k] + lens[k]; ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return std::nullopt;
      v[k] = v[k] * 10 + (s[i] - '0');
    }
  }
  Date d{year{v[0]}, month{static_cast<unsigned>(v[1])}, day{static_cast<unsigned>(v[2])}};
  if (!d.ok()) return std::nullopt;
  return d;
}

Date local_date(DateTime utc, seconds offset) {
  // The shift comes before the floor: 02:00 UTC at -5 hours is 21:00 the day before, so the
  // earlier date results.
  return civil_from_days(floor_div(to_ms(utc + offset), kMsPerDay));
}

DateTime local_midnight(Date d, seconds offset) {
  // Subtracting undoes the shift of local_date: at -5 hours, local midnight is 05:00 UTC on the
  // same date.
  return DateTime(milliseconds(days_from_civil(d) * kMsPerDay)) - offset;
}

std::int64_t days_from_civil(Date d) {
  // The month and year must be valid, since the conversion to sys_days is unspecified otherwise.
  return sys_days(d).time_since_epoch().count();
}

Date civil_from_days(std::int64_t days) {
  return Date(sys_days(std::chrono::days(days)));
}

}  // namespace vellumark
