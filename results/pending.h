#pragma once
// Arrivals still to be assigned: a bib (or wristband) typed at the finish
// line that no athlete holds keeps its place in the order of arrival, with
// the text typed and the times, until someone says whose it is. Such an
// entry is not an arrival: it has no athlete, no sex and no points, and it
// is never written to Arrivi, whose other readers (the trophy standings,
// the prize-giving, other programs) see only resolved arrivals. It reserves
// its overall number: the arrivals typed after it take the numbers after it.
//
// The entries live in a file of the program's own beside the race's journal,
// Giornale/DaAssegnare_<ID_GARA>.csv, in the journal's format (UTF-8 with a
// byte-order mark, ';', CR LF, texts guarded against formulas): one line per
// action, appended and flushed under the race's finish-line lock. The last
// line of a place says what it is now: "Da assegnare" (open), "Assegnato"
// (resolved: the athlete's arrival is in Arrivi) or "Scartato" (dropped by
// the operator; the place stays unused). A "Rinumerati" line belongs to no
// place: it tells the race's stations that positions moved. So the entries survive a restart
// and every station of the race sees the same ones. Standard C++.

#include <string>
#include <string_view>
#include <vector>

#include "archive/dbf.h"
#include "archive/status.h"

namespace cm {

class Dataset;
class RaceJournal;

enum class PendingAction {
  kDaAssegnare,  // "Da assegnare": typed, nobody holds the bib or wristband
  kAssegnato,    // "Assegnato": the arrival of athlete ID_ATLETA is stored at this place
  kScartato,     // "Scartato": dropped; the place stays unused
  // "Rinumerati": no entry; the race's arrivals from ORD_ARRIVO on moved one
  // place down to make room for one read by a timing system, so the other
  // stations count their next numbers again.
  kRinumerati,
};

struct PendingLine {
  std::string data;  // "dd-mm-yyyy" of the action
  std::string ora;   // "HH:MM:SS" of the action
  PendingAction action = PendingAction::kDaAssegnare;
  long long idGara = 0;
  long long ordArrivo = 0;  // the place kept in the order of arrival
  std::string pettorale;    // typed in a race run with bibs
  std::string bracciale;    // typed in a race run with wristbands
  std::string oraStart;     // "HH:MM:SS"
  std::string oraEnd;       // "HH:MM:SS"
  long long idAtleta = 0;   // the athlete chosen, on an "Assegnato" line
  bool operator==(const PendingLine&) const = default;
};

// The first line of the file (the column names), without its line end.
std::string PendingHeader();
// One line, without its line end.
std::string FormatPendingLine(const PendingLine& line);

struct PendingContents {
  std::vector<PendingLine> lines;  // in the order written
  int unreadable = 0;
};
// A last line without its line end (cut by a crash) is not a line.
PendingContents ParsePending(std::string_view bytes);

// The entries of race idGara still open: places whose last line is "Da
// assegnare", each as that line holds it, in the order of their places.
std::vector<PendingLine> OpenPending(const std::vector<PendingLine>& lines, long long idGara);
// The highest place any line of race idGara has ever kept (0 for none):
// resolved and dropped places stay taken, as deleted arrivals' do.
long long HighestPendingPlace(const std::vector<PendingLine>& lines, long long idGara);

// Every complete line of the race's file; an empty list when there is none.
Status ReadPending(const RaceJournal& journal, PendingContents* out);
// REQUIRES: journal.Lock(). Appends and flushes; *sizeBefore (optional) for
// RaceJournal::CutBackFile(journal.pendingPath(), size).
Status AppendPending(RaceJournal& journal, const std::vector<PendingLine>& lines, uint64_t* sizeBefore = nullptr);

// The work table the order of arrival's print reads the open entries from
// (alias DAASSEGNAR): ORD_ARRIVO, PETTORALE, BRACCIALE (20 characters each:
// a tag read in a race by bib is kept as typed), ORA_START, ORA_END.
const std::vector<FieldDef>& PendingTableFields();
// Appends the entries to the view (open on such a table) and goes to its top.
Status FillPendingTable(Dataset& table, const std::vector<PendingLine>& entries);

}  // namespace cm
