/*
 * Turns a fixed plan of races and athletes into registrations, one RegisterOnce per pair with
 * races outer and athletes inner. It tallies writes, duplicates and fees into a RunResult while
 * the listener hears each outcome. The other functions build the desk's message texts from counts
 * and from that result.
 */
#include "registrations/registrationrun.h"

#include <cstdio>

#include "races/raceprint.h"

namespace cm {

RunResult RunRegistrations(const RunPlan& plan, Dataset& iscritti, IdCounter& counter, const Clock& clock,
                           RunListener& listener) {
  RunResult result;
  for (size_t r = 0; r < plan.races.size(); ++r) {
    const RaceCopy& race = plan.races[r];
    for (size_t a = 0; a < plan.athletes.size(); ++a) {
      const AthleteCopy& athlete = plan.athletes[a];
      // After the first failed write, every remaining pair, including the rest of the current
      // race, is only listed in notTried and never attempted.
      if (!result.failure.ok()) {
        result.notTried.emplace_back(athlete, race);
        continue;
      }
      Registration reg;
      bool already = false;
      Status st = RegisterOnce(iscritti, counter, clock, athlete, race, &reg, &already, plan.paid);
      if (st.ok() && already) {
        ++result.alreadyRegistered;
        listener.AlreadyRegistered(athlete, race);
        continue;
      }
      // Only one failure is ever recorded: every later pair is diverted at the top of the loop
      // before it can reach RegisterOnce.
      if (!st.ok()) {
        result.failure = st;
        result.failedAthlete = athlete;
        result.failedRace = race;
        continue;
      }
      ++result.written;
      // The fee is added only for a written registration, so an already-registered or failed pair
      // never changes the total.
      result.total += race.costoIscr;
      listener.Registered(reg, result.total);
    }
  }
  // Every issue already wrote the counter; this keeps it where it is.
  (void)counter.WriteBack();
  return result;
}

std::string ConfirmRunText(int races) {
  char count[32];
  // %10d right-aligns the count, so 3 becomes nine blanks then 3; 32 bytes hold the widest int
  // with room to spare.
  std::snprintf(count, sizeof count, "%10d", races);
  return std::string("Gare selezionate ") + count + "\nProseguire con l'iscrizione?";
}

std::string TotalText(double total) {
  char text[64];
  std::snprintf(text, sizeof text, "%.2f", total);
  return std::string("Importo da pagare -> Euro ") + text;
}

std::string AlreadyRegisteredText(const AthleteCopy& athlete, const RaceCopy& race, bool groupPage) {
  std::string text = "Atleta già iscritto alla gara\n" + race.nome;
  return groupPage ? TrimmedText(athlete.nominativo) + " " + text : text;
}

std::string RunStoppedText(const RunResult& result) {
  std::string text = "Iscrizione non registrata: " + result.failedAthlete.nominativo + " alla gara " +
                     result.failedRace.nome + "\n" + result.failure.message();
  if (!result.notTried.empty()) {
    text += "\n\nIscrizioni interrotte, non eseguite:";
    for (const auto& [athlete, race] : result.notTried) text += "\n" + athlete.nominativo + " - " + race.nome;
  }
  return text;
}

}  // namespace cm
