// Our tables read by python3-dbfread, and a table written by python3-dbf
// read by our engine: readers and writers nobody here wrote.

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

TEST(InteropTest, DbfreadReadsWhatWeWrite) {
  TempDir dir;
  // The fixed clock gives the engine a known date, so the file the engine writes for dbfread is
  // the same on every run.
  FixedClock clock{Date{2026, 5, 17}};
  Archive archive(Env::Default(), &clock);
  const TableSchema* s = FindSchema("Iscritti");
  std::string path = dir / s->file;
  // The schema's own field list drives both the table created here and the field lines expected at
  // the end.
  ASSERT_TRUE(archive.CreateTable(path, s->fields).ok());
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("ID_ISCRIZI", Value(1000 + i)).ok());
      // Record 2's name has one letter that cp1252 can encode (è) and one it cannot (Ż); the
      // expected dbfread line shows the latter as '?'.
      ASSERT_TRUE(ds.Set("NOMEATLETA", Value(i == 2 ? "Gianluca Pèrez-Żuk" : "Atleta " + std::to_string(i))).ok());
      ASSERT_TRUE(ds.Set("DATAISCR", Value(Date{2026, 5, i})).ok());
      ASSERT_TRUE(ds.Set("QUOTAISCR", Value(12.5 * i)).ok());
      ASSERT_TRUE(ds.Set("PAGATOISCR", Value(i != 3)).ok());
      ASSERT_TRUE(ds.Set("PETTORALE", Value("07")).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
    // Record 3 is marked deleted, not removed, so dbfread still finds it and lists it among
    // t.deleted.
    ASSERT_TRUE(ds.GoTo(3).ok());
    ASSERT_TRUE(ds.Delete().ok());
  }
  std::string out;
  // The script finds the table by putting its file name in place of 'check.py' in its own path, so
  // it relies on RunPython saving the script under that name in the folder.
  int rc = test::RunPython(dir.path(), R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'Iscritti.Dbf'), encoding='cp1252', load=True)
for f in t.fields:
    print('F', f.name, f.type, f.length, f.decimal_count)
print('N', len(t.records), len(t.deleted))
for r in t.records:
    print('R', r['ID_ISCRIZI'], repr(r['NOMEATLETA']), r['DATAISCR'].isoformat(), r['QUOTAISCR'], r['PAGATOISCR'], repr(r['PETTORALE']), repr(r['BRACCIALE']))
for r in t.deleted:
    print('D', r['ID_ISCRIZI'])
)PY", &out);
  ASSERT_EQ(rc, 0) << out;
  std::string fields;
  // The expected lines are rebuilt from the schema, one per field in order, and matched against
  // the start of dbfread's output.
  for (const auto& f : s->fields)
    fields += "F " + f.name + " " + f.type + " " + std::to_string(f.length) + " " + std::to_string(f.decimals) + "\n";
  EXPECT_EQ(out.substr(0, fields.size()), fields);
  EXPECT_NE(out.find("N 2 1\n"), std::string::npos) << out;
  // QUOTAISCR is 12.5 times i: 12.5 for record 1, 25.0 for record 2. BRACCIALE is never set and
  // reads as an empty string.
  EXPECT_NE(out.find("R 1001 'Atleta 1' 2026-05-01 12.5 True '07' ''\n"), std::string::npos) << out;
  EXPECT_NE(out.find("R 1002 'Gianluca Pèrez-?uk' 2026-05-02 25.0 True '07' ''\n"), std::string::npos) << out;
  EXPECT_NE(out.find("D 1003\n"), std::string::npos) << out;
}

// python-dbf writes a dBase III table of three records and deletes t[2], the third by its 0-based
// index, so ID 3 is the deleted one.
TEST(InteropTest, WeReadWhatPythonDbfWrites) {
  TempDir dir;
  std::string out;
  int rc = test::RunPython(dir.path(), R"PY(
import sys, datetime, dbf
path = sys.argv[0].replace('check.py', 'Gruppi.dbf')
t = dbf.Table(path, 'ID_GRUPPO N(10,0); NOME_GRUPP C(100); QUOTA N(9,2); DATA D; OK L',
              dbf_type='db3', codepage='cp1252')
t.open(dbf.READ_WRITE)
t.append((1, 'Atletica Città', 3.25, datetime.date(2024, 2, 29), True))
t.append((2, 'Podisti', -1.5, None, False))
t.append((3, 'Cancellato', 0, None, None))
dbf.delete(t[2])
t.close()
print('ok')
)PY", &out);
  ASSERT_EQ(rc, 0) << out;
  Archive archive;
  Dataset ds(archive, dir / "Gruppi.dbf");
  // The "ID" order on ID_GRUPPO lets Seek find records by number; Count leaves out the deleted
  // record and gives 2.
  ASSERT_TRUE(ds.Open({{"ID", "ID_GRUPPO"}}).ok());
  EXPECT_EQ(ds.Count(), 2u);
  ASSERT_TRUE(ds.Seek(Value(1)));
  EXPECT_EQ(ds.Text("NOME_GRUPP"), "Atletica Città");
  EXPECT_DOUBLE_EQ(ds.Number("QUOTA"), 3.25);
  EXPECT_EQ(ds.DateOf("DATA"), (Date{2024, 2, 29}));
  EXPECT_TRUE(ds.Logical("OK"));
  ASSERT_TRUE(ds.Seek(Value(2)));
  EXPECT_DOUBLE_EQ(ds.Number("QUOTA"), -1.5);
  // A date written as None reads back as an empty Date, and a False logical reads back false.
  EXPECT_TRUE(ds.DateOf("DATA").empty());
  EXPECT_FALSE(ds.Logical("OK"));
  // Seek does not reach ID 3 because its record is deleted.
  EXPECT_FALSE(ds.Seek(Value(3)));
  // And we can append to it in its own format.
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID_GRUPPO", Value(4)).ok());
  ASSERT_TRUE(ds.Set("NOME_GRUPP", Value("Nuovo")).ok());
  ASSERT_TRUE(ds.Post().ok());
  ds.Close();
  // Without load=True, iterating the table yields only live records, so the list holds IDs 1, 2
  // and 4.
  rc = test::RunPython(dir.path(), R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'Gruppi.dbf'), encoding='cp1252')
print([ (r['ID_GRUPPO'], r['NOME_GRUPP']) for r in t])
)PY", &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out, "[(1, 'Atletica Città'), (2, 'Podisti'), (4, 'Nuovo')]\n");
}

TEST(InteropTest, DbfreadReadsPackedAndEmptiedTablesWithTheirMemos) {
  TempDir dir;
  FixedClock clock{Date{2026, 5, 17}};
  Archive archive(Env::Default(), &clock);
  const std::string path = dir / "Note.dbf";
  ASSERT_TRUE(archive.CreateTable(path, {{"ID", 'N', 5, 0}, {"NOME", 'C', 20, 0}, {"TESTO", 'M', 10, 0}}).ok());
  const std::string longText = std::string(150, 'x') + " città";  // across several memo blocks
  Dataset ds(archive, path, OpenMode::kExclusive);
  ASSERT_TRUE(ds.Open().ok());
  // The last text is empty, and dbfread reads that memo as None.
  const std::vector<std::string> texts = {"primo", "da togliere", longText, ""};
  for (size_t i = 0; i < texts.size(); ++i) {
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(static_cast<int>(i + 1))).ok());
    ASSERT_TRUE(ds.Set("NOME", Value("Atleta " + std::to_string(i + 1))).ok());
    ASSERT_TRUE(ds.Set("TESTO", Value(texts[i])).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  // Record 2 is deleted and record 1's memo is edited before the pack. The pack must drop record 2
  // and keep record 1 pointing at its new text.
  ASSERT_TRUE(ds.GoTo(2).ok());
  ASSERT_TRUE(ds.Delete().ok());
  // A memo changed by an edit: the record points at the new text.
  ASSERT_TRUE(ds.GoTo(1).ok());
  ASSERT_TRUE(ds.Edit().ok());
  ASSERT_TRUE(ds.Set("TESTO", Value("primo, corretto")).ok());
  ASSERT_TRUE(ds.Post().ok());
  ASSERT_TRUE(ds.Pack().ok());
  const std::string script = R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'Note.dbf'), encoding='cp1252', load=True)
print('N', len(t.records), len(t.deleted))
for r in t.records:
    print('R', r['ID'], repr(r['NOME']), repr(r['TESTO']))
)PY";
  std::string out;
  ASSERT_EQ(test::RunPython(dir.path(), script, &out), 0) << out;
  // After the pack the table has no deleted records, so the output reads N 3 0.
  EXPECT_EQ(out, "N 3 0\n"
                 "R 1 'Atleta 1' 'primo, corretto'\n"
                 "R 3 'Atleta 3' '" + longText + "'\n"
                 "R 4 'Atleta 4' None\n");
  // Emptied: no records; then one appended after the emptying.
  ASSERT_TRUE(ds.Zap().ok());
  ASSERT_EQ(test::RunPython(dir.path(), script, &out), 0) << out;
  EXPECT_EQ(out, "N 0 0\n");
  // The record appended after Zap sets no NOME, so dbfread shows an empty string for it.
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID", Value(9)).ok());
  ASSERT_TRUE(ds.Set("TESTO", Value("dopo lo svuotamento")).ok());
  ASSERT_TRUE(ds.Post().ok());
  ASSERT_EQ(test::RunPython(dir.path(), script, &out), 0) << out;
  EXPECT_EQ(out, "N 1 0\nR 9 '' 'dopo lo svuotamento'\n");
}

}  // namespace
}  // namespace cm
