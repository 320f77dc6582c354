/*
 * Builds a throwaway season archive for the trophy tests: every table of ArchiveSchemas created
 * empty in an Archivi folder under a temporary directory. Arrivals are appended one record at a
 * time through Dataset, and each append returns its record number, which tests keep to reach the
 * record later. ArrivalTexts reads one field back in record order for comparisons. All helpers
 * share the one Archive, whose lock retries are set before any test runs.
 */
#pragma once
// A small season built in code for the standings and prize tests: the
// archive tables in a temporary Archivi folder, arrivals and races added one
// record at a time as the finish-entry window and the race editor write them.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm::test {

struct ArrivalRow {
  // Only race, trophy, athlete id and name are required; the other fields default to a paid man
  // with no category, order number 0 and 0 points.
  ArrivalRow(long long idGara, long long idTrofeo, long long idAtleta, std::string nome, std::string sesso = "M",
             std::string categoria = "", long long ordArrivo = 0, bool iscritto = true, long long punteggio = 0,
             std::string email = "")
      : idGara(idGara), idTrofeo(idTrofeo), idAtleta(idAtleta), nome(std::move(nome)), sesso(std::move(sesso)),
        categoria(std::move(categoria)), ordArrivo(ordArrivo), iscritto(iscritto), punteggio(punteggio),
        email(std::move(email)) {}
  long long idGara;
  long long idTrofeo;
  long long idAtleta;
  std::string nome;
  std::string sesso;
  std::string categoria;
  long long ordArrivo;
  bool iscritto;
  long long punteggio;
  std::string email;
};

class SeasonFolder {
 public:
  // Creates every schema table; a failure is recorded and the loop goes on to the other tables.
  SeasonFolder() {
    std::filesystem::create_directories(archivi);
    for (const auto& s : ArchiveSchemas()) {
      Status st = archive.CreateTable(Table(s.name), s.fields);
      if (!st.ok()) ADD_FAILURE() << st.message();
    }
    // The prize tests hold a record or the summary from a second Archive and expect the build or
    // publication to end with a status, with these retry values on the shared archive.
    archive.SetLockRetry(5, 40);
  }

  // Path of a schema's file inside this season's Archivi folder.
  std::string Table(const std::string& name) const { return archivi + "/" + FindSchema(name)->file; }

  // Appends an arrival; returns its record number.
  uint32_t AddArrival(const ArrivalRow& a) {
    Dataset ds(archive, Table("Arrivi"));
    EXPECT_TRUE(ds.Open().ok());
    EXPECT_TRUE(ds.Append().ok());
    EXPECT_TRUE(ds.Set("ID_GARA", Value(a.idGara)).ok());
    // GARA is filled with "Gara " and the race number, for example "Gara 5".
    EXPECT_TRUE(ds.Set("GARA", Value("Gara " + std::to_string(a.idGara))).ok());
    EXPECT_TRUE(ds.Set("ID_TROFEO", Value(a.idTrofeo)).ok());
    EXPECT_TRUE(ds.Set("ID_ATLETA", Value(a.idAtleta)).ok());
    EXPECT_TRUE(ds.Set("NOME_ATLET", Value(a.nome)).ok());
    EXPECT_TRUE(ds.Set("SESSO", Value(a.sesso)).ok());
    EXPECT_TRUE(ds.Set("CATEGORIA", Value(a.categoria)).ok());
    EXPECT_TRUE(ds.Set("ORD_ARRIVO", Value(a.ordArrivo)).ok());
    EXPECT_TRUE(ds.Set("ISCRITTO", Value(a.iscritto)).ok());
    EXPECT_TRUE(ds.Set("PUNTEGGIO", Value(a.punteggio)).ok());
    EXPECT_TRUE(ds.Set("EMAIL", Value(a.email)).ok());
    // PREMIO starts blank, so any text in it comes from a build or SetPrize.
    EXPECT_TRUE(ds.Set("PREMIO", Value(std::string())).ok());
    EXPECT_TRUE(ds.Post().ok());
    // RecNo after Post is the new record's number.
    return ds.RecNo();
  }

  void DeleteArrival(uint32_t recno) {
    Dataset ds(archive, Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(recno).ok());
    ASSERT_TRUE(ds.Delete().ok());
  }

  // One field of every live arrival, in record order.
  std::vector<std::string> ArrivalTexts(const std::string& field) {
    Dataset ds(archive, Table("Arrivi"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<std::string> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.push_back(ds.Text(field));
    return out;
  }

  // Declaration order matters: archivi is built from dir, and the constructor uses archivi and
  // archive.
  TempDir dir;
  std::string archivi = dir / "Archivi";
  Archive archive;
};

}  // namespace cm::test
