#include "results/journalrestore.h"

#include <map>

#include "results/finishline.h"

namespace cm {

namespace {

// How an arrival is known: its bib, or its wristband when it has no bib.
bool ByWristband(const ArrivalRecord& r) { return r.pettorale.empty(); }
std::string Identity(const ArrivalRecord& r) { return ByWristband(r) ? "B" + r.bracciale : "P" + r.pettorale; }

bool InTable(Dataset& arrivi, const ArrivalRecord& r) {
  return FindArrival(arrivi, r.idGara, ByWristband(r), ByWristband(r) ? r.bracciale : r.pettorale) != 0;
}

}  // namespace

std::vector<JournalArrival> ReplayJournal(const std::vector<JournalLine>& lines, long long idGara) {
  std::vector<JournalArrival> out;
  std::map<std::string, size_t> index;
  for (const JournalLine& l : lines) {
    if (l.record.idGara != idGara) continue;
    const std::string id = Identity(l.record);
    if (id.size() == 1) continue;  // neither bib nor wristband
    auto [it, inserted] = index.emplace(id, out.size());
    if (inserted) out.emplace_back();
    JournalArrival& a = out[it->second];
    a.record = l.record;
    a.deleted = l.action == JournalAction::kCancellazione;
    a.deletedWhen = a.deleted ? l.data + " " + l.ora : std::string();
  }
  return out;
}

std::vector<JournalArrival> MissingArrivals(const std::vector<JournalArrival>& arrivals, Dataset& arrivi) {
  std::vector<JournalArrival> out;
  for (const JournalArrival& a : arrivals)
    if (!InTable(arrivi, a.record)) out.push_back(a);
  return out;
}

Status RestoreArrivals(Dataset& arrivi, RaceJournal& journal, const std::vector<ArrivalRecord>& records,
                       std::vector<uint32_t>* added) {
  CM_RETURN_IF_ERROR(journal.Lock());
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{journal};
  // Checked with the lock held, so no other station adds one meanwhile.
  std::vector<const ArrivalRecord*> todo;
  std::vector<JournalLine> lines;
  for (const ArrivalRecord& r : records) {
    if (r.idGara != journal.idGara() || InTable(arrivi, r)) continue;
    todo.push_back(&r);
    lines.push_back(journal.Line(JournalAction::kRipristino, r));
  }
  if (todo.empty()) return Status::OK();
  // One flush for the journal's lines: a line whose record is then not
  // written only says the arrival belongs in the table, as the journal did.
  CM_RETURN_IF_ERROR(journal.Append(lines));
  for (const ArrivalRecord* r : todo) {
    uint32_t recno = 0;
    CM_RETURN_IF_ERROR(WriteArrivalRecord(arrivi, *r, &recno));
    if (added) added->push_back(recno);
  }
  return Status::OK();
}

}  // namespace cm
