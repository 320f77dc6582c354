#pragma once
// A program folder for the finish-line tests, without widgets: every table
// created empty, races, athletes, groups and registrations added in code,
// and a station (its views, its journal, FinishLine) that can be opened on
// any Archive, so a second Archive in the same test (or another process)
// plays another workstation.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "results/finishline.h"
#include "results/journal.h"
#include "tests/archive/testutil.h"

namespace cm::test {

class FinishFolder {
 public:
  FinishFolder() {
    std::filesystem::create_directories(dir / "Archivi");
    Archive a;
    for (const auto& s : ArchiveSchemas()) {
      Status st = a.CreateTable(Table(s.name), s.fields);
      if (!st.ok()) ADD_FAILURE() << st.message();
    }
  }

  std::string Table(const std::string& name) const { return dir / ("Archivi/" + FindSchema(name)->file); }
  std::string Journals() const { return dir / "Giornale"; }

  void Add(const std::string& table, std::initializer_list<std::pair<const char*, Value>> fields) {
    Archive a;
    Dataset ds(a, Table(table));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    for (const auto& [f, v] : fields) ASSERT_TRUE(ds.Set(f, v).ok()) << f;
    ASSERT_TRUE(ds.Post().ok());
  }

  // A race scored as the examples of the scoring rules: base 100 for men and
  // 80 for women, brackets 35 .. 70, bonus n for bracket n.
  void AddRace(long long id, const std::string& nome, int tipoId = 1) {
    Archive a;
    Dataset ds(a, Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID_GARA", Value(id)).ok());
    ASSERT_TRUE(ds.Set("NOME", Value(nome)).ok());
    ASSERT_TRUE(ds.Set("TROFEO", Value("Trofeo dei Laghi")).ok());
    ASSERT_TRUE(ds.Set("ID_TROFEO", Value(3)).ok());
    ASSERT_TRUE(ds.Set("DATA", Value(Date{2026, 5, 17})).ok());
    ASSERT_TRUE(ds.Set("ORA_PART", Value("09:30:00")).ok());
    ASSERT_TRUE(ds.Set("TIPO_ID", Value(tipoId)).ok());
    ASSERT_TRUE(ds.Set("PUNTI_AU", Value(100)).ok());
    ASSERT_TRUE(ds.Set("PUNTI_AD", Value(80)).ok());
    for (int n = 1; n <= 8; ++n) {
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "U", Value(30 + 5 * n)).ok());
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "D", Value(30 + 5 * n)).ok());
      ASSERT_TRUE(ds.Set("PUNTICAT" + std::to_string(n) + "U", Value(n)).ok());
      ASSERT_TRUE(ds.Set("PUNTICAT" + std::to_string(n) + "D", Value(n)).ok());
    }
    ASSERT_TRUE(ds.Post().ok());
  }

  void AddAthlete(long long id, const std::string& name, const std::string& sesso, const std::string& categoria,
                  const std::string& bib, const std::string& wristband = "", long long group = 0) {
    Add("Atleti", {{"ID_ATLETA", Value(id)},
                   {"NOMINATIVO", Value(name)},
                   {"SESSO", Value(sesso)},
                   {"CATEGORIA", Value(categoria)},
                   {"PETTORALE", Value(bib)},
                   {"BRACCIALE", Value(wristband)},
                   {"ID_GRUPPO", Value(group)},
                   {"EMAIL", Value("a" + std::to_string(id) + "@corrimeta.test")}});
  }

  // A registration; bib is the copy the registration keeps.
  void Register(long long idIscrizione, long long idGara, long long idAtleta, bool paid, const std::string& bib = "") {
    Add("Iscritti", {{"ID_ISCRIZI", Value(idIscrizione)},
                     {"ID_GARA", Value(idGara)},
                     {"ID_ATLETA", Value(idAtleta)},
                     {"PAGATOISCR", Value(paid)},
                     {"PETTORALE", Value(bib)}});
  }

  // Every live arrival of a race in overall order.
  std::vector<ArrivalRecord> Arrivals(long long idGara) {
    Archive a;
    Dataset ds(a, Table("Arrivi"));
    EXPECT_TRUE(ds.Open({{"ORD", "STR(ID_GARA)+STR(ORD_ARRIVO)"}}).ok());
    std::vector<ArrivalRecord> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (ds.Integer("ID_GARA") == idGara) out.push_back(ReadArrivalRecord(ds));
    return out;
  }

  TempDir dir;
};

// One workstation recording one race: its views, its journal and its FinishLine.
class Station {
 public:
  Station(Archive& archive, const FinishFolder& f, long long idGara)
      : atleti(archive, f.Table("Atleti")),
        iscritti(archive, f.Table("Iscritti")),
        arrivi(archive, f.Table("Arrivi")),
        gruppi(archive, f.Table("Gruppi")),
        gare(archive, f.Table("ElencoGare")),
        journal(archive, f.Journals(), idGara) {
    EXPECT_TRUE(atleti.Open(FinishAtletiTags(), 1).ok());
    EXPECT_TRUE(iscritti.Open(FinishIscrittiTags(), 1).ok());
    EXPECT_TRUE(arrivi.Open(FinishArriviCheckTags()).ok());
    EXPECT_TRUE(gruppi.Open(FinishGruppiTags()).ok());
    EXPECT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok());
    EXPECT_TRUE(gare.Seek(Value(idGara)));
    line = std::make_unique<FinishLine>(FinishLine::Views{atleti, iscritti, arrivi, gruppi},
                                        FinishRace::FromRecord(gare), journal);
    line->Start();
    next = line->NextNumbers();
  }

  // Types a bib (or wristband) with "Autoincremento" ticked, as the window does.
  FinishLine::Result Type(const std::string& typed, const std::string& at = "10:00:00") {
    FinishLine::Entry e{typed, "09:30:00", at, next, true};
    FinishLine::Result r = line->Record(e);
    next = r.next;
    return r;
  }

  Dataset atleti, iscritti, arrivi, gruppi, gare;
  RaceJournal journal;
  std::unique_ptr<FinishLine> line;
  NextArrivalNumbers next;
};

}  // namespace cm::test
