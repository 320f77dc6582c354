#include "archive/table.h"
#include "archive/order.h"

#include <algorithm>
#include <cstring>

#include "archive/archive.h"
#include "archive/locks.h"

namespace cm {

namespace {

uint32_t Be32(const char* p) {
  const auto* u = reinterpret_cast<const unsigned char*>(p);
  return (uint32_t(u[0]) << 24) | (u[1] << 16) | (u[2] << 8) | u[3];
}

std::string PutBe32(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (24 - 8 * i)) & 0xFF);
  return s;
}

constexpr uint32_t kMemoHeader = 512;
constexpr uint32_t kMaxMemo = 16 * 1024 * 1024;

}  // namespace

Table::Table(Archive* archive, std::string path, bool exclusive)
    : m_archive(archive), m_path(std::move(path)), m_exclusive(exclusive) {}

Table::~Table() {
  for (uint32_t r : m_locked) (void)m_file->Unlock(locks::RecordOffset(r), 1);
  if (m_headerLocks > 0 && !m_exclusive) (void)m_file->Unlock(locks::kHeader, 1);
}

const Field* Table::FindField(std::string_view name) const {
  std::string u(name);
  for (auto& c : u) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  for (const auto& f : m_header.fields)
    if (f.name == u) return &f;
  return nullptr;
}

std::string Table::MemoPath() const {
  std::string p = m_path;
  size_t dot = p.find_last_of('.');
  size_t slash = p.find_last_of('/');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.resize(dot);
  // Keep the letter case of the table's own extension.
  bool lower = !m_path.empty() && islower(static_cast<unsigned char>(m_path.back()));
  return p + (lower ? ".fpt" : ".FPT");
}

Status Table::Open() {
  CM_RETURN_IF_ERROR(m_archive->env()->Open(m_path, Env::OpenMode::kReadWrite, &m_file));
  Status st = m_file->TryLock(locks::kOpenMode, 1, m_exclusive);
  if (st.IsLockConflict())
    return Status::InUse(m_exclusive ? "Archivio in uso da altro utente: " + m_path
                                     : "Archivio aperto in modo esclusivo da altro utente: " + m_path);
  CM_RETURN_IF_ERROR(st);
  // The header before the size: another workstation appending writes its
  // records before the count, so a size taken after the count covers them.
  std::string head(32, '\0');
  size_t got = 0;
  CM_RETURN_IF_ERROR(m_file->ReadAt(0, 32, head.data(), &got));
  if (got < 32) return Status::Corruption("Archivio danneggiato (intestazione incompleta): " + m_path);
  uint32_t hlen = static_cast<unsigned char>(head[8]) | (static_cast<unsigned char>(head[9]) << 8);
  if (hlen > 32) {
    head.resize(hlen);
    CM_RETURN_IF_ERROR(m_file->ReadAt(0, hlen, head.data(), &got));
    head.resize(got);
  }
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(m_file->Size(&size));
  DbfHeader parsed;
  st = ParseHeader(head, size, &parsed);
  if (!st.ok()) return Status(st.IsNotSupported() ? Status::NotSupported(st.message() + ": " + m_path)
                                                  : Status::Corruption("Archivio danneggiato (" + st.message() + "): " + m_path));
  if (m_header.fields.empty()) {
    m_header = std::move(parsed);
  } else {
    // Reopened after a rewrite of our own: the views' orders and filters
    // point at these Field objects, so they stay; only the counts change.
    if (parsed.fields.size() != m_header.fields.size() || parsed.recordLength != m_header.recordLength ||
        parsed.headerLength != m_header.headerLength)
      return Status::Corruption("Archivio cambiato durante la riscrittura: " + m_path);
    m_header.recordCount = parsed.recordCount;
  }
  // Records past the end of the file (a header count larger than the file,
  // a torn last record) are not there: the count is what the file holds.
  m_count = static_cast<uint32_t>(std::min<uint64_t>(m_header.recordCount, RecordsThatFit(size)));
  if (m_header.hasMemo()) CM_RETURN_IF_ERROR(OpenMemo());
  return Status::OK();
}

uint64_t Table::RecordsThatFit(uint64_t size) const {
  return size > m_header.headerLength ? (size - m_header.headerLength) / m_header.recordLength : 0;
}

Status Table::CheckLayout(const char* head12, uint64_t size) const {
  const auto* u = reinterpret_cast<const unsigned char*>(head12);
  uint16_t hl = static_cast<uint16_t>(u[8] | (u[9] << 8));
  uint16_t rl = static_cast<uint16_t>(u[10] | (u[11] << 8));
  if (hl != m_header.headerLength || rl != m_header.recordLength)
    return Status::Corruption("Archivio cambiato da un altro programma mentre era aperto: " + m_path);
  if (size < m_header.headerLength)
    return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  return Status::OK();
}

Status Table::OpenMemo() {
  Status st = m_archive->env()->Open(MemoPath(), Env::OpenMode::kReadWrite, &m_memo);
  if (!st.ok()) return Status::Corruption("File memo mancante: " + MemoPath());
  char head[8];
  size_t got = 0;
  CM_RETURN_IF_ERROR(m_memo->ReadAt(0, 8, head, &got));
  if (got < 8) return Status::Corruption("File memo danneggiato: " + MemoPath());
  uint32_t bs = (static_cast<unsigned char>(head[6]) << 8) | static_cast<unsigned char>(head[7]);
  m_memoBlockSize = bs ? bs : 64;
  return Status::OK();
}

Status Table::Refresh() {
  char head[12];
  size_t got = 0;
  CM_RETURN_IF_ERROR(m_file->ReadAt(0, 12, head, &got));
  if (got < 12) return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(m_file->Size(&size));
  // Another program may have cut the file or copied another table over it:
  // nothing is read by the old layout, and no count is believed beyond the
  // bytes that are really there.
  CM_RETURN_IF_ERROR(CheckLayout(head, size));
  const uint64_t fit = RecordsThatFit(size);
  if (fit < m_count) return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  const auto* u = reinterpret_cast<const unsigned char*>(head);
  uint32_t hdrCount = u[4] | (u[5] << 8) | (u[6] << 16) | (uint32_t(u[7]) << 24);
  if (hdrCount <= m_count) return Status::OK();
  uint32_t newCount = static_cast<uint32_t>(std::min<uint64_t>(hdrCount, fit));
  if (newCount <= m_count) return Status::OK();
  const uint32_t first = m_count + 1;
  m_count = newCount;  // ReadRecords reads only records the table knows of
  // Announced in pieces, so the memory taken never depends on the count.
  const size_t rl = m_header.recordLength;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (1u << 20) / rl));
  std::string buf;
  for (uint32_t r = first; r <= newCount; r += chunk) {
    const uint32_t k = std::min(chunk, newCount - r + 1);
    Status st = ReadRecords(r, k, &buf);
    if (!st.ok()) {
      m_count = r - 1;  // what was announced stays known
      return st;
    }
    for (uint32_t i = 0; i < k; ++i) NotifyStored(r + i, std::string_view(buf).substr(size_t(i) * rl, rl));
  }
  return Status::OK();
}

Status Table::ReadRecord(uint32_t recno, std::string* rec) const {
  return ReadRecords(recno, 1, rec);
}

Status Table::ReadRecords(uint32_t first, uint32_t n, std::string* buf) const {
  if (first < 1 || n == 0 || first - 1 + uint64_t(n) > m_count)
    return Status::NotFound("Record inesistente in " + m_path);
  buf->resize(size_t(n) * m_header.recordLength);
  return ReadRecordsInto(first, n, buf->data());
}

Status Table::ReadRecordsInto(uint32_t first, uint32_t n, char* out) const {
  if (first < 1 || n == 0 || first - 1 + uint64_t(n) > m_count)
    return Status::NotFound("Record inesistente in " + m_path);
  size_t rl = m_header.recordLength;
  size_t want = size_t(n) * rl, got = 0;
  CM_RETURN_IF_ERROR(m_file->ReadAt(m_header.headerLength + uint64_t(first - 1) * rl, want, out, &got));
  if (got < want) return Status::Corruption("Archivio troncato: " + m_path);
  return Status::OK();
}

Status Table::Scan(const std::function<bool(uint32_t, std::string_view)>& visit) const {
  const size_t rl = m_header.recordLength;
  const uint32_t chunk = static_cast<uint32_t>(std::max<size_t>(1, (1u << 20) / rl));
  std::string buf;
  for (uint32_t first = 1; first <= m_count; first += chunk) {
    const uint32_t k = std::min(chunk, m_count - first + 1);
    CM_RETURN_IF_ERROR(ReadRecords(first, k, &buf));
    for (uint32_t i = 0; i < k; ++i)
      if (!visit(first + i, std::string_view(buf.data() + size_t(i) * rl, rl))) return Status::OK();
  }
  return Status::OK();
}

std::string Table::BlankRecord() const { return std::string(m_header.recordLength, ' '); }

Status Table::LockRange(uint64_t off, const std::string& what) {
  const int retry = std::max(1, m_archive->lockRetryMs());
  // The wait is measured on the archive's clock, so tests drive it.
  const Clock& clock = m_archive->clock();
  const int64_t deadline = clock.MonotonicMillis() + m_archive->lockTimeoutMs();
  while (true) {
    Status st = m_file->TryLock(off, 1, true);
    if (st.ok() || !st.IsLockConflict()) return st;
    if (clock.MonotonicMillis() >= deadline)
      return Status::LockConflict(what + " bloccato da altro utente, modifica non eseguita: " + m_path);
    m_archive->env()->SleepMillis(retry);
  }
}

Status Table::LockRecord(uint32_t recno) {
  if (m_locked.count(recno)) return Status::LockConflict("Record già bloccato: " + m_path);
  if (m_exclusive) {
    m_locked.insert(recno);
    return Status::OK();
  }
  CM_RETURN_IF_ERROR(LockRange(locks::RecordOffset(recno), "Record"));
  m_locked.insert(recno);
  return Status::OK();
}

void Table::UnlockRecord(uint32_t recno) {
  if (!m_locked.erase(recno)) return;
  if (!m_exclusive) (void)m_file->Unlock(locks::RecordOffset(recno), 1);
}

Status Table::WriteRecord(uint32_t recno, const std::string& rec) {
  if (recno < 1 || recno > m_count) return Status::NotFound("Record inesistente in " + m_path);
  if (rec.size() != m_header.recordLength) return Status::InvalidArgument("record di lunghezza errata");
  const uint64_t off = m_header.headerLength + uint64_t(recno - 1) * m_header.recordLength;
  // The bytes as they stand, put back if the write fails half way, so a
  // failed change never leaves a record that is half old and half new.
  std::string old;
  CM_RETURN_IF_ERROR(ReadRecord(recno, &old));
  Status st = m_file->WriteAt(off, rec);
  if (st.ok()) st = m_file->Sync();
  if (!st.ok()) {
    if (m_file->WriteAt(off, old).ok()) (void)m_file->Sync();
    return st;
  }
  NotifyStored(recno, rec);
  return Status::OK();
}

Status Table::WriteRecords(const std::vector<std::pair<uint32_t, std::string>>& recs) {
  for (const auto& [recno, rec] : recs) {
    if (recno < 1 || recno > m_count) return Status::NotFound("Record inesistente in " + m_path);
    if (rec.size() != m_header.recordLength) return Status::InvalidArgument("record di lunghezza errata");
  }
  auto offset = [&](uint32_t recno) { return m_header.headerLength + uint64_t(recno - 1) * m_header.recordLength; };
  std::vector<std::string> old(recs.size());
  for (size_t i = 0; i < recs.size(); ++i) CM_RETURN_IF_ERROR(ReadRecord(recs[i].first, &old[i]));
  Status st = Status::OK();
  size_t written = 0;
  while (st.ok() && written < recs.size()) {
    st = m_file->WriteAt(offset(recs[written].first), recs[written].second);
    ++written;  // a failed write may have put part of its bytes on the disk
  }
  if (st.ok()) st = m_file->Sync();
  if (!st.ok()) {
    bool restored = true;
    for (size_t i = 0; i < written; ++i) restored = m_file->WriteAt(offset(recs[i].first), old[i]).ok() && restored;
    if (restored) (void)m_file->Sync();
    return st;
  }
  for (const auto& [recno, rec] : recs) NotifyStored(recno, rec);
  return Status::OK();
}

Status Table::WriteHeaderCount(uint32_t count) {
  Date today = m_archive->clock().Today();
  std::string b(7, '\0');
  b[0] = static_cast<char>(today.year - 1900);
  b[1] = static_cast<char>(today.month);
  b[2] = static_cast<char>(today.day);
  b.replace(3, 4, EncodeCount(count));
  return m_file->WriteAt(1, b);
}

Status Table::LockHeader() {
  if (m_headerLocks == 0 && !m_exclusive) CM_RETURN_IF_ERROR(LockRange(locks::kHeader, "Archivio"));
  ++m_headerLocks;
  return Status::OK();
}

void Table::UnlockHeader() {
  if (m_headerLocks == 0) return;
  if (--m_headerLocks == 0 && !m_exclusive) (void)m_file->Unlock(locks::kHeader, 1);
}

Status Table::AppendRecords(const std::vector<std::string>& recs, uint32_t* first) {
  if (recs.empty()) return Status::OK();
  for (const auto& r : recs)
    if (r.size() != m_header.recordLength) return Status::InvalidArgument("record di lunghezza errata");
  CM_RETURN_IF_ERROR(LockHeader());
  struct HeaderLock {
    Table* t;
    ~HeaderLock() { t->UnlockHeader(); }
  } headerLock{this};
  // The header as it stands (restored if the append fails) and the file size.
  char head[12];
  size_t got = 0;
  CM_RETURN_IF_ERROR(m_file->ReadAt(0, 12, head, &got));
  if (got < 12) return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(m_file->Size(&size));
  CM_RETURN_IF_ERROR(CheckLayout(head, size));
  const auto* u = reinterpret_cast<const unsigned char*>(head);
  const uint32_t hdrCount = u[4] | (u[5] << 8) | (u[6] << 16) | (uint32_t(u[7]) << 24);
  // The records that count: those of the header count that the file holds.
  const uint64_t n = std::min<uint64_t>(hdrCount, RecordsThatFit(size));
  // Fewer records than this process knows of: the file was cut meanwhile.
  if (n < m_count) return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  const size_t rl = m_header.recordLength;
  if (n + recs.size() > 0xFFFFFFF0ULL) return Status::InvalidArgument("troppi record in " + m_path);
  const uint64_t end = m_header.headerLength + n * rl;  // where the new records go
  Status st;
  // Past the counted records lies the end-of-file mark alone, or nothing.
  // Anything else (a record a killed workstation wrote but never counted, a
  // torn tail) was never data: it is cut off here, before any new record
  // is written, so it can never be counted by this append or a later one.
  char mark = 0;
  if (size > end) {
    CM_RETURN_IF_ERROR(m_file->ReadAt(end, 1, &mark, &got));
    if (got != 1) return Status::Corruption("Archivio troncato mentre era aperto: " + m_path);
  }
  if (size > end + 1 || (size == end + 1 && mark != kEof)) {
    st = m_file->Truncate(end);
    if (st.ok()) st = m_file->WriteAt(end, std::string(1, kEof));
    if (!st.ok()) return st;
    size = end + 1;
    mark = kEof;
  }
  const std::string oldHead(head + 1, 7);  // date and count
  std::string bytes;
  bytes.reserve(recs.size() * rl + 1);
  for (const auto& r : recs) bytes += r;
  bytes.push_back(kEof);
  // Everything but the first byte goes after the old end first: a disk that
  // refuses to grow the file fails here, before a byte of the old file was
  // touched. Then the first byte takes the old end-of-file mark's place.
  // The records reach the disk before the count that makes them visible:
  // after a power cut at any moment no reader finds a count larger than the
  // records behind it.
  bool markTouched = false, headerTouched = false;
  st = m_file->WriteAt(end + 1, std::string_view(bytes).substr(1));
  if (st.ok()) st = m_file->WriteAt(end, std::string_view(bytes).substr(0, 1));
  if (st.ok()) markTouched = true;
  if (st.ok()) st = m_file->Sync();
  if (st.ok()) {
    headerTouched = true;
    st = WriteHeaderCount(static_cast<uint32_t>(n + recs.size()));
    if (st.ok()) st = m_file->Sync();
  }
  if (!st.ok()) {
    // The caller is told the append failed, so none of it may surface
    // later: the old count first, then the old end, while the header lock
    // is still ours.
    if (headerTouched) (void)m_file->WriteAt(1, oldHead);
    (void)m_file->Truncate(size);
    // A disk that refuses even this one byte in place: the file ends right
    // after the records it counts (the end-of-file mark is optional), so no
    // byte of the failed record stays behind for a reader to take.
    if (markTouched && size > end && !m_file->WriteAt(end, std::string(1, mark)).ok()) (void)m_file->Truncate(end);
    (void)m_file->Sync();
    return st;
  }
  uint32_t old = m_count;
  m_count = static_cast<uint32_t>(n + recs.size());
  // Records other processes appended before ours become known too.
  if (n > old) {
    std::string between;
    if (ReadRecords(old + 1, static_cast<uint32_t>(n - old), &between).ok())
      for (uint32_t r = old + 1; r <= n; ++r)
        NotifyStored(r, std::string_view(between).substr((r - old - 1) * rl, rl));
  }
  *first = static_cast<uint32_t>(n + 1);
  for (size_t i = 0; i < recs.size(); ++i) NotifyStored(static_cast<uint32_t>(n + 1 + i), recs[i]);
  return Status::OK();
}

Status Table::ReadMemo(uint32_t block, std::string* text) const {
  text->clear();
  if (block == 0 || !m_memo) return Status::OK();
  char head[8];
  size_t got = 0;
  uint64_t off = uint64_t(block) * m_memoBlockSize;
  CM_RETURN_IF_ERROR(m_memo->ReadAt(off, 8, head, &got));
  if (got < 8) return Status::Corruption("Memo danneggiato: " + MemoPath());
  uint32_t len = Be32(head + 4);
  // The text's length is believed only as far as the file reaches.
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(m_memo->Size(&size));
  if (len > kMaxMemo || off + 8 + len > size) return Status::Corruption("Memo danneggiato: " + MemoPath());
  text->resize(len);
  CM_RETURN_IF_ERROR(m_memo->ReadAt(off + 8, len, text->data(), &got));
  text->resize(got);
  return Status::OK();
}

Status Table::WriteMemo(const std::string& text, uint32_t* block) {
  *block = 0;
  if (text.empty()) return Status::OK();
  if (!m_memo) return Status::InvalidArgument("la tabella non ha campi memo: " + m_path);
  if (text.size() > kMaxMemo) return Status::InvalidArgument("testo troppo lungo");
  CM_RETURN_IF_ERROR(LockHeader());
  char head[4];
  size_t got = 0;
  uint64_t size = 0;
  Status st = m_memo->ReadAt(0, 4, head, &got);
  if (st.ok()) st = m_memo->Size(&size);
  uint32_t next = got == 4 ? Be32(head) : 0;
  uint32_t firstBlock = (kMemoHeader + m_memoBlockSize - 1) / m_memoBlockSize;
  if (next < firstBlock) next = firstBlock;
  std::string data = PutBe32(1) + PutBe32(static_cast<uint32_t>(text.size())) + text;
  uint32_t blocks = static_cast<uint32_t>((data.size() + m_memoBlockSize - 1) / m_memoBlockSize);
  data.resize(size_t(blocks) * m_memoBlockSize, '\0');
  // A next free block far past the end of the file is damage: writing there
  // would make a huge file of nothing.
  const uint64_t endBlock = (std::max<uint64_t>(size, kMemoHeader) + m_memoBlockSize - 1) / m_memoBlockSize;
  if (st.ok() && (next > endBlock || uint64_t(next) + blocks > 0xFFFFFFFFULL))
    st = Status::Corruption("File memo danneggiato (blocco libero oltre la fine): " + MemoPath());
  if (st.ok()) st = m_memo->WriteAt(uint64_t(next) * m_memoBlockSize, data);
  if (st.ok()) st = m_memo->WriteAt(0, PutBe32(next + blocks));
  if (st.ok()) st = m_memo->Sync();
  UnlockHeader();
  if (st.ok()) *block = next;
  return st;
}

std::string Table::HeaderBytes(uint32_t count) const {
  DbfHeader h = m_header;
  h.recordCount = count;
  Date today = m_archive->clock().Today();
  std::string bytes = SerializeHeader(h, today.year, today.month, today.day);
  // Keep any bytes between the field list and the records (Visual FoxPro backlink).
  std::string origHead(h.headerLength, '\0');
  size_t got = 0;
  if (m_file->ReadAt(0, h.headerLength, origHead.data(), &got).ok() && got == h.headerLength) {
    origHead.replace(4, 4, EncodeCount(count));
    origHead[1] = bytes[1], origHead[2] = bytes[2], origHead[3] = bytes[3];
    bytes = origHead;
  }
  return bytes;
}

namespace {

// The file of a table that could not be opened again after a refused
// rename: every operation fails with the same message.
class UnavailableFile : public File {
 public:
  explicit UnavailableFile(std::string path) : m_message("Tabella non disponibile: " + std::move(path)) {}
  Status ReadAt(uint64_t, size_t, char*, size_t* got) override {
    *got = 0;
    return Status::IOError(m_message);
  }
  Status WriteAt(uint64_t, std::string_view) override { return Status::IOError(m_message); }
  Status Size(uint64_t* size) override {
    *size = 0;
    return Status::IOError(m_message);
  }
  Status Info(FileInfo*) override { return Status::IOError(m_message); }
  Status Truncate(uint64_t) override { return Status::IOError(m_message); }
  Status Sync() override { return Status::IOError(m_message); }
  Status TryLock(uint64_t, uint64_t, bool) override { return Status::IOError(m_message); }
  Status Unlock(uint64_t, uint64_t) override { return Status::OK(); }

 private:
  std::string m_message;
};

}  // namespace

Status Table::ReplaceFile(const std::string& bytes, uint32_t count, bool* replaced) {
  *replaced = false;
  std::string tmp = m_path + ".pack~";
  std::unique_ptr<File> f;
  CM_RETURN_IF_ERROR(m_archive->env()->Open(tmp, Env::OpenMode::kCreateTruncate, &f));
  // The new file is held exclusively before it takes the table's name, so no
  // other workstation can open it between the rename and our use of it.
  Status st = f->TryLock(locks::kOpenMode, 1, true);
  if (st.ok()) st = f->WriteAt(0, bytes);
  if (st.ok()) st = f->Sync();
  if (st.ok()) {
    if (m_archive->env()->RenameReplacesOpenFiles()) {
      st = m_archive->env()->Rename(tmp, m_path);
    } else {
      // The table's own handle goes first. Should another workstation open
      // the old file in that moment, the rename is refused: the old file is
      // taken back, whole and exclusive, and the caller is told.
      m_file.reset();
      st = m_archive->env()->Rename(tmp, m_path);
      if (!st.ok()) {
        Status reopened = m_archive->env()->Open(m_path, Env::OpenMode::kReadWrite, &m_file);
        if (!reopened.ok()) {
          // Every later use of this table says so, rather than touching a
          // file it no longer holds.
          m_file = std::make_unique<UnavailableFile>(m_path);
          st = Status::IOError(st.message() + "; " + reopened.message());
        } else {
          reopened = m_file->TryLock(locks::kOpenMode, 1, true);
        }
        if (!reopened.ok()) st = Status::IOError(st.message() + "; uso esclusivo perso: " + reopened.message());
      }
    }
  }
  if (!st.ok()) {
    f.reset();
    (void)m_archive->env()->Remove(tmp);
    return st;
  }
  // The old descriptor closes (and its locks go with it); the header and its
  // fields stay as they were, so every Field that orders and filters point at
  // stays valid.
  m_file = std::move(f);
  m_header.recordCount = count;
  m_count = count;
  m_locked.clear();
  *replaced = true;
  // The rename itself made durable: until the folder is flushed a power cut
  // can bring the old file back.
  return m_archive->env()->SyncDir(FolderOf(m_path));
}

Status Table::Pack() {
  if (!m_exclusive) return Status::InUse("Compattazione possibile solo con uso esclusivo: " + m_path);
  std::string all;
  if (m_count) CM_RETURN_IF_ERROR(ReadRecords(1, m_count, &all));
  size_t rl = m_header.recordLength;
  // Memo blocks stay where they are: the live records keep their block
  // numbers, so the memo file needs no rewrite and a crash at any point
  // leaves a table and memo file that agree. Blocks of removed records are
  // left unused.
  uint32_t live = 0;
  std::string bytes = HeaderBytes(0);
  bytes.reserve(bytes.size() + all.size() + 1);
  for (uint32_t i = 0; i < m_count; ++i) {
    if (all[size_t(i) * rl] == kDeleted) continue;
    bytes.append(all, size_t(i) * rl, rl);
    ++live;
  }
  bytes.replace(4, 4, EncodeCount(live));
  bytes.push_back(kEof);
  bool replaced = false;
  Status st = ReplaceFile(bytes, live, &replaced);
  if (replaced) NotifyRewritten();
  return st;
}

Status Table::Zap() {
  if (!m_exclusive) return Status::InUse("Svuotamento possibile solo con uso esclusivo: " + m_path);
  // The table first: a crash before the memo file is renewed leaves an empty
  // table beside unused memo blocks, never records pointing at missing blocks.
  bool replaced = false;
  Status st = ReplaceFile(HeaderBytes(0) + std::string(1, kEof), 0, &replaced);
  if (replaced) NotifyRewritten();
  CM_RETURN_IF_ERROR(st);
  if (m_memo) {
    std::string head(kMemoHeader, '\0');
    uint32_t firstBlock = (kMemoHeader + m_memoBlockSize - 1) / m_memoBlockSize;
    head.replace(0, 4, PutBe32(firstBlock));
    head[6] = static_cast<char>(m_memoBlockSize >> 8);
    head[7] = static_cast<char>(m_memoBlockSize & 0xFF);
    // Closed before its replacement takes the name (which Windows needs),
    // and opened again whatever the write gave.
    m_memo.reset();
    Status written = WriteFileAtomically(m_archive->env(), MemoPath(), head);
    Status opened = OpenMemo();
    CM_RETURN_IF_ERROR(written);
    CM_RETURN_IF_ERROR(opened);
  }
  return Status::OK();
}

Status Table::ReplaceAll(const std::vector<std::string>& recs) {
  if (!m_exclusive) return Status::InUse("Sostituzione possibile solo con uso esclusivo: " + m_path);
  const size_t rl = m_header.recordLength;
  std::string bytes = HeaderBytes(static_cast<uint32_t>(recs.size()));
  bytes.reserve(bytes.size() + recs.size() * rl + 1);
  for (const std::string& r : recs) {
    if (r.size() != rl) return Status::InvalidArgument("record di lunghezza errata: " + m_path);
    bytes += r;
  }
  bytes.push_back(kEof);
  bool replaced = false;
  Status st = ReplaceFile(bytes, static_cast<uint32_t>(recs.size()), &replaced);
  if (replaced) NotifyRewritten();
  return st;
}

void Table::NotifyStored(uint32_t recno, std::string_view rec) {
  for (auto* o : m_observers) o->OnRecordStored(recno, rec);
}

void Table::NotifyRewritten() {
  for (auto* o : m_observers) o->OnTableRewritten();
}

std::shared_ptr<Order> Table::SharedOrder(const std::string& key, bool descending) const {
  auto it = m_orders.find((descending ? "D" : "A") + key);
  return it == m_orders.end() ? nullptr : it->second.lock();
}

void Table::OfferOrder(const std::string& key, bool descending, const std::shared_ptr<Order>& order) {
  // Orders of views that closed leave their entries expired: drop them.
  for (auto it = m_orders.begin(); it != m_orders.end();) it = it->second.expired() ? m_orders.erase(it) : std::next(it);
  m_orders[(descending ? "D" : "A") + key] = order;
}

}  // namespace cm
