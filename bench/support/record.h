#pragma once
// A blank record of a table, filled field by field, for benchmarks that
// write their tables whole.

#include <string>

#include "archive/dbf.h"

namespace cm::bench {

class Rec {
 public:
  explicit Rec(const DbfHeader& h) : m_h(h), m_r(h.recordLength, ' ') {}
  Rec& Set(const char* f, const Value& v) {
    for (const auto& fd : m_h.fields)
      if (fd.name == f) (void)EncodeField(fd, v, m_r.data());
    return *this;
  }
  std::string& bytes() { return m_r; }

 private:
  const DbfHeader& m_h;
  std::string m_r;
};

}  // namespace cm::bench
