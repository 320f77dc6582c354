// Finish-line stations as separate processes on one program folder: two
// stations typing the same runners, a station killed abruptly in the
// middle of a run of entries, whose journal then rebuilds the table, and
// round after round of stations killed at random points of their writes.
//
// CORRIMETA_CRASH_ROUNDS sets the number of random rounds (a few in the
// test suite; bench/crash-rounds runs many and prints the figures).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "archive/process.h"
#include "results/journalrestore.h"
#include "tests/archive/stoppingenv.h"
#include "tests/results/finishfolder.h"

namespace cm {
namespace {

using test::FinishFolder;
using test::Station;

constexpr long long kRace = 4;
constexpr int kRunners = 60;

// Athletes 1..kRunners with bibs "1".."60"; every third woman, every fifth
// one not registered, every seventh registered but not paid.
void Season(FinishFolder& f) {
  f.AddRace(kRace, "Notturna");
  for (int i = 1; i <= kRunners; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), i % 3 ? "M" : "F", std::to_string(30 + 5 * (i % 9)),
                 std::to_string(i));
    if (i % 5) f.Register(1000 + i, kRace, i, i % 7 != 0);
  }
}

// A station running in a copy of this process (Linux only), reporting
// through a pipe one line per entry it saw done.
struct ReportingChild {
  Pipe report;
  std::unique_ptr<ChildProcess> process;
};

std::unique_ptr<ReportingChild> Spawn(const std::function<void(Pipe& report)>& body) {
  auto child = std::make_unique<ReportingChild>();
  if (!child->report.status().ok()) return nullptr;
  Pipe& report = child->report;
  const Status st = RunInChild(
      [&report, &body] {
        report.CloseReadEnd();
        body(report);
        return true;
      },
      &child->process);
  if (!st.ok()) return nullptr;
  child->report.CloseWriteEnd();  // the copy holds its own: the report ends when the copy does
  return child;
}

std::string Line(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Line(const char* format, ...) {
  char buf[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  return buf;
}

std::vector<std::string> ReadLines(Pipe& in, size_t stopAfter = SIZE_MAX, const std::function<void()>& atStop = {}) {
  std::vector<std::string> lines;
  std::string l;
  while (in.ReadLine(&l)) {
    lines.push_back(l);
    if (lines.size() == stopAfter && atStop) atStop();
  }
  return lines;
}

int ExitCode(ReportingChild& child) {
  ChildExit exit;
  if (!child.process->Wait(&exit).ok() || !exit.exited) return 100;
  return exit.code;
}

// Each station types every runner, one in increasing order and the other in
// decreasing order, as fast as it can, both starting at the same moment
// (each waits until the parent lets both go): every runner is stored once,
// with one numbering shared by the two stations, and each station stored
// some of them, so the two really typed at the same time.
TEST(StationsTest, TwoProcessesTypingTheSameRunnersStoreEachOnce) {
  FinishFolder f;
  Season(f);
  Pipe go;
  ASSERT_TRUE(go.status().ok()) << go.status().message();
  auto station = [&](bool up) {
    return [&f, &go, up](Pipe& report) {
      go.CloseWriteEnd();
      Archive archive;
      archive.SetLockRetry(1, 5000);
      Station s(archive, f, kRace);
      char c;
      size_t got = 1;
      if (!go.Read(&c, 1, &got).ok() || got != 0) return;  // the parent closes its end: go
      for (int k = 1; k <= kRunners; ++k) {
        const int bib = up ? k : kRunners + 1 - k;
        FinishLine::Result r = s.Type(std::to_string(bib));
        const char* what = r.outcome == FinishLine::Outcome::kRecorded    ? "recorded"
                           : r.outcome == FinishLine::Outcome::kAlreadyIn ? "already"
                                                                          : "failed";
        (void)report.Write(Line("%d %s %s\n", bib, what, r.status.message().c_str()));
        // The moment between two runners an operator always has: a station
        // typing with none at all would take the race's lock again before
        // the other's next try, and keep it for the whole run.
        Env::Default()->SleepMillis(2);
      }
    };
  };
  const auto a = Spawn(station(true));
  const auto b = Spawn(station(false));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  go.CloseReadEnd();
  go.CloseWriteEnd();
  const std::vector<std::string> ra = ReadLines(a->report);
  const std::vector<std::string> rb = ReadLines(b->report);
  EXPECT_EQ(ExitCode(*a), 0);
  EXPECT_EQ(ExitCode(*b), 0);
  ASSERT_EQ(ra.size(), size_t(kRunners));
  ASSERT_EQ(rb.size(), size_t(kRunners));

  std::map<std::string, int> recordedBy;
  for (const auto* lines : {&ra, &rb}) {
    int recorded = 0;
    for (const std::string& l : *lines) {
      EXPECT_EQ(l.find("failed"), std::string::npos) << l;
      if (l.find(" recorded") != std::string::npos) ++recordedBy[l.substr(0, l.find(' '))], ++recorded;
    }
    EXPECT_GT(recorded, 0) << (lines == &ra ? "the first" : "the second") << " station recorded no runner";
  }
  const std::vector<ArrivalRecord> stored = f.Arrivals(kRace);
  ASSERT_EQ(stored.size(), size_t(kRunners)) << "no runner lost, none stored twice";
  std::set<std::string> bibs;
  std::vector<long long> overall, men, women;
  for (const ArrivalRecord& r : stored) {
    bibs.insert(r.pettorale);
    EXPECT_EQ(recordedBy[r.pettorale], 1) << "bib " << r.pettorale << " reported done by exactly one station";
    overall.push_back(r.ordArrivo);
    if (r.ordArrU) men.push_back(r.ordArrU);
    if (r.ordArrD) women.push_back(r.ordArrD);
    EXPECT_EQ(r.ordArrU != 0, r.iscritto && r.sesso == "M");
    EXPECT_EQ(r.ordArrD != 0, r.iscritto && r.sesso == "F");
  }
  EXPECT_EQ(bibs.size(), size_t(kRunners));
  // One numbering: 1..n without a gap or a number taken twice, per kind.
  for (auto* numbers : {&overall, &men, &women}) {
    std::sort(numbers->begin(), numbers->end());
    for (size_t i = 0; i < numbers->size(); ++i) EXPECT_EQ((*numbers)[i], static_cast<long long>(i + 1));
  }
  // The journal the two stations shared holds the table.
  Archive archive;
  RaceJournal journal(archive, f.Journals(), kRace);
  JournalContents c;
  ASSERT_TRUE(journal.Read(&c).ok());
  EXPECT_EQ(c.unreadable, 0);
  EXPECT_EQ(c.lines.size(), size_t(kRunners));
  std::vector<ArrivalRecord> journalled;
  for (const auto& a2 : ReplayJournal(c.lines, kRace)) journalled.push_back(a2.record);
  std::sort(journalled.begin(), journalled.end(),
            [](const ArrivalRecord& x, const ArrivalRecord& y) { return x.ordArrivo < y.ordArrivo; });
  EXPECT_EQ(journalled, stored);
}

// A station killed in the middle of a run of entries: every entry it
// reported done is in the table or in the journal, and the journal brings
// a table restored from before the run back to all of them, exactly.
TEST(StationsTest, AStationKilledMidRunLosesNothingItReportedDone) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    FinishFolder f;
    Season(f);
    const std::string empty = test::ReadFile(f.Table("Arrivi"));
    const auto child = Spawn(
        [&f](Pipe& report) {
          Archive archive;
          Station s(archive, f, kRace);
          for (int pass = 0; pass < 100; ++pass)
            for (int k = 1; k <= kRunners; ++k) {
              FinishLine::Result r = s.Type(std::to_string(k), "10:" + std::to_string(10 + k % 50) + ":00");
              if (r.outcome != FinishLine::Outcome::kRecorded) continue;
              (void)report.Write(FormatJournalLine(s.journal.Line(JournalAction::kArrivo, r.record)) + "\n");
            }
        });
    ASSERT_TRUE(child);
    // Killed after a different number of reports each round, while it types on.
    const std::vector<std::string> lines =
        ReadLines(child->report, size_t(12 + 17 * round), [&child] { ASSERT_TRUE(child->process->Kill().ok()); });
    ChildExit exit;
    ASSERT_TRUE(child->process->Wait(&exit).ok());
    ASSERT_TRUE(exit.killed);
    std::vector<ArrivalRecord> reported;
    for (const std::string& l : lines) {
      JournalContents c = ParseJournal(l + "\n");
      ASSERT_EQ(c.lines.size(), 1u) << l;
      reported.push_back(c.lines[0].record);
    }
    ASSERT_GE(reported.size(), size_t(12 + 17 * round));

    Archive archive;
    RaceJournal journal(archive, f.Journals(), kRace);
    JournalContents c;
    ASSERT_TRUE(journal.Read(&c).ok());
    const std::vector<JournalArrival> journalled = ReplayJournal(c.lines, kRace);
    const std::vector<ArrivalRecord> table = f.Arrivals(kRace);
    for (const ArrivalRecord& r : reported) {
      const bool inTable = std::find(table.begin(), table.end(), r) != table.end();
      const bool inJournal = std::any_of(journalled.begin(), journalled.end(),
                                         [&](const JournalArrival& j) { return j.record == r; });
      EXPECT_TRUE(inTable || inJournal) << "bib " << r.pettorale;
    }
    // At most the entry being written when the process died is in the
    // journal without having been reported.
    EXPECT_LE(journalled.size(), reported.size() + 1);

    // The table as an older backup had it: empty. The journal restores it.
    test::WriteFile(f.Table("Arrivi"), empty);
    Station s(archive, f, kRace);
    const std::vector<JournalArrival> missing = MissingArrivals(journalled, s.arrivi);
    EXPECT_EQ(missing.size(), journalled.size());
    std::vector<ArrivalRecord> records;
    for (const auto& m : missing) records.push_back(m.record);
    ASSERT_TRUE(RestoreArrivals(s.arrivi, s.journal, s.line->race().scoring, records).ok());
    const std::vector<ArrivalRecord> restored = f.Arrivals(kRace);
    for (const ArrivalRecord& r : reported)
      EXPECT_NE(std::find(restored.begin(), restored.end(), r), restored.end()) << "bib " << r.pettorale;
    EXPECT_LE(restored.size(), reported.size() + 1);
    // And the restored table takes the next entry where the run stopped.
    s.line->CatchUp();
    const NextArrivalNumbers next = s.line->NextNumbers();
    EXPECT_EQ(next.overall, static_cast<long long>(restored.size() + 1));
  }
}

int Rounds(int suite) {
  const char* v = std::getenv("CORRIMETA_CRASH_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : suite;
}

// Round after round, two stations type the same runners at the same moment
// and both are killed at random: one stopped at a step of the writes of a
// random entry (the journal line, the record, its end mark, the header
// count; each step in turn), the other killed from outside after a random
// number of entries. Then the
// journal restores what the table lacks and a station types every runner
// again. Every entry a station reported done is in the table, exactly as
// reported; no runner is stored twice; no two arrivals share an overall,
// men's or women's number.
TEST(StationsTest, StationsKilledAtRandomLoseNothingStoreNothingTwiceShareNoNumber) {
  const int rounds = Rounds(3);
  std::mt19937 random(20260517);
  long bytesPerEntry = 0;
  {
    FinishFolder scratch;
    Season(scratch);
    test::StoppingEnv counting;
    Archive archive(&counting);
    Station s(archive, scratch, kRace);
    ASSERT_EQ(s.Type("1").outcome, FinishLine::Outcome::kRecorded);
    const long first = counting.written();
    ASSERT_EQ(s.Type("2").outcome, FinishLine::Outcome::kRecorded);
    bytesPerEntry = counting.written() - first;
    ASSERT_GT(first, 0);
  }
  int killed = 0, acknowledged = 0, lost = 0, twice = 0, shared = 0, restoredInAll = 0;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    FinishFolder f;
    Season(f);
    Pipe go;
    ASSERT_TRUE(go.status().ok());
    // The first station stops at one step of the writes of one of its
    // entries, a different step each round: before its record, within it,
    // with the record but not its first byte over the end mark, with the
    // whole record but not the header count, with the date but not the
    // count, with the count; half way through its journal line; or at any
    // byte at all.
    test::StoppingEnv stopping;
    const long entry = std::uniform_int_distribution<long>(0, 20)(random);
    switch (round % 8) {
      case 0: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry + 1, 1); break;        // whole record, no count
      case 1: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry, 1 << 20); break;      // all but its first byte
      case 2: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry + 2, 3); break;        // the date, not the count
      case 3: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry, 0); break;            // nothing of the record
      case 4: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry, 40); break;           // part of the record
      case 5: stopping.StopAtWrite("Arrivi.Dbf", 3 * entry + 2, 7); break;        // the count too
      case 6: stopping.StopAtWrite("Gara_4.csv", entry, 60); break;               // half a journal line
      default: stopping.StopAfter(std::uniform_int_distribution<long>(0, kRunners * bytesPerEntry)(random));
    }
    auto station = [&](bool up, Env* env) {
      return [&f, &go, up, env](Pipe& report) {
        go.CloseWriteEnd();
        Archive archive(env);
        archive.SetLockRetry(2, 60000);
        Station s(archive, f, kRace);
        char c;
        size_t got = 1;
        if (!go.Read(&c, 1, &got).ok() || got != 0) return;
        for (int k = 1; k <= kRunners; ++k) {
          const int bib = up ? k : kRunners + 1 - k;
          FinishLine::Result r = s.Type(std::to_string(bib), "10:" + std::to_string(10 + bib % 50) + ":00");
          if (r.outcome == FinishLine::Outcome::kRecorded)
            (void)report.Write("R" + FormatJournalLine(s.journal.Line(JournalAction::kArrivo, r.record)) + "\n");
          else
            (void)report.Write("-" + std::to_string(bib) + "\n");
        }
      };
    };
    const auto a = Spawn(station(true, &stopping));
    const auto b = Spawn(station(false, Env::Default()));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    go.CloseReadEnd();
    go.CloseWriteEnd();
    // The second is killed from outside after a random number of entries.
    const size_t killAfter = std::uniform_int_distribution<size_t>(1, kRunners)(random);
    std::vector<std::string> lines = ReadLines(b->report, killAfter, [&b] { (void)b->process->Kill(); });
    for (const std::string& l : ReadLines(a->report)) lines.push_back(l);
    for (const auto* child : {&a, &b}) {
      ChildExit exit;
      ASSERT_TRUE((*child)->process->Wait(&exit).ok());
      killed += exit.killed;
    }
    std::vector<ArrivalRecord> reported;
    for (const std::string& l : lines) {
      if (l.empty() || l[0] != 'R') continue;
      JournalContents c = ParseJournal(l.substr(1) + "\n");
      ASSERT_EQ(c.lines.size(), 1u) << l;
      reported.push_back(c.lines[0].record);
    }
    acknowledged += static_cast<int>(reported.size());

    // The journal restores what the table lacks; then every runner is typed again.
    Archive archive;
    Station s(archive, f, kRace);
    JournalContents c;
    Status read = s.journal.Read(&c);
    ASSERT_TRUE(read.ok() || read.IsNotFound()) << read.message();
    std::vector<ArrivalRecord> missing;
    for (const auto& m : MissingArrivals(ReplayJournal(c.lines, kRace), s.arrivi))
      if (!m.deleted) missing.push_back(m.record);
    RestoreResult restored;
    ASSERT_TRUE(RestoreArrivals(s.arrivi, s.journal, s.line->race().scoring, missing, &restored).ok());
    restoredInAll += static_cast<int>(restored.added.size());
    auto count = [&](const std::vector<ArrivalRecord>& table) {
      std::map<std::string, int> bibs;
      std::map<long long, int> overall, men, women;
      for (const ArrivalRecord& r : table) {
        ++bibs[r.pettorale];
        ++overall[r.ordArrivo];
        if (r.ordArrU) ++men[r.ordArrU];
        if (r.ordArrD) ++women[r.ordArrD];
      }
      for (const ArrivalRecord& r : reported)
        if (std::find(table.begin(), table.end(), r) == table.end()) {
          ++lost;
          ADD_FAILURE() << "bib " << r.pettorale << " reported done, not in the table as reported";
        }
      for (const auto& [bib, n] : bibs) twice += n > 1;
      for (const auto* numbers : {&overall, &men, &women})
        for (const auto& [number, n] : *numbers) shared += n > 1;
    };
    count(f.Arrivals(kRace));
    s.line->CatchUp();
    s.next = s.line->NextNumbers();
    for (int k = 1; k <= kRunners; ++k) {
      const FinishLine::Result r = s.Type(std::to_string(k));
      EXPECT_NE(r.outcome, FinishLine::Outcome::kFailed) << r.status.message();
    }
    const std::vector<ArrivalRecord> table = f.Arrivals(kRace);
    count(table);
    EXPECT_EQ(table.size(), size_t(kRunners));
  }
  std::printf(
      "finish-line stations killed at random: %d rounds, %d stations killed, %d entries acknowledged, %d restored "
      "from the journal, %d acknowledged lost, %d stored twice, %d numbers shared\n",
      rounds, killed, acknowledged, restoredInAll, lost, twice, shared);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(shared, 0);
}

}  // namespace
}  // namespace cm
