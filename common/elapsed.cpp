/*
 * Converts two times of day to seconds since midnight and formats their difference; a malformed
 * time, an unset start or an arrival before the start gives an empty string.
 */
#include "common/elapsed.h"

#include <cstdio>

namespace cm {

namespace {

// Seconds since midnight of "HH:MM:SS"; -1 when it is not such a time.
int Seconds(std::string_view t) {
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return -1;
  auto two = [&](size_t i) {
    const char a = t[i], b = t[i + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  const int h = two(0), m = two(3), s = two(6);
  if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

}  // namespace

std::string ElapsedTime(std::string_view start, std::string_view end) {
  const int s = Seconds(start);
  const int e = Seconds(end);
  // s <= 0 also rejects a start of 00:00:00, the unset marker; for example 09:00:00 to 10:02:05
  // gives d = 3725, shown as 1:02:05.
  if (s <= 0 || e < 0 || e < s) return {};
  const int d = e - s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", d / 3600, (d / 60) % 60, d % 60);
  return buf;
}

}  // namespace cm
