#pragma once
// One registration of an athlete for a race: what it copies from the
// athlete and the race, how an athlete is found by the code typed at the
// desk, whether he already holds a registration, and the record written to
// Iscritti. Standard C++ only; the registrations window and its tests (two
// desks in two processes among them) drive it without widgets.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/clock.h"
#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/expr.h"
#include "archive/settings.h"
#include "archive/status.h"
#include "registry/categoria.h"

namespace cm {

// The athlete's fields a registration, its mail and its checks use, read
// when the run starts (names without their trailing blanks).
struct AthleteCopy {
  long long id = 0;  // ID_ATLETA
  std::string nominativo;
  std::string annoNasc;
  std::string sesso;
  std::string pettorale;
  std::string bracciale;
  std::string email;
  long long idGruppo = 0;

  // The view's current record. REQUIRES: atleti is open on Atleti.
  static AthleteCopy FromRecord(const Dataset& atleti);
};

// The race's fields a registration, its mail and its category use.
struct RaceCopy {
  long long id = 0;  // ID_GARA
  std::string nome;
  std::string trofeo;
  Date data;
  double costoIscr = 0;
  CategoryBounds bounds;

  // The view's current record. REQUIRES: gare is open on ElencoGare.
  static RaceCopy FromRecord(const Dataset& gare);
};

// A registration as it was written.
struct Registration {
  long long id = 0;      // ID_ISCRIZI
  uint32_t recno = 0;    // its record in Iscritti
  AthleteCopy athlete;
  RaceCopy race;
  std::string categoria;  // the category code against the race's bounds (" " for none)
  Date dataIscr;
  std::string oraIscr;
  bool paid = true;  // PAGATOISCR
};

// How the desk identifies an athlete.
enum class IdentifyBy { kBib, kWristband };

// "PETTORALE" or "BRACCIALE".
const char* IdentifierField(IdentifyBy by);
// How many characters the code may have: 5 for a bib, 20 for a wristband.
int IdentifierWidth(IdentifyBy by);

// The athletes whose code equals typed exactly (trailing blanks aside):
// bib "7" is not "70" nor "07", and a wristband code may hold any
// character, quotes included. Built as an expression value, never as text.
std::shared_ptr<const Expr> AthleteWithCode(IdentifyBy by, std::string_view typed);

// The live registrations of athlete idAtleta for race idGara.
std::shared_ptr<const Expr> RegistrationOf(long long idAtleta, long long idGara);

// Whether Iscritti holds a live registration of the athlete for the race,
// read from the file as it is now (another desk's latest one counts).
// Matched by identifiers, not by the copied bib or wristband: an athlete
// whose wristband was replaced is still the same athlete.
bool IsRegistered(Dataset& iscritti, long long idAtleta, long long idGara);

// Reads the live record whose idField equals id from the file as it is now
// and leaves the view as it was (order, scope, filter, current record).
// False when there is none.
bool ReadAthlete(Dataset& atleti, long long id, AthleteCopy* out);
bool ReadRace(Dataset& gare, long long id, RaceCopy* out);

// Writes the registration of athlete for race into Iscritti: ID_ISCRIZI
// from counter ("UltimoIscritto"), issued at this moment above the highest
// identifier in the table; the race's fee and name, the athlete's name,
// group, bib and wristband as they are now; the category against the
// race's bounds in today's year; today's date and time from clock; kind
// "RITROVO"; paid as told (the desk registers paid unless the runner is to
// pay later). On success *out describes the record. On failure nothing
// is stored (an identifier may have been used up; identifiers are never
// taken back anyway).
// REQUIRES: iscritti is open on Iscritti and appends at the end of the file
// (a view without reuse), so deleted registrations stay as they are until
// the archive is compacted.
Status WriteRegistration(Dataset& iscritti, IdCounter& counter, const Clock& clock, const AthleteCopy& athlete,
                         const RaceCopy& race, Registration* out, bool paid = true);

// The "already registered" check and the write as one step for every desk:
// both run under the header (append) lock of Iscritti, held from the check
// to the record's count, so two desks registering the same athlete for the
// same race at the same moment store one registration and the second desk
// finds it (*already true, nothing written). A registration left past the
// table's count by a desk killed while writing it was never stored, is not
// found, and is dropped by this append (Table::AppendRecords). On failure
// (the lock not granted within the archive's wait, a write refused) nothing
// is stored, as WriteRegistration says.
// REQUIRES: as WriteRegistration.
Status RegisterOnce(Dataset& iscritti, IdCounter& counter, const Clock& clock, const AthleteCopy& athlete,
                    const RaceCopy& race, Registration* out, bool* already, bool paid = true);

// ---- payment

// Marks the registration at record recno paid or not (PAGATOISCR), under
// its record lock, after reading it afresh: a registration deleted or
// replaced by another desk meanwhile (its ID_ISCRIZI no longer idIscrizi)
// is left alone (NotFound). The rest of the registration is never changed.
// An arrival already stored keeps the flag it copied when the runner
// arrived. The view stays on its current record.
// REQUIRES: iscritti is open on Iscritti.
Status SetPaid(Dataset& iscritti, uint32_t recno, long long idIscrizi, bool paid);

// The cash of one race: the live registrations and their fees, paid and
// still to pay, read from the file as it is now.
struct CashSummary {
  long long idGara = 0;
  int registrations = 0;
  int paid = 0;
  int unpaid = 0;
  double paidAmount = 0;    // the fees (QUOTAISCR) of the paid ones
  double unpaidAmount = 0;  // of those still to pay
  bool operator==(const CashSummary&) const = default;
};
// REQUIRES: iscritti is open on Iscritti. The view is left as it was.
CashSummary SummarizeCash(Dataset& iscritti, long long idGara);
// A race as the desk's choosers list it.
struct RaceChoice {
  long long id = 0;  // ID_GARA
  std::string nome;
  Date data;
  // "Nome - dd-mm-yyyy", or the name alone for a race without a date.
  std::string Caption() const;
};
// Every live race of the view, the soonest first, equal dates by name.
// REQUIRES: gare is open on ElencoGare. The view is left at its end.
std::vector<RaceChoice> RaceChoices(Dataset& gare);

// "1.262,50": an amount with two decimals after a comma and the thousands
// marked with a point, as the registrations list shows fees.
std::string EuroText(double amount);

}  // namespace cm
