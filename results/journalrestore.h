#pragma once
// "Ripristina dal giornale": the race's arrivals rebuilt from its journal
// after the table was damaged, put back from an older backup or emptied by
// mistake. The journal is replayed line by line into the last state of every
// arrival it knows (an arrival is known by its bib, or by its wristband in a
// race run with wristbands); those the race has no live arrival for are the
// ones to add, each as the journal last holds it (numbers, times, score and
// note as recorded), unless another arrival of the race holds its numbers
// by then: that one is numbered as a fresh entry would be (RestoreArrivals).
// An arrival whose last line is a deletion in
// the list is offered too, marked as such, so the window can leave it out
// unless the user asks for it. Standard C++.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "archive/status.h"
#include "results/arrivo.h"
#include "results/journal.h"
#include "results/scoring.h"

namespace cm {

struct JournalArrival {
  ArrivalRecord record;     // as the journal last holds it
  bool deleted = false;     // its last line is a deletion in the list
  std::string deletedWhen;  // "dd-mm-yyyy HH:MM:SS" of that deletion
};

// The last state of every arrival of race idGara the lines hold, in the
// order of their first line. Lines of other races are left out.
std::vector<JournalArrival> ReplayJournal(const std::vector<JournalLine>& lines, long long idGara);

// Those of arrivals that the race has no live arrival for in the table as
// it is now (same bib, or same wristband for an arrival without a bib).
// REQUIRES: arrivi open with FinishArriviCheckTags().
std::vector<JournalArrival> MissingArrivals(const std::vector<JournalArrival>& arrivals, Dataset& arrivi);

// What a restore did.
struct RestoreResult {
  std::vector<uint32_t> added;  // the record numbers written, in the order written
  // Of those, the arrivals whose journal numbers another arrival of the race
  // already held: numbered afresh.
  int renumbered = 0;
};

// Appends records to the race's arrivals under the race's finish-line lock,
// each checked again first against the table as it is now (another station
// may have recorded or restored it meanwhile: then it is skipped), after a
// "Ripristino" line for each, as it will be stored, has been journalled
// (flushed). The records go in the order of their overall numbers.
//
// A restored arrival keeps the numbers the journal gives it (overall, and
// men's or women's) while no live arrival of the race holds any of them,
// nor one restored before it. Otherwise it is numbered as a fresh entry
// would be: the overall number after the highest the race holds (its
// arrivals and the places its entries still to be assigned keep), and for a
// finisher with a paid registration the next number of the finisher's sex
// (0 for one without), with its score from scoring (CalcolaPunteggio). So
// a restore never gives two arrivals one number, and a table emptied or put
// back from an older backup gets its arrivals back exactly.
//
// *result (optional) says what was written, also when a write stops the
// restore; what was written before it stays.
// REQUIRES: arrivi open with FinishArriviCheckTags(); journal of the race;
// scoring of the race.
Status RestoreArrivals(Dataset& arrivi, RaceJournal& journal, const RaceScoring& scoring,
                       const std::vector<ArrivalRecord>& records, RestoreResult* result = nullptr);

}  // namespace cm
