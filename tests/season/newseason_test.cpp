// The next season's program folder made from the current one: what is
// carried (registry with categories of the new year, trophies with their
// year moved on, templates, settings), what is left behind (races,
// registrations, arrivals, PDF copies, journal, rules), the backup written
// first, the current season untouched, and nothing at the target when a
// step fails. Tables are read back by dbfread, the backup by Python's zipfile.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "season/newseason.h"
#include "tests/archive/testutil.h"

namespace cm::season {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The bytes of every file under a folder, by relative path.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file()) out[fs::relative(e.path(), folder).generic_string()] = test::ReadFile(e.path().string());
  return out;
}

class NewSeasonTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(Program("Archivi"));
    for (const auto& schema : ArchiveSchemas())
      ASSERT_TRUE(archive.CreateTable(Table(schema.name), schema.fields).ok()) << schema.name;
    ASSERT_TRUE(archive.CreateTable(Program("cfg.dbf"), CfgSchema().fields).ok());
    {
      Dataset cat(archive, Table("Categorie"));
      ASSERT_TRUE(cat.Open().ok());
      ASSERT_TRUE(cat.Append().ok());
      for (int k = 1; k <= 8; ++k)
        for (const char* s : {"U", "D"}) ASSERT_TRUE(cat.Set("ETA" + std::to_string(k) + s, Value(30 + 5 * k)).ok());
      ASSERT_TRUE(cat.Post().ok());
    }
    // Born 1991: 35 in 2026 (no category), 36 in 2027 ("35").
    Add("Atleti", {{"ID_ATLETA", Value(1LL)}, {"NOMINATIVO", Value("Longo Fabio")}, {"ANNO_NASC", Value("1991")},
                   {"SESSO", Value("M")}, {"CATEGORIA", Value(" ")}, {"PETTORALE", Value("101")},
                   {"BRACCIALE", Value("E200A1")}, {"ID_GRUPPO", Value(2LL)}});
    Add("Atleti", {{"ID_ATLETA", Value(2LL)}, {"NOMINATIVO", Value("Città Nicolò")}, {"ANNO_NASC", Value("1980")},
                   {"SESSO", Value("F")}, {"CATEGORIA", Value("45")}, {"PETTORALE", Value("102")},
                   {"ID_GRUPPO", Value(2LL)}});
    Add("Gruppi", {{"ID_GRUPPO", Value(2LL)}, {"NOME_GRUPP", Value("Atletica Valdelsa")}});
    Add("TipoGara", {{"TIPOGARA", Value("Competitiva")}});
    Add("Trofei", {{"ID_TROFEO", Value(1LL)}, {"TROFEO", Value("Trofeo delle Colline 2026")}});
    Add("Trofei", {{"ID_TROFEO", Value(2LL)}, {"TROFEO", Value("Coppa 2025/2026 - 10 km")}});
    Add("ElencoGare", {{"ID_GARA", Value(1LL)}, {"NOME", Value("Giro del Lago")}, {"DATA", Value(Date{2026, 5, 3})}});
    Add("ElencoGare", {{"ID_GARA", Value(2LL)}, {"NOME", Value("Corsa di Natale")}, {"DATA", Value(Date{2026, 12, 24})}});
    Add("Iscritti", {{"ID_ISCRIZI", Value(1LL)}, {"ID_GARA", Value(1LL)}, {"ID_ATLETA", Value(1LL)}});
    Add("Arrivi", {{"ID_GARA", Value(1LL)}, {"ID_ATLETA", Value(1LL)}, {"ORD_ARRIVO", Value(1LL)}});
    test::WriteFile(Program("Corrimeta.Ini"), "[CODICI]\r\nUltimaGara=2\r\nUltimoAtleta=2\r\n");
    for (const char* d : {"PDF/Classifiche", "Giornale", "Regolamenti", "Reports", "FOTO"}) fs::create_directories(Program(d));
    test::WriteFile(Program("PDF/Classifiche/Classifica.pdf"), "%PDF-1.4");
    test::WriteFile(Program("Giornale/Gara_1.csv"), "1;101\n");
    test::WriteFile(Program("Regolamenti/1.rtf"), "{\\rtf1 Giro del Lago}");
    test::WriteFile(Program("Reports/Calendario.html"), "<html>{{NOME}}</html>");
    test::WriteFile(Program("FOTO/1.jpg"), "JPEG");
    test::WriteFile(Program("Corrimeta.Ini.lck"), "");
    fs::create_directories(dir / "CorrimetaBackUp");
  }

  std::string Program(const std::string& rel) { return dir / ("Stagione2026/" + rel); }
  std::string Table(const std::string& name) { return Program("Archivi/" + FindSchema(name)->file); }
  void Add(const std::string& table, std::initializer_list<std::pair<const char*, Value>> values) {
    Dataset ds(archive, Table(table));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    for (const auto& [f, v] : values) ASSERT_TRUE(ds.Set(f, v).ok()) << f;
    ASSERT_TRUE(ds.Post().ok());
  }
  NewSeasonRequest Request() {
    NewSeasonRequest r;
    r.source = Program("");
    r.source.pop_back();
    r.target = dir / "Stagione2027";
    r.backupZip = dir / "CorrimetaBackUp/Stagione2026.zip";
    r.fromYear = 2026;
    r.toYear = 2027;
    return r;
  }
  std::string Python(const std::string& script) {
    std::string out;
    EXPECT_EQ(test::RunPython(dir.path(), "import dbfread, zipfile\n" + script, &out), 0) << out;
    return out;
  }
  std::string Records(const std::string& folder, const std::string& file, const std::string& fields) {
    return Python("for r in dbfread.DBF('" + folder + "/Archivi/" + file + "', encoding='cp1252'):\n"
                  "    print('|'.join(str(r[f]).strip() for f in " + fields + "))\n");
  }

  TempDir dir;
  Archive archive;
};

TEST_F(NewSeasonTest, TheRegistryAndTrophiesCarryOverAndTheSeasonsOwnStaysBehind) {
  const auto before = Snapshot(Program(""));
  EXPECT_EQ(SeasonYear(archive, Request().source, 1999), 2026);
  NewSeasonOutcome outcome;
  std::vector<std::string> said;
  Status st = MakeNewSeason(archive, Request(), [&](const std::string& s) { said.push_back(s); }, &outcome);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_FALSE(said.empty());
  EXPECT_EQ(outcome.athletes, 2);
  EXPECT_EQ(outcome.trophies, 2);
  EXPECT_EQ(outcome.categoriesChanged, 1);

  const std::string next = Request().target;
  // Categories of 2027, bibs cleared, wristbands kept.
  EXPECT_EQ(Records(next, "Atleti.dbf", "['ID_ATLETA','NOMINATIVO','CATEGORIA','PETTORALE','BRACCIALE','ID_GRUPPO']"),
            "1|Longo Fabio|35||E200A1|2\n2|Città Nicolò|45|||2\n");
  EXPECT_EQ(Records(next, "Trofei.Dbf", "['ID_TROFEO','TROFEO']"),
            "1|Trofeo delle Colline 2027\n2|Coppa 2026/2027 - 10 km\n");
  EXPECT_EQ(Records(next, "Gruppi.dbf", "['NOME_GRUPP']"), "Atletica Valdelsa\n");
  EXPECT_EQ(Records(next, "TipoGara.Dbf", "['TIPOGARA']"), "Competitiva\n");
  EXPECT_EQ(Records(next, "Categorie.Dbf", "['ETA1U','ETA2U']"), "35|40\n");
  // The season's own tables: there, with their fields and no record.
  EXPECT_EQ(Python("for t in ['ElencoGare.Dbf','Iscritti.Dbf','Arrivi.Dbf','Riepilogo.dbf']:\n"
                   "    d = dbfread.DBF('" + next + "/Archivi/' + t)\n"
                   "    print(t, len(list(d)), len(d.field_names))\n"),
            "ElencoGare.Dbf 0 " + std::to_string(FindSchema("ElencoGare")->fields.size()) + "\nIscritti.Dbf 0 " +
                std::to_string(FindSchema("Iscritti")->fields.size()) + "\nArrivi.Dbf 0 " +
                std::to_string(FindSchema("Arrivi")->fields.size()) + "\nRiepilogo.dbf 0 " +
                std::to_string(FindSchema("Riepilogo")->fields.size()) + "\n");
  // Files carried as they are; the season's prints, journal and rules not;
  // their folders there, empty; no lock file of another process.
  const auto after = Snapshot(next);
  EXPECT_EQ(after.at("Corrimeta.Ini"), before.at("Corrimeta.Ini"));
  EXPECT_EQ(after.at("Reports/Calendario.html"), before.at("Reports/Calendario.html"));
  EXPECT_EQ(after.at("FOTO/1.jpg"), "JPEG");
  for (const char* gone : {"PDF/Classifiche/Classifica.pdf", "Giornale/Gara_1.csv", "Regolamenti/1.rtf", "Corrimeta.Ini.lck"})
    EXPECT_EQ(after.count(gone), 0u) << gone;
  for (const char* d : {"PDF", "Giornale", "Regolamenti"}) EXPECT_TRUE(fs::is_directory(next + "/" + d)) << d;
  EXPECT_EQ(Python("import dbfread\nprint(len(list(dbfread.DBF('" + next + "/cfg.dbf'))))\n"), "0\n");

  // The current season: untouched, and backed up whole before.
  EXPECT_EQ(Snapshot(Program("")), before);
  EXPECT_EQ(Python("z = zipfile.ZipFile('" + Request().backupZip + "')\n"
                   "assert z.testzip() is None\n"
                   "names = set(z.namelist())\n"
                   "print(all(n in names for n in ['Archivi/Arrivi.Dbf', 'Giornale/Gara_1.csv', 'Corrimeta.Ini']))\n"),
            "True\n");
  // Nothing left under a temporary name beside the target.
  int beside = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) beside += e.path().filename().string().rfind("Stagione2027", 0) == 0;
  EXPECT_EQ(beside, 1);
}

TEST_F(NewSeasonTest, BibsKeptWhenAsked) {
  NewSeasonRequest r = Request();
  r.keepBibs = true;
  NewSeasonOutcome outcome;
  ASSERT_TRUE(MakeNewSeason(archive, r, {}, &outcome).ok());
  EXPECT_EQ(Records(r.target, "Atleti.dbf", "['PETTORALE']"), "101\n102\n");
}

// A target that exists or lies inside the current season is refused before
// anything is written; a step that fails half way leaves no target and no
// temporary folder (the backup already written stays, as a backup).
TEST_F(NewSeasonTest, RefusalsAndFailuresLeaveNoNewFolder) {
  NewSeasonOutcome outcome;
  {
    NewSeasonRequest r = Request();
    fs::create_directories(r.target);
    EXPECT_FALSE(MakeNewSeason(archive, r, {}, &outcome).ok());
    fs::remove(r.target);
  }
  {
    NewSeasonRequest r = Request();
    r.target = Program("Nuova");
    Status st = MakeNewSeason(archive, r, {}, &outcome);
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(fs::exists(r.target));
    EXPECT_FALSE(fs::exists(r.backupZip)) << "refused before the backup";
  }
  {
    // A table that cannot be read: the copy stops there.
    test::WriteFile(Program("Archivi/Zzz.dbf"), "not a table");
    NewSeasonRequest r = Request();
    Status st = MakeNewSeason(archive, r, {}, &outcome);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find("Zzz.dbf"), std::string::npos) << st.message();
    for (const auto& e : fs::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().rfind("Stagione2027", 0), std::string::npos) << e.path();
    EXPECT_TRUE(fs::exists(r.backupZip));
  }
}

TEST(MoveYearsTest, TheClosingSeasonsYearsMoveOn) {
  struct Case {
    const char* name;
    const char* moved;
  } cases[] = {
      {"Trofeo delle Colline 2026", "Trofeo delle Colline 2027"},
      {"Coppa 2025/2026", "Coppa 2026/2027"},
      {"Trofeo 2026 - 10 km", "Trofeo 2027 - 10 km"},
      {"Memorial 1990", "Memorial 1990"},
      {"Trofeo 20260", "Trofeo 20260"},
      {"Trofeo", "Trofeo"},
      {"2026", "2027"},
  };
  for (const Case& c : cases) EXPECT_EQ(MoveYears(c.name, 2026, 2027), c.moved) << c.name;
}

}  // namespace
}  // namespace cm::season
