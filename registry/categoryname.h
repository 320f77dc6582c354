#pragma once
// The name a person reads for a stored category code. The tables keep the
// code (the lower bound of the athlete's bracket, "40", or blank); lists,
// prints, exports and the live page show the name of the bracket instead:
// the race's own name for it (N_CATnU / N_CATnD, "M40", "Over 40") when the
// race has a bracket in use with that bound, otherwise the sex letter and
// the bound ("M40", "F35"), as the general brackets of Categorie have no
// names. A blank code (younger than the first bound) and "0" (older than the
// highest bracket in use when the later ones are 0) name no bracket: they
// read as the sex letter alone. Standard C++ only.

#include <array>
#include <string>
#include <string_view>

#include "registry/categoria.h"

namespace cm {

class Dataset;

// The bounds and names of a race's brackets (an ElencoGare record).
struct BracketNames {
  CategoryBounds bounds;
  std::array<std::string, 8> men;    // N_CAT1U .. N_CAT8U, trimmed
  std::array<std::string, 8> women;  // N_CAT1D .. N_CAT8D, trimmed

  // The brackets of the view's current record (blank names at EOF).
  // REQUIRES: view is open.
  static BracketNames FromRecord(const Dataset& view);
};

// The name of code (as stored, blanks allowed) for sex sesso ("M" or "F";
// another sex gives the code trimmed) under the race's brackets; race may be
// null (no race known: the general naming). The first bracket in use (bound
// not 0) whose bound equals the code's value and whose name is not blank
// gives the name.
std::string CategoryName(std::string_view sesso, std::string_view code, const BracketNames* race);

}  // namespace cm
