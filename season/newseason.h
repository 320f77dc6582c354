#pragma once
// The next season's program folder, made from the current one, without widgets.
//
// Carried over: the registry (athletes with their categories worked out
// again for the new year, groups), the brackets (Categorie), the race
// types, the trophies (their names' year moved on: "Trofeo delle Colline
// 2026" becomes "... 2027"), the mail settings (cfg.dbf), the settings file
// with its counters (identifiers stay unique across seasons, so the two
// seasons' tables can be read together), the report templates, the help and
// every other file that is not a season's own. Left behind: races,
// registrations, arrivals, prizes and the standings' work tables (present,
// with no record), the season's PDF copies, its journal and its races'
// rules. Bibs are kept or cleared as asked; wristband codes stay with their
// athletes.
//
// The current season is only read: tables through the archive, as another
// workstation may be writing them (each table is read up to its header
// count, the point at which records are committed), so the copy is whole
// even while the desks work. Before anything is written, the current
// season is backed up in one ZIP beside the program folder (the backup
// folder of the "Backup" window). The new folder is built under a
// temporary name beside the target and renamed to it at the end: the
// target exists complete or not at all.

#include <cstdint>
#include <functional>
#include <string>

#include "archive/archive.h"
#include "archive/status.h"

namespace cm::season {

struct NewSeasonRequest {
  std::string source;      // the current program folder (UTF-8)
  std::string target;      // the new program folder: must not exist, nor lie inside the source
  std::string backupZip;   // where the current season's backup goes (its folder must exist)
  int fromYear = 0;        // the season being closed
  int toYear = 0;          // the new season's year
  bool keepBibs = false;   // athletes keep their bib numbers
};

struct NewSeasonOutcome {
  int athletes = 0;
  int trophies = 0;
  int categoriesChanged = 0;  // athletes whose category differs in the new year
  uint64_t files = 0;         // files written in the new folder
};

// The season a program folder holds: the year most of its races are dated
// in; fallback when it has no dated race.
int SeasonYear(Archive& archive, const std::string& programFolder, int fallback);

// A trophy's name with each year of the closing season (and the one before
// it, "2025/2026") moved on by toYear - fromYear. Other numbers stay.
std::string MoveYears(const std::string& name, int fromYear, int toYear);

// Makes the new season's folder. progress (may be empty) hears what is being
// done, in words for the window. On failure nothing is left at the target
// nor under the temporary name; a backup already written stays.
Status MakeNewSeason(Archive& archive, const NewSeasonRequest& request,
                     const std::function<void(const std::string&)>& progress, NewSeasonOutcome* outcome);

}  // namespace cm::season
