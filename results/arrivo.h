#pragma once
// The record of one arrival as the finish-order entry window writes it when
// "Inserisci arrivo atleta" is pressed: the positions given from the entry
// panel's next numbers, the copies of the race and the athlete, and the score.
// Standard C++ only; the window does the lookups and the duplicate check and
// hands the values here, the demo season of the installer does the same.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/status.h"
#include "results/scoring.h"

namespace cm {

class Dataset;

// The positions written into ORD_ARRIVO, ORD_ARR_U and ORD_ARR_D.
struct ArrivalPlaces {
  long long overall = 0;
  long long men = 0;
  long long women = 0;
  bool operator==(const ArrivalPlaces&) const = default;
};

// Overall position from the overall number; the men's (women's) number only
// for a man (woman) with a paid registration, 0 otherwise.
ArrivalPlaces PlacesFor(const NextArrivalNumbers& next, std::string_view sesso, bool pagato);

// The numbers after a recording with "Autoincremento" ticked: the overall
// number always advances; the number of the finisher's sex only for a
// finisher with a paid registration, the one who took it. A finisher without
// one holds 0 and takes no place among his sex, so the men's and women's
// numbers stay the same as those counted again from the table on the next
// lock (ComputeNextNumbers): the positions never depend on whether the race
// was locked again in between.
NextArrivalNumbers Advance(const NextArrivalNumbers& next, std::string_view sesso, bool pagato);

// What the window knows when it records an arrival.
struct ArrivalEntry {
  // The selected race (ElencoGare).
  long long idGara = 0;
  std::string gara;       // NOME
  long long idTrofeo = 0;
  std::string trofeo;
  // The athlete found by bib or wristband (Atleti).
  long long idAtleta = 0;
  std::string nominativo;
  std::string sesso;
  std::string categoria;  // Atleti.CATEGORIA, the general-bounds code
  long long idGruppo = 0;
  std::string email;
  // What was typed, in the race's mode (TIPO_ID 1 bib, 2 wristband).
  bool wristbandMode = false;
  std::string typed;
  // PAGATOISCR of the athlete's registration for the race; false without one.
  bool pagato = false;
  std::string oraStart;   // "HH:MM:SS"
  std::string oraEnd;     // "HH:MM:SS"
};

// Every field of Arrivi that the finish-order entry window writes or lets
// the operator correct (PREMIO and ASSOLUTO belong to the prize-giving).
// Texts are as stored, without trailing blanks.
struct ArrivalRecord {
  long long idGara = 0;
  std::string gara;
  long long idTrofeo = 0;
  std::string trofeo;
  long long idAtleta = 0;
  std::string nomeAtlet;
  std::string sesso;
  std::string categoria;
  long long idGruppo = 0;
  std::string email;
  std::string pettorale;
  std::string bracciale;
  long long ordArrivo = 0;
  long long ordArrU = 0;
  long long ordArrD = 0;
  std::string oraStart;
  std::string oraEnd;
  bool iscritto = false;
  long long punteggio = 0;
  std::string note;
  bool operator==(const ArrivalRecord&) const = default;
};

// The record of an entry: places from next (PlacesFor), the score of
// CalcolaPunteggio with the race's scoring, the typed text in PETTORALE or
// BRACCIALE as the mode says, no note.
ArrivalRecord MakeArrivalRecord(const RaceScoring& scoring, const ArrivalEntry& entry, const NextArrivalNumbers& next);
// The current record of a view on Arrivi.
ArrivalRecord ReadArrivalRecord(const Dataset& arrivi);
// Appends the record to the view (open on Arrivi, not editing), PREMIO
// empty, ASSOLUTO unset, NOTE only when the record has one; *recno
// (optional) gets the record number. A failed append leaves the table as it
// was and the view's edit buffer dropped.
Status WriteArrivalRecord(Dataset& arrivi, const ArrivalRecord& record, uint32_t* recno = nullptr);
// The bytes of the record as WriteArrivalRecord stores it, for an append of
// many at once (Table::AppendRecords). REQUIRES: arrivi open on Arrivi.
Status EncodeArrivalRecord(const Dataset& arrivi, const ArrivalRecord& record, std::string* bytes);

// Appends the arrival record to the view arrivi (open on Arrivi, not editing):
// places from next, PUNTEGGIO from CalcolaPunteggio with the race's scoring,
// PREMIO empty; NOTE and ASSOLUTO are left unset. *written (optional) gets
// the places and *points the score stored. A failed append leaves the table
// as it was and the view's edit buffer dropped.
Status AppendArrival(Dataset& arrivi, const RaceScoring& scoring, const ArrivalEntry& entry,
                     const NextArrivalNumbers& next, ArrivalPlaces* written = nullptr,
                     long long* points = nullptr);

}  // namespace cm
