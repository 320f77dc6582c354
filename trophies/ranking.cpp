/*
 * Ranks trophy standings from plain result lists, apart from any table. TiedPositions turns totals
 * already sorted highest first into shared "competition" positions. The three rules are kept as
 * numbers in the trophy's settings section. RankAthletes and RankClubs share one pattern: group
 * the results, keep the best ones, sum them, sort the standings, then number the sorted totals
 * through TiedPositions.
 */
#include "trophies/ranking.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/settings.h"

namespace cm {

// A value equal to its left neighbour copies that neighbour's position; any other value takes its
// 1-based index. That is what makes the next position skip: 30, 20, 20, 10 gives 1, 2, 2, 4. Empty
// input gives empty output.
std::vector<int> TiedPositions(const std::vector<long long>& values) {
  std::vector<int> out(values.size());
  for (size_t i = 0; i < values.size(); ++i)
    out[i] = i > 0 && values[i] == values[i - 1] ? out[i - 1] : static_cast<int>(i + 1);
  return out;
}

namespace {

constexpr const char* kBestResults = "MiglioriRisultati";
constexpr const char* kMinRaces = "MinimoGare";
constexpr const char* kClubBest = "MiglioriPerGruppo";

// A missing key reads 0, meaning "all" or "no minimum". Values above 9999 are capped at 9999
// before the narrowing to int.
int Rule(const Settings& s, const std::string& section, const char* key) {
  const long long v = s.ReadNumber(section, key, 0);
  return v > 9999 ? 9999 : static_cast<int>(v);
}

}  // namespace

std::string TrophyRulesSection(long long idTrofeo) { return "Trofeo" + std::to_string(idTrofeo); }

TrophyRules ReadTrophyRules(const Settings& settings, long long idTrofeo) {
  const std::string section = TrophyRulesSection(idTrofeo);
  TrophyRules r;
  r.bestResults = Rule(settings, section, kBestResults);
  r.minRaces = Rule(settings, section, kMinRaces);
  r.clubBest = Rule(settings, section, kClubBest);
  return r;
}

// The keys are written in order and the write stops at the first failure. A failure can therefore
// leave the earlier keys already written.
Status WriteTrophyRules(Settings& settings, long long idTrofeo, const TrophyRules& rules) {
  const std::string section = TrophyRulesSection(idTrofeo);
  CM_RETURN_IF_ERROR(settings.WriteNumber(section, kBestResults, std::max(0, rules.bestResults)));
  CM_RETURN_IF_ERROR(settings.WriteNumber(section, kMinRaces, std::max(0, rules.minRaces)));
  return settings.WriteNumber(section, kClubBest, std::max(0, rules.clubBest));
}

// The map orders athletes by ID, but that order is lost in the final sort. Each list is sorted by
// record number first, so the stable sort by points that follows keeps the earlier record ahead
// among equal points. Example: with bestResults 2 and results of 10 (record 5), 8 (record 3) and 8
// (record 7), the total is 18 and record 7 is discarded.
std::vector<AthleteStanding> RankAthletes(const std::vector<AthleteResult>& results, const TrophyRules& rules) {
  // Each athlete's results in record order.
  std::map<long long, std::vector<const AthleteResult*>> byAthlete;
  for (const AthleteResult& r : results) byAthlete[r.idAtleta].push_back(&r);
  std::vector<AthleteStanding> out;
  out.reserve(byAthlete.size());
  for (auto& [id, list] : byAthlete) {
    std::stable_sort(list.begin(), list.end(),
                     [](const AthleteResult* a, const AthleteResult* b) { return a->recno < b->recno; });
    AthleteStanding s;
    s.idAtleta = id;
    s.firstRecno = list.front()->recno;
    s.run = static_cast<int>(list.size());
    // The best results: by points, the earlier record first between equals.
    std::vector<const AthleteResult*> best = list;
    std::stable_sort(best.begin(), best.end(),
                     [](const AthleteResult* a, const AthleteResult* b) { return a->punti > b->punti; });
    const size_t keep = rules.bestResults > 0 ? std::min(best.size(), size_t(rules.bestResults)) : best.size();
    for (size_t i = 0; i < best.size(); ++i) {
      if (i < keep) {
        s.total += best[i]->punti;
        ++s.counted;
      } else {
        s.discarded.push_back(best[i]->recno);
      }
    }
    // The best list is in points order, so the discarded records are put back into record order.
    std::sort(s.discarded.begin(), s.discarded.end());
    // minRaces 0 and 1 both become 1. Every athlete in the map has at least one result, so both
    // mean no minimum.
    s.ranked = s.run >= std::max(1, rules.minRaces);
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const AthleteStanding& a, const AthleteStanding& b) {
    if (a.ranked != b.ranked) return a.ranked;
    if (a.total != b.total) return a.total > b.total;
    return a.idAtleta > b.idAtleta;
  });
  // After the sort the ranked athletes form a prefix of out, so positions[i] lines up with out[i].
  // Unranked athletes keep position 0.
  std::vector<long long> totals;
  for (const AthleteStanding& s : out)
    if (s.ranked) totals.push_back(s.total);
  const std::vector<int> positions = TiedPositions(totals);
  for (size_t i = 0; i < positions.size(); ++i) out[i].position = positions[i];
  return out;
}

// Results with idGruppo 0 are dropped. Among equal points the stable sort keeps the order given.
// Example: with clubBest 2 and one race scoring 12, 9, 9, the club takes 21 points, and its first
// two athletes in that order count. The athlete set counts each athlete once across all races. A
// null names gives every club an empty name.
std::vector<ClubStanding> RankClubs(const std::vector<ClubResult>& results, int clubBest,
                                    const std::function<std::string(long long)>& names) {
  // Each club's results of each race, in the order given (record order).
  std::map<long long, std::map<long long, std::vector<const ClubResult*>>> byClub;
  for (const ClubResult& r : results)
    if (r.idGruppo != 0) byClub[r.idGruppo][r.idGara].push_back(&r);
  std::vector<ClubStanding> out;
  for (auto& [club, races] : byClub) {
    ClubStanding s;
    s.idGruppo = club;
    s.nome = names ? names(club) : std::string();
    std::set<long long> athletes;
    for (auto& [race, list] : races) {
      std::stable_sort(list.begin(), list.end(),
                       [](const ClubResult* a, const ClubResult* b) { return a->punti > b->punti; });
      const size_t keep = clubBest > 0 ? std::min(list.size(), size_t(clubBest)) : list.size();
      for (size_t i = 0; i < keep; ++i) {
        s.total += list[i]->punti;
        athletes.insert(list[i]->idAtleta);
      }
      if (keep > 0) ++s.races;
    }
    s.athletes = static_cast<int>(athletes.size());
    out.push_back(std::move(s));
  }
  std::sort(out.begin(), out.end(), [](const ClubStanding& a, const ClubStanding& b) {
    if (a.total != b.total) return a.total > b.total;
    if (a.nome != b.nome) return a.nome < b.nome;
    return a.idGruppo < b.idGruppo;
  });
  std::vector<long long> totals;
  for (const ClubStanding& s : out) totals.push_back(s.total);
  const std::vector<int> positions = TiedPositions(totals);
  for (size_t i = 0; i < out.size(); ++i) out[i].position = positions[i];
  return out;
}

}  // namespace cm
