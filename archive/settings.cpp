/*
 * Reads and writes a key=value settings file by rereading the whole file on every call. ReadRaw
 * scans the lines with SectionOf and KeyOf, and the typed readers convert what it returns.
 * WriteText rewrites the file with one line replaced or added, through WriteFileAtomically.
 * LockCounters and UnlockCounters hold a one-byte lock on a ".lck" file beside the settings file.
 * IdCounter wraps each read, compute and write of a CODICI counter between those two calls, so
 * workstations issuing identifiers never interleave their updates.
 */
#include "archive/settings.h"

#include "archive/codepage.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <vector>

namespace cm {

namespace {

// ReadRaw cuts longer values to this many characters.
constexpr size_t kMaxValue = 32767;

// Only trailing '\r' is stripped, because a line ending can leave one only at the end.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A final '\n' adds no empty last line, because the loop stops once start reaches the end:
// "a\r\n\r\nb\n" gives "a", "", "b", and empty text gives no lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = nl + 1;
  }
  return lines;
}

// The section name when line opens a section.
bool SectionOf(std::string_view line, std::string_view* name) {
  line = Trim(line);
  // A '[' with no ']' does not open a section, and any text after the first ']' is ignored: "[
  // Codici ] ;x" names "Codici".
  if (line.size() < 2 || line.front() != '[') return false;
  size_t close = line.find(']');
  if (close == std::string_view::npos) return false;
  *name = Trim(line.substr(1, close - 1));
  return true;
}

// The key and value when line is key=value.
bool KeyOf(std::string_view line, std::string_view* key, std::string_view* value) {
  std::string_view t = Trim(line);
  // Lines starting with ';' or '#' are comments. The split is at the first '=', so the value may
  // hold more: "k = a=b" gives key "k" and value "a=b".
  if (t.empty() || t.front() == ';' || t.front() == '#') return false;
  size_t eq = t.find('=');
  if (eq == std::string_view::npos) return false;
  *key = Trim(t.substr(0, eq));
  *value = Trim(t.substr(eq + 1));
  return !key->empty();
}

}  // namespace

Settings::Settings(std::string path, Env* env) : m_path(std::move(path)), m_env(env) {}

bool Settings::ReadRaw(std::string_view section, std::string_view key, std::string* value) const {
  std::string text;
  // A missing or unreadable file reads as a missing key, so callers fall back to their defaults.
  if (!ReadWholeFile(m_env, m_path, &text).ok()) return false;
  bool inSection = false;
  for (const auto& line : SplitLines(text)) {
    std::string_view name, k, v;
    // Each section line resets inSection, so a section repeated later in the file is searched
    // again; the first matching key wins.
    if (SectionOf(line, &name)) {
      inSection = SameName(name, section);
      continue;
    }
    if (inSection && KeyOf(line, &k, &v) && SameName(k, key)) {
      // Only one pair of matching outer quotes is removed; a lone or mismatched quote stays in the
      // value.
      if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        v = v.substr(1, v.size() - 2);
      *value = std::string(v.substr(0, kMaxValue));
      return true;
    }
  }
  return false;
}

long long Settings::ReadNumber(std::string_view section, std::string_view key, long long def) const {
  std::string v;
  if (!ReadRaw(section, key, &v)) return def;
  long long n = 0;
  for (char c : v) {
    if (c < '0' || c > '9') break;
    // Accumulation stops at the first non-digit ("12abc" gives 12, "-5" gives 0), or once one more
    // digit could pass the bound, keeping n below 9e18.
    if (n > (9000000000000000000LL - 9) / 10) break;  // stop before overflowing
    n = n * 10 + (c - '0');
  }
  return n;
}

bool Settings::ReadLogical(std::string_view section, std::string_view key, bool def) const {
  std::string v;
  if (!ReadRaw(section, key, &v)) return def;
  for (auto& c : v) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  // The whole value must lie inside ".T.", so "TRUE" and ".F." read false.
  return std::string_view(".T.").find(v) != std::string_view::npos;
}

std::string Settings::ReadText(std::string_view section, std::string_view key, std::string_view def) const {
  std::string v;
  if (!ReadRaw(section, key, &v)) return std::string(def);
  return v;
}

Status Settings::WriteText(std::string_view section, std::string_view key, std::string_view value) {
  // Rejects characters that would split the line or be read back as a section or a separator.
  if (key.empty() || key.find_first_of("=\r\n[]") != std::string_view::npos ||
      section.find_first_of("\r\n]") != std::string_view::npos ||
      value.find_first_of("\r\n") != std::string_view::npos)
    return Status::InvalidArgument("chiave o valore non validi per " + m_path);
  std::string text;
  Status st = ReadWholeFile(m_env, m_path, &text);
  // A missing file counts as empty text, so the write creates it.
  if (!st.ok() && !st.IsNotFound()) return st;
  std::vector<std::string> lines = SplitLines(text);
  std::string newLine = std::string(key) + "=" + std::string(value);
  long sectionStart = -1;  // index of the section line
  long lastInSection = -1; // last non-blank line of the section
  bool inSection = false;
  bool done = false;
  for (size_t i = 0; i < lines.size() && !done; ++i) {
    std::string_view name, k, v;
    if (SectionOf(lines[i], &name)) {
      // The scan ends at the first section line after the wanted section, so a key under a later
      // repeat of that section is not replaced.
      if (inSection) break;  // the section ended without the key
      inSection = SameName(name, section);
      // Starting lastInSection at the section line puts a new key directly under the line when the
      // section holds nothing yet.
      if (inSection) sectionStart = lastInSection = static_cast<long>(i);
      continue;
    }
    if (!inSection) continue;
    // Blank lines are not counted, so a new key goes before the blank lines that close the
    // section.
    if (!Trim(lines[i]).empty()) lastInSection = static_cast<long>(i);
    if (KeyOf(lines[i], &k, &v) && SameName(k, key)) {
      lines[i] = newLine;
      done = true;
    }
  }
  if (!done) {
    if (sectionStart < 0) {
      // Adds a blank line before a new section unless the file already ends with one.
      if (!lines.empty() && !Trim(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(newLine);
    } else {
      lines.insert(lines.begin() + lastInSection + 1, newLine);
    }
  }
  std::string out;
  // Every line is written with "\r\n", so a file that used "\n" alone comes back with "\r\n".
  for (const auto& l : lines) out += l + "\r\n";
  return WriteFileAtomically(m_env, m_path, out);
}

Status Settings::WriteNumber(std::string_view section, std::string_view key, long long value) {
  return WriteText(section, key, std::to_string(value));
}

Status Settings::WriteLogical(std::string_view section, std::string_view key, bool value) {
  return WriteText(section, key, value ? ".T." : ".F.");
}

Status Settings::LockCounters(int retryMs, int timeoutMs) {
  std::unique_ptr<File> f;
  std::string lockPath = m_path + ".lck";
  Status st = m_env->Open(lockPath, Env::OpenMode::kReadWrite, &f);
  // Opens an existing lock file first and creates one only when it is missing.
  if (st.IsNotFound()) {
    // Create it without truncating a lock file another workstation holds.
    std::unique_ptr<File> created;
    // The Exists check keeps kCreateTruncate away from a lock file another workstation may already
    // hold.
    if (!m_env->Exists(lockPath)) CM_RETURN_IF_ERROR(m_env->Open(lockPath, Env::OpenMode::kCreateTruncate, &created));
    created.reset();
    st = m_env->Open(lockPath, Env::OpenMode::kReadWrite, &f);
  }
  CM_RETURN_IF_ERROR(st);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    // A conflict is retried every retryMs until the deadline; any other error is returned at once.
    st = f->TryLock(0, 1, true);
    if (st.ok()) break;
    if (!st.IsLockConflict()) return st;
    if (std::chrono::steady_clock::now() >= deadline)
      return Status::LockConflict("Contatori bloccati da altro utente: " + m_path);
    m_env->SleepMillis(retryMs);
  }
  // The file stays open so that the lock is held until UnlockCounters.
  m_lockFile = std::move(f);
  return Status::OK();
}

void Settings::UnlockCounters() {
  // A failed unlock is ignored; reset then closes the file either way.
  if (m_lockFile) (void)m_lockFile->Unlock(0, 1);
  m_lockFile.reset();
}

// With no key in the file the copy starts at 1, so the first Issue gives 2.
IdCounter::IdCounter(Settings& settings, std::string key)
    : m_settings(settings), m_key(std::move(key)), m_last(settings.ReadNumber(kCodici, m_key, 1)) {}

void IdCounter::Reload() { m_last = m_settings.ReadNumber(kCodici, m_key, 1); }

Status IdCounter::Issue(long long highestInTable, long long* id) {
  CM_RETURN_IF_ERROR(m_settings.LockCounters());
  long long inFile = m_settings.ReadNumber(kCodici, m_key, 1);
  // The highest of the three, plus one: m_last 5, file 7 and table 10 give 11.
  long long next = std::max({m_last, inFile, highestInTable}) + 1;
  Status st = m_settings.WriteNumber(kCodici, m_key, next);
  // The lock is released before the status is checked, so a failed write still unlocks; m_last
  // then stays unchanged.
  m_settings.UnlockCounters();
  if (!st.ok()) return st;
  m_last = next;
  *id = next;
  return Status::OK();
}

Status IdCounter::IssueRange(long long highestInTable, long long count, long long* first) {
  // Checked before locking, so a bad count never touches the file.
  if (count < 1) return Status::InvalidArgument("nessun identificativo richiesto");
  CM_RETURN_IF_ERROR(m_settings.LockCounters());
  long long inFile = m_settings.ReadNumber(kCodici, m_key, 1);
  long long next = std::max({m_last, inFile, highestInTable}) + 1;
  // The counter records the highest identifier handed out: next 11 with count 3 issues 11, 12 and
  // 13 and writes 13.
  Status st = m_settings.WriteNumber(kCodici, m_key, next + count - 1);
  m_settings.UnlockCounters();
  if (!st.ok()) return st;
  m_last = next + count - 1;
  *first = next;
  return Status::OK();
}

Status IdCounter::WriteBack() {
  CM_RETURN_IF_ERROR(m_settings.LockCounters());
  // Never lower a counter that another workstation has moved on.
  m_last = std::max(m_last, m_settings.ReadNumber(kCodici, m_key, 1));
  Status st = m_settings.WriteNumber(kCodici, m_key, m_last);
  m_settings.UnlockCounters();
  return st;
}

}  // namespace cm
