/*
 * Builds a throwaway archive folder for the registration tests. The constructor makes an Archivi
 * directory inside a temporary directory and creates every schema's table there, empty. AddRace
 * and AddAthlete then append one record each through a Dataset on the shared archive, and
 * Registrations reads the registration table back in file order. The archive and every record
 * share one FixedClock, so the dates and times written can be predicted. The archive runs on an
 * Env the test chooses, so writes can be made to fail, while the tables are always created through
 * the default Env.
 */
#pragma once
// What the registration tests without a window share: an archive folder
// with every table created empty, races and athletes added in code, and
// the three views a desk works with.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "archive/settings.h"
#include "registrations/registration.h"
#include "tests/archive/testutil.h"

namespace cm::test {

struct NewRace {
  long long id;
  std::string nome;
  // The fee, date and brackets have defaults, so a race needs only an identifier and a name.
  double fee = 10;
  std::string trofeo = "";
  Date data{2026, 6, 1};
  // Each of the eight bounds is written to both ETAnU and ETAnD.
  std::array<int, 8> bounds{35, 40, 45, 50, 55, 60, 65, 70};
};

struct NewAthlete {
  long long id;
  std::string nome;
  std::string pettorale = "";
  std::string bracciale = "";
  std::string sesso = "M";
  std::string anno = "1980";
  std::string email = "";
  long long gruppo = 0;
};

class RegFolder {
 public:
  // Creating the tables through a separate Archive on the default Env means a failing Env given to
  // the folder cannot spoil setup.
  explicit RegFolder(Env* env = Env::Default()) : archive(env, &clock) {
    std::filesystem::create_directories(dir.path() + "/Archivi");
    Archive plain(Env::Default(), &clock);
    for (const auto& s : ArchiveSchemas()) {
      Status st = plain.CreateTable(Table(s.name), s.fields);
      if (!st.ok()) ADD_FAILURE() << st.message();
    }
    archive.SetLockRetry(5, 200);
  }

  // Maps a schema name to its file inside the Archivi folder.
  std::string Table(const std::string& name) const { return dir.path() + "/Archivi/" + FindSchema(name)->file; }
  std::string Ini() const { return dir.path() + "/Corrimeta.Ini"; }

  void AddRace(const NewRace& r) {
    Dataset ds(archive, Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID_GARA", Value(r.id)).ok());
    ASSERT_TRUE(ds.Set("NOME", Value(r.nome)).ok());
    ASSERT_TRUE(ds.Set("TROFEO", Value(r.trofeo)).ok());
    ASSERT_TRUE(ds.Set("DATA", Value(r.data)).ok());
    ASSERT_TRUE(ds.Set("COSTOISCR", Value(r.fee)).ok());
    // n runs 1 to 8 for the field names and indexes bounds with n - 1.
    for (int n = 1; n <= 8; ++n) {
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "U", Value(r.bounds[n - 1])).ok());
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "D", Value(r.bounds[n - 1])).ok());
    }
    ASSERT_TRUE(ds.Post().ok());
  }

  void AddAthlete(const NewAthlete& a) {
    Dataset ds(archive, Table("Atleti"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID_ATLETA", Value(a.id)).ok());
    ASSERT_TRUE(ds.Set("NOMINATIVO", Value(a.nome)).ok());
    ASSERT_TRUE(ds.Set("PETTORALE", Value(a.pettorale)).ok());
    ASSERT_TRUE(ds.Set("BRACCIALE", Value(a.bracciale)).ok());
    ASSERT_TRUE(ds.Set("SESSO", Value(a.sesso)).ok());
    ASSERT_TRUE(ds.Set("ANNO_NASC", Value(a.anno)).ok());
    ASSERT_TRUE(ds.Set("EMAIL", Value(a.email)).ok());
    ASSERT_TRUE(ds.Set("ID_GRUPPO", Value(a.gruppo)).ok());
    ASSERT_TRUE(ds.Post().ok());
  }

  // Every live registration in file order: identifier, athlete, race.
  struct Row {
    long long id, atleta, gara;
    // The defaulted comparison lets whole vectors of rows be compared with EXPECT_EQ.
    bool operator==(const Row&) const = default;
  };
  std::vector<Row> Registrations() {
    Dataset ds(archive, Table("Iscritti"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<Row> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      out.push_back({ds.Integer("ID_ISCRIZI"), ds.Integer("ID_ATLETA"), ds.Integer("ID_GARA")});
    return out;
  }

  TempDir dir;
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  // Declared after dir and clock because members are built in declaration order, and this
  // constructor is given &clock.
  Archive archive;
};

// Lets gtest print a Row in failure messages instead of raw bytes.
inline void PrintTo(const RegFolder::Row& r, std::ostream* os) {
  *os << "{" << r.id << ", " << r.atleta << ", " << r.gara << "}";
}

}  // namespace cm::test
