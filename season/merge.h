#pragma once
// Two records of Atleti that are one person, made one, without widgets.
//
// Proposing: pairs of live athletes, the strongest evidence first: the same
// fiscal code; the same name and birth year; names that differ only by
// accents, blanks, letter case or one letter, born the same year or with a
// year missing on one side. Two different fiscal codes are two people and
// are never proposed.
//
// Merging (one pair, as the user confirmed it): the athlete kept takes the
// field values chosen; the registrations, arrivals (with their points and
// prizes) of the athlete removed move to the one kept; a registration for a
// race the kept athlete is registered for already is dropped; the races
// whose arrivals moved are scored again (the finish line's Ricalcola); the
// removed athlete's record is deleted last.
//
// Safety: everything is checked before the first write (both athletes still
// there, the chosen bib and wristband held by no third athlete, no race
// with an arrival of both), under the athletes table's header lock, which
// the athletes window and the import hold to give codes, so no one gives
// that bib in between. Each table's changes are written as one batch (all
// or none). The deletion of the removed athlete is the commit point: if the
// program stops before it, both athletes are still there and merging the
// same pair again finishes the work (what moved already is not found
// again). Each merge writes a line to Giornale/Unioni.csv when it starts
// and one when it ends, so a merge can be traced (and an interrupted one
// recognised).

#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/status.h"

namespace cm::season {

struct AthleteCard {
  uint32_t recno = 0;
  long long id = 0;
  std::map<std::string, std::string> values;  // UTF-8, trimmed, by field of MergeFields()
  int registrations = 0;
  int arrivals = 0;
};

struct DuplicatePair {
  AthleteCard first, second;  // first: the one with more registrations and arrivals (kept by default)
  std::string reason;         // why they are proposed, for the user
};

// The fields the user chooses between.
const std::vector<std::string>& MergeFields();

// The pairs, strongest evidence first.
Status FindDuplicates(Archive& archive, const std::string& programDir, std::vector<DuplicatePair>* out);

// The key names are compared by: Windows-1252 text with accents taken off,
// lower case, blanks removed ("D'Angelo  Nicolò" and "dangelo nicolo" are
// one key but for the apostrophe, which stays).
std::string NameKey(const std::string& utf8);

struct MergeRequest {
  long long keepId = 0;
  long long removeId = 0;
  std::map<std::string, std::string> values;  // the kept athlete's values (UTF-8) by field; absent: as stored
};

struct MergeOutcome {
  int registrationsMoved = 0;
  int registrationsDropped = 0;
  int arrivalsMoved = 0;
  std::vector<long long> racesRescored;
};

Status MergeAthletes(Archive& archive, const std::string& programDir, const MergeRequest& request,
                     MergeOutcome* outcome);

}  // namespace cm::season
