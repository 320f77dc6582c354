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
// Cumulative or not: by default (and for every race without the setting)
// an absolute winner also takes the category prize he is first for. A race
// can say otherwise (ReadCumulativePrizes): then the category's prizes go to
// the category's finishers who won no absolute prize, and every winner takes
// one prize.
//
// A bracket whose bound is 0 is not in use: its list is empty and gives no
// prize (athletes above the highest bound in use carry the code "0" and
// must not collect its prizes).

#include <array>
#include <cstdint>
#include <functional>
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

class Settings;

// Whether race idGara's prizes are cumulative: Corrimeta.Ini, section
// "Gara<ID_GARA>", key PremiCumulabili, logical; missing: true, the prizes
// as they always were. Kept in the settings file so that ElencoGare keeps
// its structure for every other program that reads it.
std::string RaceSettingsSection(long long idGara);
bool ReadCumulativePrizes(const Settings& settings, long long idGara);
Status WriteCumulativePrizes(Settings& settings, long long idGara, bool cumulative);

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
  long long idGruppo = 0;
  std::string oraEnd;
  std::string pettorale;
  std::string oraStart;  // "" when the table has no ORA_START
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
  // Every prize given, in the order the lists were built (men's absolute,
  // women's absolute, men's categories 1 to 8, women's 1 to 8), which is
  // the order the speaker calls them.
  struct Award {
    int list = 0;   // list position
    int place = 0;  // 1 for the list's first prize
    uint32_t recno = 0;
  };
  std::vector<Award> awards;

  bool SexAwarded(bool women) const;
};

// The prize lists of the race's arrivals, as if every arrival's prizes had
// been cleared and the lists then built in order: the two absolute lists,
// then the men's and the women's categories 1 to 8. premioWidth: the width
// of PREMIO, where a text is cut. cumulative false: a category's prizes
// skip its absolute winners.
PrizePlan PlanPrizes(const std::vector<RaceArrival>& arrivals, const PrizeListSpecs& specs, int premioWidth,
                     bool cumulative = true);

// A prize text as people read it: each entry "<n> <label>" of PREMIO
// becomes "<n>° <what>", "ª" for women, A_U "assoluto uomini", A_D
// "assoluta donne", a category its label; entries joined by ", ".
// "2 A_U+1 M40" of a man: "2° assoluto uomini, 1° M40". A label may end
// in "+" itself ("M70+"): an entry begins only where a digit follows the
// "+". A piece that is no "<n> <label>" (a text cut by the field's width)
// is shown as it stands. sesso: the winner's, for a category's ordinal.
std::string ReadablePrize(std::string_view premio, std::string_view sesso);
// The ordinal of a place: "1°", or "1ª" for women.
std::string Ordinal(int place, bool women);

// The ceremony's prize list (Cerimonia, a work table): one record per
// prize in calling order, grouped in sections: SEZIONE (1, 2, ... in
// calling order), TITOLO ("Assoluti uomini", "Assolute donne", "Uomini,
// categoria M40"...), POSTO, PREMIO_T ("1° assoluto uomini", "1ª F35"),
// NOME_ATLET, NOME_GRUPP, SESSO, CAT_NOME, ORD_ARRIVO, ORA_END, PETTORALE,
// LINEA, the line read aloud, and TEMPO, the time taken ("H:MM:SS", empty
// without a start time): "1° assoluto uomini - Longo Fabio -
// Gruppo Podistico X" (without the club when there is none).
const std::vector<FieldDef>& CeremonyFields();
// The label of a list as the ceremony says it: the category's name, or the
// sex letter and bound when the race left the name blank.
std::string CeremonyLabel(const PrizeListSpec& spec);
// The title of a list's section.
std::string CeremonyTitle(const PrizeListSpec& spec);
// Empties cerimonia (a view of Cerimonia opened exclusively) and fills it
// from the plan; clubName(ID_GRUPPO) names the winners' clubs.
Status FillCeremony(Dataset& cerimonia, const std::vector<RaceArrival>& arrivals, const PrizePlan& plan,
                    const PrizeListSpecs& specs, const std::function<std::string(long long)>& clubName);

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

// The summary of the archive (Archivi/Riepilogo, riepilogoPath), which
// other workstations and programs read: opened exclusively (waited for as
// the archive waits for a lock), its records replaced at once by a copy of
// every arrival of race idGara in arriviPath whose PREMIO is not empty
// (Dataset::ReplaceAllFrom: a reader finds the last race built whole, never
// part of it), and closed.
Status PublishSummary(Archive& archive, const std::string& riepilogoPath, const std::string& arriviPath,
                      long long idGara);

struct PrizeBuild {
  PrizePlan plan;
  int written = 0;
  std::vector<RaceArrival> arrivals;
};
// The whole build of race idGara: its arrivals read through raceArrivals,
// the plan, the writes, the summary. Stops at the first failure.
Status BuildPrizes(Dataset& raceArrivals, Dataset& riepilogo, const std::string& arriviPath, long long idGara,
                   const PrizeListSpecs& specs, PrizeBuild* out, bool cumulative = true);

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
