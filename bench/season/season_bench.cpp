// The next season made from a season of 20,000 athletes and 200,000
// arrivals (the generated season of the benchmarks, with its races, groups
// and registrations), set against its floor: the backup of the same folder
// alone, which the new season writes first.
//
// Duplicates over the same season: proposing the pairs, and merging one
// pair (a runner typed twice, half of his arrivals under his second
// record), which moves his registrations and arrivals and scores his races
// again.
//
// Usage: season_bench [Google Benchmark flags]

#include <benchmark/benchmark.h>

#include <filesystem>

#include "archive/archive.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "bench/support/season.h"
#include "archive/dataset.h"
#include "season/merge.h"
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

void BM_FindDuplicates(benchmark::State& state) {
  cm::Archive archive;
  size_t pairs = 0;
  for (auto _ : state) {
    std::vector<cm::season::DuplicatePair> out;
    cm::Status st = cm::season::FindDuplicates(archive, TheSeason().dir, &out);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
    pairs = out.size();
  }
  state.counters["pairs"] = double(pairs);
}

void BM_MergeAPair(benchmark::State& state) {
  const std::string dir = TheSeason().dir;
  long long next = cm::bench::kAthletes + 1000, original = 0;
  for (auto _ : state) {
    state.PauseTiming();
    ++original;
    const long long copy = ++next;
    {
      cm::Archive archive;
      cm::Dataset atleti(archive, TheSeason().atleti);
      cm::Dataset arrivi(archive, TheSeason().arrivi);
      if (!atleti.Open({{"ID_ATLETA", "ID_ATLETA"}}).ok() || !arrivi.Open().ok() || !atleti.Seek(cm::Value(original))) {
        state.SkipWithError("season not readable");
        break;
      }
      const std::string name = atleti.Text("NOMINATIVO"), year = atleti.Text("ANNO_NASC"), sex = atleti.Text("SESSO");
      (void)atleti.Append();
      (void)atleti.Set("ID_ATLETA", cm::Value(copy));
      (void)atleti.Set("NOMINATIVO", cm::Value(name + " "));
      (void)atleti.Set("ANNO_NASC", cm::Value(year));
      (void)atleti.Set("SESSO", cm::Value(sex));
      (void)atleti.Post();
      std::vector<cm::Dataset::RecordChange> moves;
      bool half = false;
      for (arrivi.GoTop(); !arrivi.Eof(); arrivi.Skip())
        if (arrivi.Integer("ID_ATLETA") == original && (half = !half)) moves.push_back({arrivi.RecNo(), {{"ID_ATLETA", cm::Value(copy)}}});
      (void)arrivi.ReplaceRecords(moves);
    }
    cm::Archive archive;
    state.ResumeTiming();
    cm::season::MergeOutcome outcome;
    cm::Status st = cm::season::MergeAthletes(archive, dir, {original, copy, {}}, &outcome);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
}

}  // namespace

BENCHMARK(BM_FindDuplicates)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MergeAPair)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FloorBackupOfTheSeason)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_NewSeason)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
