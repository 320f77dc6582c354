#pragma once
// A plausible season for a newcomer to look at: groups, athletes, race types,
// two trophies with three races each around today (past, today, future),
// registrations for the past races and today's, and the arrivals of the past
// races with their scores, all written through the table engine as the
// windows write them, with identifiers issued from the counters of
// Corrimeta.Ini. Deterministic: the same date gives the same season.

#include <string>

#include "archive/archive.h"
#include "archive/status.h"

namespace cm::install {

struct DemoSummary {
  int groups = 0;
  int athletes = 0;
  int raceTypes = 0;
  int trophies = 0;
  int races = 0;
  int registrations = 0;
  int arrivals = 0;
  int pictures = 0;
  int rules = 0;  // rules documents in Regolamenti
};

inline constexpr int kDemoAthletes = 300;

// REQUIRES: folder holds the empty tables in Archivi, Corrimeta.Ini and the
// folder Percorsi (LayOut makes them). Today is archive.clock().Today().
Status FillDemoSeason(Archive& archive, const std::string& folder, DemoSummary* summary);

// The form in which race records name a picture: the file's absolute path
// with '\' between the parts and no drive letter, so it begins with '\'.
// On Linux the program turns every '\' back into '/' to open it.
std::string PicturePathField(const std::string& absolutePath);

}  // namespace cm::install
