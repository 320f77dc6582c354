#pragma once
// An athlete added in one go where the registry's card is not at hand: at
// the registration desk for a runner who turns up on the morning of the
// race, and at the finish for a bib nobody held. Only the facts a
// registration and a finish need are asked (name, sex, birth year, group,
// bib, wristband); the rest of the card stays blank until the registry's
// window completes it. Standard C++ only.

#include <string>
#include <string_view>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "archive/status.h"
#include "registry/categoria.h"

namespace cm {

struct NewAthlete {
  std::string nominativo;  // "Cognome Nome", UTF-8
  std::string sesso;       // "M" or "F"
  std::string annoNasc;    // four digits
  long long idGruppo = 0;  // 0: no group
  std::string pettorale;   // "" for none
  std::string bracciale;   // "" for none
};

// What is wrong with the form, in the words the user is told ("" when
// nothing is): the name is missing or longer than the table holds, the sex
// is not M or F, the birth year is not four digits between 1900 and
// currentYear, the bib is not digits (at most 5), the wristband is longer
// than 20 characters.
std::string NewAthleteProblem(const NewAthlete& athlete, int currentYear);

// The athlete written to Atleti, with the identifier it was given.
struct AddedAthlete {
  long long id = 0;
  uint32_t recno = 0;
  std::string categoria;  // against the general brackets in currentYear
};

// Adds the athlete to Atleti: the bib and the wristband are checked free in
// the file as it is now and the record appended under the athletes table's
// header lock, the lock under which the registry's window and the import
// give codes, so no other workstation gives the same bib in between. The
// identifier is issued from counter "UltimoAtleta" of settings, above the
// highest in the table; CATEGORIA is worked out against the general
// brackets in currentYear. A bib or wristband already held ("Pettorale già
// assegnato a <holder>") and a form NewAthleteProblem finds wrong are
// refused (InvalidArgument, with the words for the user) and nothing is
// written.
// REQUIRES: atleti is open on Atleti, shared.
Status AddNewAthlete(Dataset& atleti, Settings& settings, const NewAthlete& athlete, const CategoryBounds& bounds,
                     int currentYear, AddedAthlete* out);

}  // namespace cm
