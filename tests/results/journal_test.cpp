// The finish-line journal: its CSV form read back exactly (and by Python's
// csv module), lines cut by a crash, lines that are not journal lines, the
// replay into the last state of each arrival, and the restore of the
// arrivals a table lacks.

#include "results/journal.h"
#include "results/pending.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "results/journalrestore.h"
#include "tests/results/finishfolder.h"

namespace cm {
namespace {

using test::FinishFolder;
using test::Station;

ArrivalRecord Sample() {
  ArrivalRecord r;
  r.idGara = 12;
  r.gara = "Corsa \"della\" Rocca; 10 km";
  r.idTrofeo = 3;
  r.trofeo = "=SOMMA(A1:A9)";
  r.idAtleta = 40;
  r.nomeAtlet = "D'Amico Nicolò";
  r.sesso = "F";
  r.categoria = "40";
  r.idGruppo = 7;
  r.email = "+39@corrimeta.test";
  r.pettorale = "123";
  r.bracciale = "";
  r.ordArrivo = 17;
  r.ordArrU = 0;
  r.ordArrD = 4;
  r.oraStart = "09:30:00";
  r.oraEnd = "10:12:45";
  r.iscritto = true;
  r.punteggio = -9999;
  r.note = "'caduta' al km 3";
  return r;
}

TEST(JournalFormatTest, LinesReadBackExactlyWhateverTheTexts) {
  JournalLine a{"17-05-2026", "10:12:46", JournalAction::kArrivo, Sample()};
  JournalLine b = a;
  b.action = JournalAction::kCorrezione;
  b.record.note = "-";
  b.record.nomeAtlet = "@squadra";
  JournalLine c = a;
  c.action = JournalAction::kCancellazione;
  c.record.note = "";
  c.data = "-05-2026";  // edited by hand: guarded and read back like any text
  std::string bytes = "\xEF\xBB\xBF" + JournalHeader() + "\r\n";
  for (const auto* l : {&a, &b, &c}) bytes += FormatJournalLine(*l) + "\r\n";
  JournalContents got = ParseJournal(bytes);
  EXPECT_EQ(got.unreadable, 0);
  ASSERT_EQ(got.lines.size(), 3u);
  EXPECT_EQ(got.lines[0], a);
  EXPECT_EQ(got.lines[1], b);
  EXPECT_EQ(got.lines[2], c);
  // No text can start a formula in a spreadsheet.
  for (const char* field : {";=SOMMA", ";+39", ";@squadra", ";-;"}) EXPECT_EQ(bytes.find(field), std::string::npos) << field;
}

TEST(JournalFormatTest, ALineCutShortAndForeignLinesAreLeftOut) {
  JournalLine a{"17-05-2026", "10:12:46", JournalAction::kArrivo, Sample()};
  const std::string good = FormatJournalLine(a) + "\r\n";
  std::string bytes = JournalHeader() + "\r\n" + good + "una riga scritta a mano\r\n" + good;
  std::string numbers = FormatJournalLine(a);
  numbers.replace(numbers.find(";17;"), 4, ";diciassette;");
  bytes += numbers + "\r\n";
  bytes += "\r\n";
  bytes += good.substr(0, good.size() / 2);  // cut by a crash
  JournalContents got = ParseJournal(bytes);
  EXPECT_EQ(got.lines.size(), 2u);
  EXPECT_EQ(got.unreadable, 2);
  // A line break inside a text never splits a line: it is written as a blank.
  JournalLine multi = a;
  multi.record.note = "prima\r\nseconda";
  got = ParseJournal(FormatJournalLine(multi) + "\n");
  ASSERT_EQ(got.lines.size(), 1u);
  EXPECT_EQ(got.lines[0].record.note, "prima  seconda");
}

class RaceJournalTest : public ::testing::Test {
 protected:
  FinishFolder f;
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive archive{Env::Default(), &clock};
};

TEST_F(RaceJournalTest, AppendsUnderTheLockAndASpreadsheetReadsIt) {
  RaceJournal j(archive, f.Journals(), 12);
  EXPECT_EQ(j.path(), f.Journals() + "/Gara_12.csv");
  JournalContents c;
  EXPECT_TRUE(j.Read(&c).IsNotFound());
  EXPECT_FALSE(j.Append({j.Line(JournalAction::kArrivo, Sample())}).ok()) << "only under the race's lock";
  ASSERT_TRUE(j.Lock().ok());
  ASSERT_TRUE(j.Append({j.Line(JournalAction::kArrivo, Sample())}).ok());
  ArrivalRecord second = Sample();
  second.pettorale = "7";
  second.nomeAtlet = "Rossi Mario";
  second.sesso = "M";
  second.ordArrU = 9;
  second.iscritto = false;
  uint64_t before = 0;
  ASSERT_TRUE(j.Append({j.Line(JournalAction::kArrivo, second)}, &before).ok());
  j.Unlock();
  ASSERT_TRUE(j.Read(&c).ok());
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[0].data, "17-05-2026");
  EXPECT_EQ(c.lines[0].ora, "10:11:12");
  EXPECT_EQ(c.lines[0].record, Sample());
  EXPECT_EQ(c.lines[1].record, second);

  std::string out;
  ASSERT_EQ(test::RunPython(f.dir.path(), R"(
import csv, sys
with open(sys.argv[1] if len(sys.argv) > 1 else ')" + j.path() + R"(', encoding='utf-8-sig', newline='') as fh:
    rows = list(csv.reader(fh, delimiter=';'))
print(len(rows))
print(rows[0][:4])
r = rows[1]
print(r[2], r[3], r[4], r[5], r[8], r[9], r[11], r[14], r[15], r[21], r[22])
print(rows[2][5], rows[2][8], rows[2][10], rows[2][14])
)", &out), 0) << out;
  EXPECT_EQ(out,
            "3\n['Data', 'Ora', 'Azione', 'ID_GARA']\n"
            "Arrivo 12 Corsa \"della\" Rocca; 10 km 123 D'Amico Nicolò 17 4 Si -9999 '=SOMMA(A1:A9) ''caduta' al km 3\n"
            "7 Rossi Mario 9 No\n");

  // Cut back to before the second line: what a failed table write does.
  ASSERT_TRUE(j.Lock().ok());
  ASSERT_TRUE(j.CutBack(before).ok());
  j.Unlock();
  ASSERT_TRUE(j.Read(&c).ok());
  EXPECT_EQ(c.lines.size(), 1u);
}

// The file of the entries still to be assigned opens in a spreadsheet as
// the journal does: Python's csv module reads what the program wrote.
TEST_F(RaceJournalTest, TheEntriesToBeAssignedReadByPython) {
  RaceJournal j(archive, f.Journals(), 12);
  PendingLine kept;
  kept.data = "17-05-2026";
  kept.ora = "10:11:12";
  kept.idGara = 12;
  kept.ordArrivo = 7;
  kept.pettorale = "-99";  // guarded: no spreadsheet formula
  kept.oraStart = "09:30:00";
  kept.oraEnd = "10:11:09";
  PendingLine assigned = kept;
  assigned.action = PendingAction::kAssegnato;
  assigned.idAtleta = 40;
  ASSERT_TRUE(j.Lock().ok());
  ASSERT_TRUE(AppendPending(j, {kept, assigned}).ok());
  j.Unlock();
  std::string out;
  ASSERT_EQ(test::RunPython(f.dir.path(), R"(
import csv
with open(')" + j.pendingPath() + R"(', encoding='utf-8-sig', newline='') as fh:
    rows = list(csv.reader(fh, delimiter=';'))
print(len(rows))
print(rows[0])
for r in rows[1:]:
    print(r[2], r[3], r[4], r[5], r[7], r[8], r[9])
)", &out), 0) << out;
  EXPECT_EQ(out,
            "3\n['Data', 'Ora', 'Azione', 'ID_GARA', 'ORD_ARRIVO', 'PETTORALE', 'BRACCIALE', 'ORA_START', 'ORA_END', "
            "'ID_ATLETA']\nDa assegnare 12 7 '-99 09:30:00 10:11:09 0\nAssegnato 12 7 '-99 09:30:00 10:11:09 40\n");
  PendingContents back;
  ASSERT_TRUE(ReadPending(j, &back).ok());
  ASSERT_EQ(back.lines.size(), 2u);
  EXPECT_EQ(back.lines[0], kept);
  EXPECT_EQ(back.lines[1], assigned);
}

TEST_F(RaceJournalTest, ALineCutByACrashIsDroppedBeforeTheNextOne) {
  RaceJournal j(archive, f.Journals(), 12);
  ASSERT_TRUE(j.Lock().ok());
  ASSERT_TRUE(j.Append({j.Line(JournalAction::kArrivo, Sample())}).ok());
  std::string bytes = test::ReadFile(j.path());
  test::WriteFile(j.path(), bytes + FormatJournalLine(j.Line(JournalAction::kArrivo, Sample())).substr(0, 40));
  ArrivalRecord next = Sample();
  next.pettorale = "8";
  ASSERT_TRUE(j.Append({j.Line(JournalAction::kArrivo, next)}).ok());
  JournalContents c;
  ASSERT_TRUE(j.Read(&c).ok());
  EXPECT_EQ(c.unreadable, 0);
  ASSERT_EQ(c.lines.size(), 2u);
  EXPECT_EQ(c.lines[1].record, next);
}

TEST(JournalReplayTest, TheLastStateOfEachArrival) {
  auto line = [](JournalAction a, const char* bib, long long ord, const char* note = "") {
    JournalLine l{"17-05-2026", "10:00:00", a, Sample()};
    l.record.pettorale = bib;
    l.record.ordArrivo = ord;
    l.record.note = note;
    return l;
  };
  JournalLine wristband = line(JournalAction::kArrivo, "", 9);
  wristband.record.bracciale = "0A1B2C3D4E";
  JournalLine otherRace = line(JournalAction::kArrivo, "1", 1);
  otherRace.record.idGara = 13;
  JournalLine deleted = line(JournalAction::kCancellazione, "3", 3);
  deleted.ora = "10:20:00";
  const std::vector<JournalLine> lines = {
      line(JournalAction::kArrivo, "1", 1),
      line(JournalAction::kArrivo, "2", 2),
      line(JournalAction::kArrivo, "3", 3),
      line(JournalAction::kCorrezione, "1", 4, "giunto quarto"),
      deleted,
      line(JournalAction::kArrivo, "4", 5),
      line(JournalAction::kCancellazione, "4", 5),
      line(JournalAction::kArrivo, "4", 6),  // deleted by mistake, typed again
      line(JournalAction::kPunteggio, "2", 2),
      wristband,
      otherRace,
  };
  std::vector<JournalArrival> got = ReplayJournal(lines, 12);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].record.ordArrivo, 4);
  EXPECT_EQ(got[0].record.note, "giunto quarto");
  EXPECT_FALSE(got[0].deleted);
  EXPECT_TRUE(got[2].deleted);
  EXPECT_EQ(got[2].deletedWhen, "17-05-2026 10:20:00");
  EXPECT_FALSE(got[3].deleted);
  EXPECT_EQ(got[3].record.ordArrivo, 6);
  EXPECT_EQ(got[4].record.bracciale, "0A1B2C3D4E");
}

// The journal rebuilds the race's arrivals exactly after the table lost
// them, never twice, and another race's arrivals are not touched.
TEST_F(RaceJournalTest, RestoreBringsBackExactlyWhatTheTableLacks) {
  f.AddRace(12, "Corsa della Rocca");
  f.AddRace(13, "Corsa della Rocca");
  for (int i = 1; i <= 6; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), i % 2 ? "M" : "F", "40", std::to_string(i));
    f.Register(100 + i, 12, i, i != 3);
  }
  Station s(archive, f, 12);
  for (int i = 1; i <= 6; ++i) ASSERT_EQ(s.Type(std::to_string(i), "10:0" + std::to_string(i) + ":00").outcome,
                                         FinishLine::Outcome::kRecorded);
  Station other(archive, f, 13);
  ASSERT_EQ(other.Type("1").outcome, FinishLine::Outcome::kRecorded);
  {
    // A correction in the list, journalled as the window does.
    ASSERT_TRUE(s.journal.Lock().ok());
    ASSERT_NE(FindArrival(s.arrivi, 12, false, "2"), 0u);
    ArrivalRecord r = ReadArrivalRecord(s.arrivi);
    r.note = "ritirato?";
    r.oraEnd = "10:30:00";
    ASSERT_TRUE(s.journal.Append({s.journal.Line(JournalAction::kCorrezione, r)}).ok());
    ASSERT_TRUE(s.arrivi.Replace({{"NOTE", Value(r.note)}, {"ORA_END", Value(r.oraEnd)}}).ok());
    s.journal.Unlock();
  }
  const std::vector<ArrivalRecord> whole = f.Arrivals(12);
  ASSERT_EQ(whole.size(), 6u);

  // Lost: arrivals 2, 4 and 5 (emptied outside the window).
  {
    Archive a;
    Dataset ds(a, f.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof();) {
      const std::string bib = ds.Text("PETTORALE");
      if (ds.Integer("ID_GARA") == 12 && (bib == "2" || bib == "4" || bib == "5")) ASSERT_TRUE(ds.Delete().ok());
      else ds.Skip();
    }
  }
  JournalContents c;
  ASSERT_TRUE(s.journal.Read(&c).ok());
  const std::vector<JournalArrival> missing = MissingArrivals(ReplayJournal(c.lines, 12), s.arrivi);
  ASSERT_EQ(missing.size(), 3u);
  std::vector<ArrivalRecord> records;
  for (const auto& m : missing) records.push_back(m.record);
  RestoreResult restored;
  ASSERT_TRUE(RestoreArrivals(s.arrivi, s.journal, s.line->race().scoring, records, &restored).ok());
  EXPECT_EQ(restored.added.size(), 3u);
  EXPECT_EQ(restored.renumbered, 0) << "their numbers were free";
  EXPECT_EQ(f.Arrivals(12), whole);
  EXPECT_EQ(f.Arrivals(13).size(), 1u);

  // Again: nothing is missing and nothing is added twice.
  ASSERT_TRUE(s.journal.Read(&c).ok());
  EXPECT_TRUE(MissingArrivals(ReplayJournal(c.lines, 12), s.arrivi).empty());
  ASSERT_TRUE(RestoreArrivals(s.arrivi, s.journal, s.line->race().scoring, records, &restored).ok());
  EXPECT_TRUE(restored.added.empty());
  EXPECT_EQ(f.Arrivals(12), whole);
  EXPECT_EQ(c.lines.back().action, JournalAction::kRipristino);
}

// A station killed after writing an arrival's record but before raising
// the table's count: the journal holds the arrival, the table does not
// count it, and the bytes are still past the count. The restore adds it
// once: the uncounted bytes are dropped, never published beside it.
// An arrival the restore must number afresh never takes a place an entry
// still to be assigned holds: that place is the unknown runner's.
TEST_F(RaceJournalTest, RestoreNumbersAfreshPastThePlacesOfEntriesStillToAssign) {
  f.AddRace(12, "Corsa della Rocca");
  for (int i = 1; i <= 2; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), "M", "40", std::to_string(i));
    f.Register(100 + i, 12, i, true);
  }
  {
    Station s(archive, f, 12);
    ASSERT_EQ(s.Type("1").outcome, FinishLine::Outcome::kRecorded);
    // The table emptied by mistake.
    ASSERT_TRUE(s.arrivi.GoTo(1).ok());
    ASSERT_TRUE(s.arrivi.Delete().ok());
  }
  Station t(archive, f, 12);
  ASSERT_EQ(t.Type("2").record.ordArrivo, 1);                       // place 1 again: the table is empty
  ASSERT_EQ(t.Type("77").outcome, FinishLine::Outcome::kPending);  // place 2 kept for the unknown bib
  JournalContents c;
  ASSERT_TRUE(t.journal.Read(&c).ok());
  const std::vector<JournalArrival> missing = MissingArrivals(ReplayJournal(c.lines, 12), t.arrivi);
  ASSERT_EQ(missing.size(), 1u);
  ASSERT_EQ(missing[0].record.pettorale, "1");
  RestoreResult restored;
  ASSERT_TRUE(RestoreArrivals(t.arrivi, t.journal, t.line->race().scoring, {missing[0].record}, &restored).ok());
  EXPECT_EQ(restored.renumbered, 1);
  const std::vector<ArrivalRecord> table = f.Arrivals(12);
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[1].pettorale, "1");
  EXPECT_EQ(table[1].ordArrivo, 3) << "place 2 is the unknown runner's";
}

TEST_F(RaceJournalTest, RestoreAddsAnArrivalLeftPastTheCountOnce) {
  f.AddRace(12, "Corsa della Rocca");
  for (int i = 1; i <= 3; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), "M", "40", std::to_string(i));
    f.Register(100 + i, 12, i, true);
  }
  Station s(archive, f, 12);
  ASSERT_EQ(s.Type("1").outcome, FinishLine::Outcome::kRecorded);
  const std::string counted = test::ReadFile(f.Table("Arrivi"));
  ASSERT_EQ(s.Type("2").outcome, FinishLine::Outcome::kRecorded);
  // The state the kill leaves: the record and its end mark written, the
  // header (date and count) as it was.
  std::string killed = test::ReadFile(f.Table("Arrivi"));
  ASSERT_GT(killed.size(), counted.size());
  killed.replace(1, 7, counted.substr(1, 7));
  test::WriteFile(f.Table("Arrivi"), killed);

  Archive later(Env::Default(), &clock);
  Station t(later, f, 12);
  JournalContents c;
  ASSERT_TRUE(t.journal.Read(&c).ok());
  const std::vector<JournalArrival> missing = MissingArrivals(ReplayJournal(c.lines, 12), t.arrivi);
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].record.pettorale, "2");
  RestoreResult restored;
  ASSERT_TRUE(RestoreArrivals(t.arrivi, t.journal, t.line->race().scoring, {missing[0].record}, &restored).ok());
  EXPECT_EQ(restored.added.size(), 1u);
  const std::vector<ArrivalRecord> table = f.Arrivals(12);
  ASSERT_EQ(table.size(), 2u) << "bib 2 once";
  EXPECT_EQ(table[0].pettorale, "1");
  EXPECT_EQ(table[1], missing[0].record);
  // And the next entry is numbered after it.
  EXPECT_EQ(t.Type("3").record.ordArrivo, 3);
  EXPECT_EQ(f.Arrivals(12).size(), 3u);
}

// The table put back from an older backup while stations went on recording:
// the journal's arrivals that the table lacks hold numbers other arrivals
// took since. Restored, they are numbered as fresh entries would be, with
// the score of their new place; arrivals whose numbers are free keep them.
// No two arrivals of the race share an overall, men's or women's number.
TEST_F(RaceJournalTest, RestoredArrivalsNeverTakeANumberAlreadyTaken) {
  f.AddRace(12, "Corsa della Rocca");
  for (int i = 1; i <= 14; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), i % 3 ? "M" : "F", "40", std::to_string(i));
    f.Register(100 + i, 12, i, i != 7);
  }
  const std::string empty = test::ReadFile(f.Table("Arrivi"));
  std::string backup;
  {
    Station a(archive, f, 12);
    for (int i = 1; i <= 10; ++i) {
      ASSERT_EQ(a.Type(std::to_string(i)).outcome, FinishLine::Outcome::kRecorded);
      if (i == 4) backup = test::ReadFile(f.Table("Arrivi"));
    }
  }
  // The backup of arrivals 1 to 4 put back; another station records
  // runners 11 to 14, which take numbers 5 to 8 of the race.
  test::WriteFile(f.Table("Arrivi"), backup);
  Archive later(Env::Default(), &clock);
  Station b(later, f, 12);
  for (int i = 11; i <= 14; ++i) ASSERT_EQ(b.Type(std::to_string(i)).outcome, FinishLine::Outcome::kRecorded);

  JournalContents c;
  ASSERT_TRUE(b.journal.Read(&c).ok());
  const std::vector<JournalArrival> journalled = ReplayJournal(c.lines, 12);
  const std::vector<JournalArrival> missing = MissingArrivals(journalled, b.arrivi);
  ASSERT_EQ(missing.size(), 6u) << "runners 5 to 10";
  std::vector<ArrivalRecord> records;
  for (const auto& m : missing) records.push_back(m.record);
  RestoreResult restored;
  ASSERT_TRUE(RestoreArrivals(b.arrivi, b.journal, b.line->race().scoring, records, &restored).ok());
  EXPECT_EQ(restored.added.size(), 6u);
  EXPECT_GT(restored.renumbered, 0);

  const std::vector<ArrivalRecord> table = f.Arrivals(12);
  ASSERT_EQ(table.size(), 14u);
  std::set<std::string> bibs;
  std::set<long long> overall, men, women;
  const RaceScoring& scoring = b.line->race().scoring;
  for (const ArrivalRecord& r : table) {
    SCOPED_TRACE("bib " + r.pettorale);
    bibs.insert(r.pettorale);
    EXPECT_TRUE(overall.insert(r.ordArrivo).second) << "overall number " << r.ordArrivo << " taken twice";
    if (r.ordArrU) EXPECT_TRUE(men.insert(r.ordArrU).second) << "men's number " << r.ordArrU << " taken twice";
    if (r.ordArrD) EXPECT_TRUE(women.insert(r.ordArrD).second) << "women's number " << r.ordArrD << " taken twice";
    EXPECT_EQ(r.ordArrU != 0, r.iscritto && r.sesso == "M");
    EXPECT_EQ(r.ordArrD != 0, r.iscritto && r.sesso == "F");
    EXPECT_EQ(r.punteggio, CalcolaPunteggio(scoring, r.ordArrU, r.ordArrD, r.sesso, r.categoria, r.iscritto));
  }
  EXPECT_EQ(bibs.size(), 14u);
  // The arrivals restored keep everything else the journal holds.
  for (const ArrivalRecord& j : records) {
    auto it = std::find_if(table.begin(), table.end(), [&](const ArrivalRecord& r) { return r.pettorale == j.pettorale; });
    ASSERT_NE(it, table.end());
    EXPECT_EQ(it->oraEnd, j.oraEnd);
    EXPECT_EQ(it->idAtleta, j.idAtleta);
  }
  // The journal says how each was stored: its last line is the restored arrival.
  ASSERT_TRUE(b.journal.Read(&c).ok());
  for (const JournalArrival& j : ReplayJournal(c.lines, 12)) {
    auto it = std::find_if(table.begin(), table.end(), [&](const ArrivalRecord& r) { return r.pettorale == j.record.pettorale; });
    ASSERT_NE(it, table.end());
    EXPECT_EQ(*it, j.record);
  }

  // Onto an emptied table every arrival comes back with the numbers it had.
  test::WriteFile(f.Table("Arrivi"), empty);
  Archive fresh(Env::Default(), &clock);
  Station e(fresh, f, 12);
  std::vector<ArrivalRecord> all;
  for (const auto& j : ReplayJournal(c.lines, 12)) all.push_back(j.record);
  ASSERT_TRUE(RestoreArrivals(e.arrivi, e.journal, e.line->race().scoring, all, &restored).ok());
  EXPECT_EQ(restored.renumbered, 0);
  std::vector<ArrivalRecord> sorted = all;
  std::sort(sorted.begin(), sorted.end(), [](const auto& x, const auto& y) { return x.ordArrivo < y.ordArrivo; });
  EXPECT_EQ(f.Arrivals(12), sorted);
}

}  // namespace
}  // namespace cm
