// How standings rank, apart from any table: positions with ties, an
// athlete's best N results and the minimum of races, the clubs' sums with
// and without their best K athletes per race, and the trophy's rules as the
// settings file keeps them. Each a table of cases.

#include "trophies/ranking.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/settings.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

// Every case lists values from highest to lowest. A run of equal values takes the position of its
// first member, and the next value's position is its index plus one: {3,3,2,2,1} gives 1,1,3,3,5.
TEST(TiedPositions, EqualValuesShareAPositionAndTheNextSkips) {
  struct Case {
    std::vector<long long> values;
    std::vector<int> positions;
  } cases[] = {
      {{}, {}},
      {{10}, {1}},
      {{10, 9, 9, 7}, {1, 2, 2, 4}},
      {{5, 5, 5}, {1, 1, 1}},
      {{3, 3, 2, 2, 1}, {1, 1, 3, 3, 5}},
      {{8, 7, 6}, {1, 2, 3}},
      {{0, -1, -1, -20}, {1, 2, 2, 4}},
  };
  for (const Case& c : cases) EXPECT_EQ(TiedPositions(c.values), c.positions) << ::testing::PrintToString(c.values);
}

// A row of the athletes' standings as the cases state it.
struct Row {
  long long id;
  long long total;
  int run, counted;
  // Record numbers of the results left out of the total.
  std::vector<uint32_t> discarded;
  bool ranked;
  // 0 for an athlete who is not ranked.
  int position;
  bool operator==(const Row&) const = default;
};
// Lets gtest print a Row when a comparison fails.
void PrintTo(const Row& r, std::ostream* os) {
  *os << "{" << r.id << " tot " << r.total << " run " << r.run << " counted " << r.counted << " discarded "
      << ::testing::PrintToString(r.discarded) << (r.ranked ? " ranked " : " unranked ") << r.position << "}";
}

TEST(RankAthletes, BestResultsMinimumRacesAndTies) {
  // Results: {recno, athlete, race, points}, recno in the record order of Arrivi.
  struct Case {
    const char* what;
    std::vector<AthleteResult> results;
    TrophyRules rules;
    std::vector<Row> rows;
  } cases[] = {
      {"every race counts; equal totals share the position, the higher identifier listed first",
       {{1, 10, 1, 50}, {2, 20, 1, 47}, {3, 30, 1, 90}, {4, 20, 2, 50}, {5, 10, 2, 47}},
       {},
       {{20, 97, 2, 2, {}, true, 1}, {10, 97, 2, 2, {}, true, 1}, {30, 90, 1, 1, {}, true, 3}}},
      {"best 2 of 3: the lowest is discarded",
       {{1, 10, 1, 50}, {2, 10, 2, 40}, {3, 10, 3, 45}},
       {2, 0, 0},
       {{10, 95, 3, 2, {2}, true, 1}}},
      {"best 2 with a tie at the cut: the earlier of the equal results counts",
       {{1, 10, 1, 47}, {2, 10, 2, 50}, {3, 10, 3, 47}},
       {2, 0, 0},
       {{10, 97, 3, 2, {3}, true, 1}}},
      {"best 5 of 2 races: both count, nothing discarded",
       {{1, 10, 1, 30}, {2, 10, 2, 20}},
       {5, 0, 0},
       {{10, 50, 2, 2, {}, true, 1}}},
      {"best 2 turns the order: 50+50 beats 60+35 only when every race counts",
       {{1, 10, 1, 50}, {2, 20, 1, 60}, {3, 10, 2, 50}, {4, 20, 2, 35}, {5, 10, 3, 10}, {6, 20, 3, 20}},
       {2, 0, 0},
       {{10, 100, 3, 2, {5}, true, 1}, {20, 95, 3, 2, {6}, true, 2}}},
      {"the same results, every race counting",
       {{1, 10, 1, 50}, {2, 20, 1, 60}, {3, 10, 2, 50}, {4, 20, 2, 35}, {5, 10, 3, 10}, {6, 20, 3, 20}},
       {},
       {{20, 115, 3, 3, {}, true, 1}, {10, 110, 3, 3, {}, true, 2}}},
      {"best N brings two totals level: they share the position",
       {{1, 10, 1, 50}, {2, 10, 2, 30}, {3, 20, 1, 40}, {4, 20, 2, 50}, {5, 30, 1, 60}},
       {1, 0, 0},
       {{30, 60, 1, 1, {}, true, 1}, {20, 50, 2, 1, {3}, true, 2}, {10, 50, 2, 1, {2}, true, 2}}},
      {"minimum 2 races: the one-race athlete is not ranked and comes after, without a position",
       {{1, 10, 1, 100}, {2, 20, 1, 60}, {3, 20, 2, 50}, {4, 30, 2, 40}},
       {0, 2, 0},
       {{20, 110, 2, 2, {}, true, 1}, {10, 100, 1, 1, {}, false, 0}, {30, 40, 1, 1, {}, false, 0}}},
      {"minimum 1 is no minimum",
       {{1, 10, 1, 100}, {2, 20, 1, 60}},
       {0, 1, 0},
       {{10, 100, 1, 1, {}, true, 1}, {20, 60, 1, 1, {}, true, 2}}},
      {"best 1 and minimum 2 together: a tie among the ranked, the unranked apart",
       {{1, 10, 1, 50}, {2, 10, 2, 45}, {3, 20, 1, 40}, {4, 20, 2, 50}, {5, 30, 1, 99}, {6, 40, 2, 30}, {7, 40, 3, 20}},
       {1, 2, 0},
       {{20, 50, 2, 1, {3}, true, 1},
        {10, 50, 2, 1, {2}, true, 1},
        {40, 30, 2, 1, {7}, true, 3},
        {30, 99, 1, 1, {}, false, 0}}},
      {"negative totals rank below zero",
       {{1, 10, 1, -20}, {2, 20, 1, 0}, {3, 30, 1, -5}},
       {},
       {{20, 0, 1, 1, {}, true, 1}, {30, -5, 1, 1, {}, true, 2}, {10, -20, 1, 1, {}, true, 3}}},
      {"no results", {}, {3, 2, 1}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Row> got;
    // Standings are copied in the order RankAthletes returns them, so the order is checked as well
    // as the values.
    for (const AthleteStanding& s : RankAthletes(c.results, c.rules))
      got.push_back({s.idAtleta, s.total, s.run, s.counted, s.discarded, s.ranked, s.position});
    EXPECT_EQ(got, c.rows) << c.what;
  }
}

TEST(RankAthletes, TheFirstResultInRecordOrderNamesTheAthlete) {
  // Results handed in another order than their records'.
  const auto rows = RankAthletes({{9, 10, 3, 40}, {4, 10, 1, 50}, {7, 10, 2, 45}}, {});
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].firstRecno, 4u);
}

struct ClubRow {
  long long id;
  std::string nome;
  long long total;
  int athletes, races, position;
  bool operator==(const ClubRow&) const = default;
};
void PrintTo(const ClubRow& r, std::ostream* os) {
  *os << "{" << r.id << " " << r.nome << " tot " << r.total << " athletes " << r.athletes << " races " << r.races
      << " pos " << r.position << "}";
}

TEST(RankClubs, SumsOfEveryAthleteOrOfTheBestKPerRace) {
  // Clubs missing from this map get an empty name from the lookup below.
  const std::map<long long, std::string> names = {{1, "Atletica Colli"}, {2, "Runners Lago"}, {3, "Zeta Team"}};
  // Results: {club, race, athlete, points}.
  const std::vector<ClubResult> season = {
      {1, 1, 10, 50}, {1, 1, 11, 40}, {2, 1, 20, 100}, {0, 1, 90, 99},  // no club: nobody's
      {1, 2, 10, 30}, {2, 2, 21, 20}, {3, 2, 30, 45},  {3, 2, 31, 45}};
  // Worked example, every athlete counting: club 1 has 50+40+30=120 from two athletes and club 2
  // has 100+20=120; the tie is listed by name. Club 3 has 45+45=90 in one race. With the best one
  // per race, club 1 has 50+30=80 and only athlete 10 counts. Club 3 keeps one of its two 45s.
  // Club 0 results belong to no club.
  struct Case {
    const char* what;
    std::vector<ClubResult> results;
    int best;
    std::vector<ClubRow> rows;
  } cases[] = {
      {"every athlete counts: two clubs level share the first place, by name",
       season,
       0,
       {{1, "Atletica Colli", 120, 2, 2, 1}, {2, "Runners Lago", 120, 2, 2, 1}, {3, "Zeta Team", 90, 2, 1, 3}}},
      {"the best athlete of each race",
       season,
       1,
       {{2, "Runners Lago", 120, 2, 2, 1}, {1, "Atletica Colli", 80, 1, 2, 2}, {3, "Zeta Team", 45, 1, 1, 3}}},
      {"the best two: a club with fewer athletes keeps them all",
       season,
       2,
       {{1, "Atletica Colli", 120, 2, 2, 1}, {2, "Runners Lago", 120, 2, 2, 1}, {3, "Zeta Team", 90, 2, 1, 3}}},
      {"a tie at the cut of K: the earlier result counts, one athlete",
       {{3, 1, 31, 40}, {3, 1, 30, 40}},
       1,
       {{3, "Zeta Team", 40, 1, 1, 1}}},
      {"only athletes without a club: no club standings", {{0, 1, 1, 10}}, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<ClubRow> got;
    for (const ClubStanding& s :
         RankClubs(c.results, c.best, [&](long long id) { return names.count(id) ? names.at(id) : ""; }))
      got.push_back({s.idGruppo, s.nome, s.total, s.athletes, s.races, s.position});
    EXPECT_EQ(got, c.rows) << c.what;
  }
}

TEST(TrophyRulesSettings, MissingMeansTheTrophyAsItWasAndWrittenRulesReadBack) {
  test::TempDir dir;
  const std::string ini = dir / "Corrimeta.Ini";
  // A settings file written before the rules existed.
  test::WriteFile(ini, "[CODICI]\r\nUltimoTrofeo=7\r\n[FILES]\r\ncFileBottomPremi=\r\n");
  Settings settings(ini);
  // A trophy with no rules in the file reads back as a default TrophyRules.
  EXPECT_EQ(ReadTrophyRules(settings, 7), TrophyRules{});
  ASSERT_TRUE(WriteTrophyRules(settings, 7, {4, 2, 3}).ok());
  EXPECT_EQ(ReadTrophyRules(settings, 7), (TrophyRules{4, 2, 3}));
  EXPECT_EQ(ReadTrophyRules(settings, 8), TrophyRules{});  // each trophy its own
  ASSERT_TRUE(WriteTrophyRules(settings, 7, {-3, 0, 0}).ok());
  // A negative count of best results is read back as the default; the file then holds
  // MiglioriRisultati=0.
  EXPECT_EQ(ReadTrophyRules(settings, 7), TrophyRules{});
  // The lines already there are kept as they were.
  const std::string text = test::ReadFile(ini);
  EXPECT_NE(text.find("UltimoTrofeo=7"), std::string::npos);
  EXPECT_NE(text.find("[Trofeo7]"), std::string::npos);
  EXPECT_NE(text.find("MiglioriRisultati=0"), std::string::npos);
}

}  // namespace
}  // namespace cm
