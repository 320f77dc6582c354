#pragma once
// Expressions over a record's fields: index keys and filters.
//
// Index keys: a field, STR(field[,len[,dec]]), DTOS(field), UPPER(field),
// joined with '+'. A key of one numeric field sorts by value; every other key
// is the byte string xBase builds (text in the table's code page, STR right
// aligned in the field width, dates yyyymmdd) compared with memcmp.
//
// Filters are trees of Expr nodes. The text form accepts what the windows
// write ("SESSO = 'M' .AND. ISCRITTO = .T. .AND. ID_TROFEO = 3",
// "DATA > DATE() .or. DATA = DATE()") plus the other comparison operators,
// .OR., .NOT. and parentheses; the list filter row builds nodes directly so
// typed text never becomes expression text.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/date.h"
#include "archive/dbf.h"
#include "archive/status.h"
#include "archive/value.h"

namespace cm {

class KeyExpr {
 public:
  // REQUIRES: fields outlive the returned expression.
  static Status Parse(std::string_view text, const std::vector<Field>& fields,
                      std::shared_ptr<const KeyExpr>* out);
  // A key of one field (temporary orders by a list column).
  static std::shared_ptr<const KeyExpr> ForField(const Field& field);

  std::string Key(std::string_view rec) const;
  // Every key of this expression has this many bytes.
  size_t length() const { return m_length; }
  // Writes the key of rec into out[0 .. length()).
  void KeyInto(std::string_view rec, char* out) const;
  // The key bytes a seek or scope value stands for. A text value matches the
  // keys that begin with it, so the windows pass values at full field width
  // (blank padded) where they need an exact match.
  Status ValueKey(const Value& v, std::string* key) const;
  const std::string& text() const { return m_text; }

 private:
  struct Term {
    enum Kind { kField, kStr, kDtos, kUpper } kind;
    const Field* field;
    int len;
    int dec;
  };
  std::string m_text;
  std::vector<Term> m_terms;
  bool m_numeric = false;  // a single numeric field: keys are sortable binary numbers
  size_t m_length = 0;
  void ComputeLength();
};

// Order-preserving 8-byte encoding of a number.
std::string EncodeNumberKey(double v);

class Expr {
 public:
  enum class Kind { kAnd, kOr, kNot, kCompare, kTextMatch, kTrue };
  enum class Op { kEq, kNe, kLt, kLe, kGt, kGe };
  enum class Match { kBegins, kEnds, kContains };
  // One side of a comparison.
  struct Operand {
    enum class Kind { kField, kConst, kToday } kind = Kind::kConst;
    std::string field;  // upper case, for kField
    Value value;        // for kConst
  };

  static std::shared_ptr<const Expr> Compare(std::string field, Op op, Value v);
  static std::shared_ptr<const Expr> CompareToday(std::string field, Op op);
  static std::shared_ptr<const Expr> CompareOperands(Operand lhs, Op op, Operand rhs);
  // Text match without regard to letter case.
  static std::shared_ptr<const Expr> TextMatch(std::string field, Match m, std::string needle);
  static std::shared_ptr<const Expr> And(std::shared_ptr<const Expr> a, std::shared_ptr<const Expr> b);
  static std::shared_ptr<const Expr> Or(std::shared_ptr<const Expr> a, std::shared_ptr<const Expr> b);
  static std::shared_ptr<const Expr> Not(std::shared_ptr<const Expr> a);
  static std::shared_ptr<const Expr> True();

  Kind kind() const { return m_kind; }
  // A readable form, for messages and tests; not parsed back by the program.
  std::string ToString() const;

 private:
  friend struct ExprAccess;
  Kind m_kind = Kind::kTrue;
  Op m_op = Op::kEq;
  Match m_match = Match::kContains;
  Operand m_lhs, m_rhs;
  std::string m_needle;
  std::shared_ptr<const Expr> m_a, m_b;
};

// Parses filter text; an empty text gives a null pointer (no filter).
Status ParseFilter(std::string_view text, std::shared_ptr<const Expr>* out);

// An Expr checked against a table's fields and ready to evaluate.
class BoundExpr {
 public:
  // Fails when a field is missing or the two sides of a comparison differ in type.
  // REQUIRES: fields outlive the result.
  static Status Bind(const std::shared_ptr<const Expr>& e, const std::vector<Field>& fields,
                     std::unique_ptr<BoundExpr>* out);
  bool Eval(std::string_view rec, const Date& today) const;

  ~BoundExpr();
  struct Node;  // the compiled tree (internal)

 private:
  BoundExpr();
  std::unique_ptr<Node> m_root;
};

}  // namespace cm
