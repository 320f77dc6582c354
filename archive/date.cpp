/*
 * Converts calendar dates between the table form "yyyymmdd", the shown form "dd-mm-yyyy" and a day
 * count, and reads dates and times of day as people type them. FromTyped rewrites typed text into
 * what FromText reads. FromDbf and FromText both finish with Valid, so every non-empty date they
 * return is a real calendar day. Blank input gives the empty date and malformed input gives
 * nullopt.
 */
#include "archive/date.h"

#include <cstdio>

namespace cm {

namespace {

// Blank in the file sense means spaces or NUL bytes. An empty view also counts as blank.
bool AllBlank(std::string_view s) {
  for (char c : s)
    if (c != ' ' && c != '\0') return false;
  return true;
}

// Only an unsigned run of ASCII digits passes, with no sign or blanks. An empty run fails, so
// "12--2026" is refused. *out is left untouched on failure.
bool Digits(std::string_view s, int* out) {
  if (s.empty()) return false;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = v;
  return true;
}

}  // namespace

bool Date::Valid(int y, int m, int d) {
  if (y < 1 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int dim = kDays[m - 1];
  // 2000 is a leap year and 1900 is not.
  bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  if (m == 2 && leap) dim = 29;
  return d <= dim;
}

std::string Date::ToDbf() const {
  if (empty()) return std::string(8, ' ');
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", year, month, day);
  return buf;
}

std::string Date::ToText() const {
  if (empty()) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", day, month, year);
  return buf;
}

// Howard Hinnant's days_from_civil.
long Date::DayNumber() const {
  // Counts from a year that starts in March, so a leap day falls at the end of it. For 1970-01-01:
  // y=1969, mp=10, doy=306, doe=135080, and 4*146097+135080 equals the subtracted constant, giving
  // 0.
  long y = year - (month <= 2);
  long era = (y >= 0 ? y : y - 399) / 400;
  long yoe = y - era * 400;
  long mp = (month + 9) % 12;
  long doy = (153 * mp + 2) / 5 + day - 1;
  long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

Date Date::FromDayNumber(long z) {
  // The inverse of DayNumber: 0 goes back to year 1969 with mp=10 and d=1, which m and the final
  // year correction turn into 1970-01-01.
  z += 719468;
  long era = (z >= 0 ? z : z - 146096) / 146097;
  long doe = z - era * 146097;
  long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = yoe + era * 400;
  long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long mp = (5 * doy + 2) / 153;
  long d = doy - (153 * mp + 2) / 5 + 1;
  long m = mp < 10 ? mp + 3 : mp - 9;
  return Date{static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

std::optional<Date> Date::FromDbf(std::string_view s) {
  // Blanks are tested before the length, so blanks of any width give the empty date.
  if (AllBlank(s)) return Date{};
  int y, m, d;
  if (s.size() != 8 || !Digits(s.substr(0, 4), &y) || !Digits(s.substr(4, 2), &m) ||
      !Digits(s.substr(6, 2), &d) || !Valid(y, m, d))
    return std::nullopt;
  return Date{y, m, d};
}

std::optional<Date> Date::FromText(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return Date{};
  std::string_view parts[3];
  int n = 0;
  size_t start = 0;
  // Splits on '-', '/' or '.' into at most three parts. A fourth part returns nullopt at once, so
  // "1-2-2026-5" fails.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == '-' || s[i] == '/' || s[i] == '.') {
      if (n == 3) return std::nullopt;
      parts[n++] = s.substr(start, i - start);
      start = i + 1;
    }
  }
  int d, m, y;
  if (n != 3 || parts[0].size() > 2 || parts[1].size() > 2 || !Digits(parts[0], &d) ||
      !Digits(parts[1], &m) || !Digits(parts[2], &y))
    return std::nullopt;
  if (parts[2].size() == 2)
    y += (y >= 60) ? 1900 : 2000;  // epoch 1960: two-digit years fall in 1960..2059
  else if (parts[2].size() != 4)
    return std::nullopt;
  if (!Valid(y, m, d)) return std::nullopt;
  return Date{y, m, d};
}

// Blanks become '-', and dashes are then stripped from both ends, so " 24 12 2026 " reaches
// FromText as "24-12-2026".
std::optional<Date> Date::FromTyped(std::string_view s) {
  std::string t(s);
  for (char& c : t)
    if (c == ' ') c = '-';
  while (!t.empty() && t.front() == '-') t.erase(t.begin());
  while (!t.empty() && t.back() == '-') t.pop_back();
  if (t.empty()) return Date{};
  if (t.find_first_not_of("0123456789") == std::string::npos) {
    if (t.size() != 8 && t.size() != 6) return std::nullopt;
    // Digits alone are split as dd, mm and the rest: "241226" becomes "24-12-26", which FromText
    // places in 2026.
    t = t.substr(0, 2) + "-" + t.substr(2, 2) + "-" + t.substr(4);
  } else {
    // Runs of separators ("24 - 12 - 2026") are one.
    std::string one;
    // A separator is dropped when the last kept character is already a separator, so "24 - 12 -
    // 2026", first turned into "24---12---2026", becomes "24-12-2026".
    for (char c : t)
      if (!(one.size() && (c == '-' || c == '/' || c == '.') && (one.back() == '-' || one.back() == '/' || one.back() == '.')))
        one += c;
    t = one;
  }
  return FromText(t);
}

std::optional<std::string> TimeOfDayFromTyped(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return std::string();
  std::string_view parts[3];
  int n = 0;
  size_t start = 0;
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == ':' || s[i] == '.' || s[i] == ',') {
      if (n == 3) return std::nullopt;
      parts[n++] = s.substr(start, i - start);
      start = i + 1;
    }
  }
  int h = 0, m = 0, sec = 0;
  if (n == 1) {
    // Digits alone: H, HH, HMM, HHMM or HHMMSS.
    const std::string_view d = parts[0];
    switch (d.size()) {
      case 1:
      case 2:
        if (!Digits(d, &h)) return std::nullopt;
        break;
      case 3:
      case 4:
        // Three or four digits end in the minutes, so "930" and "0930" both give 9 and 30. Five
        // digits match no case and fail.
        if (!Digits(d.substr(0, d.size() - 2), &h) || !Digits(d.substr(d.size() - 2), &m)) return std::nullopt;
        break;
      case 6:
        if (!Digits(d.substr(0, 2), &h) || !Digits(d.substr(2, 2), &m) || !Digits(d.substr(4, 2), &sec))
          return std::nullopt;
        break;
      default:
        return std::nullopt;
    }
  } else {
    if (parts[0].empty() || parts[0].size() > 2 || !Digits(parts[0], &h)) return std::nullopt;
    // Minutes and seconds need exactly two digits, so "9:5" is refused while "9:05" gives
    // "09:05:00".
    if (parts[1].size() != 2 || !Digits(parts[1], &m)) return std::nullopt;
    if (n == 3 && (parts[2].size() != 2 || !Digits(parts[2], &sec))) return std::nullopt;
  }
  // Both forms share this range check. "2460" parses as 24 and 60 and is refused here.
  if (h > 23 || m > 59 || sec > 59) return std::nullopt;
  char out[9];
  std::snprintf(out, sizeof out, "%02d:%02d:%02d", h, m, sec);
  return std::string(out);
}

bool IsTimeOfDay(std::string_view s) {
  if (s.size() != 8 || s[2] != ':' || s[5] != ':') return false;
  int h, m, sec;
  if (!Digits(s.substr(0, 2), &h) || !Digits(s.substr(3, 2), &m) || !Digits(s.substr(6, 2), &sec))
    return false;
  return h < 24 && m < 60 && sec < 60;
}

}  // namespace cm
