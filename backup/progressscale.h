#pragma once
// A byte count shown on a progress bar whose range is an int. Up to 2 GiB
// the bar counts bytes; above, it counts bytes shifted right just enough for
// the total to fit, so a large program folder still moves the bar smoothly.

#include <climits>
#include <cstdint>

namespace cm::backup {

class ProgressScale {
 public:
  explicit ProgressScale(std::uint64_t totalBytes) : m_total(totalBytes) {
    while ((m_total >> m_shift) > static_cast<std::uint64_t>(INT_MAX)) ++m_shift;
  }
  int Maximum() const { return static_cast<int>(m_total >> m_shift); }
  // Bytes beyond the total (a file grew since it was listed) stay at the maximum.
  int Value(std::uint64_t bytes) const {
    return static_cast<int>((bytes < m_total ? bytes : m_total) >> m_shift);
  }
  int Shift() const { return m_shift; }

 private:
  std::uint64_t m_total;
  int m_shift = 0;
};

}  // namespace cm::backup
