/*
 * Records the finish arrivals of one race in the arrivals table, keeping the race journal and the
 * file of entries still to be assigned in step with it across workstations. FinishLine holds the
 * next overall, men's and women's places (m_next) and the latest finish time seen (m_latestEnd).
 * It also counts the table records and pending lines already looked at (m_seen, m_pendingSeen):
 * Start fills these, and CatchUp and LookAtPending bring them up to date. Writes happen under the
 * journal's lock: journal lines, then pending lines, then the table, each undone if a later step
 * fails. Typed entries go through Record, KeepPending and Resolve; chip reads go through
 * PlanReads, ImportReads and RecordByTime, which may insert an arrival among earlier ones and move
 * later places down.
 */
#include "results/finishline.h"

#include <algorithm>
#include <unordered_set>

#include "archive/codepage.h"
#include "archive/dbf.h"
#include "archive/expr.h"

namespace cm {

namespace {

constexpr const char* kBib = "PETTORALE";
constexpr const char* kWristband = "BRACCIALE";
// Widths Padded blanks the typed text out to when building the bib and wristband keys.
constexpr int kBibWidth = 5;
constexpr int kWristbandWidth = 20;

// The bytes STR(ID_GARA) stands for in a key: the number right-aligned in the field's width.
std::string RaceKey(const Dataset& view, long long idGara) {
  const Field* f = view.FindField("ID_GARA");
  // Without the field, a width of 10 is used: idGara 7 becomes nine blanks and "7".
  auto s = FormatNumber(double(idGara), f ? f->length : 10, 0);
  return s ? *s : std::string();
}

// The same right-aligned number for any field; FindRegistration joins two of them for the
// GARA_ATLETA key.
std::string IdKey(const Dataset& view, const char* field, long long id) {
  const Field* f = view.FindField(field);
  auto s = FormatNumber(double(id), f ? f->length : 10, 0);
  return s ? *s : std::string();
}

// typed followed by blanks up to width (in the table's code page), so a key
// that begins with it is a key holding exactly it. false when it is longer.
bool Padded(std::string_view typed, int width, std::string* out) {
  // The width counts bytes in CP-1252, the table's code page, so a UTF-8 "è" counts as one.
  // Example: "12" with width 5 becomes "12   ".
  const size_t len = Utf8ToCp1252(typed).size();
  if (len > size_t(width)) return false;
  *out = std::string(typed) + std::string(width - len, ' ');
  return true;
}

// Visits the records whose key in order tag begins with key, each read from
// the file as it is now, and stops on the first that matches says yes.
template <typename Match>
uint32_t FirstFresh(Dataset& view, const char* tag, const std::string& key, Match matches) {
  // Changes the view's order and scope as a side effect. It returns 0 when either cannot be set or
  // no record in scope matches, and otherwise leaves the view on the match.
  if (!view.SetOrder(tag).ok()) return 0;
  if (!view.SetScope(Value(key)).ok()) return 0;
  for (; !view.Eof(); view.Skip())
    if (matches(view)) return view.RecNo();
  return 0;
}

// Builds the vector from a braced list so the tag tables below can be function-local statics,
// built once on first use.
std::vector<TagSpec> Tags(std::initializer_list<TagSpec> tags) { return tags; }

}  // namespace

const std::vector<TagSpec>& FinishAtletiTags() {
  // Each pair is a tag name and its key expression.
  static const auto tags = Tags({{"BRACCIALE", "BRACCIALE"}, {"PETTORALE", "PETTORALE"}, {"ID_ATLETA", "ID_ATLETA"}});
  return tags;
}

const std::vector<TagSpec>& FinishIscrittiTags() {
  static const auto tags = Tags({{"BRACCIALE", "BRACCIALE"},
                                 {"PETTORALE", "PETTORALE"},
                                 {"ID_GARA", "ID_GARA"},
                                 {"GARA_ATLETA", "STR(ID_GARA)+STR(ID_ATLETA)"}});
  return tags;
}

const std::vector<TagSpec>& FinishArriviCheckTags() {
  static const auto tags =
      Tags({{"GARA_PETT", "STR(ID_GARA)+PETTORALE"}, {"GARA_BRAC", "STR(ID_GARA)+BRACCIALE"}});
  return tags;
}

const std::vector<TagSpec>& FinishArriviListTags() {
  static const auto tags = Tags({{"GARA_ORD", "STR(ID_GARA)+STR(ORD_ARRIVO)"}});
  return tags;
}

const std::vector<TagSpec>& FinishGruppiTags() {
  static const auto tags = Tags({{"ID_GRUPPO", "ID_GRUPPO"}});
  return tags;
}

uint32_t FindAthlete(Dataset& atleti, bool wristbandMode, std::string_view typed) {
  // Returns the record number with atleti positioned on it, or 0 for empty text, a closed table or
  // text longer than the field.
  if (typed.empty() || !atleti.IsOpen()) return 0;
  const char* field = wristbandMode ? kWristband : kBib;
  std::string key;
  if (!Padded(typed, wristbandMode ? kWristbandWidth : kBibWidth, &key)) return 0;
  // The prefix scope could also reach records whose text differs from the indexed key, so each
  // record's current text must equal typed exactly.
  auto same = [&](const Dataset& v) { return v.Text(field) == typed; };
  if (uint32_t r = FirstFresh(atleti, field, key, same)) return r;
  // Given this bib or wristband by another workstation since this view
  // built its orders (an edit in place, or a record reused): the file as it is now.
  const uint32_t r = atleti.FindFirst(Expr::Compare(field, Expr::Op::kEq, Value(std::string(typed))));
  return r && atleti.GoTo(r).ok() ? r : 0;
}

RegistrationLookup FindRegistration(Dataset& iscritti, long long idGara, long long idAtleta) {
  // found is true when any record of the race and athlete exists, and paid when any such record
  // has PAGATOISCR set.
  RegistrationLookup reg;
  if (!iscritti.IsOpen()) return reg;
  const std::string key = IdKey(iscritti, "ID_GARA", idGara) + IdKey(iscritti, "ID_ATLETA", idAtleta);
  if (iscritti.SetOrder("GARA_ATLETA").ok() && iscritti.SetScope(Value(key)).ok()) {
    for (; !iscritti.Eof(); iscritti.Skip()) {
      // A record inside the key's scope may no longer hold these ids, so both are checked on the
      // record as read now.
      if (iscritti.Integer("ID_GARA") != idGara || iscritti.Integer("ID_ATLETA") != idAtleta) continue;
      reg.found = true;
      reg.paid = reg.paid || iscritti.Logical("PAGATOISCR");
    }
  }
  if (reg.found) return reg;
  // A registration written since this view built its orders into a record
  // reused by the registrations window (an edit in place, which no order
  // hears of): the file as it is now.
  const uint32_t r = iscritti.FindFirst(Expr::And(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)),
                                                  Expr::Compare("ID_ATLETA", Expr::Op::kEq, Value(idAtleta))));
  if (r && iscritti.GoTo(r).ok()) {
    reg.found = true;
    // In the fallback only the first matching record's flag is taken.
    reg.paid = iscritti.Logical("PAGATOISCR");
  }
  return reg;
}

uint32_t FindArrival(Dataset& arrivi, long long idGara, bool wristbandMode, std::string_view typed) {
  // Returns the record number of the race's arrival for this bib or wristband, or 0. The key is
  // the race's right-aligned id followed by the padded text.
  if (typed.empty() || !arrivi.IsOpen()) return 0;
  const char* field = wristbandMode ? kWristband : kBib;
  std::string padded;
  if (!Padded(typed, wristbandMode ? kWristbandWidth : kBibWidth, &padded)) return 0;
  return FirstFresh(arrivi, wristbandMode ? "GARA_BRAC" : "GARA_PETT", RaceKey(arrivi, idGara) + padded,
                    [&](const Dataset& v) { return v.Integer("ID_GARA") == idGara && v.Text(field) == typed; });
}

std::string GroupName(Dataset& gruppi, long long idGruppo) {
  if (idGruppo == 0 || !gruppi.IsOpen() || !gruppi.SetOrder("ID_GRUPPO").ok()) return {};
  // Seek may stop on the next key when the id is absent, so the id is compared; group 0 has no
  // name.
  if (!gruppi.Seek(Value(idGruppo)) || gruppi.Integer("ID_GRUPPO") != idGruppo) return {};
  return gruppi.Text("NOME_GRUPP");
}

FinishRace FinishRace::FromRecord(const Dataset& g) {
  FinishRace r;
  r.idGara = g.Integer("ID_GARA");
  r.nome = g.Text("NOME");
  r.idTrofeo = g.Integer("ID_TROFEO");
  r.trofeo = g.Text("TROFEO");
  r.data = g.DateOf("DATA");
  r.oraPart = g.Text("ORA_PART");
  // TIPO_ID 2 means the race is run by wristband; any other value means by bib.
  r.wristbandMode = g.Integer("TIPO_ID") == 2;
  r.scoring = RaceScoring::FromRecord(g);
  return r;
}

// The field pointers stay null when a field is missing; Start stops before using them if any but
// ORA_END is absent.
FinishLine::FinishLine(Views views, FinishRace race, RaceJournal& journal)
    : m_views(views), m_race(std::move(race)), m_journal(journal) {
  Dataset& a = m_views.arrivi;
  m_fGara = a.FindField("ID_GARA");
  m_fOrd = a.FindField("ORD_ARRIVO");
  m_fOrdU = a.FindField("ORD_ARR_U");
  m_fOrdD = a.FindField("ORD_ARR_D");
  m_fEnd = a.FindField("ORA_END");
}

void FinishLine::TakeIn(uint32_t, std::string_view rec) {
  // Each number is one past the highest seen. ORA_END is compared as text, which orders same-width
  // times: "09:05:00" < "10:00:00".
  m_next.overall = std::max(m_next.overall, DecodeField(*m_fOrd, rec).integer() + 1);
  m_next.men = std::max(m_next.men, DecodeField(*m_fOrdU, rec).integer() + 1);
  m_next.women = std::max(m_next.women, DecodeField(*m_fOrdD, rec).integer() + 1);
  if (m_fEnd) m_latestEnd = std::max(m_latestEnd, DecodeField(*m_fEnd, rec).text());
}

// Resets every counter and rebuilds them from the table and the pending file; the other members
// assume it has run.
void FinishLine::Start() {
  m_next = NextArrivalNumbers{};
  m_seen = 0;
  m_pendingSeen = 0;
  m_latestEnd.clear();
  Dataset& a = m_views.arrivi;
  if (!a.IsOpen() || !m_fGara || !m_fOrd || !m_fOrdU || !m_fOrdD) return;
  // Every live arrival of the race, whatever its bib: the race's part of the order.
  for (const auto& [recno, r] : RaceArrivals()) {
    m_next.overall = std::max(m_next.overall, r.ordArrivo + 1);
    m_next.men = std::max(m_next.men, r.ordArrU + 1);
    m_next.women = std::max(m_next.women, r.ordArrD + 1);
    m_latestEnd = std::max(m_latestEnd, r.oraEnd);
  }
  // Records appended after this count are the ones CatchUp reads later.
  m_seen = a.table()->RecordCount();
  // The places kept by entries still to be assigned are taken too.
  PendingContents pending;
  // Pending places raise only the overall number, since an unassigned entry has no sex. If the
  // file cannot be read, nothing is counted and m_pendingSeen stays 0.
  if (ReadPending(m_journal, &pending).ok()) {
    m_next.overall = std::max(m_next.overall, HighestPendingPlace(pending.lines, m_race.idGara) + 1);
    m_pendingSeen = pending.lines.size();
    for (const PendingLine& p : pending.lines)
      if (p.idGara == m_race.idGara) m_latestEnd = std::max(m_latestEnd, p.oraEnd);
  }
}

// Returns the race's arrivals with their record numbers, in GARA_PETT order. The view's order and
// scope change as a side effect.
std::vector<std::pair<uint32_t, ArrivalRecord>> FinishLine::RaceArrivals() {
  std::vector<std::pair<uint32_t, ArrivalRecord>> out;
  Dataset& a = m_views.arrivi;
  if (!a.IsOpen()) return out;
  if (a.SetOrder("GARA_PETT").ok() && a.SetScope(Value(RaceKey(a, m_race.idGara))).ok())
    for (; !a.Eof(); a.Skip())
      if (a.Integer("ID_GARA") == m_race.idGara) out.emplace_back(a.RecNo(), ReadArrivalRecord(a));
  return out;
}

Status FinishLine::LookAtPending(PendingContents* pending) {
  // On a read failure nothing here changes and the error is returned.
  CM_RETURN_IF_ERROR(ReadPending(m_journal, pending));
  const auto& lines = pending->lines;
  bool resolvedElsewhere = false;
  // Only lines added since the last look count as new; if the file is shorter than that, none do.
  for (size_t i = std::min(m_pendingSeen, lines.size()); i < lines.size(); ++i)
    resolvedElsewhere = resolvedElsewhere || (lines[i].idGara == m_race.idGara &&
                                              (lines[i].action == PendingAction::kAssegnato ||
                                               lines[i].action == PendingAction::kRinumerati));
  // Another station assigned or renumbered in this race, so the table's places may have grown:
  // they are counted again. Counting only raises, never lowers.
  if (resolvedElsewhere) {
    // Positions after the resolved place moved one down: count them again.
    for (const auto& [recno, r] : RaceArrivals()) {
      m_next.overall = std::max(m_next.overall, r.ordArrivo + 1);
      m_next.men = std::max(m_next.men, r.ordArrU + 1);
      m_next.women = std::max(m_next.women, r.ordArrD + 1);
    }
  }
  for (size_t i = std::min(m_pendingSeen, lines.size()); i < lines.size(); ++i)
    if (lines[i].idGara == m_race.idGara) m_latestEnd = std::max(m_latestEnd, lines[i].oraEnd);
  m_pendingSeen = lines.size();
  // The overall number also clears every pending place of the race, old or new.
  m_next.overall = std::max(m_next.overall, HighestPendingPlace(lines, m_race.idGara) + 1);
  return Status::OK();
}

// Returns the record numbers of this race's records appended since the last look, and raises the
// next numbers from them.
std::vector<uint32_t> FinishLine::CatchUp() {
  std::vector<uint32_t> race;
  Dataset& a = m_views.arrivi;
  if (!a.IsOpen() || !m_fGara) return race;
  Table* t = a.table();
  (void)t->Refresh();
  const uint32_t count = t->RecordCount();
  // Nothing appended since the last look, or records removed: nothing to read.
  if (count <= m_seen) return race;
  std::string buf;
  const size_t rl = t->header().recordLength;
  const uint32_t chunk = 256;
  // Reads raw records 256 at a time. Example: m_seen 1000 and count 1300 read 1001–1256, then
  // 1257–1300. After a failed read, m_seen stays at the last full chunk and the next call starts
  // again from there.
  for (uint32_t first = m_seen + 1; first <= count; first += chunk) {
    const uint32_t n = std::min(chunk, count - first + 1);
    if (!t->ReadRecords(first, n, &buf).ok()) break;
    for (uint32_t i = 0; i < n; ++i) {
      // Record i of the chunk starts i * recordLength bytes into buf.
      std::string_view rec(buf.data() + size_t(i) * rl, rl);
      // Deleted records and other races' records are passed over but still counted as seen.
      if (rec[0] == kDeleted || DecodeField(*m_fGara, rec).integer() != m_race.idGara) continue;
      TakeIn(first + i, rec);
      race.push_back(first + i);
    }
    m_seen = first + n - 1;
  }
  return race;
}

// Records a typed bib or wristband. Empty text is not assigned, and text that matches no athlete
// goes to KeepPending. Under the lock, the call checks duplicates, catches up, chooses the
// numbers, writes the journal and then the table.
FinishLine::Result FinishLine::Record(const Entry& entry) {
  Result res;
  res.next = entry.numbers;
  const bool wristband = m_race.wristbandMode;
  Dataset& atleti = m_views.atleti;
  // A match leaves atleti on the athlete's record, which the fields below read.
  if (!FindAthlete(atleti, wristband, entry.typed)) {
    if (entry.typed.empty()) {
      res.outcome = Outcome::kNotAssigned;
      return res;
    }
    return KeepPending(entry);
  }
  ArrivalEntry e;
  e.idGara = m_race.idGara;
  e.gara = m_race.nome;
  e.idTrofeo = m_race.idTrofeo;
  e.trofeo = m_race.trofeo;
  e.idAtleta = atleti.Integer("ID_ATLETA");
  e.nominativo = atleti.Text("NOMINATIVO");
  e.sesso = atleti.Text("SESSO");
  e.categoria = atleti.Text("CATEGORIA");
  e.idGruppo = atleti.Integer("ID_GRUPPO");
  e.email = atleti.Text("EMAIL");
  e.wristbandMode = wristband;
  e.typed = entry.typed;
  e.oraStart = entry.oraStart;
  e.oraEnd = entry.oraEnd;

  // Taken after the athlete lookup, which reads only; every return from here on releases the lock
  // through the unlocker.
  res.status = m_journal.Lock();
  if (!res.status.ok()) return res;
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{m_journal};

  PendingContents pending;
  (void)LookAtPending(&pending);  // unreadable: the places seen at Start still hold
  e.pagato = FindRegistration(m_views.iscritti, m_race.idGara, e.idAtleta).paid;
  // Checked under the lock, so two stations typing the same bib cannot both record it.
  if (FindArrival(m_views.arrivi, m_race.idGara, wristband, entry.typed)) {
    res.outcome = Outcome::kAlreadyIn;
    return res;
  }
  // Other stations' arrivals since the last look raise the numbers.
  res.appended = CatchUp();
  NextArrivalNumbers n = entry.numbers;
  // With autoincrement each number is the larger of the caller's and the table's. Example: caller
  // 12 and m_next 15, after three arrivals from other stations, gives 15. Without it the caller's
  // numbers stand as given.
  if (entry.autoincrement) {
    n.overall = std::max(n.overall, m_next.overall);
    n.men = std::max(n.men, m_next.men);
    n.women = std::max(n.women, m_next.women);
  }
  const ArrivalRecord rec = MakeArrivalRecord(m_race.scoring, e, n);

  // journalSize is the journal's length before the append, which CutBack returns it to.
  uint64_t journalSize = 0;
  res.status = m_journal.Append({m_journal.Line(JournalAction::kArrivo, rec)}, &journalSize);
  if (!res.status.ok()) return res;
  uint32_t recno = 0;
  res.status = WriteArrivalRecord(m_views.arrivi, rec, &recno);
  if (!res.status.ok()) {
    // Not stored: the journal must not offer it later either.
    if (Status cut = m_journal.CutBack(journalSize); !cut.ok())
      res.status = Status::IOError(res.status.message() + "\n" + cut.message());
    return res;
  }
  // Released before the second CatchUp and the group lookup, which only read.
  m_journal.Unlock();
  for (uint32_t r : CatchUp()) res.appended.push_back(r);
  res.outcome = Outcome::kRecorded;
  res.record = rec;
  res.recno = recno;
  // Advance gives the numbers after this athlete, by sex and paid flag. Without autoincrement the
  // caller's numbers come back unchanged.
  res.next = entry.autoincrement ? Advance(n, e.sesso, e.pagato) : entry.numbers;
  res.groupName = GroupName(m_views.gruppi, e.idGruppo);
  return res;
}

// The journal's lines, then the entries' lines, then the places moved down,
// then the arrival itself when rec is given: each step only after the one
// before it is stored, and a failure takes back every step before it (the
// moved places put back, both files cut back to their sizes before).
Status FinishLine::WriteMovingEntry(const std::vector<JournalLine>& lines, const std::vector<PendingLine>& pendingLines,
                                    const std::vector<Dataset::RecordChange>& changes,
                                    const std::vector<Dataset::RecordChange>& undo, const ArrivalRecord* rec,
                                    uint32_t* recno) {
  uint64_t journalSize = 0, pendingSize = 0;
  CM_RETURN_IF_ERROR(m_journal.Append(lines, &journalSize));
  auto cutBack = [&](Status st) {
    Status a = m_journal.CutBack(journalSize);
    Status b = m_journal.CutBackFile(m_journal.pendingPath(), pendingSize);
    if (!a.ok()) st = Status::IOError(st.message() + "\n" + a.message());
    if (!b.ok()) st = Status::IOError(st.message() + "\n" + b.message());
    return st;
  };
  if (Status st = AppendPending(m_journal, pendingLines, &pendingSize); !st.ok()) return cutBack(st);
  if (!changes.empty())
    if (Status st = m_views.arrivi.ReplaceRecords(changes); !st.ok()) return cutBack(st);
  // Without rec, as for an unknown code, the pending lines and the moved places are the whole
  // entry.
  if (!rec) return Status::OK();
  Status st = WriteArrivalRecord(m_views.arrivi, *rec, recno);
  if (st.ok()) return st;
  // Only the arrival's own failure reaches here after the places moved, so undo puts them back
  // before both files are cut.
  if (!undo.empty())
    if (Status back = m_views.arrivi.ReplaceRecords(undo); !back.ok())
      st = Status::IOError(st.message() + "\n" + back.message());
  return cutBack(st);
}

// Keeps text that matches no athlete as an entry to be assigned, holding an overall place. The
// men's and women's numbers are not touched, since its sex is unknown.
FinishLine::Result FinishLine::KeepPending(const Entry& entry) {
  Result res;
  res.next = entry.numbers;
  const bool wristband = m_race.wristbandMode;
  res.status = m_journal.Lock();
  if (!res.status.ok()) return res;
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{m_journal};
  PendingContents pending;
  res.status = LookAtPending(&pending);
  if (!res.status.ok()) return res;
  // An open entry of the race with the same text makes this a duplicate, as an arrival in the
  // table does.
  for (const PendingLine& p : OpenPending(pending.lines, m_race.idGara))
    if ((wristband ? p.bracciale : p.pettorale) == entry.typed) {
      res.outcome = Outcome::kAlreadyIn;
      return res;
    }
  if (FindArrival(m_views.arrivi, m_race.idGara, wristband, entry.typed)) {
    res.outcome = Outcome::kAlreadyIn;
    return res;
  }
  res.appended = CatchUp();
  NextArrivalNumbers n = entry.numbers;
  if (entry.autoincrement) {
    n.overall = std::max(n.overall, m_next.overall);
    n.men = std::max(n.men, m_next.men);
    n.women = std::max(n.women, m_next.women);
  }
  PendingLine line;
  line.data = m_journal.archive().clock().Today().ToText();
  line.ora = m_journal.archive().clock().Now();
  line.action = PendingAction::kDaAssegnare;
  line.idGara = m_race.idGara;
  // Example: n.overall 20 keeps place 20 for this entry, and m_next.overall becomes 21 below.
  line.ordArrivo = n.overall;
  (wristband ? line.bracciale : line.pettorale) = entry.typed;
  line.oraStart = entry.oraStart;
  line.oraEnd = entry.oraEnd;
  res.status = AppendPending(m_journal, {line});
  if (!res.status.ok()) return res;
  // This station's own line is counted, so the next LookAtPending does not take it for another
  // station's.
  ++m_pendingSeen;
  m_next.overall = std::max(m_next.overall, n.overall + 1);
  m_latestEnd = std::max(m_latestEnd, entry.oraEnd);
  res.outcome = Outcome::kPending;
  res.pending = line;
  if (entry.autoincrement) {
    res.next = n;
    ++res.next.overall;
  }
  return res;
}

// Gives the open entry at place to athlete idAtleta, recording the arrival at that same overall
// place. Later arrivals keep their overall places, but those at or past its men's or women's place
// move down one in that order, with new scores.
FinishLine::Result FinishLine::Resolve(long long place, long long idAtleta) {
  Result res;
  res.next = m_next;
  const bool wristband = m_race.wristbandMode;
  res.status = m_journal.Lock();
  if (!res.status.ok()) return res;
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{m_journal};
  PendingContents pending;
  res.status = LookAtPending(&pending);
  if (!res.status.ok()) return res;
  const std::vector<PendingLine> open = OpenPending(pending.lines, m_race.idGara);
  // Only an open entry of the race at exactly this overall place can be resolved.
  auto it = std::find_if(open.begin(), open.end(), [&](const PendingLine& p) { return p.ordArrivo == place; });
  if (it == open.end()) {
    res.outcome = Outcome::kNotAssigned;
    res.status = Status::NotFound("Nessun arrivo da assegnare con ordine di arrivo " + std::to_string(place));
    return res;
  }
  const PendingLine entry = *it;
  Dataset& atleti = m_views.atleti;
  if (!atleti.IsOpen() || !atleti.SetOrder("ID_ATLETA").ok() || !atleti.Seek(Value(idAtleta)) ||
      atleti.Integer("ID_ATLETA") != idAtleta) {
    res.outcome = Outcome::kNotAssigned;
    res.status = Status::NotFound("Atleta non trovato: " + std::to_string(idAtleta));
    return res;
  }
  ArrivalEntry e;
  e.idGara = m_race.idGara;
  e.gara = m_race.nome;
  e.idTrofeo = m_race.idTrofeo;
  e.trofeo = m_race.trofeo;
  e.idAtleta = idAtleta;
  e.nominativo = atleti.Text("NOMINATIVO");
  e.sesso = atleti.Text("SESSO");
  e.categoria = atleti.Text("CATEGORIA");
  e.idGruppo = atleti.Integer("ID_GRUPPO");
  e.email = atleti.Text("EMAIL");
  e.wristbandMode = wristband;
  e.typed = atleti.Text(wristband ? kWristband : kBib);
  // An athlete with no bib or wristband of their own takes the entry's text.
  if (e.typed.empty()) e.typed = wristband ? entry.bracciale : entry.pettorale;
  e.oraStart = entry.oraStart;
  e.oraEnd = entry.oraEnd;
  (void)atleti.SetOrder(kWristband);
  if (FindArrival(m_views.arrivi, m_race.idGara, wristband, e.typed)) {
    res.outcome = Outcome::kAlreadyIn;
    return res;
  }
  e.pagato = FindRegistration(m_views.iscritti, m_race.idGara, idAtleta).paid;

  // The positions as they would have been with the athlete known at the finish.
  const auto arrivals = RaceArrivals();
  // The men's and women's places are one past the highest among arrivals before the place.
  // Example: place 8 after arrivals whose highest ordArrU is 4 gives men's place 5.
  NextArrivalNumbers n{place, 1, 1};
  for (const auto& [recno, a] : arrivals)
    if (a.ordArrivo < place) {
      n.men = std::max(n.men, a.ordArrU + 1);
      n.women = std::max(n.women, a.ordArrD + 1);
    }
  const ArrivalRecord rec = MakeArrivalRecord(m_race.scoring, e, n);
  std::vector<Dataset::RecordChange> changes, undo;
  std::vector<JournalLine> lines{m_journal.Line(JournalAction::kArrivo, rec)};
  for (const auto& [recno, a] : arrivals) {
    if (a.ordArrivo <= place) continue;
    ArrivalRecord m = a;
    // A zero place in rec leaves that order alone; otherwise each place at or after the new one
    // moves down one.
    if (rec.ordArrU > 0 && m.ordArrU >= rec.ordArrU) ++m.ordArrU;
    if (rec.ordArrD > 0 && m.ordArrD >= rec.ordArrD) ++m.ordArrD;
    // Records whose places did not move get no change, no undo and no journal line.
    if (m.ordArrU == a.ordArrU && m.ordArrD == a.ordArrD) continue;
    m.punteggio = CalcolaPunteggio(m_race.scoring, m.ordArrU, m.ordArrD, m.sesso, m.categoria, m.iscritto);
    changes.push_back({recno, {{"ORD_ARR_U", Value(m.ordArrU)}, {"ORD_ARR_D", Value(m.ordArrD)},
                               {"PUNTEGGIO", Value(m.punteggio)}}});
    undo.push_back({recno, {{"ORD_ARR_U", Value(a.ordArrU)}, {"ORD_ARR_D", Value(a.ordArrD)},
                            {"PUNTEGGIO", Value(a.punteggio)}}});
    lines.push_back(m_journal.Line(JournalAction::kCorrezione, m));
    res.shifted.push_back(m);
  }
  PendingLine done = entry;
  done.data = m_journal.archive().clock().Today().ToText();
  done.ora = m_journal.archive().clock().Now();
  done.action = PendingAction::kAssegnato;
  done.idAtleta = idAtleta;

  // The journal and the entries' file first, then the table.
  uint32_t recno = 0;
  res.status = WriteMovingEntry(lines, {done}, changes, undo, &rec, &recno);
  if (!res.status.ok()) return res;
  m_journal.Unlock();
  // The +1 is the kAssegnato line just written.
  m_pendingSeen = pending.lines.size() + 1;
  // Only the men's and women's numbers can grow here; the overall place was already held by the
  // entry.
  for (const auto& [r, a] : RaceArrivals()) {
    m_next.men = std::max(m_next.men, a.ordArrU + 1);
    m_next.women = std::max(m_next.women, a.ordArrD + 1);
  }
  res.appended = CatchUp();
  res.outcome = Outcome::kRecorded;
  res.record = rec;
  res.recno = recno;
  res.pending = done;
  res.next = m_next;
  res.groupName = GroupName(m_views.gruppi, e.idGruppo);
  return res;
}

// Reads the athlete from atleti's current record, so the caller must have positioned it
// (FindAthlete does).
ArrivalEntry FinishLine::EntryFor(const Dataset& atleti, const std::string& typed, const Entry& entry) const {
  ArrivalEntry e;
  e.idGara = m_race.idGara;
  e.gara = m_race.nome;
  e.idTrofeo = m_race.idTrofeo;
  e.trofeo = m_race.trofeo;
  e.idAtleta = atleti.Integer("ID_ATLETA");
  e.nominativo = atleti.Text("NOMINATIVO");
  e.sesso = atleti.Text("SESSO");
  e.categoria = atleti.Text("CATEGORIA");
  e.idGruppo = atleti.Integer("ID_GRUPPO");
  e.email = atleti.Text("EMAIL");
  e.wristbandMode = m_race.wristbandMode;
  e.typed = typed;
  e.oraStart = entry.oraStart;
  e.oraEnd = entry.oraEnd;
  return e;
}

// Raises the next numbers from the table; it never lowers them.
void FinishLine::Recount() {
  for (const auto& [r, a] : RaceArrivals()) {
    m_next.overall = std::max(m_next.overall, a.ordArrivo + 1);
    m_next.men = std::max(m_next.men, a.ordArrU + 1);
    m_next.women = std::max(m_next.women, a.ordArrD + 1);
  }
}

// Records a read with its own finish time, as an arrival for a known athlete or an entry to be
// assigned otherwise. Places it by time among the race's arrivals and open entries, moving the
// later ones down.
FinishLine::Result FinishLine::RecordByTime(const Entry& entry) {
  Result res;
  res.next = entry.numbers;
  const bool wristband = m_race.wristbandMode;
  if (entry.typed.empty()) {
    res.outcome = Outcome::kNotAssigned;
    return res;
  }
  Dataset& atleti = m_views.atleti;
  // Looked up before the lock; the lookup leaves atleti on the athlete for EntryFor.
  const bool known = FindAthlete(atleti, wristband, entry.typed) != 0;
  ArrivalEntry e;
  if (known) e = EntryFor(atleti, entry.typed, entry);

  res.status = m_journal.Lock();
  if (!res.status.ok()) return res;
  // Held by ImportReads for a whole file, or here for this read alone.
  struct Unlocker {
    FinishLine& l;
    ~Unlocker() {
      // While ImportReads holds m_holdLock, the lock stays taken across reads.
      if (!l.m_holdLock) l.m_journal.Unlock();
    }
  } unlocker{*this};
  PendingContents pending;
  res.status = LookAtPending(&pending);
  if (!res.status.ok()) return res;
  const std::vector<PendingLine> open = OpenPending(pending.lines, m_race.idGara);
  for (const PendingLine& p : open)
    if ((wristband ? p.bracciale : p.pettorale) == entry.typed) {
      res.outcome = Outcome::kAlreadyIn;
      return res;
    }
  if (FindArrival(m_views.arrivi, m_race.idGara, wristband, entry.typed)) {
    res.outcome = Outcome::kAlreadyIn;
    return res;
  }
  if (known) e.pagato = FindRegistration(m_views.iscritti, m_race.idGara, e.idAtleta).paid;
  res.appended = CatchUp();

  // The place: that of the first arrival or entry that came later. A read
  // at or after every time seen (the usual case) goes at the end unlooked.
  const bool mayInsert = entry.oraEnd < m_latestEnd;
  const auto arrivals = mayInsert ? RaceArrivals() : std::vector<std::pair<uint32_t, ArrivalRecord>>{};
  long long place = 0;
  for (const auto& [recno, a] : arrivals)
    if (a.oraEnd > entry.oraEnd && (place == 0 || a.ordArrivo < place)) place = a.ordArrivo;
  for (const PendingLine& p : open)
    if (p.oraEnd > entry.oraEnd && (place == 0 || p.ordArrivo < place)) place = p.ordArrivo;
  const bool inserted = place != 0;
  if (!inserted) {
    // At the end, autoincrement takes the larger of the caller's and the table's next place;
    // without it the caller's place stands.
    place = std::max(entry.autoincrement ? entry.numbers.overall : 1, m_next.overall);
    if (!entry.autoincrement) place = entry.numbers.overall;
  }

  std::vector<JournalLine> lines;
  std::vector<PendingLine> pendingLines;
  std::vector<Dataset::RecordChange> changes, undo;
  ArrivalRecord rec;
  NextArrivalNumbers n{place, 1, 1};
  if (inserted) {
    for (const auto& [recno, a] : arrivals)
      if (a.ordArrivo < place) {
        n.men = std::max(n.men, a.ordArrU + 1);
        n.women = std::max(n.women, a.ordArrD + 1);
      }
  } else {
    n.men = std::max(entry.autoincrement ? entry.numbers.men : 1, m_next.men);
    n.women = std::max(entry.autoincrement ? entry.numbers.women : 1, m_next.women);
    // Without autoincrement all three numbers are exactly the caller's.
    if (!entry.autoincrement) n = entry.numbers;
  }
  const std::string now = m_journal.archive().clock().Now();
  const std::string today = m_journal.archive().clock().Today().ToText();
  if (known) {
    rec = MakeArrivalRecord(m_race.scoring, e, n);
    lines.push_back(m_journal.Line(JournalAction::kArrivo, rec));
  } else {
    PendingLine line;
    line.data = today;
    line.ora = now;
    line.idGara = m_race.idGara;
    line.ordArrivo = place;
    (wristband ? line.bracciale : line.pettorale) = entry.typed;
    line.oraStart = entry.oraStart;
    line.oraEnd = entry.oraEnd;
    res.pending = line;
  }
  if (inserted) {
    // Room at the place: the arrivals and entries after it move down.
    for (const auto& [recno, a] : arrivals) {
      if (a.ordArrivo < place) continue;
      ArrivalRecord m = a;
      ++m.ordArrivo;
      if (rec.ordArrU > 0 && m.ordArrU >= rec.ordArrU) ++m.ordArrU;
      if (rec.ordArrD > 0 && m.ordArrD >= rec.ordArrD) ++m.ordArrD;
      m.punteggio = CalcolaPunteggio(m_race.scoring, m.ordArrU, m.ordArrD, m.sesso, m.categoria, m.iscritto);
      changes.push_back({recno, {{"ORD_ARRIVO", Value(m.ordArrivo)}, {"ORD_ARR_U", Value(m.ordArrU)},
                                 {"ORD_ARR_D", Value(m.ordArrD)}, {"PUNTEGGIO", Value(m.punteggio)}}});
      undo.push_back({recno, {{"ORD_ARRIVO", Value(a.ordArrivo)}, {"ORD_ARR_U", Value(a.ordArrU)},
                              {"ORD_ARR_D", Value(a.ordArrD)}, {"PUNTEGGIO", Value(a.punteggio)}}});
      lines.push_back(m_journal.Line(JournalAction::kCorrezione, m));
      res.shifted.push_back(m);
    }
    // An open entry moves as a line closing its old place and one opening
    // the next; the later places first, so no place is opened twice.
    std::vector<PendingLine> moving;
    // Example: open entries at 6 and 9 with place 6 are written as 9 closed and 10 opened, then 6
    // closed and 7 opened.
    for (const PendingLine& p : open)
      if (p.ordArrivo >= place) moving.push_back(p);
    std::sort(moving.begin(), moving.end(),
              [](const PendingLine& a, const PendingLine& b) { return a.ordArrivo > b.ordArrivo; });
    for (const PendingLine& p : moving) {
      PendingLine closed = p, moved = p;
      closed.data = moved.data = today;
      closed.ora = moved.ora = now;
      closed.action = PendingAction::kScartato;
      ++moved.ordArrivo;
      pendingLines.push_back(closed);
      pendingLines.push_back(moved);
    }
  }
  if (!known) pendingLines.push_back(res.pending);
  // A kRinumerati line tells other stations' LookAtPending to count the race's places again.
  if (inserted && !arrivals.empty()) {
    PendingLine moved;
    moved.data = today;
    moved.ora = now;
    moved.action = PendingAction::kRinumerati;
    moved.idGara = m_race.idGara;
    moved.ordArrivo = place;
    pendingLines.push_back(moved);
  }

  uint32_t recno = 0;
  res.status = WriteMovingEntry(lines, pendingLines, changes, undo, known ? &rec : nullptr, &recno);
  if (!res.status.ok()) return res;
  if (!m_holdLock) m_journal.Unlock();
  // Every pending line written here is counted, so the next LookAtPending takes none of them for
  // new.
  m_pendingSeen = pending.lines.size() + pendingLines.size();
  if (!inserted) {
    m_next.overall = std::max(m_next.overall, place + 1);
    if (known) {
      const NextArrivalNumbers after = Advance(n, e.sesso, e.pagato);
      m_next.men = std::max(m_next.men, after.men);
      m_next.women = std::max(m_next.women, after.women);
    }
  }
  // After an insertion the places moved, so the numbers are taken from the table again.
  if (inserted) Recount();
  m_latestEnd = std::max(m_latestEnd, entry.oraEnd);
  // The overall number clears every pending place, including those just written.
  long long highest = HighestPendingPlace(pending.lines, m_race.idGara);
  for (const PendingLine& p : pendingLines) highest = std::max(highest, p.ordArrivo);
  m_next.overall = std::max(m_next.overall, highest + 1);
  for (uint32_t r : CatchUp()) res.appended.push_back(r);
  res.outcome = known ? Outcome::kRecorded : Outcome::kPending;
  res.record = rec;
  res.recno = recno;
  if (entry.autoincrement) {
    res.next.overall = std::max(entry.numbers.overall, m_next.overall);
    res.next.men = std::max(entry.numbers.men, m_next.men);
    res.next.women = std::max(entry.numbers.women, m_next.women);
  }
  if (known) res.groupName = GroupName(m_views.gruppi, e.idGruppo);
  return res;
}

// Only reads: for each first read it works out the text to record and whether it is new, already
// in, or to be assigned. It writes nothing.
std::vector<FinishLine::PlannedRead> FinishLine::PlanReads(const std::vector<ChipRead>& firsts) {
  std::vector<PlannedRead> plan;
  const bool wristband = m_race.wristbandMode;
  Dataset& atleti = m_views.atleti;
  // Every text an entry to be assigned was ever kept with: such a code was
  // imported (or typed) before, whatever became of its entry.
  std::unordered_set<std::string> kept;
  PendingContents pending;
  // Every text an entry of the race was kept with, whatever its action; kRinumerati lines are left
  // out.
  if (ReadPending(m_journal, &pending).ok())
    for (const PendingLine& p : pending.lines)
      if (p.idGara == m_race.idGara && p.action != PendingAction::kRinumerati)
        kept.insert(wristband ? p.bracciale : p.pettorale);
  for (const ChipRead& r : firsts) {
    PlannedRead row;
    row.read = r;
    row.typed = r.code;
    // The code is tried as a wristband first, and in a bib race also as a bib, so a wristband read
    // can still find the athlete's bib below.
    bool found = FindAthlete(atleti, true, r.code) != 0;
    if (!found && !wristband) found = FindAthlete(atleti, false, r.code) != 0;
    if (found) {
      const std::string own = atleti.Text(wristband ? kWristband : kBib);
      if (!own.empty()) {
        row.typed = own;
        row.nome = atleti.Text("NOMINATIVO");
      } else {
        found = false;  // an athlete without a bib in a race by bib: to be assigned
      }
    }
    // Already in when the race has an arrival for the text, or the text was ever kept as an entry.
    if (FindArrival(m_views.arrivi, m_race.idGara, wristband, row.typed) || kept.count(row.typed))
      row.kind = PlannedRead::Kind::kAlready;
    else
      row.kind = found ? PlannedRead::Kind::kNew : PlannedRead::Kind::kUnknown;
    plan.push_back(std::move(row));
  }
  return plan;
}

// Imports planned reads in time order, holding the race's lock for the whole file. Rows already in
// are only counted. Reads that can go at the end are batched; any other read flushes the batch and
// goes through RecordByTime.
FinishLine::ImportResult FinishLine::ImportReads(const std::vector<PlannedRead>& plan, const std::string& oraStart,
                                                 NextArrivalNumbers numbers, bool autoincrement) {
  ImportResult out;
  out.next = numbers;
  std::vector<const PlannedRead*> order;
  for (const PlannedRead& p : plan)
    if (p.kind != PlannedRead::Kind::kAlready) order.push_back(&p);
  std::stable_sort(order.begin(), order.end(),
                   [](const PlannedRead* a, const PlannedRead* b) { return a->read.millis < b->read.millis; });
  out.already = int(plan.size() - order.size());
  if (order.empty()) return out;
  const bool wristband = m_race.wristbandMode;

  // The race's lock for the whole file: the reads are one step for the
  // other stations, and a few hundred arrivals are not flushed one by one.
  out.status = m_journal.Lock();
  if (!out.status.ok()) return out;
  // Tells RecordByTime not to release the lock after each read; Release clears it and unlocks on
  // every return.
  m_holdLock = true;
  struct Release {
    FinishLine& l;
    ~Release() {
      l.m_holdLock = false;
      l.m_journal.Unlock();
    }
  } release{*this};
  PendingContents pending;
  out.status = LookAtPending(&pending);
  if (!out.status.ok()) return out;
  for (uint32_t r : CatchUp()) out.appended.push_back(r);
  std::unordered_set<std::string> open;
  for (const PendingLine& p : OpenPending(pending.lines, m_race.idGara)) open.insert(wristband ? p.bracciale : p.pettorale);

  // Arrivals after every time seen go at the end, as typed ones would, and
  // are stored together: their journal lines first (one flush), then the
  // records (one append). A read that falls among earlier arrivals, or a
  // code nobody holds, stores what came before it, then goes alone.
  std::vector<JournalLine> lines;
  std::vector<std::string> recs;
  std::unordered_set<std::string> taken;  // typed texts of this import
  // Writes the batch's journal lines, then its records in one append. When the append fails, the
  // journal is cut back and the records are not counted. Nothing is written when the batch is
  // empty.
  auto flush = [&]() -> Status {
    if (recs.empty()) return Status::OK();
    uint64_t journalSize = 0;
    CM_RETURN_IF_ERROR(m_journal.Append(lines, &journalSize));
    uint32_t first = 0;
    Status st = m_views.arrivi.table()->AppendRecords(recs, &first);
    if (!st.ok()) {
      if (Status cut = m_journal.CutBack(journalSize); !cut.ok())
        st = Status::IOError(st.message() + "\n" + cut.message());
      return st;
    }
    out.recorded += int(recs.size());
    lines.clear();
    recs.clear();
    for (uint32_t r : CatchUp()) out.appended.push_back(r);
    return Status::OK();
  };
  Dataset& atleti = m_views.atleti;
  for (const PlannedRead* p : order) {
    const std::string time = p->read.Time();
    // A read joins the batch only when it comes at or after every time seen, and its text is
    // neither taken in this import nor an open entry. The athlete must also be known and not yet
    // arrived.
    if (time >= m_latestEnd && !taken.count(p->typed) && !open.count(p->typed) &&
        FindAthlete(atleti, wristband, p->typed) &&
        !FindArrival(m_views.arrivi, m_race.idGara, wristband, p->typed)) {
      Entry e{p->typed, oraStart, time, out.next, autoincrement};
      ArrivalEntry ae = EntryFor(atleti, p->typed, e);
      ae.pagato = FindRegistration(m_views.iscritti, m_race.idGara, ae.idAtleta).paid;
      NextArrivalNumbers n = out.next;
      if (autoincrement) {
        n.overall = std::max(n.overall, m_next.overall);
        n.men = std::max(n.men, m_next.men);
        n.women = std::max(n.women, m_next.women);
      }
      const ArrivalRecord rec = MakeArrivalRecord(m_race.scoring, ae, n);
      std::string bytes;
      out.status = EncodeArrivalRecord(m_views.arrivi, rec, &bytes);
      if (!out.status.ok()) return out;
      recs.push_back(std::move(bytes));
      lines.push_back(m_journal.Line(JournalAction::kArrivo, rec));
      // Batched records are not in the table until flush, so taken is what stops two reads with
      // the same text from both being batched.
      taken.insert(p->typed);
      const NextArrivalNumbers after = Advance(n, ae.sesso, ae.pagato);
      m_next.overall = std::max(m_next.overall, after.overall);
      m_next.men = std::max(m_next.men, after.men);
      m_next.women = std::max(m_next.women, after.women);
      // Reads come in time order, so each batched time is the latest seen so far.
      m_latestEnd = time;
      if (autoincrement) out.next = after;
      continue;
    }
    // The batch goes to the table first, so RecordByTime places this read among every arrival
    // before it.
    out.status = flush();
    if (!out.status.ok()) return out;
    Entry e{p->typed, oraStart, time, out.next, autoincrement};
    const Result r = RecordByTime(e);
    for (uint32_t recno : r.appended) out.appended.push_back(recno);
    switch (r.outcome) {
      case Outcome::kRecorded: ++out.recorded; break;
      case Outcome::kPending: ++out.pending; open.insert(p->typed); break;
      case Outcome::kAlreadyIn: ++out.already; break;
      case Outcome::kNotAssigned: break;
      // A failure ends the import; batches already flushed and reads already recorded stay.
      case Outcome::kFailed: out.status = r.status; return out;
    }
    taken.insert(p->typed);
    out.next = r.next;
  }
  // Whatever is still batched is written at the end.
  out.status = flush();
  return out;
}

// Closes the open entry at place with a kScartato line. The other entries and arrivals keep their
// places. NotFound when no open entry of the race has that place.
Status FinishLine::Drop(long long place) {
  CM_RETURN_IF_ERROR(m_journal.Lock());
  struct Unlocker {
    RaceJournal& j;
    ~Unlocker() { j.Unlock(); }
  } unlocker{m_journal};
  PendingContents pending;
  CM_RETURN_IF_ERROR(LookAtPending(&pending));
  for (PendingLine p : OpenPending(pending.lines, m_race.idGara)) {
    if (p.ordArrivo != place) continue;
    p.data = m_journal.archive().clock().Today().ToText();
    p.ora = m_journal.archive().clock().Now();
    p.action = PendingAction::kScartato;
    CM_RETURN_IF_ERROR(AppendPending(m_journal, {p}));
    ++m_pendingSeen;
    return Status::OK();
  }
  return Status::NotFound("Nessun arrivo da assegnare con ordine di arrivo " + std::to_string(place));
}

std::vector<ArrivalRecord> ScoresToChange(const Dataset& gara, Dataset& arrivi, std::vector<uint32_t>* recnos) {
  std::vector<std::pair<ArrivalRecord, uint32_t>> found;
  if (recnos) recnos->clear();
  // Without an open race record positioned, or an open arrivals table, nothing is returned and
  // recnos is left empty.
  if (!gara.IsOpen() || gara.RecNo() == 0 || !arrivi.IsOpen()) return {};
  const long long idGara = gara.Integer("ID_GARA");
  const RaceScoring scoring = RaceScoring::FromRecord(gara);
  if (!arrivi.SetOrder("GARA_PETT").ok() || !arrivi.SetScope(Value(RaceKey(arrivi, idGara))).ok()) return {};
  for (; !arrivi.Eof(); arrivi.Skip()) {
    if (arrivi.Integer("ID_GARA") != idGara) continue;
    ArrivalRecord r = ReadArrivalRecord(arrivi);
    // Only arrivals whose stored score differs from a fresh calculation are returned.
    const long long points = CalcolaPunteggio(scoring, r.ordArrU, r.ordArrD, r.sesso, r.categoria, r.iscritto);
    if (points == r.punteggio) continue;
    r.punteggio = points;
    found.emplace_back(std::move(r), arrivi.RecNo());
  }
  // Sorted by overall place, with recnos kept parallel to the returned records.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first.ordArrivo < b.first.ordArrivo; });
  std::vector<ArrivalRecord> out;
  for (auto& [r, recno] : found) {
    out.push_back(std::move(r));
    if (recnos) recnos->push_back(recno);
  }
  return out;
}

// Recomputes the race's scores and rewrites those that changed, then returns the race's next
// numbers. It refuses while an arrival is being edited.
Status RescoreRace(const Dataset& gara, Dataset& arrivi, RaceJournal& journal, RescoreResult* result) {
  RescoreResult done;
  if (!gara.IsOpen() || gara.RecNo() == 0) return Status::InvalidArgument("nessuna gara selezionata");
  if (!arrivi.IsOpen()) return Status::InvalidArgument("archivio arrivi non aperto: " + arrivi.path());
  if (arrivi.state() != Dataset::State::kBrowse)
    return Status::InvalidArgument("arrivo in modifica: salvare o annullare prima di ricalcolare");
  const long long idGara = gara.Integer("ID_GARA");
  const RaceScoring scoring = RaceScoring::FromRecord(gara);
  // Worked out with no lock held: reading the race's arrivals keeps nobody waiting.
  std::vector<uint32_t> candidates;
  (void)ScoresToChange(gara, arrivi, &candidates);
  Status st;
  if (!candidates.empty()) {
    CM_RETURN_IF_ERROR(journal.Lock());
    struct Unlocker {
      RaceJournal& j;
      ~Unlocker() { j.Unlock(); }
    } unlocker{journal};
    // Read again under the lock: no station corrects or deletes an arrival
    // of the race while it is held.
    std::vector<Dataset::RecordChange> changes;
    std::vector<JournalLine> lines;
    for (uint32_t recno : candidates) {
      // A candidate whose record no longer belongs to the race, or cannot be reached, is passed
      // over.
      if (!arrivi.GoTo(recno).ok() || arrivi.Integer("ID_GARA") != idGara) continue;
      ArrivalRecord r = ReadArrivalRecord(arrivi);
      const long long points = CalcolaPunteggio(scoring, r.ordArrU, r.ordArrD, r.sesso, r.categoria, r.iscritto);
      if (points == r.punteggio) continue;
      r.punteggio = points;
      changes.push_back({recno, {{"PUNTEGGIO", Value(points)}}});
      lines.push_back(journal.Line(JournalAction::kPunteggio, r));
    }
    if (!changes.empty()) {
      // The new scores reach the journal before the table.
      uint64_t journalSize = 0;
      CM_RETURN_IF_ERROR(journal.Append(lines, &journalSize));
      st = arrivi.ReplaceRecords(changes);
      if (st.ok()) {
        // When the table write fails, the journal is cut back and the write error is returned,
        // joined with the cut's error if that fails too.
        done.rewritten = static_cast<int>(changes.size());
      } else if (Status cut = journal.CutBack(journalSize); !cut.ok()) {
        // None was written: the journal must not say otherwise.
        st = Status::IOError(st.message() + "\n" + cut.message());
      }
    }
  }
  // The race's next numbers, from its arrivals as they are now.
  if (arrivi.SetOrder("GARA_PETT").ok() && arrivi.SetScope(Value(RaceKey(arrivi, idGara))).ok())
    for (; !arrivi.Eof(); arrivi.Skip()) {
      if (arrivi.Integer("ID_GARA") != idGara) continue;
      done.next.overall = std::max(done.next.overall, arrivi.Integer("ORD_ARRIVO") + 1);
      done.next.men = std::max(done.next.men, arrivi.Integer("ORD_ARR_U") + 1);
      done.next.women = std::max(done.next.women, arrivi.Integer("ORD_ARR_D") + 1);
    }
  if (result) *result = done;
  return st;
}

}  // namespace cm
