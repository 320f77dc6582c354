/*
 * Writes and reads the per-race journal as CSV text and guards it with the race's finish-line
 * lock. FormatJournalLine builds a line from the fields in kColumns order. ParseJournal drops the
 * byte-order mark, the header and empty lines, then turns each complete line back into a
 * JournalLine through SplitRecords, SplitFields and ParseFields, counting the lines it cannot
 * read. Lock retries a one-byte lock at the race's identifier until the archive's timeout.
 * AppendText and CutBackFile refuse to work unless that lock is held. AppendText creates a missing
 * file with its header, trims a line cut short by a crash, then writes and syncs the new bytes,
 * truncating back on failure.
 */
#include "results/journal.h"

#include <algorithm>
#include <charconv>
#include <filesystem>

#include "archive/utf8path.h"

namespace cm {

namespace {

// The UTF-8 byte-order mark. It goes at the head of every new file and is stripped before parsing.
constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";
constexpr char kSep = ';';
constexpr std::string_view kLockFile = "Giornale.lck";

// FormatJournalLine and ParseFields both address columns by position, so this order, the writer's
// array and the reader's indexes must change together.
constexpr const char* kColumns[] = {"Data",       "Ora",       "Azione",    "ID_GARA",   "GARA",      "PETTORALE",
                                    "BRACCIALE",  "ID_ATLETA", "NOME_ATLET", "ORD_ARRIVO", "ORD_ARR_U", "ORD_ARR_D",
                                    "ORA_START",  "ORA_END",   "ISCRITTO",  "PUNTEGGIO", "SESSO",     "CATEGORIA",
                                    "ID_GRUPPO",  "EMAIL",     "ID_TROFEO", "TROFEO",    "NOTE"};
// ParseFields accepts a line only when it has exactly this many fields (23).
constexpr size_t kColumnCount = sizeof(kColumns) / sizeof(kColumns[0]);

// Used both ways: JournalActionText writes the Azione text, and ParseFields matches it exactly on
// read.
constexpr std::pair<JournalAction, std::string_view> kActions[] = {
    {JournalAction::kArrivo, "Arrivo"},
    {JournalAction::kCorrezione, "Correzione"},
    {JournalAction::kPunteggio, "Punteggio"},
    {JournalAction::kCancellazione, "Cancellazione"},
    {JournalAction::kRipristino, "Ripristino"},
};

// A text field: guarded against being read as a formula, quoted when it
// holds the separator or a quote. A line break inside a text becomes a
// blank, so every line break of the file ends a line and a line cut short
// by a crash can never reach into the next one.
std::string TextField(std::string_view s) {
  std::string t;
  // A text that already begins with ' is guarded too, so "'abc" is written "''abc" and
  // UnguardText, which removes one quote, gives back "'abc".
  if (!s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@' || s[0] == '\'')) t = "'";
  for (char c : s) t += (c == '\r' || c == '\n') ? ' ' : c;
  // Quoting is only needed for the separator or a quote; for example a"b;c is written "a""b;c".
  if (t.find_first_of(";\"") == std::string::npos) return t;
  std::string q = "\"";
  for (char c : t) {
    if (c == '"') q += '"';
    q += c;
  }
  q += '"';
  return q;
}

std::string UnguardText(std::string s) {
  // Applied to every text column on read, never to the numeric ones, which FormatJournalLine
  // writes with std::to_string and so never guards.
  if (!s.empty() && s[0] == '\'') s.erase(0, 1);
  return s;
}

bool ParseInteger(std::string_view s, long long* out) {
  if (s.empty()) return false;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  // Both the whole text and no error are required: "12x" fails, and so does a value past the range
  // of long long (result_out_of_range).
  auto [p, ec] = std::from_chars(first, last, *out);
  return ec == std::errc() && p == last;
}

// The fields of one line (without its line end), quotes taken away.
std::vector<std::string> SplitFields(std::string_view line) {
  std::vector<std::string> fields;
  std::string field;
  bool quoted = false;     // inside a quoted field
  bool wasQuoted = false;  // the field began with a quote
  // A quote opens quoting only at a field's start. Inside quotes a doubled quote is one quote and
  // a single one closes them. Text after the closing quote is kept until the separator. So "a;b";c
  // gives a;b and c.
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        field += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"' && field.empty() && !wasQuoted) {
      quoted = wasQuoted = true;
    } else if (c == kSep) {
      fields.push_back(std::move(field));
      field.clear();
      wasQuoted = false;
    } else {
      field += c;
    }
  }
  // The last field has no separator after it, so an empty line yields one empty field;
  // ParseJournal skips exactly that shape.
  fields.push_back(std::move(field));
  return fields;
}

// Every line of the bytes that ends with its line end, split into fields;
// the bytes after the last line end (a line cut while it was written) are
// left out.
std::vector<std::vector<std::string>> SplitRecords(std::string_view bytes) {
  std::vector<std::vector<std::string>> records;
  size_t pos = 0;
  while (true) {
    // Lines are split at LF and a trailing CR is dropped, so a file with bare LF line ends reads
    // the same way.
    const size_t lf = bytes.find('\n', pos);
    if (lf == std::string_view::npos) break;
    std::string_view line = bytes.substr(pos, lf - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    records.push_back(SplitFields(line));
    pos = lf + 1;
  }
  return records;
}

bool ParseFields(const std::vector<std::string>& f, JournalLine* out) {
  // A line with any other field count, for example one edited by hand with a column added, is
  // counted as unreadable.
  if (f.size() != kColumnCount) return false;
  JournalLine l;
  l.data = UnguardText(f[0]);
  l.ora = UnguardText(f[1]);
  bool known = false;
  for (const auto& [a, text] : kActions)
    if (f[2] == text) {
      l.action = a;
      known = true;
    }
  if (!known) return false;
  ArrivalRecord& r = l.record;
  if (!ParseInteger(f[3], &r.idGara)) return false;
  r.gara = UnguardText(f[4]);
  r.pettorale = UnguardText(f[5]);
  r.bracciale = UnguardText(f[6]);
  if (!ParseInteger(f[7], &r.idAtleta)) return false;
  r.nomeAtlet = UnguardText(f[8]);
  if (!ParseInteger(f[9], &r.ordArrivo) || !ParseInteger(f[10], &r.ordArrU) || !ParseInteger(f[11], &r.ordArrD))
    return false;
  r.oraStart = UnguardText(f[12]);
  r.oraEnd = UnguardText(f[13]);
  // ISCRITTO is written only as Si or No; any other text makes the line unreadable rather than
  // silently false.
  if (f[14] != "Si" && f[14] != "No") return false;
  r.iscritto = f[14] == "Si";
  if (!ParseInteger(f[15], &r.punteggio)) return false;
  r.sesso = UnguardText(f[16]);
  r.categoria = UnguardText(f[17]);
  if (!ParseInteger(f[18], &r.idGruppo)) return false;
  r.email = UnguardText(f[19]);
  if (!ParseInteger(f[20], &r.idTrofeo)) return false;
  r.trofeo = UnguardText(f[21]);
  r.note = UnguardText(f[22]);
  *out = std::move(l);
  return true;
}

}  // namespace

std::string_view JournalActionText(JournalAction a) {
  for (const auto& [action, text] : kActions)
    if (action == a) return text;
  return {};
}

std::string JournalFileName(long long idGara) { return "Gara_" + std::to_string(idGara) + ".csv"; }

std::string JournalFolder(std::string_view programDir) { return std::string(programDir) + "/Giornale"; }

std::string JournalHeader() {
  std::string h;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (i) h += kSep;
    h += kColumns[i];
  }
  return h;
}

std::string FormatJournalLine(const JournalLine& l) {
  const ArrivalRecord& r = l.record;
  const std::string fields[] = {
      TextField(l.data),          TextField(l.ora),          std::string(JournalActionText(l.action)),
      std::to_string(r.idGara),   TextField(r.gara),         TextField(r.pettorale),
      TextField(r.bracciale),     std::to_string(r.idAtleta), TextField(r.nomeAtlet),
      std::to_string(r.ordArrivo), std::to_string(r.ordArrU), std::to_string(r.ordArrD),
      TextField(r.oraStart),      TextField(r.oraEnd),       r.iscritto ? "Si" : "No",
      std::to_string(r.punteggio), TextField(r.sesso),       TextField(r.categoria),
      std::to_string(r.idGruppo), TextField(r.email),        std::to_string(r.idTrofeo),
      TextField(r.trofeo),        TextField(r.note)};
  std::string out;
  for (size_t i = 0; i < kColumnCount; ++i) {
    if (i) out += kSep;
    out += fields[i];
  }
  return out;
}

JournalContents ParseJournal(std::string_view bytes) {
  JournalContents c;
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  const std::string header = JournalHeader();
  bool first = true;
  for (const auto& fields : SplitRecords(bytes)) {
    // Only the first line is compared with the header, and its fields are joined again with ';'
    // for the comparison. A header line found later has the action Azione, so it is counted as
    // unreadable.
    if (first) {
      first = false;
      std::string joined;
      for (size_t i = 0; i < fields.size(); ++i) joined += (i ? ";" : "") + fields[i];
      if (joined == header) continue;
    }
    // Empty lines are skipped without being counted as unreadable.
    if (fields.size() == 1 && fields[0].empty()) continue;  // an empty line
    JournalLine l;
    if (ParseFields(fields, &l)) c.lines.push_back(std::move(l));
    else ++c.unreadable;
  }
  return c;
}

RaceJournal::RaceJournal(Archive& archive, std::string folder, long long idGara)
    : m_archive(archive), m_folder(std::move(folder)), m_idGara(idGara) {
  m_path = m_folder + "/" + JournalFileName(idGara);
  // The file of entries still to be assigned lives beside the journal and shares its lock.
  m_pendingPath = m_folder + "/DaAssegnare_" + std::to_string(idGara) + ".csv";
}

std::string JournalTextField(std::string_view s) { return TextField(s); }
std::string JournalUnguard(std::string s) { return UnguardText(std::move(s)); }
// Unlike ParseJournal, this returns the header line like any other line.
std::vector<std::vector<std::string>> JournalRecords(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) bytes.remove_prefix(kBom.size());
  return SplitRecords(bytes);
}
bool JournalInteger(std::string_view s, long long* out) { return ParseInteger(s, out); }

RaceJournal::~RaceJournal() { Unlock(); }

Status RaceJournal::Lock() {
  // Taking the lock twice is not counted, so one Unlock releases it.
  if (m_locked) return Status::OK();
  Env* env = m_archive.env();
  if (!m_lockFile) {
    std::error_code ec;
    // An error here is ignored: a missing folder then shows up as the Open failure below.
    std::filesystem::create_directories(PathFromUtf8(m_folder), ec);
    const std::string lockPath = m_folder + "/" + std::string(kLockFile);
    std::unique_ptr<File> f;
    Status st = env->Open(lockPath, Env::OpenMode::kReadWrite, &f);
    if (st.IsNotFound()) {
      // Created without truncating a lock file another station holds.
      std::unique_ptr<File> created;
      if (!env->Exists(lockPath)) CM_RETURN_IF_ERROR(env->Open(lockPath, Env::OpenMode::kCreateTruncate, &created));
      created.reset();
      st = env->Open(lockPath, Env::OpenMode::kReadWrite, &f);
    }
    if (!st.ok()) return Status::IOError("Giornale degli arrivi non accessibile: " + st.message());
    m_lockFile = std::move(f);
  }
  const Clock& clock = m_archive.clock();
  const int64_t deadline = clock.MonotonicMillis() + m_archive.lockTimeoutMs();
  // The lock is one byte at the race's identifier in the shared lock file, so different races lock
  // independently. Every identifier of 0 or below shares byte 0.
  const uint64_t offset = static_cast<uint64_t>(m_idGara > 0 ? m_idGara : 0);
  while (true) {
    // Only a lock conflict is retried, sleeping the archive's retry interval (at least 1 ms) until
    // the deadline; any other error returns at once.
    Status st = m_lockFile->TryLock(offset, 1, true);
    if (st.ok()) break;
    if (!st.IsLockConflict()) return st;
    if (clock.MonotonicMillis() >= deadline)
      return Status::LockConflict("Arrivi della gara bloccati da un'altra postazione: " + m_path);
    env->SleepMillis(std::max(1, m_archive.lockRetryMs()));
  }
  m_locked = true;
  return Status::OK();
}

void RaceJournal::Unlock() {
  if (!m_locked) return;
  (void)m_lockFile->Unlock(static_cast<uint64_t>(m_idGara > 0 ? m_idGara : 0), 1);
  m_locked = false;
}

// The date and time come from the archive's clock, so a clock set for the archive stamps the lines
// too.
JournalLine RaceJournal::Line(JournalAction action, const ArrivalRecord& record) const {
  JournalLine l;
  l.data = m_archive.clock().Today().ToText();
  l.ora = m_archive.clock().Now();
  l.action = action;
  l.record = record;
  return l;
}

// Every line ends with CR LF, and the header is passed so that a missing journal is created before
// the lines go in.
Status RaceJournal::Append(const std::vector<JournalLine>& lines, uint64_t* sizeBefore) {
  std::string bytes;
  for (const auto& l : lines) {
    bytes += FormatJournalLine(l);
    bytes += kLineEnd;
  }
  return AppendText(m_path, JournalHeader(), bytes, sizeBefore);
}

Status RaceJournal::AppendText(const std::string& path, std::string_view header, const std::string& bytes,
                               uint64_t* sizeBefore) {
  if (!m_locked) return Status::InvalidArgument("giornale non bloccato: " + path);
  Env* env = m_archive.env();
  std::unique_ptr<File> f;
  Status st = env->Open(path, Env::OpenMode::kReadWrite, &f);
  if (st.IsNotFound()) {
    // A new file appears whole, header included, under the race's lock.
    std::string head(kBom);
    head += header;
    head += kLineEnd;
    st = WriteFileAtomically(env, path, head);
    if (st.ok()) st = env->Open(path, Env::OpenMode::kReadWrite, &f);
  }
  if (!st.ok()) return Status::IOError("Giornale degli arrivi non scritto: " + st.message());
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(f->Size(&size));
  // A line cut short by a crash was never reported done: it goes, so the
  // next line starts on a line of its own.
  if (size > 0) {
    // Only the last 64 KiB are searched. For example, with size 100 and the last LF at index 96,
    // keep is 97 and the three bytes after it go. With no LF in that window, the whole window is
    // cut.
    const uint64_t tail = std::min<uint64_t>(size, 1 << 16);
    std::string buf(tail, '\0');
    size_t got = 0;
    CM_RETURN_IF_ERROR(f->ReadAt(size - tail, tail, buf.data(), &got));
    buf.resize(got);
    if (!buf.empty() && buf.back() != '\n') {
      const size_t lf = buf.find_last_of('\n');
      const uint64_t keep = lf == std::string::npos ? size - tail : size - tail + lf + 1;
      CM_RETURN_IF_ERROR(f->Truncate(keep));
      size = keep;
    }
  }
  // The size is taken after the cut-short tail is trimmed, so CutBack to it removes only the lines
  // written by this call.
  if (sizeBefore) *sizeBefore = size;
  // With no bytes, the file is still created and its tail trimmed.
  if (bytes.empty()) return Status::OK();
  st = f->WriteAt(size, bytes);
  if (st.ok()) st = f->Sync();
  if (!st.ok()) {
    (void)f->Truncate(size);
    (void)f->Sync();
    return Status::IOError("Giornale degli arrivi non scritto: " + st.message());
  }
  return Status::OK();
}

Status RaceJournal::CutBack(uint64_t size) { return CutBackFile(m_path, size); }

Status RaceJournal::CutBackFile(const std::string& path, uint64_t size) {
  if (!m_locked) return Status::InvalidArgument("giornale non bloccato: " + path);
  std::unique_ptr<File> f;
  // The file must already exist; a missing file is reported by Open, not created.
  CM_RETURN_IF_ERROR(m_archive.env()->Open(path, Env::OpenMode::kReadWrite, &f));
  CM_RETURN_IF_ERROR(f->Truncate(size));
  return f->Sync();
}

Status RaceJournal::Read(JournalContents* out) const {
  std::string bytes;
  Status st = ReadWholeFile(m_archive.env(), m_path, &bytes);
  // NotFound is passed through so that callers can tell a missing journal from an unreadable one;
  // *out is left untouched on any error.
  if (st.IsNotFound()) return st;
  if (!st.ok()) return st;
  *out = ParseJournal(bytes);
  return Status::OK();
}

}  // namespace cm
