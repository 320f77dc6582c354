#pragma once
// "Ripristina dal giornale": the race's arrivals rebuilt from its journal
// after the table was damaged, put back from an older backup or emptied by
// mistake. The journal is replayed line by line into the last state of every
// arrival it knows (an arrival is known by its bib, or by its wristband in a
// race run with wristbands); those the race has no live arrival for are the
// ones to add, each exactly as the journal last holds it (numbers, times,
// score and note as recorded). An arrival whose last line is a deletion in
// the list is offered too, marked as such, so the window can leave it out
// unless the user asks for it. Standard C++.

#include <cstdint>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "archive/status.h"
#include "results/arrivo.h"
#include "results/journal.h"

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

// Appends records to the race's arrivals under the race's finish-line lock,
// each checked again first (another station may have restored it meanwhile:
// then it is skipped), after a "Ripristino" line for each has been
// journalled (flushed). *added (optional) gets the record numbers written.
// Stops at the first failed write; what was written before it stays.
// REQUIRES: arrivi open with FinishArriviCheckTags(); journal of the race.
Status RestoreArrivals(Dataset& arrivi, RaceJournal& journal, const std::vector<ArrivalRecord>& records,
                       std::vector<uint32_t>* added = nullptr);

}  // namespace cm
