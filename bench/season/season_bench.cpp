// The next season made from a season of 20,000 athletes and 200,000
// arrivals (the generated season of the benchmarks, with its races, groups
// and registrations), set against its floor: the backup of the same folder
// alone, which the new season writes first.
//
// Usage: season_bench [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <filesystem>

#include "archive/archive.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "bench/support/season.h"
#include "season/newseason.h"

namespace {

namespace fs = std::filesystem;

cm::bench::Season& TheSeason() {
  static cm::bench::Season s(true);
  return s;
}

void BM_FloorBackupOfTheSeason(benchmark::State& state) {
  const fs::path program = TheSeason().dir;
  const fs::path zip = program.parent_path() / "floor.zip";
  for (auto _ : state) {
    cm::backup::SourceList list;
    (void)cm::backup::ListSourceFiles(program, &list);
    const auto st = cm::backup::WriteBackupArchive(list, zip);
    if (!st.ok()) state.SkipWithError(st.ToString().c_str());
  }
  fs::remove(zip);
}

void BM_NewSeason(benchmark::State& state) {
  const fs::path program = TheSeason().dir;
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path target = program.parent_path() / ("next" + std::to_string(++n));
    cm::season::NewSeasonRequest r;
    r.source = program.string();
    r.target = target.string();
    r.backupZip = (program.parent_path() / "season.zip").string();
    r.fromYear = 2026;
    r.toYear = 2027;
    cm::Archive archive;
    state.ResumeTiming();
    cm::season::NewSeasonOutcome outcome;
    cm::Status st = cm::season::MakeNewSeason(archive, r, {}, &outcome);
    state.PauseTiming();
    if (!st.ok() || outcome.athletes != cm::bench::kAthletes) state.SkipWithError(st.message().c_str());
    fs::remove_all(target);
    fs::remove(r.backupZip);
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_FloorBackupOfTheSeason)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewSeason)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
