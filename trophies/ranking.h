#pragma once
// How standings are ranked, apart from any table: positions with ties, the
// trophy's rules (best results, minimum races, best athletes of a club per
// race) and the athletes' and clubs' standings they give. The standings
// window, its prints and exports and the live page all rank through here,
// so they agree. Standard C++ only.
//
// Ties: equal points share a position and the next position skips as many
// as shared the one before (1, 2, 2, 4): the "competition" ranking.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "archive/status.h"

namespace cm {

class Settings;

// The positions of values already in display order (highest first): each
// value's position is 1 + the number of values before it that are higher.
// Equal neighbours share a position. REQUIRES: values sorted descending.
std::vector<int> TiedPositions(const std::vector<long long>& values);

// A trophy's own rules. Zero everywhere is the trophy as it always was:
// every race counts, nobody needs a minimum, every athlete counts for his club.
struct TrophyRules {
  int bestResults = 0;  // only the athlete's best N results count (0: all)
  int minRaces = 0;     // at least M races run to be ranked (0 or 1: no minimum)
  int clubBest = 0;     // a club scores its best K athletes of each race (0: all)
  bool operator==(const TrophyRules&) const = default;
};

// The rules are kept in the settings file Corrimeta.Ini, one section per
// trophy, "Trofeo<ID_TROFEO>", keys MiglioriRisultati, MinimoGare and
// MiglioriPerGruppo, numbers. A missing section or key is 0 (the trophy as
// it always was), so a settings file written before the rules existed reads
// unchanged, and the tables keep their structure for every other reader.
std::string TrophyRulesSection(long long idTrofeo);
TrophyRules ReadTrophyRules(const Settings& settings, long long idTrofeo);
// Writes all three keys. Values below 0 are written as 0.
Status WriteTrophyRules(Settings& settings, long long idTrofeo, const TrophyRules& rules);

// One qualifying finish of an athlete in a trophy.
struct AthleteResult {
  uint32_t recno = 0;  // its record in Arrivi (and in the work table): record order decides ties
  long long idAtleta = 0;
  long long idGara = 0;
  long long punti = 0;
};

struct AthleteStanding {
  long long idAtleta = 0;
  uint32_t firstRecno = 0;  // the athlete's first result in record order: his name, category, group
  long long total = 0;      // the points of the results that count
  int run = 0;              // races run (results), all of them
  int counted = 0;          // results that count in the total
  std::vector<uint32_t> discarded;  // the results left out by "best N", in record order
  bool ranked = true;       // run reaches the minimum
  int position = 0;         // among the ranked, with ties; 0 for an athlete not ranked
};

// The general standings of one sex. Each athlete's best N results count
// (all with N = 0); between results of equal points the earlier record
// counts and the later is discarded. Athletes with fewer races than the
// minimum are not ranked and come after the ranked ones. Order: ranked
// first, total descending, equal totals the higher ID_ATLETA first (the
// order the standings always had); then the unranked in the same order.
std::vector<AthleteStanding> RankAthletes(const std::vector<AthleteResult>& results, const TrophyRules& rules);

// One qualifying finish as a club's standings see it (both sexes).
struct ClubResult {
  long long idGruppo = 0;  // 0: no club, counts for nobody
  long long idGara = 0;
  long long idAtleta = 0;
  long long punti = 0;
};

struct ClubStanding {
  long long idGruppo = 0;
  std::string nome;  // the club's name, as the caller's names give it
  long long total = 0;
  int athletes = 0;  // athletes whose points counted for the club
  int races = 0;     // races in which the club scored
  int position = 0;
};

// The clubs' standings: for each race, the points of the club's athletes in
// it, only the best clubBest of them when it is not 0 (equal points: the
// earlier result first), summed over every race. names(idGruppo) gives the
// club's name; clubs with equal totals share a position and are listed by
// name. Results without a club count for nobody.
std::vector<ClubStanding> RankClubs(const std::vector<ClubResult>& results, int clubBest,
                                    const std::function<std::string(long long)>& names);

}  // namespace cm
