#pragma once
// One finish-line station recording the arrivals of one race: the lookups of
// the athlete, the registration and an earlier arrival, the numbering, the
// journal line and the arrival record, in that order, for every bib or
// wristband typed. The entry window calls Record() and shows the outcome;
// this file knows nothing of widgets.
//
// Everything is read as it is on the disk now, so several stations (and
// other windows) sharing the archive are seen at once:
// - every lookup first takes in the records other stations appended (the
//   engine's Table::Refresh through the view's moves), then reads each
//   candidate record afresh from the file and checks it, so a record deleted
//   or changed elsewhere is never taken on the strength of its old key;
// - an athlete or a registration not found that way is looked for once more
//   over the whole file (Dataset::FindFirst): one given a bib elsewhere, or
//   written into a reused record, since this station opened the table.
// Arrivals are only ever appended, and their bib and wristband never change,
// so the duplicate check needs no such second look.
//
// Two stations on one race: the race's finish-line lock (RaceJournal::Lock)
// is held from the duplicate check to the end of the table write, so a
// runner typed at both is stored once, and the other station hears
// "already recorded". With "Autoincremento" ticked each arrival takes the
// next numbers after the highest the race holds at that moment (or the
// station's own next numbers when they are higher), so the stations'
// arrivals interleave in one numbering without sharing a number; with it
// unticked the numbers typed are used as they are.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/status.h"
#include "results/arrivo.h"
#include "results/chipreads.h"
#include "results/journal.h"
#include "results/pending.h"
#include "results/scoring.h"

namespace cm {

// The orders the station's views are opened with; the lookups rely on them.
// Atleti: BRACCIALE, PETTORALE, ID_ATLETA (BRACCIALE active).
const std::vector<TagSpec>& FinishAtletiTags();
// Iscritti: BRACCIALE, PETTORALE, ID_GARA, GARA_ATLETA = STR(ID_GARA)+STR(ID_ATLETA)
// (BRACCIALE active).
const std::vector<TagSpec>& FinishIscrittiTags();
// Arrivi, the view of the lookups: GARA_PETT = STR(ID_GARA)+PETTORALE,
// GARA_BRAC = STR(ID_GARA)+BRACCIALE.
const std::vector<TagSpec>& FinishArriviCheckTags();
// Arrivi, the view of the list: GARA_ORD = STR(ID_GARA)+STR(ORD_ARRIVO).
// SetScope(Value(idGara)) restricts it to one race in overall order.
const std::vector<TagSpec>& FinishArriviListTags();
// Gruppi: ID_GRUPPO.
const std::vector<TagSpec>& FinishGruppiTags();

// The athlete whose bib (wristband) is exactly typed ("7" is not "70"); the
// view is left on that record. 0 when there is none.
// REQUIRES: atleti open with FinishAtletiTags().
uint32_t FindAthlete(Dataset& atleti, bool wristbandMode, std::string_view typed);

struct RegistrationLookup {
  bool found = false;
  bool paid = false;  // PAGATOISCR; true when any registration of the athlete for the race is paid
};
// The registrations of athlete idAtleta for race idGara.
// REQUIRES: iscritti open with FinishIscrittiTags().
RegistrationLookup FindRegistration(Dataset& iscritti, long long idGara, long long idAtleta);

// A live arrival of race idGara with the same bib (wristband) as typed; the
// view is left on it. 0 when there is none.
// REQUIRES: arrivi open with FinishArriviCheckTags().
uint32_t FindArrival(Dataset& arrivi, long long idGara, bool wristbandMode, std::string_view typed);

// NOME_GRUPP of group idGruppo ("" when there is none).
// REQUIRES: gruppi open with FinishGruppiTags().
std::string GroupName(Dataset& gruppi, long long idGruppo);

// The selected race as the station records it.
struct FinishRace {
  long long idGara = 0;
  std::string nome;
  long long idTrofeo = 0;
  std::string trofeo;
  Date data;
  std::string oraPart;
  bool wristbandMode = false;  // TIPO_ID 2
  RaceScoring scoring;
  // The current record of a view on ElencoGare.
  static FinishRace FromRecord(const Dataset& gare);
};

class FinishLine {
 public:
  struct Views {
    Dataset& atleti;
    Dataset& iscritti;
    Dataset& arrivi;  // the lookups' own view, opened with FinishArriviCheckTags()
    Dataset& gruppi;
  };

  // REQUIRES: the views are open with the tags above; they and journal (of
  // the same race) outlive the station.
  FinishLine(Views views, FinishRace race, RaceJournal& journal);

  const FinishRace& race() const { return m_race; }

  // Reads the race's arrivals and its entries still to be assigned: the
  // highest numbers they hold now. Called when the race is locked for entry.
  void Start();
  // The highest ORD_ARRIVO, ORD_ARR_U and ORD_ARR_D of the race, each + 1,
  // as far as this station has seen (Start and every later look).
  NextArrivalNumbers NextNumbers() const { return m_next; }

  // Takes in the records appended to Arrivi since the last look, by this
  // station or another; returns those of the race, in record order.
  std::vector<uint32_t> CatchUp();

  enum class Outcome {
    kRecorded,     // stored
    kNotAssigned,  // no athlete has the typed bib or wristband (Resolve: none has the identifier given)
    kPending,      // no athlete has it: kept at its place as an entry still to be assigned
    kAlreadyIn,    // the race already has an arrival with it (or an open entry with the same text)
    kFailed,       // the journal or the table could not be written: nothing stored
  };

  struct Entry {
    std::string typed;    // the bib or the wristband, as the race's mode says
    std::string oraStart;
    std::string oraEnd;
    NextArrivalNumbers numbers;  // the entry panel's next-number fields
    bool autoincrement = true;
  };

  struct Result {
    Outcome outcome = Outcome::kFailed;
    Status status;         // why, for kFailed
    ArrivalRecord record;  // what was stored (kRecorded)
    uint32_t recno = 0;
    // The entry panel's fields after the entry: advanced (Advance) with
    // "Autoincremento", otherwise as they were.
    NextArrivalNumbers next;
    // Arrivals of the race appended since the last look, this one included.
    std::vector<uint32_t> appended;
    std::string groupName;  // NOME_GRUPP of the athlete's group, for the placing mail
    PendingLine pending;    // the entry kept (kPending) or resolved (Resolve)
    // Resolve: the arrivals after the place whose men's or women's position
    // moved one down to make room, as stored.
    std::vector<ArrivalRecord> shifted;
  };

  // Records one arrival: the athlete (by bib or wristband, as the race's
  // mode says), the race's finish-line lock, the registration's paid flag,
  // the duplicate check, the numbers, the journal line (flushed), the record
  // (flushed). Nothing is stored in Arrivi unless the outcome is kRecorded;
  // on kFailed the journal is cut back to what it was.
  //
  // A bib or wristband nobody holds is kept (kPending) at the overall
  // number it would have taken, in the race's file of entries still to be
  // assigned (pending.h); "Autoincremento" then advances the overall number
  // only, as no sex is known. The same text typed again while its entry is
  // open is kAlreadyIn.
  Result Record(const Entry& entry);

  // Resolves the open entry at overall place `place`: athlete idAtleta
  // arrived there. The arrival is stored as the one typed at that moment
  // would have been: the overall number is the place; a finisher with a
  // paid registration takes the men's (women's) position after the highest
  // held by an arrival before the place, and every arrival after the place
  // holding that position or a later one moves one down, with its score
  // worked out again; so the race's points are those it would have had
  // with the bib known at the finish. The bib (wristband) stored is the
  // athlete's own, or the text typed when the athlete has none. The
  // journal lines (the arrival, the moved ones) and the "Assegnato" line go
  // to the disk first, then the table (moved records in one batch, then
  // the new record); a failed table write takes back what it changed and
  // cuts the files back. Outcomes: kRecorded; kNotAssigned (no such
  // athlete, or no open entry at the place: status says which);
  // kAlreadyIn (the athlete's bib or wristband is already recorded for
  // the race); kFailed.
  Result Resolve(long long place, long long idAtleta);
  // Records an arrival read by a timing system at the place its arrival
  // time (entry.oraEnd) gives it among the race's arrivals and open
  // entries, typed by hand or read before: before the first of them that
  // arrived later, after the others. The arrivals and entries from that
  // place on move one place down (and, for a finisher with a paid
  // registration, the men's or women's positions after it), with their
  // scores worked out again; with none arrived later it is appended as
  // Record would append it. A code nobody holds is kept as an entry still
  // to be assigned at that place. Everything else is Record's: the lock,
  // the duplicate check, the journal lines (and the entries' lines) on the
  // disk before the table, nothing stored when a write fails.
  Result RecordByTime(const Entry& entry);
  // A chip-timing file's first reads (chipreads.h) as the import would
  // record them, for its preview: each read's code mapped to an athlete by
  // the wristband (BRACCIALE), else by the bib; what would be typed for it
  // (the athlete's bib or wristband, as the race's mode says, or the code
  // itself for a code nobody holds); and whether it is new, already in
  // (the race has an arrival with it, or an entry to be assigned was ever
  // kept with it: a file imported again adds only what is new) or unknown.
  struct PlannedRead {
    enum class Kind { kNew, kAlready, kUnknown };
    ChipRead read;
    std::string typed;
    std::string nome;  // the athlete's name; empty for an unknown code
    Kind kind = Kind::kUnknown;
  };
  std::vector<PlannedRead> PlanReads(const std::vector<ChipRead>& firsts);

  struct ImportResult {
    int recorded = 0, pending = 0, already = 0;
    Status status;  // the first failure; the reads after it are not recorded
    NextArrivalNumbers next;  // the entry panel's fields afterwards
    std::vector<uint32_t> appended;
  };
  // Records the planned reads that are not already in, in the order of
  // their times, each as RecordByTime would with oraStart as start time,
  // under the race's lock held for the whole file. The reads that go at
  // the end of the race (the usual case) are stored together: their
  // journal lines in one flush, then their records in one append. A
  // failure stops the import; what was stored before it stays.
  ImportResult ImportReads(const std::vector<PlannedRead>& plan, const std::string& oraStart,
                           NextArrivalNumbers numbers, bool autoincrement);

  // Drops the open entry at `place` ("Scartato"): a key typed by mistake.
  // The place stays unused.
  Status Drop(long long place);

 private:
  Status WriteMovingEntry(const std::vector<JournalLine>& lines, const std::vector<PendingLine>& pendingLines,
                          const std::vector<Dataset::RecordChange>& changes,
                          const std::vector<Dataset::RecordChange>& undo, const ArrivalRecord* rec, uint32_t* recno);
  void TakeIn(uint32_t recno, std::string_view rec);
  Result KeepPending(const Entry& entry);
  // The entry of the athlete the view atleti stands on.
  ArrivalEntry EntryFor(const Dataset& atleti, const std::string& typed, const Entry& entry) const;
  // Counts the next numbers again from the race's arrivals and entries.
  void Recount();
  // The race's live arrivals as they are now, each with its record number.
  std::vector<std::pair<uint32_t, ArrivalRecord>> RaceArrivals();
  // Under the race's lock: the entries' file read; when another station
  // resolved an entry since the last look (positions may have moved), the
  // numbers are counted again from the table.
  Status LookAtPending(PendingContents* pending);

  Views m_views;
  FinishRace m_race;
  RaceJournal& m_journal;
  NextArrivalNumbers m_next;
  uint32_t m_seen = 0;  // records of Arrivi looked at (Start and CatchUp)
  size_t m_pendingSeen = 0;  // lines of the entries' file looked at
  bool m_holdLock = false;   // ImportReads holds the race's lock over many reads
  // The latest ORA_END of the race's arrivals and entries seen: a read at
  // or after it is appended without looking at the race's arrivals again.
  std::string m_latestEnd;
  const Field* m_fGara = nullptr;
  const Field* m_fOrd = nullptr;
  const Field* m_fOrdU = nullptr;
  const Field* m_fOrdD = nullptr;
  const Field* m_fEnd = nullptr;
};

// The arrivals of the race gara whose PUNTEGGIO a recomputation (Ricalcola)
// would change, each with its new score, in overall order; *recnos
// (optional) gets their record numbers in the same order.
// REQUIRES: gara stands on a race; arrivi open with FinishArriviCheckTags().
std::vector<ArrivalRecord> ScoresToChange(const Dataset& gara, Dataset& arrivi,
                                          std::vector<uint32_t>* recnos = nullptr);

struct RescoreResult {
  int rewritten = 0;         // arrivals whose PUNTEGGIO was written
  NextArrivalNumbers next;   // the race's next numbers
};

// Ricalcola as the entry window runs it (the button, and every closing),
// shaped so that it never keeps another station from recording: the scores
// that change are worked out from the table as it is, with no lock held;
// when none changes, nothing is locked, journalled or written. Otherwise
// the race's finish-line lock is taken for the write alone: each arrival to
// change is read again under it (one deleted meanwhile is left out, one
// corrected meanwhile is worked out again), the new scores are journalled
// (flushed), and only they are written, in one batch under the records'
// locks with one flush (Dataset::ReplaceRecords: all of them or none; the
// journal's lines go again when none is). *result (optional) gets the count
// written and the race's next numbers.
// REQUIRES: gara stands on a race; arrivi open with FinishArriviCheckTags()
// and not editing; journal of the same race.
Status RescoreRace(const Dataset& gara, Dataset& arrivi, RaceJournal& journal, RescoreResult* result = nullptr);

}  // namespace cm
