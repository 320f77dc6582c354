#pragma once
// The prize lists of one race, what the window "Premiazioni" builds, shows
// and prints: the absolute lists of men and women and eight category lists
// per sex named after the race's brackets, each holding the race's
// finishers with a paid registration of that sex (and category) in overall
// arrival order; the first finishers of each list win its prizes, whose
// texts go into PREMIO of their arrivals (absolute winners also get
// ASSOLUTO), and the race's winners are gathered in the summary Riepilogo.
// Standard C++ over the table engine.
//
// Prize texts: one entry per prize, "<position> <label>", joined by "+",
// absolute first: "1 A_U", "2 A_U+1 Over 40". The label of an absolute list
// is A_U / A_D, of a category list its name (N_CATnU / N_CATnD). The text
// is cut to the width of PREMIO.
//
// A bracket whose bound is 0 is not in use: its list is empty and gives no
// prize (athletes above the highest bound in use carry the code "0" and
// must not collect its prizes).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/expr.h"
#include "common/printcopy.h"

namespace cm {

inline constexpr int kPrizeLists = 18;
// List positions: men's absolute, men's categories 1..8, women's absolute,
// women's categories 1..8.
inline constexpr int kMenAbsolute = 0;
inline constexpr int kWomenAbsolute = 9;
inline int CategoryList(bool women, int bracket) { return (women ? kWomenAbsolute : kMenAbsolute) + bracket; }
inline bool IsWomenList(int list) { return list >= kWomenAbsolute; }
inline bool IsAbsoluteList(int list) { return list == kMenAbsolute || list == kWomenAbsolute; }

struct PrizeListSpec {
  std::string sesso;    // "M" or "F"
  int bracket = 0;      // 1..8 for a category list, 0 for an absolute list
  std::string code;     // the category code: the bracket's bound in decimals ("" for absolute lists)
  bool inUse = true;    // false for a bracket whose bound is 0
  int prizes = 0;       // ASSOLUTI_x or PREMICATnx
  std::string label;    // "A_U", "A_D" or N_CATnx, in the prize text
  std::string caption;  // the tab: "Assoluti", "Assolute" or N_CATnx
};
using PrizeListSpecs = std::array<PrizeListSpec, kPrizeLists>;

// The eighteen lists of the race that is the current record of race (a
// view of ElencoGare).
PrizeListSpecs DefinePrizeLists(const Dataset& race);

// The tag a list's view of Arrivi is ordered by: the race first, then the
// overall order number (and the category for a category list), so that a
// scope on the race (RaceScope) takes its arrivals in list order without
// visiting the rest of the season.
TagSpec PrizeListTag(int list);
// The same order for every arrival of a race, registered or not.
TagSpec RaceArrivalsTag();
// The scope value of race idGara under those tags.
Value RaceScope(long long idGara);
// Which of the race's arrivals a list holds: ISCRITTO = .T. .AND. SESSO =
// sesso, and CATEGORIA = code for a category list; none for a bracket not
// in use.
std::shared_ptr<const Expr> PrizeListFilter(const PrizeListSpec& spec);
// The absolute lists once built: their winners only (ASSOLUTO = .T.).
std::shared_ptr<const Expr> AbsoluteWinnersFilter(const PrizeListSpec& spec);

// One arrival of the race as the build reads it.
struct RaceArrival {
  uint32_t recno = 0;
  long long ordArrivo = 0;
  std::string sesso;
  std::string categoria;
  bool iscritto = false;
  std::string nome;
  std::string premio;  // as stored (trailing blanks removed)
  bool assoluto = false;
};

// Every live arrival of the race a view shows (ordered by RaceArrivalsTag
// and scoped on the race), read from the file as it is now.
Status ReadRaceArrivals(Dataset& raceArrivals, std::vector<RaceArrival>* out);

struct PrizePlan {
  // Each list's arrivals (record numbers) in list order.
  std::array<std::vector<uint32_t>, kPrizeLists> lists;
  // The prizes given by each list.
  std::array<int, kPrizeLists> awarded{};
  // Every winner's PREMIO and ASSOLUTO; arrivals not here win nothing.
  struct Prize {
    std::string premio;
    bool assoluto = false;
  };
  std::map<uint32_t, Prize> winners;

  bool SexAwarded(bool women) const;
};

// The prize lists of the race's arrivals, as if every arrival's prizes had
// been cleared and the lists then built in order: the two absolute lists,
// then the men's and the women's categories 1 to 8. premioWidth: the width
// of PREMIO, where a text is cut.
PrizePlan PlanPrizes(const std::vector<RaceArrival>& arrivals, const PrizeListSpecs& specs, int premioWidth);

// Stores the plan in Arrivi through arrivi (a view of it): every arrival
// of the race whose PREMIO or ASSOLUTO differs from the plan is changed
// under its record lock (a winner to its prize, anyone else to an empty
// PREMIO and ASSOLUTO false; a blank ASSOLUTO already reads false), all in
// one batch flushed once (Dataset::ReplaceRecords): a failure this process
// sees (a lock not granted, a write or flush refused) stores none of them,
// and names the arrival that stopped it; *written (optional) counts the
// changes stored.
//
// A crash or a power cut in the middle of the batch is not all or none: it
// can leave some of the race's arrivals with their new texts and the rest
// with the old, and nothing else changed. That is left to the next build
// rather than journalled: the texts are worked out from the arrivals alone
// (numbers, sex, category, paid flag), never from the texts already there,
// and every build writes each text that differs from its plan, so the next
// build of the race (selecting it in the prize-giving window; opening the
// window builds the race it shows) gives exactly what an uninterrupted build
// gives. Texts of a race are stale anyway once its arrivals change after a
// build, until it is built again.
Status WritePrizes(Dataset& arrivi, const std::vector<RaceArrival>& arrivals, const PrizePlan& plan,
                   int* written = nullptr);

// The summary: riepilogo (a view of Riepilogo opened exclusively) emptied,
// then given a copy of every arrival of race idGara in the table file
// arriviPath whose PREMIO is not empty.
Status FillSummary(Dataset& riepilogo, const std::string& arriviPath, long long idGara);
// The summary's tag: STR(ORD_ARRIVO)+CATEGORIA.
TagSpec SummaryTag();

struct PrizeBuild {
  PrizePlan plan;
  int written = 0;
};
// The whole build of race idGara: its arrivals read through raceArrivals,
// the plan, the writes, the summary. Stops at the first failure.
Status BuildPrizes(Dataset& raceArrivals, Dataset& riepilogo, const std::string& arriviPath, long long idGara,
                   const PrizeListSpecs& specs, PrizeBuild* out);

// The prize list's PDF copy: "Premiazioni", the race's name trimmed,
// "PDF\Premiazioni\<fileName>P.pdf". fileName is the race's name made safe
// for a file name by the caller (with "_<ID_GARA>" after it when another
// race has the same name).
PrintCopy PrizesCopy(std::string_view nome, std::string_view fileName);
// "<trofeo> - Elenco premiazioni <nome> del dd-mm-yyyy" (names trimmed);
// the body is the subject and two line feeds.
std::string PrizesMailSubject(std::string_view trofeo, std::string_view nome, const Date& data);
std::string PrizesMailBody(std::string_view trofeo, std::string_view nome, const Date& data);

}  // namespace cm
