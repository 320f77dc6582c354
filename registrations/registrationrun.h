#pragma once
// A registration run: the athletes the desk chose (one on the single page,
// the ticked members of a group on the groups page) registered for the
// races ticked when "Iscrivi" was pressed, one registration per athlete and
// race, race by race, with the running total of the fees. What happens
// around each registration (the mail, the bib card question, the boxes)
// is the window's, through a listener. Standard C++ only.

#include <string>
#include <vector>

#include "archive/clock.h"
#include "archive/dataset.h"
#include "archive/settings.h"
#include "archive/status.h"
#include "registrations/registration.h"

namespace cm {

// What a run goes through, fixed when "Iscrivi" is pressed: the ticked
// races in the race list's order and the chosen athletes in the list's
// order, as they were read at that moment. Nothing the window does during
// the run (printing a card reorders and filters the race table) changes it.
struct RunPlan {
  std::vector<RaceCopy> races;
  std::vector<AthleteCopy> athletes;
  bool paid = true;  // every registration of the run paid, or all to pay later
};

class RunListener {
 public:
  virtual ~RunListener() = default;
  // The athlete already holds a registration for the race: nothing written.
  virtual void AlreadyRegistered(const AthleteCopy& athlete, const RaceCopy& race) = 0;
  // The registration is written; total is the sum of the fees of the run's
  // registrations so far, this one included.
  virtual void Registered(const Registration& registration, double total) = 0;
};

struct RunResult {
  int written = 0;
  int alreadyRegistered = 0;
  double total = 0;  // the fees of the registrations written
  // The write that stopped the run (ok when none did), the athlete and
  // race it was for, and the registrations not even tried after it.
  Status failure;
  AthleteCopy failedAthlete;
  RaceCopy failedRace;
  std::vector<std::pair<AthleteCopy, RaceCopy>> notTried;
};

// Runs the plan: for each race, for each athlete, the already-registered
// check (the file as it is now) and the registration written through
// iscritti with its identifier from counter, as one step under the table's
// lock (RegisterOnce), then the listener.
//
// A failed write stops the run: that registration is not stored (no
// listener call, no fee added) and the ones after it are not tried. Writes
// fail when the registrations table or the settings file cannot be
// written now (a lock another desk holds past its wait, a folder that went
// away, a full disk), which the next registration would meet as well; the
// desk is told what was and was not stored and runs the rest again, the
// already-registered check keeping what was stored from being doubled.
// Ends with the counter written back (unchanged when nothing was issued),
// as a confirmed run always does.
// REQUIRES: iscritti appends at the end of the file (see WriteRegistration).
RunResult RunRegistrations(const RunPlan& plan, Dataset& iscritti, IdCounter& counter, const Clock& clock,
                           RunListener& listener);

// ---- the texts of a run

// "Gare selezionate " then the count right-aligned in 10 characters, a line
// break and "Proseguire con l'iscrizione?".
std::string ConfirmRunText(int races);
// "Importo da pagare -> Euro " and the total with two decimals and a point.
std::string TotalText(double total);
// Single page: "Atleta già iscritto alla gara", a line break, the race's
// name. Groups page: the athlete's name first, then " Atleta già iscritto
// alla gara", a line break and the race's name.
std::string AlreadyRegisteredText(const AthleteCopy& athlete, const RaceCopy& race, bool groupPage);
// What the desk is told when a write stopped the run: the athlete and race
// not registered, why, and the registrations not tried.
std::string RunStoppedText(const RunResult& result);

}  // namespace cm
