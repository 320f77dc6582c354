/*
 * Works out age category codes. FromRecord reads a record's sixteen ETAnU/ETAnD bounds, and ForSex
 * picks the eight of one sex. Categoria takes the leading digits of the birth year from the
 * current year and hands that age to CategoryCode, where the first rule that holds gives the
 * bracket's lower bound as text. ReadGeneralBounds opens the table without tags and reads its
 * first record, so callers get the general brackets without setting up any order.
 */
#include "registry/categoria.h"

#include "archive/archive.h"
#include "archive/dataset.h"

namespace cm {

namespace {

// Text equality of the program ignores trailing blanks.
std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

int FieldInt(const Dataset& view, const std::string& name) {
  return static_cast<int>(view.Integer(name));
}

}  // namespace

CategoryBounds CategoryBounds::FromRecord(const Dataset& view) {
  CategoryBounds b;
  for (int n = 1; n <= 8; ++n) {
    b.men[n - 1] = FieldInt(view, "ETA" + std::to_string(n) + "U");
    b.women[n - 1] = FieldInt(view, "ETA" + std::to_string(n) + "D");
  }
  return b;
}

const std::array<int, 8>* CategoryBounds::ForSex(std::string_view sesso) const {
  sesso = TrimRight(sesso);
  if (sesso == "M") return &men;
  if (sesso == "F") return &women;
  return nullptr;
}

CategoryBounds DefaultCategoryBounds() {
  CategoryBounds b;
  b.men = {35, 40, 45, 50, 55, 60, 65, 70};
  b.women = b.men;
  return b;
}

Status ReadGeneralBounds(Archive& archive, const std::string& path, CategoryBounds* out) {
  Dataset view(archive, path);
  CM_RETURN_IF_ERROR(view.Open());  // no tags: physical order
  view.GoTop();
  *out = view.Eof() ? CategoryBounds{} : CategoryBounds::FromRecord(view);
  return Status::OK();
}

long long BirthYearValue(std::string_view annoNasc) {
  constexpr long long kCap = 1000000000LL;
  long long v = 0;
  for (char c : annoNasc) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Once the value reaches 10^9 the function returns the cap, so longer digit runs cannot
    // overflow long long.
    if (v >= kCap) return kCap;
  }
  return v;
}

std::string CategoryCode(long long age, const std::array<int, 8>& b) {
  if (age <= b[0]) return std::string(kNoCategory);
  for (size_t k = 0; k + 1 < b.size(); ++k)
    if (b[k] < age && age <= b[k + 1]) return std::to_string(b[k]);
  if (age > b[7]) return std::to_string(b[7]);
  // Not reachable with whole numbers (between B1 < age and age <= B8 some
  // pair of neighbours must straddle age), kept as the rule's last word.
  return std::string(kNoCategory);
}

std::string Categoria(std::string_view annoNasc, std::string_view sesso, const CategoryBounds& bounds,
                      int currentYear) {
  const std::array<int, 8>* b = bounds.ForSex(sesso);
  if (!b) return std::string(kNoCategory);
  // Birth year "1980" in 2024 gives age 44. A blank year counts as 0, so the age is currentYear
  // itself and, with bounds like the defaults, lands in the top bracket.
  return CategoryCode(currentYear - BirthYearValue(annoNasc), *b);
}

std::vector<std::string> CategoryChoices(const std::array<int, 8>& bounds) {
  std::vector<std::string> out{std::string(kNoCategory)};
  for (int b : bounds) out.push_back(std::to_string(b));
  return out;
}

}  // namespace cm
