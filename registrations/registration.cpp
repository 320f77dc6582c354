/*
 * Reads athletes and races into plain copies, builds the lookup expressions, and writes, checks
 * and pays registrations in Iscritti. ReadAthlete and ReadRace find a record by id and put the
 * view back afterwards. RegisterOnce takes the header lock, checks IsRegistered and only then
 * calls WriteRegistration, which fills an appended record and issues its identifier last. SetPaid
 * and SummarizeCash read the file afresh; RaceChoices and EuroText serve the desk's lists and
 * amounts.
 */
#include "registrations/registration.h"

#include "archive/asciicase.h"
#include "archive/dbf.h"
#include "archive/table.h"
#include "common/printcopy.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace cm {

AthleteCopy AthleteCopy::FromRecord(const Dataset& atleti) {
  AthleteCopy a;
  a.id = atleti.Integer("ID_ATLETA");
  a.nominativo = atleti.Text("NOMINATIVO");
  a.annoNasc = atleti.Text("ANNO_NASC");
  a.sesso = atleti.Text("SESSO");
  a.pettorale = atleti.Text("PETTORALE");
  a.bracciale = atleti.Text("BRACCIALE");
  a.email = atleti.Text("EMAIL");
  a.idGruppo = atleti.Integer("ID_GRUPPO");
  return a;
}

RaceCopy RaceCopy::FromRecord(const Dataset& gare) {
  RaceCopy r;
  r.id = gare.Integer("ID_GARA");
  r.nome = gare.Text("NOME");
  r.trofeo = gare.Text("TROFEO");
  r.data = gare.DateOf("DATA");
  r.costoIscr = gare.Number("COSTOISCR");
  r.bounds = CategoryBounds::FromRecord(gare);
  return r;
}

// Any value other than kBib is taken as the wristband.
const char* IdentifierField(IdentifyBy by) { return by == IdentifyBy::kBib ? "PETTORALE" : "BRACCIALE"; }

int IdentifierWidth(IdentifyBy by) { return by == IdentifyBy::kBib ? 5 : 20; }

std::shared_ptr<const Expr> AthleteWithCode(IdentifyBy by, std::string_view typed) {
  // The typed code goes in as a Value, so its characters are compared as data and never parsed as
  // expression text.
  return Expr::Compare(IdentifierField(by), Expr::Op::kEq, Value(std::string(typed)));
}

std::shared_ptr<const Expr> RegistrationOf(long long idAtleta, long long idGara) {
  return Expr::And(Expr::Compare("ID_ATLETA", Expr::Op::kEq, Value(idAtleta)),
                   Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)));
}

bool IsRegistered(Dataset& iscritti, long long idAtleta, long long idGara) {
  // FindFirst yields record number 0 when nothing matches, the same convention ReadById relies on.
  return iscritti.FindFirst(RegistrationOf(idAtleta, idGara)) != 0;
}

namespace {

// The live record of the file whose idField is id, as the view's current
// record while read runs; the view is then put back as it was.
template <typename T>
bool ReadById(Dataset& view, const char* idField, long long id, T* out) {
  if (!view.IsOpen()) return false;
  const uint32_t recno = view.FindFirst(Expr::Compare(idField, Expr::Op::kEq, Value(id)));
  if (recno == 0) return false;
  const Dataset::SavedState saved = view.SaveState();
  // The found record is read again by GoTo and its id checked once more, so a record changed in
  // between is not copied.
  const bool ok = view.GoTo(recno).ok() && view.Integer(idField) == id;
  if (ok) *out = T::FromRecord(view);
  // Restored whether or not the read succeeded, so callers find the view where they left it.
  view.RestoreState(saved);
  return ok;
}

}  // namespace

bool ReadAthlete(Dataset& atleti, long long id, AthleteCopy* out) { return ReadById(atleti, "ID_ATLETA", id, out); }

bool ReadRace(Dataset& gare, long long id, RaceCopy* out) { return ReadById(gare, "ID_GARA", id, out); }

Status WriteRegistration(Dataset& iscritti, IdCounter& counter, const Clock& clock, const AthleteCopy& athlete,
                         const RaceCopy& race, Registration* out, bool paid) {
  if (!iscritti.IsOpen()) return Status::NotFound("Archivio iscrizioni non aperto");
  Registration reg;
  reg.paid = paid;
  reg.athlete = athlete;
  reg.race = race;
  reg.dataIscr = clock.Today();
  reg.oraIscr = clock.Now();
  // The category is worked out for the year of the registration date, not the year of the race.
  reg.categoria = Categoria(athlete.annoNasc, athlete.sesso, race.bounds, reg.dataIscr.year);

  // Once the record is appended, every failure below ends in Cancel, so a half-filled record is
  // never stored.
  CM_RETURN_IF_ERROR(iscritti.Append());
  const std::vector<std::pair<const char*, Value>> fields = {
      {"ID_GARA", Value(race.id)},
      {"NOMEGARA", Value(race.nome)},
      {"ID_ATLETA", Value(athlete.id)},
      {"NOMEATLETA", Value(athlete.nominativo)},
      {"CATEGORIA", Value(reg.categoria)},
      {"ID_GRUPPO", Value(athlete.idGruppo)},
      {"DATAISCR", Value(reg.dataIscr)},
      {"ORAISCR", Value(reg.oraIscr)},
      {"TIPOISCR", Value("RITROVO")},
      {"QUOTAISCR", Value(race.costoIscr)},
      {"PAGATOISCR", Value(paid)},
      {"PETTORALE", Value(athlete.pettorale)},
      {"BRACCIALE", Value(athlete.bracciale)},
  };
  Status st;
  for (const auto& [field, value] : fields) {
    st = iscritti.Set(field, value);
    if (!st.ok()) break;
  }
  // The identifier last, right before the record is stored, so that no
  // identifier is used up by a record that cannot even be filled.
  if (st.ok()) st = counter.Issue(static_cast<long long>(iscritti.HighestValue("ID_ISCRIZI")), &reg.id);
  if (st.ok()) st = iscritti.Set("ID_ISCRIZI", Value(reg.id));
  if (st.ok()) st = iscritti.Post();
  if (!st.ok()) {
    iscritti.Cancel();
    return st;
  }
  // The record number after Post is the registration's place in the file, which SetPaid takes
  // later.
  reg.recno = iscritti.RecNo();
  *out = std::move(reg);
  return Status::OK();
}

Status RegisterOnce(Dataset& iscritti, IdCounter& counter, const Clock& clock, const AthleteCopy& athlete,
                    const RaceCopy& race, Registration* out, bool* already, bool paid) {
  *already = false;
  if (!iscritti.IsOpen()) return Status::NotFound("Archivio iscrizioni non aperto");
  Table& table = *iscritti.table();
  CM_RETURN_IF_ERROR(table.LockHeader());
  // HeaderLock's destructor releases the lock on every return: already registered, written, or
  // failed.
  struct HeaderLock {
    Table& t;
    ~HeaderLock() { t.UnlockHeader(); }
  } headerLock{table};
  // No desk appends while the lock is held, so what the check finds is
  // what the append follows.
  if (IsRegistered(iscritti, athlete.id, race.id)) {
    *already = true;
    // Already registered is not an error: the status is OK, *already is true and *out is left
    // untouched.
    return Status::OK();
  }
  return WriteRegistration(iscritti, counter, clock, athlete, race, out, paid);
}

Status SetPaid(Dataset& iscritti, uint32_t recno, long long idIscrizi, bool paid) {
  if (!iscritti.IsOpen()) return Status::NotFound("Archivio iscrizioni non aperto");
  const Dataset::SavedState saved = iscritti.SaveState();
  // GoTo reads the record afresh from the file; Replace then writes under
  // the record's lock what is on the disk at that moment, this flag changed.
  Status st = iscritti.GoTo(recno);
  // A deleted record, or one now holding another ID_ISCRIZI, is reported as NotFound and left
  // unchanged.
  if (st.ok() && (iscritti.IsDeleted() || iscritti.Integer("ID_ISCRIZI") != idIscrizi))
    st = Status::NotFound("L'iscrizione è stata cancellata da un'altra postazione");
  // Replace runs only when the flag differs, so setting the value it already has writes nothing.
  if (st.ok() && iscritti.Logical("PAGATOISCR") != paid) st = iscritti.Replace({{"PAGATOISCR", Value(paid)}});
  iscritti.RestoreState(saved);
  return st;
}

CashSummary SummarizeCash(Dataset& iscritti, long long idGara) {
  CashSummary sum;
  sum.idGara = idGara;
  if (!iscritti.IsOpen()) return sum;
  const Table& table = *iscritti.table();
  const Field* race = table.FindField("ID_GARA");
  const Field* fee = table.FindField("QUOTAISCR");
  const Field* paid = table.FindField("PAGATOISCR");
  // A missing field gives an empty summary with only idGara set.
  if (!race || !fee || !paid) return sum;
  // Whole cents, so that a hundred fees of 0,10 add up to 10,00 exactly.
  long long paidCents = 0, unpaidCents = 0;
  (void)iscritti.table()->Refresh();
  (void)iscritti.table()->Scan([&](uint32_t, std::string_view rec) {
    // Byte 0 of each raw record is its deletion flag.
    if (rec[0] == kDeleted) return true;
    if (static_cast<long long>(DecodeNumber(*race, rec)) != idGara) return true;
    // Rounded to whole cents: a fee read as 12.5 becomes 1250.
    const long long cents = std::llround(DecodeNumber(*fee, rec) * 100);
    ++sum.registrations;
    if (DecodeLogical(*paid, rec)) {
      ++sum.paid;
      paidCents += cents;
    } else {
      ++sum.unpaid;
      unpaidCents += cents;
    }
    return true;
  });
  sum.paidAmount = double(paidCents) / 100;
  sum.unpaidAmount = double(unpaidCents) / 100;
  return sum;
}

// A date with year 0 counts as no date, so only the name is shown.
std::string RaceChoice::Caption() const { return data.year == 0 ? nome : nome + " - " + data.ToText(); }

std::vector<RaceChoice> RaceChoices(Dataset& gare) {
  std::vector<RaceChoice> races;
  for (gare.GoTop(); !gare.Eof(); gare.Skip())
    races.push_back({gare.Integer("ID_GARA"), TrimmedText(gare.Text("NOME")), gare.DateOf("DATA")});
  // The order is by date, then by ASCII-lowercased name; stable_sort keeps file order for ties.
  std::stable_sort(races.begin(), races.end(), [](const RaceChoice& a, const RaceChoice& b) {
    return a.data != b.data ? a.data < b.data : AsciiLower(a.nome) < AsciiLower(b.nome);
  });
  return races;
}

std::string EuroText(double amount) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", amount);
  const std::string plain = buf;
  const size_t point = plain.find('.');
  // For example, 1262.5 prints as "1262.50", so whole is "1262"; for -5 the "-" is copied first
  // and whole is "5".
  const size_t sign = plain[0] == '-' ? 1 : 0;
  // Thousands with a point, decimals after a comma: "1.262,50".
  std::string out = plain.substr(0, sign);
  const std::string whole = plain.substr(sign, point - sign);
  for (size_t i = 0; i < whole.size(); ++i) {
    // A point goes before digit i when the digits left from i are a multiple of three: "1262"
    // becomes "1.262".
    if (i > 0 && (whole.size() - i) % 3 == 0) out += '.';
    out += whole[i];
  }
  return out + "," + plain.substr(point + 1);
}

}  // namespace cm
