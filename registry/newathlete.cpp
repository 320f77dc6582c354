/*
 * Checks a one-go athlete form and appends it to Atleti. NewAthleteProblem checks the form in
 * order and returns the first message for the user. AddNewAthlete runs that check, takes the
 * table's header lock, and looks for a live holder of the bib and of the wristband, putting the
 * view back afterwards. It then appends the record with its fields and computed category, issues
 * the identifier from the counter, and posts. A scope guard releases the lock on every return
 * path, including failures after the append.
 */
#include "registry/newathlete.h"

#include <cctype>
#include <tuple>

#include "archive/expr.h"
#include "common/printcopy.h"

namespace cm {

namespace {

std::string Trim(std::string_view s) { return TrimmedText(s); }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Characters as the user counts them (the table stores one byte each in
// Windows-1252): UTF-8 continuation bytes are not counted.
size_t Characters(std::string_view utf8) {
  size_t n = 0;
  for (char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

// The live athlete holding code in field, read from the file as it is now.
uint32_t Holder(Dataset& atleti, const char* field, const std::string& code) {
  return atleti.FindFirst(Expr::Compare(field, Expr::Op::kEq, Value(code)));
}

}  // namespace

std::string NewAthleteProblem(const NewAthlete& a, int currentYear) {
  const std::string name = Trim(a.nominativo);
  if (name.empty()) return "Scrivere cognome e nome dell'atleta";
  if (Characters(name) > 100) return "Il nominativo è troppo lungo (al massimo 100 caratteri)";
  if (a.sesso != "M" && a.sesso != "F") return "Indicare il sesso (M o F)";
  const std::string year = Trim(a.annoNasc);
  // Anything but exactly four digits becomes 0 and then fails the 1900 check, so "198" and "19800"
  // are both refused.
  const long long y = AllDigits(year) && year.size() == 4 ? std::stoll(year) : 0;
  if (y < 1900 || y > currentYear) return "Anno di nascita non valido: scrivere le quattro cifre (es. 1980)";
  const std::string bib = Trim(a.pettorale);
  if (!bib.empty() && (!AllDigits(bib) || bib.size() > 5)) return "Il pettorale è un numero di al massimo 5 cifre";
  if (Characters(Trim(a.bracciale)) > 20) return "Il bracciale ha al massimo 20 caratteri";
  return {};
}

Status AddNewAthlete(Dataset& atleti, Settings& settings, const NewAthlete& athlete, const CategoryBounds& bounds,
                     int currentYear, AddedAthlete* out) {
  if (std::string problem = NewAthleteProblem(athlete, currentYear); !problem.empty())
    return Status::InvalidArgument(problem);
  if (!atleti.IsOpen()) return Status::NotFound("Archivio atleti non aperto");
  const std::string bib = Trim(athlete.pettorale);
  const std::string wristband = Trim(athlete.bracciale);

  Table& table = *atleti.table();
  CM_RETURN_IF_ERROR(table.LockHeader());
  struct HeaderLock {
    Table& t;
    // Releases the header lock whenever the function returns, whichever path it returns by.
    ~HeaderLock() { t.UnlockHeader(); }
  } headerLock{table};
  // Under the lock no workstation gives a code or appends an athlete: what
  // the checks find is what the append follows.
  const Dataset::SavedState saved = atleti.SaveState();
  for (const auto& [field, code, what] : {std::tuple{"PETTORALE", bib, "Pettorale"},
                                          std::tuple{"BRACCIALE", wristband, "Bracciale"}}) {
    if (code.empty()) continue;
    if (uint32_t holder = Holder(atleti, field, code); holder != 0) {
      std::string name;
      // If GoTo fails, the message is still returned but names no holder.
      if (atleti.GoTo(holder).ok()) name = Trim(atleti.Text("NOMINATIVO"));
      atleti.RestoreState(saved);
      return Status::InvalidArgument(std::string(what) + " " + code + " già assegnato a " + name);
    }
  }
  atleti.RestoreState(saved);

  AddedAthlete added;
  added.categoria = Categoria(athlete.annoNasc, athlete.sesso, bounds, currentYear);
  CM_RETURN_IF_ERROR(atleti.Append());
  const std::vector<std::pair<const char*, Value>> fields = {
      {"NOMINATIVO", Value(Trim(athlete.nominativo))},
      {"SESSO", Value(athlete.sesso)},
      {"ANNO_NASC", Value(Trim(athlete.annoNasc))},
      {"CATEGORIA", Value(added.categoria)},
      {"ID_GRUPPO", Value(athlete.idGruppo)},
      {"PETTORALE", Value(bib)},
      {"BRACCIALE", Value(wristband)},
      {"IDONEITA", Value(false)},
  };
  Status st;
  for (const auto& [field, value] : fields) {
    st = atleti.Set(field, value);
    if (!st.ok()) break;
  }
  // The identifier last, right before the record is stored, as the
  // registry's window issues it.
  IdCounter counter(settings, "UltimoAtleta");
  // The counter gets the highest ID_ATLETA in the table, so the new id lies above every existing
  // one even when the stored counter lags.
  if (st.ok()) st = counter.Issue(static_cast<long long>(atleti.HighestValue("ID_ATLETA")), &added.id);
  if (st.ok()) st = atleti.Set("ID_ATLETA", Value(added.id));
  if (st.ok()) st = atleti.Post();
  if (!st.ok()) {
    // Any failure after Append drops the half-written record, so nothing is stored; the lock guard
    // still releases the header.
    atleti.Cancel();
    return st;
  }
  added.recno = atleti.RecNo();
  *out = std::move(added);
  return Status::OK();
}

}  // namespace cm
