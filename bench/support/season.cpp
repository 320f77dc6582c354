/*
 * Builds the generated season on disk, in a folder under the temporary directory. Atleti and
 * Arrivi are written whole from blank records filled field by field, plus a copy of Arrivi with
 * one record in ten marked. With finishLine it also writes ElencoGare, Gruppi and Iscritti and
 * creates empty TipoGara, Trofei and Categorie. One seeded generator drives every random field, so
 * the order of its calls fixes the data. The destructor removes the whole folder.
 */
#include "bench/support/season.h"

#include <filesystem>
#include <random>
#include <vector>

#include "archive/archive.h"
#include "archive/dbf.h"
#include "archive/env.h"
#include "archive/schemas.h"
#include "bench/support/record.h"

namespace cm::bench {

namespace {

// The header that every Rec of the table is filled against; each record is sized by its
// recordLength.
DbfHeader HeaderOf(const char* table) {
  DbfHeader h;
  (void)BuildHeader(FindSchema(table)->fields, &h);
  return h;
}

}  // namespace

Season::Season(bool finishLine) {
  // The folder is named by the process id, so every Season in one process uses this same folder.
  dir = (std::filesystem::temp_directory_path() / ("corrimeta-bench-" + std::to_string(cm::CurrentProcessId()))).string();
  std::filesystem::create_directories(dir + "/Archivi");
  atleti = dir + "/Archivi/Atleti.dbf";
  arrivi = dir + "/Archivi/Arrivi.Dbf";
  arriviPack = dir + "/ArriviPack.Dbf";
  Archive a;
  // Seed 42 gives the same season on every run as long as the sequence of rng() calls stays the
  // same; adding or moving a call shifts every later value.
  std::mt19937 rng(42);
  const char* names[] = {"ROSSI", "BIANCHI", "VERDI", "ESPOSITO", "COLOMBO", "RICCI", "MARINO", "GRECO"};
  const char* given[] = {"MARIO", "LUCA", "ANNA", "GIULIA", "PAOLO", "SARA", "MARCO", "ELENA"};
  {
    const DbfHeader h = HeaderOf("Atleti");
    std::vector<std::string> recs;
    for (int i = 1; i <= kAthletes; ++i) {
      Rec r(h);
      r.Set("ID_ATLETA", Value(i));
      r.Set("NOMINATIVO", Value(std::string(names[rng() % 8]) + " " + given[rng() % 8] + " " + std::to_string(i)));
      r.Set("ANNO_NASC", Value(std::to_string(1950 + rng() % 55)));
      r.Set("SESSO", Value(i % 3 ? "M" : "F"));
      r.Set("CATEGORIA", Value(std::to_string(35 + 5 * (rng() % 8))));
      r.Set("PETTORALE", Value(std::to_string(i)));
      r.Set("BRACCIALE", Value("BR" + std::to_string(100000 + i)));
      // Groups 1 to 60, matching the 60 records written into Gruppi below.
      r.Set("ID_GRUPPO", Value(int(1 + rng() % 60)));
      r.Set("EMAIL", Value("atleta" + std::to_string(i) + "@corrimeta.test"));
      recs.push_back(std::move(r.bytes()));
    }
    (void)a.WriteTableFile(atleti, h, recs);
  }
  std::vector<std::pair<int, int>> finishers;  // (race, athlete)
  {
    const DbfHeader h = HeaderOf("Arrivi");
    std::vector<std::string> recs, packRecs;
    for (int i = 0; i < kArrivals; ++i) {
      Rec r(h);
      // Arrivals go 500 per race in file order: i = 499 falls in race 1, and i = 500 starts race 2
      // with ORD_ARRIVO back at 1.
      int race = 1 + i / (kArrivals / kRaces);
      int ath = 1 + rng() % kAthletes;
      r.Set("ID_GARA", Value(race));
      r.Set("GARA", Value("Gara " + std::to_string(race)));
      r.Set("ID_TROFEO", Value(1 + race % 4));
      r.Set("ID_ATLETA", Value(ath));
      r.Set("NOME_ATLET", Value("ATLETA " + std::to_string(ath)));
      r.Set("SESSO", Value(ath % 3 ? "M" : "F"));
      r.Set("ORD_ARRIVO", Value(1 + i % (kArrivals / kRaces)));
      r.Set("PETTORALE", Value(std::to_string(ath)));
      r.Set("ISCRITTO", Value(true));
      r.Set("PUNTEGGIO", Value(int(rng() % 200) - 50));
      // Kept so every finisher gets a registration in Iscritti, in this same order.
      finishers.emplace_back(race, ath);
      // The record is copied before the mark below, so Arrivi keeps every record. ArriviPack gets
      // '*', the dBase deleted flag, as the first byte at i = 0, 10, 20 and so on: 20,000 records.
      recs.push_back(r.bytes());
      if (i % 10 == 0) r.bytes()[0] = '*';
      packRecs.push_back(std::move(r.bytes()));
    }
    (void)a.WriteTableFile(arrivi, h, recs);
    (void)a.WriteTableFile(arriviPack, h, packRecs);
  }
  // Without finishLine, only Atleti, Arrivi and ArriviPack exist.
  if (!finishLine) return;
  {
    const DbfHeader h = HeaderOf("ElencoGare");
    std::vector<std::string> recs;
    // Races 1 to 401, so kTodayRace has its row but no arrivals.
    for (int race = 1; race <= kTodayRace; ++race) {
      Rec r(h);
      r.Set("ID_GARA", Value(race)).Set("NOME", Value("Gara " + std::to_string(race)));
      r.Set("ID_TROFEO", Value(1 + race % 4)).Set("TROFEO", Value("Trofeo " + std::to_string(1 + race % 4)));
      r.Set("DATA", Value(Date{2026, 5, 17})).Set("ORA_PART", Value("09:30:00")).Set("TIPO_ID", Value(1));
      r.Set("PUNTI_AU", Value(150)).Set("PUNTI_AD", Value(100));
      for (int n = 1; n <= 8; ++n) {
        const std::string k = std::to_string(n);
        r.Set(("ETA" + k + "U").c_str(), Value(30 + 5 * n)).Set(("ETA" + k + "D").c_str(), Value(30 + 5 * n));
        r.Set(("PUNTICAT" + k + "U").c_str(), Value(n)).Set(("PUNTICAT" + k + "D").c_str(), Value(n));
      }
      recs.push_back(std::move(r.bytes()));
    }
    (void)a.WriteTableFile(dir + "/Archivi/ElencoGare.Dbf", h, recs);
  }
  {
    const DbfHeader h = HeaderOf("Gruppi");
    std::vector<std::string> recs;
    for (int g = 1; g <= 60; ++g) {
      Rec r(h);
      r.Set("ID_GRUPPO", Value(g)).Set("NOME_GRUPP", Value("Gruppo podistico " + std::to_string(g)));
      recs.push_back(std::move(r.bytes()));
    }
    (void)a.WriteTableFile(dir + "/Archivi/Gruppi.dbf", h, recs);
  }
  {
    const DbfHeader h = HeaderOf("Iscritti");
    std::vector<std::string> recs;
    int id = 0;
    auto add = [&](int race, int ath) {
      Rec r(h);
      r.Set("ID_ISCRIZI", Value(++id)).Set("ID_GARA", Value(race)).Set("NOMEGARA", Value("Gara " + std::to_string(race)));
      r.Set("ID_ATLETA", Value(ath)).Set("NOMEATLETA", Value("ATLETA " + std::to_string(ath)));
      r.Set("DATAISCR", Value(Date{2026, 5, 1})).Set("QUOTAISCR", Value(10.0)).Set("PAGATOISCR", Value(true));
      r.Set("PETTORALE", Value(std::to_string(ath)));
      recs.push_back(std::move(r.bytes()));
    };
    // The finishers' registrations take identifiers 1 to 200,000. After them, the 18,000 athletes
    // whose identifier is not a multiple of 10 register for today, taking 200,001 to 218,000.
    for (const auto& [race, ath] : finishers) add(race, ath);
    for (int ath = 1; ath <= kAthletes; ++ath)
      if (ath % 10) add(int(kTodayRace), ath);
    (void)a.WriteTableFile(dir + "/Archivi/Iscritti.Dbf", h, recs);
  }
  // Created empty, under the file names their schemas give.
  for (const char* t : {"TipoGara", "Trofei", "Categorie"})
    (void)a.CreateTable(dir + "/Archivi/" + FindSchema(t)->file, FindSchema(t)->fields);
}

// Removes the folder together with every table in it.
Season::~Season() { std::filesystem::remove_all(dir); }

}  // namespace cm::bench
