#pragma once
// Age categories of athletes: the category code computed from a birth year
// and a sex against eight lower age bounds per sex. Standard C++ only; the
// windows read the bounds from a table and call the pure functions here.
//
// A category code is the lower bound of the athlete's bracket written as
// decimal digits ("35", "0", "-5" for a bound typed negative), or a single
// blank (kNoCategory) when the athlete's age does not exceed the first bound.
// The tables store it left-aligned and blank-padded, so a blank code reads
// back from a Dataset as "" (text equality ignores trailing blanks).
//
// Two users, two sets of bounds:
//   - the athletes window: the general bounds of table Categorie
//     (ReadGeneralBounds), the result stored in Atleti.CATEGORIA;
//   - registrations: the bounds of the race being registered for
//     (CategoryBounds::FromRecord on the ElencoGare view), the result stored
//     in Iscritti.CATEGORIA.
// Both pass the current calendar year from the archive's Clock, so tests fix it.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "archive/status.h"

namespace cm {

class Archive;
class Dataset;

inline constexpr std::string_view kNoCategory = " ";

// The sixteen lower age bounds of a Categorie or ElencoGare record, whole
// years; a bracket not in use holds 0. Meant to be ascending; nothing relies on it.
struct CategoryBounds {
  std::array<int, 8> men{};    // ETA1U .. ETA8U
  std::array<int, 8> women{};  // ETA1D .. ETA8D

  // The bounds of the view's current record (a blank or missing field is 0;
  // a view at EOF gives all zeros). REQUIRES: view is open.
  static CategoryBounds FromRecord(const Dataset& view);
  // The bounds of one sex: "M" men's, "F" women's (trailing blanks ignored,
  // letter case exact); nullptr for any other sex, blank included.
  const std::array<int, 8>* ForSex(std::string_view sesso) const;

  bool operator==(const CategoryBounds&) const = default;
};

// The brackets a new installation puts into Categorie: 35 40 45 50 55 60 65 70
// for men and for women.
CategoryBounds DefaultCategoryBounds();

// Reads the general bounds: the first live record of the table at path in
// physical order. A table without records gives all zeros (every athlete with
// a positive age then gets "0"). A table that cannot be opened is reported
// and leaves *out as it was.
Status ReadGeneralBounds(Archive& archive, const std::string& path, CategoryBounds* out);

// The numeric value of a birth-year text: its leading decimal digits; 0 when
// it is blank or does not start with a digit. Absurdly long digit runs
// saturate instead of overflowing.
long long BirthYearValue(std::string_view annoNasc);

// The code for an age against eight bounds B1..B8, the first rule that holds:
// age <= B1 gives the blank code; Bk < age <= B(k+1), k = 1..7 in order,
// gives the code of Bk; age > B8 gives the code of B8; otherwise blank.
std::string CategoryCode(long long age, const std::array<int, 8>& bounds);

// Categoria: the code of an athlete born in annoNasc (text, as in ANNO_NASC)
// of sex sesso ("M" or "F"; any other value gives the blank code) in
// currentYear. The athletes window passes the sex box upper-cased; the
// registrations window passes SESSO as stored.
std::string Categoria(std::string_view annoNasc, std::string_view sesso, const CategoryBounds& bounds,
                      int currentYear);

// The choices of the category box of the athletes window (aCategorieM,
// aCategorieF): the blank code first, then the codes of bounds 1 to 8 in order.
std::vector<std::string> CategoryChoices(const std::array<int, 8>& bounds);

}  // namespace cm
