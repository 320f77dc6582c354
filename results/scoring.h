#pragma once
// Race scoring: the points of one finisher (CalcolaPunteggio), the category
// bonus (CalcolaBonus) and the recomputation of every arrival of one race
// (Ricalcola). Standard C++ only; the finish-order entry window calls these
// with the race record it has selected.
//
// Score of a registered finisher of sex s with position p among that sex:
// base(s) + bonus when p is exactly 1, otherwise base(s) - p + bonus, so the
// second place scores base - 2. No lower bound, no rounding. A finisher
// without paid registration scores the marker kPunteggioNonIscritto.

#include <array>
#include <string_view>

#include "archive/status.h"
#include "registry/categoria.h"

namespace cm {

class Dataset;

// PUNTEGGIO of a finisher without paid registration. The trophy standings
// total only registered arrivals, so the marker never enters a total.
inline constexpr long long kPunteggioNonIscritto = -9999;

// The scoring fields of one race record (ElencoGare).
struct RaceScoring {
  long long puntiU = 0;              // PUNTI_AU: base points for men
  long long puntiD = 0;              // PUNTI_AD: base points for women
  CategoryBounds bounds;             // ETAnU / ETAnD: the race's bracket bounds
  std::array<int, 8> bonusMen{};     // PUNTICAT1U .. PUNTICAT8U
  std::array<int, 8> bonusWomen{};   // PUNTICAT1D .. PUNTICAT8D

  // The fields of the view's current record (blank or missing fields are 0).
  // REQUIRES: view is open on ElencoGare (or a table with the same fields).
  static RaceScoring FromRecord(const Dataset& view);
};

// The bonus of the first bracket of the finisher's sex whose bound equals the
// numeric value of the category code (leading blanks skipped, leading digits
// read; a blank code is 0, so it matches a bracket left at 0). 0 when no
// bracket matches or the sex is neither "M" nor "F".
long long CalcolaBonus(const RaceScoring& gara, std::string_view sesso, std::string_view categoria);

// The score of one finisher, arguments in the order the window passes them:
// the men's position, the women's position, the sex, the category code and
// the registered (paid) flag. A registered finisher whose sex is neither "M"
// nor "F" has no score in the rules and gets 0 (the registry admits only M
// and F). Sex comparisons ignore trailing blanks and are otherwise exact.
long long CalcolaPunteggio(const RaceScoring& gara, long long ordArrU, long long ordArrD, std::string_view sesso,
                           std::string_view categoria, bool iscritto);

// The numbers the entry panel offers next: the highest ORD_ARRIVO, ORD_ARR_U
// and ORD_ARR_D among a race's live arrivals, each plus 1 (1 when none).
struct NextArrivalNumbers {
  long long overall = 1;
  long long men = 1;
  long long women = 1;
  bool operator==(const NextArrivalNumbers&) const = default;
};

// Next numbers over the live arrivals of race idGara in the view arrivi.
// The view's order, scope, filter and current record are as they were on return.
NextArrivalNumbers ComputeNextNumbers(Dataset& arrivi, long long idGara);

struct RicalcolaResult {
  int rewritten = 0;           // arrivals whose PUNTEGGIO was written
  NextArrivalNumbers next;     // the refreshed next numbers of the race
};

// Ricalcola: rewrites PUNTEGGIO of every live arrival of the race that is
// the current record of gara, visited in ORD_ARRIVO order, from the values
// stored in that same arrival (ORD_ARR_U, ORD_ARR_D, SESSO, CATEGORIA,
// ISCRITTO) and the race's scoring fields as they are now. Each score is
// written under a record lock (retried as the archive says). Other races are
// not touched; the athlete registry and registrations are not read.
//
// Stops at the first arrival that cannot be written (a record that stays
// locked gives LockConflict) and returns that status; the arrivals before it
// keep their new scores, the rest their old ones. *result (optional) gets
// the count written and the next numbers. The view's order, scope, filter
// and current record are as they were on return.
// REQUIRES: gara stands on a race record; arrivi is open on Arrivi and not editing.
Status Ricalcola(const Dataset& gara, Dataset& arrivi, RicalcolaResult* result = nullptr);

}  // namespace cm
