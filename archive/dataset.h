#pragma once
// A view of one table: its own orders, active order, scope, filter, current
// record and edit buffer. Any number of views may share a table; a write
// through any of them updates the orders of all at once.
//
// Moves, counts, seeks and lists skip deleted records and honour the active
// order, the scope and the filter. A view is at EOF (RecNo() == 0, blank
// fields) after moving past its last record or when it has none.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/expr.h"
#include "archive/order.h"
#include "archive/status.h"
#include "archive/table.h"
#include "archive/value.h"

namespace cm {

enum class OpenMode {
  kStandard,   // shared, exact counting
  kExclusive,  // this view's process alone, exact counting
  kPlain,      // shared, no orders, count taken from the header
};

struct TagSpec {
  std::string name;
  std::string key;  // key expression, e.g. "STR(ID_GRUPPO)+SESSO+NOMINATIVO"
  bool descending = false;
};

class Dataset : private TableObserver {
 public:
  enum class State { kClosed, kBrowse, kInsert, kEdit };

  // A view of the table file at path. reuse: appends first reuse a deleted
  // record that comes first in the active order, and deletions blank the
  // record first. REQUIRES: archive outlives the view.
  Dataset(Archive& archive, std::string path, OpenMode mode = OpenMode::kStandard, bool reuse = false);
  ~Dataset() override;
  Dataset(const Dataset&) = delete;
  Dataset& operator=(const Dataset&) = delete;

  // Opens the table, builds the tags in the order given from every record,
  // makes tag number activeOrder (1-based; 0 = the last one built) active and
  // goes to the first record. A failure names the file and leaves the view closed.
  Status Open(const std::vector<TagSpec>& tags = {}, int activeOrder = 0);
  // Opens several views as Open does, with every order they ask for built
  // in one pass over each table's records, and an order over a key that an
  // open view of the table (or an earlier one in the list) has already
  // shared, not built again. On a failure every view of the list is left
  // closed and the first failure is returned.
  struct Opening {
    Dataset* view;
    std::vector<TagSpec> tags;
    int activeOrder = 0;
  };
  static Status OpenTogether(const std::vector<Opening>& views);
  void Close();
  bool IsOpen() const { return m_table != nullptr; }
  State state() const { return m_state; }
  OpenMode mode() const { return m_mode; }
  const std::string& path() const { return m_path; }
  // REQUIRES: IsOpen().
  const std::vector<Field>& fields() const { return m_table->fields(); }
  const Field* FindField(std::string_view name) const;
  Table* table() const { return m_table.get(); }

  // ---- orders
  // Builds (or rebuilds, replacing one of the same name) a tag and makes it active.
  Status AddTag(const TagSpec& tag);
  // Drops every tag and the temporary order; physical order becomes active.
  void ClearTags();
  // 1-based position of a tag as built; 0 = physical order. Keeps the current record.
  Status SetOrder(int position);
  Status SetOrder(std::string_view tagName);
  // The active order's position; 0 physical; -1 the temporary order.
  int OrderPosition() const { return m_active; }
  std::string OrderName() const;
  // Orders the view by one field, ascending or descending, until another order is chosen.
  Status SetTempOrder(std::string_view field, bool descending);

  // ---- moves
  void GoTop();
  void GoBottom();
  void Skip(long n = 1);
  bool Eof() const { return m_eof; }
  bool Bof() const { return m_bof; }
  uint32_t RecNo() const { return m_recno; }
  // Makes recno current whether or not it passes scope and filter (deleted or
  // missing records give NotFound and leave the view where it was).
  Status GoTo(uint32_t recno);

  // ---- scope, seek, filter, count
  // Restricts the view to the records whose key in the active order begins
  // with key (equals it, for numbers) and goes to the first of them.
  Status SetScope(const Value& key);
  void ClearScope();
  bool HasScope() const { return m_scope.has_value(); }
  // The first visible record whose key equals (text: begins with) key becomes
  // current; on failure the view stays where it was.
  bool Seek(const Value& key);
  // Empty text removes the filter. Sets the filter and goes to the first record passing it.
  Status SetFilter(std::string_view text);
  Status SetFilter(std::shared_ptr<const Expr> filter);
  void ClearFilter() { (void)SetFilter(std::shared_ptr<const Expr>()); }
  const std::shared_ptr<const Expr>& filter() const { return m_filter; }
  // Exact count (visits the records) in standard and exclusive modes; the
  // header's record count in plain mode.
  uint32_t Count();
  // The visible record numbers in view order (what a list shows).
  std::vector<uint32_t> VisibleRecords();
  // Whether the view shows record recno now: live, within the scope and
  // passing the filter (read from the file). Lets a list place a record
  // appended meanwhile without reading every other row again.
  bool Shows(uint32_t recno);
  // Whether record a comes before record b in the active order (record
  // order without one). REQUIRES: both known to the table.
  bool Before(uint32_t a, uint32_t b) const;

  // ---- fields of the current record (or of the edit buffer while editing)
  Value Get(std::string_view field) const;
  std::string Text(std::string_view field) const;
  double Number(std::string_view field) const;
  long long Integer(std::string_view field) const;
  Date DateOf(std::string_view field) const;
  bool Logical(std::string_view field) const;
  bool IsDeleted() const { return !m_rec.empty() && m_rec[0] == kDeleted; }

  // ---- edit buffer
  Status Append();  // a blank buffer for a new record
  Status Edit();    // the current record into the buffer
  // Assigns a field of the buffer (Null blanks it).
  Status Set(std::string_view field, const Value& v);
  // Stores the buffer: a new record is appended (or reuses a deleted one in
  // +reuse mode); an edited record is rewritten under a record lock, with
  // only the fields assigned since Edit() changed. The stored record becomes current.
  //
  // An edit is refused (NotFound, nothing written) when its record was
  // deleted since Edit(), or deleted and then reused for another record by
  // a +reuse append of any workstation. A record is the same record while
  // its identity is: the bytes of its identifier field (ID_GARA in
  // ElencoGare, ID_ATLETA in Atleti, ID_GRUPPO in Gruppi, ID_TROFEO in
  // Trofei, ID_ISCRIZI in Iscritti; see IdentifierField), or of its first
  // field in a table without one, compared under the record lock with the
  // bytes seen at Edit(). Identifiers never change once issued, so only a
  // reuse changes them. Replace and Delete apply the same rule against the
  // record the view shows.
  Status Post();
  void Cancel();

  // ---- direct changes of the current record, each under a record lock
  Status Replace(const std::vector<std::pair<std::string, Value>>& changes);
  // Marks the current record deleted (blanked first in +reuse mode) and moves to the next.
  Status Delete();
  // Direct changes of several records (distinct record numbers) stored with
  // one flush: every record is read, all are locked (each waited for as
  // Replace waits), checked to be the record read (see Post), changed,
  // written, flushed together and unlocked. All the changes are stored or
  // none: a value that does not fit, a lock not granted, a record deleted or
  // reused meanwhile, or a failed write stores nothing, and *failed
  // (optional) gets the record number that stopped it (0 for a failed write
  // or flush). A crash half way can leave part of the batch written (see
  // Table::WriteRecords). The view's current record stays current.
  struct RecordChange {
    uint32_t recno = 0;
    std::vector<std::pair<std::string, Value>> changes;
  };
  Status ReplaceRecords(const std::vector<RecordChange>& changes, uint32_t* failed = nullptr);

  // ---- whole table (exclusive use)
  Status Pack();
  Status Zap();

  // Appends a copy of every live record of the table file at path that passes
  // condition (empty = all), field by field where the names agree. The file
  // is read as it is on disk now, in record order, in large pieces; the new
  // records are written in one append.
  Status AppendFrom(const std::string& path, std::string_view condition);
  // The same with the condition as an expression tree (null = all): the form
  // to use when a value in the condition comes from a user or a table.
  Status AppendFrom(const std::string& path, const std::shared_ptr<const Expr>& condition);
  // The same copies put in place of every record of this table at once
  // (exclusive use; Table::ReplaceAll): readers find the old records or the
  // new ones, never a mixture or an empty table in between.
  Status ReplaceAllFrom(const std::string& path, const std::shared_ptr<const Expr>& condition);
  // Writes a new table at destPath with this table's fields (memo fields left
  // out): one record for each run of equal keys of the active order, carrying
  // the first record of the run that passes condition, with sumFields summed
  // over the run's records that pass it.
  Status Total(const std::string& destPath, const std::vector<std::string>& sumFields,
               std::string_view condition);
  // The first live record of the file, in file order, that passes cond,
  // whatever this view's order, scope and filter; read afresh from the file,
  // so another workstation's latest change counts. 0 when there is none.
  uint32_t FindFirst(const std::shared_ptr<const Expr>& cond);
  // The largest value of a numeric field over every record of the file,
  // deleted ones included (0 for an empty table): identifiers are issued above it.
  double HighestValue(std::string_view field);
  // The values of fields for every visible record, in view order.
  std::vector<std::vector<Value>> Values(const std::vector<std::string>& fields);

  // ---- saved state
  struct SavedState {
    int order = 0;
    std::optional<std::string> scope;
    std::shared_ptr<const Expr> filter;
    uint32_t recno = 0;
    std::shared_ptr<Order> temp;
  };
  SavedState SaveState() const;
  void RestoreState(const SavedState& s);

 private:
  // Open's first part: the table opened, the tags set up, each order it
  // must build itself (and offers to the table's other views) added to
  // *build, unbuilt. The view is not yet positioned.
  Status OpenUnbuilt(const std::vector<TagSpec>& tags, int activeOrder, std::vector<Order*>* build);
  void OnRecordStored(uint32_t recno, std::string_view rec) override;
  void OnTableRewritten() override;

  Order* Active() const;
  size_t Lo() const;
  size_t Hi() const;
  uint32_t RecAt(size_t pos) const;
  size_t PosOf(uint32_t recno) const;
  // Reads recno into *rec and tells whether the view shows it.
  // today: what DATE() stands for, taken once per operation (FilterToday()).
  bool Visible(uint32_t recno, std::string* rec, const Date& today) const;
  bool PassesFilter(std::string_view rec, const Date& today) const;
  Date FilterToday() const;
  void SetCurrent(uint32_t recno, std::string rec);
  void SetEof();
  uint32_t NextVisibleAfter(uint32_t recno) const;
  Status WriteMemos(std::string* rec);
  // The records AppendFrom and ReplaceAllFrom copy from the file at path.
  Status CopyFrom(const std::string& path, const std::shared_ptr<const Expr>& cond, std::vector<std::string>* out);
  Status StoreIntoLocked(uint32_t recno, const std::string& rec);
  Status DeletedMeanwhile() const;
  // The bytes that say which record rec is (see Post).
  std::string_view IdentityOf(std::string_view rec) const;
  // DeletedMeanwhile when fresh (read under the lock) is deleted, or no
  // longer the record whose identity was seen.
  Status CheckSameRecord(std::string_view seenIdentity, std::string_view fresh) const;

  Archive& m_archive;
  std::string m_path;
  OpenMode m_mode;
  bool m_reuse;
  std::shared_ptr<Table> m_table;
  std::vector<std::shared_ptr<Order>> m_tags;
  std::shared_ptr<Order> m_temp;
  int m_active = 0;
  std::optional<std::string> m_scope;
  std::shared_ptr<const Expr> m_filter;
  std::unique_ptr<BoundExpr> m_bound;

  uint32_t m_recno = 0;
  std::string m_rec;  // current record bytes (blank at EOF)
  bool m_eof = true;
  bool m_bof = true;

  State m_state = State::kClosed;
  std::string m_buffer;
  uint32_t m_editRecno = 0;  // the record being edited (State::kEdit)
  std::string m_editIdentity;  // its identity at Edit()
  const Field* m_identity = nullptr;  // the field that identifies a record
  std::set<const Field*> m_dirty;
  std::map<const Field*, std::string> m_memoText;
};

}  // namespace cm
