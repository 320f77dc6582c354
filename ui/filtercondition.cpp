/*
 * Turns the text typed in a filter-row cell into an expression node chosen by the field's type
 * letter, after trimming spaces and tabs. Blank text yields no condition; memo fields and any text
 * that fails to parse set *bad instead.
 */
#include "ui/filtercondition.h"

#include <charconv>
#include <cstdlib>

namespace cm::ui {

namespace {

std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// Splits a leading comparison operator from the rest.
Expr::Op LeadingOp(std::string* text, bool allowNe) {
  // Two-character operators are tried first so that ">=" is not taken as ">" followed by "=5"; for
  // example ">= 5" leaves the text "5" and returns kGe.
  struct {
    const char* op;
    Expr::Op value;
  } ops[] = {{"<=", Expr::Op::kLe}, {">=", Expr::Op::kGe}, {"<>", Expr::Op::kNe},
             {"<", Expr::Op::kLt},  {">", Expr::Op::kGt},  {"=", Expr::Op::kEq}};
  for (const auto& o : ops) {
    std::string_view op(o.op);
    if (text->compare(0, op.size(), op) == 0) {
      if (o.value == Expr::Op::kNe && !allowNe) return Expr::Op::kEq;  // caught as bad below
      *text = Trim(text->substr(op.size()));
      return o.value;
    }
  }
  // With no leading operator the text stays whole and means equality.
  return Expr::Op::kEq;
}

// Decimal comma or point, whatever the process locale says.
bool ParseNumber(std::string s, double* out) {
  // Commas become points because from_chars ignores the locale and accepts only a point, so "3,5"
  // parses as 3.5.
  for (auto& c : s)
    if (c == ',') c = '.';
  if (s.empty()) return false;
  // A leading plus is skipped because from_chars rejects it, and the whole remaining text must be
  // consumed, so "5 kg" fails.
  const char* first = s.data() + (s[0] == '+' ? 1 : 0);
  auto [end, ec] = std::from_chars(first, s.data() + s.size(), *out);
  return ec == std::errc() && end == s.data() + s.size();
}

}  // namespace

std::shared_ptr<const Expr> FilterCondition(const Field& field, const std::string& typedText, bool* bad) {
  *bad = false;
  std::string t = Trim(typedText);
  if (t.empty()) return nullptr;
  switch (field.type) {
    case 'C':
    case 'M': {
      if (field.type == 'M') break;
      if (t.size() >= 2 && t.front() == '%' && t.back() == '%')
        return Expr::TextMatch(field.name, Expr::Match::kContains, t.substr(1, t.size() - 2));
      if (t.front() == '%') return Expr::TextMatch(field.name, Expr::Match::kEnds, t.substr(1));
      if (t.back() == '%') return Expr::TextMatch(field.name, Expr::Match::kBegins, t.substr(0, t.size() - 1));
      return Expr::TextMatch(field.name, Expr::Match::kContains, t);
    }
    case 'N': {
      Expr::Op op = LeadingOp(&t, true);
      double v;
      if (!ParseNumber(t, &v)) break;
      return Expr::Compare(field.name, op, Value(v));
    }
    case 'D': {
      if (t.rfind("<>", 0) == 0) break;
      Expr::Op op = LeadingOp(&t, false);
      auto d = Date::FromText(t);
      if (!d || d->empty()) break;
      return Expr::Compare(field.name, op, Value(*d));
    }
    case 'L':
      // Any text not starting with N or n selects the true rows, so "Si", "x" and "1" all do.
      return Expr::Compare(field.name, Expr::Op::kEq, Value(!(t[0] == 'N' || t[0] == 'n')));
  }
  *bad = true;
  return nullptr;
}

}  // namespace cm::ui
