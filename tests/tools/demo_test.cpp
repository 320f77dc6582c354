// The demo season: checked by an independent Python reader against the rules
// of the archive, recomputed with Ricalcola without any change, and the same
// for the same date.

#include "tools/demo.h"

#include <gtest/gtest.h>

#include <memory>

#include "archive/dataset.h"
#include "archive/schemas.h"
#include "formats/rtf.h"
#include "results/scoring.h"
#include "tests/archive/testutil.h"
#include "tools/installer.h"

namespace cm {
namespace {

using test::TempDir;

// Today is early January, so the registrations for today's race were made
// partly in December: their categories use the registration year.
const Date kToday{2026, 1, 10};

// Lays out one demo folder for the whole suite and keeps it in static members, so every test reads
// the same season and the installer runs once; only TheSameDateGivesTheSameSeason writes
// elsewhere, into its own temporary folder.
class DemoTest : public ::testing::Test {
 protected:
  // The clock is fixed at kToday before LayOut, so the season depends only on that date. The
  // status is stored rather than asserted here, and SetUp checks it, so each test stops with the
  // installer's own message.
  static void SetUpTestSuite() {
    s_dir = std::make_unique<TempDir>();
    s_clock = std::make_unique<FixedClock>(kToday, "10:15:00");
    s_archive = std::make_unique<Archive>(Env::Default(), s_clock.get());
    install::Options opt;
    opt.folder = Folder();
    opt.demo = true;
    // Folder() does not exist yet inside the temporary directory; LayOut creates it and fills
    // s_summary with the counts the first test compares.
    s_status = install::LayOut(*s_clock, opt, &s_summary);
  }
  // The archive was given the clock's pointer, so it is released first; the temporary directory
  // goes last, once nothing refers to its files.
  static void TearDownTestSuite() {
    s_archive.reset();
    s_clock.reset();
    s_dir.reset();
  }
  void SetUp() override { ASSERT_TRUE(s_status.ok()) << s_status.message(); }

  static std::string Folder() { return *s_dir / "Demo"; }
  // A table's path from its schema's file name, under the folder's Archivi subfolder.
  static std::string Table(const char* name) { return Folder() + "/Archivi/" + FindSchema(name)->file; }

  static std::unique_ptr<TempDir> s_dir;
  static std::unique_ptr<FixedClock> s_clock;
  static std::unique_ptr<Archive> s_archive;
  static install::Summary s_summary;
  static Status s_status;
};

std::unique_ptr<TempDir> DemoTest::s_dir;
std::unique_ptr<FixedClock> DemoTest::s_clock;
std::unique_ptr<Archive> DemoTest::s_archive;
install::Summary DemoTest::s_summary;
Status DemoTest::s_status;

TEST_F(DemoTest, SeasonFollowsTheRulesOfTheArchive) {
  std::string out;
  // The date reaches the script as YYYY-MM-DD, cut from the 8 characters of ToDbf read as year,
  // month and day: for kToday the pieces are 2026, 01 and 10.
  int rc = test::Run(std::string(CORRIMETA_PYTHON) + " " CORRIMETA_SOURCE_DIR "/tests/tools/check_demo.py '" +
                         Folder() + "' " + kToday.ToDbf().substr(0, 4) + "-" + kToday.ToDbf().substr(4, 2) + "-" +
                         kToday.ToDbf().substr(6, 2) + " 2>&1",
                     &out);
  EXPECT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "OK\n");

  const install::DemoSummary& s = s_summary.season;
  EXPECT_TRUE(s_summary.demo);
  EXPECT_GE(s.groups, 4);
  EXPECT_EQ(s.athletes, 300);
  EXPECT_EQ(s.trophies, 2);
  EXPECT_EQ(s.races, 6);
  EXPECT_GT(s.registrations, 200);
  EXPECT_GT(s.arrivals, 150);
  EXPECT_EQ(s.pictures, 3);
  // A rules document per race, as the race editor reads them.
  EXPECT_EQ(s.rules, 6);
  // For each race, Regolamenti/<ID_GARA>.rtf must exist, and its plain text must start with
  // "Regolamento - " plus the race name and a newline; rfind(..., 0) == 0 tests that prefix.
  Dataset gare(*s_archive, Table("ElencoGare"));
  ASSERT_TRUE(gare.Open().ok());
  for (gare.GoTop(); !gare.Eof(); gare.Skip()) {
    const std::string file = Folder() + "/Regolamenti/" + std::to_string(gare.Integer("ID_GARA")) + ".rtf";
    const std::string text = rtf::PlainText(rtf::Read(test::ReadFile(file)));
    EXPECT_EQ(text.rfind("Regolamento - " + gare.Text("NOME") + "\n", 0), 0u) << file << ": " << text;
  }
}

TEST_F(DemoTest, RecomputingEveryRaceChangesNoScore) {
  Dataset gare(*s_archive, Table("ElencoGare"));
  Dataset arrivi(*s_archive, Table("Arrivi"));
  ASSERT_TRUE(gare.Open({{"ID", "ID_GARA"}}).ok());
  ASSERT_TRUE(arrivi.Open({{"ORD", "ORD_ARRIVO"}}).ok());
  // A snapshot of race, arrival order and score for every arrival, taken in ORD_ARRIVO index
  // order, so the two snapshots line up row by row.
  auto scores = [&arrivi] { return arrivi.Values({"ID_GARA", "ORD_ARRIVO", "PUNTEGGIO"}); };
  const auto before = scores();
  int rewritten = 0;
  int racesWithArrivals = 0;
  for (gare.GoTop(); !gare.Eof(); gare.Skip()) {
    RicalcolaResult r;
    ASSERT_TRUE(Ricalcola(gare, arrivi, &r).ok());
    rewritten += r.rewritten;
    if (r.rewritten) {
      ++racesWithArrivals;
      // r.next.overall is the number the next arrival would get, so n arrivals numbered 1..n leave
      // it at n + 1, e.g. 40 arrivals give 41.
      EXPECT_EQ(r.next.overall, r.rewritten + 1) << "arrivals numbered 1..n";
    }
  }
  // Every arrival the installer wrote was rewritten once by some race, so none belongs to a race
  // missing from ElencoGare.
  EXPECT_EQ(rewritten, s_summary.season.arrivals);
  EXPECT_EQ(racesWithArrivals, 3);
  EXPECT_EQ(scores(), before);
}

TEST_F(DemoTest, TheSameDateGivesTheSameSeason) {
  TempDir other;
  install::Options opt;
  opt.folder = other / "Demo";
  opt.demo = true;
  // A second layout with the same fixed clock into another folder; no summary is needed, so
  // nullptr is passed.
  ASSERT_TRUE(install::LayOut(*s_clock, opt, nullptr).ok());
  // Race records name their pictures by the folder's path; the rest is equal byte for byte.
  for (const char* t : {"Gruppi", "Atleti", "Trofei", "Iscritti", "Arrivi", "TipoGara"}) {
    // ElencoGare is left out of the list because its picture fields hold the folder's own path.
    EXPECT_EQ(test::ReadFile(other / ("Demo/Archivi/" + FindSchema(t)->file)), test::ReadFile(Table(t))) << t;
  }
  EXPECT_EQ(test::ReadFile(other / "Demo/Corrimeta.Ini"), test::ReadFile(Folder() + "/Corrimeta.Ini"));
}

// Forward slashes become backslashes and no drive letter is added in front.
TEST(PicturePathTest, AbsolutePathWithBackslashesAndNoDrive) {
  EXPECT_EQ(install::PicturePathField("/srv/corrimeta/Percorsi/giro.png"), "\\srv\\corrimeta\\Percorsi\\giro.png");
}

}  // namespace
}  // namespace cm
