// The arrival record as the finish-order entry window writes it: positions
// from the next numbers, copies, mode-dependent bib and wristband, score.

#include "results/arrivo.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

using test::TempDir;

// Starting from overall 5, men 3 and women 2, the overall place is always the next overall number.
// The men or women place is filled only for a paid entry of that sex and is otherwise 0. Advance
// always moves overall by one, and moves the matching sex counter only when that place was used.
// An empty sex counts as neither.
TEST(ArrivoTest, PlacesAndAutoincrementBySexAndPayment) {
  const NextArrivalNumbers next{5, 3, 2};
  struct {
    const char* sesso;
    bool pagato;
    ArrivalPlaces places;
    NextArrivalNumbers after;
  } cases[] = {
      {"M", true, {5, 3, 0}, {6, 4, 2}},
      {"F", true, {5, 0, 2}, {6, 3, 3}},
      // Not paid: positions 0, and only the overall number advances, so the
      // next man takes the place this one did not.
      {"M", false, {5, 0, 0}, {6, 3, 2}},
      {"F", false, {5, 0, 0}, {6, 3, 2}},
      {"", true, {5, 0, 0}, {6, 3, 2}},
  };
  // Streaming the sex and paid flag tells which row of the table failed.
  for (const auto& c : cases) {
    EXPECT_EQ(PlacesFor(next, c.sesso, c.pagato), c.places) << c.sesso << c.pagato;
    EXPECT_EQ(Advance(next, c.sesso, c.pagato), c.after) << c.sesso << c.pagato;
  }
}

// Each test gets an empty Arrivi table built from its schema in a temporary directory, with a
// fixed clock. Race scoring is set to 100 base points for men and 80 for women, with bonus lists.
class AppendArrivalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const TableSchema* s = FindSchema("Arrivi");
    ASSERT_TRUE(m_archive.CreateTable(m_dir / s->file, s->fields).ok());
    // The pair ORD/ORD_ARRIVO is passed to Open; the reads below expect the row with ORD_ARRIVO 1
    // first after GoTop.
    ASSERT_TRUE(m_arrivi.Open({{"ORD", "ORD_ARRIVO"}}).ok());
    m_race.puntiU = 100;
    m_race.puntiD = 80;
    m_race.bounds = DefaultCategoryBounds();
    m_race.bonusMen = {1, 2, 3, 4, 5, 6, 7, 8};
    m_race.bonusWomen = {1, 2, 3, 4, 5, 6, 7, 8};
  }

  // An entry starts in wristband mode, so the typed code is expected in BRACCIALE. A test that
  // clears wristbandMode expects the typed value in PETTORALE instead.
  ArrivalEntry Entry(const char* nome, const char* sesso, const char* cat, bool pagato) {
    ArrivalEntry e;
    e.idGara = 7;
    e.gara = "Corri al Lago";
    e.idTrofeo = 3;
    e.trofeo = "Trofeo dei Laghi";
    e.idAtleta = 40;
    e.nominativo = nome;
    e.sesso = sesso;
    e.categoria = cat;
    e.idGruppo = 2;
    e.email = "atleta@example.org";
    e.typed = "0A1B2C3D4E";
    e.wristbandMode = true;
    e.pagato = pagato;
    e.oraStart = "09:30:00";
    e.oraEnd = "10:12:45";
    return e;
  }

  TempDir m_dir;
  FixedClock m_clock{Date{2026, 4, 12}};
  Archive m_archive{Env::Default(), &m_clock};
  Dataset m_arrivi{m_archive, m_dir / "Arrivi.Dbf"};
  RaceScoring m_race;
};

// Default next numbers make the first paid man place {1,1,0}, so they start at 1 each.
TEST_F(AppendArrivalTest, WritesTheRecordOfTheEntryWindow) {
  NextArrivalNumbers next;
  ArrivalPlaces places;
  long long points = 0;
  ArrivalEntry man = Entry("Rossi Mario", "M", "40", true);
  ASSERT_TRUE(AppendArrival(m_arrivi, m_race, man, next, &places, &points).ok());
  EXPECT_EQ(places, (ArrivalPlaces{1, 1, 0}));
  EXPECT_EQ(points, 102);
  // AppendArrival only reads next; the test advances it after each write.
  next = Advance(next, man.sesso, man.pagato);

  ArrivalEntry woman = Entry("Bianchi Anna", "F", " ", true);
  woman.wristbandMode = false;
  woman.typed = "123";
  ASSERT_TRUE(AppendArrival(m_arrivi, m_race, woman, next, &places, &points).ok());
  EXPECT_EQ(places, (ArrivalPlaces{2, 0, 1}));
  EXPECT_EQ(points, 80);
  next = Advance(next, woman.sesso, woman.pagato);

  ArrivalEntry unpaid = Entry("Verdi Luca", "M", "50", false);
  ASSERT_TRUE(AppendArrival(m_arrivi, m_race, unpaid, next, &places, &points).ok());
  EXPECT_EQ(places, (ArrivalPlaces{3, 0, 0}));
  EXPECT_EQ(points, kPunteggioNonIscritto);
  next = Advance(next, unpaid.sesso, unpaid.pagato);
  // Trace from {1,1,1}: the paid man gives {2,2,1}, the paid woman gives {3,2,2}, and the unpaid
  // man gives {4,2,2}. The same numbers must come back when counted from the stored rows of race
  // 7.
  EXPECT_EQ(next, (NextArrivalNumbers{4, 2, 2}));
  // Counted again from the table (a new lock) the numbers are the same.
  EXPECT_EQ(ComputeNextNumbers(m_arrivi, 7), next);

  m_arrivi.GoTop();
  EXPECT_EQ(m_arrivi.Integer("ORD_ARRIVO"), 1);
  EXPECT_EQ(m_arrivi.Integer("ID_GARA"), 7);
  EXPECT_EQ(m_arrivi.Text("GARA"), "Corri al Lago");
  EXPECT_EQ(m_arrivi.Integer("ID_TROFEO"), 3);
  EXPECT_EQ(m_arrivi.Text("TROFEO"), "Trofeo dei Laghi");
  EXPECT_EQ(m_arrivi.Integer("ID_ATLETA"), 40);
  EXPECT_EQ(m_arrivi.Text("NOME_ATLET"), "Rossi Mario");
  EXPECT_EQ(m_arrivi.Text("SESSO"), "M");
  EXPECT_EQ(m_arrivi.Text("CATEGORIA"), "40");
  EXPECT_EQ(m_arrivi.Integer("ID_GRUPPO"), 2);
  EXPECT_EQ(m_arrivi.Text("EMAIL"), "atleta@example.org");
  // In wristband mode the bib field stays empty.
  EXPECT_EQ(m_arrivi.Text("PETTORALE"), "") << "wristband mode";
  EXPECT_EQ(m_arrivi.Text("BRACCIALE"), "0A1B2C3D4E");
  EXPECT_EQ(m_arrivi.Text("ORA_START"), "09:30:00");
  EXPECT_EQ(m_arrivi.Text("ORA_END"), "10:12:45");
  EXPECT_TRUE(m_arrivi.Logical("ISCRITTO"));
  EXPECT_EQ(m_arrivi.Integer("PUNTEGGIO"), 102);
  EXPECT_EQ(m_arrivi.Text("PREMIO"), "");
  m_arrivi.Skip();
  EXPECT_EQ(m_arrivi.Text("PETTORALE"), "123") << "bib mode";
  EXPECT_EQ(m_arrivi.Text("BRACCIALE"), "");
  // The woman's place among women is stored here.
  EXPECT_EQ(m_arrivi.Integer("ORD_ARR_D"), 1);
  m_arrivi.Skip();
  EXPECT_FALSE(m_arrivi.Logical("ISCRITTO"));
  EXPECT_EQ(m_arrivi.Integer("ORD_ARR_U"), 0);
  // The not-registered score constant is stored as -9999.
  EXPECT_EQ(m_arrivi.Integer("PUNTEGGIO"), -9999);
}

// An overall number too wide for its field makes the append fail. The dataset must end back in
// browse state with no row written.
TEST_F(AppendArrivalTest, AValueThatDoesNotFitWritesNothing) {
  ArrivalEntry e = Entry("Rossi Mario", "M", "40", true);
  NextArrivalNumbers next{100000000000LL, 1, 1};  // 12 digits in a 10-digit field
  EXPECT_FALSE(AppendArrival(m_arrivi, m_race, e, next).ok());
  EXPECT_EQ(m_arrivi.state(), Dataset::State::kBrowse);
  EXPECT_EQ(m_arrivi.Count(), 0u);
}

}  // namespace
}  // namespace cm
