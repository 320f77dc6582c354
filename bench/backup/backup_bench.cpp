// Our backup against Info-ZIP's `zip -5 -r` over the same generated program
// folder of about 100 MB: tables as fixed-length text records (they compress
// well) and photos and route images as noise (they do not compress).
//
// Usage: backup_bench [--work_dir=DIR] [Google Benchmark flags]
// The folder is generated under DIR (default: a new folder in the system's
// temporary folder) and removed at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/env.h"
#include "archive/process.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"

namespace fs = std::filesystem;

namespace {

fs::path g_work;     // scratch folder holding the program folder and the archives
fs::path g_program;  // the generated program folder
// Bytes of every file Generate writes; both benchmarks report their throughput against this input
// size.
std::uint64_t g_bytes = 0;

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  g_bytes += bytes.size();
}

// Fixed-length records of names, groups, dates and numbers, like a DBF table.
std::string Records(std::size_t size, unsigned seed) {
  static const char* const kSurnames[] = {"ROSSI", "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO", "COLOMBO",
                                          "RICCI", "MARINO", "GRECO", "BRUNO", "GALLO", "CONTI",
                                          "DE LUCA", "MANCINI", "COSTA", "GIORDANO"};
  static const char* const kNames[] = {"MARCO", "GIULIA", "LUCA", "FRANCESCA", "ANDREA", "CHIARA",
                                       "MATTEO", "SARA", "PAOLO", "ELENA", "DAVIDE", "MARTINA"};
  static const char* const kGroups[] = {"ATLETICA VALLE", "PODISTI UNITI", "G.S. CASTELLO",
                                        "RUNNERS LAGO", "AMATORI COLLE", "POL. SAN ROCCO"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size + 256);
  // Each formatted record is 189 characters (the field widths add up to it and no value exceeds
  // its width), so a 1 MB table takes 5549 records, the last cut by resize to 1,048,576 bytes; the
  // reserve covers that one record of overshoot.
  while (s.size() < size) {
    char rec[256];
    std::snprintf(rec, sizeof rec, " %8u%-30s%-30s%-40s%c%04u%02u%02u%-40s%6u%8u:%02u:%02u%10.2f%c",
                  static_cast<unsigned>(rng() % 99999999), kSurnames[rng() % 16], kNames[rng() % 12],
                  kGroups[rng() % 6], (rng() & 1) ? 'M' : 'F', static_cast<unsigned>(1940 + rng() % 70),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28),
                  (std::string(kNames[rng() % 12]) + "@example.it").c_str(),
                  static_cast<unsigned>(rng() % 3000), static_cast<unsigned>(rng() % 3),
                  static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 60),
                  (rng() % 100000) / 100.0, (rng() % 5) ? 'T' : 'F');
    s += rec;
  }
  s.resize(size);
  return s;
}

std::string Noise(std::size_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  // Eight bytes per generator step; the last step copies only what is left when size is not a
  // multiple of 8.
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&s[i], &v, std::min<std::size_t>(8, size - i));
  }
  return s;
}

void Generate(const fs::path& root) {
  constexpr std::size_t MB = 1 << 20;
  // Each file takes the next seed, so every file gets content of its own.
  unsigned seed = 1;
  // Tables (about 56 MB).
  const std::pair<const char*, std::size_t> tables[] = {
      {"Arrivi.dbf", 22 * MB}, {"Iscritti.dbf", 16 * MB}, {"Atleti.dbf", 9 * MB},
      {"ClassificaU.dbf", 3 * MB}, {"ClassificaD.dbf", 2 * MB}, {"Riepilogo.dbf", 1 * MB},
      {"ElencoGare.dbf", 1 * MB}, {"ElencoGare.fpt", 2 * MB}, {"Gruppi.dbf", MB / 4},
      {"Trofei.dbf", MB / 16}, {"TipoGara.dbf", MB / 64}, {"Categorie.dbf", MB / 64},
  };
  for (const auto& [name, size] : tables) Write(root / "Archivi" / name, Records(size, seed++));
  // Photos and route images (about 42 MB).
  for (int i = 1; i <= 12; ++i) Write(root / "FOTO" / ("gara" + std::to_string(i) + ".jpg"), Noise(3 * MB, seed++));
  for (int i = 1; i <= 4; ++i) Write(root / "Percorsi" / ("percorso" + std::to_string(i) + ".png"), Noise(3 * MB / 2, seed++));
  // Templates, rules, PDF copies, settings (about 3 MB).
  for (int i = 1; i <= 60; ++i) Write(root / "Reports" / ("Report" + std::to_string(i) + ".fr3"), Records(20000, seed++));
  for (int i = 1; i <= 40; ++i) Write(root / "Regolamenti" / (std::to_string(i) + ".rtf"), Records(8000, seed++));
  for (int i = 1; i <= 20; ++i) Write(root / "PDF/Classifiche" / ("Classifica" + std::to_string(i) + ".pdf"), Noise(60000, seed++));
  Write(root / "Corrimeta.Ini", "[CODICI]\r\nUltimaGara=40\r\n");
  Write(root / "cfg.txt", "smtp.example.it\r\n");
  // Left empty: ListSourceFiles lists files only, so this folder gives our archive no entry.
  fs::create_directories(root / "PDF/Arrivi");
}

// Runs zip inside the program folder on ".", so its entry names are relative to that folder like
// ours. Returns 127 when the process cannot start, -1 when waiting fails or the child did not exit
// normally, otherwise zip's exit code.
int RunZip(const fs::path& archive) {
  cm::ProcessOptions options;
  options.argv = {"zip", "-5", "-r", "-q", archive.string(), "."};
  options.workingDir = g_program.string();
  std::unique_ptr<cm::ChildProcess> zip;
  if (!cm::StartProcess(options, &zip).ok()) return 127;
  cm::ChildExit exit;
  if (!zip->Wait(&exit).ok() || !exit.exited) return -1;
  return exit.code;
}

void BM_CorrimetaBackup(benchmark::State& state) {
  const fs::path archive = g_work / "corrimeta.zip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);
    state.ResumeTiming();
    cm::backup::SourceList list;
    // The listing is timed too, so the figure covers walking the folder, as zip's does.
    cm::backup::BackupStatus st = cm::backup::ListSourceFiles(g_program, &list);
    if (st.ok()) st = cm::backup::WriteBackupArchive(list, archive);
    // The first failure stops the benchmark and is shown with its status text.
    if (!st.ok()) {
      state.SkipWithError(st.ToString().c_str());
      break;
    }
  }
  // Throughput counts the uncompressed input, the same g_bytes for both tools, so the two rates
  // compare directly.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
  // Size of the archive the last iteration wrote, in MiB.
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
}

void BM_InfoZip_zip5r(benchmark::State& state) {
  const fs::path archive = g_work / "infozip.zip";
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(archive);  // zip would otherwise update the old archive
    state.ResumeTiming();
    // Any nonzero result fails, including 127 when zip could not be started.
    if (RunZip(archive) != 0) {
      state.SkipWithError("zip failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * g_bytes));
  state.counters["archive_MB"] = static_cast<double>(fs::file_size(archive)) / (1 << 20);
}

// Real time, since zip works in a child process whose CPU time this process's CPU clock does not
// count; three fixed iterations each rebuild the archive from nothing.
BENCHMARK(BM_CorrimetaBackup)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_InfoZip_zip5r)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Prints as usual and keeps each benchmark's real time per iteration.
class Collector : public benchmark::ConsoleReporter {
 public:
  // Real time per iteration in the benchmark's unit, milliseconds for both here.
  std::map<std::string, double> realMs;  // by function name
  void ReportRuns(const std::vector<Run>& runs) override {
    // Aggregate rows and failed runs are left out, so a failed benchmark has no entry and no ratio
    // is printed.
    for (const auto& r : runs)
      if (!r.error_occurred && r.run_type == Run::RT_Iteration)
        realMs[r.run_name.function_name] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<char*> args;
  fs::path workParent = fs::temp_directory_path();
  // --work_dir= is taken out before Initialize, which would otherwise report it as unrecognized
  // and end the run; 11 is the length of that prefix.
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--work_dir=", 11) == 0) workParent = argv[i] + 11;
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  // The process id makes the folder name unique to this run.
  g_work = workParent / ("cm-backup-bench-" + std::to_string(cm::CurrentProcessId()));
  std::error_code ec;
  // A new folder of this run alone: a leftover of an earlier one is not reused.
  if (!fs::create_directory(g_work, ec)) {
    std::fprintf(stderr, "cannot create %s: %s\n", g_work.c_str(), ec ? ec.message().c_str() : "it exists already");
    return 1;
  }
  g_program = g_work / "Corrimeta";
  Generate(g_program);
  std::printf("program folder: %s, %.1f MB\n", g_program.c_str(), static_cast<double>(g_bytes) / (1 << 20));

  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.realMs.find("BM_CorrimetaBackup");
  const auto zip = reporter.realMs.find("BM_InfoZip_zip5r");
  // The ratio appears only when both benchmarks ran without error; above 1 means our backup took
  // longer.
  if (ours != reporter.realMs.end() && zip != reporter.realMs.end())
    std::printf("corrimeta %.0f ms, zip -5 -r %.0f ms, ratio corrimeta/zip = %.2f\n", ours->second,
                zip->second, ours->second / zip->second);
  // The error_code overload keeps a failed removal from throwing; the run still returns 0.
  fs::remove_all(g_work, ec);
  benchmark::Shutdown();
  return 0;
}
