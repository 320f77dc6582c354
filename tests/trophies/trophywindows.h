/*
 * Gives window tests a program folder that also holds the PDF output folders, with helpers to add
 * trophies and arrivals to the archive. Arrival carries the fields of one finish, and
 * TrophyFolder::AddArrival writes them as one row of Arrivi through RaceFolder's Add.
 */
#pragma once
// What the standings and prize-giving window tests share: the race windows'
// program folder (recording report engine, recording mail transport) with
// the PDF folders of these windows, and arrivals added in code.

#include <filesystem>
#include <string>

#include "tests/races/racewindows.h"

namespace cm::test {

// One finish; left to its defaults it is a paid men's result with no category, arrival order,
// points or address.
struct Arrival {
  Arrival(long long idGara, long long idTrofeo, long long idAtleta, std::string nome, std::string sesso = "M",
          std::string categoria = "", long long ordArrivo = 0, bool iscritto = true, long long punteggio = 0,
          std::string email = "")
      : idGara(idGara), idTrofeo(idTrofeo), idAtleta(idAtleta), nome(std::move(nome)), sesso(std::move(sesso)),
        categoria(std::move(categoria)), ordArrivo(ordArrivo), iscritto(iscritto), punteggio(punteggio),
        email(std::move(email)) {}
  long long idGara, idTrofeo, idAtleta;
  std::string nome, sesso, categoria;
  long long ordArrivo;
  bool iscritto;
  long long punteggio;
  std::string email;
};

class TrophyFolder : public RaceFolder {
 public:
  // Both PDF subfolders exist from construction on, so a print finds its output folder already
  // there.
  TrophyFolder() {
    for (const char* sub : {"PDF/Classifiche", "PDF/Premiazioni"}) std::filesystem::create_directories(dir / sub);
  }
  void AddTrophy(long long id, const std::string& name) {
    Add("Trofei", {{"ID_TROFEO", Value(id)}, {"TROFEO", Value(name)}});
  }
  void AddArrival(const Arrival& a) {
    // PREMIO always starts empty; a test that needs a prize sets it later on the stored record.
    Add("Arrivi", {{"ID_GARA", Value(a.idGara)},
                   {"ID_TROFEO", Value(a.idTrofeo)},
                   {"ID_ATLETA", Value(a.idAtleta)},
                   {"NOME_ATLET", Value(a.nome)},
                   {"SESSO", Value(a.sesso)},
                   {"CATEGORIA", Value(a.categoria)},
                   {"ORD_ARRIVO", Value(a.ordArrivo)},
                   {"ISCRITTO", Value(a.iscritto)},
                   {"PUNTEGGIO", Value(a.punteggio)},
                   {"EMAIL", Value(a.email)},
                   {"PREMIO", Value(std::string())}});
  }
};

}  // namespace cm::test
