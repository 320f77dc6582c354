/*
 * Builds fixed-length sort keys from raw records for index expressions, and parses, binds and
 * evaluates record filters. KeyExpr::Parse turns key text such as "NAME+STR(CODE,5)" into terms
 * tied to fields; Key and KeyInto lay those terms out as bytes from a record, and ValueKey turns a
 * search value into the same byte form. Filter text goes through Lexer and Parser into an
 * immutable Expr tree, which can also be built directly with Compare, And, Or and Not.
 * BoundExpr::Bind then resolves field names against a field list once and converts text constants
 * to code page bytes, after which Eval walks the bound tree for each record. A null Expr binds to
 * a tree with no root, and that tree accepts every record.
 */
#include "archive/expr.h"

#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

#include "archive/codepage.h"

namespace cm {

namespace {

// Upper-cases byte by byte with toupper so that names compare without regard to case; each byte
// goes through unsigned char because a negative char passed to toupper is undefined.
std::string Upper(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return r;
}

// Linear search that upper-cases only the name looked for, so it finds stored field names that are
// upper-case. The pointer it returns points into the vector and stays valid only while that vector
// is not reallocated.
const Field* FindField(const std::vector<Field>& fields, std::string_view name) {
  std::string u = Upper(name);
  for (const auto& f : fields)
    if (f.name == u) return &f;
  return nullptr;
}

// Trims spaces only; tabs and null bytes stay in place.
std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Trims only the right end, and drops null bytes as well as spaces; BindSide uses it on text
// constants before they are compared.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.remove_suffix(1);
  return s;
}

// Reads text that is one number and nothing else ("-7.5", "+3", ".5"),
// without the process locale (whose decimal point may be a comma).
bool WholeNumber(std::string_view t, double* out) {
  const char* p = t.data();
  const char* end = p + t.size();
  // std::from_chars rejects a leading '+', so one is skipped here: "+3" reads as 3, while "+-3"
  // still fails.
  if (p != end && *p == '+') ++p;
  auto res = std::from_chars(p, end, *out);
  // All of the text must be used ("3x" fails because ptr stops before end), and "inf" or "nan"
  // parse but are rejected as not finite. Empty text fails.
  return res.ec == std::errc() && res.ptr == end && std::isfinite(*out);
}

}  // namespace

// Maps a double to 8 big-endian bytes whose memcmp order matches numeric order. Positive values
// get the sign bit set; negative values are inverted whole, so a larger magnitude sorts lower. For
// example, 1.0 (0x3FF0...) becomes 0xBFF0..., and -1.0 (0xBFF0...) becomes 0x400FFF..., which
// sorts below it. Zero becomes 0x8000..., which sorts between them.
std::string EncodeNumberKey(double v) {
  // -0 == 0 is true, so this assignment stores +0. Without it, -0 would encode as 0x7FFF... and
  // sort below +0.
  if (v == 0) v = 0;  // -0 sorts with 0
  uint64_t bits = std::bit_cast<uint64_t>(v);
  bits = (bits & (1ULL << 63)) ? ~bits : (bits | (1ULL << 63));
  std::string s(8, '\0');
  for (int i = 0; i < 8; ++i) s[i] = static_cast<char>((bits >> (56 - 8 * i)) & 0xFF);
  return s;
}

// ---------------------------------------------------------------- keys

Status KeyExpr::Parse(std::string_view text, const std::vector<Field>& fields,
                      std::shared_ptr<const KeyExpr>* out) {
  auto k = std::make_shared<KeyExpr>();
  k->m_text = std::string(text);
  std::string_view rest = text;
  // Each piece between '+' signs becomes one term, and an empty piece (as in "A++B" or a trailing
  // '+') rejects the whole key.
  while (true) {
    size_t plus = rest.find('+');
    std::string_view part = TrimBlanks(rest.substr(0, plus));
    if (part.empty()) return Status::InvalidArgument("chiave non valida: " + std::string(text));
    Term t{Term::kField, nullptr, 0, 0};
    std::string u = Upper(part);
    std::string_view arg = u;
    // Matches NAME(arg): the text must begin with the name, end with ')' and be longer than the
    // name plus both parentheses, and blanks may sit before '('. For example, "STR ( CODE , 5 )"
    // sets arg to "CODE , 5". arg is a view into u, which lives through the whole term.
    auto func = [&](std::string_view name, Term::Kind kind) {
      if (u.size() > name.size() + 2 && u.compare(0, name.size(), name) == 0 && u.back() == ')') {
        std::string_view inner = TrimBlanks(std::string_view(u).substr(name.size()));
        if (inner.empty() || inner.front() != '(') return false;
        arg = TrimBlanks(inner.substr(1, inner.size() - 2));
        t.kind = kind;
        return true;
      }
      return false;
    };
    // The || stops at the first function that matches; when none does, the term stays kField and
    // arg is the whole upper-cased piece.
    func("STR", Term::kStr) || func("DTOS", Term::kDtos) || func("UPPER", Term::kUpper);
    // Splits arg at commas; text without a comma gives a single argument, which is the field name.
    std::vector<std::string> args;
    {
      std::string_view a = arg;
      while (true) {
        size_t comma = a.find(',');
        args.emplace_back(TrimBlanks(a.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        a = a.substr(comma + 1);
      }
    }
    // Only STR() takes the width and decimals arguments.
    if (args.size() > 1 && t.kind != Term::kStr) return Status::InvalidArgument("chiave non valida: " + std::string(text));
    t.field = FindField(fields, args[0]);
    if (t.field == nullptr) return Status::InvalidArgument("campo sconosciuto nella chiave: " + args[0]);
    if (t.field->type == 'M') return Status::InvalidArgument("un campo memo non può far parte di una chiave");
    t.len = t.field->length;
    t.dec = t.field->decimals;
    if (t.kind == Term::kStr) {
      if (t.field->type != 'N') return Status::InvalidArgument("STR() di un campo non numerico: " + args[0]);
      if (args.size() > 1) {
        // atoi gives 0 for text that is not a number, so a width such as "X" fails the range check
        // below. Width runs from 1 to 30, and decimals must be fewer than width, as in
        // STR(AMOUNT,10,2).
        t.len = atoi(args[1].c_str());
        t.dec = args.size() > 2 ? atoi(args[2].c_str()) : 0;
        if (t.len <= 0 || t.len > 30 || t.dec < 0 || t.dec >= t.len) return Status::InvalidArgument("STR() non valido");
      } else {
        t.dec = 0;  // STR(n) without a width shows whole numbers in the field width
      }
    }
    if (t.kind == Term::kDtos && t.field->type != 'D') return Status::InvalidArgument("DTOS() di un campo non data");
    if (t.kind == Term::kField && t.field->type == 'N') {
      t.kind = Term::kStr;  // inside a concatenation a number joins as its STR() form
      t.dec = t.field->decimals;
    }
    k->m_terms.push_back(t);
    if (plus == std::string_view::npos) break;
    rest = rest.substr(plus + 1);
  }
  // A binary numeric key arises only when the whole text, trimmed and upper-cased, is just the
  // name of one numeric field. "code" for an N field CODE qualifies; "STR(CODE)" does not and
  // stays a text key of the field width.
  if (k->m_terms.size() == 1 && k->m_terms[0].field->type == 'N' && Upper(TrimBlanks(text)) == k->m_terms[0].field->name)
    k->m_numeric = true;
  k->ComputeLength();
  *out = std::move(k);
  return Status::OK();
}

// A numeric key is always the 8 bytes of EncodeNumberKey. Otherwise the length sums the term
// widths, where STR terms use their own width: NAME (C,20) + STR(CODE,5) gives 25.
void KeyExpr::ComputeLength() {
  if (m_numeric) {
    m_length = 8;
    return;
  }
  m_length = 0;
  for (const auto& t : m_terms) m_length += t.kind == Term::kStr ? t.len : t.field->length;
}

// Builds a key on a single field without parsing. A numeric field gets the 8-byte binary key, like
// a key whose text names that field alone. The term keeps a pointer to f, so f must outlive the
// key.
std::shared_ptr<const KeyExpr> KeyExpr::ForField(const Field& f) {
  auto k = std::make_shared<KeyExpr>();
  k->m_text = f.name;
  Term t{f.type == 'N' ? Term::kStr : Term::kField, &f, f.length, f.decimals};
  k->m_terms.push_back(t);
  k->m_numeric = f.type == 'N';
  k->ComputeLength();
  return k;
}

std::string KeyExpr::Key(std::string_view rec) const {
  // Starts from blanks, and KeyInto then writes exactly m_length bytes over them.
  std::string key(m_length, ' ');
  KeyInto(rec, key.data());
  return key;
}

// out must have room for m_length bytes, and rec must be a whole record, since each term reads at
// its field's offset within it.
void KeyExpr::KeyInto(std::string_view rec, char* out) const {
  if (m_numeric) {
    std::string k = EncodeNumberKey(DecodeField(*m_terms[0].field, rec).number());
    memcpy(out, k.data(), 8);
    return;
  }
  for (const auto& t : m_terms) {
    const char* raw = rec.data() + t.field->offset;
    switch (t.kind) {
      case Term::kField:
      case Term::kDtos:
        memcpy(out, raw, t.field->length);
        out += t.field->length;
        break;
      case Term::kUpper:
        // UPPER() changes only bytes that toupper maps, and keeps the field width.
        for (int i = 0; i < t.field->length; ++i) *out++ = static_cast<char>(toupper(static_cast<unsigned char>(raw[i])));
        break;
      case Term::kStr: {
        std::string_view trimmed = TrimBlanks(std::string_view(raw, t.field->length));
        // When STR() keeps the stored width and decimals and the field is not blank, the stored
        // digits are copied as they are. A blank field is formatted as 0. A value too wide for the
        // width, for which FormatNumber gives nothing, fills the term with '*'.
        if (t.len == t.field->length && t.dec == t.field->decimals && !trimmed.empty()) {
          memcpy(out, raw, t.len);  // the stored digits are already the STR() form
        } else {
          auto s = FormatNumber(trimmed.empty() ? 0.0 : DecodeField(*t.field, rec).number(), t.len, t.dec);
          if (s) memcpy(out, s->data(), t.len);
          else memset(out, '*', t.len);
        }
        out += t.len;
        break;
      }
    }
  }
}

// Turns a search value into key bytes. A numeric key accepts a number or text that reads as one
// number, such as " 42 ". For a text key, text is converted to the code page but is not padded to
// m_length, so the result can be shorter than a full key. A number is formatted by the first term
// only, and only when that term is STR().
Status KeyExpr::ValueKey(const Value& v, std::string* key) const {
  if (m_numeric) {
    if (v.type() == Value::Type::kNumber) {
      *key = EncodeNumberKey(v.number());
      return Status::OK();
    }
    if (v.type() == Value::Type::kText) {
      double d = 0;
      if (!WholeNumber(TrimBlanks(v.text()), &d)) return Status::InvalidArgument("valore di ricerca non numerico");
      *key = EncodeNumberKey(d);
      return Status::OK();
    }
    return Status::InvalidArgument("valore di ricerca non numerico");
  }
  switch (v.type()) {
    case Value::Type::kText:
      *key = Utf8ToCp1252(v.text());
      return Status::OK();
    case Value::Type::kNumber: {
      const Term& t = m_terms[0];
      if (t.kind != Term::kStr) return Status::InvalidArgument("valore di ricerca numerico per una chiave di testo");
      auto s = FormatNumber(v.number(), t.len, t.dec);
      if (!s) return Status::InvalidArgument("valore di ricerca troppo grande");
      *key = *s;
      return Status::OK();
    }
    case Value::Type::kDate:
      *key = v.date().ToDbf();
      return Status::OK();
    case Value::Type::kLogical:
      *key = v.logical() ? "T" : "F";
      return Status::OK();
    case Value::Type::kNull:
      break;
  }
  return Status::InvalidArgument("valore di ricerca mancante");
}

// ---------------------------------------------------------------- filter trees

namespace {
// A fresh Expr with its default kind; True() returns one unchanged, so that default kind stands
// for the filter that is always true.
std::shared_ptr<Expr> NewExpr() { return std::make_shared<Expr>(); }
}  // namespace

// Field names are upper-cased here so that binding can find them through FindField.
std::shared_ptr<const Expr> Expr::CompareOperands(Operand lhs, Op op, Operand rhs) {
  auto e = NewExpr();
  e->m_kind = Kind::kCompare;
  if (lhs.kind == Operand::Kind::kField) lhs.field = Upper(lhs.field);
  if (rhs.kind == Operand::Kind::kField) rhs.field = Upper(rhs.field);
  e->m_lhs = std::move(lhs);
  e->m_rhs = std::move(rhs);
  e->m_op = op;
  return e;
}

std::shared_ptr<const Expr> Expr::Compare(std::string field, Op op, Value v) {
  Operand l{Operand::Kind::kField, std::move(field), {}};
  Operand r{Operand::Kind::kConst, {}, std::move(v)};
  return CompareOperands(std::move(l), op, std::move(r));
}

std::shared_ptr<const Expr> Expr::CompareToday(std::string field, Op op) {
  Operand l{Operand::Kind::kField, std::move(field), {}};
  Operand r{Operand::Kind::kToday, {}, {}};
  return CompareOperands(std::move(l), op, std::move(r));
}

std::shared_ptr<const Expr> Expr::TextMatch(std::string field, Match m, std::string needle) {
  auto e = NewExpr();
  e->m_kind = Kind::kTextMatch;
  e->m_lhs = Operand{Operand::Kind::kField, Upper(field), {}};
  e->m_match = m;
  e->m_needle = std::move(needle);
  return e;
}

// A null side stands for no filter, so combining with it returns the other side without adding a
// node.
std::shared_ptr<const Expr> Expr::And(std::shared_ptr<const Expr> a, std::shared_ptr<const Expr> b) {
  if (!a) return b;
  if (!b) return a;
  auto e = NewExpr();
  e->m_kind = Kind::kAnd;
  e->m_a = std::move(a);
  e->m_b = std::move(b);
  return e;
}

std::shared_ptr<const Expr> Expr::Or(std::shared_ptr<const Expr> a, std::shared_ptr<const Expr> b) {
  auto e = NewExpr();
  e->m_kind = Kind::kOr;
  e->m_a = std::move(a);
  e->m_b = std::move(b);
  return e;
}

std::shared_ptr<const Expr> Expr::Not(std::shared_ptr<const Expr> a) {
  auto e = NewExpr();
  e->m_kind = Kind::kNot;
  e->m_a = std::move(a);
  return e;
}

std::shared_ptr<const Expr> Expr::True() { return NewExpr(); }

namespace {

const char* OpText(Expr::Op op) {
  switch (op) {
    case Expr::Op::kEq: return "=";
    case Expr::Op::kNe: return "<>";
    case Expr::Op::kLt: return "<";
    case Expr::Op::kLe: return "<=";
    case Expr::Op::kGt: return ">";
    case Expr::Op::kGe: return ">=";
  }
  return "?";
}

// Numbers are printed with std::to_chars, in the shortest form that reads back to the same value
// and independent of the locale. Dates are printed as CTOD('...') of their display text.
std::string OperandText(const Expr::Operand& o) {
  switch (o.kind) {
    case Expr::Operand::Kind::kField: return o.field;
    case Expr::Operand::Kind::kToday: return "DATE()";
    case Expr::Operand::Kind::kConst: break;
  }
  const Value& v = o.value;
  switch (v.type()) {
    case Value::Type::kText: return "'" + v.text() + "'";
    case Value::Type::kNumber: {
      char buf[64];
      auto res = std::to_chars(buf, buf + sizeof buf, v.number());
      return std::string(buf, res.ptr);
    }
    case Value::Type::kDate: return "CTOD('" + v.date().ToText() + "')";
    case Value::Type::kLogical: return v.logical() ? ".T." : ".F.";
    case Value::Type::kNull: return "NIL";
  }
  return "";
}

}  // namespace

// Gives the text used in error messages (BindNode puts it in the type-mismatch error). And and Or
// are wrapped in parentheses so that nesting stays visible.
std::string Expr::ToString() const {
  switch (m_kind) {
    case Kind::kTrue: return ".T.";
    case Kind::kAnd: return "(" + m_a->ToString() + " .AND. " + m_b->ToString() + ")";
    case Kind::kOr: return "(" + m_a->ToString() + " .OR. " + m_b->ToString() + ")";
    case Kind::kNot: return ".NOT. " + m_a->ToString();
    case Kind::kCompare: return OperandText(m_lhs) + " " + OpText(m_op) + " " + OperandText(m_rhs);
    case Kind::kTextMatch: {
      const char* m = m_match == Match::kBegins ? "BEGINS" : m_match == Match::kEnds ? "ENDS" : "CONTAINS";
      return m_lhs.field + " " + m + " '" + m_needle + "'";
    }
  }
  return "";
}

// ---------------------------------------------------------------- filter text parser

namespace {

// op is meaningful only when kind is kOp.
struct Token {
  enum Kind { kEnd, kIdent, kNumber, kString, kTrue, kFalse, kAnd, kOr, kNot, kOp, kLParen, kRParen, kComma } kind;
  std::string text;
  Expr::Op op = Expr::Op::kEq;
};

// Splits filter text into tokens one Next() at a time, starting from position m_i. Once the text
// is used up, each further call gives kEnd again.
class Lexer {
 public:
  explicit Lexer(std::string_view s) : m_s(s) {}

  Status Next(Token* t) {
    while (m_i < m_s.size() && isspace(static_cast<unsigned char>(m_s[m_i]))) ++m_i;
    if (m_i >= m_s.size()) {
      *t = {Token::kEnd, {}};
      return Status::OK();
    }
    char c = m_s[m_i];
    if (c == '(') { ++m_i; *t = {Token::kLParen, "("}; return Status::OK(); }
    if (c == ')') { ++m_i; *t = {Token::kRParen, ")"}; return Status::OK(); }
    if (c == ',') { ++m_i; *t = {Token::kComma, ","}; return Status::OK(); }
    // A string runs to the next matching quote and has no escapes, so 'it"s' is one string, while
    // a ' quote cannot appear inside a '-quoted string.
    if (c == '\'' || c == '"') {
      size_t end = m_s.find(c, m_i + 1);
      if (end == std::string_view::npos) return Status::InvalidArgument("stringa non chiusa nel filtro");
      *t = {Token::kString, std::string(m_s.substr(m_i + 1, end - m_i - 1))};
      m_i = end + 1;
      return Status::OK();
    }
    // .Y. and .N. also mean true and false. A dotted word that is none of these falls through to
    // the number test below.
    if (c == '.') {
      // .T. .F. .AND. .OR. .NOT. or a number like .5
      size_t end = m_s.find('.', m_i + 1);
      if (end != std::string_view::npos) {
        std::string word = Upper(m_s.substr(m_i + 1, end - m_i - 1));
        Token::Kind k = Token::kEnd;
        if (word == "T" || word == "Y") k = Token::kTrue;
        else if (word == "F" || word == "N") k = Token::kFalse;
        else if (word == "AND") k = Token::kAnd;
        else if (word == "OR") k = Token::kOr;
        else if (word == "NOT") k = Token::kNot;
        if (k != Token::kEnd) {
          m_i = end + 1;
          *t = {k, word};
          return Status::OK();
        }
      }
    }
    // A sign counts as part of a number only when a digit or a point follows it, so "-X" reaches
    // the operator checks and is rejected. Text such as "1.2.3" still forms one token, and
    // WholeNumber rejects it later.
    if (isdigit(static_cast<unsigned char>(c)) || c == '.' ||
        ((c == '-' || c == '+') && m_i + 1 < m_s.size() && (isdigit(static_cast<unsigned char>(m_s[m_i + 1])) || m_s[m_i + 1] == '.'))) {
      size_t j = m_i + 1;
      // A point that opens .AND., .OR., .NOT., .T. or .F. ends the number ("3.OR.X").
      while (j < m_s.size() && (isdigit(static_cast<unsigned char>(m_s[j])) || (m_s[j] == '.' && !DottedWordAt(j)))) ++j;
      *t = {Token::kNumber, std::string(m_s.substr(m_i, j - m_i))};
      m_i = j;
      return Status::OK();
    }
    if (isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t j = m_i + 1;
      while (j < m_s.size() && (isalnum(static_cast<unsigned char>(m_s[j])) || m_s[j] == '_')) ++j;
      std::string word = Upper(m_s.substr(m_i, j - m_i));
      m_i = j;
      if (word == "AND") *t = {Token::kAnd, word};
      else if (word == "OR") *t = {Token::kOr, word};
      else if (word == "NOT") *t = {Token::kNot, word};
      else *t = {Token::kIdent, word};
      return Status::OK();
    }
    // Two-character operators are tried first so that "<=" is not read as "<" followed by "=". A
    // lone '!' means NOT, while "!=" means not equal.
    auto two = m_s.substr(m_i, 2);
    Token op{Token::kOp, {}};
    if (two == "<=") op.op = Expr::Op::kLe, m_i += 2;
    else if (two == ">=") op.op = Expr::Op::kGe, m_i += 2;
    else if (two == "<>" || two == "!=") op.op = Expr::Op::kNe, m_i += 2;
    else if (two == "==") op.op = Expr::Op::kEq, m_i += 2;
    else if (c == '=') op.op = Expr::Op::kEq, ++m_i;
    else if (c == '#') op.op = Expr::Op::kNe, ++m_i;
    else if (c == '<') op.op = Expr::Op::kLt, ++m_i;
    else if (c == '>') op.op = Expr::Op::kGt, ++m_i;
    else if (c == '!') { ++m_i; *t = {Token::kNot, "!"}; return Status::OK(); }
    else return Status::InvalidArgument(std::string("carattere non valido nel filtro: ") + c);
    *t = op;
    return Status::OK();
  }

 private:
  // Whether a dotted keyword (.AND. .OR. .NOT. .T. .F. .Y. .N.) starts at i.
  bool DottedWordAt(size_t i) const {
    size_t end = m_s.find('.', i + 1);
    if (end == std::string_view::npos) return false;
    std::string word = Upper(m_s.substr(i + 1, end - i - 1));
    return word == "AND" || word == "OR" || word == "NOT" || word == "T" || word == "F" || word == "Y" || word == "N";
  }

  std::string_view m_s;
  size_t m_i = 0;
};

// A recursive-descent parser with one token of lookahead in m_tok. OR binds loosest, then AND,
// then NOT, then a comparison or a parenthesised group. Chains associate to the left: A OR B OR C
// is (A OR B) OR C.
class Parser {
 public:
  explicit Parser(std::string_view s) : m_lex(s) {}

  Status Parse(std::shared_ptr<const Expr>* out) {
    CM_RETURN_IF_ERROR(Advance());
    CM_RETURN_IF_ERROR(ParseOr(out, 0));
    // The whole text must be used; "A=1 B=2" stops at B and fails here.
    if (m_tok.kind != Token::kEnd) return Status::InvalidArgument("filtro non valido vicino a '" + m_tok.text + "'");
    return Status::OK();
  }

 private:
  // Caps the recursion caused by '(' and NOT so that deeply nested text gives an error instead of
  // exhausting the stack. Each of these adds one level; the top level is 0, so 64 nested
  // parentheses pass and 65 fail.
  static constexpr int kMaxDepth = 64;

  Status Advance() { return m_lex.Next(&m_tok); }

  Status ParseOr(std::shared_ptr<const Expr>* out, int depth) {
    if (depth > kMaxDepth) return Status::InvalidArgument("filtro troppo annidato");
    std::shared_ptr<const Expr> left;
    CM_RETURN_IF_ERROR(ParseAnd(&left, depth));
    while (m_tok.kind == Token::kOr) {
      CM_RETURN_IF_ERROR(Advance());
      std::shared_ptr<const Expr> right;
      CM_RETURN_IF_ERROR(ParseAnd(&right, depth));
      left = Expr::Or(left, right);
    }
    *out = left;
    return Status::OK();
  }

  Status ParseAnd(std::shared_ptr<const Expr>* out, int depth) {
    std::shared_ptr<const Expr> left;
    CM_RETURN_IF_ERROR(ParseNot(&left, depth));
    while (m_tok.kind == Token::kAnd) {
      CM_RETURN_IF_ERROR(Advance());
      std::shared_ptr<const Expr> right;
      CM_RETURN_IF_ERROR(ParseNot(&right, depth));
      left = Expr::And(left, right);
    }
    *out = left;
    return Status::OK();
  }

  Status ParseNot(std::shared_ptr<const Expr>* out, int depth) {
    if (m_tok.kind == Token::kNot) {
      if (depth > kMaxDepth) return Status::InvalidArgument("filtro troppo annidato");
      CM_RETURN_IF_ERROR(Advance());
      std::shared_ptr<const Expr> inner;
      CM_RETURN_IF_ERROR(ParseNot(&inner, depth + 1));
      *out = Expr::Not(inner);
      return Status::OK();
    }
    return ParsePrimary(out, depth);
  }

  Status ParsePrimary(std::shared_ptr<const Expr>* out, int depth) {
    if (m_tok.kind == Token::kLParen) {
      CM_RETURN_IF_ERROR(Advance());
      CM_RETURN_IF_ERROR(ParseOr(out, depth + 1));
      if (m_tok.kind != Token::kRParen) return Status::InvalidArgument("parentesi non chiusa nel filtro");
      return Advance();
    }
    Expr::Operand lhs;
    CM_RETURN_IF_ERROR(ParseOperand(&lhs));
    // A lone field becomes FIELD = .T., so binding accepts it only for a logical field; .F. alone
    // becomes NOT TRUE.
    if (m_tok.kind != Token::kOp) {
      // A bare logical: a field (true when the field is true) or a constant.
      if (lhs.kind == Expr::Operand::Kind::kField) {
        *out = Expr::Compare(lhs.field, Expr::Op::kEq, Value(true));
        return Status::OK();
      }
      if (lhs.kind == Expr::Operand::Kind::kConst && lhs.value.type() == Value::Type::kLogical) {
        *out = lhs.value.logical() ? Expr::True() : Expr::Not(Expr::True());
        return Status::OK();
      }
      return Status::InvalidArgument("confronto atteso nel filtro");
    }
    Expr::Op op = m_tok.op;
    CM_RETURN_IF_ERROR(Advance());
    Expr::Operand rhs;
    CM_RETURN_IF_ERROR(ParseOperand(&rhs));
    *out = Expr::CompareOperands(std::move(lhs), op, std::move(rhs));
    return Status::OK();
  }

  // An identifier followed by '(' is a function. DATE() becomes the day passed to Eval, not the
  // day of parsing. CTOD reads display text and STOD reads the form Date::ToDbf writes, and both
  // take only a string literal.
  Status ParseOperand(Expr::Operand* o) {
    switch (m_tok.kind) {
      case Token::kNumber: {
        double d = 0;
        if (!WholeNumber(m_tok.text, &d)) return Status::InvalidArgument("numero non valido nel filtro: " + m_tok.text);
        *o = {Expr::Operand::Kind::kConst, {}, Value(d)};
        return Advance();
      }
      case Token::kString:
        *o = {Expr::Operand::Kind::kConst, {}, Value(m_tok.text)};
        return Advance();
      case Token::kTrue:
      case Token::kFalse:
        *o = {Expr::Operand::Kind::kConst, {}, Value(m_tok.kind == Token::kTrue)};
        return Advance();
      case Token::kIdent: {
        std::string name = m_tok.text;
        CM_RETURN_IF_ERROR(Advance());
        if (m_tok.kind != Token::kLParen) {
          *o = {Expr::Operand::Kind::kField, name, {}};
          return Status::OK();
        }
        CM_RETURN_IF_ERROR(Advance());
        if (name == "DATE") {
          if (m_tok.kind != Token::kRParen) return Status::InvalidArgument("DATE() non valido");
          *o = {Expr::Operand::Kind::kToday, {}, {}};
          return Advance();
        }
        if (name == "CTOD" || name == "STOD") {
          if (m_tok.kind != Token::kString) return Status::InvalidArgument(name + "() non valido");
          auto d = name == "CTOD" ? Date::FromText(m_tok.text) : Date::FromDbf(m_tok.text);
          if (!d) return Status::InvalidArgument("data non valida nel filtro: " + m_tok.text);
          CM_RETURN_IF_ERROR(Advance());
          if (m_tok.kind != Token::kRParen) return Status::InvalidArgument(name + "() non valido");
          *o = {Expr::Operand::Kind::kConst, {}, Value(*d)};
          return Advance();
        }
        return Status::InvalidArgument("funzione sconosciuta nel filtro: " + name);
      }
      default:
        return Status::InvalidArgument("filtro non valido vicino a '" + m_tok.text + "'");
    }
  }

  Lexer m_lex;
  Token m_tok{Token::kEnd, {}};
};

}  // namespace

// Blank text leaves out null and succeeds, meaning no filter; binding null gives a BoundExpr that
// accepts every record.
Status ParseFilter(std::string_view text, std::shared_ptr<const Expr>* out) {
  out->reset();
  if (TrimBlanks(text).empty()) return Status::OK();
  Parser p(text);
  return p.Parse(out);
}

// ---------------------------------------------------------------- binding and evaluation

struct BoundExpr::Node {
  // A copy of an Expr node with fields resolved and constants prepared; type is the one type both
  // sides of a comparison share.
  Expr::Kind kind = Expr::Kind::kTrue;
  Expr::Op op = Expr::Op::kEq;
  Expr::Match match = Expr::Match::kContains;
  struct Side {
    Expr::Operand::Kind kind = Expr::Operand::Kind::kConst;
    const Field* field = nullptr;
    Value value;           // numbers, dates, logicals
    std::string textBytes; // text constants in the code page, trailing blanks removed
  } lhs, rhs;
  Value::Type type = Value::Type::kNull;
  std::string needle;  // lower-cased code page bytes
  std::unique_ptr<Node> a, b;
};

BoundExpr::BoundExpr() = default;
BoundExpr::~BoundExpr() = default;

namespace {

// Any other field type maps to kNull; a comparison bound with that type falls to the default case
// in EvalNode and is false.
Value::Type FieldValueType(const Field& f) {
  switch (f.type) {
    case 'C': case 'M': return Value::Type::kText;
    case 'N': return Value::Type::kNumber;
    case 'D': return Value::Type::kDate;
    case 'L': return Value::Type::kLogical;
  }
  return Value::Type::kNull;
}

Status BindSide(const Expr::Operand& o, const std::vector<Field>& fields, BoundExpr::Node::Side* s,
                Value::Type* type) {
  s->kind = o.kind;
  switch (o.kind) {
    case Expr::Operand::Kind::kField:
      s->field = FindField(fields, o.field);
      if (!s->field) return Status::InvalidArgument("campo sconosciuto nel filtro: " + o.field);
      if (s->field->type == 'M') return Status::InvalidArgument("un campo memo non si può filtrare");
      *type = FieldValueType(*s->field);
      return Status::OK();
    case Expr::Operand::Kind::kToday:
      *type = Value::Type::kDate;
      return Status::OK();
    case Expr::Operand::Kind::kConst:
      s->value = o.value;
      *type = o.value.type();
      if (*type == Value::Type::kNull) return Status::InvalidArgument("valore mancante nel filtro");
      // Converting once here keeps the per-record comparison to raw bytes; trailing blanks are
      // dropped because they never count when compared.
      if (*type == Value::Type::kText) s->textBytes = std::string(TrimRight(Utf8ToCp1252(o.value.text())));
      return Status::OK();
  }
  return Status::InvalidArgument("filtro non valido");
}

// Declared ahead because BindNode reads Expr through ExprAccess, which must be defined outside
// this anonymous namespace.
Status BindNode(const Expr& e, const std::vector<Field>& fields, std::unique_ptr<BoundExpr::Node>* out);

}  // namespace

// Friend access goes through this helper so the anonymous-namespace binder can read Expr.
struct ExprAccess {
  static const Expr::Operand& lhs(const Expr& e) { return e.m_lhs; }
  static const Expr::Operand& rhs(const Expr& e) { return e.m_rhs; }
  static Expr::Op op(const Expr& e) { return e.m_op; }
  static Expr::Match match(const Expr& e) { return e.m_match; }
  static const std::string& needle(const Expr& e) { return e.m_needle; }
  static const Expr* a(const Expr& e) { return e.m_a.get(); }
  static const Expr* b(const Expr& e) { return e.m_b.get(); }
};

namespace {

// Binds the tree recursively; the first unknown field, memo field or type mismatch anywhere stops
// binding with that error.
Status BindNode(const Expr& e, const std::vector<Field>& fields, std::unique_ptr<BoundExpr::Node>* out) {
  auto n = std::make_unique<BoundExpr::Node>();
  n->kind = e.kind();
  switch (e.kind()) {
    case Expr::Kind::kTrue:
      break;
    case Expr::Kind::kAnd:
    case Expr::Kind::kOr:
      CM_RETURN_IF_ERROR(BindNode(*ExprAccess::a(e), fields, &n->a));
      CM_RETURN_IF_ERROR(BindNode(*ExprAccess::b(e), fields, &n->b));
      break;
    case Expr::Kind::kNot:
      CM_RETURN_IF_ERROR(BindNode(*ExprAccess::a(e), fields, &n->a));
      break;
    case Expr::Kind::kCompare: {
      Value::Type lt, rt;
      CM_RETURN_IF_ERROR(BindSide(ExprAccess::lhs(e), fields, &n->lhs, &lt));
      CM_RETURN_IF_ERROR(BindSide(ExprAccess::rhs(e), fields, &n->rhs, &rt));
      // Both sides must have exactly the same type, so AMOUNT > '5' fails at bind time rather than
      // at each record.
      if (lt != rt) return Status::InvalidArgument("tipi diversi nel confronto: " + e.ToString());
      n->type = lt;
      n->op = ExprAccess::op(e);
      break;
    }
    case Expr::Kind::kTextMatch: {
      Value::Type lt;
      CM_RETURN_IF_ERROR(BindSide(ExprAccess::lhs(e), fields, &n->lhs, &lt));
      if (lt != Value::Type::kText) return Status::InvalidArgument("ricerca di testo su un campo non di testo");
      n->match = ExprAccess::match(e);
      // The needle is lower-cased once here, so evaluation has to lower only the record's bytes.
      for (char c : Utf8ToCp1252(ExprAccess::needle(e))) n->needle.push_back(Cp1252Lower(c));
      break;
    }
  }
  *out = std::move(n);
  return Status::OK();
}

// Clamps to -1, 0 or 1: Sign(-37) is -1.
int Sign(int c) { return (c > 0) - (c < 0); }

bool ApplyOp(Expr::Op op, int cmp) {
  switch (op) {
    case Expr::Op::kEq: return cmp == 0;
    case Expr::Op::kNe: return cmp != 0;
    case Expr::Op::kLt: return cmp < 0;
    case Expr::Op::kLe: return cmp <= 0;
    case Expr::Op::kGt: return cmp > 0;
    case Expr::Op::kGe: return cmp >= 0;
  }
  return false;
}

std::string_view SideText(const BoundExpr::Node::Side& s, std::string_view rec) {
  if (s.kind == Expr::Operand::Kind::kField) return RawText(*s.field, rec);
  return s.textBytes;
}

// Numbers and logicals without a Value in between: these comparisons run
// once per record a filter or a copy visits.
double SideNumber(const BoundExpr::Node::Side& s, std::string_view rec) {
  return s.kind == Expr::Operand::Kind::kField ? DecodeNumber(*s.field, rec) : s.value.number();
}

bool SideLogical(const BoundExpr::Node::Side& s, std::string_view rec) {
  return s.kind == Expr::Operand::Kind::kField ? DecodeLogical(*s.field, rec) : s.value.logical();
}

Value SideValue(const BoundExpr::Node::Side& s, std::string_view rec, const Date& today) {
  switch (s.kind) {
    case Expr::Operand::Kind::kField: return DecodeField(*s.field, rec);
    case Expr::Operand::Kind::kToday: return Value(today);
    case Expr::Operand::Kind::kConst: break;
  }
  return s.value;
}

// And and Or short-circuit, so the right side is not evaluated once the left side decides the
// result.
bool EvalNode(const BoundExpr::Node& n, std::string_view rec, const Date& today) {
  switch (n.kind) {
    case Expr::Kind::kTrue: return true;
    case Expr::Kind::kAnd: return EvalNode(*n.a, rec, today) && EvalNode(*n.b, rec, today);
    case Expr::Kind::kOr: return EvalNode(*n.a, rec, today) || EvalNode(*n.b, rec, today);
    case Expr::Kind::kNot: return !EvalNode(*n.a, rec, today);
    case Expr::Kind::kTextMatch: {
      std::string_view t = RawText(*n.lhs.field, rec);
      const std::string& nd = n.needle;
      // This check keeps the kEnds start index t.size() - nd.size() from wrapping. An empty needle
      // matches every record, because eq then compares nothing.
      if (nd.size() > t.size()) return false;
      auto eq = [&](size_t start) {
        for (size_t i = 0; i < nd.size(); ++i)
          if (Cp1252Lower(t[start + i]) != nd[i]) return false;
        return true;
      };
      switch (n.match) {
        case Expr::Match::kBegins: return eq(0);
        case Expr::Match::kEnds: return eq(t.size() - nd.size());
        case Expr::Match::kContains:
          for (size_t s = 0; s + nd.size() <= t.size(); ++s)
            if (eq(s)) return true;
          return false;
      }
      return false;
    }
    case Expr::Kind::kCompare: {
      int cmp = 0;
      if (n.type == Value::Type::kText) {
        // Exact comparison: trailing blanks never count, everything else does.
        std::string_view a = SideText(n.lhs, rec), b = SideText(n.rhs, rec);
        // Bytes are compared over the shorter length, and on a tie the shorter text sorts first:
        // "AB" < "ABC". The comparison is by byte, so it is case-sensitive and follows code page
        // order.
        int c = memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
        cmp = c != 0 ? Sign(c) : Sign(static_cast<int>(a.size()) - static_cast<int>(b.size()));
      } else if (n.type == Value::Type::kNumber) {
        const double d = SideNumber(n.lhs, rec) - SideNumber(n.rhs, rec);
        // Values less than 1e-9 apart count as equal, so a stored 0.3 equals 0.1 + 0.2.
        cmp = std::fabs(d) < 1e-9 ? 0 : (d < 0 ? -1 : 1);
      } else if (n.type == Value::Type::kLogical) {
        // false sorts before true.
        cmp = int(SideLogical(n.lhs, rec)) - int(SideLogical(n.rhs, rec));
      } else {
        // Date comparisons take this path, where a field, DATE() or a constant becomes a Value,
        // and DATE() uses the today passed to Eval.
        Value a = SideValue(n.lhs, rec, today), b = SideValue(n.rhs, rec, today);
        switch (n.type) {
          case Value::Type::kNumber: {
            double d = a.number() - b.number();
            cmp = std::fabs(d) < 1e-9 ? 0 : (d < 0 ? -1 : 1);
            break;
          }
          case Value::Type::kDate: cmp = a.date() < b.date() ? -1 : (a.date() == b.date() ? 0 : 1); break;
          case Value::Type::kLogical: cmp = int(a.logical()) - int(b.logical()); break;
          default: return false;
        }
      }
      return ApplyOp(n.op, cmp);
    }
  }
  return false;
}

}  // namespace

Status BoundExpr::Bind(const std::shared_ptr<const Expr>& e, const std::vector<Field>& fields,
                       std::unique_ptr<BoundExpr>* out) {
  std::unique_ptr<BoundExpr> b(new BoundExpr());
  // A null e leaves m_root empty.
  if (e) CM_RETURN_IF_ERROR(BindNode(*e, fields, &b->m_root));
  *out = std::move(b);
  return Status::OK();
}

bool BoundExpr::Eval(std::string_view rec, const Date& today) const {
  // With no root, every record passes.
  return !m_root || EvalNode(*m_root, rec, today);
}

}  // namespace cm
