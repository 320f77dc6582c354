// Import of 20,000 athletes from a CSV file (10,000 of the season's athletes
// with a new address, 10,000 new ones in 50 new groups) into the season's
// 20,000, duplicate check included; and the order of arrival of 200,000
// arrivals written to CSV and to a workbook, beside the floor of reading
// Arrivi's bytes once.

#include <benchmark/benchmark.h>

#include <time.h>

#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/env.h"
#include "bench/support/floor.h"
#include "bench/support/season.h"
#include "exporting/csv.h"
#include "exporting/listexport.h"
#include "registry/athleteimport.h"

namespace cm {
namespace {

using bench::Season;

Season& TheSeason() {
  static Season s(true);
  return s;
}

void BM_FloorReadArrivi(benchmark::State& state) { bench::ReadFloor(state, TheSeason().arrivi); }

// The columns of the order-of-arrival list.
std::vector<exporting::Column> ArrivalColumns(const Dataset& ds) {
  std::vector<exporting::Column> cols;
  for (const char* f : {"ORD_ARRIVO", "ORD_ARR_U", "ORD_ARR_D", "NOME_ATLET", "ORA_END", "GARA", "PETTORALE",
                        "BRACCIALE", "ISCRITTO", "SESSO", "CATEGORIA", "PREMIO", "PUNTEGGIO", "NOTE"})
    cols.push_back({f, ds.FindField(f), nullptr});
  return cols;
}

// Every arrival in file order (arg 0) or by race and order of arrival (arg 1),
// to CSV bytes in memory, then (arg 2 = 1) to a file with its flush and rename.
void BM_ExportArriviCsv(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().arrivi);
  if (state.range(0) == 1) (void)ds.Open({{"GARA", "STR(ID_GARA)+STR(ORD_ARRIVO)"}});
  else (void)ds.Open();
  exporting::Sheet sheet{"Arrivi", ds.table(), ArrivalColumns(ds), ds.VisibleRecords()};
  const std::string out = TheSeason().dir + "/arrivi.csv";
  std::string bytes;
  for (auto _ : state) {
    if (state.range(1) == 1) {
      (void)exporting::Write({sheet}, exporting::Format::kCsv, a.env(), out);
    } else {
      (void)exporting::ToCsv({sheet}, &bytes);
      benchmark::DoNotOptimize(bytes.data());
    }
  }
  state.counters["rows"] = double(sheet.recnos.size());
}

// The two side by side, alternating, so both meet the same load of the
// machine: "ratio" is the export's time over the floor's (CPU time of this
// thread, as the other benchmarks report it).
void BM_ExportArriviCsvOverFloor(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().arrivi);
  (void)ds.Open();
  exporting::Sheet sheet{"Arrivi", ds.table(), ArrivalColumns(ds), ds.VisibleRecords()};
  std::string floorBytes, csvBytes;
  (void)ReadWholeFile(Env::Default(), TheSeason().arrivi, &floorBytes);
  (void)exporting::ToCsv({sheet}, &csvBytes);
  auto cpu = [] {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
  };
  double floorTime = 0, exportTime = 0;
  for (auto _ : state) {
    double t0 = cpu();
    (void)ReadWholeFile(Env::Default(), TheSeason().arrivi, &floorBytes);
    double t1 = cpu();
    (void)exporting::ToCsv({sheet}, &csvBytes);
    double t2 = cpu();
    floorTime += t1 - t0;
    exportTime += t2 - t1;
    benchmark::DoNotOptimize(csvBytes.data());
  }
  state.counters["floor_ms"] = floorTime * 1e3 / double(state.iterations());
  state.counters["export_ms"] = exportTime * 1e3 / double(state.iterations());
  state.counters["ratio"] = exportTime / floorTime;
}

void BM_ExportArriviXlsx(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().arrivi);
  (void)ds.Open();
  exporting::Sheet sheet{"Arrivi", ds.table(), ArrivalColumns(ds), ds.VisibleRecords()};
  const std::string out = TheSeason().dir + "/arrivi.xlsx";
  for (auto _ : state) (void)exporting::Write({sheet}, exporting::Format::kXlsx, a.env(), out);
  state.counters["rows"] = double(sheet.recnos.size());
}

std::string ImportCsv() {
  Archive a;
  Dataset ds(a, TheSeason().atleti);
  (void)ds.Open();
  std::string csv = "Nominativo;Anno;Sesso;Email;Gruppo\r\n";
  int i = 0;
  for (ds.GoTop(); !ds.Eof() && i < 10000; ds.Skip(), ++i)
    csv += ds.Text("NOMINATIVO") + ";" + ds.Text("ANNO_NASC") + ";" + ds.Text("SESSO") + ";nuovo" + std::to_string(i) +
           "@example.it;\r\n";
  for (int k = 0; k < 10000; ++k)
    csv += "NUOVO ATLETA " + std::to_string(k) + ";" + std::to_string(1950 + k % 55) + ";" + (k % 2 ? "M" : "F") +
           ";;Squadra " + std::to_string(k % 50) + "\r\n";
  return csv;
}

void BM_ImportAthletes(benchmark::State& state) {
  const std::string work = TheSeason().dir + "/import";
  std::filesystem::create_directories(work);
  const std::string csvPath = work + "/atleti.csv";
  {
    std::string bytes = ImportCsv();
    (void)WriteFileAtomically(Env::Default(), csvPath, bytes);
  }
  const std::string atleti = work + "/Atleti.dbf", gruppi = work + "/Gruppi.dbf";
  int added = 0, changed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::filesystem::copy_file(TheSeason().atleti, atleti, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(TheSeason().dir + "/Archivi/Gruppi.dbf", gruppi,
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::remove(work + "/Corrimeta.Ini");
    {
      Archive a;
      Dataset at(a, atleti), gr(a, gruppi);
      (void)at.Open();
      (void)gr.Open();
      Settings settings(work + "/Corrimeta.Ini");
      state.ResumeTiming();
      ImportFile file = ReadImportFile(a.env(), csvPath);
      ImportPlan plan;
      (void)PlanImport(file, GuessMapping(file.headers, settings), at, gr, DefaultCategoryBounds(), 2026, &plan);
      ImportOutcome outcome;
      Status st = ApplyImport(plan, at, gr, settings, &outcome);
      if (!st.ok()) state.SkipWithError(st.message().c_str());
      added = outcome.added;
      changed = outcome.changed;
      state.PauseTiming();
    }
    state.ResumeTiming();
  }
  state.counters["added"] = added;
  state.counters["changed"] = changed;
}

BENCHMARK(BM_FloorReadArrivi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportArriviCsv)->Args({0, 0})->Args({0, 1})->Args({1, 0})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportArriviCsvOverFloor)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_ExportArriviXlsx)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ImportAthletes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace cm

BENCHMARK_MAIN();
