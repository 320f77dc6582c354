// A list written to CSV and to an Excel workbook: the rows in the list's
// order, numbers as numbers, dates as dates, read back by Python's csv module
// and by openpyxl.

#include <gtest/gtest.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "exporting/listexport.h"
#include "tests/archive/testutil.h"

namespace cm::exporting {
namespace {

using test::TempDir;

// Fixture: a fresh Iscritti table in a temporary directory, opened through a Dataset and filled
// with three records whose IDs match their record numbers 1 to 3, which every expected output
// relies on.
class ListExportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir / "Iscritti.Dbf";
    // The table takes the Iscritti schema's fields, so every field name that Set uses below must
    // belong to that schema.
    ASSERT_TRUE(archive.CreateTable(path, FindSchema("Iscritti")->fields).ok());
    ds = std::make_unique<Dataset>(archive, path);
    ASSERT_TRUE(ds->Open().ok());
    struct Row {
      long long id;
      const char* gara;
      const char* atleta;
      double quota;
      Date data;
      bool pagato;
    };
    // The rows exercise export rules: a text with ';' and quotes, texts starting with '=' and '-',
    // a zero fee, a missing date and a fee with a fraction.
    const Row rows[] = {
        {1, "Corsa di Forlì", "Niccolò Bianchi", 12.5, Date{2026, 3, 7}, true},
        {2, "Trail; \"alto\"", "=HYPERLINK(\"x\")", 0, Date{}, false},
        {3, "Stracittadina", "-Rossi", 1234.25, Date{2025, 12, 31}, true},
    };
    for (const Row& r : rows) {
      ASSERT_TRUE(ds->Append().ok());
      ASSERT_TRUE(ds->Set("ID_ISCRIZI", Value(r.id)).ok());
      ASSERT_TRUE(ds->Set("NOMEGARA", Value(r.gara)).ok());
      ASSERT_TRUE(ds->Set("NOMEATLETA", Value(r.atleta)).ok());
      ASSERT_TRUE(ds->Set("QUOTAISCR", Value(r.quota)).ok());
      // A default Date counts as empty and is not set, so record 2 has no date: an empty CSV field
      // and an empty cell.
      if (!r.data.empty()) ASSERT_TRUE(ds->Set("DATAISCR", Value(r.data)).ok());
      ASSERT_TRUE(ds->Set("PAGATOISCR", Value(r.pagato)).ok());
      // Each record is posted before the next Append, so the records are numbered 1, 2, 3 in the
      // order of rows.
      ASSERT_TRUE(ds->Post().ok());
    }
  }

  // The list: race, athlete, fee, paid, date, and a column it draws itself;
  // rows 3, 1, 2 (its own order).
  Sheet List(const std::string& name = "Iscrizioni") {
    Sheet s;
    s.name = name;
    s.table = ds->table();
    for (const char* f : {"NOMEGARA", "NOMEATLETA", "QUOTAISCR", "PAGATOISCR", "DATAISCR", "ID_ISCRIZI"})
      s.columns.push_back(Column{std::string("H ") + f, ds->FindField(f), nullptr});
    // A column has either a table field or, with a null field, a function that draws the cell from
    // the record number; this one prints the number, which makes the export order visible.
    s.columns.push_back(Column{"Disegnata", nullptr, [](uint32_t recno, std::string_view) {
                                 return "riga " + std::to_string(recno);
                               }});
    // recnos alone decides which records appear and in what order, whatever their order in the
    // table.
    s.recnos = {3, 1, 2};
    return s;
  }

  TempDir dir;
  Archive archive;
  std::string path;
  std::unique_ptr<Dataset> ds;
};

TEST_F(ListExportTest, CsvAsItalianSpreadsheetsOpenIt) {
  std::string bytes;
  ASSERT_TRUE(ToCsv({List()}, &bytes).ok());
  // The CSV starts with the UTF-8 byte-order mark; the Python reader below opens it as utf-8-sig
  // so the mark does not end up in the first heading.
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  const std::string out = dir / "lista.csv";
  ASSERT_TRUE(Write({List()}, Format::kCsv, archive.env(), out).ok());
  // Writing to a file must give exactly the bytes ToCsv gives in memory.
  EXPECT_EQ(test::ReadFile(out), bytes);
  std::string got;
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import csv
with open(')" + out + R"(', encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f, delimiter=';'):
        print('|'.join(row))
)",
                            &got),
            0)
      << got;
  // Traced from the rows: fees get a decimal comma and two decimals (12.5 gives 12,50, 0 gives
  // 0,00), booleans Si or No, dates day/month/year, the missing date an empty field, IDs plain
  // integers; texts starting with '-' or '=' get a leading apostrophe, and the ';' and quotes
  // survive through quoting.
  EXPECT_EQ(got,
            "H NOMEGARA|H NOMEATLETA|H QUOTAISCR|H PAGATOISCR|H DATAISCR|H ID_ISCRIZI|Disegnata\n"
            "Stracittadina|'-Rossi|1234,25|Si|31/12/2025|3|riga 3\n"
            "Corsa di Forlì|Niccolò Bianchi|12,50|Si|07/03/2026|1|riga 1\n"
            "Trail; \"alto\"|'=HYPERLINK(\"x\")|0,00|No||2|riga 2\n");
}

TEST_F(ListExportTest, WorkbookReadByOpenpyxl) {
  const std::string out = dir / "lista.xlsx";
  // The second sheet's name holds ':', '[' and ']', which come back as spaces in the workbook's
  // sheet names.
  ASSERT_TRUE(Write({List(), List("Altre: [copia]")}, Format::kXlsx, archive.env(), out).ok());
  std::string got;
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import openpyxl
wb = openpyxl.load_workbook(')" + out + R"(')
print(wb.sheetnames)
ws = wb.worksheets[0]
print(ws.cell(1, 1).font.b, ws.freeze_panes, ws.column_dimensions['B'].width > 10)
for row in ws.iter_rows(values_only=True):
    print([type(v).__name__ + ':' + str(v) for v in row])
)",
                            &got),
            0)
      << got;
  // Expected: a bold heading, panes frozen below row 1, column B wider than 10; fees as numbers
  // (the zero fee as int 0), the date as a datetime, the missing date as an empty cell, IDs as
  // ints; unlike the CSV, texts starting with '=' or '-' stay plain strings with no apostrophe.
  EXPECT_EQ(got,
            "['Iscrizioni', 'Altre   copia']\n"
            "True A2 True\n"
            "['str:H NOMEGARA', 'str:H NOMEATLETA', 'str:H QUOTAISCR', 'str:H PAGATOISCR', 'str:H DATAISCR', "
            "'str:H ID_ISCRIZI', 'str:Disegnata']\n"
            "['str:Stracittadina', 'str:-Rossi', 'float:1234.25', 'str:Si', 'datetime:2025-12-31 00:00:00', 'int:3', "
            "'str:riga 3']\n"
            "['str:Corsa di Forlì', 'str:Niccolò Bianchi', 'float:12.5', 'str:Si', 'datetime:2026-03-07 00:00:00', "
            "'int:1', 'str:riga 1']\n"
            "['str:Trail; \"alto\"', 'str:=HYPERLINK(\"x\")', 'int:0', 'str:No', 'NoneType:None', 'int:2', "
            "'str:riga 2']\n");
}

// Without a key, each sheet gets its own block in one CSV: its name on a line, its heading, its
// rows; a blank line separates the blocks, and a sheet with no rows still gets its title and
// heading.
TEST_F(ListExportTest, SeveralListsInOneCsvEachUnderItsTitle) {
  Sheet men = List("Uomini");
  men.recnos = {1};
  Sheet women = List("Donne");
  women.recnos = {};
  std::string bytes;
  ASSERT_TRUE(ToCsv({men, women}, &bytes).ok());
  const std::string header = "H NOMEGARA;H NOMEATLETA;H QUOTAISCR;H PAGATOISCR;H DATAISCR;H ID_ISCRIZI;Disegnata\r\n";
  // There is only one byte-order mark, at the very start, and every line ends in CRLF, the last
  // one included.
  EXPECT_EQ(bytes, "\xEF\xBB\xBFUomini\r\n" + header + "Corsa di Forlì;Niccolò Bianchi;12,50;Si;07/03/2026;1;riga 1\r\n" +
                       "\r\nDonne\r\n" + header);
}

// The men's and the women's standings as one table with a sex column: one
// header, every row keyed, read back by csv and openpyxl as one sortable table.
TEST_F(ListExportTest, StackedListsAreOneTableWithTheirKeyFirst) {
  Sheet men = List("Uomini");
  men.key = "M";
  men.recnos = {3, 1};
  Sheet women = List("Donne");
  women.key = "F";
  women.recnos = {2};
  const std::string csvOut = dir / "stack.csv";
  const std::string xlsxOut = dir / "stack.xlsx";
  // Naming a key column stacks the sheets: one heading with the key column first, then each
  // sheet's rows in sheet order, each prefixed with that sheet's key.
  ASSERT_TRUE(Write({men, women}, Format::kCsv, archive.env(), csvOut, "Sesso").ok());
  ASSERT_TRUE(Write({men, women}, Format::kXlsx, archive.env(), xlsxOut, "Sesso").ok());
  std::string got;
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import csv, openpyxl
with open(')" + csvOut + R"(', encoding='utf-8-sig', newline='') as f:
    for row in csv.reader(f, delimiter=';'):
        print('|'.join(row[:3]))
wb = openpyxl.load_workbook(')" + xlsxOut + R"(')
ws = wb.worksheets[0]
print(wb.sheetnames, ws.auto_filter.ref)
for row in ws.iter_rows(values_only=True):
    print([str(v) for v in row[:4]])
)",
                            &got),
            0)
      << got;
  // One worksheet, named after the first sheet, with an autofilter over A1:H4: seven columns plus
  // the key span A to H, and the heading plus three rows span 1 to 4.
  EXPECT_EQ(got,
            "Sesso|H NOMEGARA|H NOMEATLETA\n"
            "M|Stracittadina|'-Rossi\n"
            "M|Corsa di Forlì|Niccolò Bianchi\n"
            "F|Trail; \"alto\"|'=HYPERLINK(\"x\")\n"
            "['Uomini'] A1:H4\n"
            "['Sesso', 'H NOMEGARA', 'H NOMEATLETA', 'H QUOTAISCR']\n"
            "['M', 'Stracittadina', '-Rossi', '1234.25']\n"
            "['M', 'Corsa di Forlì', 'Niccolò Bianchi', '12.5']\n"
            "['F', 'Trail; \"alto\"', '=HYPERLINK(\"x\")', '0']\n");
  // Lists that do not share their columns are no one table.
  Sheet other = List("Altro");
  // Dropping the drawn column leaves the two sheets with different columns, which stacking rejects
  // as an invalid argument.
  other.columns.pop_back();
  std::string bytes;
  EXPECT_TRUE(ToCsv({men, other}, &bytes, "Sesso").IsInvalidArgument());
}

// Times as time values and computed numbers as numbers, an empty number as
// an empty cell (the last row has nothing, so the sheet ends before it); in
// CSV as a spreadsheet reads them.
TEST_F(ListExportTest, TimesAndNumbersAreValuesNotText) {
  Sheet s = List();
  s.columns.clear();
  // CellKind tells the exporter how to read the drawn text: record 3 gives 09:05:07 and -12,
  // record 1 gives 1:02:03 and 7.5, record 2 gives empty text for both.
  s.columns.push_back(Column{"Ora", nullptr, [](uint32_t r, std::string_view) {
                               return r == 3 ? std::string("09:05:07") : r == 1 ? std::string("1:02:03") : std::string();
                             }, CellKind::kTime});
  s.columns.push_back(Column{"Punti", nullptr, [](uint32_t r, std::string_view) {
                               return r == 3 ? std::string("-12") : r == 1 ? std::string("7.5") : std::string();
                             }, CellKind::kNumber});
  // PETTORALE is never set in SetUp, so this column is empty in every row.
  s.columns.push_back(Column{"Pettorale", ds->FindField("PETTORALE"), nullptr});
  std::string bytes;
  ASSERT_TRUE(ToCsv({s}, &bytes).ok());
  // Traced in row order 3, 1, 2: times keep their text, -12 stays -12, 7.5 becomes 7,5 with no
  // padding to two decimals, and record 2 is a line of separators only.
  EXPECT_EQ(bytes, "\xEF\xBB\xBFOra;Punti;Pettorale\r\n09:05:07;-12;\r\n1:02:03;7,5;\r\n;;\r\n");
  const std::string out = dir / "tempi.xlsx";
  ASSERT_TRUE(Write({s}, Format::kXlsx, archive.env(), out).ok());
  std::string got;
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import openpyxl
ws = openpyxl.load_workbook(')" + out + R"(').worksheets[0]
for row in ws.iter_rows(min_row=2):
    print([type(c.value).__name__ + ':' + str(c.value) + ':' + c.number_format for c in row[:2]])
)",
                            &got),
            0)
      << got;
  // The times come back as timedelta values formatted [h]:mm:ss, -12 as an int and 7.5 as a float,
  // both in General format.
  EXPECT_EQ(got,
            "['timedelta:9:05:07:[h]:mm:ss', 'int:-12:General']\n"
            "['timedelta:1:02:03:[h]:mm:ss', 'float:7.5:General']\n");
}

TEST_F(ListExportTest, AFailedWriteLeavesTheOlderFileAndNoTemporaryOne) {
  for (Format format : {Format::kCsv, Format::kXlsx}) {
    // A row that is not in the table stops the export before anything is written.
    const std::string out = dir / (format == Format::kCsv ? "old.csv" : "old.xlsx");
    test::WriteFile(out, "older");
    Sheet bad = List();
    // Record 99 does not exist in the three-record table.
    bad.recnos = {1, 99};
    EXPECT_FALSE(Write({bad}, format, archive.env(), out).ok());
    // The failed export has left the file already at the destination untouched.
    EXPECT_EQ(test::ReadFile(out), "older");
    // A folder that does not exist.
    EXPECT_FALSE(Write({List()}, format, archive.env(), dir / "missing/x.out").ok());
  }
  // After all four failures the directory holds only the table and the two files written before
  // them: no temporary file is left, and nothing is created for the missing folder.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Iscritti.Dbf", "old.csv", "old.xlsx"}));
}

TEST(ListExportFormatTest, TheExtensionChoosesTheFormat) {
  // The format follows the extension in any letter case; any other name, one without an extension
  // or one that is only the word xlsx, gives CSV.
  EXPECT_EQ(FormatOf("a/b/Atleti.xlsx"), Format::kXlsx);
  EXPECT_EQ(FormatOf("ATLETI.XLSX"), Format::kXlsx);
  EXPECT_EQ(FormatOf("Atleti.csv"), Format::kCsv);
  EXPECT_EQ(FormatOf("Atleti"), Format::kCsv);
  EXPECT_EQ(FormatOf("xlsx"), Format::kCsv);
}

}  // namespace
}  // namespace cm::exporting
