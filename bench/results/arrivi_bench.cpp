// One confirmed arrival at the finish line over a season of 200,000
// arrivals (bench/support/season.h): the athlete and registration lookups,
// the duplicate check, the numbering, the journal line and the record, each
// written and flushed, and, in the window, the new row in the list and its
// repaint. Beside it the floor: the time of one flush of the same disk.
//
// Every benchmark reports wall time ("Time") and the CPU time of the whole
// process ("CPU"); the entries also the slowest single entry (worst_ms).
// Each iteration records a new finisher of the race run today (race 401,
// no arrivals at the start), so the 2,000 entries of BM_ConfirmArrival are
// also the run of an operator typing two runners a second for over ten minutes.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>
#include <chrono>
#include <memory>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/expr.h"
#include "bench/support/season.h"
#include "results/arrivi.h"
#include "results/finishline.h"
#include "results/journal.h"
#include "results/scoring.h"
#include "ui/appcontext.h"
#include "ui/dbbrowse.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace cm {
namespace {

using bench::kAthletes;
using bench::kTodayRace;
using bench::Season;

Season& TheSeason() {
  static Season s(true);
  return s;
}

// Athletes not recorded yet in today's race: registered (identifier not a
// multiple of 10) or not, shared by every benchmark of this run.
int NextAthlete(bool registered) {
  static int reg = 0, unreg = 0;
  int& i = registered ? reg : unreg;
  do {
    ++i;
  } while (i <= kAthletes && ((i % 10 != 0) != registered));
  return i;
}

std::string Table(const char* file) { return TheSeason().dir + "/Archivi/" + file; }

// The time of one flush: a journal-sized line appended and made durable.
void BM_FlushFloor(benchmark::State& state) {
  const std::string path = TheSeason().dir + "/flush.bin";
  std::unique_ptr<File> f;
  if (!Env::Default()->Open(path, Env::OpenMode::kCreateTruncate, &f).ok()) {
    state.SkipWithError("cannot open");
    return;
  }
  const std::string line(300, 'x');
  uint64_t size = 0;
  for (auto _ : state) {
    (void)f->WriteAt(size, line);
    size += line.size();
    if (!f->Sync().ok()) state.SkipWithError("sync failed");
  }
}

// A station's views and journal on today's race, without widgets.
struct Station {
  Archive archive;
  Dataset atleti{archive, Table("Atleti.dbf")};
  Dataset iscritti{archive, Table("Iscritti.Dbf")};
  Dataset arrivi{archive, Table("Arrivi.Dbf")};
  Dataset gruppi{archive, Table("Gruppi.dbf")};
  Dataset gare{archive, Table("ElencoGare.Dbf")};
  RaceJournal journal{archive, TheSeason().dir + "/Giornale", kTodayRace};
  std::unique_ptr<FinishLine> line;
  NextArrivalNumbers next;
  Station() {
    (void)atleti.Open(FinishAtletiTags(), 1);
    (void)iscritti.Open(FinishIscrittiTags(), 1);
    (void)arrivi.Open(FinishArriviCheckTags());
    (void)gruppi.Open(FinishGruppiTags());
    (void)gare.Open({{"ID_GARA", "ID_GARA"}});
    (void)gare.Seek(Value(kTodayRace));
    line = std::make_unique<FinishLine>(FinishLine::Views{atleti, iscritti, arrivi, gruppi},
                                        FinishRace::FromRecord(gare), journal);
    line->Start();
    next = line->NextNumbers();
  }
};

// The slowest single entry of the run, wall clock: what an operator typing
// without pause would wait at worst.
class Worst {
 public:
  void Start() { m_t0 = std::chrono::steady_clock::now(); }
  void Stop() { m_worst = std::max(m_worst, std::chrono::steady_clock::now() - m_t0); }
  double Millis() const { return std::chrono::duration<double, std::milli>(m_worst).count(); }

 private:
  std::chrono::steady_clock::time_point m_t0;
  std::chrono::steady_clock::duration m_worst{};
};

void Confirm(benchmark::State& state, bool registered) {
  Station s;
  Worst worst;
  for (auto _ : state) {
    worst.Start();
    const int ath = NextAthlete(registered);
    FinishLine::Result r = s.line->Record({std::to_string(ath), "09:30:00", "10:00:00", s.next, true});
    if (r.outcome != FinishLine::Outcome::kRecorded) {
      state.SkipWithError(("not recorded: " + r.status.message()).c_str());
      return;
    }
    if (r.record.iscritto != registered) state.SkipWithError("wrong registration");
    s.next = r.next;
    worst.Stop();
  }
  state.counters["worst_ms"] = worst.Millis();
}

// The common case: a finisher with a paid registration.
void BM_ConfirmArrival(benchmark::State& state) { Confirm(state, true); }
// A finisher without registration: the registration is looked for once
// more over the whole registrations file (one written elsewhere into a
// reused record is found too).
void BM_ConfirmArrivalUnregistered(benchmark::State& state) { Confirm(state, false); }

// The whole window: the bib in its edit, "Inserisci arrivo atleta", the new
// row placed in the list; with `repainted`, also the repaint that follows in
// the event loop (the list's visible rows, the entry fields, the scroll bar),
// otherwise that repaint runs outside the timing.
void InTheWindow(benchmark::State& state, bool repainted) {
  Archive archive;
  ui::ScriptedMessages messages;
  ui::ScriptedFileDialogs files;
  AppValues values;
  ui::AppContext ctx;
  ctx.programDir = TheSeason().dir;
  ctx.archive = &archive;
  ctx.clock = &Clock::System();
  ctx.messages = &messages;
  ctx.files = &files;
  ctx.values = &values;
  Arrivi w(ctx);
  w.show();
  w.m_raceCombo->setCurrentIndex(w.m_raceCombo->findData(QVariant::fromValue(kTodayRace)));
  w.m_lockRaceCheck->setChecked(true);
  QApplication::processEvents();
  Worst worst;
  for (auto _ : state) {
    worst.Start();
    const int ath = NextAthlete(true);
    const int rows = w.m_arrivalList->RowCount();
    w.m_bibEdit->setText(QString::number(ath));
    w.OnRecord();
    if (!repainted) state.PauseTiming();
    QApplication::processEvents();
    if (!repainted) state.ResumeTiming();
    if (w.m_arrivalList->RowCount() != rows + 1) state.SkipWithError("row not added");
    worst.Stop();
  }
  state.counters["rows"] = w.m_arrivalList->RowCount();
  state.counters["worst_ms"] = worst.Millis();
  if (!messages.Texts().isEmpty()) state.SkipWithError(messages.Texts().join("|").toStdString().c_str());
}

void BM_ConfirmArrivalInTheWindow(benchmark::State& state) { InTheWindow(state, false); }
void BM_ConfirmArrivalInTheWindowRepainted(benchmark::State& state) { InTheWindow(state, true); }

// Why the duplicate check does not read the whole table: the same question
// asked by reading every record of Arrivi as it is on the disk.
void BM_DuplicateCheckByReadingTheWholeTable(benchmark::State& state) {
  Archive archive;
  Dataset arrivi(archive, Table("Arrivi.Dbf"));
  (void)arrivi.Open();
  int ath = 1;
  for (auto _ : state) {
    auto cond = Expr::And(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(kTodayRace)),
                          Expr::Compare("PETTORALE", Expr::Op::kEq, Value(std::to_string(90000 + ath++ % 9999))));
    benchmark::DoNotOptimize(arrivi.FindFirst(cond));
  }
}

void BM_DuplicateCheckThroughTheOrder(benchmark::State& state) {
  Archive archive;
  Dataset arrivi(archive, Table("Arrivi.Dbf"));
  (void)arrivi.Open(FinishArriviCheckTags());
  int ath = 0;
  // Bibs of five digits nobody has (the season's go up to 20000).
  for (auto _ : state)
    benchmark::DoNotOptimize(FindArrival(arrivi, kTodayRace, false, std::to_string(90000 + ath++ % 9999)));
}

// Closing the window: Ricalcola of a race of 500 arrivals.
void BM_RicalcolaOfARace(benchmark::State& state) {
  Archive archive;
  Dataset gare(archive, Table("ElencoGare.Dbf"));
  Dataset arrivi(archive, Table("Arrivi.Dbf"));
  (void)gare.Open({{"ID_GARA", "ID_GARA"}});
  (void)gare.Seek(Value(bench::kRaces));
  (void)arrivi.Open(FinishArriviListTags());
  (void)arrivi.SetScope(Value(bench::kRaces));
  for (auto _ : state) {
    RicalcolaResult r;
    if (!Ricalcola(gare, arrivi, &r).ok()) state.SkipWithError("Ricalcola failed");
    state.counters["arrivals"] = r.rewritten;
  }
}

// Opening the window on the season (every order built from every record).
void BM_OpenTheWindow(benchmark::State& state) {
  Archive archive;
  ui::ScriptedMessages messages;
  ui::ScriptedFileDialogs files;
  AppValues values;
  ui::AppContext ctx;
  ctx.programDir = TheSeason().dir;
  ctx.archive = &archive;
  ctx.clock = &Clock::System();
  ctx.messages = &messages;
  ctx.files = &files;
  ctx.values = &values;
  for (auto _ : state) {
    Arrivi w(ctx);
    benchmark::DoNotOptimize(w.m_arrivalList->RowCount());
  }
}

BENCHMARK(BM_FlushFloor)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(1000);
BENCHMARK(BM_ConfirmArrival)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(2000);
BENCHMARK(BM_ConfirmArrivalUnregistered)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(200);
BENCHMARK(BM_ConfirmArrivalInTheWindow)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1000);
BENCHMARK(BM_ConfirmArrivalInTheWindowRepainted)
    ->Unit(benchmark::kMicrosecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Iterations(1000);
BENCHMARK(BM_DuplicateCheckByReadingTheWholeTable)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_DuplicateCheckThroughTheOrder)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_RicalcolaOfARace)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_OpenTheWindow)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace cm

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
