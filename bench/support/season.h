#pragma once
// A generated season for the benchmarks, in the program's own table layouts:
// 20,000 athletes, 400 races with 500 arrivals each (200,000 arrivals), and,
// for the finish line, the races, the groups and every finisher's
// registration. The same seed gives the same season every time.

#include <string>

namespace cm::bench {

inline constexpr int kAthletes = 20000;
inline constexpr int kArrivals = 200000;
inline constexpr int kRaces = 400;
// The race run today: in ElencoGare, no arrivals yet; every athlete whose
// identifier is not a multiple of 10 is registered (and paid) for it.
inline constexpr long long kTodayRace = kRaces + 1;

struct Season {
  // finishLine: also ElencoGare, Gruppi and Iscritti (every finisher of the
  // 400 races and the registrations for kTodayRace), so the folder is a
  // program folder the finish-order window opens.
  explicit Season(bool finishLine = false);
  ~Season();
  Season(const Season&) = delete;
  Season& operator=(const Season&) = delete;

  std::string dir;         // the program folder (tables in dir/Archivi)
  std::string atleti;      // Archivi/Atleti.dbf
  std::string arrivi;      // Archivi/Arrivi.Dbf
  std::string arriviPack;  // a copy of Arrivi with one record in ten deleted
};

}  // namespace cm::bench
