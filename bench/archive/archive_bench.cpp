// The table engine over a generated season: 20,000 athletes and 200,000
// arrivals in the program's own table layouts. Beside each operation, the
// floor: reading the same file's bytes once.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"

namespace cm {
namespace {

constexpr int kAthletes = 20000;
constexpr int kArrivals = 200000;
constexpr int kRaces = 400;

struct Season {
  std::string dir;
  std::string atleti, arrivi, arriviPack;
  Season() {
    dir = (std::filesystem::temp_directory_path() / ("corrimeta-bench-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(dir);
    atleti = dir + "/Atleti.dbf";
    arrivi = dir + "/Arrivi.Dbf";
    arriviPack = dir + "/ArriviPack.Dbf";
    Archive a;
    std::mt19937 rng(42);
    const char* names[] = {"ROSSI", "BIANCHI", "VERDI", "ESPOSITO", "COLOMBO", "RICCI", "MARINO", "GRECO"};
    const char* given[] = {"MARIO", "LUCA", "ANNA", "GIULIA", "PAOLO", "SARA", "MARCO", "ELENA"};
    {
      DbfHeader h;
      (void)BuildHeader(FindSchema("Atleti")->fields, &h);
      std::vector<std::string> recs;
      for (int i = 1; i <= kAthletes; ++i) {
        std::string r(h.recordLength, ' ');
        auto set = [&](const char* f, Value v) {
          for (const auto& fd : h.fields)
            if (fd.name == f) (void)EncodeField(fd, v, r.data());
        };
        set("ID_ATLETA", Value(i));
        set("NOMINATIVO", Value(std::string(names[rng() % 8]) + " " + given[rng() % 8] + " " + std::to_string(i)));
        set("ANNO_NASC", Value(std::to_string(1950 + rng() % 55)));
        set("SESSO", Value(i % 3 ? "M" : "F"));
        set("CATEGORIA", Value(std::to_string(35 + 5 * (rng() % 8))));
        set("PETTORALE", Value(std::to_string(i)));
        set("BRACCIALE", Value("BR" + std::to_string(100000 + i)));
        set("ID_GRUPPO", Value(int(1 + rng() % 60)));
        recs.push_back(std::move(r));
      }
      (void)a.WriteTableFile(atleti, h, recs);
    }
    {
      DbfHeader h;
      (void)BuildHeader(FindSchema("Arrivi")->fields, &h);
      std::vector<std::string> recs, packRecs;
      for (int i = 0; i < kArrivals; ++i) {
        std::string r(h.recordLength, ' ');
        auto set = [&](const char* f, Value v) {
          for (const auto& fd : h.fields)
            if (fd.name == f) (void)EncodeField(fd, v, r.data());
        };
        int race = 1 + i / (kArrivals / kRaces);
        int ath = 1 + rng() % kAthletes;
        set("ID_GARA", Value(race));
        set("GARA", Value("Gara " + std::to_string(race)));
        set("ID_TROFEO", Value(1 + race % 4));
        set("ID_ATLETA", Value(ath));
        set("NOME_ATLET", Value("ATLETA " + std::to_string(ath)));
        set("SESSO", Value(ath % 3 ? "M" : "F"));
        set("ORD_ARRIVO", Value(1 + i % (kArrivals / kRaces)));
        set("PETTORALE", Value(std::to_string(ath)));
        set("ISCRITTO", Value(true));
        set("PUNTEGGIO", Value(int(rng() % 200) - 50));
        recs.push_back(r);
        if (i % 10 == 0) r[0] = '*';
        packRecs.push_back(std::move(r));
      }
      (void)a.WriteTableFile(arrivi, h, recs);
      (void)a.WriteTableFile(arriviPack, h, packRecs);
    }
  }
  ~Season() { std::filesystem::remove_all(dir); }
};

Season& TheSeason() {
  static Season s;
  return s;
}

void Floor(benchmark::State& state, const std::string& path) {
  // The buffer is filled once before timing, so the floor is the copy of the
  // file's bytes alone, not the first touch of fresh memory.
  std::string bytes;
  (void)ReadWholeFile(Env::Default(), path, &bytes);
  for (auto _ : state) {
    (void)ReadWholeFile(Env::Default(), path, &bytes);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_FloorReadAtleti(benchmark::State& state) { Floor(state, TheSeason().atleti); }
void BM_FloorReadArrivi(benchmark::State& state) { Floor(state, TheSeason().arrivi); }

// The athletes window's opening: four tags, the second active.
void BM_OpenAtletiFourOrders(benchmark::State& state) {
  Archive a;
  for (auto _ : state) {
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
    std::string bib = std::to_string(1 + (i++ * 7919) % kAthletes);
    bib.resize(5, ' ');
    if (!ds.Seek(Value(bib))) state.SkipWithError("bib not found");
  }
}

// One arrival appended to the shared table, flushed to disk.
void BM_AppendArrival(benchmark::State& state) {
  Archive a;
  Dataset ds(a, TheSeason().arrivi);
  (void)ds.Open({{"ORD_ARRIVO", "ORD_ARRIVO"}});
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
    state.PauseTiming();
    std::filesystem::copy_file(TheSeason().arriviPack, work, std::filesystem::copy_options::overwrite_existing);
    Dataset ds(a, work, OpenMode::kExclusive);
    (void)ds.Open();
    state.ResumeTiming();
    Status st = ds.Pack();
    if (!st.ok()) state.SkipWithError(st.message().c_str());
  }
}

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

BENCHMARK_MAIN();
