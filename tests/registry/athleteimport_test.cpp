// Athletes from a spreadsheet's CSV: the rows planned (added, changed,
// unchanged, refused with their line and reason) and written, read back by
// dbfread.

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/clock.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "registry/athleteimport.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

using test::TempDir;

class AthleteImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* t : {"Atleti", "Gruppi"})
      ASSERT_TRUE(archive.CreateTable(Path(t), FindSchema(t)->fields).ok());
    atleti = std::make_unique<Dataset>(archive, Path("Atleti"));
    gruppi = std::make_unique<Dataset>(archive, Path("Gruppi"));
    ASSERT_TRUE(atleti->Open().ok());
    ASSERT_TRUE(gruppi->Open().ok());
  }
  std::string Path(const std::string& table) { return dir / FindSchema(table)->file; }

  void AddAthlete(long long id, const char* name, const char* year, const char* cf, const char* sex,
                  const char* bib = "", const char* email = "", long long group = 0) {
    ASSERT_TRUE(atleti->Append().ok());
    for (auto [f, v] : std::initializer_list<std::pair<const char*, Value>>{
             {"ID_ATLETA", Value(id)}, {"NOMINATIVO", Value(name)}, {"ANNO_NASC", Value(year)}, {"CF", Value(cf)},
             {"SESSO", Value(sex)}, {"PETTORALE", Value(bib)}, {"EMAIL", Value(email)}, {"ID_GRUPPO", Value(group)}})
      ASSERT_TRUE(atleti->Set(f, v).ok());
    ASSERT_TRUE(atleti->Post().ok());
  }
  void AddGroup(long long id, const char* name) {
    ASSERT_TRUE(gruppi->Append().ok());
    ASSERT_TRUE(gruppi->Set("ID_GRUPPO", Value(id)).ok());
    ASSERT_TRUE(gruppi->Set("NOME_GRUPP", Value(name)).ok());
    ASSERT_TRUE(gruppi->Post().ok());
  }

  ImportPlan Plan(const std::string& bytes) {
    file = ParseImportFile(bytes);
    EXPECT_EQ(file.problem, "");
    ImportPlan plan;
    Status st = PlanImport(file, GuessMapping(file.headers, settings), *atleti, *gruppi, DefaultCategoryBounds(), 2026,
                           &plan);
    EXPECT_TRUE(st.ok()) << st.message();
    return plan;
  }
  ImportOutcome Apply(const ImportPlan& plan) {
    ImportOutcome out;
    Status st = ApplyImport(plan, *atleti, *gruppi, settings, &out);
    EXPECT_TRUE(st.ok()) << st.message();
    return out;
  }
  std::string Dbfread(const std::string& table, const std::string& fields) {
    std::string out;
    EXPECT_EQ(test::RunPython(dir.path(), "import dbfread\nfor r in dbfread.DBF('" + Path(table) +
                                              "', encoding='cp1252'):\n    print('|'.join(str(r[f]).strip() for f in " +
                                              fields + "))\n",
                              &out),
              0)
        << out;
    return out;
  }

  TempDir dir;
  Archive archive;
  Settings settings{dir / "Corrimeta.Ini"};
  std::unique_ptr<Dataset> atleti, gruppi;
  ImportFile file;
};

// The same athletes as LibreOffice writes them (';', Windows-1252) and as
// Excel writes them (UTF-8 with its mark): accents intact in the table.
TEST_F(AthleteImportTest, LibreOfficeAndExcelFilesBringInTheSameAthletes) {
  const std::string libreOffice =
      "Nominativo;Anno;Codice fiscale;Sesso;Gruppo;Email\r\n"
      "Niccol\xF2 Forl\xEC;1980;NCCFRL80A01D704X;M;Societ\xE0 Podistica;n@example.com\r\n"
      "Jos\xE9 \xC7" "elik;1991;;f;;\r\n";
  const std::string excel =
      "\xEF\xBB\xBFNominativo,Anno,Codice fiscale,Sesso,Gruppo,Email\r\n"
      "Niccol\xC3\xB2 Forl\xC3\xAC,1980,NCCFRL80A01D704X,M,Societ\xC3\xA0 Podistica,n@example.com\r\n"
      "Jos\xC3\xA9 \xC3\x87" "elik,1991,,f,,\r\n";
  std::string first;
  for (const std::string* bytes : {&libreOffice, &excel}) {
    // An empty archive each time.
    atleti.reset();
    gruppi.reset();
    for (const std::string& f : {Path("Atleti"), Path("Gruppi"), dir / "Corrimeta.Ini"}) std::filesystem::remove(f);
    SetUp();
    ImportPlan plan = Plan(*bytes);
    EXPECT_EQ(plan.added, 2);
    EXPECT_EQ(plan.refused, 0);
    EXPECT_EQ(plan.newGroups, std::vector<std::string>{"Società Podistica"});
    ImportOutcome out = Apply(plan);
    EXPECT_EQ(out.added, 2);
    EXPECT_EQ(out.groupsCreated, 1);
    std::string got = Dbfread("Atleti", "['ID_ATLETA','NOMINATIVO','ANNO_NASC','CF','SESSO','CATEGORIA','ID_GRUPPO','EMAIL','IDONEITA']") +
                      Dbfread("Gruppi", "['ID_GRUPPO','NOME_GRUPP']");
    if (first.empty()) first = got;
    EXPECT_EQ(got, first);
  }
  // Identifiers from the counters; categories as the athletes window
  // computes them in 2026 (46 years: "45"; 35 years: blank).
  EXPECT_EQ(first,
            "2|Niccolò Forlì|1980|NCCFRL80A01D704X|M|45|2|n@example.com|False\n"
            "3|José Çelik|1991||F||0||False\n"
            "2|Società Podistica\n");
}

// A file is read in one encoding, chosen on the evidence of all its lines:
// a row written in another one is refused with its line instead of being
// stored garbled, and no byte the archive's code page leaves undefined is
// ever stored (dbfread's cp1252 codec would stop on one).
TEST_F(AthleteImportTest, RowsInAnotherEncodingThanTheFileAreRefusedWithTheirLine) {
  const std::string heading = "Nominativo;Anno;Sesso\n";
  const std::string notUtf8 = "caratteri che non si leggono in UTF-8, la codifica del file";
  const std::string not1252 = "caratteri che non si leggono in Windows-1252, la codifica del file";
  struct Case {
    const char* what;
    std::string rows;
    std::vector<std::pair<int, std::string>> refused;
    std::string stored;  // NOMINATIVO of the athletes stored, as dbfread reads them
  };
  const std::vector<Case> cases = {
      {"UTF-8 with one Windows-1252 row",
       "NICOL\xC3\x92 VERDI;1990;M\n"
       "NICOL\xD2 ROSSI;1991;M\n"
       "FORL\xC3\x8C BIANCHI;1992;F\n",
       {{3, notUtf8}},
       "NICOLÒ VERDI\nFORLÌ BIANCHI\n"},
      {"Windows-1252 with one UTF-8 row",
       "NICOL\xD2 VERDI;1990;M\n"
       "NICOL\xC3\x92 ROSSI;1991;M\n"
       "FORL\xCC BIANCHI;1992;F\n",
       {{3, "riga scritta in UTF-8, il resto del file in Windows-1252"}},
       "NICOLÒ VERDI\nFORLÌ BIANCHI\n"},
      {"Windows-1252 with bytes it leaves undefined",
       "NICOL\xD2 VERDI;1990;M\n"
       "A\x81 B;1991;M\n"
       "C\x8D\x8F\x90\x9D D;1991;M\n"
       "FORL\xCC BIANCHI;1992;F\n",
       {{3, not1252}, {4, not1252}},
       "NICOLÒ VERDI\nFORLÌ BIANCHI\n"},
      {"UTF-8 naming a character at a place Windows-1252 leaves undefined",
       "NICOL\xC3\x92 VERDI;1990;M\n"
       "A\xC2\x81 B;1991;M\n",
       {{3, "Nominativo: caratteri che l'archivio non può contenere"}},
       "NICOLÒ VERDI\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    atleti.reset();
    gruppi.reset();
    for (const std::string& f : {Path("Atleti"), Path("Gruppi"), dir / "Corrimeta.Ini"}) std::filesystem::remove(f);
    SetUp();
    ImportPlan plan = Plan(heading + c.rows);
    std::vector<std::pair<int, std::string>> refused;
    for (const auto& r : plan.rows)
      if (r.action == ImportRow::Action::kRefused) refused.emplace_back(r.line, r.detail);
    EXPECT_EQ(refused, c.refused);
    EXPECT_EQ(Apply(plan).added, plan.added);
    EXPECT_EQ(Dbfread("Atleti", "['NOMINATIVO']"), c.stored);
  }
}

TEST_F(AthleteImportTest, TheSameFileTwiceAddsNothingTheSecondTime) {
  AddGroup(5, "Atletica Rossa");
  const std::string bytes =
      "Nominativo;Anno;Sesso;Pettorale;Gruppo\n"
      "Anna Verdi;1990;F;12;atletica rossa\n"
      "Marco Neri;1975;M;;Nuovi Amici\n";
  ImportOutcome out = Apply(Plan(bytes));
  EXPECT_EQ(out.added, 2);
  EXPECT_EQ(out.groupsCreated, 1);
  ImportPlan again = Plan(bytes);
  EXPECT_EQ(again.added, 0);
  EXPECT_EQ(again.changed, 0);
  EXPECT_EQ(again.unchanged, 2);
  EXPECT_TRUE(again.newGroups.empty());
  out = Apply(again);
  EXPECT_EQ(out.added + out.changed + out.groupsCreated, 0);
  EXPECT_EQ(atleti->Count(), 2u);
  EXPECT_EQ(gruppi->Count(), 2u);
  // The existing group was found by its name in another letter case.
  EXPECT_EQ(Dbfread("Atleti", "['NOMINATIVO','ID_GRUPPO','PETTORALE']"), "Anna Verdi|5|12\nMarco Neri|6|\n");
}

// A row matching an athlete present changes only its mapped, non-empty
// fields that differ; two different fiscal codes are two people.
TEST_F(AthleteImportTest, MatchedAthletesChangeOnlyWhatTheRowSays) {
  AddAthlete(7, "Rossi Mario", "1970", "RSSMRA70A01H199Z", "M", "5", "old@example.com");
  AddAthlete(8, "Bianchi Luca", "1985", "", "M", "", "luca@example.com");
  AddAthlete(9, "Verdi Anna", "1990", "VRDNNA90A41H199X", "F");
  const std::string bytes =
      "Nominativo;Anno;Codice fiscale;Sesso;Email;Tesserato\n"
      "Mario Rossi;1970;rssmra70a01h199z;;new@example.com;FIDAL\n"  // by fiscal code: name, email, membership
      "BIANCHI  luca;1985;;M;;UISP\n"                              // by name and year: membership only
      "Verdi Anna;1990;VRDNNA90A41H199Y;F;;\n"                     // another fiscal code: another person
      "Rossi Mario;1970;;M;;\n";                                   // name and year of athlete 7, now named otherwise
  ImportPlan plan = Plan(bytes);
  ASSERT_EQ(plan.rows.size(), 4u);
  EXPECT_EQ(plan.rows[0].action, ImportRow::Action::kUpdate);
  EXPECT_EQ(plan.rows[0].idAtleta, 7);
  EXPECT_EQ(plan.rows[0].detail, "nominativo, email, tesserato");
  EXPECT_EQ(plan.rows[1].action, ImportRow::Action::kUpdate);
  EXPECT_EQ(plan.rows[1].idAtleta, 8);
  EXPECT_EQ(plan.rows[1].detail, "nominativo, tesserato");
  EXPECT_EQ(plan.rows[2].action, ImportRow::Action::kAdd);
  EXPECT_EQ(plan.rows[3].action, ImportRow::Action::kRefused);  // same as line 2, renamed there
  EXPECT_EQ(plan.rows[3].detail, "stesso atleta della riga 2");
  EXPECT_EQ(plan.changed, 2);
  EXPECT_EQ(plan.added, 1);
  Apply(plan);
  EXPECT_EQ(Dbfread("Atleti", "['ID_ATLETA','NOMINATIVO','CF','PETTORALE','EMAIL','TESSERATO','CATEGORIA']"),
            "7|Mario Rossi|RSSMRA70A01H199Z|5|new@example.com|FIDAL|55\n"
            "8|BIANCHI  luca|||luca@example.com|UISP|40\n"
            "9|Verdi Anna|VRDNNA90A41H199X||||\n"
            "10|Verdi Anna|VRDNNA90A41H199Y||||35\n");
}

TEST_F(AthleteImportTest, RowsThatCannotBeImportedAreListedAndTheRestComesIn) {
  AddAthlete(3, "Holder", "1980", "", "M", "77");
  AddAthlete(4, "Twin", "1980", "", "M");
  AddAthlete(5, "Twin", "1980", "", "M");
  const std::string tooLong(10000, 'x');
  const std::string bytes =
      "Nominativo;Anno;Sesso;Pettorale;Bracciale\n"
      "Good One;1990;M;1;\n"                 // line 2
      ";1990;M;;\n"                          // 3 no name
      "Bad Year;19x0;M;;\n"                  // 4
      "Old Year;1850;M;;\n"                  // 5
      "Future;2030;F;;\n"                    // 6
      "Odd Sex;1990;X;;\n"                   // 7
      "No Sex;1990;;;\n"                     // 8
      "Taken Bib;1990;M;77;\n"               // 9
      "Twice Bib;1990;M;1;\n"                // 10
      "Letters Bib;1990;M;1a;\n"             // 11
      "Few;1990\n"                           // 12
      "Many;1990;M;;;extra\n"                // 13
      + tooLong + ";1990;M;;\n"              // 14
      "\xC5\x81ukasz;1990;M;;\n"             // 15 not in Windows-1252
      "Twin;1980;M;;\n"                      // 16 two athletes present match
      "Good One;1990;M;;\n"                  // 17 same as line 2
      "Good Two;1991;F;;ABCDEFGHIJ\n"        // 18
      "Open;\"1990;M;;\n";                   // 19 quote never closed
  ImportPlan plan = Plan(bytes);
  std::vector<std::pair<int, std::string>> refused;
  for (const auto& r : plan.rows)
    if (r.action == ImportRow::Action::kRefused) refused.emplace_back(r.line, r.detail);
  const std::vector<std::pair<int, std::string>> expected = {
      {3, "nominativo mancante"},
      {4, "anno di nascita non valido: 19x0"},
      {5, "anno di nascita non valido: 1850"},
      {6, "anno di nascita non valido: 2030"},
      {7, "sesso non valido: X (M o F)"},
      {8, "sesso mancante (M o F)"},
      {9, "pettorale 77 già assegnato a Holder"},
      {10, "pettorale 1 già dato alla riga 2"},
      {11, "pettorale non valido: 1a (solo cifre)"},
      {12, "la riga ha 2 colonne invece di 5"},
      {13, "la riga ha 6 colonne invece di 5"},
      {14, "Nominativo troppo lungo (al massimo 100 caratteri)"},
      {15, "Nominativo: caratteri che l'archivio non può contenere"},
      {16, "più atleti in archivio con lo stesso nominativo e anno di nascita"},
      {17, "stesso atleta della riga 2"},
      {19, "virgolette non chiuse fino alla fine del file"},
  };
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(plan.added, 2);
  EXPECT_EQ(plan.refused, 16);
  ImportOutcome out = Apply(plan);
  EXPECT_EQ(out.added, 2);
  EXPECT_EQ(Dbfread("Atleti", "['ID_ATLETA','NOMINATIVO','PETTORALE','BRACCIALE']"),
            "3|Holder|77|\n4|Twin||\n5|Twin||\n6|Good One|1|\n7|Good Two||ABCDEFGHIJ\n");
}

TEST_F(AthleteImportTest, FilesThatCannotBeImported) {
  EXPECT_EQ(ParseImportFile("").problem, "Il file è vuoto.");
  EXPECT_NE(ParseImportFile(std::string("PK\x03\x04\0\0\0", 7)).problem.find("non è un file di testo"), std::string::npos);
  EXPECT_EQ(ParseImportFile("Nominativo;Anno\r\n").problem, "Il file non contiene righe di atleti dopo l'intestazione.");
  EXPECT_NE(ReadImportFile(archive.env(), dir / "missing.csv").problem, "");
  // No name column: nothing can be planned.
  ImportFile f = ParseImportFile("Anno;Sesso\n1990;M\n");
  ImportPlan plan;
  EXPECT_FALSE(PlanImport(f, ImportMapping(), *atleti, *gruppi, DefaultCategoryBounds(), 2026, &plan).ok());
}

TEST_F(AthleteImportTest, TheMappingIsGuessedFromHeadingsAndRemembered) {
  const std::vector<std::string> headers = {"COGNOME E NOME", "Data", "Cod. Fiscale", " sesso ", "Club", "E-mail"};
  ImportMapping m = GuessMapping(headers, settings);
  EXPECT_EQ(m[ImportField::kNominativo], 0);
  EXPECT_EQ(m[ImportField::kAnnoNasc], -1);
  EXPECT_EQ(m[ImportField::kCf], 2);
  EXPECT_EQ(m[ImportField::kSesso], 3);
  EXPECT_EQ(m[ImportField::kGruppo], -1);
  EXPECT_EQ(m[ImportField::kEmail], 5);
  m[ImportField::kAnnoNasc] = 1;
  m[ImportField::kGruppo] = 4;
  m[ImportField::kEmail] = -1;
  ASSERT_TRUE(RememberMapping(headers, m, settings).ok());
  // Next time, in another order of columns, the chosen headings come back.
  const std::vector<std::string> later = {"club", "Data", "COGNOME E NOME", "E-mail"};
  ImportMapping again = GuessMapping(later, settings);
  EXPECT_EQ(again[ImportField::kNominativo], 2);
  EXPECT_EQ(again[ImportField::kAnnoNasc], 1);
  EXPECT_EQ(again[ImportField::kGruppo], 0);
  EXPECT_EQ(again[ImportField::kEmail], 3);  // not chosen last time, but its heading names it
}

TEST_F(AthleteImportTest, AnAthleteDeletedSincePlanningStopsTheImportBeforeAnyWrite) {
  AddAthlete(7, "Rossi Mario", "1970", "", "M");
  ImportPlan plan = Plan("Nominativo;Anno;Sesso;Email;Gruppo\nRossi Mario;1970;M;m@example.com;Nuovo\nNew One;1999;F;;\n");
  ASSERT_EQ(plan.changed, 1);
  ASSERT_EQ(plan.added, 1);
  atleti->GoTop();
  ASSERT_TRUE(atleti->Delete().ok());
  ImportOutcome out;
  EXPECT_FALSE(ApplyImport(plan, *atleti, *gruppi, settings, &out).ok());
  EXPECT_EQ(out.added + out.changed + out.groupsCreated, 0);
  EXPECT_EQ(gruppi->Count(), 0u);
  EXPECT_EQ(atleti->table()->RecordCount(), 1u);
  EXPECT_EQ(settings.ReadNumber("CODICI", "UltimoAtleta", 0), 0);
}

// A bib or wristband given at another workstation while the preview was
// open: the code is checked again when the import is applied, under the
// athletes table's lock, and the row that would take it is refused then,
// with the holder named; the other rows come in.
TEST_F(AthleteImportTest, ACodeGivenElsewhereSincePlanningIsNotGivenTwice) {
  AddAthlete(3, "Holder", "1980", "", "M");
  AddAthlete(4, "Rossi Mario", "1970", "", "M");
  ImportPlan plan = Plan(
      "Nominativo;Anno;Sesso;Pettorale;Bracciale;Gruppo\n"
      "New Bib;1990;M;12;;Solo Loro\n"            // line 2: bib 12, given meanwhile
      "New Wristband;1991;F;;ABCDEFGHIJ;\n"       // 3: the wristband, given meanwhile
      "Rossi Mario;1970;M;13;;\n"                 // 4: an update taking bib 13, given meanwhile
      "Free One;1992;F;14;KLMNOPQRST;Nuovi\n");   // 5: nothing taken
  ASSERT_EQ(plan.added, 3);
  ASSERT_EQ(plan.changed, 1);
  ASSERT_EQ(plan.refused, 0);
  {
    Archive other;
    Dataset desk(other, Path("Atleti"));
    ASSERT_TRUE(desk.Open().ok());
    for (desk.GoTop(); !desk.Eof(); desk.Skip())
      if (desk.Integer("ID_ATLETA") == 3)
        ASSERT_TRUE(desk.Replace({{"PETTORALE", Value("12")}, {"BRACCIALE", Value("ABCDEFGHIJ")}}).ok());
    ASSERT_TRUE(desk.Append().ok());
    ASSERT_TRUE(desk.Set("ID_ATLETA", Value(5)).ok());
    ASSERT_TRUE(desk.Set("NOMINATIVO", Value("Late Comer")).ok());
    ASSERT_TRUE(desk.Set("PETTORALE", Value("13")).ok());
    ASSERT_TRUE(desk.Post().ok());
  }
  ImportOutcome out = Apply(plan);
  EXPECT_EQ(out.added, 1);
  EXPECT_EQ(out.changed, 0);
  EXPECT_EQ(out.groupsCreated, 1) << "only the group a row written names";
  std::vector<std::pair<int, std::string>> refused;
  for (const ImportRow& r : out.refused) refused.emplace_back(r.line, r.name + ": " + r.detail);
  const std::vector<std::pair<int, std::string>> expected = {
      {2, "New Bib: pettorale 12 assegnato nel frattempo a Holder"},
      {3, "New Wristband: bracciale ABCDEFGHIJ assegnato nel frattempo a Holder"},
      {4, "Rossi Mario: pettorale 13 assegnato nel frattempo a Late Comer"},
  };
  EXPECT_EQ(refused, expected);
  EXPECT_EQ(Dbfread("Atleti", "['ID_ATLETA','NOMINATIVO','PETTORALE','BRACCIALE']"),
            "3|Holder|12|ABCDEFGHIJ\n4|Rossi Mario||\n5|Late Comer|13|\n6|Free One|14|KLMNOPQRST\n");
  EXPECT_EQ(Dbfread("Gruppi", "['NOME_GRUPP']"), "Nuovi\n");
}

// Birth dates as federation files write them, to the birth year; a
// two-digit year is of this century up to the current year.
TEST(BirthYearOfDateTest, DatesAsFilesWriteThem) {
  struct Case {
    const char* text;
    bool ok;
    int year;
    bool twoDigits;
  } cases[] = {
      {"03/07/1975", true, 1975, false},  {"3/7/1975", true, 1975, false},   {"1975-07-03", true, 1975, false},
      {"03-07-1975", true, 1975, false},  {"03.07.1975", true, 1975, false}, {" 03/07/1975 00:00:00", true, 1975, false},
      {"29/02/2000", true, 2000, false},  {"03/07/75", true, 1975, true},   {"03/07/26", true, 2026, true},
      {"03/07/27", true, 1927, true},     {"03/07/05", true, 2005, true},    {"29/02/1975", false, 0, false},
      {"31/04/1975", false, 0, false},    {"1975", false, 0, false},         {"03/13/1975", false, 0, false},
      {"03/07-1975", false, 0, false},    {"03/07/975", false, 0, false},    {"", false, 0, false},
      {"luglio 1975", false, 0, false},   {"00/07/1975", false, 0, false},
  };
  for (const Case& c : cases) {
    int year = 0;
    bool two = false;
    EXPECT_EQ(BirthYearOfDate(c.text, 2026, &year, &two), c.ok) << c.text;
    if (!c.ok) continue;
    EXPECT_EQ(year, c.year) << c.text;
    EXPECT_EQ(two, c.twoDigits) << c.text;
  }
}

// A federation's file: surname and given name in two columns, joined as the
// registry stores names; the birth date as the year; a two-digit year and a
// new athlete named as one already present are imported with a warning
// that says so; an unreadable date refuses its row.
TEST_F(AthleteImportTest, AFederationFileWithSurnameNameAndBirthDate) {
  AddAthlete(2, "Longo Fabio", "1980", "", "M");
  AddAthlete(3, "Rossi Anna", "1990", "", "F");
  ImportPlan plan = Plan(
      "Cognome;Nome;Data di nascita;Sesso\r\n"
      "Bianchi;Maria Grazia;03/07/1975;F\r\n"   // new
      "Longo;Fabio;1980-05-02;M\r\n"            // the athlete present: nothing to change
      "Verdi;Luca;12/01/88;M\r\n"               // two-digit year
      "Rossi;Anna;1991-04-04;F\r\n"             // a namesake with another year
      "Neri;Paolo;31/02/1970;M\r\n");           // no such day
  EXPECT_EQ(file.headers.size(), 4u);
  const ImportMapping m = GuessMapping(file.headers, settings);
  EXPECT_EQ(m[ImportField::kNominativo], -1) << "\"Nome\" is the given name beside \"Cognome\"";
  EXPECT_EQ(m[ImportField::kCognome], 0);
  EXPECT_EQ(m[ImportField::kNome], 1);
  EXPECT_EQ(m[ImportField::kDataNascita], 2);
  ASSERT_EQ(plan.rows.size(), 5u);
  std::vector<std::string> got;
  for (const ImportRow& r : plan.rows)
    got.push_back(std::to_string(int(r.action)) + "|" + r.name + "|" + r.detail + "|" + r.warning);
  const std::string add = std::to_string(int(ImportRow::Action::kAdd));
  EXPECT_EQ(got, (std::vector<std::string>{
                     add + "|Bianchi Maria Grazia||",
                     std::to_string(int(ImportRow::Action::kUnchanged)) + "|Longo Fabio||",
                     add + "|Verdi Luca||anno a due cifre: 12/01/88 letto come 1988",
                     add + "|Rossi Anna||in archivio c'è già Rossi Anna (1990): controllare che non sia la stessa persona",
                     std::to_string(int(ImportRow::Action::kRefused)) +
                         "|Neri Paolo|data di nascita non valida: 31/02/1970 (per esempio 03/07/1975 o 1975-07-03)|"}));
  EXPECT_EQ(plan.warned, 2);
  ImportOutcome out = Apply(plan);
  EXPECT_EQ(out.added, 3);
  EXPECT_EQ(Dbfread("Atleti", "['NOMINATIVO','ANNO_NASC','SESSO']"),
            "Longo Fabio|1980|M\nRossi Anna|1990|F\nBianchi Maria Grazia|1975|F\nVerdi Luca|1988|M\nRossi Anna|1991|F\n");
}

// A name column, when the row has one, wins over surname and given name; a
// birth year column over the date.
TEST_F(AthleteImportTest, NameAndYearColumnsWinOverTheirParts) {
  ImportPlan plan = Plan(
      "Nominativo;Cognome;Nome;Anno;Data di nascita;Sesso\r\n"
      "Gallo Pietro;Gallo;Piero;1970;03/07/1975;M\r\n"
      ";Ferri;Elena;;1982-11-30;F\r\n");
  ASSERT_EQ(plan.rows.size(), 2u);
  EXPECT_EQ(plan.added, 2);
  Apply(plan);
  EXPECT_EQ(Dbfread("Atleti", "['NOMINATIVO','ANNO_NASC']"), "Gallo Pietro|1970\nFerri Elena|1982\n");
}

}  // namespace
}  // namespace cm
