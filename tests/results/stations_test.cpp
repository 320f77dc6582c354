// Finish-line stations as separate processes on one program folder: two
// stations typing the same runners, and a station killed abruptly in the
// middle of a run of entries, whose journal then rebuilds the table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <set>

#include "archive/process.h"
#include "results/journalrestore.h"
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
// decreasing order, as fast as it can: every runner is stored once, with
// one numbering shared by the two stations.
TEST(StationsTest, TwoProcessesTypingTheSameRunnersStoreEachOnce) {
  FinishFolder f;
  Season(f);
  auto station = [&](bool up) {
    return [&f, up](Pipe& report) {
      Archive archive;
      Station s(archive, f, kRace);
      for (int k = 1; k <= kRunners; ++k) {
        const int bib = up ? k : kRunners + 1 - k;
        FinishLine::Result r = s.Type(std::to_string(bib));
        const char* what = r.outcome == FinishLine::Outcome::kRecorded    ? "recorded"
                           : r.outcome == FinishLine::Outcome::kAlreadyIn ? "already"
                                                                          : "failed";
        (void)report.Write(Line("%d %s %s\n", bib, what, r.status.message().c_str()));
      }
    };
  };
  const auto a = Spawn(station(true));
  const auto b = Spawn(station(false));
  ASSERT_TRUE(a);
  ASSERT_TRUE(b);
  const std::vector<std::string> ra = ReadLines(a->report);
  const std::vector<std::string> rb = ReadLines(b->report);
  EXPECT_EQ(ExitCode(*a), 0);
  EXPECT_EQ(ExitCode(*b), 0);
  ASSERT_EQ(ra.size(), size_t(kRunners));
  ASSERT_EQ(rb.size(), size_t(kRunners));

  std::map<std::string, int> recordedBy;
  for (const auto* lines : {&ra, &rb})
    for (const std::string& l : *lines) {
      EXPECT_EQ(l.find("failed"), std::string::npos) << l;
      if (l.find(" recorded") != std::string::npos) ++recordedBy[l.substr(0, l.find(' '))];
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

}  // namespace
}  // namespace cm
