// Merging duplicate athletes over the demo season: a runner typed twice (his
// second record taking one race's registration and arrival) is proposed,
// merged back, and the season reads as it did before the split: the same
// registrations and arrivals under one athlete, the same points. Refusals
// (both arrived in one race, a bib held by a third athlete) write nothing.
// Tables read back by dbfread.

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/clock.h"
#include "archive/dataset.h"
#include "season/merge.h"
#include "tests/archive/testutil.h"
#include "tools/installer.h"

namespace cm::season {
namespace {

using test::TempDir;

class MergeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install::Options opt;
    opt.folder = dir / "Corrimeta";
    opt.demo = true;
    ASSERT_TRUE(install::LayOut(clock, opt, nullptr).ok());
    root = opt.folder;
    // An athlete with arrivals in two races or more, each with its registration.
    std::map<long long, std::vector<std::pair<long long, uint32_t>>> arrivals;  // athlete -> (race, recno)
    {
      Dataset arr(archive, Path("Arrivi.Dbf"), OpenMode::kPlain);
      ASSERT_TRUE(arr.Open().ok());
      for (arr.GoTop(); !arr.Eof(); arr.Skip())
        if (arr.Integer("ID_ATLETA") > 0 && arr.Get("ISCRITTO").logical())
          arrivals[arr.Integer("ID_ATLETA")].push_back({arr.Integer("ID_GARA"), arr.RecNo()});
    }
    for (const auto& [id, list] : arrivals)
      if (list.size() >= 2) {
        a = id;
        movedRace = list.front().first;
        movedArrival = list.front().second;
        break;
      }
    ASSERT_GT(a, 0) << "the demo season has no athlete with two arrivals";
    Dataset isc(archive, Path("Iscritti.Dbf"), OpenMode::kPlain);
    ASSERT_TRUE(isc.Open().ok());
    for (isc.GoTop(); !isc.Eof(); isc.Skip())
      if (isc.Integer("ID_ATLETA") == a && isc.Integer("ID_GARA") == movedRace) movedRegistration = isc.RecNo();
    ASSERT_GT(movedRegistration, 0u);
    before = Python(kArrivalsScript);

    // The duplicate: the same runner typed again at another desk, with an
    // accent and a blank of difference and no bib, who took one race.
    Dataset atleti(archive, Path("Atleti.dbf"));
    ASSERT_TRUE(atleti.Open({{"ID_ATLETA", "ID_ATLETA"}}).ok());
    ASSERT_TRUE(atleti.Seek(Value(a)));
    name = atleti.Text("NOMINATIVO");
    const std::string year = atleti.Text("ANNO_NASC"), sex = atleti.Text("SESSO");
    const long long group = atleti.Integer("ID_GRUPPO");
    atleti.GoBottom();
    long long maxId = 0;
    for (atleti.GoTop(); !atleti.Eof(); atleti.Skip()) maxId = std::max(maxId, atleti.Integer("ID_ATLETA"));
    b = maxId + 1;
    std::string typed = name;
    typed.insert(typed.find(' '), " ");
    if (typed.back() == 'o') typed.replace(typed.size() - 1, 1, "ò");
    else typed += "'";  // one letter of difference
    ASSERT_TRUE(atleti.Append().ok());
    for (auto [f, v] : std::initializer_list<std::pair<const char*, Value>>{
             {"ID_ATLETA", Value(b)}, {"NOMINATIVO", Value(typed)}, {"ANNO_NASC", Value(year)}, {"SESSO", Value(sex)},
             {"ID_GRUPPO", Value(group)}, {"EMAIL", Value("secondo@example.it")}})
      ASSERT_TRUE(atleti.Set(f, v).ok());
    ASSERT_TRUE(atleti.Post().ok());
    Move(movedRegistration, movedArrival, b);
  }

  void Move(uint32_t registration, uint32_t arrival, long long to) {
    Dataset isc(archive, Path("Iscritti.Dbf"));
    Dataset arr(archive, Path("Arrivi.Dbf"));
    ASSERT_TRUE(isc.Open().ok());
    ASSERT_TRUE(arr.Open().ok());
    if (registration) ASSERT_TRUE(isc.ReplaceRecords({{registration, {{"ID_ATLETA", Value(to)}}}}).ok());
    if (arrival) ASSERT_TRUE(arr.ReplaceRecords({{arrival, {{"ID_ATLETA", Value(to)}}}}).ok());
  }

  std::string Path(const std::string& table) { return root + "/Archivi/" + table; }
  std::string Python(const std::string& script) {
    std::string out;
    EXPECT_EQ(test::RunPython(dir.path(), "import dbfread\nroot = r'" + root + "/Archivi/'\n" + script, &out), 0) << out;
    return out;
  }
  std::string Bytes(const std::string& table) { return test::ReadFile(Path(table)); }

  // Every arrival: race, athlete, order, points, prize.
  static constexpr const char* kArrivalsScript =
      "for r in dbfread.DBF(root + 'Arrivi.Dbf', encoding='cp1252'):\n"
      "    print(r['ID_GARA'], r['ID_ATLETA'], r['ORD_ARRIVO'], r['PUNTEGGIO'], (r['PREMIO'] or '').strip())\n";

  TempDir dir;
  FixedClock clock{Date{2026, 12, 14}, "10:00:00"};
  Archive archive{Env::Default(), &clock};
  std::string root, name, before;
  long long a = 0, b = 0, movedRace = 0;
  uint32_t movedArrival = 0, movedRegistration = 0;
};

TEST_F(MergeTest, TheRunnerTypedTwiceIsProposedAndMergedBackAsHeWas) {
  std::vector<DuplicatePair> pairs;
  ASSERT_TRUE(FindDuplicates(archive, root, &pairs).ok());
  const DuplicatePair* found = nullptr;
  for (const auto& p : pairs)
    if ((p.first.id == a && p.second.id == b) || (p.first.id == b && p.second.id == a)) found = &p;
  ASSERT_NE(found, nullptr) << "the pair " << a << "/" << b << " is not proposed";
  EXPECT_EQ(found->first.id, a) << "the one with more races is proposed to be kept";
  EXPECT_FALSE(found->reason.empty());

  MergeRequest request{a, b, {{"EMAIL", "secondo@example.it"}}};
  MergeOutcome outcome;
  Status st = MergeAthletes(archive, root, request, &outcome);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(outcome.registrationsMoved, 1);
  EXPECT_EQ(outcome.arrivalsMoved, 1);
  EXPECT_EQ(outcome.racesRescored, std::vector<long long>{movedRace});
  // The season as before the split: every arrival with its athlete, order, points and prize.
  EXPECT_EQ(Python(kArrivalsScript), before);
  EXPECT_EQ(Python("print(sum(1 for r in dbfread.DBF(root + 'Iscritti.Dbf') if r['ID_ATLETA'] == " + std::to_string(b) +
                   "), sum(1 for r in dbfread.DBF(root + 'Atleti.dbf') if r['ID_ATLETA'] == " + std::to_string(b) +
                   "))\n"
                   "print([r['EMAIL'].strip() for r in dbfread.DBF(root + 'Atleti.dbf') if r['ID_ATLETA'] == " +
                   std::to_string(a) + "])\n"),
            "0 0\n['secondo@example.it']\n");
  const std::string journal = test::ReadFile(root + "/Giornale/Unioni.csv");
  EXPECT_NE(journal.find(";inizio;" + std::to_string(a) + ";" + std::to_string(b)), std::string::npos) << journal;
  EXPECT_NE(journal.find(";fine;" + std::to_string(a) + ";" + std::to_string(b)), std::string::npos) << journal;
  // Merged, the pair is no longer proposed.
  ASSERT_TRUE(FindDuplicates(archive, root, &pairs).ok());
  for (const auto& p : pairs) EXPECT_FALSE(p.first.id == b || p.second.id == b);
}

// Stopped before its last step (the registration moved, nothing else), the
// same merge again finishes the work.
TEST_F(MergeTest, AMergeStoppedHalfWayIsFinishedByMergingAgain) {
  Move(movedRegistration, 0, a);
  MergeOutcome outcome;
  ASSERT_TRUE(MergeAthletes(archive, root, {a, b, {}}, &outcome).ok());
  EXPECT_EQ(outcome.registrationsMoved, 0);
  EXPECT_EQ(outcome.arrivalsMoved, 1);
  EXPECT_EQ(Python(kArrivalsScript), before);
}

TEST_F(MergeTest, RefusalsWriteNothing) {
  // A bib held by a third athlete.
  std::string third;
  {
    Dataset atleti(archive, Path("Atleti.dbf"), OpenMode::kPlain);
    ASSERT_TRUE(atleti.Open().ok());
    for (atleti.GoTop(); !atleti.Eof() && third.empty(); atleti.Skip())
      if (atleti.Integer("ID_ATLETA") != a && !atleti.Text("PETTORALE").empty()) third = atleti.Text("PETTORALE");
  }
  ASSERT_FALSE(third.empty());
  const std::string isc = Bytes("Iscritti.Dbf"), arr = Bytes("Arrivi.Dbf"), atl = Bytes("Atleti.dbf");
  MergeOutcome outcome;
  Status st = MergeAthletes(archive, root, {a, b, {{"PETTORALE", third}}}, &outcome);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("già assegnato"), std::string::npos) << st.message();
  // Both arrived in one race: the order of arrival is wrong, not the registry.
  Move(0, movedArrival, a);
  uint32_t another = 0;
  {
    Dataset arrivi(archive, Path("Arrivi.Dbf"), OpenMode::kPlain);
    ASSERT_TRUE(arrivi.Open().ok());
    for (arrivi.GoTop(); !arrivi.Eof() && !another; arrivi.Skip())
      if (arrivi.Integer("ID_GARA") == movedRace && arrivi.Integer("ID_ATLETA") != a) another = arrivi.RecNo();
  }
  Move(0, another, b);
  const std::string arrBoth = Bytes("Arrivi.Dbf");
  st = MergeAthletes(archive, root, {a, b, {}}, &outcome);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("entrambi un arrivo"), std::string::npos) << st.message();
  EXPECT_EQ(Bytes("Iscritti.Dbf"), isc);
  EXPECT_EQ(Bytes("Arrivi.Dbf"), arrBoth);
  EXPECT_EQ(Bytes("Atleti.dbf"), atl);
  EXPECT_FALSE(MergeAthletes(archive, root, {a, a, {}}, &outcome).ok());
}

TEST(NameKeyTest, AccentsBlanksAndCaseDoNotCount) {
  EXPECT_EQ(NameKey("Città  Nicolò"), NameKey("CITTA NICOLO"));
  EXPECT_EQ(NameKey("De Luca Àngela"), "delucaangela");
  EXPECT_NE(NameKey("D'Angelo Ugo"), NameKey("Dangelo Ugo"));
}

}  // namespace
}  // namespace cm::season
