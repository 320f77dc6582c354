/*
 * Holds one field value as a kind tag plus one slot per kind; each constructor sets the tag and
 * its own slot, leaving the others at their defaults (empty text, 0, default Date, false). Every
 * integral constructor stores a double, so integer() rounds that double back, and equality
 * compares the tag first and then only the matching slot.
 */
#pragma once
// A field value at the engine's API: text (UTF-8), number, date or logical.
// Null stands for "blank" when assigned and for "no value" in expressions.

#include <string>
#include <utility>

#include "archive/date.h"

namespace cm {

class Value {
 public:
  enum class Type { kNull, kText, kNumber, kDate, kLogical };

  Value() = default;
  Value(std::string text) : m_type(Type::kText), m_text(std::move(text)) {}
  Value(const char* text) : m_type(Type::kText), m_text(text) {}
  Value(double n) : m_type(Type::kNumber), m_number(n) {}
  Value(int n) : m_type(Type::kNumber), m_number(n) {}
  Value(long n) : m_type(Type::kNumber), m_number(static_cast<double>(n)) {}
  Value(long long n) : m_type(Type::kNumber), m_number(static_cast<double>(n)) {}
  Value(unsigned n) : m_type(Type::kNumber), m_number(n) {}
  Value(Date d) : m_type(Type::kDate), m_date(d) {}
  Value(bool b) : m_type(Type::kLogical), m_logical(b) {}

  Type type() const { return m_type; }
  bool isNull() const { return m_type == Type::kNull; }
  const std::string& text() const { return m_text; }
  double number() const { return m_number; }
  // Rounds half away from zero by adding or subtracting 0.5 before truncating: 2.5 gives 3, 2.4
  // gives 2, and -2.5 gives -3.
  long long integer() const { return static_cast<long long>(m_number < 0 ? m_number - 0.5 : m_number + 0.5); }
  Date date() const { return m_date; }
  bool logical() const { return m_logical; }

  // Different kinds never compare equal, so Value(1) differs from Value(true), while Value(1) and
  // Value(1.0) are both numbers and equal.
  bool operator==(const Value& o) const {
    if (m_type != o.m_type) return false;
    switch (m_type) {
      case Type::kNull: return true;
      case Type::kText: return m_text == o.m_text;
      case Type::kNumber: return m_number == o.m_number;
      case Type::kDate: return m_date == o.m_date;
      case Type::kLogical: return m_logical == o.m_logical;
    }
    return false;
  }

 private:
  Type m_type = Type::kNull;
  std::string m_text;
  double m_number = 0;
  Date m_date;
  bool m_logical = false;
};

}  // namespace cm
