// A race's arrivals exported: club and category by name, start, finish and
// elapsed times as time values, points as numbers and none for a finisher
// without a paid registration; read back by openpyxl and Python's csv.

#include "exporting/arrivalsheet.h"

#include <gtest/gtest.h>

#include <map>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "registry/categoryname.h"
#include "tests/archive/testutil.h"

namespace cm::exporting {
namespace {

TEST(ElapsedTime, FromStartToFinish) {
  struct Case {
    const char* start;
    const char* end;
    const char* elapsed;
  } cases[] = {
      {"09:30:00", "10:12:45", "0:42:45"}, {"09:30:00", "09:30:00", "0:00:00"}, {"08:00:00", "19:05:09", "11:05:09"},
      {"00:00:00", "10:00:00", ""},        {"", "10:00:00", ""},                {"10:00:00", "09:59:59", ""},
      {"09:30:00", "", ""},                {"9:30", "10:00:00", ""},            {"09:60:00", "10:00:00", ""},
  };
  // The elapsed time is end minus start, with unpadded hours: 08:00:00 to 19:05:09 gives 11:05:09.
  // The result is empty when either time is empty, when start is 00:00:00, when end is before
  // start, or when a time is not well-formed hh:mm:ss (as "9:30" and minute 60 show).
  for (const Case& c : cases) EXPECT_EQ(Elapsed(c.start, c.end), c.elapsed) << c.start << " " << c.end;
}

TEST(ArrivalsSheet, ClubsCategoriesTimesAndNoPointsForTheUnregistered) {
  test::TempDir dir;
  Archive archive;
  const std::string path = dir / "Arrivi.Dbf";
  ASSERT_TRUE(archive.CreateTable(path, FindSchema("Arrivi")->fields).ok());
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  struct Row {
    long long ord, ordU, ordD;
    const char* nome;
    const char* sesso;
    const char* cat;
    long long gruppo;
    const char* end;
    bool iscritto;
    long long punti;
  } rows[] = {{1, 1, 0, "Longo Fabio", "M", "40", 7, "10:12:45", true, 102},
              {2, 0, 0, "Senza Iscrizione", "M", "45", 0, "10:13:00", false, -9999},
              {3, 0, 1, "Neri Anna", "F", "", 0, "10:20:01", true, 80}};
  for (const Row& r : rows) {
    ASSERT_TRUE(ds.Append().ok());
    const std::vector<std::pair<const char*, Value>> f = {
        {"ID_GARA", Value(5)},        {"ORD_ARRIVO", Value(r.ord)},     {"ORD_ARR_U", Value(r.ordU)},
        {"ORD_ARR_D", Value(r.ordD)}, {"NOME_ATLET", Value(r.nome)},    {"SESSO", Value(r.sesso)},
        {"CATEGORIA", Value(r.cat)},  {"ID_GRUPPO", Value(r.gruppo)},   {"ORA_START", Value("09:30:00")},
        {"ORA_END", Value(r.end)},    {"ISCRITTO", Value(r.iscritto)}, {"PUNTEGGIO", Value(r.punti)}};
    for (const auto& [name, v] : f) ASSERT_TRUE(ds.Set(name, v).ok()) << name;
    ASSERT_TRUE(ds.Post().ok());
  }
  BracketNames race;
  // Only men's brackets 40 and 35 have names, so code "40" gives SM40, while code "45" has an
  // empty name and falls back to M45. Neri Anna has no code and gets just F.
  race.bounds.men = {35, 40, 45, 0, 0, 0, 0, 0};
  race.men = {"SM35", "SM40", "", "", "", "", "", ""};
  ArrivalNames names;
  names.category = [&race](long long id, std::string_view sesso, std::string_view code) {
    return CategoryName(sesso, code, id == 5 ? &race : nullptr);
  };
  // Only group 7 has a club name; the other rows leave Gruppo empty.
  names.club = [](long long id) { return id == 7 ? std::string("Gruppo Podistico X") : std::string(); };
  const Sheet sheet = ArrivalsSheet(*ds.table(), {1, 2, 3}, names);
  const std::string csvOut = dir / "arrivi.csv";
  const std::string xlsxOut = dir / "arrivi.xlsx";
  // The CSV and the workbook are written from the same sheet, so both must agree on values.
  ASSERT_TRUE(Write({sheet}, Format::kCsv, archive.env(), csvOut).ok());
  ASSERT_TRUE(Write({sheet}, Format::kXlsx, archive.env(), xlsxOut).ok());
  std::string got;
  // The CSV is read with utf-8-sig and ';' as delimiter, and the script prints only the columns
  // under test. For the workbook, it prints the Python types, to show that times are stored as
  // time values and points as numbers.
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import csv, openpyxl
with open(')" + csvOut + R"(', encoding='utf-8-sig', newline='') as f:
    rows = list(csv.reader(f, delimiter=';'))
head = rows[0]
print('|'.join(head))
for r in rows[1:]:
    d = dict(zip(head, r))
    print('|'.join(d[k] for k in ('Nominativo atleta', 'Categoria', 'Gruppo', 'Ora arrivo', 'Tempo', 'Iscritto', 'Punteggio')))
ws = openpyxl.load_workbook(')" + xlsxOut + R"(').worksheets[0]
head = [c.value for c in ws[1]]
for row in ws.iter_rows(min_row=2, values_only=True):
    d = dict(zip(head, row))
    print(type(d['Ora arrivo']).__name__, d['Tempo'], type(d['Punteggio']).__name__, d['Punteggio'])
)",
                            &got),
            0)
      << got;
  // 0:42:45 is 10:12:45 minus the common start 09:30:00. Registered shows as Si or No, and the
  // header lists all sixteen columns in order.
  EXPECT_EQ(got,
            "Ordine arrivo generale|Ordine arrivo uomini|Ordine arrivo donne|Nominativo atleta|Sesso|Categoria|Gruppo|"
            "Pettorale|Bracciale|Ora partenza|Ora arrivo|Tempo|Iscritto|Punteggio|Premio|Note\n"
            "Longo Fabio|SM40|Gruppo Podistico X|10:12:45|0:42:45|Si|102\n"
            "Senza Iscrizione|M45||10:13:00|0:43:00|No|\n"
            "Neri Anna|F||10:20:01|0:50:01|Si|80\n"
            "timedelta 0:42:45 int 102\n"
            "timedelta 0:43:00 NoneType None\n"
            "timedelta 0:50:01 int 80\n");
}

}  // namespace
}  // namespace cm::exporting
