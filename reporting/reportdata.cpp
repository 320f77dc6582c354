#include "reporting/reportdata.h"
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

// Objects that many places show (a row in the list, in each of its groups,
// a linked record under every row that links to it) are built once and kept
// in the root's kShared list; where they are shown stands a small object
// with kRef, the position in that list, and what differs there (riga). A
// name not found in such an object is looked up in the one it stands for.
const std::string kShared = "\x01condivisi";
const std::string kRef = "\x01rif";

// Looks names up as Mustache does (innermost context first, dotted names
// walked inside each context) and remembers the names that resolve nowhere.
class TrackingContext : public kainjow::mustache::basic_context<std::string> {
 public:
  TrackingContext(const std::vector<const Data*>& stack, std::set<std::string>* unknown)
      : m_items(stack), m_unknown(unknown) {
    for (const Data* d : stack)
      if (const Data* shared = d->get(kShared); shared && shared->is_list()) m_shared = &shared->list_value();
  }

  void push(const Data* data) override { m_items.insert(m_items.begin(), data); }
  void pop() override { m_items.erase(m_items.begin()); }

  const Data* get(const std::string& name) const override {
    if (name == ".") return m_items.empty() ? nullptr : m_items.front();
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
      size_t dot = name.find('.', start);
      parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    for (const Data* item : m_items) {
      const Data* var = item;
      for (const auto& p : parts) {
        var = Member(var, p);
        if (!var) break;
      }
      if (var) return var;
    }
    if (m_unknown) m_unknown->insert(name);
    return nullptr;
  }

  // Partials are not offered: a template is one file.
  const Data* get_partial(const std::string& name) const override {
    if (m_unknown) m_unknown->insert(">" + name);
    return nullptr;
  }

 private:
  // A member of var, or of the object var stands for (kRef).
  const Data* Member(const Data* var, const std::string& name) const {
    if (const Data* v = var->get(name)) return v;
    const Data* ref = var->get(kRef);
    if (!ref || !ref->is_string() || !m_shared) return nullptr;
    const size_t i = std::strtoul(ref->string_value().c_str(), nullptr, 10);
    return i < m_shared->size() ? (*m_shared)[i].get(name) : nullptr;
  }

  std::vector<const Data*> m_items;
  std::set<std::string>* m_unknown;
  const kainjow::mustache::basic_list<std::string>* m_shared = nullptr;
};

// Builds the objects of BuildData.
class DataBuilder {
 public:
  DataBuilder(std::string_view templateText, ReportSnapshot& snapshot, const Directives& directives,
              std::set<std::string>* problems)
      : m_snapshot(snapshot), m_problems(problems) {
    // Fields the template never names are not even read.
    WantFieldsNamedIn(templateText);
    for (auto& t : m_snapshot.tables()) t->ReadOnly(FieldsOf(*t));
    for (const auto& l : directives.links) AddLink(l);
    for (const auto& g : directives.groupings) AddGrouping(g);
  }

  bool Wanted(const std::string& alias) const { return m_wanted.count(alias) != 0; }

  Data AliasObject(SourceTable& t) {
    Data obj = RowObject(t, t.Current(), true);
    const auto& rows = t.Rows();
    std::vector<size_t> shared(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) shared[i] = Share(RowObject(t, rows[i], true));
    obj["conteggio"] = Data(std::to_string(rows.size()));
    obj["presenti"] = Data(!rows.empty());
    for (const auto& g : m_groupings) {
      if (g.table != &t) continue;
      std::vector<size_t> all(rows.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      obj["gruppi"] = Groups(rows, shared, all, g.fields, 0);
    }
    Data list(Data::type::list);
    Reserve(list, shared.size());
    for (size_t i = 0; i < shared.size(); ++i) Append(list, RowRef(shared[i], i + 1));
    obj["rows"] = std::move(list);
    return obj;
  }

  // The objects shown in many places, for the root's kShared.
  Data TakeShared() {
    Data list(Data::type::list);
    Reserve(list, m_shared.size());
    for (Data& d : m_shared) Append(list, std::move(d));
    m_shared.clear();
    return list;
  }

  void WantTablesNamedIn(std::string_view text) {
    for (auto& t : m_snapshot.tables())
      if (text.find(t->alias()) != std::string_view::npos) m_wanted.insert(t->alias());
  }

  // Only the fields the template names anywhere can be looked up by it: the
  // row objects carry those and no others (and, as conditions, only those it
  // names after "se."), which keeps a list of 20,000 rows small.
  void WantFieldsNamedIn(std::string_view text) {
    m_words.clear();
    m_conditionWords.clear();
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
    m_filterFields = true;
  }

 private:
  static bool IsWordByte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  }
  size_t Share(Data&& object) {
    m_shared.push_back(std::move(object));
    return m_shared.size() - 1;
  }
  static Data Ref(size_t shared) {
    Data ref(Data::type::object);
    ref[kRef] = Data(std::to_string(shared));
    return ref;
  }
  static Data RowRef(size_t shared, size_t riga) {
    Data ref = Ref(shared);
    ref["riga"] = Data(std::to_string(riga));
    return ref;
  }

  // kainjow's lists take copies only; these move into a list built here.
  static void Append(Data& list, Data&& item) {
    const_cast<kainjow::mustache::basic_list<std::string>&>(list.list_value()).push_back(std::move(item));
  }
  static void Reserve(Data& list, size_t n) {
    const_cast<kainjow::mustache::basic_list<std::string>&>(list.list_value()).reserve(n);
  }

  // The positions of the fields of t that row objects carry.
  const std::vector<size_t>& FieldsOf(const SourceTable& t) {
    auto it = m_fieldsOf.find(&t);
    if (it != m_fieldsOf.end()) return it->second;
    std::vector<size_t> wanted;
    const auto& names = t.fieldNames();
    for (size_t i = 0; i < names.size(); ++i)
      if (!m_filterFields || m_words.count(names[i])) wanted.push_back(i);
    return m_fieldsOf.emplace(&t, std::move(wanted)).first->second;
  }

  struct ResolvedLink {
    SourceTable* detail;
    SourceTable* master;
    int detailField;
    int masterField;
    std::unordered_map<std::string, std::vector<size_t>> byKey;  // key text -> detail rows
    std::unordered_map<std::string, size_t> shared;              // key text -> its detail in kShared
  };
  struct ResolvedGrouping {
    SourceTable* table;
    std::vector<int> fields;
  };

  void Problem(const std::string& text) {
    if (m_problems) m_problems->insert(text);
  }

  SourceTable* Table(const std::string& alias, const char* directive) {
    SourceTable* t = m_snapshot.Find(alias);
    if (!t) Problem(std::string(directive) + ": " + alias);
    return t;
  }

  int FieldOf(SourceTable* t, const std::string& field, const char* directive) {
    int i = t->FieldIndex(field);
    if (i < 0) Problem(std::string(directive) + ": " + t->alias() + "." + field);
    return i;
  }

  void AddLink(const Link& l) {
    SourceTable* d = Table(l.detail, "collega");
    SourceTable* m = Table(l.master, "collega");
    if (!d || !m) return;
    if (d == m) {
      Problem("collega: " + l.detail + " a se stesso");
      return;
    }
    int df = FieldOf(d, l.field, "collega");
    int mf = FieldOf(m, l.field, "collega");
    if (df < 0 || mf < 0) return;
    ResolvedLink r{d, m, df, mf, {}, {}};
    const auto& rows = d->UnscopedRows();
    for (size_t i = 0; i < rows.size(); ++i) r.byKey[rows[i][df].text].push_back(i);
    m_links.push_back(std::move(r));
    m_wanted.insert(m->alias());
  }

  void AddGrouping(const Grouping& g) {
    SourceTable* t = Table(g.alias, "raggruppa");
    if (!t) return;
    ResolvedGrouping r{t, {}};
    for (const auto& f : g.fields) {
      int i = FieldOf(t, f, "raggruppa");
      if (i < 0) return;
      r.fields.push_back(i);
    }
    if (r.fields.empty()) return;
    m_groupings.push_back(std::move(r));
    m_wanted.insert(t->alias());
  }

  void SetFields(Data& obj, const SourceTable& t, const Row* r) {
    Data se(Data::type::object);
    const auto& names = t.fieldNames();
    for (size_t i : FieldsOf(t)) {
      obj[names[i]] = Data(r ? (*r)[i].text : std::string());
      if (!m_filterFields || m_conditionWords.count(names[i])) se[names[i]] = Data(r ? (*r)[i].truth : false);
    }
    obj["se"] = std::move(se);
  }

  Data RowObject(SourceTable& t, const Row& r, bool withLinks) {
    Data obj(Data::type::object);
    SetFields(obj, t, &r);
    if (!withLinks) return obj;
    for (auto& l : m_links) {
      if (l.master != &t) continue;
      // Every row with the same key shows the same detail: built once.
      const std::string& key = r[l.masterField].text;
      auto done = l.shared.find(key);
      if (done == l.shared.end()) done = l.shared.emplace(key, Share(DetailObject(l, key))).first;
      obj[l.detail->alias()] = Ref(done->second);
    }
    return obj;
  }

  Data DetailObject(ResolvedLink& l, const std::string& key) {
    const auto& detailRows = l.detail->UnscopedRows();
    auto it = l.byKey.find(key);
    Data detail(Data::type::object);
    Data list(Data::type::list);
    size_t count = 0;
    if (it != l.byKey.end()) {
      SetFields(detail, *l.detail, &detailRows[it->second.front()]);
      for (size_t i : it->second) {
        Data row = RowObject(*l.detail, detailRows[i], false);
        row["riga"] = Data(std::to_string(++count));
        Append(list, std::move(row));
      }
    } else {
      SetFields(detail, *l.detail, nullptr);
    }
    detail["rows"] = std::move(list);
    detail["conteggio"] = Data(std::to_string(count));
    detail["presenti"] = Data(count > 0);
    return detail;
  }

  // Breaks idx (positions in rows, in view order) where the level's field
  // changes. shared[i] is row i's object in kShared.
  Data Groups(const std::vector<Row>& rows, const std::vector<size_t>& shared, const std::vector<size_t>& idx,
              const std::vector<int>& fields, size_t level) {
    // The library's values have no noexcept move: a growing vector of them
    // would copy every group (with its rows) at each growth. A deque never
    // moves what it holds, and the list is filled once its size is known.
    std::deque<Data> groups;
    size_t i = 0;
    while (i < idx.size()) {
      const std::string& key = rows[idx[i]][fields[level]].text;
      std::vector<size_t> members;
      while (i < idx.size() && rows[idx[i]][fields[level]].text == key) members.push_back(idx[i++]);
      // A group shows the fields of its first row.
      Data group = Ref(shared[members.front()]);
      group["chiave"] = Data(key);
      group["conteggio"] = Data(std::to_string(members.size()));
      Data groupRows(Data::type::list);
      Reserve(groupRows, members.size());
      for (size_t k = 0; k < members.size(); ++k) Append(groupRows, RowRef(shared[members[k]], k + 1));
      group["rows"] = std::move(groupRows);
      group["presenti"] = Data(true);
      group["gruppi"] = level + 1 < fields.size() ? Groups(rows, shared, members, fields, level + 1)
                                                  : Data(Data::type::list);
      groups.push_back(std::move(group));
    }
    Data list(Data::type::list);
    Reserve(list, groups.size());
    for (Data& g : groups) Append(list, std::move(g));
    return list;
  }

  ReportSnapshot& m_snapshot;
  std::set<std::string>* m_problems;
  std::vector<ResolvedLink> m_links;
  std::vector<ResolvedGrouping> m_groupings;
  std::set<std::string> m_wanted;
  std::unordered_set<std::string> m_words;
  std::unordered_set<std::string> m_conditionWords;  // the words after "se."
  bool m_filterFields = false;
  std::unordered_map<const SourceTable*, std::vector<size_t>> m_fieldsOf;
  std::deque<Data> m_shared;  // a deque: its values never move while it grows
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
  }
}

int SourceTable::FieldIndex(std::string_view name) const {
  const std::string upper = Upper(name);
  for (size_t i = 0; i < m_names.size(); ++i)
    if (m_names[i] == upper) return int(i);
  return -1;
}

const Row& SourceTable::Current() {
  if (!m_current) {
    Row row(m_fields.size());
    if (m_view && m_view->IsOpen() && m_view->RecNo() != 0) {
      for (size_t i = 0; i < m_fields.size(); ++i) {
        Value v = m_view->Get(m_fields[i].name);
        row[i] = Cell{DisplayText(m_fields[i], v), Truth(m_fields[i], v)};
      }
    }
    m_current = std::move(row);
  }
  return *m_current;
}

void SourceTable::ReadOnly(const std::vector<size_t>& fields) {
  m_read.assign(m_fields.size(), false);
  for (size_t i : fields)
    if (i < m_read.size()) m_read[i] = true;
}

Row SourceTable::ReadRow(uint32_t recno, std::string* buf) const {
  Row row(m_fields.size());
  Table* table = m_view->table();
  if (!table->ReadRecord(recno, buf).ok()) return row;
  for (size_t i = 0; i < m_fields.size(); ++i) {
    if (!m_read.empty() && !m_read[i]) continue;
    const Field& f = m_fields[i];
    Value v;
    if (f.type == 'M') {
      std::string text;
      (void)table->ReadMemo(static_cast<uint32_t>(DecodeField(f, *buf).number()), &text);
      v = Value(Cp1252ToUtf8(text));
    } else {
      v = DecodeField(f, *buf);
    }
    row[i] = Cell{DisplayText(f, v), Truth(f, v)};
  }
  return row;
}

std::vector<Row> SourceTable::ReadRows(const std::vector<uint32_t>& recnos) const {
  std::vector<Row> rows;
  rows.reserve(recnos.size());
  std::string buf;
  for (uint32_t r : recnos) rows.push_back(ReadRow(r, &buf));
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

Data BuildData(std::string_view templateText, ReportSnapshot& snapshot, const SharedValues& values,
               const Directives& directives, std::set<std::string>* problems) {
  if (problems)
    for (const auto& e : directives.errors) problems->insert("direttiva non valida: " + e);
  DataBuilder builder(templateText, snapshot, directives, problems);
  builder.WantTablesNamedIn(templateText);
  Data root(Data::type::object);
  for (auto& t : snapshot.tables())
    if (builder.Wanted(t->alias())) root[t->alias()] = builder.AliasObject(*t);
  root.set("CLINKREGOLAMENTO", values.CLINKREGOLAMENTO);
  root.set("LUOMINI", values.LUOMINI);
  root.set("LDONNE", values.LDONNE);
  root.set("OGGI", values.today);
  root.set("REGOLAMENTO", values.regolamentoHtml);
  Data se(Data::type::object);
  se.set("CLINKREGOLAMENTO", !Trim(values.CLINKREGOLAMENTO).empty());
  se.set("REGOLAMENTO", !values.regolamentoHtml.empty());
  root.set("se", se);
  root[kShared] = builder.TakeShared();
  return root;
}

std::string ParseError(std::string_view text) {
  kainjow::mustache::mustache tmpl{std::string(text)};
  return tmpl.is_valid() ? std::string() : tmpl.error_message();
}

std::string TemplateError(std::string_view text) {
  if (std::string err = ParseError(text); !err.empty()) return err;
  const TemplateParts parts = SplitTemplate(text);
  for (const std::string* part : {&parts.header, &parts.body, &parts.footer})
    if (std::string err = ParseError(*part); !err.empty()) return err;
  return {};
}

bool Render(std::string_view text, const std::vector<const Data*>& stack, std::string* out,
            std::set<std::string>* unknown, std::string* error) {
  kainjow::mustache::mustache tmpl{std::string(text)};
  if (!tmpl.is_valid()) {
    if (error) *error = tmpl.error_message();
    return false;
  }
  tmpl.set_custom_escape(HtmlEscape);
  TrackingContext ctx(stack, unknown);
  *out = tmpl.render(ctx);
  if (!tmpl.is_valid()) {
    if (error) *error = tmpl.error_message();
    return false;
  }
  return true;
}

}  // namespace cm::report
