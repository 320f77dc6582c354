#pragma once
// Calendar dates as the tables hold them, and the program's text forms:
// "dd-mm-yyyy" to show and read (two-digit years fall in 1960..2059),
// "yyyymmdd" in the table files and in index keys.

#include <optional>
#include <string>
#include <string_view>

namespace cm {

struct Date {
  int year = 0;  // 0 = empty date
  int month = 0;
  int day = 0;

  bool empty() const { return year == 0; }
  auto operator<=>(const Date&) const = default;

  // "yyyymmdd", or eight blanks for the empty date.
  std::string ToDbf() const;
  // "dd-mm-yyyy", or "" for the empty date.
  std::string ToText() const;
  // Days since 1970-01-01 (proleptic Gregorian); only for non-empty dates.
  long DayNumber() const;
  static Date FromDayNumber(long days);

  // Reads "yyyymmdd"; all blanks give the empty date; anything else that is
  // not a valid calendar date gives nullopt.
  static std::optional<Date> FromDbf(std::string_view s);
  // Reads "dd-mm-yyyy", also with '/' or '.' as separators, and two-digit
  // years (placed in 1960..2059). Blank text gives the empty date; an
  // invalid date gives nullopt.
  static std::optional<Date> FromText(std::string_view s);
  // Reads a date as a person types it into a date field: what FromText
  // reads, blanks also separating, and the digits alone, ddmmyyyy or
  // ddmmyy ("24122026", "241226"). Blank text gives the empty date.
  static std::optional<Date> FromTyped(std::string_view s);
  static bool Valid(int y, int m, int d);
};

// Whether text is a time of day "HH:MM:SS" with hours 00..23.
bool IsTimeOfDay(std::string_view s);

// A time of day as a person types it ("9:30", "09.30", "930", "0930",
// "9", "09:30:15", "093015") as "HH:MM:SS"; blank text gives ""; nullopt
// when it is no time of day.
std::optional<std::string> TimeOfDayFromTyped(std::string_view s);

}  // namespace cm
