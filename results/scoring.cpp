/*
 * Computes arrival scores and next arrival numbers for one race. FromRecord reads base points,
 * category bounds and eight bonuses per sex from the race record. CalcolaPunteggio scores an
 * arrival from its place within its sex, adding CalcolaBonus's bonus for the category whose bound
 * equals the code's number. RaceArrivals narrows Arrivi to one race ordered by ORD_ARRIVO for as
 * long as it lives; ComputeNextNumbers and Ricalcola both use it.
 */
#include "results/scoring.h"

#include <algorithm>

#include "archive/dataset.h"
#include "archive/expr.h"

namespace cm {

namespace {

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The numeric value of a category code: leading blanks skipped, then the
// leading decimal digits; 0 when there are none. Codes are at most a few
// digits; a longer run saturates rather than overflowing.
long long CodeValue(std::string_view code) {
  size_t i = 0;
  while (i < code.size() && code[i] == ' ') ++i;
  long long v = 0;
  // " 40A" gives 40, while "M40" gives 0 because its first non-blank is not a digit.
  for (; i < code.size() && code[i] >= '0' && code[i] <= '9'; ++i) {
    v = v * 10 + (code[i] - '0');
    if (v >= 1000000000LL) return 1000000000LL;
  }
  return v;
}

// Puts a view on the live arrivals of one race in ORD_ARRIVO order for as
// long as it lives, and gives the view back as the caller had it.
class RaceArrivals {
 public:
  // The state is saved before order and filter change, and the destructor restores it even when
  // setting them failed. If the order fails, no filter is set.
  RaceArrivals(Dataset& arrivi, long long idGara) : m_view(arrivi), m_saved(arrivi.SaveState()) {
    m_status = m_view.SetTempOrder("ORD_ARRIVO", false);
    if (m_status.ok()) m_status = m_view.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)));
  }
  ~RaceArrivals() { m_view.RestoreState(m_saved); }
  const Status& status() const { return m_status; }

 private:
  Dataset& m_view;
  Dataset::SavedState m_saved;
  Status m_status;
};

NextArrivalNumbers NextNumbersOfVisible(Dataset& arrivi) {
  NextArrivalNumbers next;
  for (const auto& row : arrivi.Values({"ORD_ARRIVO", "ORD_ARR_U", "ORD_ARR_D"})) {
    // Each number is one past the highest in its column among the visible rows, e.g. overall
    // places 1, 2 and 5 give 6. With no rows the defaults of NextArrivalNumbers stand.
    next.overall = std::max(next.overall, row[0].integer() + 1);
    next.men = std::max(next.men, row[1].integer() + 1);
    next.women = std::max(next.women, row[2].integer() + 1);
  }
  return next;
}

}  // namespace

RaceScoring RaceScoring::FromRecord(const Dataset& view) {
  RaceScoring r;
  r.puntiU = view.Integer("PUNTI_AU");
  r.puntiD = view.Integer("PUNTI_AD");
  r.bounds = CategoryBounds::FromRecord(view);
  for (int n = 1; n <= 8; ++n) {
    r.bonusMen[n - 1] = static_cast<int>(view.Integer("PUNTICAT" + std::to_string(n) + "U"));
    r.bonusWomen[n - 1] = static_cast<int>(view.Integer("PUNTICAT" + std::to_string(n) + "D"));
  }
  return r;
}

long long CalcolaBonus(const RaceScoring& gara, std::string_view sesso, std::string_view categoria) {
  sesso = TrimRight(sesso);
  const std::array<int, 8>* bounds;
  const std::array<int, 8>* bonus;
  if (sesso == "M") {
    bounds = &gara.bounds.men;
    bonus = &gara.bonusMen;
  } else if (sesso == "F") {
    bounds = &gara.bounds.women;
    bonus = &gara.bonusWomen;
  } else {
    return 0;
  }
  long long value = CodeValue(categoria);
  // The first slot whose bound equals the code's value gives the bonus, e.g. code "40" with bound
  // 40 in slot 3 gives that slot's bonus. A code without digits has value 0.
  for (size_t n = 0; n < bounds->size(); ++n)
    if ((*bounds)[n] == value) return (*bonus)[n];
  return 0;
}

long long CalcolaPunteggio(const RaceScoring& gara, long long ordArrU, long long ordArrD, std::string_view sesso,
                           std::string_view categoria, bool iscritto) {
  if (!iscritto) return kPunteggioNonIscritto;
  std::string_view s = TrimRight(sesso);
  long long base, pos;
  if (s == "M") {
    base = gara.puntiU;
    pos = ordArrU;
  } else if (s == "F") {
    base = gara.puntiD;
    pos = ordArrD;
  } else {
    return 0;
  }
  long long bonus = CalcolaBonus(gara, s, categoria);
  // Place 1 keeps the full base, and every later place loses its place number. So base 100 gives
  // 100, 98, 97 for places 1 to 3: first and second are two points apart.
  return pos == 1 ? base + bonus : base - pos + bonus;
}

NextArrivalNumbers ComputeNextNumbers(Dataset& arrivi, long long idGara) {
  RaceArrivals race(arrivi, idGara);
  // If the race view cannot be set, default numbers are returned. The view is restored when race
  // goes out of scope, after the numbers have been read.
  if (!race.status().ok()) return {};
  return NextNumbersOfVisible(arrivi);
}

Status Ricalcola(const Dataset& gara, Dataset& arrivi, RicalcolaResult* result) {
  if (!gara.IsOpen() || gara.RecNo() == 0) return Status::InvalidArgument("nessuna gara selezionata");
  if (!arrivi.IsOpen()) return Status::InvalidArgument("archivio arrivi non aperto: " + arrivi.path());
  if (arrivi.state() != Dataset::State::kBrowse)
    return Status::InvalidArgument("arrivo in modifica: salvare o annullare prima di ricalcolare");
  const long long idGara = gara.Integer("ID_GARA");
  const RaceScoring scoring = RaceScoring::FromRecord(gara);
  RicalcolaResult done;
  RaceArrivals race(arrivi, idGara);
  CM_RETURN_IF_ERROR(race.status());
  done.next = NextNumbersOfVisible(arrivi);
  Status st;
  for (uint32_t recno : arrivi.VisibleRecords()) {
    // A record deleted by another station since the list was taken is skipped.
    if (!arrivi.GoTo(recno).ok()) continue;
    long long points = CalcolaPunteggio(scoring, arrivi.Integer("ORD_ARR_U"), arrivi.Integer("ORD_ARR_D"),
                                        arrivi.Text("SESSO"), arrivi.Text("CATEGORIA"), arrivi.Logical("ISCRITTO"));
    st = arrivi.Replace({{"PUNTEGGIO", Value(points)}});
    // The first failed write stops the loop. *result still gets the count rewritten so far, and
    // the failing status is returned.
    if (!st.ok()) break;
    ++done.rewritten;
  }
  if (result) *result = done;
  return st;
}

}  // namespace cm
