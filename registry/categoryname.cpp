/*
 * Turns a stored category code into the name a person reads. The code is trimmed and read as a
 * number. For sex M or F, the race's brackets are searched for the first one in use with that
 * bound and a non-blank name. Failing that, the sex letter and the code are joined.
 * BracketNames::FromRecord gathers the names alongside the bounds from the same record.
 */
#include "registry/categoryname.h"

#include "archive/dataset.h"

namespace cm {

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// The code's bound: its decimal digits; -1 when it holds anything else
// (blank codes and codes typed by hand that are no number name no bracket).
long long CodeBound(std::string_view code) {
  // Codes longer than nine bytes are refused, so the value always stays far inside long long.
  if (code.empty() || code.size() > 9) return -1;
  long long v = 0;
  for (char c : code) {
    if (c < '0' || c > '9') return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

BracketNames BracketNames::FromRecord(const Dataset& view) {
  BracketNames b;
  b.bounds = CategoryBounds::FromRecord(view);
  for (int n = 1; n <= 8; ++n) {
    b.men[n - 1] = std::string(Trim(view.Text("N_CAT" + std::to_string(n) + "U")));
    b.women[n - 1] = std::string(Trim(view.Text("N_CAT" + std::to_string(n) + "D")));
  }
  return b;
}

std::string CategoryName(std::string_view sesso, std::string_view code, const BracketNames* race) {
  sesso = Trim(sesso);
  code = Trim(code);
  if (sesso != "M" && sesso != "F") return std::string(code);
  const long long bound = CodeBound(code);
  // Both a blank code (-1) and "0" land here and read as the sex letter alone, e.g. "F".
  if (bound <= 0) return std::string(sesso);
  if (race) {
    const bool women = sesso == "F";
    const auto& bounds = women ? race->bounds.women : race->bounds.men;
    const auto& names = women ? race->women : race->men;
    for (int n = 0; n < 8; ++n)
      if (bounds[n] != 0 && bounds[n] == bound && !names[n].empty()) return names[n];
  }
  return std::string(sesso) + std::string(code);
}

}  // namespace cm
