/*
 * Finds and merges Atleti records that stand for one person. FindDuplicates reads the live Atleti
 * records into cards, counts each card's Iscritti and Arrivi records, then proposes pairs in three
 * passes, strongest reason first; a pair found again in a later pass keeps its first reason.
 * MergeAthletes opens the four tables and holds the Atleti header lock for its whole run. It
 * finishes every check before writing, then writes in a fixed order: journal start line,
 * registrations, arrivals, rescoring of the affected races, the kept athlete's values, deletion of
 * the removed one, journal end line.
 */
#include "season/merge.h"

#include <algorithm>
#include <filesystem>
#include <tuple>
#include <set>
#include <unordered_map>

#include "archive/asciicase.h"
#include "archive/codepage.h"
#include "archive/dataset.h"
#include "archive/dbf.h"
#include "archive/schemas.h"
#include "archive/table.h"
#include "results/finishline.h"
#include "results/journal.h"

namespace cm::season {

namespace {

// FindSchema's result is dereferenced directly, so table must name one of the known schemas.
std::string TablePath(const std::string& programDir, const char* table) {
  return programDir + "/" + std::string(kArchiveFolder) + "/" + FindSchema(table)->file;
}

// The letter an accented Windows-1252 letter is written with.
char Unaccented(unsigned char c) {
  static const char* const kFrom = "\xC0\xC1\xC2\xC3\xC4\xC5\xC7\xC8\xC9\xCA\xCB\xCC\xCD\xCE\xCF\xD1\xD2\xD3\xD4\xD5\xD6\xD9\xDA\xDB\xDC\xDD"
                                   "\xE0\xE1\xE2\xE3\xE4\xE5\xE7\xE8\xE9\xEA\xEB\xEC\xED\xEE\xEF\xF1\xF2\xF3\xF4\xF5\xF6\xF9\xFA\xFB\xFC\xFD\xFF";
  static const char* const kTo = "AAAAAACEEEEIIIINOOOOOUUUUYaaaaaaceeeeiiiinooooouuuuyy";
  // Linear search: the byte at position i of kFrom maps to the byte at position i of kTo, so the
  // two strings must stay aligned; a byte not found comes back unchanged.
  for (size_t i = 0; kFrom[i]; ++i)
    if (static_cast<unsigned char>(kFrom[i]) == c) return kTo[i];
  return static_cast<char>(c);
}


// Keys that two names one letter apart share: the name, and the name with
// each letter left out in turn.
std::vector<std::string> OneLetterKeys(const std::string& key) {
  std::vector<std::string> out{key};
  if (key.size() < 6) return out;  // short names one letter apart are other people too often
  // Substitution keys: each position in turn is replaced by the marker byte 0x01, so "rossimario"
  // and "rossumario" both yield "ross\x01mario".
  for (size_t i = 0; i < key.size(); ++i) out.push_back(key.substr(0, i) + '\x01' + key.substr(i + 1));
  // Deletion keys: "rossimario" without its fifth letter is "rossmario", the whole key of a name
  // one letter shorter, so an added or missing letter also meets. A doubled letter yields the same
  // deletion key twice, so one card can sit twice in a key's list.
  for (size_t i = 0; i < key.size(); ++i) out.push_back(key.substr(0, i) + key.substr(i + 1));
  return out;
}

// Turns the text of a merge field into a Value of the field's type: numbers parse with std::stod,
// an empty text being 0; logicals are true for "T", "true", "Si" or "1" and false otherwise; other
// types keep the text.
Value ValueFor(const Field& f, const std::string& text) {
  switch (f.type) {
    case 'N': return Value(text.empty() ? 0.0 : std::stod(text));
    case 'L': return Value(text == "T" || text == "true" || text == "Si" || text == "1");
    default: return Value(text);
  }
}

// Counterpart of ValueFor for the view's current record: a field the view lacks gives empty text,
// a logical gives "T" or "F", and a number is read as an integer with 0 written as empty text, so
// a zero year or group shows blank on a card.
std::string TextOf(const Dataset& ds, const std::string& field) {
  const Field* f = ds.FindField(field);
  if (!f) return {};
  if (f->type == 'L') return ds.Get(field).logical() ? "T" : "F";
  if (f->type == 'N') {
    const long long n = ds.Integer(field);
    return n ? std::to_string(n) : std::string();
  }
  return ds.Text(field);
}

// A line of Giornale/Unioni.csv, with its header when the file is new.
Status JournalLine(Archive& archive, const std::string& programDir, const std::string& line) {
  Env* env = archive.env();
  const std::string path = JournalFolder(programDir) + "/Unioni.csv";
  std::error_code ec;
  // Folder creation errors stay in ec and are not returned; the file calls below decide the
  // outcome.
  std::filesystem::create_directories(std::filesystem::path(std::u8string(path.begin(), path.end())).parent_path(), ec);
  std::unique_ptr<File> f;
  uint64_t size = 0;
  // A new file gets the column header first at offset 0; an existing one is opened for read and
  // write so the line is appended at its current size.
  if (!env->Exists(path)) {
    CM_RETURN_IF_ERROR(env->Open(path, Env::OpenMode::kCreateTruncate, &f));
    CM_RETURN_IF_ERROR(f->WriteAt(0, "Data;Ora;Fase;Tenuto;Tolto;Nominativo tenuto;Nominativo tolto;Iscrizioni spostate;"
                                     "Iscrizioni tolte;Arrivi spostati;Gare ricalcolate\r\n"));
  } else {
    CM_RETURN_IF_ERROR(env->Open(path, Env::OpenMode::kReadWrite, &f));
  }
  CM_RETURN_IF_ERROR(f->Size(&size));
  // The line is stored in Windows-1252 with CRLF, and Sync runs before returning, so the start
  // line is written before any table write of the merge.
  CM_RETURN_IF_ERROR(f->WriteAt(size, Utf8ToCp1252(line) + "\r\n"));
  return f->Sync();
}

// Semicolons and line breaks become commas, so a name cannot add columns or lines to the
// semicolon-separated journal.
std::string CsvField(std::string s) {
  std::replace_if(s.begin(), s.end(), [](char c) { return c == ';' || c == '\r' || c == '\n'; }, ',');
  return s;
}

}  // namespace

// The fields read into each card and the only ones a MergeRequest may set; the vector is built
// once on first call.
const std::vector<std::string>& MergeFields() {
  static const std::vector<std::string> f = {"NOMINATIVO", "ANNO_NASC", "CF",       "SESSO",     "CATEGORIA", "PETTORALE",
                                             "BRACCIALE",  "EMAIL",     "TESSERATO", "ID_GRUPPO", "IDONEITA",  "FOTO"};
  return f;
}

// Converting to Windows-1252 first makes each accented letter one byte that Unaccented can map;
// blanks anywhere are dropped, so "De Rossi" and "DeRossi" both give "derossi".
std::string NameKey(const std::string& utf8) {
  std::string k;
  for (char c : Utf8ToCp1252(utf8)) {
    if (c == ' ' || c == '\t') continue;
    k.push_back(Unaccented(static_cast<unsigned char>(c)));
  }
  return AsciiLower(k);
}

Status FindDuplicates(Archive& archive, const std::string& programDir, std::vector<DuplicatePair>* out) {
  out->clear();
  Dataset atleti(archive, TablePath(programDir, "Atleti"), OpenMode::kPlain);
  CM_RETURN_IF_ERROR(atleti.Open());
  std::vector<AthleteCard> cards;
  std::unordered_map<long long, size_t> byId;
  // Deleted records are skipped; byId maps ID_ATLETA to the card's index, and emplace keeps the
  // first card when two live records share an id.
  for (atleti.GoTop(); !atleti.Eof(); atleti.Skip()) {
    if (atleti.IsDeleted()) continue;
    AthleteCard c;
    c.recno = atleti.RecNo();
    c.id = atleti.Integer("ID_ATLETA");
    for (const std::string& f : MergeFields()) c.values[f] = TextOf(atleti, f);
    byId.emplace(c.id, cards.size());
    cards.push_back(std::move(c));
  }
  // How much each athlete has: the one with more is proposed to be kept.
  for (const char* table : {"Iscritti", "Arrivi"}) {
    std::shared_ptr<Table> t;
    CM_RETURN_IF_ERROR(archive.OpenTable(TablePath(programDir, table), false, &t));
    const Field* id = t->FindField("ID_ATLETA");
    if (!id) return Status::Corruption(std::string(table) + " senza ID_ATLETA");
    // Raw records are scanned without a view: byte 0 marks deletion and the id is decoded straight
    // from the record. Rows whose athlete is not a live card are not counted; the table name's
    // first letter picks the counter.
    CM_RETURN_IF_ERROR(t->Scan([&](uint32_t, std::string_view rec) {
      if (rec[0] == kDeleted) return true;
      if (auto it = byId.find(static_cast<long long>(DecodeNumber(*id, rec))); it != byId.end())
        ++(table[0] == 'I' ? cards[it->second].registrations : cards[it->second].arrivals);
      return true;
    }));
  }

  std::set<std::pair<size_t, size_t>> seen;
  // Ignores a card paired with itself (possible when one card sits twice in a key list), rejects
  // two non-blank fiscal codes that differ ignoring case, records each unordered pair once so an
  // earlier pass's reason wins, and puts first the card with more registrations plus arrivals, a
  // on a tie.
  auto propose = [&](size_t a, size_t b, const std::string& reason) {
    if (a == b) return;
    const std::string& cfA = cards[a].values["CF"];
    const std::string& cfB = cards[b].values["CF"];
    if (!cfA.empty() && !cfB.empty() && AsciiLower(cfA) != AsciiLower(cfB)) return;  // two people
    if (!seen.insert({std::min(a, b), std::max(a, b)}).second) return;
    const bool aFirst = cards[a].registrations + cards[a].arrivals >= cards[b].registrations + cards[b].arrivals;
    out->push_back({cards[aFirst ? a : b], cards[aFirst ? b : a], reason});
  };
  // 1. The same fiscal code.
  std::unordered_map<std::string, std::vector<size_t>> byCf, byNameYear, byKey;
  for (size_t i = 0; i < cards.size(); ++i)
    if (!cards[i].values["CF"].empty()) byCf[AsciiLower(cards[i].values["CF"])].push_back(i);
  // Blank codes are left out above; each card of a group is paired with the group's first card
  // only, so three records with one code give two pairs.
  for (const auto& [cf, list] : byCf)
    for (size_t j = 1; j < list.size(); ++j) propose(list[0], list[j], "stesso codice fiscale");
  // 2. The same name and birth year.
  for (size_t i = 0; i < cards.size(); ++i)
    byNameYear[AsciiLower(cards[i].values["NOMINATIVO"]) + '\x02' + cards[i].values["ANNO_NASC"]].push_back(i);
  for (const auto& [k, list] : byNameYear)
    for (size_t j = 1; j < list.size(); ++j) propose(list[0], list[j], "stesso nominativo e anno di nascita");
  // 3. Names apart by accents, blanks, case or one letter; the same year or one missing.
  for (size_t i = 0; i < cards.size(); ++i)
    for (const std::string& k : OneLetterKeys(NameKey(cards[i].values["NOMINATIVO"]))) byKey[k].push_back(i);
  for (const auto& [k, list] : byKey) {
    if (list.size() < 2 || list.size() > 20) continue;  // a common short key says nothing
    // Every pair within a list is tried, so a list of n cards costs n(n-1)/2 checks; birth years
    // must agree unless one is blank.
    for (size_t x = 0; x < list.size(); ++x)
      for (size_t y = x + 1; y < list.size(); ++y) {
        const std::string& ya = cards[list[x]].values["ANNO_NASC"];
        const std::string& yb = cards[list[y]].values["ANNO_NASC"];
        if (!ya.empty() && !yb.empty() && ya != yb) continue;
        // sameKey chooses the reason: equal full keys mean the names differ only by accents,
        // blanks or case; otherwise they met through a one-letter key.
        const bool sameKey = NameKey(cards[list[x]].values["NOMINATIVO"]) == NameKey(cards[list[y]].values["NOMINATIVO"]);
        propose(list[x], list[y], sameKey ? "nominativo uguale a meno di accenti, spazi o maiuscole"
                                          : "nominativo diverso per una lettera");
      }
  }
  return Status::OK();
}

Status MergeAthletes(Archive& archive, const std::string& programDir, const MergeRequest& request,
                     MergeOutcome* outcome) {
  *outcome = MergeOutcome();
  // outcome is reset first, so after an error it holds only what was counted before it.
  if (request.keepId == request.removeId || request.keepId <= 0 || request.removeId <= 0)
    return Status::InvalidArgument("scegli due atleti diversi");
  Dataset atleti(archive, TablePath(programDir, "Atleti"));
  Dataset iscritti(archive, TablePath(programDir, "Iscritti"));
  Dataset arrivi(archive, TablePath(programDir, "Arrivi"));
  Dataset gare(archive, TablePath(programDir, "ElencoGare"));
  // Atleti and ElencoGare are opened with an index on their id, which Seek uses below.
  CM_RETURN_IF_ERROR(atleti.Open({{"ID_ATLETA", "ID_ATLETA"}}));
  CM_RETURN_IF_ERROR(iscritti.Open());
  CM_RETURN_IF_ERROR(arrivi.Open(FinishArriviCheckTags()));
  CM_RETURN_IF_ERROR(gare.Open({{"ID_GARA", "ID_GARA"}}));

  // Under the lock that gives bibs and wristbands, from the checks to the last write.
  Table& at = *atleti.table();
  // headerLock releases the lock on every return, early error returns included; the Refresh calls
  // make the scans see records other stations wrote before the lock was taken.
  CM_RETURN_IF_ERROR(at.LockHeader());
  struct HeaderLock {
    Table& t;
    ~HeaderLock() { t.UnlockHeader(); }
  } headerLock{at};
  CM_RETURN_IF_ERROR(at.Refresh());
  CM_RETURN_IF_ERROR(iscritti.table()->Refresh());
  CM_RETURN_IF_ERROR(arrivi.table()->Refresh());

  // ---- the checks
  uint32_t keepRec = 0, removeRec = 0;
  std::string keepName, removeName;
  // Both athletes must still be live; their record numbers are kept because later writes address
  // records by number, and the removed one's stored name goes to the journal.
  for (auto [id, rec, name] : {std::tuple{request.keepId, &keepRec, &keepName}, std::tuple{request.removeId, &removeRec, &removeName}}) {
    if (!atleti.Seek(Value(id)) || atleti.IsDeleted())
      return Status::NotFound("l'atleta " + std::to_string(id) + " non c'è più: forse è stato unito o cancellato da un'altra postazione");
    *rec = atleti.RecNo();
    *name = atleti.Text("NOMINATIVO");
  }
  std::map<std::string, std::string> finalValues;
  CM_RETURN_IF_ERROR(atleti.GoTo(keepRec));
  // finalValues starts from the kept athlete's stored values and each requested value overrides
  // one; a field outside MergeFields rejects the request before any write.
  for (const std::string& f : MergeFields()) finalValues[f] = TextOf(atleti, f);
  for (const auto& [f, v] : request.values) {
    if (std::find(MergeFields().begin(), MergeFields().end(), f) == MergeFields().end())
      return Status::InvalidArgument("campo non previsto: " + f);
    finalValues[f] = v;
  }
  if (finalValues["NOMINATIVO"].empty()) return Status::InvalidArgument("nominativo mancante");
  // The chosen bib and wristband belong to no third athlete.
  for (const char* code : {"PETTORALE", "BRACCIALE"}) {
    const std::string wanted = finalValues[code];
    if (wanted.empty()) continue;
    const Field* f = at.FindField(code);
    const Field* id = at.FindField("ID_ATLETA");
    std::string holder;
    // Trimmed raw bytes are compared with the wanted code in Windows-1252; the two athletes being
    // merged are skipped, so a code held by either may be chosen. The scan stops at the first
    // holder.
    CM_RETURN_IF_ERROR(at.Scan([&](uint32_t recno, std::string_view rec) {
      if (rec[0] == kDeleted || recno == keepRec || recno == removeRec) return true;
      std::string_view v = rec.substr(f->offset, f->length);
      while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
      while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
      if (v == Utf8ToCp1252(wanted)) {
        holder = std::to_string(static_cast<long long>(DecodeNumber(*id, rec)));
        return false;
      }
      return true;
    }));
    if (!holder.empty())
      return Status::InvalidArgument(std::string(code[0] == 'P' ? "pettorale " : "bracciale ") + wanted +
                                     " già assegnato all'atleta " + holder);
  }
  // Registrations and arrivals of each, by race.
  std::map<long long, uint32_t> keepRegs, keepArrs;
  std::vector<std::pair<long long, uint32_t>> removeRegs, removeArrs;
  // One scan per table: keep maps each race to the kept athlete's first record found there, remove
  // lists every record of the removed athlete.
  for (auto [view, kept, removed] : {std::tuple{&iscritti, &keepRegs, &removeRegs}, std::tuple{&arrivi, &keepArrs, &removeArrs}}) {
    // Plain names for the lambda below: structured bindings cannot be captured everywhere.
    Dataset* ds = view;
    auto* keep = kept;
    auto* remove = removed;
    const Field* idA = ds->FindField("ID_ATLETA");
    const Field* idG = ds->FindField("ID_GARA");
    CM_RETURN_IF_ERROR(ds->table()->Scan([&](uint32_t recno, std::string_view rec) {
      if (rec[0] == kDeleted) return true;
      const auto a = static_cast<long long>(DecodeNumber(*idA, rec));
      const auto g = static_cast<long long>(DecodeNumber(*idG, rec));
      if (a == request.keepId) keep->emplace(g, recno);
      if (a == request.removeId) remove->emplace_back(g, recno);
      return true;
    }));
  }
  // An arrival of each in one race would leave the kept athlete with two arrivals there, so the
  // merge is refused before anything is written.
  for (const auto& [race, recno] : removeArrs)
    if (keepArrs.count(race))
      return Status::InvalidArgument("i due atleti hanno entrambi un arrivo nella gara " + std::to_string(race) +
                                     ": correggere prima l'ordine di arrivo");

  // ---- the writes
  const std::string group = finalValues["ID_GRUPPO"];
  const std::string date = archive.clock().Today().ToText() + ";" + archive.clock().Now();
  // The start line names both athletes; its last four columns stay empty, the end line fills them.
  CM_RETURN_IF_ERROR(JournalLine(archive, programDir,
                                 date + ";inizio;" + std::to_string(request.keepId) + ";" + std::to_string(request.removeId) +
                                     ";" + CsvField(finalValues["NOMINATIVO"]) + ";" + CsvField(removeName) + ";;;;"));
  std::vector<Dataset::RecordChange> regChanges;
  std::vector<uint32_t> regDrops;
  // A registration for a race the kept athlete is registered for is deleted instead of moved; the
  // others take the kept id, the final name and the final group, 0 when the group is blank.
  for (const auto& [race, recno] : removeRegs) {
    if (keepRegs.count(race)) {
      regDrops.push_back(recno);
      continue;
    }
    regChanges.push_back({recno,
                          {{"ID_ATLETA", Value(request.keepId)},
                           {"NOMEATLETA", Value(finalValues["NOMINATIVO"])},
                           {"ID_GRUPPO", Value(group.empty() ? 0.0 : std::stod(group))}}});
  }
  // The moved registrations go as one batch before the drops; each drop is positioned by record
  // number.
  if (!regChanges.empty()) CM_RETURN_IF_ERROR(iscritti.ReplaceRecords(regChanges));
  for (uint32_t recno : regDrops) {
    CM_RETURN_IF_ERROR(iscritti.GoTo(recno));
    CM_RETURN_IF_ERROR(iscritti.Delete());
  }
  outcome->registrationsMoved = int(regChanges.size());
  outcome->registrationsDropped = int(regDrops.size());

  std::vector<Dataset::RecordChange> arrChanges;
  std::set<long long> races;
  // Every arrival of the removed athlete moves, since no race has one of both; arrivals also take
  // the final email, and races holds each race once, in ascending order.
  for (const auto& [race, recno] : removeArrs) {
    arrChanges.push_back({recno,
                          {{"ID_ATLETA", Value(request.keepId)},
                           {"NOME_ATLET", Value(finalValues["NOMINATIVO"])},
                           {"ID_GRUPPO", Value(group.empty() ? 0.0 : std::stod(group))},
                           {"EMAIL", Value(finalValues["EMAIL"])}}});
    races.insert(race);
  }
  if (!arrChanges.empty()) CM_RETURN_IF_ERROR(arrivi.ReplaceRecords(arrChanges));
  outcome->arrivalsMoved = int(arrChanges.size());
  // Each race is scored again only after all arrivals moved, so the moved arrivals are scored with
  // the rest; a race missing from ElencoGare is skipped and not listed in racesRescored.
  for (long long race : races) {
    if (!gare.Seek(Value(race))) continue;  // a race no longer in the calendar: nothing to score against
    RaceJournal journal(archive, JournalFolder(programDir), race);
    CM_RETURN_IF_ERROR(RescoreRace(gare, arrivi, journal));
    outcome->racesRescored.push_back(race);
  }

  // The kept athlete's values, then the removed one goes: the commit point.
  Dataset::RecordChange kept{keepRec, {}};
  // Only fields the Atleti table has are written, each converted for its type by ValueFor.
  for (const auto& [f, v] : finalValues)
    if (const Field* field = at.FindField(f)) kept.changes.emplace_back(f, ValueFor(*field, v));
  CM_RETURN_IF_ERROR(atleti.ReplaceRecords({kept}));
  CM_RETURN_IF_ERROR(atleti.GoTo(removeRec));
  CM_RETURN_IF_ERROR(atleti.Delete());

  std::string raceList;
  // The end line carries the counts and the rescored races separated by spaces.
  for (long long r : outcome->racesRescored) raceList += (raceList.empty() ? "" : " ") + std::to_string(r);
  return JournalLine(archive, programDir,
                     date + ";fine;" + std::to_string(request.keepId) + ";" + std::to_string(request.removeId) + ";" +
                         CsvField(finalValues["NOMINATIVO"]) + ";" + CsvField(removeName) + ";" +
                         std::to_string(outcome->registrationsMoved) + ";" + std::to_string(outcome->registrationsDropped) +
                         ";" + std::to_string(outcome->arrivalsMoved) + ";" + raceList);
}

}  // namespace cm::season
