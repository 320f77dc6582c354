// A chip-timing file read into the order of arrival: 3,000 reads of 1,500
// runners (each crossing the mat read twice, a second apart) imported into
// a race run with wristbands and no arrival yet: the file read, parsed,
// each tag's first read kept, mapped to its athlete, and every arrival
// recorded as a typed one is (journal line and record, each flushed).
// Beside it the floor: reading the same file's bytes once. The import's
// counter "x_read_once" is its time over the floor's.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/env.h"
#include "archive/schemas.h"
#include "bench/support/floor.h"
#include "results/chipreads.h"
#include "results/finishline.h"
#include "results/journal.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

constexpr int kRunners = 1500;
constexpr int kRace = 1;

std::string Tag(int i) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "T%09d", i);
  return buf;
}

// An empty program folder with a race, its runners and their paid
// registrations; the reads' file beside it.
struct Folder {
  fs::path dir;
  std::string file;
  Folder() {
    // A folder of this run's own: the time of the run names it.
    dir = fs::temp_directory_path() /
          ("corrimeta-chip-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    fs::remove_all(dir);
    fs::create_directories(dir / "Archivi");
    Archive a;
    for (const auto& s : ArchiveSchemas()) (void)a.CreateTable(Table(s.name), s.fields);
    Dataset gare(a, Table("ElencoGare"));
    (void)gare.Open();
    (void)gare.Append();
    (void)gare.Set("ID_GARA", Value(kRace));
    (void)gare.Set("NOME", Value("Notturna del Lago"));
    (void)gare.Set("ORA_PART", Value("09:30:00"));
    (void)gare.Set("TIPO_ID", Value(2));
    (void)gare.Set("PUNTI_AU", Value(100));
    (void)gare.Set("PUNTI_AD", Value(100));
    (void)gare.Post();
    std::vector<std::string> athletes, registrations;
    Dataset atleti(a, Table("Atleti")), iscritti(a, Table("Iscritti"));
    (void)atleti.Open();
    (void)iscritti.Open();
    for (int i = 1; i <= kRunners; ++i) {
      (void)atleti.Append();
      (void)atleti.Set("ID_ATLETA", Value(i));
      (void)atleti.Set("NOMINATIVO", Value("Atleta " + std::to_string(i)));
      (void)atleti.Set("SESSO", Value(i % 3 ? "M" : "F"));
      (void)atleti.Set("PETTORALE", Value(std::to_string(i)));
      (void)atleti.Set("BRACCIALE", Value(Tag(i)));
      (void)atleti.Post();
      (void)iscritti.Append();
      (void)iscritti.Set("ID_ISCRIZI", Value(i));
      (void)iscritti.Set("ID_GARA", Value(kRace));
      (void)iscritti.Set("ID_ATLETA", Value(i));
      (void)iscritti.Set("PAGATOISCR", Value(true));
      (void)iscritti.Post();
    }
    // The reads as a timing system writes them: time order, two per runner.
    std::string bytes = "Tag;Ora;Antenna\r\n";
    for (int i = 1; i <= kRunners; ++i) {
      const int t = 10 * 3600 + 2 * i;  // one runner every two seconds from 10:00
      for (int k = 0; k < 2; ++k) {
        char line[64];
        const int s = t + k;
        std::snprintf(line, sizeof line, "%s;%02d:%02d:%02d.%03d;%d\r\n", Tag(i).c_str(), s / 3600, (s / 60) % 60,
                      s % 60, (i * 37) % 1000, 1 + k);
        bytes += line;
      }
    }
    file = (dir / "letture.txt").string();
    (void)WriteFileAtomically(Env::Default(), file, bytes);
  }
  ~Folder() { fs::remove_all(dir); }
  std::string Table(const std::string& name) const { return (dir / "Archivi" / FindSchema(name)->file).string(); }
};

Folder& TheFolder() {
  static Folder f;
  return f;
}

double ReadOnceSeconds(const std::string& path) {
  std::string bytes;
  const int n = 200;
  const auto t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < n; ++i) (void)ReadWholeFile(Env::Default(), path, &bytes);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / n;
}

void BM_ReadFileOnce(benchmark::State& state) { bench::ReadFloor(state, TheFolder().file); }
BENCHMARK(BM_ReadFileOnce)->Unit(benchmark::kMicrosecond);

// Read, parsed, first reads kept and mapped: the preview, nothing written.
void BM_ReadAndPreview(benchmark::State& state) {
  Folder& f = TheFolder();
  Archive archive;
  Dataset atleti(archive, f.Table("Atleti")), iscritti(archive, f.Table("Iscritti")), arrivi(archive, f.Table("Arrivi")),
      gruppi(archive, f.Table("Gruppi")), gare(archive, f.Table("ElencoGare"));
  (void)atleti.Open(FinishAtletiTags(), 1);
  (void)iscritti.Open(FinishIscrittiTags(), 1);
  (void)arrivi.Open(FinishArriviCheckTags());
  (void)gruppi.Open(FinishGruppiTags());
  (void)gare.Open();
  gare.GoTop();
  RaceJournal journal(archive, (f.dir / "Giornale").string(), kRace);
  FinishLine line({atleti, iscritti, arrivi, gruppi}, FinishRace::FromRecord(gare), journal);
  line.Start();
  size_t planned = 0;
  for (auto _ : state) {
    std::string bytes;
    (void)ReadWholeFile(Env::Default(), f.file, &bytes);
    const ChipFile file = ParseChipReads(bytes, GuessChipFormat(bytes));
    const auto plan = line.PlanReads(FirstReads(file.reads, 9 * 3600 * 1000 + 30 * 60 * 1000, 30).firsts);
    planned = plan.size();
    benchmark::DoNotOptimize(plan.data());
  }
  state.counters["arrivals"] = double(planned);
}
BENCHMARK(BM_ReadAndPreview)->Unit(benchmark::kMillisecond);

// The whole import into a race with no arrival: every arrival stored.
void BM_ImportFile(benchmark::State& state) {
  Folder& f = TheFolder();
  const double once = ReadOnceSeconds(f.file);
  const std::string arrivi0 = f.Table("Arrivi") + ".vuoto";
  fs::copy_file(f.Table("Arrivi"), arrivi0, fs::copy_options::overwrite_existing);
  double total = 0;
  int recorded = 0;
  for (auto _ : state) {
    // A race with no arrival and no journal, every time.
    fs::copy_file(arrivi0, f.Table("Arrivi"), fs::copy_options::overwrite_existing);
    fs::remove_all(f.dir / "Giornale");
    Archive archive;
    Dataset atleti(archive, f.Table("Atleti")), iscritti(archive, f.Table("Iscritti")),
        arrivi(archive, f.Table("Arrivi")), gruppi(archive, f.Table("Gruppi")), gare(archive, f.Table("ElencoGare"));
    (void)atleti.Open(FinishAtletiTags(), 1);
    (void)iscritti.Open(FinishIscrittiTags(), 1);
    (void)arrivi.Open(FinishArriviCheckTags());
    (void)gruppi.Open(FinishGruppiTags());
    (void)gare.Open();
    gare.GoTop();
    RaceJournal journal(archive, (f.dir / "Giornale").string(), kRace);
    FinishLine line({atleti, iscritti, arrivi, gruppi}, FinishRace::FromRecord(gare), journal);
    line.Start();
    const auto t0 = std::chrono::steady_clock::now();
    std::string bytes;
    (void)ReadWholeFile(Env::Default(), f.file, &bytes);
    const ChipFile file = ParseChipReads(bytes, GuessChipFormat(bytes));
    const auto plan = line.PlanReads(FirstReads(file.reads, 9 * 3600 * 1000 + 30 * 60 * 1000, 30).firsts);
    const FinishLine::ImportResult r = line.ImportReads(plan, "09:30:00", line.NextNumbers(), true);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(seconds);
    total += seconds;
    recorded = r.recorded;
    if (!r.status.ok()) state.SkipWithError(r.status.message().c_str());
  }
  state.counters["recorded"] = recorded;
  state.counters["read_once_us"] = once * 1e6;
  state.counters["x_read_once"] = state.iterations() ? total / double(state.iterations()) / once : 0;
}
BENCHMARK(BM_ImportFile)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace cm

BENCHMARK_MAIN();
