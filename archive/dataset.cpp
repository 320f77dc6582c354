/*
 * Keeps a navigable view over one table of an Archive: a cursor holding the current record number
 * and its bytes, an active order (a named tag, a temporary one-field order, or plain record
 * order), an optional key scope and an optional filter bound to the table's fields. Moves such as
 * GoTop, Skip and Seek walk the active order's positions between Lo() and Hi() and stop only on
 * records that are not deleted and pass the filter. Changes go through an edit buffer (Append or
 * Edit, then Set, then Post or Cancel) or straight through Replace, ReplaceRecords and Delete.
 * Each of these locks the record, rereads it and compares the identity field with what the view
 * saw before writing. OnRecordStored and OnTableRewritten keep the orders and the current record
 * in step with writes and rewrites of the table.
 */
#include "archive/dataset.h"

#include <algorithm>
#include <cstring>

#include "archive/codepage.h"
#include "archive/schemas.h"

namespace cm {

// reuse turns on +reuse mode: Delete blanks a record's fields as well as marking it, and Post of a
// new record may land on a deleted record instead of appending.
Dataset::Dataset(Archive& archive, std::string path, OpenMode mode, bool reuse)
    : m_archive(archive), m_path(std::move(path)), m_mode(mode), m_reuse(reuse) {}

// Close detaches the view from its table and drops every order, filter and buffer.
Dataset::~Dataset() { Close(); }

// A single view goes through the same path as several, so its new orders are built in one pass and
// a failure leaves it closed.
Status Dataset::Open(const std::vector<TagSpec>& tags, int activeOrder) {
  return OpenTogether({{this, tags, activeOrder}});
}

// Each view is opened first without building its new orders. Those orders are then grouped per
// table so that BuildAll reads each table's records once for all of them. Only after every build
// succeeds is each view put on its first visible record.
Status Dataset::OpenTogether(const std::vector<Opening>& views) {
  // The orders still to build, per table: every one in a single pass over
  // that table's records.
  std::vector<std::pair<Table*, std::vector<Order*>>> builds;
  Status st;
  for (const Opening& v : views) {
    std::vector<Order*> build;
    st = v.view->OpenUnbuilt(v.tags, v.activeOrder, &build);
    if (!st.ok()) break;
    // Groups are keyed by the Table pointer, so views that OpenTable hands the same Table object
    // share one group and one pass.
    auto it = std::find_if(builds.begin(), builds.end(), [&](const auto& b) { return b.first == v.view->m_table.get(); });
    if (it == builds.end()) it = builds.insert(builds.end(), {v.view->m_table.get(), {}});
    it->second.insert(it->second.end(), build.begin(), build.end());
  }
  for (const auto& [table, orders] : builds) {
    // Once a step has failed, the remaining builds are skipped; st carries the first failure out.
    if (!st.ok()) break;
    if (!orders.empty()) st = Order::BuildAll(*table, orders);
  }
  if (!st.ok()) {
    // Every view in the list is closed, including those that opened fine, so none is left with
    // orders that were never built.
    for (const Opening& v : views) v.view->Close();
    return st;
  }
  for (const Opening& v : views) v.view->GoTop();
  return Status::OK();
}

// Opens the table and parses every tag, but only collects the orders that still need building into
// *build; positions in those orders are not usable until the caller builds them. Any failure
// closes the view again.
Status Dataset::OpenUnbuilt(const std::vector<TagSpec>& tags, int activeOrder, std::vector<Order*>* build) {
  Close();
  std::shared_ptr<Table> t;
  // The table is opened for exclusive use only when the view's mode is kExclusive.
  CM_RETURN_IF_ERROR(m_archive.OpenTable(m_path, m_mode == OpenMode::kExclusive, &t));
  m_table = std::move(t);
  m_table->Attach(this);
  m_state = State::kBrowse;
  {
    // The table's name is its file name without folder and extension.
    std::string name = m_path.substr(m_path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    m_identity = m_table->FindField(IdentifierField(name));
    // When no field matches the name, the first field stands in as the identity that
    // CheckSameRecord compares.
    if (!m_identity) m_identity = &m_table->fields().front();
  }
  for (const auto& tag : tags) {
    std::shared_ptr<const KeyExpr> key;
    Status st = KeyExpr::Parse(tag.key, m_table->fields(), &key);
    if (!st.ok()) {
      Close();
      return st;
    }
    // Another view's order over the same key serves as it is (or as it
    // will be once the pass that builds it is over).
    if (std::shared_ptr<Order> same = m_table->SharedOrder(tag.key, tag.descending)) {
      m_tags.push_back(std::make_shared<Order>(tag.name, *same));
      continue;
    }
    m_tags.push_back(std::make_shared<Order>(tag.name, key, tag.descending));
    // The raw pointer stays valid because m_tags owns the order for as long as the view is open.
    build->push_back(m_tags.back().get());
    // Offered to the table so a later view asking for the same key and direction can share it
    // through SharedOrder.
    m_table->OfferOrder(tag.key, tag.descending, m_tags.back());
  }
  // A valid 1-based activeOrder is kept; anything else selects the last tag. Example: with 3 tags,
  // 2 gives 2 and 0 gives 3. With no tags m_active stays at the 0 that Close set.
  if (!m_tags.empty()) m_active = activeOrder > 0 && activeOrder <= int(m_tags.size()) ? activeOrder : int(m_tags.size());
  return Status::OK();
}

// Calling it on a view that is already closed only resets fields again. It leaves the view at EOF
// and BOF with record number 0.
void Dataset::Close() {
  if (m_table) m_table->Detach(this);
  m_table.reset();
  m_identity = nullptr;
  m_tags.clear();
  m_temp.reset();
  m_active = 0;
  m_scope.reset();
  m_filter.reset();
  m_bound.reset();
  m_state = State::kClosed;
  m_recno = 0;
  m_rec.clear();
  m_eof = m_bof = true;
  m_dirty.clear();
  m_memoText.clear();
}

const Field* Dataset::FindField(std::string_view name) const {
  // A closed view knows no fields.
  return m_table ? m_table->FindField(name) : nullptr;
}

// ------------------------------------------------------------------ orders

Status Dataset::AddTag(const TagSpec& tag) {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  std::shared_ptr<const KeyExpr> key;
  CM_RETURN_IF_ERROR(KeyExpr::Parse(tag.key, m_table->fields(), &key));
  // Unlike the orders from OpenUnbuilt, this one is built at once, so a build failure leaves the
  // tag list unchanged.
  auto order = std::make_shared<Order>(tag.name, key, tag.descending);
  CM_RETURN_IF_ERROR(order->Build(*m_table));
  // A tag with the same name is replaced in place and becomes active; a new name is appended and
  // becomes active.
  auto it = std::find_if(m_tags.begin(), m_tags.end(), [&](const auto& o) { return o->name() == tag.name; });
  if (it != m_tags.end()) {
    *it = order;
    m_active = static_cast<int>(it - m_tags.begin()) + 1;
  } else {
    m_tags.push_back(order);
    m_active = static_cast<int>(m_tags.size());
  }
  // The scope was encoded for the previous active order's key, so it is dropped whenever the
  // active order may change.
  m_scope.reset();
  return Status::OK();
}

// Leaves the view in plain record-number order.
void Dataset::ClearTags() {
  m_tags.clear();
  m_temp.reset();
  m_active = 0;
  m_scope.reset();
}

Status Dataset::SetOrder(int position) {
  // 0 means plain record order. -1 is refused here, since the temporary order is selected only
  // through SetTempOrder.
  if (position < 0 || position > int(m_tags.size())) return Status::InvalidArgument("ordine inesistente");
  // The scope survives only when the order does not actually change.
  if (position != m_active) m_scope.reset();
  m_active = position;
  return Status::OK();
}

Status Dataset::SetOrder(std::string_view name) {
  // Names are matched byte for byte, and the found index becomes a 1-based position.
  for (size_t i = 0; i < m_tags.size(); ++i)
    if (m_tags[i]->name() == name) return SetOrder(static_cast<int>(i) + 1);
  return Status::InvalidArgument("ordine inesistente: " + std::string(name));
}

std::string Dataset::OrderName() const {
  Order* o = Active();
  return o ? o->name() : std::string();
}

Status Dataset::SetTempOrder(std::string_view field, bool descending) {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  const Field* f = m_table->FindField(field);
  // Memo fields hold only block numbers, so they cannot serve as sort keys.
  if (!f || f->type == 'M') return Status::InvalidArgument("campo non ordinabile: " + std::string(field));
  auto order = std::make_shared<Order>(f->name, KeyExpr::ForField(*f), descending);
  CM_RETURN_IF_ERROR(order->Build(*m_table));
  m_temp = order;
  // -1 selects m_temp. It sits apart from m_tags, so ClearTags and tag positions do not count it.
  m_active = -1;
  m_scope.reset();
  return Status::OK();
}

// -1 maps to the temporary order and 1..n to the tags. Anything else yields null, meaning
// positions are record numbers minus one.
Order* Dataset::Active() const {
  if (m_active == -1) return m_temp.get();
  if (m_active >= 1 && m_active <= int(m_tags.size())) return m_tags[m_active - 1].get();
  return nullptr;
}

// ------------------------------------------------------------------ positions

size_t Dataset::Lo() const {
  // Lo and Hi bound the half-open range of positions the moves walk. That range is the scope's key
  // range in the active order, or the whole order, or 0..RecordCount with no order, where a scope
  // has no effect.
  Order* o = Active();
  if (o && m_scope) return o->Range(*m_scope).first;
  return 0;
}

size_t Dataset::Hi() const {
  Order* o = Active();
  if (!o) return m_table ? m_table->RecordCount() : 0;
  if (m_scope) return o->Range(*m_scope).second;
  return o->size();
}

uint32_t Dataset::RecAt(size_t pos) const {
  Order* o = Active();
  // Without an order, position p is record p + 1: position 0 is record 1.
  return o ? o->At(pos) : static_cast<uint32_t>(pos + 1);
}

size_t Dataset::PosOf(uint32_t recno) const {
  Order* o = Active();
  // The inverse of RecAt: with no order, record 5 is at position 4.
  return o ? o->PositionOf(recno) : static_cast<size_t>(recno - 1);
}

// The clock is read only when a filter is bound, and callers read it once per walk rather than
// once per record.
Date Dataset::FilterToday() const { return m_bound ? m_archive.clock().Today() : Date{}; }

bool Dataset::PassesFilter(std::string_view rec, const Date& today) const {
  return !m_bound || m_bound->Eval(rec, today);
}

// A record that cannot be read, carries the deletion flag in byte 0 or fails the filter is skipped
// by every move.
bool Dataset::Visible(uint32_t recno, std::string* rec, const Date& today) const {
  if (!m_table->ReadRecord(recno, rec).ok()) return false;
  if ((*rec)[0] == kDeleted) return false;
  return PassesFilter(*rec, today);
}

void Dataset::SetCurrent(uint32_t recno, std::string rec) {
  m_recno = recno;
  m_rec = std::move(rec);
  // Landing on a record clears both EOF and BOF.
  m_eof = m_bof = false;
}

void Dataset::SetEof() {
  m_recno = 0;
  // At EOF the record is blank rather than empty, so field reads return blank values; the caller
  // decides m_bof.
  m_rec = m_table ? m_table->BlankRecord() : std::string();
  m_eof = true;
}

// ------------------------------------------------------------------ moves

void Dataset::GoTop() {
  if (!m_table) return;
  (void)m_table->Refresh();
  const Date today = FilterToday();
  std::string rec;
  for (size_t p = Lo(), hi = Hi(); p < hi; ++p) {
    uint32_t r = RecAt(p);
    if (Visible(r, &rec, today)) {
      SetCurrent(r, std::move(rec));
      return;
    }
  }
  // No visible record: EOF and BOF are both set, as for an empty table.
  SetEof();
  m_bof = true;
}

void Dataset::GoBottom() {
  if (!m_table) return;
  (void)m_table->Refresh();
  const Date today = FilterToday();
  std::string rec;
  // Walks positions from Hi() - 1 down to Lo() and stops on the first visible record.
  for (size_t p = Hi(), lo = Lo(); p > lo; --p) {
    uint32_t r = RecAt(p - 1);
    if (Visible(r, &rec, today)) {
      SetCurrent(r, std::move(rec));
      return;
    }
  }
  SetEof();
  m_bof = true;
}

void Dataset::Skip(long n) {
  if (!m_table) return;
  std::string rec;
  // Skip(0) only rereads the current record, picking up changes made elsewhere; it moves nothing.
  if (n == 0) {
    if (m_recno && m_table->ReadRecord(m_recno, &rec).ok()) m_rec = rec;
    return;
  }
  // At EOF (record 0) a forward skip stays put. A backward one first lands on the last visible
  // record, which counts as one step. Example: Skip(-3) at EOF is GoBottom, then Skip(-2).
  if (m_recno == 0) {
    if (n < 0) {
      GoBottom();
      if (!m_eof) Skip(n + 1);
    }
    return;
  }
  size_t lo = Lo(), hi = Hi();
  size_t pos = PosOf(m_recno);
  const Date today = FilterToday();
  while (n > 0) {
    bool moved = false;
    for (size_t p = pos + 1; p < hi; ++p) {
      // A current record lying before the scope restarts the walk at Lo(). Example: with lo 10 and
      // pos 3, position 10 is checked first.
      if (p < lo) continue;
      uint32_t r = RecAt(p);
      if (Visible(r, &rec, today)) {
        SetCurrent(r, std::move(rec));
        pos = p;
        moved = true;
        break;
      }
    }
    if (!moved) {
      // Running past the last visible record leaves EOF set with BOF cleared.
      SetEof();
      m_bof = false;
      return;
    }
    --n;
  }
  while (n < 0) {
    bool moved = false;
    // A current record lying beyond the scope restarts the walk at Hi(). Example: with hi 20 and
    // pos 25, position 19 is checked first.
    for (size_t p = std::min(pos, hi); p > lo; --p) {
      uint32_t r = RecAt(p - 1);
      if (Visible(r, &rec, today)) {
        SetCurrent(r, std::move(rec));
        pos = p - 1;
        moved = true;
        break;
      }
    }
    if (!moved) {
      m_bof = true;  // stays on the first record
      return;
    }
    ++n;
  }
}

Status Dataset::GoTo(uint32_t recno) {
  // GoTo ignores order, scope and filter and refuses only deleted records. It refreshes only when
  // the number lies beyond the record count known so far.
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  if (recno > m_table->RecordCount()) (void)m_table->Refresh();
  std::string rec;
  CM_RETURN_IF_ERROR(m_table->ReadRecord(recno, &rec));
  if (rec[0] == kDeleted) return Status::NotFound("record cancellato");
  SetCurrent(recno, std::move(rec));
  return Status::OK();
}

// Returns the next visible record after recno in the active order, or 0 if there is none. Delete
// uses it to decide where to land.
uint32_t Dataset::NextVisibleAfter(uint32_t recno) const {
  size_t lo = Lo(), hi = Hi();
  const Date today = FilterToday();
  std::string rec;
  for (size_t p = PosOf(recno) + 1; p < hi; ++p) {
    if (p < lo) continue;
    uint32_t r = RecAt(p);
    if (r != recno && Visible(r, &rec, today)) return r;
  }
  return 0;
}

// ------------------------------------------------------------------ scope, seek, filter, count

Status Dataset::SetScope(const Value& key) {
  // The scope is the value encoded as the active order's key; Shows treats it as a prefix of each
  // record's key.
  Order* o = Active();
  if (!o) return Status::InvalidArgument("ambito senza ordine attivo: " + m_path);
  std::string k;
  CM_RETURN_IF_ERROR(o->key().ValueKey(key, &k));
  m_scope = std::move(k);
  GoTop();
  return Status::OK();
}

void Dataset::ClearScope() {
  m_scope.reset();
  GoTop();
}

// Returns false and leaves the cursor where it was when no visible record has the key.
bool Dataset::Seek(const Value& key) {
  Order* o = Active();
  if (!m_table || !o) return false;
  (void)m_table->Refresh();
  std::string k;
  if (!o->key().ValueKey(key, &k).ok()) return false;
  // When a scope is set, the key range is narrowed to it. Example: key range [4, 9) and scope [6,
  // 20) leave [6, 9); disjoint ranges leave first >= last and nothing is read.
  auto [first, last] = o->Range(k);
  if (m_scope) {
    auto [slo, shi] = o->Range(*m_scope);
    first = std::max(first, slo);
    last = std::min(last, shi);
  }
  const Date today = FilterToday();
  std::string rec;
  for (size_t p = first; p < last; ++p) {
    uint32_t r = o->At(p);
    if (Visible(r, &rec, today)) {
      SetCurrent(r, std::move(rec));
      return true;
    }
  }
  return false;
}

Status Dataset::SetFilter(std::string_view text) {
  std::shared_ptr<const Expr> e;
  CM_RETURN_IF_ERROR(ParseFilter(text, &e));
  return SetFilter(std::move(e));
}

Status Dataset::SetFilter(std::shared_ptr<const Expr> filter) {
  if (!m_table) {
    // A view that failed to open keeps no filter: it shows nothing anyway.
    return Status::OK();
  }
  std::unique_ptr<BoundExpr> bound;
  // Binding happens before anything is replaced, so a filter that does not bind leaves the
  // previous one in force. A null filter clears it.
  if (filter) CM_RETURN_IF_ERROR(BoundExpr::Bind(filter, m_table->fields(), &bound));
  m_filter = std::move(filter);
  m_bound = std::move(bound);
  GoTop();
  return Status::OK();
}

uint32_t Dataset::Count() {
  if (!m_table) return 0;
  (void)m_table->Refresh();
  // A kPlain view counts every record, deleted ones included, and ignores the filter.
  if (m_mode == OpenMode::kPlain) return m_table->RecordCount();
  const Date today = FilterToday();
  uint32_t n = 0;
  if (m_scope && Active()) {
    std::string rec;
    // With a scope, only the scope's positions in the active order are read, record by record.
    for (size_t p = Lo(), hi = Hi(); p < hi; ++p)
      if (Visible(RecAt(p), &rec, today)) ++n;
    return n;
  }
  // Without a scope the order does not matter: read the file in big pieces.
  (void)m_table->Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] != kDeleted && PassesFilter(rec, today)) ++n;
    return true;
  });
  return n;
}

// Returns the visible records in active-order sequence, honouring scope and filter.
std::vector<uint32_t> Dataset::VisibleRecords() {
  std::vector<uint32_t> out;
  if (!m_table) return out;
  (void)m_table->Refresh();
  const Date today = FilterToday();
  std::string rec;
  if (m_scope && Active()) {
    for (size_t p = Lo(), hi = Hi(); p < hi; ++p) {
      uint32_t r = RecAt(p);
      if (Visible(r, &rec, today)) out.push_back(r);
    }
    return out;
  }
  // The whole table: read it in big pieces in file order, then follow the order.
  const uint32_t count = m_table->RecordCount();
  // Indexed by record number, with slot 0 unused. A record number beyond count, seen through the
  // order, stays hidden by the check below.
  std::vector<bool> visible(size_t(count) + 1, false);
  (void)m_table->Scan([&](uint32_t r, std::string_view rec) {
    visible[r] = rec[0] != kDeleted && PassesFilter(rec, today);
    return true;
  });
  for (size_t p = 0, hi = Hi(); p < hi; ++p) {
    uint32_t r = RecAt(p);
    if (r <= count && visible[r]) out.push_back(r);
  }
  return out;
}

// ------------------------------------------------------------------ fields

Value Dataset::Get(std::string_view name) const {
  // While inserting or editing, fields are read from the buffer, so values set but not yet posted
  // are seen. A closed view, whose record is empty, gives null values.
  const Field* f = FindField(name);
  if (!f) return Value();
  const std::string& rec = (m_state == State::kInsert || m_state == State::kEdit) ? m_buffer : m_rec;
  if (rec.empty()) return Value();
  // A memo field stores a block number. Unposted memo text is returned as set; otherwise the block
  // is read and converted from Windows-1252 to UTF-8.
  if (f->type == 'M') {
    auto it = m_memoText.find(f);
    if (it != m_memoText.end() && (m_state == State::kInsert || m_state == State::kEdit)) return Value(it->second);
    std::string text;
    (void)m_table->ReadMemo(static_cast<uint32_t>(DecodeField(*f, rec).number()), &text);
    return Value(Cp1252ToUtf8(text));
  }
  return DecodeField(*f, rec);
}

std::string Dataset::Text(std::string_view f) const {
  Value v = Get(f);
  // Anything other than text reads as an empty string.
  return v.type() == Value::Type::kText ? v.text() : std::string();
}
double Dataset::Number(std::string_view f) const { return Get(f).number(); }
long long Dataset::Integer(std::string_view f) const { return Get(f).integer(); }
Date Dataset::DateOf(std::string_view f) const { return Get(f).date(); }
bool Dataset::Logical(std::string_view f) const { return Get(f).logical(); }

// ------------------------------------------------------------------ edit buffer

Status Dataset::Append() {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  // The buffer starts as a blank record. The cursor does not move until Post writes it.
  m_buffer = m_table->BlankRecord();
  m_dirty.clear();
  m_memoText.clear();
  m_state = State::kInsert;
  return Status::OK();
}

Status Dataset::Edit() {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  if (m_recno == 0) return Status::NotFound("nessun record corrente in " + m_path);
  std::string rec;
  // The current record is reread so the buffer starts from the file's bytes. Its number and
  // identity are kept so Post can find and check it even after the view has moved.
  CM_RETURN_IF_ERROR(m_table->ReadRecord(m_recno, &rec));
  m_rec = rec;
  m_buffer = std::move(rec);
  m_editRecno = m_recno;
  m_editIdentity = IdentityOf(m_rec);
  m_dirty.clear();
  m_memoText.clear();
  m_state = State::kEdit;
  return Status::OK();
}

Status Dataset::Set(std::string_view name, const Value& v) {
  if (m_state != State::kInsert && m_state != State::kEdit)
    return Status::InvalidArgument("nessun record in modifica in " + m_path);
  const Field* f = FindField(name);
  if (!f) return Status::NotFound("campo inesistente: " + std::string(name));
  // Memo text waits in m_memoText until Post writes it as a new block; null stores empty text.
  if (f->type == 'M') {
    if (!v.isNull() && v.type() != Value::Type::kText) return Status::InvalidArgument("valore non di testo per " + f->name);
    m_memoText[f] = v.isNull() ? std::string() : v.text();
    m_dirty.insert(f);
    return Status::OK();
  }
  // Other fields are encoded straight into the buffer. m_dirty records which ones Post must copy
  // onto the fresh record.
  CM_RETURN_IF_ERROR(EncodeField(*f, v, m_buffer.data()));
  m_dirty.insert(f);
  return Status::OK();
}

// Each pending memo is converted to Windows-1252 and written as a new block. Its number goes into
// the record as 4 little-endian bytes in a 4-byte field, or as a number at the field's width with
// no decimals otherwise. Example: block 0x01020304 is stored as bytes 04 03 02 01.
Status Dataset::WriteMemos(std::string* rec) {
  for (auto& [f, text] : m_memoText) {
    uint32_t block = 0;
    CM_RETURN_IF_ERROR(m_table->WriteMemo(Utf8ToCp1252(text), &block));
    if (f->length == 4) {
      for (int k = 0; k < 4; ++k) (*rec)[f->offset + k] = static_cast<char>((block >> (8 * k)) & 0xFF);
    } else {
      // Block 0 is stored as blanks; a number that does not fit the width is refused.
      auto s = block ? FormatNumber(block, f->length, 0) : std::optional<std::string>(std::string(f->length, ' '));
      if (!s) return Status::InvalidArgument("numero di blocco memo troppo grande per il campo " + f->name);
      memcpy(rec->data() + f->offset, s->data(), f->length);
    }
  }
  return Status::OK();
}

Status Dataset::DeletedMeanwhile() const {
  // A change stored into a deleted record would be reported done and never
  // be seen again.
  return Status::NotFound("Record cancellato da altro utente, modifica non eseguita: " + m_path);
}

// The returned view points into rec, so it is valid only while rec is unchanged. Replace and
// Delete copy it into a string before locking.
std::string_view Dataset::IdentityOf(std::string_view rec) const {
  return rec.substr(m_identity->offset, m_identity->length);
}

// Checked with the record locked and freshly read: deletion first, then whether the identity field
// still holds the bytes seen before.
Status Dataset::CheckSameRecord(std::string_view seenIdentity, std::string_view fresh) const {
  if (fresh[0] == kDeleted) return DeletedMeanwhile();
  // Deleted and taken by a new record meanwhile: the change was meant for
  // the old one, and written here it would land on someone else's data.
  if (IdentityOf(fresh) != seenIdentity)
    return Status::NotFound("Record cancellato o sostituito da altro utente, modifica non eseguita: " + m_path);
  return Status::OK();
}

// The lock is released whether or not the write succeeds.
Status Dataset::StoreIntoLocked(uint32_t recno, const std::string& rec) {
  Status st = m_table->WriteRecord(recno, rec);
  m_table->UnlockRecord(recno);
  return st;
}

Status Dataset::Post() {
  if (m_state != State::kInsert && m_state != State::kEdit)
    return Status::InvalidArgument("nessun record in modifica in " + m_path);
  if (m_state == State::kEdit) {
    // The record the buffer was taken from, wherever the view has moved since.
    uint32_t r = m_editRecno;
    // From the lock onwards, every failure path releases the lock. The state stays kEdit, so the
    // caller can Post again or Cancel.
    CM_RETURN_IF_ERROR(m_table->LockRecord(r));
    std::string fresh;
    Status st = m_table->ReadRecord(r, &fresh);
    if (st.ok()) st = CheckSameRecord(m_editIdentity, fresh);
    if (st.ok()) {
      // Only the fields this window changed: another workstation's change to
      // the other fields since Edit() is kept.
      for (const Field* f : m_dirty)
        if (f->type != 'M') memcpy(fresh.data() + f->offset, m_buffer.data() + f->offset, f->length);
      st = WriteMemos(&fresh);
    }
    if (st.ok()) st = StoreIntoLocked(r, fresh);
    else m_table->UnlockRecord(r);
    if (!st.ok()) return st;
    m_state = State::kBrowse;
    SetCurrent(r, fresh);
    m_dirty.clear();
    m_memoText.clear();
    return Status::OK();
  }
  std::string rec = m_buffer;
  // The buffer is copied so a failure leaves the edit buffer as Set left it; byte 0 is marked
  // live.
  rec[0] = kLive;
  if (m_reuse) {
    // The record first in the active order (deleted ones included) that
    // passes the filter: when it is deleted, the new record goes there.
    std::string cand;
    uint32_t target = 0;
    const Date today = FilterToday();
    Order* o = Active();
    size_t n = o ? o->size() : m_table->RecordCount();
    // Only the first position whose record passes the filter is considered. If it is live, nothing
    // is reused and the record is appended.
    for (size_t p = 0; p < n; ++p) {
      uint32_t r = o ? o->At(p) : static_cast<uint32_t>(p + 1);
      // A read failure ends the search, and the record is appended.
      if (!m_table->ReadRecord(r, &cand).ok()) break;
      if (!PassesFilter(cand, today)) continue;
      if (cand[0] == kDeleted) target = r;
      break;
    }
    if (target) {
      // The candidate is reread under the lock, since another workstation may have reused it
      // between the search and the lock.
      CM_RETURN_IF_ERROR(m_table->LockRecord(target));
      Status st = m_table->ReadRecord(target, &cand);
      if (st.ok() && cand[0] == kDeleted) {
        st = WriteMemos(&rec);
        if (st.ok()) st = StoreIntoLocked(target, rec);
        else m_table->UnlockRecord(target);
        if (!st.ok()) return st;
        m_state = State::kBrowse;
        SetCurrent(target, rec);
        m_dirty.clear();
        m_memoText.clear();
        return Status::OK();
      }
      m_table->UnlockRecord(target);  // taken by another workstation meanwhile: append
    }
  }
  CM_RETURN_IF_ERROR(WriteMemos(&rec));
  uint32_t first = 0;
  // AppendRecords reports the number given to the new record, which becomes current.
  CM_RETURN_IF_ERROR(m_table->AppendRecords({rec}, &first));
  m_state = State::kBrowse;
  SetCurrent(first, rec);
  m_dirty.clear();
  m_memoText.clear();
  return Status::OK();
}

void Dataset::Cancel() {
  if (m_state == State::kInsert || m_state == State::kEdit) m_state = State::kBrowse;
  m_dirty.clear();
  m_memoText.clear();
  // Skip(0) rereads the current record, so m_rec shows the file as it is now.
  if (m_recno) Skip(0);
}

// ------------------------------------------------------------------ direct changes

Status Dataset::Replace(const std::vector<std::pair<std::string, Value>>& changes) {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  if (m_recno == 0) return Status::NotFound("nessun record corrente in " + m_path);
  // Writes the changes straight into the current record, with no edit buffer; memo fields are
  // refused.
  uint32_t r = m_recno;
  // Check every value first, so a refused value leaves the record untouched.
  std::string probe = m_table->BlankRecord();
  for (const auto& [name, v] : changes) {
    const Field* f = FindField(name);
    if (!f) return Status::NotFound("campo inesistente: " + name);
    if (f->type == 'M') return Status::InvalidArgument("campo memo: usare Edit/Post");
    CM_RETURN_IF_ERROR(EncodeField(*f, v, probe.data()));
  }
  const std::string seen(IdentityOf(m_rec));
  CM_RETURN_IF_ERROR(m_table->LockRecord(r));
  std::string fresh;
  Status st = m_table->ReadRecord(r, &fresh);
  if (st.ok()) st = CheckSameRecord(seen, fresh);
  if (st.ok())
    for (const auto& [name, v] : changes) (void)EncodeField(*FindField(name), v, fresh.data());
  if (st.ok()) st = StoreIntoLocked(r, fresh);
  else m_table->UnlockRecord(r);
  if (!st.ok()) return st;
  SetCurrent(r, fresh);
  return Status::OK();
}

// On failure *failed holds the number of the record at fault. It stays 0 on success and when only
// the final write fails.
Status Dataset::ReplaceRecords(const std::vector<RecordChange>& changes, uint32_t* failed) {
  if (failed) *failed = 0;
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  auto stop = [&](uint32_t recno, Status st) {
    if (failed) *failed = recno;
    return st;
  };
  // Every value is checked first, so a refused one leaves every record untouched.
  std::string probe = m_table->BlankRecord();
  for (const RecordChange& c : changes) {
    for (const auto& [name, v] : c.changes) {
      const Field* f = FindField(name);
      if (!f) return stop(c.recno, Status::NotFound("campo inesistente: " + name));
      if (f->type == 'M') return stop(c.recno, Status::InvalidArgument("campo memo: usare Edit/Post"));
      Status st = EncodeField(*f, v, probe.data());
      if (!st.ok()) return stop(c.recno, st);
    }
  }
  // Each record as read now: the one the change is meant for.
  std::vector<std::string> seen;
  seen.reserve(changes.size());
  std::string rec;
  for (const RecordChange& c : changes) {
    Status st = m_table->ReadRecord(c.recno, &rec);
    if (st.ok() && rec[0] == kDeleted) st = DeletedMeanwhile();
    if (!st.ok()) return stop(c.recno, st);
    seen.emplace_back(IdentityOf(rec));
  }
  std::vector<uint32_t> locked;
  auto unlockAll = [&] {
    for (uint32_t r : locked) m_table->UnlockRecord(r);
  };
  std::vector<std::pair<uint32_t, std::string>> out;
  out.reserve(changes.size());
  // Locks are taken in the order of changes and held until the single WriteRecords call. Any
  // failure releases every lock taken so far and writes nothing.
  for (size_t i = 0; i < changes.size(); ++i) {
    const uint32_t r = changes[i].recno;
    Status st = m_table->LockRecord(r);
    if (!st.ok()) {
      unlockAll();
      return stop(r, st);
    }
    locked.push_back(r);
    std::string fresh;
    st = m_table->ReadRecord(r, &fresh);
    if (st.ok()) st = CheckSameRecord(seen[i], fresh);
    if (!st.ok()) {
      unlockAll();
      return stop(r, st);
    }
    for (const auto& [name, v] : changes[i].changes) (void)EncodeField(*FindField(name), v, fresh.data());
    out.emplace_back(r, std::move(fresh));
  }
  Status st = m_table->WriteRecords(out);
  unlockAll();
  return st;
}

Status Dataset::Delete() {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  if (m_recno == 0) return Status::NotFound("nessun record corrente in " + m_path);
  uint32_t r = m_recno;
  // The record to land on is found before the write, while the order still holds this record where
  // the view saw it.
  uint32_t next = NextVisibleAfter(r);
  const std::string seen(IdentityOf(m_rec));
  CM_RETURN_IF_ERROR(m_table->LockRecord(r));
  std::string fresh;
  Status st = m_table->ReadRecord(r, &fresh);
  // A record deleted meanwhile is simply deleted again; one reused for
  // another record meanwhile is not this view's to delete.
  if (st.ok() && fresh[0] != kDeleted) st = CheckSameRecord(seen, fresh);
  if (st.ok()) {
    // In +reuse mode the fields are emptied so the record's keys sort first
    // and a later append finds it; blanking and marking go in one write.
    if (m_reuse) fresh = m_table->BlankRecord();
    fresh[0] = kDeleted;
    st = StoreIntoLocked(r, fresh);
  } else {
    m_table->UnlockRecord(r);
  }
  if (!st.ok()) return st;
  std::string rec;
  // The view lands on the following visible record if it is still live, otherwise at EOF with BOF
  // left as it was.
  if (next && m_table->ReadRecord(next, &rec).ok() && rec[0] != kDeleted) SetCurrent(next, std::move(rec));
  else SetEof();
  return Status::OK();
}

Status Dataset::Pack() {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  // Pack and Zap are done by the table itself and affect every view on it.
  return m_table->Pack();
}

Status Dataset::Zap() {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  return m_table->Zap();
}

// ------------------------------------------------------------------ bulk

namespace {
// Up to this size Total reads its table in one piece rather than record by record.
constexpr size_t kTotalInMemoryBytes = size_t(64) << 20;
}  // namespace

Status Dataset::AppendFrom(const std::string& path, std::string_view condition) {
  std::shared_ptr<const Expr> cond;
  // The condition text is parsed here; the rest is the Expr overload.
  CM_RETURN_IF_ERROR(ParseFilter(condition, &cond));
  return AppendFrom(path, cond);
}

// Reads the source table and builds records laid out for this table, without writing anything.
// *out is cleared first and may hold the records copied before a failure.
Status Dataset::CopyFrom(const std::string& path, const std::shared_ptr<const Expr>& cond,
                         std::vector<std::string>* out) {
  out->clear();
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  std::shared_ptr<Table> src;
  CM_RETURN_IF_ERROR(m_archive.OpenTable(path, false, &src));
  // A table this process already has open may not know what other
  // workstations appended since: every record in the file is copied.
  CM_RETURN_IF_ERROR(src->Refresh());
  std::unique_ptr<BoundExpr> bound;
  CM_RETURN_IF_ERROR(BoundExpr::Bind(cond, src->fields(), &bound));
  // Field pairs by name; the same type is required, and text and numbers are
  // fitted to the destination's width.
  std::vector<std::pair<const Field*, const Field*>> pairs;
  for (const auto& d : m_table->fields()) {
    const Field* s = src->FindField(d.name);
    // Fields pair by name and need the same type. Memo fields are never copied, since their blocks
    // belong to the source's memo file.
    if (s && s->type == d.type && d.type != 'M') pairs.emplace_back(&d, s);
  }
  const Date today = m_archive.clock().Today();
  Status fit = Status::OK();
  CM_RETURN_IF_ERROR(src->Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] == kDeleted || !bound->Eval(rec, today)) return true;
    std::string dst = m_table->BlankRecord();
    for (auto [d, s] : pairs) {
      // A numeric field whose width or decimals differ is decoded and re-encoded. Example: 123.45
      // from N(8,2) is written again into N(10,2). A value that does not fit stops the scan, and
      // that status is returned.
      if (d->type == 'N' && (d->length != s->length || d->decimals != s->decimals)) {
        fit = EncodeField(*d, DecodeField(*s, rec), dst.data());
        if (!fit.ok()) return false;
      } else {
        // Other fields are copied byte for byte up to the shorter length. Example: C(30) into
        // C(20) keeps the first 20 bytes; a shorter source leaves the blank tail.
        memcpy(dst.data() + d->offset, rec.data() + s->offset, std::min(d->length, s->length));
      }
    }
    out->push_back(std::move(dst));
    return true;
  }));
  return fit;
}

Status Dataset::AppendFrom(const std::string& path, const std::shared_ptr<const Expr>& cond) {
  std::vector<std::string> out;
  // All records are collected before the single append, so a failure in CopyFrom appends nothing.
  CM_RETURN_IF_ERROR(CopyFrom(path, cond, &out));
  uint32_t firstNew = 0;
  return m_table->AppendRecords(out, &firstNew);
}

Status Dataset::ReplaceAllFrom(const std::string& path, const std::shared_ptr<const Expr>& cond) {
  std::vector<std::string> out;
  CM_RETURN_IF_ERROR(CopyFrom(path, cond, &out));
  // The copied records take the place of everything in this table.
  return m_table->ReplaceAll(out);
}

// Writes one record per run of equal keys in the active order to a new table made of the non-memo
// fields. Each output record is the run's first record that passes the condition, with the summed
// fields replaced by the run's totals. Example: keys A, A, B with amounts 10, 5, 7 give A with 15
// and B with 7.
Status Dataset::Total(const std::string& destPath, const std::vector<std::string>& sumFields,
                      std::string_view condition) {
  if (!m_table) return Status::InvalidArgument("archivio non aperto: " + m_path);
  Order* o = Active();
  if (!o) return Status::InvalidArgument("totali senza ordine attivo: " + m_path);
  std::shared_ptr<const Expr> cond;
  CM_RETURN_IF_ERROR(ParseFilter(condition, &cond));
  std::unique_ptr<BoundExpr> bound;
  CM_RETURN_IF_ERROR(BoundExpr::Bind(cond, m_table->fields(), &bound));
  std::vector<const Field*> sums;
  for (const auto& name : sumFields) {
    const Field* f = FindField(name);
    if (!f || f->type != 'N') return Status::InvalidArgument("campo da sommare non numerico: " + name);
    sums.push_back(f);
  }
  // The new table: the same fields without memo fields.
  std::vector<FieldDef> defs;
  for (const auto& f : m_table->fields())
    if (f.type != 'M') defs.push_back(f);
  DbfHeader h;
  CM_RETURN_IF_ERROR(BuildHeader(defs, &h));
  std::vector<std::pair<const Field*, const Field*>> map;  // dest, source
  // Each destination field is paired with the source field of the same name.
  for (const auto& d : h.fields) map.emplace_back(&d, m_table->FindField(d.name));

  Date today = m_archive.clock().Today();
  std::vector<std::string> out;
  std::string runKey, base;
  std::vector<double> totals(sums.size());
  bool inRun = false, haveBase = false;
  auto flush = [&]() -> Status {
    // A run in which no record passed the condition writes nothing.
    if (!inRun || !haveBase) return Status::OK();
    std::string dst(h.recordLength, ' ');
    for (auto [d, s] : map) memcpy(dst.data() + d->offset, base.data() + s->offset, d->length);
    for (size_t i = 0; i < sums.size(); ++i) {
      const Field* d = nullptr;
      for (auto [dd, s] : map)
        if (s == sums[i]) d = dd;
      CM_RETURN_IF_ERROR(EncodeField(*d, Value(totals[i]), dst.data()));
    }
    out.push_back(std::move(dst));
    return Status::OK();
  };
  // The run walks the order, not the file: a table small enough to hold is
  // read once in file order and its records taken from memory, a larger one
  // record by record.
  const size_t rl = m_table->header().recordLength;
  const uint32_t count = m_table->RecordCount();
  std::string whole;
  // Example: 100,000 records of 300 bytes are 30,000,000 bytes, under the 64 MiB limit, so they
  // are read in one piece. A failed bulk read falls back to reading record by record.
  const bool inMemory = count > 0 && size_t(count) * rl <= kTotalInMemoryBytes &&
                        m_table->ReadRecords(1, count, &whole).ok();
  std::string one;
  std::string_view rec;
  for (uint32_t r : VisibleRecords()) {
    // VisibleRecords refreshes again, so records appended after count was taken are read singly.
    if (inMemory && r <= count) {
      rec = std::string_view(whole.data() + size_t(r - 1) * rl, rl);
    } else {
      if (!m_table->ReadRecord(r, &one).ok()) continue;
      rec = one;
    }
    std::string_view key = o->KeyOf(r);
    // A run is the whole key, so records failing the condition still end the previous run and
    // start a new one.
    if (!inRun || key != runKey) {
      CM_RETURN_IF_ERROR(flush());
      inRun = true;
      haveBase = false;
      runKey = key;
      std::fill(totals.begin(), totals.end(), 0.0);
    }
    if (!bound->Eval(rec, today)) continue;
    if (!haveBase) {
      base.assign(rec);
      haveBase = true;
    }
    for (size_t i = 0; i < sums.size(); ++i) totals[i] += DecodeField(*sums[i], rec).number();
  }
  CM_RETURN_IF_ERROR(flush());
  return m_archive.WriteTableFile(destPath, h, out);
}

bool Dataset::Shows(uint32_t recno) {
  // Answers whether this view would show the record: it must exist (after a refresh if needed),
  // have a key starting with the scope, not be deleted and pass the filter.
  if (!m_table || recno == 0) return false;
  if (recno > m_table->RecordCount()) (void)m_table->Refresh();
  if (recno > m_table->RecordCount()) return false;
  if (Order* o = Active(); o && m_scope && o->KeyOf(recno).substr(0, m_scope->size()) != *m_scope) return false;
  std::string rec;
  return Visible(recno, &rec, FilterToday());
}

// Compares positions in the active order, or record numbers when no order is active.
bool Dataset::Before(uint32_t a, uint32_t b) const { return PosOf(a) < PosOf(b); }

// Searches in file order, ignoring the view's order, scope and filter. Returns 0 when nothing
// matches, the condition does not bind or the scan fails.
uint32_t Dataset::FindFirst(const std::shared_ptr<const Expr>& cond) {
  if (!m_table) return 0;
  std::unique_ptr<BoundExpr> bound;
  if (!BoundExpr::Bind(cond, m_table->fields(), &bound).ok()) return 0;
  (void)m_table->Refresh();
  const Date today = m_archive.clock().Today();
  uint32_t found = 0;
  Status st = m_table->Scan([&](uint32_t r, std::string_view rec) {
    if (rec[0] != kDeleted && bound->Eval(rec, today)) found = r;
    // Returning false once a record is found stops the scan.
    return found == 0;
  });
  return st.ok() ? found : 0;
}

// Deleted records and the filter are not considered. The result starts at 0, so values of -5 and
// -2 give 0.
double Dataset::HighestValue(std::string_view field) {
  const Field* f = FindField(field);
  if (!m_table || !f || f->type != 'N') return 0;
  (void)m_table->Refresh();
  double best = 0;
  (void)m_table->Scan([&](uint32_t, std::string_view rec) {
    best = std::max(best, DecodeField(*f, rec).number());
    return true;
  });
  return best;
}

// One row per visible record in active-order sequence. An unknown or memo field gives a null value
// in its column.
std::vector<std::vector<Value>> Dataset::Values(const std::vector<std::string>& fields) {
  std::vector<std::vector<Value>> out;
  if (!m_table) return out;
  std::vector<const Field*> fs;
  for (const auto& n : fields) fs.push_back(FindField(n));
  std::string rec;
  for (uint32_t r : VisibleRecords()) {
    if (!m_table->ReadRecord(r, &rec).ok()) continue;
    std::vector<Value> row;
    for (const Field* f : fs) row.push_back(f && f->type != 'M' ? DecodeField(*f, rec) : Value());
    out.push_back(std::move(row));
  }
  return out;
}

// ------------------------------------------------------------------ saved state

Dataset::SavedState Dataset::SaveState() const {
  // The edit buffer is not part of the saved state.
  SavedState s;
  s.order = m_active;
  s.scope = m_scope;
  s.filter = m_filter;
  s.recno = m_recno;
  s.temp = m_temp;
  return s;
}

void Dataset::RestoreState(const SavedState& s) {
  if (!m_table) return;
  // A temporary order that was put aside heard none of the writes made
  // since: it is rebuilt from the records as they are now.
  if (s.temp && s.temp != m_temp) (void)s.temp->Build(*m_table);
  m_temp = s.temp;
  // A temporary order that is gone, or a tag position beyond the tags there are now, falls back to
  // plain record order. Example: saved order 3 with 2 tags gives 0.
  m_active = (s.order == -1 && !m_temp) || s.order > int(m_tags.size()) ? 0 : s.order;
  m_scope = s.scope;
  std::unique_ptr<BoundExpr> bound;
  // The filter is bound again to the current fields; if that fails, the view is left without a
  // filter.
  if (s.filter && BoundExpr::Bind(s.filter, m_table->fields(), &bound).ok()) {
    m_filter = s.filter;
    m_bound = std::move(bound);
  } else {
    m_filter.reset();
    m_bound.reset();
  }
  std::string rec;
  // The saved record is restored only if it still exists and is live; scope and filter are not
  // rechecked. Otherwise the view goes to the top.
  if (s.recno && s.recno <= m_table->RecordCount() && m_table->ReadRecord(s.recno, &rec).ok() &&
      rec[0] != kDeleted) {
    SetCurrent(s.recno, std::move(rec));
  } else {
    GoTop();
  }
}

// ------------------------------------------------------------------ notifications

void Dataset::OnRecordStored(uint32_t recno, std::string_view rec) {
  // Every order, the temporary one included, takes the new bytes. The current record's copy is
  // replaced so field reads see the write.
  for (auto& o : m_tags) o->Store(recno, rec);
  if (m_temp) m_temp->Store(recno, rec);
  if (recno == m_recno) m_rec.assign(rec);
}

void Dataset::OnTableRewritten() {
  // After a rewrite every order is rebuilt from the records, and the cursor goes back to the first
  // visible record.
  for (auto& o : m_tags) (void)o->Build(*m_table);
  if (m_temp) (void)m_temp->Build(*m_table);
  GoTop();
}

}  // namespace cm
