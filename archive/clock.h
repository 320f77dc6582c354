#pragma once
// The clock seam: every "today" and "now" of the program comes from a Clock,
// so tests can fix the date and the time of day.

#include <cstdint>
#include <string>

#include "archive/date.h"

namespace cm {

class Clock {
 public:
  virtual ~Clock() = default;
  // Today's date, local time.
  virtual Date Today() const = 0;
  // The time of day as eight characters "HH:MM:SS", 24 hours.
  virtual std::string Now() const = 0;
  // Milliseconds of a steady clock (never set back), for measuring waits
  // such as a lock's retry time. The default is the system's steady clock.
  virtual int64_t MonotonicMillis() const;

  // The system clock. The returned object lives for the whole process.
  static const Clock& System();
};

// A clock that tests set by hand.
class FixedClock : public Clock {
 public:
  FixedClock(Date today, std::string now = "12:00:00") : m_today(today), m_now(std::move(now)) {}
  Date Today() const override { return m_today; }
  std::string Now() const override { return m_now; }
  void Set(Date today, std::string now) { m_today = today; m_now = std::move(now); }

 private:
  Date m_today;
  std::string m_now;
};

}  // namespace cm
