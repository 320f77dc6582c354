#pragma once
// The record of one arrival as the finish-order entry window writes it when
// "Inserisci arrivo atleta" is pressed: the positions given from the entry
// panel's next numbers, the copies of the race and the athlete, and the score.
// Standard C++ only; the window does the lookups and the duplicate check and
// hands the values here, the demo season of the installer does the same.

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
// number and the number of the finisher's sex advance by one, also for a
// finisher without paid registration (whose record holds 0, so that number
// is then used by nobody).
NextArrivalNumbers Advance(const NextArrivalNumbers& next, std::string_view sesso);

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

// Appends the arrival record to the view arrivi (open on Arrivi, not editing):
// places from next, PUNTEGGIO from CalcolaPunteggio with the race's scoring,
// PREMIO empty; NOTE and ASSOLUTO are left unset. *written (optional) gets
// the places and *points the score stored. A failed append leaves the table
// as it was and the view's edit buffer dropped.
Status AppendArrival(Dataset& arrivi, const RaceScoring& scoring, const ArrivalEntry& entry,
                     const NextArrivalNumbers& next, ArrivalPlaces* written = nullptr,
                     long long* points = nullptr);

}  // namespace cm
