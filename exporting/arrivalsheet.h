#pragma once
// The export of a race's arrivals: what a results service or a club's
// secretary loads into a spreadsheet. Beside what the finish-order list
// shows, each row carries the athlete's club and category by name, the
// start, finish and elapsed times as time values, and the points as a
// number; a finisher without a paid registration reads "No" under
// "Iscritto" and has no points (his -9999 is a marker, never a score).
// Standard C++ over the engine.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "exporting/listexport.h"

namespace cm::exporting {

// The names a row shows for its codes, given by the caller (the registry
// knows them; this room does not look them up).
struct ArrivalNames {
  // The name of category code for sex sesso in race idGara, as that race's
  // brackets call it (empty when none: the column is empty).
  std::function<std::string(long long idGara, std::string_view sesso, std::string_view code)> category;
  // The name of club idGruppo ("" when none).
  std::function<std::string(long long idGruppo)> club;
};

// The sheet of the arrivals recnos of table (a view of Arrivi's table), in
// that order. REQUIRES: table has the fields of Arrivi and outlives the sheet.
Sheet ArrivalsSheet(const Table& table, std::vector<uint32_t> recnos, ArrivalNames names,
                    const std::string& name = "Arrivi");

// "H:MM:SS" from start to end ("HH:MM:SS" each); "" when either is not a
// time, the start is 00:00:00 (not set) or the end comes before the start.
std::string Elapsed(std::string_view start, std::string_view end);

}  // namespace cm::exporting
