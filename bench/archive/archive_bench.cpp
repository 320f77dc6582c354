// The table engine over a generated season (bench/support/season.h):
// 20,000 athletes and 200,000 arrivals in the program's own table layouts.
// Beside each operation, the floor: reading the same file's bytes once.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "bench/support/floor.h"
#include "bench/support/season.h"

namespace cm {
namespace {

using bench::kAthletes;
using bench::kRaces;
using bench::Season;

// Built on its first call and shared by every benchmark, so the season is generated once, before
// the first benchmark's timed loop.
Season& TheSeason() {
  static Season s;
  return s;
}

void BM_FloorReadAtleti(benchmark::State& state) { bench::ReadFloor(state, TheSeason().atleti); }
void BM_FloorReadArrivi(benchmark::State& state) { bench::ReadFloor(state, TheSeason().arrivi); }

// The athletes window's opening: four tags, the second active.
void BM_OpenAtletiFourOrders(benchmark::State& state) {
  Archive a;
  for (auto _ : state) {
    // A new Dataset each iteration, so every pass pays the full opening with all four orders.
    Dataset ds(a, TheSeason().atleti);
    Status st = ds.Open({{"BRACCIALE", "BRACCIALE"},
                         {"NOMINATIVO", "NOMINATIVO"},
                         {"ID_GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"},
                         {"PETTORALE", "PETTORALE"}},
                        2);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
    benchmark::DoNotOptimize(ds.RecNo());
  }
}

// The finish-order window's opening: one order, restricted to one race, listed.
void BM_OpenArriviOneRace(benchmark::State& state) {
  Archive a;
  size_t rows = 0;
  for (auto _ : state) {
    Dataset ds(a, TheSeason().arrivi);
    Status st = ds.Open({{"ORD_ARRIVO", "ORD_ARRIVO"}});
    if (st.ok()) st = ds.SetFilter("ID_GARA = 200");
    if (!st.ok()) state.SkipWithError(st.message().c_str());
    // Only the last iteration's row count survives to be reported as the counter.
    rows = ds.VisibleRecords().size();
  }
  state.counters["rows"] = double(rows);
}

void BM_SeekBib(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().atleti);
  (void)ds.Open({{"PETTORALE", "PETTORALE"}});
  int i = 0;
  for (auto _ : state) {
    // Successive iterations ask for bibs 7919 apart, wrapped into 1..kAthletes: i=0 gives 1, and
    // i=1 gives 7920 when kAthletes is larger than 7919.
    std::string bib = std::to_string(1 + (i++ * 7919) % kAthletes);
    // Padded on the right with spaces to five characters: 1 becomes "1    ".
    bib.resize(5, ' ');
    if (!ds.Seek(Value(bib))) state.SkipWithError("bib not found");
  }
}

// One arrival appended to the shared table, flushed to disk.
void BM_AppendArrival(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().arrivi);
  (void)ds.Open({{"ORD_ARRIVO", "ORD_ARRIVO"}});
  // Order numbers count up from 1000, so each appended record gets a new ORD_ARRIVO; only Post's
  // status is checked.
  int n = 1000;
  for (auto _ : state) {
    (void)ds.Append();
    (void)ds.Set("ID_GARA", Value(kRaces + 1));
    (void)ds.Set("ORD_ARRIVO", Value(n++));
    (void)ds.Set("PETTORALE", Value("123"));
    Status st = ds.Post();
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
}

void BM_FilteredCount(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().atleti);
  (void)ds.Open({{"NOMINATIVO", "NOMINATIVO"}});
  (void)ds.SetFilter("SESSO = 'F' .AND. ID_GRUPPO = 7");
  uint32_t n = 0;
  for (auto _ : state) n = ds.Count();
  state.counters["rows"] = n;
}

void BM_PackArrivi10PercentDeleted(benchmark::State& state) {
  Archive a;
  std::string work = TheSeason().dir + "/ArriviWork.Dbf";
  for (auto _ : state) {
    // Copying the prepared table and opening it exclusively are left out of the time, so each of
    // the three runs packs the same starting file.
    state.PauseTiming();
    std::filesystem::copy_file(TheSeason().arriviPack, work, std::filesystem::copy_options::overwrite_existing);
    Dataset ds(a, work, OpenMode::kExclusive);
    (void)ds.Open();
    state.ResumeTiming();
    Status st = ds.Pack();
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
}

// Each floor is registered just before the opening of the same file, so the two appear side by
// side in the report.
BENCHMARK(BM_FloorReadAtleti)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenAtletiFourOrders)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloorReadArrivi)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_OpenArriviOneRace)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SeekBib)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AppendArrival)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FilteredCount)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackArrivi10PercentDeleted)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace cm

// Defines main, which parses the Google Benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
