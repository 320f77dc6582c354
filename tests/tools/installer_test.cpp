// The program folder laid out by the installer: the tables read back by
// python3-dbfread against the table schemas and against the field list of
// the archive's documentation, Categorie's default brackets, cfg.txt,
// Corrimeta.Ini, the folders, the copies of templates and help, and the
// refusal to write into a folder that is not empty.

#include "tools/installer.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <map>
#include <sstream>

#include "archive/schemas.h"
#include "archive/settings.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// One table as parsed from the output of dump_tables.py; -1 marks a number its "T" line never set.
struct DumpedTable {
  int version = -1;
  int languageDriver = -1;
  int records = -1;
  std::vector<FieldDef> fields;
  std::vector<std::string> rows;  // "FIELD=value ..." as dbfread gives them
};

// Every table of the folder as dbfread reads it, by path relative to the folder.
std::map<std::string, DumpedTable> DumpTables(const std::string& folder) {
  std::string out;
  // The script's output is read line by line: "T path version driver records" opens a table, "F
  // name type length decimals" adds a field, and "R" carries a row.
  int rc = test::Run(std::string(CORRIMETA_PYTHON) + " " CORRIMETA_SOURCE_DIR "/tests/tools/dump_tables.py '" + folder +
                         "' 2>&1",
                     &out);
  EXPECT_EQ(rc, 0) << out;
  std::map<std::string, DumpedTable> tables;
  // Null until the first "T" line, so an "F" or "R" line before it falls to the failure branch.
  DumpedTable* cur = nullptr;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "T") {
      std::string path;
      ls >> path;
      // operator[] creates the entry; a path given twice would reuse it and append its fields
      // again.
      cur = &tables[path];
      ls >> cur->version >> cur->languageDriver >> cur->records;
    } else if (tag == "F" && cur) {
      FieldDef f;
      ls >> f.name >> f.type >> f.length >> f.decimals;
      cur->fields.push_back(f);
    } else if (tag == "R" && cur) {
      // Drops the "R" tag and its blank, keeping the field=value pairs as printed.
      cur->rows.push_back(line.substr(2));
    } else {
      // Any other tag, including an empty line, fails the test, but parsing goes on so later
      // tables are still read.
      ADD_FAILURE() << "unexpected line from dump_tables.py: " << line;
    }
  }
  return tables;
}

// A field as the archive's documentation describes it: type, and the width
// where the documentation fixes one (an input mask, an edit limit taken as a
// lower bound, a fixed-width search value).
struct Documented {
  const char* table;
  std::string field;
  char type;         // 0: the documentation leaves the type open
  // Inclusive width bounds; the defaults 1 and INT_MAX accept any width.
  int minWidth = 1;
  int maxWidth = INT_MAX;
  int decimals = -1;  // -1: not fixed
};

// Expectations taken from the archive's documentation and written out by hand, so a wrong schema
// is not checked against itself.
std::vector<Documented> DocumentedFields() {
  std::vector<Documented> d;
  auto add = [&d](const char* t, std::string f, char type, int minW = 1, int maxW = INT_MAX, int dec = -1) {
    d.push_back({t, std::move(f), type, minW, maxW, dec});
  };
  // A fixed width: minimum and maximum both w, e.g. exact(g, "ORA_RITRO", 'C', 8) accepts length 8
  // only.
  auto exact = [&add](const char* t, std::string f, char type, int w, int dec = -1) { add(t, std::move(f), type, w, w, dec); };
  const char* g = "ElencoGare.Dbf";
  add(g, "ID_GARA", 'N', 1, INT_MAX, 0);
  for (const char* f : {"NOME", "TIPO", "LOCALITA", "RITROVO", "TROFEO", "PERCORSO", "IMG_TOP", "IMG_BOTTOM", "IMG_CART",
                        "IMG_TOP_P", "IMG_SFON_P"})
    add(g, f, 'C');
  // Type 0: only presence and width are checked for LUNGHEZZA.
  add(g, "LUNGHEZZA", 0);
  add(g, "DATA", 'D');
  exact(g, "ORA_RITRO", 'C', 8);
  exact(g, "ORA_PART", 'C', 8);
  add(g, "COSTOISCR", 'N', 9, INT_MAX, 2);  // mask "@E 999,999.99"
  exact(g, "TIPO_ID", 'N', 1, 0);
  add(g, "ID_TROFEO", 'N', 1, INT_MAX, 0);
  // Suffix U for men and D for women: for s = "D" and n = 3 the loop adds N_CAT3D, ETA3D,
  // PREMICAT3D and PUNTICAT3D; with both suffixes that is 2 × (3 + 8 × 4) = 70 fields.
  for (const char* s : {"U", "D"}) {
    exact(g, std::string("N_ASSOL_") + s, 'C', 10);
    exact(g, std::string("ASSOLUTI_") + s, 'N', 2, 0);
    exact(g, std::string("PUNTI_A") + s, 'N', 3, 0);
    for (int n = 1; n <= 8; ++n) {
      std::string k = std::to_string(n) + s;
      exact(g, "N_CAT" + k, 'C', 10);
      exact(g, "ETA" + k, 'N', 3, 0);
      exact(g, "PREMICAT" + k, 'N', 2, 0);
      exact(g, "PUNTICAT" + k, 'N', 3, 0);
    }
  }
  exact(g, "GRUPPI", 'N', 3, 0);
  exact(g, "P_GRUPPI", 'N', 2, 0);
  exact(g, "PUNTI_GR", 'N', 3, 0);
  add(g, "S", 'L');

  const char* a = "Atleti.dbf";
  exact(a, "ID_ATLETA", 'N', 10, 0);
  // At least 100 wide, the documented edit limit taken as a lower bound.
  add(a, "NOMINATIVO", 'C', 100);
  exact(a, "ANNO_NASC", 'C', 4);
  exact(a, "CF", 'C', 16);
  exact(a, "SESSO", 'C', 1);
  add(a, "CATEGORIA", 'C', 3);
  exact(a, "PETTORALE", 'C', 5);
  exact(a, "BRACCIALE", 'C', 20);
  add(a, "IDONEITA", 'L');
  for (const char* f : {"FOTO", "EMAIL", "TESSERATO"}) add(a, f, 'C', 100);
  add(a, "ID_GRUPPO", 'N', 1, INT_MAX, 0);
  add(a, "S", 'L');

  add("Gruppi.dbf", "ID_GRUPPO", 'N', 1, INT_MAX, 0);
  add("Gruppi.dbf", "NOME_GRUPP", 'C');
  add("TipoGara.Dbf", "TIPOGARA", 'C');
  add("Trofei.Dbf", "ID_TROFEO", 'N', 1, INT_MAX, 0);
  add("Trofei.Dbf", "TROFEO", 'C');

  const char* i = "Iscritti.Dbf";
  for (const char* f : {"ID_ISCRIZI", "ID_GARA", "ID_GRUPPO"}) add(i, f, 'N', 1, INT_MAX, 0);
  exact(i, "ID_ATLETA", 'N', 10, 0);
  for (const char* f : {"NOMEGARA", "NOMEATLETA", "CATEGORIA"}) add(i, f, 'C');
  add(i, "DATAISCR", 'D');
  exact(i, "ORAISCR", 'C', 8);
  add(i, "TIPOISCR", 'C', 7);
  add(i, "QUOTAISCR", 'N', 1, INT_MAX, 2);
  add(i, "PAGATOISCR", 'L');
  exact(i, "PETTORALE", 'C', 5);
  exact(i, "BRACCIALE", 'C', 20);

  // Arrivi, and the work tables that carry its fields with its types and widths.
  auto arrivi = [&](const char* t, const std::vector<std::string>& only) {
    auto want = [&only](const std::string& f) { return only.empty() || std::find(only.begin(), only.end(), f) != only.end(); };
    for (const char* f : {"ID_GARA", "ID_TROFEO", "ID_GRUPPO"})
      if (want(f)) add(t, f, 'N', 1, INT_MAX, 0);
    for (const char* f : {"GARA", "TROFEO", "NOME_ATLET", "CATEGORIA", "EMAIL", "PREMIO", "NOTE"})
      if (want(f)) add(t, f, 'C');
    if (want("ID_ATLETA")) exact(t, "ID_ATLETA", 'N', 10, 0);
    if (want("SESSO")) exact(t, "SESSO", 'C', 1);
    if (want("PETTORALE")) exact(t, "PETTORALE", 'C', 5);
    if (want("BRACCIALE")) exact(t, "BRACCIALE", 'C', 20);
    for (const char* f : {"ORD_ARRIVO", "ORD_ARR_U", "ORD_ARR_D"})
      if (want(f)) exact(t, f, 'N', 10, 0);
    for (const char* f : {"ORA_START", "ORA_END"})
      if (want(f)) exact(t, f, 'C', 8);
    for (const char* f : {"ISCRITTO", "ASSOLUTO"})
      if (want(f)) add(t, f, 'L');
    // PUNTEGGIO must be at least 5 wide, with no decimals.
    if (want("PUNTEGGIO")) add(t, "PUNTEGGIO", 'N', 5, INT_MAX, 0);
  };
  arrivi("Arrivi.Dbf", {});
  const std::vector<std::string> classifica = {"ID_ATLETA", "NOME_ATLET", "ID_GARA", "ORD_ARRIVO",
                                               "CATEGORIA", "PREMIO",     "PUNTEGGIO", "ISCRITTO"};
  // The four ranking and work tables share the same subset of eight fields.
  for (const char* t : {"ClassificaU.dbf", "ClassificaD.dbf", "tempU1.dbf", "tempD1.dbf"}) arrivi(t, classifica);
  arrivi("Riepilogo.dbf", {"ORD_ARRIVO", "NOME_ATLET", "ORA_START", "ORA_END", "PETTORALE", "BRACCIALE", "ISCRITTO",
                           "CATEGORIA", "PREMIO", "EMAIL"});

  // Sixteen age fields, ETA1U to ETA8D.
  for (const char* s : {"U", "D"})
    for (int n = 1; n <= 8; ++n) add("Categorie.Dbf", "ETA" + std::to_string(n) + s, 'N', 1, INT_MAX, 0);

  // cfg.dbf lies at the folder's root, not in Archivi; the lookup below maps it.
  for (const char* f : {"SERVER", "FROM", "USER", "PASS"}) add("cfg.dbf", f, 'C', 100);
  add("cfg.dbf", "PORT", 'C', 3);
  add("cfg.dbf", "LDESIGN", 'L');
  return d;
}

class InstallerTest : public ::testing::Test {
 protected:
  // A subfolder the fixture never creates, so LayOut starts from a missing folder.
  std::string Folder() const { return m_dir / "Corrimeta"; }

  TempDir m_dir;
  // A fixed date and time, so anything the installer stamps is the same on every run.
  FixedClock m_clock{Date{2026, 3, 15}, "10:00:00"};
};

TEST_F(InstallerTest, TablesHaveTheirExactStructureAndOnlyCategorieHoldsARecord) {
  install::Options opt;
  opt.folder = Folder();  // does not exist yet
  install::Summary summary;
  ASSERT_TRUE(install::LayOut(m_clock, opt, &summary).ok());
  // summary.tables counts the archive's schemas only; cfg.dbf is the extra table counted below.
  EXPECT_EQ(summary.tables, static_cast<int>(ArchiveSchemas().size()));
  EXPECT_FALSE(summary.demo);

  auto tables = DumpTables(Folder());
  // Exactly the tables of the schemas (and cfg.dbf), nothing else in Archivi.
  ASSERT_EQ(tables.size(), ArchiveSchemas().size() + 1);
  auto check = [&](const std::string& rel, const TableSchema& s) {
    SCOPED_TRACE(rel);
    // ASSERT inside the lambda only returns from the lambda, so the remaining tables are still
    // checked.
    ASSERT_TRUE(tables.count(rel));
    const DumpedTable& t = tables[rel];
    // dbfread reports the version byte; 3 is the plain dBASE III form.
    EXPECT_EQ(t.version, 3);
    EXPECT_EQ(t.languageDriver, 3) << "Windows-1252";
    ASSERT_EQ(t.fields.size(), s.fields.size());
    for (size_t k = 0; k < s.fields.size(); ++k) {
      EXPECT_EQ(t.fields[k].name, s.fields[k].name);
      EXPECT_EQ(t.fields[k].type, s.fields[k].type) << s.fields[k].name;
      EXPECT_EQ(t.fields[k].length, s.fields[k].length) << s.fields[k].name;
      EXPECT_EQ(t.fields[k].decimals, s.fields[k].decimals) << s.fields[k].name;
    }
    // Categorie alone holds its default record; every other table is empty.
    EXPECT_EQ(t.records, s.name == "Categorie" ? 1 : 0);
  };
  for (const auto& s : ArchiveSchemas()) check("Archivi/" + s.file, s);
  check("cfg.dbf", CfgSchema());

  // Against the documentation of the archive, independently of the schemas.
  for (const Documented& d : DocumentedFields()) {
    SCOPED_TRACE(std::string(d.table) + "." + d.field);
    std::string rel = std::string(d.table) == "cfg.dbf" ? "cfg.dbf" : "Archivi/" + std::string(d.table);
    // operator[] on a missing table inserts an empty one, so the lookup ends in "missing field"
    // rather than a crash.
    const auto& fields = tables[rel].fields;
    auto it = std::find_if(fields.begin(), fields.end(), [&d](const FieldDef& f) { return f.name == d.field; });
    ASSERT_NE(it, fields.end()) << "missing field";
    // Type 0 and decimals -1 from DocumentedFields skip those checks.
    if (d.type) {
      EXPECT_EQ(it->type, d.type);
    }
    EXPECT_GE(it->length, d.minWidth);
    EXPECT_LE(it->length, d.maxWidth);
    if (d.decimals >= 0) {
      EXPECT_EQ(it->decimals, d.decimals);
    }
  }

  // Categorie: one record, 35 to 70 by fives for men and for women.
  std::string row;
  for (const char* s : {"U", "D"})
    for (int n = 1; n <= 8; ++n) row += (row.empty() ? "" : " ") + ("ETA" + std::to_string(n)) + s + "=" + std::to_string(30 + 5 * n);
  EXPECT_EQ(tables["Archivi/Categorie.Dbf"].rows, std::vector<std::string>{row});
}

TEST_F(InstallerTest, FoldersSettingsAndMailAccountText) {
  install::Options opt;
  opt.folder = Folder();
  ASSERT_TRUE(install::LayOut(m_clock, opt, nullptr).ok());
  // All these subfolders are created even with no resources given.
  for (const char* sub : {"Archivi", "Reports", "Lingua", "PDF/Classifiche", "PDF/Volantini", "PDF/Arrivi",
                          "PDF/Premiazioni", "Regolamenti", "Percorsi", "FOTO", "Giornale"})
    EXPECT_TRUE(fs::is_directory(Folder() + "/" + sub)) << sub;

  // One record: five empty texts, each followed by its blank, design off.
  EXPECT_EQ(test::ReadFile(Folder() + "/cfg.txt"), "     F\r\n");

  Settings ini(Folder() + "/Corrimeta.Ini");
  for (const char* k : {"UltimaGara", "UltimoAtleta", "UltimoGruppo", "UltimoIscritto", "UltimoTrofeo"})
    EXPECT_EQ(ini.ReadNumber("CODICI", k, 99), 1) << k;
  EXPECT_TRUE(ini.ReadLogical("SETTAGGI", "MailSingoloIscritto", false));
  EXPECT_TRUE(ini.ReadLogical("SETTAGGI", "MailGruppoIscritto", false));
  // Preset to "x", so an empty result proves ReadRaw found the key and wrote into v.
  std::string v = "x";
  EXPECT_TRUE(ini.ReadRaw("FILES", "cFileBodyArrivi", &v));
  EXPECT_EQ(v, "");
  // The key exists with an empty value, so the result is "" and not the default.
  EXPECT_EQ(ini.ReadText("FILES", "cFileBottomClassificaGara", "missing"), "");
  // The first identifier the program issues is 2, as with no settings file.
  IdCounter groups(ini, "UltimoGruppo");
  long long id = 0;
  // The stored counter is 1, and Issue hands out the next value, 2, as it would with no settings
  // file.
  ASSERT_TRUE(groups.Issue(0, &id).ok());
  EXPECT_EQ(id, 2);
}

TEST_F(InstallerTest, PythonsIniReaderReadsTheSettingsFile) {
  // Corrimeta.Ini as laid out, and after the program has issued an
  // identifier into it, read by Python's configparser.
  install::Options opt;
  opt.folder = Folder();
  ASSERT_TRUE(install::LayOut(m_clock, opt, nullptr).ok());
  Settings ini(Folder() + "/Corrimeta.Ini");
  IdCounter groups(ini, "UltimoGruppo");
  long long id = 0;
  ASSERT_TRUE(groups.Issue(0, &id).ok());
  // strict=True makes configparser fail on a repeated section or key, so a second Settaggi section
  // from this write would end the script with an error.
  ASSERT_TRUE(ini.WriteLogical("Settaggi", "MailGruppoIscritto", false).ok());
  std::string out;
  // interpolation=None keeps % signs literal, and the script prints each value with repr, quotes
  // included.
  test::WriteFile(m_dir / "ini.py", R"PY(
import configparser, sys
p = configparser.ConfigParser(interpolation=None, strict=True)
p.optionxform = str  # keep the keys' letter case
with open(sys.argv[1], encoding='cp1252') as f:
    p.read_file(f)
for s in p.sections():
    for k, v in p.items(s):
        print(s, k, repr(v))
)PY");
  int rc = test::Run(std::string(CORRIMETA_PYTHON) + " '" + (m_dir / "ini.py") + "' '" + Folder() + "/Corrimeta.Ini' 2>&1",
                     &out);
  ASSERT_EQ(rc, 0) << out;
  std::istringstream in(out);
  std::map<std::string, std::map<std::string, std::string>> seen;
  std::string section, key, value;
  while (in >> section >> key >> value) seen[section][key] = value;
  const std::map<std::string, std::string> codici = {{"UltimaGara", "'1'"},     {"UltimoAtleta", "'1'"},
                                                     {"UltimoGruppo", "'2'"},   {"UltimoIscritto", "'1'"},
                                                     {"UltimoTrofeo", "'1'"}};
  EXPECT_EQ(seen["CODICI"], codici) << out;
  // Logicals are stored as .T. and .F.; the value written above shows as '.F.'.
  const std::map<std::string, std::string> settaggi = {{"MailSingoloIscritto", "'.T.'"},
                                                       {"MailGruppoIscritto", "'.F.'"}};
  EXPECT_EQ(seen["Settaggi"], settaggi) << out;
  // Fifteen FILES keys, each holding an empty value.
  ASSERT_EQ(seen["FILES"].size(), 15u) << out;
  for (const auto& [k, v] : seen["FILES"]) {
    EXPECT_EQ(v, "''") << k;
    EXPECT_EQ(ini.ReadText("FILES", k, "missing"), "") << k;  // and our reader finds the same keys
  }
  // Exactly three sections: CODICI, Settaggi and FILES.
  EXPECT_EQ(seen.size(), 3u) << out;
}

TEST_F(InstallerTest, CopiesTemplatesAndHelpFromTheSourceTree) {
  // A small resources tree: Reports keeps its own subfolder, while the help's files land at the
  // folder's root.
  const std::string res = m_dir / "resources";
  fs::create_directories(res + "/Reports/img");
  fs::create_directories(res + "/help/immagini");
  test::WriteFile(res + "/Reports/ElencoAtleti.html", "<html>atleti</html>");
  test::WriteFile(res + "/Reports/img/logo.png", "PNGDATA");
  test::WriteFile(res + "/help/Corrimeta.html", "<html>guida</html>");
  test::WriteFile(res + "/help/immagini/start.png", "PNG2");
  install::Options opt;
  opt.folder = Folder();
  opt.resources = res;
  install::Summary summary;
  ASSERT_TRUE(install::LayOut(m_clock, opt, &summary).ok());
  EXPECT_EQ(summary.copiedFiles, 4);
  EXPECT_EQ(test::ReadFile(Folder() + "/Reports/ElencoAtleti.html"), "<html>atleti</html>");
  EXPECT_EQ(test::ReadFile(Folder() + "/Reports/img/logo.png"), "PNGDATA");
  // The help page lands at the folder's root, not under a help subfolder.
  EXPECT_EQ(test::ReadFile(Folder() + "/Corrimeta.html"), "<html>guida</html>");
  EXPECT_EQ(test::ReadFile(Folder() + "/immagini/start.png"), "PNG2");

  // The pictures of the windows go beside the help, where it finds them;
  // what is not a picture, or lies below, stays behind.
  const std::string docs = m_dir / "docs";
  fs::create_directories(docs + "/vecchie");
  test::WriteFile(docs + "/ElencoGare.png", "PNG3");
  test::WriteFile(docs + "/note.md", "appunti");
  test::WriteFile(docs + "/vecchie/Start.png", "PNG4");
  install::Options withPictures = opt;
  withPictures.folder = m_dir / "con-immagini";
  withPictures.pictures = docs;
  // The same summary is reused, and 5 is the 4 resource files plus the single picture.
  ASSERT_TRUE(install::LayOut(m_clock, withPictures, &summary).ok());
  EXPECT_EQ(summary.copiedFiles, 5);
  EXPECT_EQ(test::ReadFile(withPictures.folder + "/Guida/ElencoGare.png"), "PNG3");
  // Only top-level files ending in .png go to Guida; other files and subfolders stay behind.
  EXPECT_FALSE(fs::exists(withPictures.folder + "/Guida/note.md"));
  EXPECT_FALSE(fs::exists(withPictures.folder + "/Guida/vecchie"));

  // A source tree without templates or help yet copies nothing and is no error.
  install::Options bare;
  bare.folder = m_dir / "altra";
  // A resources folder that does not exist copies nothing and still succeeds.
  bare.resources = m_dir / "nessuna";
  ASSERT_TRUE(install::LayOut(m_clock, bare, &summary).ok());
  EXPECT_EQ(summary.copiedFiles, 0);
}

// Each src="<kHelpPictures>/name" in the help page must name a file in the source tree's docs
// folder.
TEST(HelpTest, EveryPictureTheHelpShowsIsInDocs) {
  const std::string help = test::ReadFile(CORRIMETA_SOURCE_DIR "/resources/help/Corrimeta.html");
  const std::string prefix = std::string("src=\"") + install::kHelpPictures + "/";
  int pictures = 0;
  // Searching again from at + 1 moves past the current match.
  for (size_t at = help.find(prefix); at != std::string::npos; at = help.find(prefix, at + 1)) {
    const size_t start = at + prefix.size();
    // The name runs to the next quote; without one, find gives npos and substr takes the rest of
    // the page.
    const std::string name = help.substr(start, help.find('"', start) - start);
    EXPECT_TRUE(fs::is_regular_file(CORRIMETA_SOURCE_DIR "/docs/" + name)) << name;
    ++pictures;
  }
  // At least six matches, so a changed prefix cannot pass with nothing found.
  EXPECT_GE(pictures, 6);
}

TEST_F(InstallerTest, RefusesAFolderThatIsNotEmptyUnlessForced) {
  fs::create_directories(Folder());
  test::WriteFile(Folder() + "/appunti.txt", "mie note");
  install::Options opt;
  opt.folder = Folder();
  // Without force a non-empty folder is refused with InvalidArgument and an Italian message.
  Status st = install::LayOut(m_clock, opt, nullptr);
  EXPECT_TRUE(st.IsInvalidArgument()) << st.message();
  EXPECT_NE(st.message().find("non è vuota"), std::string::npos) << st.message();
  // Nothing is written when the layout is refused.
  EXPECT_FALSE(fs::exists(Folder() + "/Archivi"));

  // An empty existing folder is fine; a file in place of the folder never is.
  fs::remove(Folder() + "/appunti.txt");
  ASSERT_TRUE(install::LayOut(m_clock, opt, nullptr).ok());
  test::WriteFile(m_dir / "file", "x");
  install::Options onFile;
  onFile.folder = m_dir / "file";
  onFile.force = true;
  // A plain file in place of the folder is refused even with force.
  EXPECT_TRUE(install::LayOut(m_clock, onFile, nullptr).IsInvalidArgument());

  // Forced over an earlier installation: tables empty again, counters back
  // to 1, files that are not the installer's left alone.
  test::WriteFile(Folder() + "/appunti.txt", "mie note");
  Settings ini(Folder() + "/Corrimeta.Ini");
  // The counter is raised to 40 so that the forced layout's reset to 1 is visible.
  ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimoAtleta", 40).ok());
  opt.force = true;
  ASSERT_TRUE(install::LayOut(m_clock, opt, nullptr).ok());
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoAtleta", 0), 1);
  EXPECT_EQ(test::ReadFile(Folder() + "/appunti.txt"), "mie note");
  // Categorie holds its one default record again, not a second one.
  EXPECT_EQ(DumpTables(Folder())["Archivi/Categorie.Dbf"].records, 1);
}

TEST_F(InstallerTest, CommandExitsWithAMessageOnRefusalAndOnBadArguments) {
  const std::string exe = CORRIMETA_INSTALL_EXE;
  std::string out;
  // No arguments: exit code 2 and the usage text.
  EXPECT_EQ(test::Run(exe + " 2>&1", &out), 2) << out;
  EXPECT_NE(out.find("Uso: corrimeta-install"), std::string::npos) << out;
  // An unknown option also exits with 2.
  EXPECT_EQ(test::Run(exe + " '" + Folder() + "' --bogus 2>&1", &out), 2) << out;

  fs::create_directories(Folder());
  test::WriteFile(Folder() + "/appunti.txt", "x");
  // A refused folder exits with 1, prints the same message and writes nothing.
  EXPECT_EQ(test::Run(exe + " '" + Folder() + "' 2>&1", &out), 1) << out;
  EXPECT_NE(out.find("non è vuota"), std::string::npos) << out;
  EXPECT_FALSE(fs::exists(Folder() + "/Archivi"));

  // With --force and a resources folder that does not exist, the install still succeeds and exits
  // with 0.
  EXPECT_EQ(test::Run(exe + " '" + Folder() + "' --force --resources '" + (m_dir / "none") + "' 2>&1", &out), 0)
      << out;
  EXPECT_TRUE(fs::exists(Folder() + "/Archivi/Atleti.dbf"));
  // The output reports how many tables were created, the number of archive schemas.
  EXPECT_NE(out.find(std::to_string(ArchiveSchemas().size()) + " archivi creati"), std::string::npos) << out;
}

}  // namespace
}  // namespace cm
