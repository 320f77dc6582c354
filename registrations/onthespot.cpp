/*
 * Carries out an on-the-spot registration. It validates the new athlete, reads the race and the
 * category bounds, adds the athlete to Atleti, reads him back and registers him in Iscritti
 * through RegisterOnce. A failure before the athlete is added is returned as it is. A failure
 * after that is turned into one IOError that names the athlete.
 */
#include "registrations/onthespot.h"

#include "archive/settings.h"
#include "common/printcopy.h"
#include "registry/categoria.h"

namespace cm {

Status RegisterOnTheSpot(Archive& archive, const std::string& archiveDir, const std::string& settingsPath,
                         const Clock& clock, const OnTheSpot& request, OnTheSpotResult* out) {
  *out = {};
  const Date today = clock.Today();
  if (std::string problem = NewAthleteProblem(request.athlete, today.year); !problem.empty())
    return Status::InvalidArgument(problem);

  Dataset gare(archive, archiveDir + "/ElencoGare.Dbf");
  CM_RETURN_IF_ERROR(gare.Open());
  RaceCopy race;
  if (!ReadRace(gare, request.idGara, &race)) return Status::NotFound("La gara non esiste più");

  CategoryBounds bounds = DefaultCategoryBounds();
  CM_RETURN_IF_ERROR(ReadGeneralBounds(archive, archiveDir + "/Categorie.Dbf", &bounds));

  Settings settings(settingsPath);
  Dataset atleti(archive, archiveDir + "/Atleti.dbf");
  CM_RETURN_IF_ERROR(atleti.Open());
  CM_RETURN_IF_ERROR(AddNewAthlete(atleti, settings, request.athlete, bounds, today.year, &out->added));

  AthleteCopy athlete;
  // The athlete is read back from Atleti, so the registration copies the record as stored rather
  // than the request.
  Status st = ReadAthlete(atleti, out->added.id, &athlete) ? Status::OK()
                                                           : Status::NotFound("atleta appena aggiunto non trovato");
  // A view without reuse: the registration goes at the end of the file.
  Dataset iscritti(archive, archiveDir + "/Iscritti.Dbf");
  if (st.ok()) st = iscritti.Open();
  if (st.ok()) {
    IdCounter counter(settings, "UltimoIscritto");
    bool already = false;  // a new athlete holds no registration
    st = RegisterOnce(iscritti, counter, clock, athlete, race, &out->registration, &already, request.paid);
  }
  // Reached only after AddNewAthlete succeeded, so out->added describes a stored athlete while the
  // registration is missing.
  if (!st.ok())
    return Status::IOError("L'atleta " + TrimmedText(request.athlete.nominativo) + " è stato aggiunto all'anagrafica, ma l'iscrizione "
                           "alla gara non è stata scritta (" + st.message() + "): iscriverlo dalla scheda.");
  return Status::OK();
}

}  // namespace cm
