/*
 * Keeps the race's entries still to be assigned as semicolon-separated text lines, one per action.
 * kColumns and kActions fix the column order and the action texts shared by PendingHeader,
 * FormatPendingLine and ParseFields, so changing either changes how existing files read.
 * ParsePending turns file bytes into lines, and OpenPending and HighestPendingPlace fold those
 * lines per place. AppendPending writes new lines, and FillPendingTable copies entries into the
 * print's work table.
 */
#include "results/pending.h"

#include <algorithm>
#include <map>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "results/journal.h"

namespace cm {

namespace {

// ParseFields reads fields by these positions: 3 ID_GARA, 4 ORD_ARRIVO and 9 ID_ATLETA are
// numbers, the rest texts.
constexpr const char* kColumns[] = {"Data",      "Ora",       "Azione",    "ID_GARA",   "ORD_ARRIVO",
                                    "PETTORALE", "BRACCIALE", "ORA_START", "ORA_END",   "ID_ATLETA"};
constexpr size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// A line whose action field matches none of these texts is unreadable.
constexpr std::pair<PendingAction, std::string_view> kActions[] = {
    {PendingAction::kDaAssegnare, "Da assegnare"},
    {PendingAction::kAssegnato, "Assegnato"},
    {PendingAction::kScartato, "Scartato"},
    {PendingAction::kRinumerati, "Rinumerati"},
};

bool ParseFields(const std::vector<std::string>& f, PendingLine* out) {
  if (f.size() != kColumnCount) return false;
  PendingLine l;
  l.data = JournalUnguard(f[0]);
  l.ora = JournalUnguard(f[1]);
  bool known = false;
  for (const auto& [a, text] : kActions)
    if (f[2] == text) {
      l.action = a;
      known = true;
    }
  if (!known) return false;
  // The numbers are written with std::to_string and no guard, so they are read as plain integers.
  // A bad one rejects the whole line.
  if (!JournalInteger(f[3], &l.idGara) || !JournalInteger(f[4], &l.ordArrivo) || !JournalInteger(f[9], &l.idAtleta))
    return false;
  l.pettorale = JournalUnguard(f[5]);
  l.bracciale = JournalUnguard(f[6]);
  l.oraStart = JournalUnguard(f[7]);
  l.oraEnd = JournalUnguard(f[8]);
  *out = std::move(l);
  return true;
}

}  // namespace

std::string PendingHeader() {
  std::string h;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (i) h += ';';
    h += kColumns[i];
  }
  return h;
}

std::string FormatPendingLine(const PendingLine& l) {
  std::string action;
  for (const auto& [a, text] : kActions)
    if (a == l.action) action = text;
  const std::string fields[] = {JournalTextField(l.data),     JournalTextField(l.ora),       action,
                                std::to_string(l.idGara),     std::to_string(l.ordArrivo),   JournalTextField(l.pettorale),
                                JournalTextField(l.bracciale), JournalTextField(l.oraStart), JournalTextField(l.oraEnd),
                                std::to_string(l.idAtleta)};
  std::string out;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (i) out += ';';
    out += fields[i];
  }
  return out;
}

PendingContents ParsePending(std::string_view bytes) {
  PendingContents c;
  const std::string header = PendingHeader();
  bool first = true;
  for (const auto& fields : JournalRecords(bytes)) {
    if (first) {
      first = false;
      std::string joined;
      for (size_t i = 0; i < fields.size(); ++i) joined += (i ? ";" : "") + fields[i];
      // Only the first record can be the header, and only on an exact match. Otherwise it is
      // parsed as data.
      if (joined == header) continue;
    }
    // A blank line, a single empty field, is skipped without counting as unreadable.
    if (fields.size() == 1 && fields[0].empty()) continue;
    PendingLine l;
    if (ParseFields(fields, &l)) c.lines.push_back(std::move(l));
    else ++c.unreadable;
  }
  return c;
}

std::vector<PendingLine> OpenPending(const std::vector<PendingLine>& lines, long long idGara) {
  // Later lines overwrite earlier ones of the same place, so each place keeps its last line, and
  // the map yields places in ascending order. Example: place 5 "Da assegnare" then 5 "Assegnato"
  // leaves 5 out.
  std::map<long long, const PendingLine*> last;  // by place
  for (const auto& l : lines)
    if (l.idGara == idGara && l.action != PendingAction::kRinumerati) last[l.ordArrivo] = &l;
  std::vector<PendingLine> open;
  for (const auto& [place, l] : last)
    if (l->action == PendingAction::kDaAssegnare) open.push_back(*l);
  return open;
}

long long HighestPendingPlace(const std::vector<PendingLine>& lines, long long idGara) {
  long long top = 0;
  for (const auto& l : lines)
    if (l.idGara == idGara && l.action != PendingAction::kRinumerati) top = std::max(top, l.ordArrivo);
  return top;
}

Status ReadPending(const RaceJournal& journal, PendingContents* out) {
  *out = PendingContents{};
  std::string bytes;
  Status st = ReadWholeFile(journal.archive().env(), journal.pendingPath(), &bytes);
  if (st.IsNotFound()) return Status::OK();
  CM_RETURN_IF_ERROR(st);
  *out = ParsePending(bytes);
  return Status::OK();
}

const std::vector<FieldDef>& PendingTableFields() {
  static const std::vector<FieldDef> fields = {{"ORD_ARRIVO", 'N', 10, 0},
                                               {"PETTORALE", 'C', 20, 0},  // a tag read in a race by bib
                                               {"BRACCIALE", 'C', 20, 0},
                                               {"ORA_START", 'C', 8, 0},
                                               {"ORA_END", 'C', 8, 0}};
  return fields;
}

Status FillPendingTable(Dataset& table, const std::vector<PendingLine>& entries) {
  for (const PendingLine& p : entries) {
    // A failure returns at once and skips GoTop. Entries already posted stay in the table.
    CM_RETURN_IF_ERROR(table.Append());
    CM_RETURN_IF_ERROR(table.Set("ORD_ARRIVO", Value(p.ordArrivo)));
    CM_RETURN_IF_ERROR(table.Set("PETTORALE", Value(p.pettorale)));
    CM_RETURN_IF_ERROR(table.Set("BRACCIALE", Value(p.bracciale)));
    CM_RETURN_IF_ERROR(table.Set("ORA_START", Value(p.oraStart)));
    CM_RETURN_IF_ERROR(table.Set("ORA_END", Value(p.oraEnd)));
    CM_RETURN_IF_ERROR(table.Post());
  }
  table.GoTop();
  return Status::OK();
}

Status AppendPending(RaceJournal& journal, const std::vector<PendingLine>& lines, uint64_t* sizeBefore) {
  std::string bytes;
  for (const auto& l : lines) {
    bytes += FormatPendingLine(l);
    // Every line, the last included, ends in CR LF, because a last line without its end is not
    // read as a line.
    bytes += "\r\n";
  }
  return journal.AppendText(journal.pendingPath(), PendingHeader(), bytes, sizeBefore);
}

}  // namespace cm
