// Points of a finisher, the category bonus, and the recomputation of a
// race's arrivals on a small Arrivi table built here.

#include "results/scoring.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/locks.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

using test::TempDir;

// Men: bracket 3 is 40 with 10 points (the example of the rules), brackets 4
// and 5 share the bound 45, bracket 8 was left at 0. Women: no bound 40, no 0.
RaceScoring SampleRace() {
  RaceScoring r;
  r.puntiU = 50;
  r.puntiD = 30;
  r.bounds.men = {30, 35, 40, 45, 45, 55, 60, 0};
  r.bonusMen = {1, 5, 10, 3, 99, 6, 7, 4};
  r.bounds.women = {35, 45, 50, 55, 60, 65, 70, 75};
  r.bonusWomen = {11, 13, 14, 15, 16, 17, 18, 19};
  return r;
}

TEST(ScoringTest, BonusOfTheFirstBracketWhoseBoundEqualsTheCode) {
  const RaceScoring race = SampleRace();
  struct {
    const char* sesso;
    const char* code;
    long long bonus;
  } cases[] = {
      {"M", "35", 5},
      {"M", "40", 10},
      {"F", "40", 0},   // no women's bound is 40
      {"F", "35", 11},
      {"M", "45", 3},   // two brackets with 45: the lower-numbered one
      {"M", " ", 4},    // blank code is 0: the bracket left at 0
      {"M", "", 4},
      {"F", " ", 0},    // no women's bracket at 0
      {"M", "70", 0},   // the general code matches none of the race's bounds
      {"M", " 40", 10}, // leading blanks skipped
      {"M", "40x", 10}, // leading digits read
      {"M", "x40", 4},  // no leading digit: value 0
      {"M ", "35", 5},  // trailing blank of the sex ignored
      {"X", "35", 0},
      {"", "35", 0},
      {"m", "35", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalcolaBonus(race, c.sesso, c.code), c.bonus) << c.sesso << " '" << c.code << "'";
}

TEST(ScoringTest, PointsOfAFinisher) {
  const RaceScoring race = SampleRace();  // 50 men, 30 women
  RaceScoring flat;                       // 100 for both, no bonus anywhere
  flat.puntiU = 100;
  flat.puntiD = 100;
  struct {
    const char* what;
    const RaceScoring* race;
    long long u, d;
    const char* sesso;
    const char* code;
    bool iscritto;
    long long points;
  } cases[] = {
      {"not registered, with place and category", &race, 1, 0, "M", "35", false, -9999},
      {"not registered woman", &race, 0, 2, "F", "35", false, -9999},
      {"not registered, no sex", &race, 0, 0, "", " ", false, -9999},
      {"first man: full base + bonus", &race, 1, 0, "M", "35", true, 55},
      {"second man: base - 2", &race, 2, 0, "M", "35", true, 53},
      {"third man", &race, 3, 0, "M", "35", true, 52},
      {"man with position 0 scores as the winner", &race, 0, 0, "M", "35", true, 55},
      {"women's position plays no part for a man", &race, 2, 1, "M", "35", true, 53},
      {"first woman", &race, 0, 1, "F", "35", true, 41},
      {"men's position plays no part for a woman", &race, 1, 2, "F", "35", true, 39},
      {"woman with the code 40 gets no bonus", &race, 0, 3, "F", "40", true, 27},
      {"man with the code 40 gets bracket 3", &race, 4, 0, "M", "40", true, 56},
      {"blank code takes the bracket left at 0", &race, 5, 0, "M", " ", true, 49},
      {"flat: first", &flat, 1, 0, "M", " ", true, 100},
      {"flat: second", &flat, 2, 0, "M", " ", true, 98},
      {"flat: third", &flat, 3, 0, "M", " ", true, 97},
      {"flat: fourth", &flat, 4, 0, "M", " ", true, 96},
      {"flat: tenth", &flat, 10, 0, "M", " ", true, 90},
      {"flat: beyond the base goes negative", &flat, 120, 0, "M", " ", true, -20},
      {"flat: woman beyond the base", &flat, 0, 101, "F", " ", true, -1},
      {"registered, sex neither M nor F", &race, 1, 1, "X", "35", true, 0},
      {"sex with a trailing blank", &race, 1, 0, "M ", "35", true, 55},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CalcolaPunteggio(*c.race, c.u, c.d, c.sesso, c.code, c.iscritto), c.points) << c.what;
}

// A race table with two races and an Arrivi table with arrivals of both.
class RicalcolaTest : public ::testing::Test {
 protected:
  struct Arrival {
    long long idGara, ord, u, d;
    const char* sesso;
    const char* code;
    bool iscritto;
    long long stored;
  };

  void SetUp() override {
    m_archive.SetLockRetry(1, 5);
    for (const char* t : {"ElencoGare", "Arrivi"}) {
      const TableSchema* s = FindSchema(t);
      ASSERT_TRUE(m_archive.CreateTable(m_dir / s->file, s->fields).ok());
    }
    ASSERT_TRUE(m_gare.Open({{"ID", "ID_GARA"}}).ok());
    AddRace(10, SampleRace());
    RaceScoring other;
    other.puntiU = other.puntiD = 500;
    AddRace(20, other);
    ASSERT_TRUE(m_arrivi.Open({{"ID", "ID_GARA"}}).ok());
    // Physical order differs from the arrival order on purpose.
    const Arrival rows[] = {
        {10, 3, 0, 0, "M", "40", false, -9999},  // rec 1: not registered
        {20, 1, 1, 0, "M", "35", true, 777},     // rec 2: other race
        {10, 1, 1, 0, "M", "35", true, 0},       // rec 3
        {10, 2, 0, 1, "F", " ", true, 0},        // rec 4
        {10, 9, 2, 0, "M", "35", true, 1234},    // rec 5: deleted below
        {10, 5, 0, 2, "F", "45", true, 0},       // rec 6
        {10, 4, 3, 0, "M", "40", true, 0},       // rec 7
        {20, 2, 0, 1, "F", "35", true, 777},     // rec 8: other race
    };
    for (const auto& a : rows) {
      ASSERT_TRUE(m_arrivi.Append().ok());
      ASSERT_TRUE(m_arrivi.Set("ID_GARA", Value(a.idGara)).ok());
      ASSERT_TRUE(m_arrivi.Set("ORD_ARRIVO", Value(a.ord)).ok());
      ASSERT_TRUE(m_arrivi.Set("ORD_ARR_U", Value(a.u)).ok());
      ASSERT_TRUE(m_arrivi.Set("ORD_ARR_D", Value(a.d)).ok());
      ASSERT_TRUE(m_arrivi.Set("SESSO", Value(a.sesso)).ok());
      ASSERT_TRUE(m_arrivi.Set("CATEGORIA", Value(a.code)).ok());
      ASSERT_TRUE(m_arrivi.Set("ISCRITTO", Value(a.iscritto)).ok());
      ASSERT_TRUE(m_arrivi.Set("PUNTEGGIO", Value(a.stored)).ok());
      ASSERT_TRUE(m_arrivi.Post().ok());
    }
    ASSERT_TRUE(m_arrivi.GoTo(5).ok());
    ASSERT_TRUE(m_arrivi.Delete().ok());
    ASSERT_TRUE(m_gare.Seek(Value(10)));
  }

  void AddRace(int id, const RaceScoring& r) {
    ASSERT_TRUE(m_gare.Append().ok());
    ASSERT_TRUE(m_gare.Set("ID_GARA", Value(id)).ok());
    ASSERT_TRUE(m_gare.Set("PUNTI_AU", Value(r.puntiU)).ok());
    ASSERT_TRUE(m_gare.Set("PUNTI_AD", Value(r.puntiD)).ok());
    for (int n = 1; n <= 8; ++n) {
      std::string k = std::to_string(n);
      ASSERT_TRUE(m_gare.Set("ETA" + k + "U", Value(r.bounds.men[n - 1])).ok());
      ASSERT_TRUE(m_gare.Set("ETA" + k + "D", Value(r.bounds.women[n - 1])).ok());
      ASSERT_TRUE(m_gare.Set("PUNTICAT" + k + "U", Value(r.bonusMen[n - 1])).ok());
      ASSERT_TRUE(m_gare.Set("PUNTICAT" + k + "D", Value(r.bonusWomen[n - 1])).ok());
    }
    ASSERT_TRUE(m_gare.Post().ok());
  }

  // PUNTEGGIO of every record by record number, deleted ones included.
  std::map<uint32_t, long long> Stored() {
    std::map<uint32_t, long long> out;
    const Field* f = m_arrivi.FindField("PUNTEGGIO");
    std::string rec;
    for (uint32_t r = 1; r <= m_arrivi.table()->RecordCount(); ++r) {
      EXPECT_TRUE(m_arrivi.table()->ReadRecord(r, &rec).ok());
      out[r] = DecodeField(*f, rec).integer();
    }
    return out;
  }

  TempDir m_dir;
  FixedClock m_clock{Date{2026, 4, 12}};
  Archive m_archive{Env::Default(), &m_clock};
  Dataset m_gare{m_archive, m_dir / "ElencoGare.Dbf"};
  Dataset m_arrivi{m_archive, m_dir / "Arrivi.Dbf"};
};

TEST_F(RicalcolaTest, RewritesEveryLiveArrivalOfTheSelectedRaceOnly) {
  ASSERT_TRUE(m_arrivi.SetScope(Value(20)).ok());
  ASSERT_TRUE(m_arrivi.GoTo(8).ok());
  RicalcolaResult result;
  ASSERT_TRUE(Ricalcola(m_gare, m_arrivi, &result).ok());
  EXPECT_EQ(result.rewritten, 5);
  // Men 50 base, women 30; bonus M35 5, M40 10, F45 13, F blank none.
  const std::map<uint32_t, long long> expected = {
      {1, -9999}, {2, 777}, {3, 55}, {4, 30}, {5, 1234}, {6, 41}, {7, 57}, {8, 777}};
  EXPECT_EQ(Stored(), expected);
  // Next numbers: the deleted arrival 9 does not count.
  EXPECT_EQ(result.next, (NextArrivalNumbers{6, 4, 3}));
  EXPECT_EQ(ComputeNextNumbers(m_arrivi, 10), (NextArrivalNumbers{6, 4, 3}));
  EXPECT_EQ(ComputeNextNumbers(m_arrivi, 20), (NextArrivalNumbers{3, 2, 2}));
  EXPECT_EQ(ComputeNextNumbers(m_arrivi, 30), (NextArrivalNumbers{1, 1, 1}));
  // The view is given back as it was: order, scope, current record.
  EXPECT_EQ(m_arrivi.OrderName(), "ID");
  EXPECT_TRUE(m_arrivi.HasScope());
  EXPECT_EQ(m_arrivi.RecNo(), 8u);
  EXPECT_EQ(m_arrivi.Count(), 2u);
}

TEST_F(RicalcolaTest, FollowsTheRaceAsItIsNowAndTheArrivalsAsStored) {
  ASSERT_TRUE(Ricalcola(m_gare, m_arrivi).ok());
  auto before = Stored();
  // Women's base up by 10; a man's position corrected by hand in the grid.
  ASSERT_TRUE(m_gare.Replace({{"PUNTI_AD", Value(40)}}).ok());
  ASSERT_TRUE(m_arrivi.GoTo(7).ok());
  ASSERT_TRUE(m_arrivi.Replace({{"ORD_ARR_U", Value(2)}}).ok());
  EXPECT_EQ(Stored(), before) << "scores stay until the next recomputation";
  RicalcolaResult result;
  ASSERT_TRUE(Ricalcola(m_gare, m_arrivi, &result).ok());
  auto after = Stored();
  EXPECT_EQ(after[4], before[4] + 10);
  EXPECT_EQ(after[6], before[6] + 10);
  EXPECT_EQ(after[1], -9999);
  EXPECT_EQ(after[3], before[3]);
  EXPECT_EQ(after[7], 50 - 2 + 10);
  EXPECT_EQ(after[2], 777);
  EXPECT_EQ(result.next, (NextArrivalNumbers{6, 3, 3}));
}

TEST_F(RicalcolaTest, ARecordHeldByAnotherUserStopsTheRunAndIsReported) {
  // Another open file description holds the lock of record 1, the third
  // arrival in ORD_ARRIVO order (records 3 and 4 come before it).
  // (A file opened apart holds its locks as another workstation would.)
  std::unique_ptr<File> other;
  ASSERT_TRUE(Env::Default()->Open(m_dir / "Arrivi.Dbf", Env::OpenMode::kReadWrite, &other).ok());
  ASSERT_TRUE(other->TryLock(locks::RecordOffset(1), 1, true).ok());
  ASSERT_TRUE(m_arrivi.GoTo(1).ok());
  ASSERT_TRUE(m_arrivi.Replace({{"ORD_ARR_U", Value(0)}}).IsLockConflict());
  ASSERT_TRUE(m_arrivi.GoTo(6).ok());

  RicalcolaResult result;
  Status st = Ricalcola(m_gare, m_arrivi, &result);
  EXPECT_TRUE(st.IsLockConflict()) << st.message();
  EXPECT_EQ(result.rewritten, 2);
  auto stored = Stored();
  EXPECT_EQ(stored[3], 55);
  EXPECT_EQ(stored[4], 30);
  EXPECT_EQ(stored[6], 0) << "arrivals after the locked one keep their old score";
  EXPECT_EQ(stored[7], 0);
  EXPECT_EQ(m_arrivi.RecNo(), 6u);
  other.reset();

  ASSERT_TRUE(Ricalcola(m_gare, m_arrivi, &result).ok());
  EXPECT_EQ(result.rewritten, 5);
  EXPECT_EQ(Stored()[7], 57);
}

TEST_F(RicalcolaTest, NoRaceSelectedIsRefused) {
  m_gare.GoBottom();
  m_gare.Skip();
  ASSERT_TRUE(m_gare.Eof());
  EXPECT_TRUE(Ricalcola(m_gare, m_arrivi).IsInvalidArgument());
  EXPECT_EQ(Stored()[3], 0);
}

TEST_F(RicalcolaTest, AnArrivalBeingEditedIsNotOverwritten) {
  ASSERT_TRUE(m_arrivi.GoTo(3).ok());
  ASSERT_TRUE(m_arrivi.Edit().ok());
  ASSERT_TRUE(m_arrivi.Set("NOTE", Value("caduto al km 3")).ok());
  EXPECT_TRUE(Ricalcola(m_gare, m_arrivi).IsInvalidArgument());
  EXPECT_EQ(m_arrivi.state(), Dataset::State::kEdit);
  EXPECT_EQ(Stored()[3], 0);
}

}  // namespace
}  // namespace cm
