// Chip-timing files: times in the forms makers write them, files of every
// separator and column order read with the format guessed or remembered,
// the first read of each tag after the start, and those reads recorded at
// the place their times give them among arrivals typed by hand.

#include "results/chipreads.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "results/finishline.h"
#include "tests/results/finishfolder.h"

namespace cm {
namespace {

using test::FinishFolder;
using test::Station;
using Outcome = FinishLine::Outcome;

constexpr int H(int h, int m, int s, int ms = 0) { return ((h * 60 + m) * 60 + s) * 1000 + ms; }

TEST(ChipTime, TheFormsMakersWrite) {
  struct Case {
    const char* text;
    int millis;
  } cases[] = {
      {"10:01:02", H(10, 1, 2)},
      {"9:01:02", H(9, 1, 2)},
      {"10:01:02.345", H(10, 1, 2, 345)},
      {"10:01:02,3", H(10, 1, 2, 300)},
      {"10:01:02.34567", H(10, 1, 2, 345)},
      {"2026-05-17 10:01:02.5", H(10, 1, 2, 500)},
      {"2026-05-17T23:59:59Z", H(23, 59, 59)},
      {"17/05/2026 00:00:01", H(0, 0, 1)},
      {"24:00:00", -1},
      {"10:60:00", -1},
      {"10:00:60", -1},
      {"123:00:00", -1},
      {"10:01", -1},
      {"10:01:023", -1},
      {"", -1},
      {"E2004711", -1},
  };
  for (const Case& c : cases) EXPECT_EQ(ChipTimeMillis(c.text), c.millis) << c.text;
}

TEST(ChipFile, EveryLayoutReadWithTheFormatGuessed) {
  struct Case {
    const char* what;
    const char* bytes;
    ChipFormat format;  // the one guessed
    std::vector<std::string> codes;
    std::vector<int> millis;
    std::vector<std::string> readers;
    int unreadable;
  } cases[] = {
      {"semicolons, header, reader",
       "Tag;Ora;Antenna\r\nE200A1;10:00:01.250;1\r\nE200B2;10:00:03.000;2\r\n",
       {';', 1, 2, 3, 1},
       {"E200A1", "E200B2"},
       {H(10, 0, 1, 250), H(10, 0, 3)},
       {"1", "2"},
       0},
      {"commas, time first, quoted, byte-order mark",
       "\xEF\xBB\xBF\"10:00:01\",\"0000123\"\n\"10:00:02\",\"0000124\"\n",
       {',', 2, 1, 0, 0},
       {"0000123", "0000124"},
       {H(10, 0, 1), H(10, 0, 2)},
       {"", ""},
       0},
      {"tabs, date and time in one column, a line cut short",
       "1\tA0001\t2026-05-17 10:00:01.1\n2\tA0002\t2026-05-17 10:00:0",
       {'\t', 1, 3, 0, 0},
       {"1"},
       {H(10, 0, 1, 100)},
       {""},
       1},
      {"blanks, runs of them, an empty line",
       "A0001   10:00:01  3\n\nA0002 10:00:02 3\n",
       {' ', 1, 2, 3, 0},
       {"A0001", "A0002"},
       {H(10, 0, 1), H(10, 0, 2)},
       {"3", "3"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChipFormat f = GuessChipFormat(c.bytes);
    EXPECT_EQ(f.separator, c.format.separator);
    EXPECT_EQ(f.codeColumn, c.format.codeColumn);
    EXPECT_EQ(f.timeColumn, c.format.timeColumn);
    EXPECT_EQ(f.readerColumn, c.format.readerColumn);
    EXPECT_EQ(f.headerLines, c.format.headerLines);
    const ChipFile file = ParseChipReads(c.bytes, c.format);
    std::vector<std::string> codes, readers;
    std::vector<int> millis;
    for (const auto& r : file.reads) {
      codes.push_back(r.code);
      millis.push_back(r.millis);
      readers.push_back(r.reader);
    }
    EXPECT_EQ(codes, c.codes);
    EXPECT_EQ(millis, c.millis);
    EXPECT_EQ(readers, c.readers);
    EXPECT_EQ(file.unreadable, c.unreadable);
  }
  // The time of day of a read, its fraction of the second cut off.
  EXPECT_EQ((ChipRead{"x", H(9, 5, 7, 999), "", 1}).Time(), "09:05:07");
}

TEST(ChipFile, TheFormatIsRememberedForFilesOfTheSameShape) {
  test::TempDir dir;
  Settings settings(dir / "Corrimeta.Ini");
  const std::string maker = "Tag;Ora;Antenna\r\nE200A1;10:00:01;1\r\n";
  const std::string other = "E200A1,10:00:01\n";
  const ChipFormat guessed = GuessChipFormat(maker);
  const std::string shape = ChipFileShape(maker, guessed);
  EXPECT_EQ(shape, "Tag;Ora;Antenna");
  EXPECT_EQ(ChipFileShape(other, GuessChipFormat(other)), "virgola:2");
  EXPECT_EQ(RememberedChipFormat(settings, shape, guessed), guessed) << "nothing remembered yet";
  ChipFormat chosen = guessed;
  chosen.readerColumn = 0;  // the user said the antenna does not matter
  ASSERT_TRUE(RememberChipFormat(settings, shape, chosen).ok());
  Settings again(dir / "Corrimeta.Ini");
  EXPECT_EQ(RememberedChipFormat(again, shape, guessed), chosen);
  EXPECT_EQ(RememberedChipFormat(again, "virgola:2", GuessChipFormat(other)), GuessChipFormat(other));
  // The text kept, and what is refused when read back.
  EXPECT_EQ(ChipFormatText(chosen), "separatore=puntoevirgola codice=1 ora=2 lettore=0 intestazione=1");
  ChipFormat f;
  for (const char* bad : {"", "separatore=pipe codice=1 ora=2 lettore=0 intestazione=0",
                          "separatore=tab codice=2 ora=2 lettore=0 intestazione=0",
                          "separatore=tab codice=1 ora=2 lettore=0", "separatore=tab codice=x ora=2 lettore=0 intestazione=0"})
    EXPECT_FALSE(ParseChipFormatText(bad, &f)) << bad;
}

TEST(ChipFile, TheFirstReadOfEachTagAfterTheStartAndTheGap) {
  const int start = H(9, 30, 0);
  std::vector<ChipRead> reads = {
      {"A", H(9, 29, 50), "", 1},  // tried at the desk before the start
      {"A", H(9, 30, 2), "", 2},   // the start line, within the gap
      {"B", H(10, 5, 0), "", 3},
      {"A", H(10, 1, 0), "", 4},   // A's arrival, written after B's in the file
      {"A", H(10, 1, 0, 400), "", 5},  // the same crossing read again
      {"C", H(10, 5, 0), "", 6},   // same time as B: file order
      {"B", H(10, 7, 0), "", 7},
  };
  ChipSelection s = FirstReads(reads, start, 60);
  std::vector<std::string> codes;
  for (const auto& r : s.firsts) codes.push_back(r.code + "@" + std::to_string(r.line));
  EXPECT_EQ(codes, (std::vector<std::string>{"A@4", "B@3", "C@6"}));
  EXPECT_EQ(s.beforeStart, 2);
  EXPECT_EQ(s.repeats, 2);
  s = FirstReads(reads, start, 0);
  EXPECT_EQ(s.firsts.front().line, 2) << "without a gap the start line's read counts";
}

// Arrivals typed by hand while the timing system reads others: imported,
// each takes the place its time gives it, and the race is the race typed
// in the order of the times; importing the file again adds nothing.
TEST(ChipImport, ReadsMergeWithTypedArrivalsByTime) {
  auto setUp = [](FinishFolder& f) {
    f.AddRace(5, "Corri al Lago");
    f.AddAthlete(1, "Rossi Mario", "M", "40", "1", "TAG0000001");
    f.AddAthlete(2, "Bianchi Anna", "F", "35", "2", "TAG0000002");
    f.AddAthlete(3, "Verdi Luca", "M", "50", "3", "TAG0000003");
    f.AddAthlete(5, "Gialli Marco", "M", "70", "5", "TAG0000005");
    f.AddAthlete(6, "Russo Sara", "F", "", "6", "TAG0000006");
    for (long long id : {1, 2, 3, 5, 6}) f.Register(100 + id, 5, id, id != 3);
  };
  FinishFolder merged, typed;
  setUp(merged);
  setUp(typed);
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive archive{Env::Default(), &clock};
  // Bibs 1 and 6 typed by hand, the others read by the timing system; the
  // reference race has them all typed in the order of their times.
  struct Arrival {
    const char* bib;
    const char* at;
    bool chip;
  } race[] = {
      {"1", "10:00:05", false}, {"5", "10:00:10", true}, {"99", "10:00:15", true},
      {"2", "10:00:20", true},  {"3", "10:00:30", true}, {"6", "10:00:40", false},
  };
  {
    Station s(archive, typed, 5);
    for (const Arrival& a : race) {
      const Outcome o = s.Type(a.bib, a.at).outcome;
      EXPECT_TRUE(o == Outcome::kRecorded || o == Outcome::kPending) << a.bib;
    }
  }
  Station s(archive, merged, 5);
  for (const Arrival& a : race)
    if (!a.chip) {
      ASSERT_EQ(s.Type(a.bib, a.at).outcome, Outcome::kRecorded);
    }
  for (int round = 0; round < 2; ++round) {
    for (const Arrival& a : race) {
      if (!a.chip) continue;
      FinishLine::Entry e{a.bib, "09:30:00", a.at, s.next, true};
      FinishLine::Result r = s.line->RecordByTime(e);
      s.next = r.next;
      if (round == 1) {
        EXPECT_EQ(r.outcome, Outcome::kAlreadyIn) << a.bib << " imported again";
      } else {
        EXPECT_TRUE(r.outcome == Outcome::kRecorded || r.outcome == Outcome::kPending) << a.bib << r.status.message();
      }
    }
  }
  EXPECT_EQ(merged.Arrivals(5), typed.Arrivals(5));
  PendingContents mergedPending, typedPending;
  ASSERT_TRUE(ReadPending(s.journal, &mergedPending).ok());
  Station t(archive, typed, 5);
  ASSERT_TRUE(ReadPending(t.journal, &typedPending).ok());
  const auto a = OpenPending(mergedPending.lines, 5), b = OpenPending(typedPending.lines, 5);
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  EXPECT_EQ(a[0].ordArrivo, b[0].ordArrivo) << "the unknown tag keeps the place its time gives";
  EXPECT_EQ(a[0].ordArrivo, 3);
  EXPECT_EQ(s.line->NextNumbers(), t.line->NextNumbers());
}

// The preview of a file: tags mapped to athletes through the wristband
// code, or the bib; what is new, already in, or nobody's; imported, then
// imported again as the file grew: only the new reads are added, also
// after the unknown tag was assigned to its runner.
TEST(ChipImport, APlanOfNewAlreadyAndUnknownReadsAndAGrowingFile) {
  FinishFolder f;
  f.AddRace(5, "Corri al Lago");
  f.AddAthlete(1, "Rossi Mario", "M", "40", "1", "TAG0000001");
  f.AddAthlete(2, "Bianchi Anna", "F", "35", "2", "TAG0000002");
  f.AddAthlete(3, "Verdi Luca", "M", "50", "3");  // no wristband: read by the bib
  f.AddAthlete(4, "Neri Paolo", "M", "", "4", "TAG0000004");
  for (long long id : {1, 2, 3, 4}) f.Register(100 + id, 5, id, true);
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive archive{Env::Default(), &clock};
  Station s(archive, f, 5);
  ASSERT_EQ(s.Type("2", "10:00:30").outcome, Outcome::kRecorded);  // typed by hand

  std::string file = "TAG0000001;10:00:10.5;1\nTAG0000002;10:00:29;1\n3;10:00:20;2\nTAG9999999;10:00:25;1\n"
                     "TAG0000001;10:00:11;2\n";
  auto plan = [&] {
    const ChipFile read = ParseChipReads(file, GuessChipFormat(file));
    return s.line->PlanReads(FirstReads(read.reads, H(9, 30, 0), 30).firsts);
  };
  using Kind = FinishLine::PlannedRead::Kind;
  std::vector<FinishLine::PlannedRead> p = plan();
  ASSERT_EQ(p.size(), 4u);
  std::vector<std::string> rows;
  for (const auto& r : p)
    rows.push_back(r.read.code + ">" + r.typed + ":" + r.nome + ":" +
                   (r.kind == Kind::kNew ? "nuovo" : r.kind == Kind::kAlready ? "gia" : "ignoto"));
  EXPECT_EQ(rows, (std::vector<std::string>{"TAG0000001>1:Rossi Mario:nuovo", "3>3:Verdi Luca:nuovo",
                                            "TAG9999999>TAG9999999::ignoto", "TAG0000002>2:Bianchi Anna:gia"}));
  FinishLine::ImportResult r = s.line->ImportReads(p, "09:30:00", s.next, true);
  ASSERT_TRUE(r.status.ok()) << r.status.message();
  EXPECT_EQ(r.recorded, 2);
  EXPECT_EQ(r.pending, 1);
  EXPECT_EQ(r.already, 1);
  s.next = r.next;
  std::vector<std::string> order;
  for (const auto& a : f.Arrivals(5))
    order.push_back(std::to_string(a.ordArrivo) + ":" + a.pettorale + "@" + a.oraEnd);
  EXPECT_EQ(order, (std::vector<std::string>{"1:1@10:00:10", "2:3@10:00:20", "4:2@10:00:30"}))
      << "the unknown tag holds place 3";

  // The unknown tag was Neri's; the file grows; imported again.
  ASSERT_EQ(s.line->Resolve(3, 4).outcome, Outcome::kRecorded);
  file += "TAG0000004;10:00:50;1\n";  // Neri again, later: a repeat
  file += "TAG0000002;10:01:00;1\n";
  p = plan();
  for (const auto& row : p) EXPECT_EQ(row.kind, Kind::kAlready) << row.read.code;
  f.AddAthlete(6, "Russo Sara", "F", "", "6", "TAG0000006");
  f.Register(106, 5, 6, true);
  file += "TAG0000006;10:00:40;1\n";
  p = plan();
  r = s.line->ImportReads(p, "09:30:00", s.next, true);
  EXPECT_EQ(r.recorded, 1);
  EXPECT_EQ(r.already, 5);
  order.clear();
  for (const auto& a : f.Arrivals(5)) order.push_back(std::to_string(a.ordArrivo) + ":" + a.pettorale);
  EXPECT_EQ(order, (std::vector<std::string>{"1:1", "2:3", "3:4", "4:2", "5:6"}));
}

// Another station typing the same race hears that an imported read moved
// the men's positions, and gives none twice.
TEST(ChipImport, AnInsertionElsewhereMovesTheOtherStationsNumbers) {
  FinishFolder f;
  f.AddRace(5, "Corri al Lago");
  for (long long id : {1, 2, 3, 4}) {
    f.AddAthlete(id, "Atleta " + std::to_string(id), "M", "", std::to_string(id));
    f.Register(100 + id, 5, id, true);
  }
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive mineArchive{Env::Default(), &clock}, otherArchive{Env::Default(), &clock};
  Station mine(mineArchive, f, 5), other(otherArchive, f, 5);
  ASSERT_EQ(mine.Type("1", "10:00:10").outcome, Outcome::kRecorded);   // man 1
  ASSERT_EQ(other.Type("2", "10:00:20").outcome, Outcome::kRecorded);  // man 2
  FinishLine::Entry e{"3", "09:30:00", "10:00:05", mine.next, true};
  ASSERT_EQ(mine.line->RecordByTime(e).outcome, Outcome::kRecorded);  // read before both: man 1
  const FinishLine::Result r = other.Type("4", "10:00:30");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.ordArrU, 4) << "after the three men the table holds now";
  EXPECT_EQ(r.record.ordArrivo, 4);
  std::vector<long long> men;
  for (const auto& a : f.Arrivals(5)) men.push_back(a.ordArrU);
  EXPECT_EQ(men, (std::vector<long long>{1, 2, 3, 4}));
}

}  // namespace
}  // namespace cm
