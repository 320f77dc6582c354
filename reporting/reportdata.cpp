#include "reporting/reportdata.h"

#include "common/elapsed.h"
#include "reporting/htmlescape.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <unordered_map>
#include <unordered_set>

#include "archive/codepage.h"
#include "archive/dataset.h"
#include "archive/table.h"

namespace cm::report {


namespace {

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

std::string Upper(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return out;
}

bool IsWordByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

using MValue = mustache::Value;

// Hashing that finds a std::string key by a string_view.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
using KeyIndex = std::unordered_map<std::string, std::vector<size_t>, TextHash, std::equal_to<>>;

struct TableModel;

// A record: fields, se, riga (when number > 0) and, with links, the detail
// of each link it is the master of. ref: the Row.
class RowNode : public mustache::Node {
 public:
  RowNode(const TableModel* t, bool withLinks) : m_table(t), m_withLinks(withLinks) {}
  MValue Member(const MValue& self, std::string_view name) const override;

 private:
  const TableModel* m_table;
  bool m_withLinks;
};

// se: a record's fields as conditions. ref: the Row.
class ConditionNode : public mustache::Node {
 public:
  explicit ConditionNode(const TableModel* t) : m_table(t) {}
  MValue Member(const MValue& self, std::string_view name) const override;

 private:
  const TableModel* m_table;
};

// Rows of a table, each with its riga. ref: the positions in rows, or
// null for all of them.
class RowsNode : public mustache::Node {
 public:
  RowsNode(const std::vector<Row>* rows, const RowNode* row) : m_rows(rows), m_row(row) {}
  size_t Size(const MValue& self) const override {
    const auto* members = static_cast<const std::vector<size_t>*>(self.ref);
    return members ? members->size() : m_rows->size();
  }
  MValue Item(const MValue& self, size_t i) const override {
    const auto* members = static_cast<const std::vector<size_t>*>(self.ref);
    return MValue::Object(m_row, &(*m_rows)[members ? (*members)[i] : i], i + 1);
  }

 private:
  const std::vector<Row>* m_rows;
  const RowNode* m_row;
};

struct Group {
  std::string_view key;
  std::vector<size_t> members;  // positions in the table's rows
  std::vector<Group> groups;    // by the next field
};

// A group: chiave, conteggio, rows, presenti, gruppi, and the fields (and
// links) of its first row. ref: the Group.
class GroupNode : public mustache::Node {
 public:
  explicit GroupNode(const TableModel* t) : m_table(t) {}
  MValue Member(const MValue& self, std::string_view name) const override;

 private:
  const TableModel* m_table;
};

// A list of groups. ref: the std::vector<Group>.
class GroupsNode : public mustache::Node {
 public:
  explicit GroupsNode(const GroupNode* group) : m_group(group) {}
  size_t Size(const MValue& self) const override { return static_cast<const std::vector<Group>*>(self.ref)->size(); }
  MValue Item(const MValue& self, size_t i) const override {
    return MValue::Object(m_group, &(*static_cast<const std::vector<Group>*>(self.ref))[i]);
  }

 private:
  const GroupNode* m_group;
};

// The alias: its current record (with links), conteggio, presenti, rows
// and, with a grouping, gruppi.
class AliasNode : public mustache::Node {
 public:
  explicit AliasNode(TableModel* t) : m_table(t) {}
  MValue Member(const MValue& self, std::string_view name) const override;

 private:
  TableModel* m_table;
};

// The detail of a link under one master record: the fields of its first
// row, rows, conteggio, presenti. ref: the detail's positions among the
// detail table's unscoped rows, or null when there is none.
class DetailNode : public mustache::Node {
 public:
  explicit DetailNode(const TableModel* detail) : m_detail(detail) {}
  MValue Member(const MValue& self, std::string_view name) const override;

 private:
  const TableModel* m_detail;
};

struct LinkModel {
  std::string detailAlias;
  int masterField;
  KeyIndex byKey;  // key text -> positions among the detail's unscoped rows
  std::unique_ptr<DetailNode> node;

  MValue Detail(std::string_view key) const {
    auto it = byKey.find(key);
    return MValue::Object(node.get(), it == byKey.end() ? nullptr : &it->second);
  }
};

// One table as the template sees it; every node of the table reads it.
struct TableModel {
  TableModel(SourceTable* t, std::vector<int> wanted, std::vector<bool> conditions)
      : table(t), fields(std::move(wanted)), isCondition(std::move(conditions)), blank(t->fieldNames().size()) {}

  // The position of the field named name among those the template names, or -1.
  int Field(std::string_view name) const {
    const auto& names = table->fieldNames();
    for (int i : fields)
      if (names[size_t(i)] == name) return i;
    return -1;
  }
  const std::vector<Row>& Rows() { return table->Rows(); }

  SourceTable* table;
  std::vector<int> fields;         // the fields the template names
  std::vector<bool> isCondition;   // by position: named after "se."
  Row blank;                       // a detail without rows shows blank fields
  std::vector<const LinkModel*> links;  // the links this table is the master of
  bool wanted = false;                   // the template names it, or a directive does
  const std::vector<Group>* groups = nullptr;
  RowNode linkedRow{this, true};
  RowNode detailRow{this, false};
  ConditionNode conditions{this};
  std::unique_ptr<RowsNode> rows;         // the view's rows, with links
  std::unique_ptr<RowsNode> detailRows;   // the unscoped rows, as a link's detail
  GroupNode group{this};
  GroupsNode groupList{&group};
  AliasNode alias{this};
};

const std::vector<size_t> kNoRows;

MValue RowNode::Member(const MValue& self, std::string_view name) const {
  const Row& r = *static_cast<const Row*>(self.ref);
  if (self.number > 0 && name == "riga") return MValue::Number(self.number);
  if (m_withLinks)
    for (const LinkModel* l : m_table->links)
      if (name == l->detailAlias) return l->Detail(r[size_t(l->masterField)].text);
  if (name == "se") return MValue::Object(&m_table->conditions, &r);
  const int i = m_table->Field(name);
  return i < 0 ? MValue{} : MValue::Text(r[size_t(i)].text);
}

MValue ConditionNode::Member(const MValue& self, std::string_view name) const {
  const int i = m_table->Field(name);
  if (i < 0 || !m_table->isCondition[size_t(i)]) return {};
  return MValue::Bool((*static_cast<const Row*>(self.ref))[size_t(i)].truth);
}

MValue GroupNode::Member(const MValue& self, std::string_view name) const {
  const Group& g = *static_cast<const Group*>(self.ref);
  if (name == "chiave") return MValue::Text(g.key);
  if (name == "conteggio") return MValue::Number(g.members.size());
  if (name == "rows") return MValue::List(m_table->rows.get(), &g.members);
  if (name == "presenti") return MValue::Bool(true);
  if (name == "gruppi") return MValue::List(&m_table->groupList, &g.groups);
  const auto& rows = m_table->table->Rows();
  return m_table->linkedRow.Member(MValue::Object(&m_table->linkedRow, &rows[g.members.front()]), name);
}

MValue AliasNode::Member(const MValue&, std::string_view name) const {
  if (name == "conteggio") return MValue::Number(m_table->Rows().size());
  if (name == "presenti") return MValue::Bool(!m_table->Rows().empty());
  if (name == "rows") return MValue::List(m_table->rows.get());
  if (name == "gruppi" && m_table->groups) return MValue::List(&m_table->groupList, m_table->groups);
  const Row& current = m_table->table->Current();
  return m_table->linkedRow.Member(MValue::Object(&m_table->linkedRow, &current), name);
}

MValue DetailNode::Member(const MValue& self, std::string_view name) const {
  const auto* members = static_cast<const std::vector<size_t>*>(self.ref);
  const size_t count = members ? members->size() : 0;
  if (name == "rows") return MValue::List(m_detail->detailRows.get(), members ? members : &kNoRows);
  if (name == "conteggio") return MValue::Number(count);
  if (name == "presenti") return MValue::Bool(count > 0);
  const Row& first = count > 0 ? m_detail->table->UnscopedRows()[members->front()] : m_detail->blank;
  return m_detail->detailRow.Member(MValue::Object(&m_detail->detailRow, &first), name);
}

}  // namespace

// Everything BuildData makes, and the root object over it: the shared
// values first, then the aliases.
class ReportModel : public mustache::Node {
 public:
  MValue Member(const MValue& self, std::string_view name) const override {
    if (MValue v = values.Find(name); v.found()) return v;
    for (const auto& t : tables)
      if (t->wanted && t->table->alias() == name) return MValue::Object(&t->alias);
    return {};
  }

  mustache::Dict values;
  std::deque<std::unique_ptr<TableModel>> tables;
  std::deque<LinkModel> links;
  std::deque<std::vector<Group>> groups;
};

namespace {

// Breaks idx (positions in rows, in view order) where the level's field changes.
std::vector<Group> MakeGroups(const std::vector<Row>& rows, const std::vector<size_t>& idx,
                              const std::vector<int>& fields, size_t level) {
  std::vector<Group> groups;
  size_t i = 0;
  while (i < idx.size()) {
    Group g;
    g.key = rows[idx[i]][size_t(fields[level])].text;
    while (i < idx.size() && rows[idx[i]][size_t(fields[level])].text == g.key) g.members.push_back(idx[i++]);
    if (level + 1 < fields.size()) g.groups = MakeGroups(rows, g.members, fields, level + 1);
    groups.push_back(std::move(g));
  }
  return groups;
}

// Builds the model of BuildData.
class DataBuilder {
 public:
  DataBuilder(std::string_view templateText, ReportSnapshot& snapshot, std::set<std::string>* problems,
              ReportModel* model)
      : m_snapshot(snapshot), m_problems(problems), m_model(model) {
    // Fields the template never names are not even read.
    WantFieldsNamedIn(templateText);
    for (auto& t : m_snapshot.tables()) {
      std::vector<int> fields;
      std::vector<bool> conditions(t->fieldNames().size(), false);
      const auto& names = t->fieldNames();
      for (size_t i = 0; i < names.size(); ++i) {
        if (m_words.count(names[i])) fields.push_back(int(i));
        conditions[i] = m_conditionWords.count(names[i]) != 0;
      }
      std::vector<size_t> read(fields.begin(), fields.end());
      t->ReadOnly(read);
      m_model->tables.push_back(std::make_unique<TableModel>(t.get(), std::move(fields), std::move(conditions)));
      TableModel& tm = *m_model->tables.back();
      m_byTable[t.get()] = &tm;
      tm.wanted = templateText.find(t->alias()) != std::string_view::npos;
    }
  }

  void AddLinks(const std::vector<Link>& links) {
    for (const auto& l : links) AddLink(l);
  }
  void AddGroupings(const std::vector<Grouping>& groupings) {
    for (const auto& g : groupings) AddGrouping(g);
  }
  // The lists every wanted table shows.
  void Finish() {
    for (auto& tm : m_model->tables) {
      if (!tm->wanted) continue;
      tm->rows = std::make_unique<RowsNode>(&tm->table->Rows(), &tm->linkedRow);
    }
  }

 private:
  // Only the fields the template names anywhere can be looked up by it:
  // rows carry those and no others (and, as conditions, only those it names
  // after "se."), which keeps a list of 20,000 rows small.
  void WantFieldsNamedIn(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
      if (!IsWordByte(text[i])) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < text.size() && IsWordByte(text[j])) ++j;
      const std::string_view word = text.substr(i, j - i);
      m_words.emplace(word);
      if (i >= 3 && text.substr(i - 3, 3) == "se." && (i == 3 || !IsWordByte(text[i - 4])))
        m_conditionWords.emplace(word);
      i = j;
    }
  }

  void Problem(const std::string& text) {
    if (m_problems) m_problems->insert(text);
  }

  TableModel* Table(const std::string& alias, const char* directive) {
    SourceTable* t = m_snapshot.Find(alias);
    if (!t) Problem(std::string(directive) + ": " + alias);
    return t ? m_byTable[t] : nullptr;
  }

  int FieldOf(TableModel* t, const std::string& field, const char* directive) {
    int i = t->table->FieldIndex(field);
    if (i < 0) Problem(std::string(directive) + ": " + t->table->alias() + "." + field);
    return i;
  }

  void AddLink(const Link& l) {
    TableModel* d = Table(l.detail, "collega");
    TableModel* m = Table(l.master, "collega");
    if (!d || !m) return;
    if (d == m) {
      Problem("collega: " + l.detail + " a se stesso");
      return;
    }
    const int df = FieldOf(d, l.field, "collega");
    const int mf = FieldOf(m, l.field, "collega");
    if (df < 0 || mf < 0) return;
    LinkModel& link = m_model->links.emplace_back();
    link.detailAlias = d->table->alias();
    link.masterField = mf;
    const auto& rows = d->table->UnscopedRows();
    for (size_t i = 0; i < rows.size(); ++i) link.byKey[rows[i][size_t(df)].text].push_back(i);
    if (!d->detailRows) d->detailRows = std::make_unique<RowsNode>(&rows, &d->detailRow);
    link.node = std::make_unique<DetailNode>(d);
    m->links.push_back(&link);
    m->wanted = true;
  }

  void AddGrouping(const Grouping& g) {
    TableModel* t = Table(g.alias, "raggruppa");
    if (!t) return;
    std::vector<int> fields;
    for (const auto& f : g.fields) {
      const int i = FieldOf(t, f, "raggruppa");
      if (i < 0) return;
      fields.push_back(i);
    }
    if (fields.empty()) return;
    const auto& rows = t->table->Rows();
    std::vector<size_t> all(rows.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    t->groups = &m_model->groups.emplace_back(MakeGroups(rows, all, fields, 0));
    t->wanted = true;
  }

  ReportSnapshot& m_snapshot;
  std::set<std::string>* m_problems;
  ReportModel* m_model;
  std::unordered_map<const SourceTable*, TableModel*> m_byTable;
  std::unordered_set<std::string> m_words;
  std::unordered_set<std::string> m_conditionWords;  // the words after "se."
};

}  // namespace

// ---------------------------------------------------------------- values

std::string DisplayText(const Field& f, const Value& v) {
  switch (f.type) {
    case 'L':
      return v.logical() ? "Si" : "No";
    case 'D':
      return v.date().ToText();
    case 'N': {
      std::string s;
      if (auto formatted = FormatNumber(v.number(), f.length, f.decimals)) {
        s = Trim(*formatted);
      } else {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*f", std::clamp(f.decimals, 0, 15), v.number());
        s = buf;
      }
      for (auto& c : s)
        if (c == '.') c = ',';
      return s;
    }
    default:
      return v.text();
  }
}

bool Truth(const Field& f, const Value& v) {
  switch (f.type) {
    case 'L': return v.logical();
    case 'N': return v.number() != 0;
    case 'D': return !v.date().empty();
    default: return !Trim(v.text()).empty();
  }
}

// ---------------------------------------------------------------- sources

SourceTable::SourceTable(std::string alias, Dataset* view) : m_alias(std::move(alias)), m_view(view) {
  if (m_view && m_view->IsOpen()) {
    m_fields = m_view->fields();
    for (const auto& f : m_fields) m_names.push_back(f.name);
    // A table of arrivals also offers the time each finisher took.
    const int start = FieldIndex("ORA_START");
    const int end = FieldIndex("ORA_END");
    if (start >= 0 && end >= 0 && FieldIndex("TEMPO") < 0) {
      m_start = start;
      m_end = end;
      m_names.push_back("TEMPO");
    }
  }
}

void SourceTable::AddElapsed(Row* row) const {
  if (m_start < 0) return;
  const std::string tempo = ElapsedTime(Trim((*row)[m_start].text), Trim((*row)[m_end].text));
  row->back() = Cell{tempo, !tempo.empty()};
}

int SourceTable::FieldIndex(std::string_view name) const {
  const std::string upper = Upper(name);
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == upper) return int(i);
  return -1;
}

const Row& SourceTable::Current() {
  if (!m_current) {
    Row row(m_names.size());
    if (m_view && m_view->IsOpen() && m_view->RecNo() != 0) {
      for (size_t i = 0; i < m_fields.size(); ++i) {
        Value v = m_view->Get(m_fields[i].name);
        row[i] = Cell{DisplayText(m_fields[i], v), Truth(m_fields[i], v)};
      }
      AddElapsed(&row);
    }
    m_current = std::move(row);
  }
  return *m_current;
}

void SourceTable::ReadOnly(const std::vector<size_t>& fields) {
  m_read.assign(m_fields.size(), false);
  for (size_t i : fields) {
    if (i < m_read.size()) m_read[i] = true;
    // The time taken is worked out from the two times of day.
    if (m_start >= 0 && i == m_fields.size()) m_read[m_start] = m_read[m_end] = true;
  }
}

Row SourceTable::ReadRow(uint32_t recno, std::string* buf) const {
  Row row(m_names.size());
  if (!m_view->table()->ReadRecord(recno, buf).ok()) return row;
  DecodeRow(*buf, &row);
  return row;
}

void SourceTable::DecodeRow(std::string_view rec, Row* row) const {
  Table* table = m_view->table();
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (!m_read.empty() && !m_read[i]) continue;
    const Field& f = m_fields[i];
    Value v;
    if (f.type == 'M') {
      std::string text;
      (void)table->ReadMemo(static_cast<uint32_t>(DecodeField(f, rec).number()), &text);
      v = Value(Cp1252ToUtf8(text));
    } else {
      v = DecodeField(f, rec);
    }
    (*row)[i] = Cell{DisplayText(f, v), Truth(f, v)};
  }
  AddElapsed(row);
}

std::vector<Row> SourceTable::ReadRows(const std::vector<uint32_t>& recnos) const {
  std::vector<Row> rows(recnos.size(), Row(m_names.size()));
  // The records in file order, read a megabyte at a time rather than one
  // by one: a list of 20,000 rows is a few reads, not 20,000.
  std::vector<size_t> byRecno(recnos.size());
  for (size_t i = 0; i < byRecno.size(); ++i) byRecno[i] = i;
  std::sort(byRecno.begin(), byRecno.end(), [&](size_t a, size_t b) { return recnos[a] < recnos[b]; });
  Table* table = m_view->table();
  const size_t length = std::max<size_t>(1, table->header().recordLength);
  const uint32_t chunk = uint32_t(std::max<size_t>(1, (size_t(1) << 20) / length));
  std::string buf, one;
  size_t k = 0;
  while (k < byRecno.size()) {
    const uint32_t first = recnos[byRecno[k]];
    // The chunk ends at the last wanted record within reach.
    size_t end = k;
    while (end < byRecno.size() && recnos[byRecno[end]] - first < chunk) ++end;
    const uint32_t count = recnos[byRecno[end - 1]] - first + 1;
    if (count > 1 && table->ReadRecords(first, count, &buf).ok()) {
      for (; k < end; ++k)
        DecodeRow(std::string_view(buf).substr(size_t(recnos[byRecno[k]] - first) * length, length), &rows[byRecno[k]]);
    } else {
      // One record, or a piece that could not be read whole: each on its own.
      for (; k < end; ++k) rows[byRecno[k]] = ReadRow(recnos[byRecno[k]], &one);
    }
  }
  return rows;
}

const std::vector<Row>& SourceTable::Rows() {
  if (!m_rows) m_rows = (m_view && m_view->IsOpen()) ? ReadRows(m_view->VisibleRecords()) : std::vector<Row>{};
  return *m_rows;
}

const std::vector<Row>& SourceTable::UnscopedRows() {
  if (!m_unscoped) {
    if (!m_view || !m_view->IsOpen() || !m_view->HasScope()) {
      m_unscoped = Rows();
    } else {
      const Dataset::SavedState saved = m_view->SaveState();
      m_view->ClearScope();
      std::vector<uint32_t> recnos = m_view->VisibleRecords();
      m_view->RestoreState(saved);
      m_unscoped = ReadRows(recnos);
    }
  }
  return *m_unscoped;
}

ReportSnapshot::ReportSnapshot(const std::vector<ReportSource>& sources) {
  for (const auto& s : sources)
    if (s.dataset && s.dataset->IsOpen() && !Find(s.alias))
      m_tables.push_back(std::make_unique<SourceTable>(s.alias, s.dataset));
}

SourceTable* ReportSnapshot::Find(std::string_view alias) {
  const std::string upper = Upper(alias);
  for (auto& t : m_tables)
    if (t->alias() == upper) return t.get();
  return nullptr;
}

// ---------------------------------------------------------------- template text

// Template text is scanned by hand, never with regular expressions: a
// template saved from a word processor holds style blocks and headers of
// hundreds of kilobytes, and the standard library's recursive matcher runs
// out of stack on them. Every scan below takes constant stack and linear time.
namespace {

bool IsWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// Whether text at pos begins with word, letter case aside.
bool StartsWithAt(std::string_view text, size_t pos, std::string_view word) {
  if (pos > text.size() || text.size() - pos < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[pos + i]) != Lower(word[i])) return false;
  return true;
}

// The first position at or after from where text holds needle, letter case aside.
size_t FindNoCase(std::string_view text, std::string_view needle, size_t from) {
  if (needle.empty()) return from <= text.size() ? from : std::string_view::npos;
  for (size_t i = from; i + needle.size() <= text.size(); ++i)
    if (StartsWithAt(text, i, needle)) return i;
  return std::string_view::npos;
}

size_t SkipBlanks(std::string_view text, size_t pos) {
  while (pos < text.size() && IsBlank(text[pos])) ++pos;
  return pos;
}

// A marker comment "<!-- NAME -->", or with closing "<!-- / NAME -->",
// blanks optional, at pos: the position after it, or npos.
size_t MarkerAt(std::string_view text, size_t pos, std::string_view name, bool closing) {
  if (text.compare(pos, 4, "<!--") != 0) return std::string_view::npos;
  pos = SkipBlanks(text, pos + 4);
  if (closing) {
    if (pos >= text.size() || text[pos] != '/') return std::string_view::npos;
    pos = SkipBlanks(text, pos + 1);
  }
  if (!StartsWithAt(text, pos, name)) return std::string_view::npos;
  pos = SkipBlanks(text, pos + name.size());
  if (text.compare(pos, 3, "-->") != 0) return std::string_view::npos;
  return pos + 3;
}

// Cuts the first "<!--NAME-->...<!--/NAME-->" out of body into *out.
void CutMarked(std::string* body, std::string_view name, std::string* out) {
  const std::string_view text(*body);
  for (size_t open = text.find("<!--"); open != std::string_view::npos; open = text.find("<!--", open + 1)) {
    const size_t inner = MarkerAt(text, open, name, false);
    if (inner == std::string_view::npos) continue;
    for (size_t close = text.find("<!--", inner); close != std::string_view::npos; close = text.find("<!--", close + 1)) {
      const size_t after = MarkerAt(text, close, name, true);
      if (after == std::string_view::npos) continue;
      *out = std::string(text.substr(inner, close - inner));
      *body = std::string(text.substr(0, open)) + std::string(text.substr(after));
      return;
    }
    return;  // no closing marker after the first opening: none after any later one either
  }
}

// Splits the arguments of a directive into words and commas; false when
// anything else is there.
bool Tokens(std::string_view args, std::vector<std::string>* out) {
  size_t i = 0;
  while (true) {
    i = SkipBlanks(args, i);
    if (i >= args.size()) return true;
    if (args[i] == ',') {
      out->push_back(",");
      ++i;
      continue;
    }
    if (!IsWordChar(args[i])) return false;
    size_t b = i;
    while (i < args.size() && IsWordChar(args[i])) ++i;
    out->push_back(std::string(args.substr(b, i - b)));
  }
}

bool IsWord(const std::string& t) { return !t.empty() && t != ","; }
bool Is(const std::string& t, std::string_view word) { return t.size() == word.size() && StartsWithAt(t, 0, word); }

// "ALIAS per FIELD[, FIELD...]"
bool ReadGrouping(std::string_view args, Grouping* g) {
  std::vector<std::string> t;
  if (!Tokens(args, &t) || t.size() < 3 || !IsWord(t[0]) || !Is(t[1], "per")) return false;
  g->alias = Upper(t[0]);
  for (size_t i = 2; i < t.size(); ++i) {
    const bool wantWord = (i - 2) % 2 == 0;
    if (wantWord != IsWord(t[i])) return false;
    if (wantWord) g->fields.push_back(Upper(t[i]));
  }
  return t.size() % 2 == 1;  // ends with a field, not a comma
}

// "DETAIL a MASTER per FIELD"
bool ReadLink(std::string_view args, Link* l) {
  std::vector<std::string> t;
  if (!Tokens(args, &t) || t.size() != 5 || !IsWord(t[0]) || !Is(t[1], "a") || !IsWord(t[2]) ||
      !Is(t[3], "per") || !IsWord(t[4]))
    return false;
  *l = Link{Upper(t[0]), Upper(t[2]), Upper(t[4])};
  return true;
}

}  // namespace

Directives ParseDirectives(std::string_view text) {
  Directives d;
  // {{! raggruppa ARGS}} and {{! collega ARGS}}: ARGS hold no '}'.
  for (size_t at = text.find("{{!"); at != std::string_view::npos; at = text.find("{{!", at + 1)) {
    size_t pos = SkipBlanks(text, at + 3);
    std::string kind;
    for (const char* k : {"raggruppa", "collega"})
      if (StartsWithAt(text, pos, k) && (pos + std::strlen(k) >= text.size() || !IsWordChar(text[pos + std::strlen(k)])))
        kind = k;
    if (kind.empty()) continue;
    const size_t argsBegin = pos + kind.size();
    const size_t brace = text.find('}', argsBegin);
    if (brace == std::string_view::npos || brace + 1 >= text.size() || text[brace + 1] != '}') continue;
    const std::string_view args = text.substr(argsBegin, brace - argsBegin);
    Grouping g;
    Link l;
    if (kind == "raggruppa" && ReadGrouping(args, &g)) {
      d.groupings.push_back(std::move(g));
    } else if (kind == "collega" && ReadLink(args, &l)) {
      d.links.push_back(l);
    } else {
      d.errors.push_back(Trim(text.substr(at, brace + 2 - at)));
    }
    at = brace + 1;
  }
  return d;
}

TemplateParts SplitTemplate(std::string_view text) {
  TemplateParts parts;
  std::string body(text);
  CutMarked(&body, "INTESTAZIONE", &parts.header);
  CutMarked(&body, "PIEDE", &parts.footer);
  // The first <style ...> ... </style> block.
  const std::string_view b(body);
  for (size_t open = FindNoCase(b, "<style", 0); open != std::string_view::npos;
       open = FindNoCase(b, "<style", open + 1)) {
    const size_t gt = b.find('>', open);
    if (gt == std::string_view::npos) break;
    const size_t close = FindNoCase(b, "</style>", gt + 1);
    if (close == std::string_view::npos) break;
    parts.style = std::string(b.substr(gt + 1, close - gt - 1));
    break;
  }
  parts.body = std::move(body);
  return parts;
}

// ---------------------------------------------------------------- data and rendering

Data::Data() : m_model(std::make_unique<ReportModel>()) {}
Data::~Data() = default;
Data::Data(Data&&) noexcept = default;
Data& Data::operator=(Data&&) noexcept = default;

void Data::Set(std::string name, std::string text) { m_model->values.Set(std::move(name), std::move(text)); }
void Data::Set(std::string name, bool value) { m_model->values.Set(std::move(name), value); }
mustache::Value Data::value() const { return mustache::Value::Object(m_model.get()); }

Data BuildData(std::string_view templateText, ReportSnapshot& snapshot, const SharedValues& values,
               const Directives& directives, std::set<std::string>* problems) {
  if (problems)
    for (const auto& e : directives.errors) problems->insert("direttiva non valida: " + e);
  Data root;
  ReportModel* model = root.m_model.get();
  DataBuilder builder(templateText, snapshot, problems, model);
  builder.AddLinks(directives.links);
  builder.AddGroupings(directives.groupings);
  builder.Finish();
  model->values.Set("CLINKREGOLAMENTO", values.CLINKREGOLAMENTO);
  model->values.Set("LUOMINI", values.LUOMINI);
  model->values.Set("LDONNE", values.LDONNE);
  model->values.Set("OGGI", values.today);
  model->values.Set("REGOLAMENTO", values.regolamentoHtml);
  mustache::Dict& se = model->values.Child("se");
  se.Set("CLINKREGOLAMENTO", !Trim(values.CLINKREGOLAMENTO).empty());
  se.Set("REGOLAMENTO", !values.regolamentoHtml.empty());
  for (const auto& [name, text] : values.extra) {
    model->values.Set(name, text);
    se.Set(name, !text.empty());
  }
  return root;
}

std::string ParseError(std::string_view text) { return mustache::Template(text).error(); }

std::string TemplateError(std::string_view text) {
  if (std::string err = ParseError(text); !err.empty()) return err;
  const TemplateParts parts = SplitTemplate(text);
  for (const std::string* part : {&parts.header, &parts.body, &parts.footer})
    if (std::string err = ParseError(*part); !err.empty()) return err;
  return {};
}

bool Render(std::string_view text, const std::vector<const Data*>& stack, std::string* out,
            std::set<std::string>* unknown, std::string* error) {
  const mustache::Template tmpl(text);
  if (!tmpl.valid()) {
    if (error) *error = tmpl.error();
    return false;
  }
  std::vector<mustache::Value> values;
  for (auto it = stack.rbegin(); it != stack.rend(); ++it) values.push_back((*it)->value());
  out->clear();
  tmpl.Render(values, out, unknown);
  return true;
}

}  // namespace cm::report
