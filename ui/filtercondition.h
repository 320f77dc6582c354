#pragma once
// What a user types in a cell of a list's filter row, turned into an
// expression node for that column; typed text never becomes expression text.
//
// Text columns, without regard to letter case: "%abc" ends with abc, "abc%"
// begins with abc, anything else (also "%abc%") contains it. Number columns:
// equal to the value, or compared with a leading <, >, <=, >=, <>. Date
// columns (dd-mm-yyyy): that day, or compared with a leading <, >, <=, >=.
// Logical columns: the true rows, or the false ones for a value beginning with N.

#include <memory>
#include <string>

#include "archive/dbf.h"
#include "archive/expr.h"

namespace cm::ui {

// nullptr when typed is blank (no condition); sets *bad when the text cannot
// be a condition on this field.
std::shared_ptr<const Expr> FilterCondition(const Field& field, const std::string& typed, bool* bad);

}  // namespace cm::ui
