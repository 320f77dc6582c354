#pragma once
// What a report template sees, and the Mustache rendering over it. No Qt:
// the tables come from the engine's views; the objects below are read in
// place by the renderer (reporting/mustache.h), never copied per row.
//
// The data contract (the names a template may use):
//   ALIAS.FIELD              the field of the table's current record, as the
//                            program shows it (dates dd-mm-yyyy, logicals
//                            Si/No, numbers with their decimals and a comma)
//   ALIAS.se.FIELD           the same field as a condition for {{#..}} and
//                            {{^..}}: a logical's value, a non-zero number, a
//                            non-empty text or date
//   ALIAS.rows               the table's rows in the view's order, scope and
//                            filter; inside, FIELD, se.FIELD, riga (the row's
//                            position, from 1) and the linked tables below
//   ALIAS.TEMPO              in a table with ORA_START and ORA_END (and no
//                            field TEMPO): the time taken, "H:MM:SS", empty
//                            without a start time
//   ALIAS.conteggio          the number of rows
//   ALIAS.presenti           whether there is any row (a condition)
//   ALIAS.gruppi             with {{! raggruppa ALIAS per F1, F2 }}: the rows
//                            broken into groups where F1 changes, each with
//                            chiave (F1's text), conteggio, the fields of its
//                            first row, rows (riga counts within the group),
//                            and gruppi (by F2, and so on)
//   {{! collega D a M per F }}  master-detail: every row of M (and its
//                            current record) gets D, the rows of table D whose
//                            F equals the row's F, in D's order and filter
//                            but not its scope (as a detail view is
//                            re-scoped to each master record): the first
//                            match's fields, rows, conteggio, presenti
//   CLINKREGOLAMENTO, LUOMINI, LDONNE   the shared values (the two flags as
//                            conditions)
//   REGOLAMENTO              the rules document named by CLINKREGOLAMENTO as
//                            HTML (use {{{REGOLAMENTO}}}); empty without one;
//                            se.REGOLAMENTO and se.CLINKREGOLAMENTO as conditions
//   OGGI                     today's date, dd-mm-yyyy
//   PAGINA, PAGINE           page number and count, in the running header
//                            (<!--INTESTAZIONE-->...<!--/INTESTAZIONE-->) and
//                            footer (<!--PIEDE-->...<!--/PIEDE-->) only
// A name that resolves to nothing renders empty and is reported.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dbf.h"
#include "reporting/mustache.h"
#include "reporting/reportengine.h"

namespace cm::report {


// A field's value as reports show it.
std::string DisplayText(const Field& f, const Value& v);
// The field's value as a condition.
bool Truth(const Field& f, const Value& v);

struct Cell {
  std::string text;
  bool truth = false;
  bool operator==(const Cell&) const = default;
};
using Row = std::vector<Cell>;  // one cell per field, in the table's field order

// One source as the template reads it. Rows are read from the view when
// first asked for and kept; reading leaves the view as it was found.
// REQUIRES: the view outlives this object and stays as it was while it lives.
class SourceTable {
 public:
  SourceTable(std::string alias, Dataset* view);

  const std::string& alias() const { return m_alias; }
  const std::vector<std::string>& fieldNames() const { return m_names; }
  // The field's position, or -1.
  int FieldIndex(std::string_view name) const;
  // The current record (blank cells at the end of the view).
  const Row& Current();
  // The rows in the view's order, scope and filter.
  const std::vector<Row>& Rows();
  // The rows in the view's order and filter, scope left aside.
  const std::vector<Row>& UnscopedRows();
  // Rows read from now on carry only these fields (by position); the others
  // stay blank. The current record always carries every field.
  void ReadOnly(const std::vector<size_t>& fields);

 private:
  Row ReadRow(uint32_t recno, std::string* buf) const;
  // The fields read (ReadOnly) of the record rec into row.
  void DecodeRow(std::string_view rec, Row* row) const;
  // TEMPO, the last cell, from the row's ORA_START and ORA_END.
  void AddElapsed(Row* row) const;
  std::vector<Row> ReadRows(const std::vector<uint32_t>& recnos) const;

  std::string m_alias;
  Dataset* m_view;
  std::vector<std::string> m_names;
  std::vector<Field> m_fields;
  std::vector<bool> m_read;  // the fields rows carry; empty: all
  int m_start = -1, m_end = -1;  // ORA_START and ORA_END, when the rows carry TEMPO
  std::optional<Row> m_current;
  std::optional<std::vector<Row>> m_rows;
  std::optional<std::vector<Row>> m_unscoped;
};

// Every source of one print action.
class ReportSnapshot {
 public:
  explicit ReportSnapshot(const std::vector<ReportSource>& sources);
  SourceTable* Find(std::string_view alias);
  std::vector<std::unique_ptr<SourceTable>>& tables() { return m_tables; }

 private:
  std::vector<std::unique_ptr<SourceTable>> m_tables;
};

struct SharedValues {
  std::string CLINKREGOLAMENTO;
  bool LUOMINI = true;
  bool LDONNE = true;
  std::string today;            // dd-mm-yyyy
  std::string regolamentoHtml;  // the rules document as HTML, or empty
  std::vector<std::pair<std::string, std::string>> extra;  // the print's own figures (ReportRequest::values)
};

// Template directives, written as Mustache comments so that they print nothing.
struct Grouping {
  std::string alias;
  std::vector<std::string> fields;
};
struct Link {
  std::string detail, master, field;
};
struct Directives {
  std::vector<Grouping> groupings;
  std::vector<Link> links;
  std::vector<std::string> errors;  // directives that could not be read
};
Directives ParseDirectives(std::string_view templateText);

// A template file: the running header and footer cut out of the body, and
// the first <style> block, which the header and footer share with the body.
struct TemplateParts {
  std::string header;
  std::string body;
  std::string footer;
  std::string style;
};
TemplateParts SplitTemplate(std::string_view text);

class ReportModel;

// An object a template is rendered over: the root BuildData makes, or a
// small object of named values (the page numbers of a running header).
class Data {
 public:
  Data();
  ~Data();
  Data(Data&&) noexcept;
  Data& operator=(Data&&) noexcept;

  void Set(std::string name, std::string text);
  void Set(std::string name, bool value);
  mustache::Value value() const;

 private:
  friend Data BuildData(std::string_view, ReportSnapshot&, const SharedValues&, const Directives&,
                        std::set<std::string>*);
  std::unique_ptr<ReportModel> m_model;
};

// The root object for templateText: the aliases it names, the shared values.
// Directives naming an unknown table or field are added to problems.
// REQUIRES: snapshot outlives the object.
Data BuildData(std::string_view templateText, ReportSnapshot& snapshot, const SharedValues& values,
               const Directives& directives, std::set<std::string>* problems);

// Whether text parses as Mustache; the parser's message otherwise.
std::string ParseError(std::string_view text);
// ParseError of a whole template and of each of its parts (a section opened
// in the header and closed in the body does not parse).
std::string TemplateError(std::string_view text);

// Renders text over a context stack (innermost first). Names that resolve
// to nothing are added to unknown. False (with error) when text does not parse.
bool Render(std::string_view text, const std::vector<const Data*>& stack, std::string* out,
            std::set<std::string>* unknown, std::string* error);

}  // namespace cm::report
