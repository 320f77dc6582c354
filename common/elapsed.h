#pragma once
// A finisher's elapsed time from the race's start time and the arrival
// time, both times of day "HH:MM:SS" as Arrivi stores them (ORA_START,
// ORA_END). Standard C++ only; every place that shows a time taken (the
// finish-line list, the prints, the export, the results page) uses this.

#include <string>
#include <string_view>

namespace cm {

// "H:MM:SS" from start to end; "" when either is not a time of day
// "HH:MM:SS", the start is 00:00:00 (no start time set) or the end comes
// before the start (a race is run within one day).
std::string ElapsedTime(std::string_view start, std::string_view end);

}  // namespace cm
