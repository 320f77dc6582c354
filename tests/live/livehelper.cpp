// The program side of the browser test and of the load test: lays out a
// program folder with the demo season (today's race included), adds a
// runner whose name holds markup and, on request, more runners; starts the
// results server on 127.0.0.1 at a free port; then records arrivals of
// today's race through the finish-line logic of the entry window, one per
// command read from stdin:
//   next [M|F] [HH:MM:SS]   the next registered runner not yet arrived (of
//                           that sex), at that time of the clock (else now)
//   markup [HH:MM:SS]       the runner whose name holds markup
//   unpaid [HH:MM:SS]       a man registered without paying: no place among
//                           the men, no points
//   quit
// Every runner starts at 09:30:00.
// It answers "PORT <port>", "RACE <id>", "READY" at start and, for each
// arrival, "OK <ORD_ARRIVO> <microseconds the recording took>" or "ERR <why>".
//
// Usage: corrimeta-live-helper FOLDER RESOURCES [--athletes N]

#include <QCoreApplication>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "live/resultsserver.h"
#include "results/finishline.h"
#include "results/journal.h"
#include "tools/installer.h"

namespace {

constexpr const char* kMarkupName = "<script>alert(\"x\")</script> Intruso";
constexpr const char* kMarkupBib = "99999";
constexpr const char* kUnpaidName = "Senza Quota Piero";
constexpr const char* kUnpaidBib = "99998";
constexpr const char* kStart = "09:30:00";

struct Runner {
  std::string bib;
  std::string sex;
  bool arrived = false;
};

int Fail(const std::string& why) {
  std::cout << "ERR " << why << std::endl;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace cm;
  QCoreApplication app(argc, argv);
  if (argc < 3) return Fail("uso: corrimeta-live-helper CARTELLA RISORSE [--athletes N]");
  const std::string folder = argv[1];
  int extra = 0;
  if (argc >= 5 && std::string(argv[3]) == "--athletes") extra = std::stoi(argv[4]);

  const Clock& clock = Clock::System();
  install::Options opt;
  opt.folder = folder;
  opt.demo = true;
  opt.resources = argv[2];
  if (Status st = install::LayOut(clock, opt, nullptr); !st.ok()) return Fail(st.message());

  Archive archive(Env::Default(), &clock);
  const std::string archivi = folder + "/Archivi/";
  Dataset gare(archive, archivi + "ElencoGare.Dbf");
  if (!gare.Open({{"ID_GARA", "ID_GARA"}}).ok()) return Fail("ElencoGare");
  // Today's race in bib mode.
  long long idGara = 0;
  for (gare.GoTop(); !gare.Eof() && idGara == 0; gare.Skip())
    if (gare.DateOf("DATA") == clock.Today() && gare.Integer("TIPO_ID") == 1) idGara = gare.Integer("ID_GARA");
  if (idGara == 0 || !gare.Seek(Value(idGara))) return Fail("nessuna gara oggi");

  // The runners to type: the race's registered runners, then the added ones.
  Dataset atleti(archive, archivi + "Atleti.dbf");
  Dataset iscritti(archive, archivi + "Iscritti.Dbf");
  if (!atleti.Open(FinishAtletiTags(), 1).ok() || !iscritti.Open(FinishIscrittiTags(), 1).ok()) return Fail("tabelle");
  std::vector<Runner> runners;
  {
    Dataset byId(archive, archivi + "Atleti.dbf");
    if (!byId.Open({{"ID_ATLETA", "ID_ATLETA"}}).ok()) return Fail("Atleti");
    (void)iscritti.SetOrder("ID_GARA");
    (void)iscritti.SetScope(Value(idGara));
    for (const auto& row : iscritti.Values({"ID_ATLETA"}))
      if (byId.Seek(row[0])) {
        std::string sex = byId.Text("SESSO");
        sex.erase(sex.find_last_not_of(' ') + 1);
        runners.push_back({byId.Text("PETTORALE"), sex});
      }
    iscritti.ClearScope();
    (void)iscritti.SetOrder("BRACCIALE");
  }
  auto addRunner = [&](long long id, const std::string& name, const std::string& bib, bool paid = true) {
    (void)atleti.Append();
    (void)atleti.Set("ID_ATLETA", Value(id));
    (void)atleti.Set("NOMINATIVO", Value(name));
    (void)atleti.Set("SESSO", Value("M"));
    (void)atleti.Set("CATEGORIA", Value("40"));
    (void)atleti.Set("PETTORALE", Value(bib));
    if (!atleti.Post().ok()) return false;
    (void)iscritti.Append();
    (void)iscritti.Set("ID_ISCRIZI", Value(900000 + id));
    (void)iscritti.Set("ID_GARA", Value(idGara));
    (void)iscritti.Set("ID_ATLETA", Value(id));
    (void)iscritti.Set("PAGATOISCR", Value(paid));
    (void)iscritti.Set("PETTORALE", Value(bib));
    return iscritti.Post().ok();
  };
  if (!addRunner(900000, kMarkupName, kMarkupBib)) return Fail("atleta");
  if (!addRunner(899999, kUnpaidName, kUnpaidBib, false)) return Fail("atleta");
  for (int i = 1; i <= extra; ++i) {
    const std::string bib = std::to_string(50000 + i);
    if (!addRunner(900000 + i, "Corridore Di Prova " + std::to_string(i), bib)) return Fail("atleta");
    runners.push_back({bib, "M"});
  }

  // The station, as the entry window has it while the race is locked.
  Dataset arrivi(archive, archivi + "Arrivi.Dbf");
  Dataset gruppi(archive, archivi + "Gruppi.dbf");
  if (!arrivi.Open(FinishArriviCheckTags()).ok() || !gruppi.Open(FinishGruppiTags()).ok()) return Fail("tabelle");
  RaceJournal journal(archive, JournalFolder(folder), idGara);
  FinishLine line(FinishLine::Views{atleti, iscritti, arrivi, gruppi}, FinishRace::FromRecord(gare), journal);
  line.Start();
  NextArrivalNumbers next = line.NextNumbers();

  live::ResultsServer server(folder, clock);
  server.SetFeaturedRace(idGara);
  if (Status st = server.Start(QHostAddress::LocalHost, 0); !st.ok()) return Fail(st.message());
  std::cout << "PORT " << server.Port() << "\nRACE " << idGara << "\nREADY" << std::endl;

  std::string command;
  while (std::getline(std::cin, command)) {
    if (command == "quit") break;
    std::istringstream words(command);
    std::string verb, word, sex, end = clock.Now();
    words >> verb;
    while (words >> word) {
      if (word == "M" || word == "F") sex = word;
      else end = word;
    }
    std::string bib;
    if (verb == "markup") {
      bib = kMarkupBib;
    } else if (verb == "unpaid") {
      bib = kUnpaidBib;
    } else if (verb == "next") {
      for (Runner& r : runners) {
        if (r.arrived || (!sex.empty() && r.sex != sex)) continue;
        r.arrived = true;
        bib = r.bib;
        break;
      }
    }
    if (bib.empty()) {
      std::cout << "ERR " << command << std::endl;
      continue;
    }
    const auto t0 = std::chrono::steady_clock::now();
    FinishLine::Result r = line.Record(FinishLine::Entry{bib, kStart, end, next, true});
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0).count();
    if (r.outcome != FinishLine::Outcome::kRecorded) {
      std::cout << "ERR " << bib << " " << static_cast<int>(r.outcome) << std::endl;
      continue;
    }
    next = r.next;
    std::cout << "OK " << r.record.ordArrivo << " " << us << std::endl;
  }
  server.Stop();
  return 0;
}
