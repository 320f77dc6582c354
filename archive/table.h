#pragma once
// One open table file in this process: its header, its descriptor and its
// operating-system locks. Every Dataset (view) of the file shares one Table,
// so there is one descriptor per file per process and every write through any
// view reaches the orders of all views at once.
//
// Tables are opened through Archive::OpenTable and live while a view holds them.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dbf.h"
#include "archive/env.h"
#include "archive/status.h"

namespace cm {

class Archive;
class Order;

// What a view learns when the table changes under it.
class TableObserver {
 public:
  virtual ~TableObserver() = default;
  // Record recno now holds rec (a new record when recno is past the old count).
  virtual void OnRecordStored(uint32_t recno, std::string_view rec) = 0;
  // The records were rewritten as a whole (pack, empty): rebuild everything.
  virtual void OnTableRewritten() = 0;
};

class Table {
 public:
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  const std::string& path() const { return m_path; }
  bool exclusive() const { return m_exclusive; }
  const DbfHeader& header() const { return m_header; }
  const std::vector<Field>& fields() const { return m_header.fields; }
  // Case-insensitive lookup; nullptr when the table has no such field.
  const Field* FindField(std::string_view name) const;
  Archive& archive() const { return *m_archive; }

  // The number of records known to this process (the header count, kept up
  // to date by our own writes and by Refresh).
  uint32_t RecordCount() const { return m_count; }
  // Rereads the header count and announces records that other processes
  // appended since, so every view's orders include them.
  Status Refresh();

  // Reads record recno (1-based, at most RecordCount()) into *rec.
  Status ReadRecord(uint32_t recno, std::string* rec) const;
  // Reads n consecutive records from first into *buf (n * recordLength bytes).
  Status ReadRecords(uint32_t first, uint32_t n, std::string* buf) const;
  // The same into out, which has room for n * recordLength bytes.
  Status ReadRecordsInto(uint32_t first, uint32_t n, char* out) const;
  // Reads every record in file order, in large pieces, and hands each to
  // visit (record number, bytes, deleted ones included) until visit returns false.
  Status Scan(const std::function<bool(uint32_t recno, std::string_view rec)>& visit) const;
  // A record with every field blank.
  std::string BlankRecord() const;

  // Locks record recno, retrying as the archive says; LockConflict when not granted.
  Status LockRecord(uint32_t recno);
  void UnlockRecord(uint32_t recno);
  bool IsLocked(uint32_t recno) const { return m_locked.count(recno) != 0; }
  // REQUIRES: the caller holds the record lock (or the table exclusively).
  // Stores rec at recno, flushes it, and tells every view. When the write or
  // the flush fails, the old bytes are put back (as far as the disk lets).
  Status WriteRecord(uint32_t recno, const std::string& rec);
  // REQUIRES: the caller holds every record's lock (or the table
  // exclusively), and the record numbers are distinct. Stores each record,
  // then flushes once, and tells every view. When a write or the flush
  // fails, the records already written get their old bytes back (as far as
  // the disk lets) and no view hears of any. A crash or power cut half way
  // is another matter: the records are written one by one, so some may hold
  // their new bytes and the rest their old ones (each record whole or, at
  // a power cut, torn only where old and new differ). A caller whose batch
  // must survive that either journals it or can work it out again.
  Status WriteRecords(const std::vector<std::pair<uint32_t, std::string>>& recs);
  // Appends records under the header lock (retried as the archive says) and
  // tells every view. *first gets the first new recno.
  //
  // The header count is the commit point: the new records go right after
  // the records it counts, and whatever lies past them (a record whose count
  // a killed workstation never wrote, a torn tail) was never acknowledged to
  // anyone and is dropped, so it can never surface later. The records are
  // flushed before the count that makes them visible is written, and the
  // count is flushed in its turn. A failed append leaves the file as it was
  // (with what lay past the count dropped): the bytes after the old end are
  // written first and the old end-of-file mark is overwritten last, so a
  // disk that refuses to grow the file leaves nothing to undo but its length.
  Status AppendRecords(const std::vector<std::string>& recs, uint32_t* first);

  // The header (append) lock held across several steps, so that a check of
  // the file and the append it decides on are one step for every
  // workstation (an "already registered" check and the registration, a
  // bib's uniqueness and the athlete that takes it). AppendRecords and
  // WriteMemo in between take it again without waiting. Counted: every
  // LockHeader that succeeds needs its UnlockHeader. LockConflict when
  // another workstation keeps it past the archive's wait.
  Status LockHeader();
  void UnlockHeader();

  // Memo text of block (0 = none).
  Status ReadMemo(uint32_t block, std::string* text) const;
  // Stores text in a new memo block; *block gets its number (0 for empty text).
  Status WriteMemo(const std::string& text, uint32_t* block);

  // REQUIRES: exclusive. Removes every deleted record through a temporary
  // file renamed over the table.
  Status Pack();
  // REQUIRES: exclusive. Removes every record.
  Status Zap();
  // REQUIRES: exclusive; memo fields of recs blank. Puts recs (whole
  // records of this table) in place of every record at once: the new file
  // is written beside the table and renamed over it, so other readers, and
  // the table after a crash, find either every old record or every new one.
  Status ReplaceAll(const std::vector<std::string>& recs);

  void Attach(TableObserver* o) { m_observers.insert(o); }
  void Detach(TableObserver* o) { m_observers.erase(o); }

  // A built order of a view of this table over key (the key expression's
  // text) in that direction, while some view keeps one; null otherwise. A
  // view that opens with the same key shares its index instead of reading
  // and sorting every record again (the prize window's eighteen views of
  // Arrivi ask for two keys). The table does not own the orders.
  std::shared_ptr<Order> SharedOrder(const std::string& key, bool descending) const;
  void OfferOrder(const std::string& key, bool descending, const std::shared_ptr<Order>& order);

 private:
  friend class Archive;
  Table(Archive* archive, std::string path, bool exclusive);
  Status Open();
  // The header bytes as they stand in the file, with count and today's date.
  std::string HeaderBytes(uint32_t count) const;
  // Writes bytes (a whole table holding count records) to a temporary file,
  // locked exclusively, renamed over the table, and keeps its descriptor.
  // *replaced tells whether the new file took the table's place (a failure
  // after that is a failed flush of the folder).
  Status ReplaceFile(const std::string& bytes, uint32_t count, bool* replaced);
  // Whole records the bytes behind the header hold in a file of size bytes.
  uint64_t RecordsThatFit(uint64_t size) const;
  // Corruption when the first 12 header bytes or the size show that another
  // program cut the file or put another table in its place.
  Status CheckLayout(const char* head12, uint64_t size) const;
  Status WriteHeaderCount(uint32_t count);
  Status OpenMemo();
  std::string MemoPath() const;
  void NotifyStored(uint32_t recno, std::string_view rec);
  void NotifyRewritten();
  Status LockRange(uint64_t off, const std::string& what);

  Archive* m_archive;
  std::string m_path;
  bool m_exclusive;
  std::unique_ptr<File> m_file;
  std::unique_ptr<File> m_memo;
  uint32_t m_memoBlockSize = 64;
  DbfHeader m_header;
  uint32_t m_count = 0;
  std::set<uint32_t> m_locked;
  int m_headerLocks = 0;  // LockHeader calls not yet undone
  std::set<TableObserver*> m_observers;
  std::map<std::string, std::weak_ptr<Order>> m_orders;  // direction and key text -> an order that is built
};

}  // namespace cm
