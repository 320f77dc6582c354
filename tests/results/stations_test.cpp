// Finish-line stations as separate processes on one program folder: two
// stations typing the same runners, and a station killed (SIGKILL) in the
// middle of a run of entries, whose journal then rebuilds the table.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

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

// Runs body in a child process that reports through a pipe, one line per
// entry it saw done; returns the child's pid and the pipe's reading end.
pid_t Spawn(const std::function<void(FILE* report)>& body, FILE** reading) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    FILE* out = fdopen(fds[1], "w");
    body(out);
    fclose(out);
    _exit(0);
  }
  close(fds[1]);
  *reading = fdopen(fds[0], "r");
  return pid;
}

std::vector<std::string> ReadLines(FILE* in, size_t stopAfter = SIZE_MAX, const std::function<void()>& atStop = {}) {
  std::vector<std::string> lines;
  char buf[4096];
  while (fgets(buf, sizeof buf, in)) {
    std::string l(buf);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
    if (lines.size() == stopAfter && atStop) atStop();
  }
  fclose(in);
  return lines;
}

// Each station types every runner, one in increasing order and the other in
// decreasing order, as fast as it can: every runner is stored once, with
// one numbering shared by the two stations.
TEST(StationsTest, TwoProcessesTypingTheSameRunnersStoreEachOnce) {
  FinishFolder f;
  Season(f);
  auto station = [&](bool up) {
    return [&f, up](FILE* report) {
      Archive archive;
      Station s(archive, f, kRace);
      for (int k = 1; k <= kRunners; ++k) {
        const int bib = up ? k : kRunners + 1 - k;
        FinishLine::Result r = s.Type(std::to_string(bib));
        const char* what = r.outcome == FinishLine::Outcome::kRecorded    ? "recorded"
                           : r.outcome == FinishLine::Outcome::kAlreadyIn ? "already"
                                                                          : "failed";
        std::fprintf(report, "%d %s %s\n", bib, what, r.status.message().c_str());
        std::fflush(report);
      }
    };
  };
  FILE* a = nullptr;
  FILE* b = nullptr;
  const pid_t pa = Spawn(station(true), &a);
  const pid_t pb = Spawn(station(false), &b);
  ASSERT_GT(pa, 0);
  ASSERT_GT(pb, 0);
  const std::vector<std::string> ra = ReadLines(a);
  const std::vector<std::string> rb = ReadLines(b);
  int status = 0;
  ASSERT_EQ(waitpid(pa, &status, 0), pa);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_EQ(waitpid(pb, &status, 0), pb);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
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
    FILE* in = nullptr;
    const pid_t pid = Spawn(
        [&f](FILE* report) {
          Archive archive;
          Station s(archive, f, kRace);
          for (int pass = 0; pass < 100; ++pass)
            for (int k = 1; k <= kRunners; ++k) {
              FinishLine::Result r = s.Type(std::to_string(k), "10:" + std::to_string(10 + k % 50) + ":00");
              if (r.outcome != FinishLine::Outcome::kRecorded) continue;
              std::fprintf(report, "%s\n", FormatJournalLine(s.journal.Line(JournalAction::kArrivo, r.record)).c_str());
              std::fflush(report);
            }
        },
        &in);
    ASSERT_GT(pid, 0);
    // Killed after a different number of reports each round, while it types on.
    const std::vector<std::string> lines = ReadLines(in, size_t(12 + 17 * round), [pid] { kill(pid, SIGKILL); });
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFSIGNALED(status));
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
    ASSERT_TRUE(RestoreArrivals(s.arrivi, s.journal, records).ok());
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
