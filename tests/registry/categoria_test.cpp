// Category codes from birth year, sex and eight bounds per sex, and the
// reading of the bounds from Categorie and from a race record.

#include "registry/categoria.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

using test::TempDir;

using Eight = std::array<int, 8>;
// Bounds 35 to 70 in steps of 5; the DefaultBoundsAre test expects them for both sexes.
constexpr Eight kDefault = {35, 40, 45, 50, 55, 60, 65, 70};
// Three real bounds and then zeros. Every age above 45 falls past the last rule and gets the last
// bound, "0".
constexpr Eight kThreeThenZeros = {35, 40, 45, 0, 0, 0, 0, 0};
constexpr Eight kZeros = {0, 0, 0, 0, 0, 0, 0, 0};
// Out of order on purpose. With these bounds the first rule that holds is not the highest bound
// below the age.
constexpr Eight kDescending = {70, 65, 60, 55, 50, 45, 40, 35};
// Swapped second and third bounds. For 35..50 the first straddling pair wins before the later
// brackets are reached.
constexpr Eight kSwapped = {35, 50, 40, 45, 55, 60, 65, 70};

// Gives men and women the same eight bounds, as most cases in this file need.
CategoryBounds Both(const Eight& b) { return CategoryBounds{b, b}; }

// One row of the table test. The fields are a label for the failure message, the bounds for each
// sex, the raw birth-year and sex texts as stored, the current year and the expected code.
struct Case {
  const char* what;
  Eight men;
  Eight women;
  const char* annoNasc;
  const char* sesso;
  int year;
  const char* code;
};

// The cases follow rules that are checked in order. An age not above B1 gives " ". Bi < age <=
// Bi+1 gives Bi. An age above B8 gives B8. Example: born 1974 in 2015 is age 41, and 40 < 41 <= 45
// gives "40".
TEST(CategoriaTest, CodesFromBirthYearSexAndBounds) {
  // Used only as the women's bounds, to show that the sex picks the array. F born 1988 is 27: 25 <
  // 27 <= 30 gives "25", while M gets " " under kDefault.
  const Eight young = {20, 25, 30, 35, 40, 45, 50, 55};
  const Case cases[] = {
      // Bounds 35..70 in 2015.
      {"age 35 is not above the first bound", kDefault, kDefault, "1980", "M", 2015, " "},
      {"age 36", kDefault, kDefault, "1979", "M", 2015, "35"},
      {"age 40 stays in 35", kDefault, kDefault, "1975", "M", 2015, "35"},
      {"age 41", kDefault, kDefault, "1974", "M", 2015, "40"},
      {"age 45", kDefault, kDefault, "1970", "F", 2015, "40"},
      {"age 46", kDefault, kDefault, "1969", "F", 2015, "45"},
      {"age 66", kDefault, kDefault, "1949", "M", 2015, "65"},
      {"age 70", kDefault, kDefault, "1945", "M", 2015, "65"},
      {"age 71", kDefault, kDefault, "1944", "M", 2015, "70"},
      {"age 85", kDefault, kDefault, "1930", "F", 2015, "70"},
      // The current year decides, not the year of anything else.
      {"same athlete a year later", kDefault, kDefault, "1980", "M", 2016, "35"},
      // Bounds 35, 40, 45 and five zeros.
      {"zeros: age 35", kThreeThenZeros, kThreeThenZeros, "1980", "M", 2015, " "},
      {"zeros: age 38", kThreeThenZeros, kThreeThenZeros, "1977", "M", 2015, "35"},
      {"zeros: age 44", kThreeThenZeros, kThreeThenZeros, "1971", "M", 2015, "40"},
      {"zeros: age 45", kThreeThenZeros, kThreeThenZeros, "1970", "M", 2015, "40"},
      {"zeros: age 47 above the last non-zero bound", kThreeThenZeros, kThreeThenZeros, "1968", "M", 2015, "0"},
      // All bounds 0, as with an empty Categorie.
      {"all zeros: age 1", kZeros, kZeros, "2014", "M", 2015, "0"},
      {"all zeros: age 60", kZeros, kZeros, "1955", "F", 2015, "0"},
      {"all zeros: born this year", kZeros, kZeros, "2015", "M", 2015, " "},
      // Birth years that are blank, not digits, or in the future.
      {"empty birth year: age = year", kDefault, kDefault, "", "M", 2015, "70"},
      {"blank birth year", kDefault, kDefault, "    ", "M", 2015, "70"},
      {"letters", kDefault, kDefault, "ab12", "F", 2015, "70"},
      {"leading blank does not start with a digit", kDefault, kDefault, " 198", "M", 2015, "70"},
      {"leading digits only", kDefault, kDefault, "1979x", "M", 2015, "35"},
      {"future birth year", kDefault, kDefault, "2020", "M", 2015, " "},
      {"five digits is far in the future", kDefault, kDefault, "19790", "M", 2015, " "},
      {"absurdly long digits saturate", kDefault, kDefault, "99999999999999999999999", "M", 2015, " "},
      // Sex.
      {"blank sex", kDefault, kDefault, "1960", " ", 2015, " "},
      {"empty sex", kDefault, kDefault, "1960", "", 2015, " "},
      {"other sex", kDefault, kDefault, "1960", "X", 2015, " "},
      {"lower case is not upper-cased here", kDefault, kDefault, "1960", "m", 2015, " "},
      {"trailing blank ignored", kDefault, kDefault, "1960", "M ", 2015, "50"},
      {"women's bounds for F", kDefault, young, "1988", "F", 2015, "25"},
      {"men's bounds for M", kDefault, young, "1988", "M", 2015, " "},
      // Bounds out of order: the first rule that holds.
      {"descending: at most B1", kDescending, kDescending, "1965", "M", 2015, " "},
      {"descending: above every bound gives B8", kDescending, kDescending, "1935", "M", 2015, "35"},
      {"swapped: first straddling pair wins", kSwapped, kSwapped, "1971", "M", 2015, "35"},
      {"swapped: past the swap", kSwapped, kSwapped, "1962", "M", 2015, "45"},
      // A negative bound typed in a race record keeps its sign.
      {"negative first bound", {-5, 0, 0, 0, 0, 0, 0, 0}, kZeros, "2015", "M", 2015, "-5"},
  };
  for (const Case& c : cases) {
    // The current year comes in as an argument, so the same birth year gives different codes in
    // 2015 and 2016.
    EXPECT_EQ(Categoria(c.annoNasc, c.sesso, CategoryBounds{c.men, c.women}, c.year), c.code) << c.what;
  }
}

// With ascending bounds the ordered rules match the highest bound below the age, so a brute-force
// scan can act as the oracle.
TEST(CategoriaTest, CodeOfAgeWalksTheRulesInOrder) {
  // Every age from -3 to 90 against the default bounds, compared with the
  // bracket found by hand: the code is the highest bound below the age.
  for (int age = -3; age <= 90; ++age) {
    // Ages not above 35, including negative ones, keep the blank code.
    std::string expected = " ";
    for (int b : kDefault)
      if (b < age) expected = std::to_string(b);
    // CategoryCode works on an age that is already computed and one sex's array, with no
    // birth-year parsing.
    EXPECT_EQ(CategoryCode(age, kDefault), expected) << "age " << age;
  }
}

TEST(CategoriaTest, BirthYearValue) {
  // Only leading digits count. A leading blank or letter gives 0, trailing text is ignored, "07"
  // reads as 7, and an overlong run stops at 1000000000.
  const std::pair<const char*, long long> cases[] = {
      {"1980", 1980}, {"", 0}, {"    ", 0}, {"x1980", 0}, {" 1980", 0}, {"1980 ", 1980}, {"07", 7},
      {"99999999999999999999", 1000000000}};
  for (const auto& [text, value] : cases) EXPECT_EQ(BirthYearValue(text), value) << "'" << text << "'";
}

TEST(CategoriaTest, ChoicesListBlankThenTheEightBounds) {
  // A blank choice comes first, then all eight bounds as text, duplicates and zeros included, so
  // there are always nine entries.
  EXPECT_EQ(CategoryChoices(kDefault),
            (std::vector<std::string>{" ", "35", "40", "45", "50", "55", "60", "65", "70"}));
  EXPECT_EQ(CategoryChoices(kThreeThenZeros),
            (std::vector<std::string>{" ", "35", "40", "45", "0", "0", "0", "0", "0"}));
}

TEST(CategoriaTest, DefaultBoundsAreThirtyFiveToSeventyForBothSexes) {
  EXPECT_EQ(DefaultCategoryBounds(), Both(kDefault));
}

// Creates real tables in a temporary folder, so the bounds are read through the archive as the
// program reads them.
class BoundsTableTest : public ::testing::Test {
 protected:
  // Makes an empty table with the schema's fields and file name, and returns its path for
  // ReadGeneralBounds or a Dataset.
  std::string Create(const std::string& table) {
    const TableSchema* s = FindSchema(table);
    std::string path = m_dir / s->file;
    EXPECT_TRUE(m_archive.CreateTable(path, s->fields).ok());
    return path;
  }
  // Writes one record with ETAnU for men and ETAnD for women, n from 1 to 8, taken from array
  // index n-1.
  void AppendBounds(Dataset& ds, const CategoryBounds& b) {
    ASSERT_TRUE(ds.Append().ok());
    for (int n = 1; n <= 8; ++n) {
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "U", Value(b.men[n - 1])).ok());
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "D", Value(b.women[n - 1])).ok());
    }
    ASSERT_TRUE(ds.Post().ok());
  }

  TempDir m_dir;
  // A fixed date hands the archive a known clock, so nothing in these tests depends on today's
  // date.
  FixedClock m_clock{Date{2015, 6, 1}};
  Archive m_archive{Env::Default(), &m_clock};
};

TEST_F(BoundsTableTest, GeneralBoundsComeFromTheFirstLiveRecordInPhysicalOrder) {
  std::string path = Create("Categorie");
  // Seeded with non-zero bounds so that the read on an empty table is seen to overwrite them.
  CategoryBounds out = Both(kDescending);
  ASSERT_TRUE(ReadGeneralBounds(m_archive, path, &out).ok());
  EXPECT_EQ(out, Both(kZeros)) << "an empty table acts as all bounds 0";

  // Different bounds for each sex, so a mix-up of men and women shows in the result.
  const CategoryBounds first{kDefault, kThreeThenZeros};
  {
    Dataset ds(m_archive, path);
    ASSERT_TRUE(ds.Open().ok());
    // Physical order is record 1 swapped, record 2 first, record 3 descending.
    AppendBounds(ds, Both(kSwapped));
    AppendBounds(ds, first);
    AppendBounds(ds, Both(kDescending));
    // An order on the view does not change which record is read.
    ASSERT_TRUE(ds.AddTag({"DESC", "ETA1U", true}).ok());
    // Deletes the first appended record, so the first live one in physical order is the second.
    ASSERT_TRUE(ds.GoTo(1).ok());
    ASSERT_TRUE(ds.Delete().ok());
    // Read while this Dataset still holds the table open with its tag.
    ASSERT_TRUE(ReadGeneralBounds(m_archive, path, &out).ok());
  }
  EXPECT_EQ(out, first);
  // Age 47 under the women's bounds 35, 40, 45, 0…: past the last rule, so "0". Under the men's
  // default bounds 45 < 47 <= 50 gives "45".
  EXPECT_EQ(Categoria("1968", "F", out, 2015), "0");
  EXPECT_EQ(Categoria("1968", "M", out, 2015), "45");
}

TEST_F(BoundsTableTest, MissingTableIsReportedAndLeavesTheBoundsAlone) {
  CategoryBounds out = Both(kSwapped);
  // The file was never created. The call fails and does not touch out.
  Status st = ReadGeneralBounds(m_archive, m_dir / "Categorie.Dbf", &out);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(out, Both(kSwapped));
}

TEST_F(BoundsTableTest, RaceBoundsComeFromTheCurrentRaceRecord) {
  std::string path = Create("ElencoGare");
  Dataset ds(m_archive, path);
  // Opens with a tag named ID on ID_GARA, which the Seek below searches.
  ASSERT_TRUE(ds.Open({{"ID", "ID_GARA"}}).ok());
  for (int id : {1, 2}) {
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID_GARA", Value(id)).ok());
    for (int n = 1; n <= 8; ++n) {
      // Values encode the race id: id 2 gives men 21..28 and women 201..208, so a read of the
      // wrong record shows.
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "U", Value(id * 10 + n)).ok());
      ASSERT_TRUE(ds.Set("ETA" + std::to_string(n) + "D", Value(id * 100 + n)).ok());
    }
    ASSERT_TRUE(ds.Post().ok());
  }
  // Seek makes race 2 the current record, and FromRecord reads from that current record.
  ASSERT_TRUE(ds.Seek(Value(2)));
  CategoryBounds b = CategoryBounds::FromRecord(ds);
  EXPECT_EQ(b.men, (Eight{21, 22, 23, 24, 25, 26, 27, 28}));
  EXPECT_EQ(b.women, (Eight{201, 202, 203, 204, 205, 206, 207, 208}));
  ds.GoBottom();
  // Skipping past the last record leaves the dataset at Eof with no current record.
  ds.Skip();
  ASSERT_TRUE(ds.Eof());
  // With no record, the bounds come back all zero, as from an empty Categorie.
  EXPECT_EQ(CategoryBounds::FromRecord(ds), Both(kZeros));
}

}  // namespace
}  // namespace cm
