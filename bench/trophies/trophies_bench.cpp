// Standings and prize lists over a generated season: 20,000 athletes,
// 200,000 arrivals in 400 races, 20 trophies of 20 races each; race 1 has
// 2,000 finishers. Beside them, the floor: reading Arrivi's bytes once.
//
//   general standings of one trophy   work tables built and ordered, both
//                                     sexes; x_floor = time / floor
//   prize lists of race 1             read, planned, written, summary filled:
//                                     the first build (every prize new) and
//                                     a build again (nothing changes)
//   what the windows add              the 18 grids' rows, the views at opening
//                                     (x_floor: opening them over the floor)

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>

#ifdef CORRIMETA_PROGRAM_HEAP
#include "app/heap.h"
#endif
#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/env.h"
#include "bench/support/floor.h"
#include "archive/schemas.h"
#include "trophies/prizes.h"
#include "trophies/standings.h"
#include "trophies/workfolder.h"

namespace cm {
namespace {

constexpr int kAthletes = 20000;
constexpr int kArrivals = 200000;
constexpr int kRaces = 400;
constexpr int kBigRace = 2000;  // finishers of race 1
constexpr int kRacesPerTrophy = 20;

// Writes records of a schema's layout, fields set by name.
class Writer {
 public:
  explicit Writer(const char* table) { (void)BuildHeader(FindSchema(table)->fields, &header); }
  void Begin() { rec.assign(header.recordLength, ' '); }
  void Set(const char* name, const Value& v) {
    for (const auto& f : header.fields)
      if (f.name == name) (void)EncodeField(f, v, rec.data());
  }
  void End() { recs.push_back(rec); }
  Status Write(Archive& a, const std::string& path) { return a.WriteTableFile(path, header, recs); }
  DbfHeader header;
  std::string rec;
  std::vector<std::string> recs;
};

struct Season {
  std::string dir, arrivi, gare;
  Season() {
    dir = (std::filesystem::temp_directory_path() / ("corrimeta-bench-trofei-" + std::to_string(cm::CurrentProcessId()))).string();
    std::filesystem::create_directories(dir);
    arrivi = dir + "/Arrivi.Dbf";
    gare = dir + "/ElencoGare.Dbf";
    Archive a;
    std::mt19937 rng(7);
    Writer races("ElencoGare");
    for (int r = 1; r <= kRaces; ++r) {
      races.Begin();
      races.Set("ID_GARA", Value(r));
      races.Set("NOME", Value("Gara " + std::to_string(r)));
      races.Set("ID_TROFEO", Value(1 + (r - 1) / kRacesPerTrophy));
      races.Set("ASSOLUTI_U", Value(5));
      races.Set("ASSOLUTI_D", Value(3));
      for (int n = 1; n <= 8; ++n) {
        const std::string k = std::to_string(n);
        for (const char* x : {"U", "D"}) {
          races.Set(("ETA" + k + x).c_str(), Value(30 + 5 * n));
          races.Set(("N_CAT" + k + x).c_str(), Value(std::string(x[0] == 'U' ? "M" : "F") + std::to_string(30 + 5 * n)));
          races.Set(("PREMICAT" + k + x).c_str(), Value(x[0] == 'U' ? 3 : 2));
        }
      }
      races.End();
    }
    (void)races.Write(a, gare);
    Writer arr("Arrivi");
    const int perRace = (kArrivals - kBigRace) / (kRaces - 1);
    int written = 0;
    for (int r = 1; r <= kRaces; ++r) {
      const int finishers = r == 1 ? kBigRace : r == kRaces ? kArrivals - written : perRace;
      int men = 0, women = 0;
      for (int p = 1; p <= finishers; ++p, ++written) {
        const int ath = 1 + int(rng() % kAthletes);
        const bool woman = ath % 3 == 0;
        const bool paid = rng() % 33 != 0;
        const int age = 20 + ath % 55;
        const int bound = age <= 35 ? 0 : std::min(70, 35 + 5 * ((age - 36) / 5));
        arr.Begin();
        arr.Set("ID_GARA", Value(r));
        arr.Set("GARA", Value("Gara " + std::to_string(r)));
        arr.Set("ID_TROFEO", Value(1 + (r - 1) / kRacesPerTrophy));
        arr.Set("ID_ATLETA", Value(ath));
        arr.Set("NOME_ATLET", Value("ATLETA " + std::to_string(ath)));
        arr.Set("SESSO", Value(woman ? "F" : "M"));
        arr.Set("CATEGORIA", Value(bound ? std::to_string(bound) : std::string(" ")));
        arr.Set("ORD_ARRIVO", Value(p));
        const int place = paid ? (woman ? ++women : ++men) : 0;
        arr.Set(woman ? "ORD_ARR_D" : "ORD_ARR_U", Value(place));
        arr.Set("ORA_START", Value("09:30:00"));
        arr.Set("ORA_END", Value("10:30:00"));
        arr.Set("ISCRITTO", Value(paid));
        arr.Set("PUNTEGGIO", Value(paid ? (woman ? 100 : 150) - place : -9999));
        arr.Set("PREMIO", Value(std::string()));
        arr.End();
      }
    }
    (void)arr.Write(a, arrivi);
  }
  ~Season() { std::filesystem::remove_all(dir); }
};

Season& TheSeason() {
  static Season s;
  return s;
}

double FloorMillis() {
  std::string bytes;
  (void)ReadWholeFile(Env::Default(), TheSeason().arrivi, &bytes);
  double best = 1e9;
  for (int i = 0; i < 5; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    (void)ReadWholeFile(Env::Default(), TheSeason().arrivi, &bytes);
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

void BM_FloorReadArrivi(benchmark::State& state) { bench::ReadFloor(state, TheSeason().arrivi); }

// The standings window's work tables in their work folder.
struct StandingsTables {
  Archive& archive;
  WorkFolder work;
  Dataset classificaU{work.archive(), work.TablePath("ClassificaU"), OpenMode::kExclusive};
  Dataset classificaD{work.archive(), work.TablePath("ClassificaD"), OpenMode::kExclusive};
  Dataset generaleU{work.archive(), work.TablePath("tempU1"), OpenMode::kExclusive};
  Dataset generaleD{work.archive(), work.TablePath("tempD1"), OpenMode::kExclusive};
  explicit StandingsTables(Archive& a) : archive(a) {
    (void)work.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1"});
    (void)classificaU.Open();
    (void)classificaD.Open();
  }
  Status Build(long long trofeo) {
    Status st = BuildStandings(classificaU, generaleU, TheSeason().arrivi, "M", trofeo);
    if (st.ok()) st = BuildStandings(classificaD, generaleD, TheSeason().arrivi, "F", trofeo);
    if (st.ok()) st = classificaU.SetOrder(StandingsOrder(false, true));
    if (st.ok()) st = classificaD.SetOrder(StandingsOrder(false, true));
    return st;
  }
};

void GeneralStandings(benchmark::State& state, bool withWindowViews) {
  Archive a;
  const double floor = FloorMillis();
  StandingsTables t(a);
  // The window's two views of Arrivi, restricted to the trophy at each computation.
  Dataset viewU(a, TheSeason().arrivi), viewD(a, TheSeason().arrivi);
  if (withWindowViews) {
    (void)viewU.Open({TrophyAthleteTag()});
    (void)viewU.SetFilter(RegisteredFinishers("M"));
    (void)viewD.Open({TrophyAthleteTag()});
    (void)viewD.SetFilter(RegisteredFinishers("F"));
  }
  long long trofeo = 0;
  const auto t0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    trofeo = 1 + trofeo % 20;
    if (withWindowViews) {
      (void)viewU.SetScope(Value(trofeo));
      (void)viewD.SetScope(Value(trofeo));
    }
    Status st = t.Build(trofeo);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
  const double each =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / double(state.iterations());
  state.counters["floor_ms"] = floor;
  state.counters["x_floor"] = each / floor;
  state.counters["men"] = t.generaleU.Count();
  state.counters["records"] = t.classificaU.Count() + t.classificaD.Count();
}

void BM_GeneralStandingsOneTrophy(benchmark::State& state) { GeneralStandings(state, false); }
void BM_StandingsAsTheWindowComputes(benchmark::State& state) { GeneralStandings(state, true); }

// The prize-giving window's views: the men's absolute list reads and writes
// the race, the summary in its work folder.
struct PrizeTables {
  Archive& archive;
  WorkFolder work;
  Dataset gare{archive, TheSeason().gare};
  Dataset race{archive, TheSeason().arrivi};
  Dataset riepilogo{work.archive(), work.TablePath("Riepilogo"), OpenMode::kExclusive};
  PrizeListSpecs specs;
  explicit PrizeTables(Archive& a) : archive(a) {
    (void)work.CreateTables({"Riepilogo"});
    (void)riepilogo.Open({SummaryTag()});
    (void)gare.Open({{"ID_GARA", "ID_GARA"}});
    (void)gare.Seek(Value(1));
    specs = DefinePrizeLists(gare);
    (void)race.Open({PrizeListTag(kMenAbsolute)});
  }
  Status Build(PrizeBuild* build) {
    race.ClearFilter();
    CM_RETURN_IF_ERROR(race.SetScope(RaceScope(1)));
    return BuildPrizes(race, riepilogo, TheSeason().arrivi, 1, specs, build);
  }
  // Every prize of race 1 taken away again, as before its first build.
  void Clear(const PrizePlan& plan) {
    for (const auto& [recno, prize] : plan.winners)
      if (race.GoTo(recno).ok()) (void)race.Replace({{"PREMIO", Value(std::string())}, {"ASSOLUTO", Value(false)}});
  }
};

void BM_PrizeBuildRace2000First(benchmark::State& state) {
  Archive a;
  PrizeTables t(a);
  PrizeBuild build;
  for (auto _ : state) {
    Status st = t.Build(&build);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
    state.PauseTiming();
    t.Clear(build.plan);
    state.ResumeTiming();
  }
  state.counters["written"] = build.written;
  state.counters["winners"] = double(build.plan.winners.size());
  state.counters["finishers"] = double(build.plan.lists[kMenAbsolute].size() + build.plan.lists[kWomenAbsolute].size());
}

void BM_PrizeBuildRace2000Again(benchmark::State& state) {
  Archive a;
  PrizeTables t(a);
  PrizeBuild build;
  (void)t.Build(&build);
  for (auto _ : state) {
    Status st = t.Build(&build);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
  state.counters["written"] = build.written;
}

// What the eighteen grids read once a race is built (scope, filter, rows).
void BM_PrizeListsShown(benchmark::State& state) {
  Archive a;
  PrizeTables t(a);
  PrizeBuild build;
  (void)t.Build(&build);
  std::vector<std::unique_ptr<Dataset>> views;
  for (int l = 0; l < kPrizeLists; ++l) {
    views.push_back(std::make_unique<Dataset>(a, TheSeason().arrivi));
    (void)views.back()->Open({PrizeListTag(l)});
  }
  size_t rows = 0;
  for (auto _ : state) {
    rows = 0;
    for (int l = 0; l < kPrizeLists; ++l) {
      (void)views[l]->SetScope(RaceScope(1));
      (void)views[l]->SetFilter(IsAbsoluteList(l) ? AbsoluteWinnersFilter(t.specs[l]) : PrizeListFilter(t.specs[l]));
      rows += views[l]->VisibleRecords().size();
    }
  }
  state.counters["rows"] = double(rows);
}

// The prize-giving window's opening: eighteen views of Arrivi, each with its order.
// The prize window's eighteen views of Arrivi opened as the window opens
// them (together: the two orders they ask for built in one pass and
// shared), against the floor (x_floor: the time over reading Arrivi once).
// The goal is x_floor <= 5.
void BM_OpenPrizeWindowViews(benchmark::State& state) {
  Archive a;
  const double floor = FloorMillis();
  double total = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<Dataset>> views;
    std::vector<Dataset::Opening> lists;
    for (int l = 0; l < kPrizeLists; ++l) {
      views.push_back(std::make_unique<Dataset>(a, TheSeason().arrivi));
      lists.push_back({views.back().get(), {PrizeListTag(l)}});
    }
    Status st = Dataset::OpenTogether(lists);
    if (!st.ok()) state.SkipWithError(st.message().c_str());
    total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    state.PauseTiming();
    views.clear();  // closing is not opening
    state.ResumeTiming();
  }
  state.counters["floor_ms"] = floor;
  state.counters["x_floor"] = total / double(state.iterations()) / floor;
}

BENCHMARK(BM_FloorReadArrivi)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_GeneralStandingsOneTrophy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StandingsAsTheWindowComputes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrizeBuildRace2000First)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrizeBuildRace2000Again)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PrizeListsShown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPrizeWindowViews)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace cm

int main(int argc, char** argv) {
#ifdef CORRIMETA_PROGRAM_HEAP
  cm::KeepFreedMemoryForReuse();  // the heap set as the program sets it at start-up
#endif
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
