#include "results/arrivo.h"

#include <utility>
#include <vector>

#include "archive/dataset.h"

namespace cm {

namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

ArrivalPlaces PlacesFor(const NextArrivalNumbers& next, std::string_view sesso, bool pagato) {
  ArrivalPlaces p;
  p.overall = next.overall;
  sesso = TrimRight(sesso);
  if (pagato && sesso == "M") p.men = next.men;
  if (pagato && sesso == "F") p.women = next.women;
  return p;
}

NextArrivalNumbers Advance(const NextArrivalNumbers& next, std::string_view sesso) {
  NextArrivalNumbers n = next;
  ++n.overall;
  sesso = TrimRight(sesso);
  if (sesso == "M") ++n.men;
  if (sesso == "F") ++n.women;
  return n;
}

Status AppendArrival(Dataset& arrivi, const RaceScoring& scoring, const ArrivalEntry& e,
                     const NextArrivalNumbers& next, ArrivalPlaces* written, long long* points) {
  const ArrivalPlaces places = PlacesFor(next, e.sesso, e.pagato);
  const long long score = CalcolaPunteggio(scoring, places.men, places.women, e.sesso, e.categoria, e.pagato);
  const std::vector<std::pair<const char*, Value>> fields = {
      {"ORD_ARRIVO", Value(places.overall)},
      {"ORD_ARR_U", Value(places.men)},
      {"ORD_ARR_D", Value(places.women)},
      {"ID_ATLETA", Value(e.idAtleta)},
      {"NOME_ATLET", Value(e.nominativo)},
      {"ORA_START", Value(e.oraStart)},
      {"ORA_END", Value(e.oraEnd)},
      {"ID_GARA", Value(e.idGara)},
      {"GARA", Value(e.gara)},
      {"ID_TROFEO", Value(e.idTrofeo)},
      {"TROFEO", Value(e.trofeo)},
      {"PETTORALE", Value(e.wristbandMode ? std::string() : e.typed)},
      {"BRACCIALE", Value(e.wristbandMode ? e.typed : std::string())},
      {"ISCRITTO", Value(e.pagato)},
      {"SESSO", Value(e.sesso)},
      {"CATEGORIA", Value(e.categoria)},
      {"PREMIO", Value(std::string())},
      {"ID_GRUPPO", Value(e.idGruppo)},
      {"EMAIL", Value(e.email)},
      {"PUNTEGGIO", Value(score)},
  };
  CM_RETURN_IF_ERROR(arrivi.Append());
  for (const auto& [name, v] : fields) {
    Status st = arrivi.Set(name, v);
    if (!st.ok()) {
      arrivi.Cancel();
      return st;
    }
  }
  Status st = arrivi.Post();
  if (!st.ok()) {
    arrivi.Cancel();
    return st;
  }
  if (written) *written = places;
  if (points) *points = score;
  return Status::OK();
}

}  // namespace cm
