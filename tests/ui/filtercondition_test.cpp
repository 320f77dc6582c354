// What a user types in a filter-row cell, per column type.

#include <gtest/gtest.h>

#include "ui/filtercondition.h"

namespace cm::ui {
namespace {

// Each case pairs what is typed in one column's filter cell with the expression expected. Text
// cells take % as a wildcard at either end, and a bare word means contains. Number cells take an
// optional comparison and a decimal comma. Date cells take slashes and two-digit years, but refuse
// <>.
TEST(FilterConditionTest, EveryColumnType) {
  DbfHeader h;
  ASSERT_TRUE(BuildHeader({{"NOME", 'C', 10, 0}, {"N", 'N', 6, 2}, {"DATA", 'D', 8, 0}, {"OK", 'L', 1, 0}}, &h).ok());
  const Field& c = h.fields[0];
  const Field& n = h.fields[1];
  const Field& d = h.fields[2];
  const Field& l = h.fields[3];
  struct Case {
    const Field* field;
    const char* typed;
    const char* expr;  // nullptr: no condition; "BAD": refused
  } cases[] = {
      {&c, "ros", "NOME CONTAINS 'ros'"},
      {&c, "%ssi", "NOME ENDS 'ssi'"},
      {&c, "Ro%", "NOME BEGINS 'Ro'"},
      {&c, "%os%", "NOME CONTAINS 'os'"},
      {&c, "  ", nullptr},
      {&n, "12", "N = 12"},
      {&n, ">=3,5", "N >= 3.5"},
      {&n, "<> 7", "N <> 7"},
      {&n, "<2", "N < 2"},
      {&n, "abc", "BAD"},
      {&n, ">", "BAD"},
      {&d, "05-03-2016", "DATA = CTOD('05-03-2016')"},
      {&d, "<=5/3/16", "DATA <= CTOD('05-03-2016')"},
      {&d, "31-02-2016", "BAD"},
      {&d, "<>05-03-2016", "BAD"},
      {&l, "S", "OK = .T."},
      {&l, "x", "OK = .T."},
      {&l, "no", "OK = .F."},
      {&l, "N", "OK = .F."},
  };
  for (const auto& k : cases) {
    // Reset before every case, so one case's refusal cannot carry into the next.
    bool bad = false;
    auto e = FilterCondition(*k.field, k.typed, &bad);
    if (k.expr == nullptr) {
      EXPECT_FALSE(bad) << k.typed;
      // Blank input yields neither a condition nor a refusal.
      EXPECT_EQ(e, nullptr) << k.typed;
    } else if (std::string(k.expr) == "BAD") {
      EXPECT_TRUE(bad) << k.typed;
    } else {
      // ASSERT stops the test here, so e is never dereferenced when a case unexpectedly fails.
      ASSERT_FALSE(bad) << k.typed;
      ASSERT_NE(e, nullptr) << k.typed;
      EXPECT_EQ(e->ToString(), k.expr) << k.typed;
    }
  }
}

}  // namespace
}  // namespace cm::ui
