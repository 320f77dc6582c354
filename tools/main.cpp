// corrimeta-install: lays out a Corrimeta program folder, optionally with a
// demo season. Usage: corrimeta-install DIR [--demo] [--force] [--resources DIR]

#include <cstdio>
#include <string>

#include "archive/clock.h"
#include "tools/installer.h"

#ifndef CORRIMETA_RESOURCES_DIR
#define CORRIMETA_RESOURCES_DIR ""
#endif
#ifndef CORRIMETA_DOCS_DIR
#define CORRIMETA_DOCS_DIR ""
#endif

namespace {

void Usage() {
  std::fprintf(stderr,
               "Uso: corrimeta-install CARTELLA [--demo] [--force] [--resources CARTELLA] [--pictures CARTELLA]\n"
               "  Prepara la cartella del programma Corrimeta: archivi vuoti, categorie\n"
               "  predefinite, cfg.txt, Corrimeta.Ini, cartelle di lavoro, modelli e guida.\n"
               "  --demo       riempie anche una stagione dimostrativa\n"
               "  --force      scrive anche in una cartella non vuota, sostituendo archivi e impostazioni\n"
               "  --resources  cartella resources/ dei sorgenti da cui copiare modelli e guida\n"
               "               (predefinita: %s)\n"
               "  --pictures   cartella docs/ dei sorgenti con le immagini delle finestre per la guida\n"
               "               (predefinita: %s)\n",
               CORRIMETA_RESOURCES_DIR, CORRIMETA_DOCS_DIR);
}

}  // namespace

int main(int argc, char** argv) {
  cm::install::Options opt;
  opt.resources = CORRIMETA_RESOURCES_DIR;
  opt.pictures = CORRIMETA_DOCS_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--demo") {
      opt.demo = true;
    } else if (a == "--force") {
      opt.force = true;
    } else if (a == "--resources" && i + 1 < argc) {
      opt.resources = argv[++i];
    } else if (a == "--pictures" && i + 1 < argc) {
      opt.pictures = argv[++i];
    } else if (a == "-h" || a == "--help") {
      Usage();
      return 0;
    } else if (!a.empty() && a[0] != '-' && opt.folder.empty()) {
      opt.folder = a;
    } else {
      Usage();
      return 2;
    }
  }
  if (opt.folder.empty()) {
    Usage();
    return 2;
  }
  cm::install::Summary summary;
  cm::Status st = cm::install::LayOut(cm::Clock::System(), opt, &summary);
  if (!st.ok()) {
    std::fprintf(stderr, "corrimeta-install: %s\n", st.message().c_str());
    return 1;
  }
  std::printf("Cartella del programma pronta: %s\n", opt.folder.c_str());
  std::printf("  %d archivi creati, %d file di modelli, guida e immagini copiati\n", summary.tables, summary.copiedFiles);
  if (summary.demo) {
    const auto& s = summary.season;
    std::printf("  stagione dimostrativa: %d gruppi, %d atleti, %d tipi gara, %d trofei, %d gare,\n"
                "  %d iscrizioni, %d arrivi, %d immagini in Percorsi, %d regolamenti\n",
                s.groups, s.athletes, s.raceTypes, s.trophies, s.races, s.registrations, s.arrivals, s.pictures,
                s.rules);
  }
  return 0;
}
