/*
 * Tracks the tables this process has open as weak pointers keyed by canonical path, so a second
 * open shares the live Table or fails on exclusivity. Whole-file writes first pass CheckNotOpen,
 * which refuses a file open here or locked by another process, and then replace the file
 * atomically.
 */
#include "archive/archive.h"

#include "archive/locks.h"
#include "archive/table.h"

namespace cm {

Archive::Archive(Env* env, const Clock* clock) : m_env(env), m_clock(clock) {}

Archive::~Archive() = default;

Status Archive::OpenTable(const std::string& path, bool exclusive, std::shared_ptr<Table>* out) {
  if (!m_env->Exists(path)) return Status::NotFound("Archivio non trovato: " + path);
  // Canonical form, so two spellings of one file share an entry.
  std::string key = m_env->Canonical(path);
  auto it = m_open.find(key);
  if (it != m_open.end()) {
    if (auto t = it->second.lock()) {
      // Exclusive on either side conflicts even within this process, so a second exclusive open of
      // the same file fails.
      if (exclusive || t->exclusive()) return Status::InUse("Archivio già in uso: " + path);
      *out = std::move(t);
      return Status::OK();
    }
    m_open.erase(it);
  }
  std::shared_ptr<Table> t(new Table(this, path, exclusive));
  CM_RETURN_IF_ERROR(t->Open());
  // Registered only after Open succeeds, so a failed open leaves no entry.
  m_open[key] = t;
  *out = std::move(t);
  return Status::OK();
}

Status Archive::CheckNotOpen(const std::string& path) {
  if (!m_env->Exists(path)) return Status::OK();
  auto it = m_open.find(m_env->Canonical(path));
  if (it != m_open.end() && !it->second.expired()) return Status::InUse("Archivio in uso: " + path);
  std::unique_ptr<File> f;
  CM_RETURN_IF_ERROR(m_env->Open(path, Env::OpenMode::kReadWrite, &f));
  // A lock conflict here means another process has the file open; other errors pass through
  // unchanged.
  Status st = f->TryLock(locks::kOpenMode, 1, true);
  if (st.IsLockConflict()) return Status::InUse("Archivio in uso da altro utente: " + path);
  return st;
}

Status Archive::WriteTableFile(const std::string& path, DbfHeader h, const std::vector<std::string>& records) {
  CM_RETURN_IF_ERROR(CheckNotOpen(path));
  h.recordCount = static_cast<uint32_t>(records.size());
  Date today = m_clock->Today();
  std::string bytes = SerializeHeader(h, today.year, today.month, today.day);
  for (const auto& r : records) {
    // A record of the wrong length stops the write before any byte reaches the disk.
    if (r.size() != h.recordLength) return Status::InvalidArgument("record di lunghezza errata");
    bytes += r;
  }
  bytes.push_back(kEof);
  return WriteFileAtomically(m_env, path, bytes);
}

Status Archive::CreateTable(const std::string& path, const std::vector<FieldDef>& fields) {
  DbfHeader h;
  CM_RETURN_IF_ERROR(BuildHeader(fields, &h));
  if (h.hasMemo()) {
    std::string memoPath = path;
    size_t dot = memoPath.find_last_of('.');
    size_t slash = memoPath.find_last_of('/');
    // The extension is cut only after the last slash, and the memo's case follows the path's last
    // letter: "dati/GARE.DBF" gives "dati/GARE.FPT", and "a.b/gare" gives "a.b/gare.fpt".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) memoPath.resize(dot);
    bool lower = !path.empty() && islower(static_cast<unsigned char>(path.back()));
    memoPath += lower ? ".fpt" : ".FPT";
    std::string head(512, '\0');
    head[3] = 8;  // next free block: 512 / 64
    head[7] = 64; // block size
    CM_RETURN_IF_ERROR(CheckNotOpen(path));
    CM_RETURN_IF_ERROR(WriteFileAtomically(m_env, memoPath, head));
  }
  return WriteTableFile(path, h, {});
}

}  // namespace cm
