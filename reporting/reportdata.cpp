#include "reporting/reportdata.h"
#include "reporting/htmlescape.h"

#include <algorithm>
#include <cstdio>
#include <regex>
#include <unordered_map>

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

// Looks names up as Mustache does (innermost context first, dotted names
// walked inside each context) and remembers the names that resolve nowhere.
class TrackingContext : public kainjow::mustache::basic_context<std::string> {
 public:
  TrackingContext(const std::vector<const Data*>& stack, std::set<std::string>* unknown)
      : m_items(stack), m_unknown(unknown) {}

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
        var = var->get(p);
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
  std::vector<const Data*> m_items;
  std::set<std::string>* m_unknown;
};

// Builds the objects of BuildData.
class DataBuilder {
 public:
  DataBuilder(ReportSnapshot& snapshot, const Directives& directives, std::set<std::string>* problems)
      : m_snapshot(snapshot), m_problems(problems) {
    for (const auto& l : directives.links) AddLink(l);
    for (const auto& g : directives.groupings) AddGrouping(g);
  }

  bool Wanted(const std::string& alias) const { return m_wanted.count(alias) != 0; }

  Data AliasObject(SourceTable& t) {
    Data obj = RowObject(t, t.Current(), true);
    const auto& rows = t.Rows();
    Data list(Data::type::list);
    std::vector<Data> rowObjects;
    rowObjects.reserve(rows.size());
    for (const auto& r : rows) rowObjects.push_back(RowObject(t, r, true));
    for (size_t i = 0; i < rowObjects.size(); ++i) {
      Data numbered = rowObjects[i];
      numbered.set("riga", std::to_string(i + 1));
      list.push_back(numbered);
    }
    obj.set("rows", list);
    obj.set("conteggio", std::to_string(rows.size()));
    obj.set("presenti", !rows.empty());
    for (const auto& g : m_groupings) {
      if (g.table != &t) continue;
      std::vector<size_t> all(rows.size());
      for (size_t i = 0; i < all.size(); ++i) all[i] = i;
      obj.set("gruppi", Groups(rows, rowObjects, all, g.fields, 0));
    }
    return obj;
  }

  void WantTablesNamedIn(std::string_view text) {
    for (auto& t : m_snapshot.tables())
      if (text.find(t->alias()) != std::string_view::npos) m_wanted.insert(t->alias());
  }

 private:
  struct ResolvedLink {
    SourceTable* detail;
    SourceTable* master;
    int detailField;
    int masterField;
    std::unordered_map<std::string, std::vector<size_t>> byKey;  // key text -> detail rows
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
    ResolvedLink r{d, m, df, mf, {}};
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

  static void SetFields(Data& obj, const SourceTable& t, const Row* r) {
    Data se(Data::type::object);
    const auto& names = t.fieldNames();
    for (size_t i = 0; i < names.size(); ++i) {
      obj.set(names[i], r ? (*r)[i].text : std::string());
      se.set(names[i], r ? (*r)[i].truth : false);
    }
    obj.set("se", se);
  }

  Data RowObject(SourceTable& t, const Row& r, bool withLinks) {
    Data obj(Data::type::object);
    SetFields(obj, t, &r);
    if (!withLinks) return obj;
    for (auto& l : m_links) {
      if (l.master != &t) continue;
      const auto& detailRows = l.detail->UnscopedRows();
      auto it = l.byKey.find(r[l.masterField].text);
      Data detail(Data::type::object);
      Data list(Data::type::list);
      size_t count = 0;
      if (it != l.byKey.end()) {
        SetFields(detail, *l.detail, &detailRows[it->second.front()]);
        for (size_t i : it->second) {
          Data row = RowObject(*l.detail, detailRows[i], false);
          row.set("riga", std::to_string(++count));
          list.push_back(row);
        }
      } else {
        SetFields(detail, *l.detail, nullptr);
      }
      detail.set("rows", list);
      detail.set("conteggio", std::to_string(count));
      detail.set("presenti", count > 0);
      obj.set(l.detail->alias(), detail);
    }
    return obj;
  }

  // Breaks idx (positions in rows, in view order) where the level's field changes.
  Data Groups(const std::vector<Row>& rows, const std::vector<Data>& objects, const std::vector<size_t>& idx,
              const std::vector<int>& fields, size_t level) {
    Data list(Data::type::list);
    size_t i = 0;
    while (i < idx.size()) {
      const std::string& key = rows[idx[i]][fields[level]].text;
      std::vector<size_t> members;
      while (i < idx.size() && rows[idx[i]][fields[level]].text == key) members.push_back(idx[i++]);
      Data group = objects[members.front()];
      group.set("chiave", key);
      group.set("conteggio", std::to_string(members.size()));
      Data groupRows(Data::type::list);
      for (size_t k = 0; k < members.size(); ++k) {
        Data row = objects[members[k]];
        row.set("riga", std::to_string(k + 1));
        groupRows.push_back(row);
      }
      group.set("rows", groupRows);
      group.set("presenti", true);
      group.set("gruppi", level + 1 < fields.size() ? Groups(rows, objects, members, fields, level + 1)
                                                    : Data(Data::type::list));
      list.push_back(group);
    }
    return list;
  }

  ReportSnapshot& m_snapshot;
  std::set<std::string>* m_problems;
  std::vector<ResolvedLink> m_links;
  std::vector<ResolvedGrouping> m_groupings;
  std::set<std::string> m_wanted;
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

Row SourceTable::ReadRow(uint32_t recno, std::string* buf) const {
  Row row(m_fields.size());
  Table* table = m_view->table();
  if (!table->ReadRecord(recno, buf).ok()) return row;
  for (size_t i = 0; i < m_fields.size(); ++i) {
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

Directives ParseDirectives(std::string_view text) {
  Directives d;
  static const std::regex kDirective(R"(\{\{!\s*(raggruppa|collega)\b([^}]*)\}\})", std::regex::icase);
  static const std::regex kGroup(R"(^\s*(\w+)\s+per\s+(\w+(?:\s*,\s*\w+)*)\s*$)", std::regex::icase);
  static const std::regex kLink(R"(^\s*(\w+)\s+a\s+(\w+)\s+per\s+(\w+)\s*$)", std::regex::icase);
  const std::string s(text);
  for (auto it = std::sregex_iterator(s.begin(), s.end(), kDirective); it != std::sregex_iterator(); ++it) {
    const std::string kind = Upper((*it)[1].str());
    const std::string args = (*it)[2].str();
    std::smatch m;
    if (kind == "RAGGRUPPA" && std::regex_match(args, m, kGroup)) {
      Grouping g{Upper(m[1].str()), {}};
      static const std::regex kWord(R"(\w+)");
      const std::string fields = m[2].str();
      for (auto w = std::sregex_iterator(fields.begin(), fields.end(), kWord); w != std::sregex_iterator(); ++w)
        g.fields.push_back(Upper(w->str()));
      d.groupings.push_back(std::move(g));
    } else if (kind == "COLLEGA" && std::regex_match(args, m, kLink)) {
      d.links.push_back(Link{Upper(m[1].str()), Upper(m[2].str()), Upper(m[3].str())});
    } else {
      d.errors.push_back(Trim((*it)[0].str()));
    }
  }
  return d;
}

TemplateParts SplitTemplate(std::string_view text) {
  TemplateParts parts;
  std::string body(text);
  auto cut = [&body](const char* name, std::string* out) {
    const std::regex re(std::string(R"(<!--\s*)") + name + R"(\s*-->([\s\S]*?)<!--\s*/\s*)" + name + R"(\s*-->)",
                        std::regex::icase);
    std::smatch m;
    if (std::regex_search(body, m, re)) {
      *out = m[1].str();
      body = m.prefix().str() + m.suffix().str();
    }
  };
  cut("INTESTAZIONE", &parts.header);
  cut("PIEDE", &parts.footer);
  static const std::regex kStyle(R"(<style[^>]*>([\s\S]*?)</style>)", std::regex::icase);
  std::smatch m;
  if (std::regex_search(body, m, kStyle)) parts.style = m[1].str();
  parts.body = std::move(body);
  return parts;
}

// ---------------------------------------------------------------- data and rendering

Data BuildData(std::string_view templateText, ReportSnapshot& snapshot, const SharedValues& values,
               const Directives& directives, std::set<std::string>* problems) {
  if (problems)
    for (const auto& e : directives.errors) problems->insert("direttiva non valida: " + e);
  DataBuilder builder(snapshot, directives, problems);
  builder.WantTablesNamedIn(templateText);
  Data root(Data::type::object);
  for (auto& t : snapshot.tables())
    if (builder.Wanted(t->alias())) root.set(t->alias(), builder.AliasObject(*t));
  root.set("CLINKREGOLAMENTO", values.CLINKREGOLAMENTO);
  root.set("LUOMINI", values.LUOMINI);
  root.set("LDONNE", values.LDONNE);
  root.set("OGGI", values.today);
  root.set("REGOLAMENTO", values.regolamentoHtml);
  Data se(Data::type::object);
  se.set("CLINKREGOLAMENTO", !Trim(values.CLINKREGOLAMENTO).empty());
  se.set("REGOLAMENTO", !values.regolamentoHtml.empty());
  root.set("se", se);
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
