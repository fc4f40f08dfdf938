#pragma once
// Instants, local dates and their text forms.
//
// The core never reads the local time zone: callers pass `now` together with the UTC offset
// in force at that instant (LocalNow), and local midnights are computed with that one
// offset. Stored times are milliseconds since the Unix epoch.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vellumark {

using DateTime = std::chrono::sys_time<std::chrono::milliseconds>;
using Date = std::chrono::year_month_day;

// A half-open span of instants [start, end).
struct TimeWindow {
  DateTime start;
  DateTime end;

  bool operator==(const TimeWindow&) const = default;
};

// The current instant together with the local UTC offset in force at it.
struct LocalNow {
  DateTime utc;
  std::chrono::seconds offset{0};

  // The wall-clock time at `utc` expressed as if it were UTC (utc + offset).
  DateTime local() const { return utc + offset; }
  Date today() const;
};

// The system clock, truncated to milliseconds. Only the platform and the
// never-failing conversions below read it.
DateTime system_now();

std::int64_t to_ms(DateTime t);

// The instant `ms` milliseconds after the epoch. Instants outside the representable years
// (0000 to 9999, the range RFC 3339 can write) give the current time: never fails.
DateTime datetime_from_ms(std::int64_t ms);

// "2026-03-07T23:30:00Z", with ".123" before the Z only when the milliseconds are not zero.
std::string format_rfc3339(DateTime t);

// The same instant with the offset written "+00:00" and the fraction given with the fewest
// of 3, 6 or 9 digits that show it exactly, or left out when zero.
std::string format_rfc3339_offset(DateTime t);

// Parses an RFC 3339 date-time with any UTC offset ("Z", "+02:00", "-05:30"), with or
// without a fraction (digits past milliseconds are truncated). None when the text is not one.
std::optional<DateTime> parse_rfc3339(std::string_view text);

// "%Y-%m-%d" of the UTC calendar date of `t`.
std::string day_key(DateTime t);

// "%Y-%m-%d" of a calendar date.
std::string format_date(Date d);
// Reads "%Y-%m-%d"; none when malformed or not a real date.
std::optional<Date> parse_date(std::string_view text);

// The calendar date of an instant shifted by `offset` (the local date at that offset).
Date local_date(DateTime utc, std::chrono::seconds offset);
// Midnight at the start of local date `d`, as UTC, using the given offset.
DateTime local_midnight(Date d, std::chrono::seconds offset);

// Days since 1970-01-01 of a date, and back.
std::int64_t days_from_civil(Date d);
Date civil_from_days(std::int64_t days);

}  // namespace vellumark
