#include "results/journalrestore.h"

#include <algorithm>
#include <map>
#include <set>

#include "archive/dbf.h"
#include "results/finishline.h"
#include "results/pending.h"

namespace cm {

namespace {

// How an arrival is known: its bib, or its wristband when it has no bib.
bool ByWristband(const ArrivalRecord& r) { return r.pettorale.empty(); }
std::string Identity(const ArrivalRecord& r) { return ByWristband(r) ? "B" + r.bracciale : "P" + r.pettorale; }

// The bytes STR(ID_GARA) stands for in a key of the lookups' orders.
std::string RaceKey(const Dataset& arrivi, long long idGara) {
  const Field* f = arrivi.FindField("ID_GARA");
  auto s = FormatNumber(double(idGara), f ? f->length : 10, 0);
  return s ? *s : std::string();
}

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

Status RestoreArrivals(Dataset& arrivi, RaceJournal& journal, const RaceScoring& scoring,
                       const std::vector<ArrivalRecord>& records, RestoreResult* result) {
  RestoreResult done;
  struct Report {
    RestoreResult& done;
    RestoreResult* out;
    ~Report() {
      if (out) *out = done;
    }
  } report{done, result};
  CM_RETURN_IF_ERROR(journal.Lock());
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{journal};
  // Checked with the lock held, so no other station adds one meanwhile.
  std::vector<ArrivalRecord> todo;
  for (const ArrivalRecord& r : records)
    if (r.idGara == journal.idGara() && !InTable(arrivi, r)) todo.push_back(r);
  if (todo.empty()) return Status::OK();
  std::stable_sort(todo.begin(), todo.end(),
                   [](const ArrivalRecord& a, const ArrivalRecord& b) { return a.ordArrivo < b.ordArrivo; });
  // The numbers the race's live arrivals hold now.
  std::set<long long> overall, men, women;
  if (arrivi.SetOrder("GARA_PETT").ok() && arrivi.SetScope(Value(RaceKey(arrivi, journal.idGara()))).ok())
    for (; !arrivi.Eof(); arrivi.Skip()) {
      if (arrivi.Integer("ID_GARA") != journal.idGara()) continue;
      overall.insert(arrivi.Integer("ORD_ARRIVO"));
      men.insert(arrivi.Integer("ORD_ARR_U"));
      women.insert(arrivi.Integer("ORD_ARR_D"));
    }
  // And the places entries still to be assigned keep for their runners:
  // read under the same lock, as the finish line writes them under it.
  PendingContents pending;
  if (ReadPending(journal, &pending).ok())
    for (const PendingLine& p : OpenPending(pending.lines, journal.idGara())) overall.insert(p.ordArrivo);
  auto taken = [](const std::set<long long>& held, long long n) { return n != 0 && held.count(n) != 0; };
  auto next = [](const std::set<long long>& held) { return held.empty() ? 1 : std::max(1LL, *held.rbegin() + 1); };
  std::vector<bool> fresh(todo.size(), false);
  for (size_t i = 0; i < todo.size(); ++i) {
    ArrivalRecord& r = todo[i];
    if (taken(overall, r.ordArrivo) || taken(men, r.ordArrU) || taken(women, r.ordArrD) || r.ordArrivo <= 0) {
      const NextArrivalNumbers n{next(overall), next(men), next(women)};
      const ArrivalPlaces p = PlacesFor(n, r.sesso, r.iscritto);
      r.ordArrivo = p.overall;
      r.ordArrU = p.men;
      r.ordArrD = p.women;
      r.punteggio = CalcolaPunteggio(scoring, p.men, p.women, r.sesso, r.categoria, r.iscritto);
      fresh[i] = true;
    }
    overall.insert(r.ordArrivo);
    men.insert(r.ordArrU);
    women.insert(r.ordArrD);
  }
  // One flush for the journal's lines: a line whose record is then not
  // written only says the arrival belongs in the table, as the journal did.
  std::vector<JournalLine> lines;
  for (const ArrivalRecord& r : todo) lines.push_back(journal.Line(JournalAction::kRipristino, r));
  CM_RETURN_IF_ERROR(journal.Append(lines));
  for (size_t i = 0; i < todo.size(); ++i) {
    uint32_t recno = 0;
    CM_RETURN_IF_ERROR(WriteArrivalRecord(arrivi, todo[i], &recno));
    done.added.push_back(recno);
    done.renumbered += fresh[i];
  }
  return Status::OK();
}

}  // namespace cm
