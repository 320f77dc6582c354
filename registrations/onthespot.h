#pragma once
// A runner who is not in the registry, registered where he stands: the
// athlete added (registry/newathlete.h) and his registration for the race
// written, one after the other, each under its own table's lock and checks
// exactly as the registry's window and the desk take them. The registration
// desk and the finish line (a bib nobody held) both come here. Standard C++
// only.

#include <string>

#include "archive/archive.h"
#include "archive/clock.h"
#include "archive/status.h"
#include "registrations/registration.h"
#include "registry/newathlete.h"

namespace cm {

struct OnTheSpot {
  NewAthlete athlete;
  long long idGara = 0;
  bool paid = true;
};

struct OnTheSpotResult {
  AddedAthlete added;         // id 0 when the athlete was not added
  Registration registration;  // id 0 when nothing was registered
};

// Opens its own shared views of Atleti, ElencoGare, Iscritti and Categorie
// in archiveDir, reads the race, adds the athlete and registers him for it
// (paid as told), with the identifiers from the counters of the settings
// file at settingsPath and today's date and time from clock. Nothing is
// written when the form is wrong, the race is gone or the bib or wristband
// is held (InvalidArgument or NotFound, in the words for the user). When
// the registration cannot be written after the athlete was added, the
// athlete stays (out->added tells which) and the status says so; the desk
// registers him then as any athlete of the registry.
Status RegisterOnTheSpot(Archive& archive, const std::string& archiveDir, const std::string& settingsPath,
                         const Clock& clock, const OnTheSpot& request, OnTheSpotResult* out);

}  // namespace cm
