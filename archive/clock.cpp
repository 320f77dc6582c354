/*
 * Supplies the process-wide system clock. Today and Now read local time through each platform's
 * reentrant localtime variant, and MonotonicMillis reads the steady clock.
 */
#include "archive/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace cm {

namespace {

class SystemClock : public Clock {
 public:
  Date Today() const override {
    std::tm tm = Local();
    return Date{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
  }
  std::string Now() const override {
    std::tm tm = Local();
    char buf[16];
    // Two digits per field, e.g. 9:05:03 becomes "09:05:03"; the buffer has room beyond the eight
    // characters and terminator.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
  }

 private:
  static std::tm Local() {
    std::time_t t = std::time(nullptr);
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &t);
#else
    localtime_r(&t, &tm);
#endif
    return tm;
  }
};

}  // namespace

int64_t Clock::MonotonicMillis() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

const Clock& Clock::System() {
  static const SystemClock clock;
  return clock;
}

}  // namespace cm
