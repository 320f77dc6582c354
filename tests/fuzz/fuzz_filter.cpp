// Parses arbitrary filter text, binds it to a table's fields and evaluates it.
#include <string>

#include "archive/dbf.h"
#include "archive/expr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A fixed four-field layout, built once: character 10, numeric 5, date 8 and logical 1.
  static cm::DbfHeader header = [] {
    cm::DbfHeader h;
    (void)cm::BuildHeader({{"NOME", 'C', 10, 0}, {"ID", 'N', 5, 0}, {"DATA", 'D', 8, 0}, {"OK", 'L', 1, 0}}, &h);
    return h;
  }();
  std::string text(reinterpret_cast<const char*>(data), size);
  std::shared_ptr<const cm::Expr> e;
  // Text that does not parse is an expected outcome.
  if (!cm::ParseFilter(text, &e).ok()) return 0;
  if (e) (void)e->ToString();
  std::unique_ptr<cm::BoundExpr> b;
  if (!cm::BoundExpr::Bind(e, header.fields, &b).ok()) return 0;
  // One DBF record: a deletion-flag byte, then NOME, ID, DATA and OK at widths 10, 5, 8 and 1,
  // which makes 25 bytes.
  std::string rec = " ROSSI        4220260518T";
  (void)b->Eval(rec, cm::Date{2026, 5, 18});
  std::shared_ptr<const cm::KeyExpr> k;
  // The same text is also tried as an index key expression.
  if (cm::KeyExpr::Parse(text, header.fields, &k).ok()) (void)k->Key(rec);
  return 0;
}
