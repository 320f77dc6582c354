/*
 * Builds, reads and writes the Arrivi records of recorded arrivals. PlacesFor and Advance turn the
 * panel's next numbers into a finisher's places and the numbers after him; MakeArrivalRecord
 * combines those places with the entry and the race's scoring. ArrivalFields is the one list of
 * stored fields, so WriteArrivalRecord (one append through the view) and EncodeArrivalRecord (raw
 * bytes for a batch append) store the same values. AppendArrival is MakeArrivalRecord followed by
 * WriteArrivalRecord.
 */
#include "results/arrivo.h"

#include <utility>
#include <vector>

#include "archive/dataset.h"

namespace cm {

namespace {

// Only trailing spaces go, so a padded sex such as "M " compares equal to "M"; tabs or leading
// blanks do not.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

}  // namespace

ArrivalPlaces PlacesFor(const NextArrivalNumbers& next, std::string_view sesso, bool pagato) {
  ArrivalPlaces p;
  // The overall place is given whatever the sex or registration, e.g. next {12,7,4} with an unpaid
  // man gives {12,0,0}, a paid woman {12,0,4}.
  p.overall = next.overall;
  sesso = TrimRight(sesso);
  if (pagato && sesso == "M") p.men = next.men;
  if (pagato && sesso == "F") p.women = next.women;
  return p;
}

NextArrivalNumbers Advance(const NextArrivalNumbers& next, std::string_view sesso, bool pagato) {
  // Same rule as PlacesFor: next {12,7,4} after an unpaid "M" becomes {13,7,4}, after a paid "M"
  // {13,8,4}.
  NextArrivalNumbers n = next;
  ++n.overall;
  sesso = TrimRight(sesso);
  if (pagato && sesso == "M") ++n.men;
  if (pagato && sesso == "F") ++n.women;
  return n;
}

ArrivalRecord MakeArrivalRecord(const RaceScoring& scoring, const ArrivalEntry& e, const NextArrivalNumbers& next) {
  const ArrivalPlaces places = PlacesFor(next, e.sesso, e.pagato);
  ArrivalRecord r;
  r.idGara = e.idGara;
  r.gara = e.gara;
  r.idTrofeo = e.idTrofeo;
  r.trofeo = e.trofeo;
  r.idAtleta = e.idAtleta;
  r.nomeAtlet = e.nominativo;
  r.sesso = e.sesso;
  r.categoria = e.categoria;
  r.idGruppo = e.idGruppo;
  r.email = e.email;
  // Exactly one of PETTORALE and BRACCIALE gets the typed text; the other is left empty.
  r.pettorale = e.wristbandMode ? std::string() : e.typed;
  r.bracciale = e.wristbandMode ? e.typed : std::string();
  r.ordArrivo = places.overall;
  r.ordArrU = places.men;
  r.ordArrD = places.women;
  r.oraStart = e.oraStart;
  r.oraEnd = e.oraEnd;
  r.iscritto = e.pagato;
  // The score gets the places just computed, so a finisher without a paid registration is scored
  // with 0 for both the men's and women's place.
  r.punteggio = CalcolaPunteggio(scoring, places.men, places.women, e.sesso, e.categoria, e.pagato);
  return r;
}

ArrivalRecord ReadArrivalRecord(const Dataset& a) {
  ArrivalRecord r;
  r.idGara = a.Integer("ID_GARA");
  r.gara = a.Text("GARA");
  r.idTrofeo = a.Integer("ID_TROFEO");
  r.trofeo = a.Text("TROFEO");
  r.idAtleta = a.Integer("ID_ATLETA");
  r.nomeAtlet = a.Text("NOME_ATLET");
  r.sesso = a.Text("SESSO");
  r.categoria = a.Text("CATEGORIA");
  r.idGruppo = a.Integer("ID_GRUPPO");
  r.email = a.Text("EMAIL");
  r.pettorale = a.Text("PETTORALE");
  r.bracciale = a.Text("BRACCIALE");
  r.ordArrivo = a.Integer("ORD_ARRIVO");
  r.ordArrU = a.Integer("ORD_ARR_U");
  r.ordArrD = a.Integer("ORD_ARR_D");
  r.oraStart = a.Text("ORA_START");
  r.oraEnd = a.Text("ORA_END");
  r.iscritto = a.Logical("ISCRITTO");
  r.punteggio = a.Integer("PUNTEGGIO");
  // NOTE is read too, so a record read, corrected and written again keeps its note.
  r.note = a.Text("NOTE");
  return r;
}

namespace {

std::vector<std::pair<const char*, Value>> ArrivalFields(const ArrivalRecord& r) {
  std::vector<std::pair<const char*, Value>> fields = {
      {"ORD_ARRIVO", Value(r.ordArrivo)},
      {"ORD_ARR_U", Value(r.ordArrU)},
      {"ORD_ARR_D", Value(r.ordArrD)},
      {"ID_ATLETA", Value(r.idAtleta)},
      {"NOME_ATLET", Value(r.nomeAtlet)},
      {"ORA_START", Value(r.oraStart)},
      {"ORA_END", Value(r.oraEnd)},
      {"ID_GARA", Value(r.idGara)},
      {"GARA", Value(r.gara)},
      {"ID_TROFEO", Value(r.idTrofeo)},
      {"TROFEO", Value(r.trofeo)},
      {"PETTORALE", Value(r.pettorale)},
      {"BRACCIALE", Value(r.bracciale)},
      {"ISCRITTO", Value(r.iscritto)},
      {"SESSO", Value(r.sesso)},
      {"CATEGORIA", Value(r.categoria)},
      {"PREMIO", Value(std::string())},
      {"ID_GRUPPO", Value(r.idGruppo)},
      {"EMAIL", Value(r.email)},
      {"PUNTEGGIO", Value(r.punteggio)},
  };
  // An empty note is not listed, so the field keeps whatever the append or the blank record gives
  // it; ASSOLUTO is never listed at all.
  if (!r.note.empty()) fields.emplace_back("NOTE", Value(r.note));
  return fields;
}

}  // namespace

Status EncodeArrivalRecord(const Dataset& arrivi, const ArrivalRecord& r, std::string* bytes) {
  const Table* table = arrivi.table();
  if (!table) return Status::InvalidArgument("archivio arrivi non aperto: " + arrivi.path());
  *bytes = table->BlankRecord();
  for (const auto& [name, v] : ArrivalFields(r)) {
    const Field* f = table->FindField(name);
    if (!f) return Status::NotFound(std::string("campo inesistente: ") + name);
    CM_RETURN_IF_ERROR(EncodeField(*f, v, bytes->data()));
  }
  return Status::OK();
}

Status WriteArrivalRecord(Dataset& arrivi, const ArrivalRecord& r, uint32_t* recno) {
  // The field list is built before the append opens the edit buffer.
  const auto fields = ArrivalFields(r);
  CM_RETURN_IF_ERROR(arrivi.Append());
  for (const auto& [name, v] : fields) {
    Status st = arrivi.Set(name, v);
    if (!st.ok()) {
      // Any failed Set or Post cancels the pending append before returning, so the view is not
      // left in edit state.
      arrivi.Cancel();
      return st;
    }
  }
  Status st = arrivi.Post();
  if (!st.ok()) {
    arrivi.Cancel();
    return st;
  }
  // The record number is read only after a successful Post.
  if (recno) *recno = arrivi.RecNo();
  return Status::OK();
}

Status AppendArrival(Dataset& arrivi, const RaceScoring& scoring, const ArrivalEntry& e,
                     const NextArrivalNumbers& next, ArrivalPlaces* written, long long* points) {
  const ArrivalRecord r = MakeArrivalRecord(scoring, e, next);
  CM_RETURN_IF_ERROR(WriteArrivalRecord(arrivi, r));
  // The caller gets the places and score of the record actually written, not recomputed ones.
  if (written) *written = ArrivalPlaces{r.ordArrivo, r.ordArrU, r.ordArrD};
  if (points) *points = r.punteggio;
  return Status::OK();
}

}  // namespace cm
