// The name a person reads for a stored category code: the race's bracket
// name where the race has one for that bound, the sex and the bound
// otherwise, the sex alone for no bracket; a table of cases.

#include "registry/categoryname.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

TEST(CategoryName, FromTheRacesBracketsOrTheGeneralNaming) {
  BracketNames race;
  race.bounds.men = {35, 40, 45, 0, 0, 0, 0, 0};
  race.men = {"SM35", "", "Veterani", "Over", "", "", "", ""};
  race.bounds.women = {35, 35, 0, 0, 0, 0, 0, 0};
  race.women = {"", "F Master", "", "", "", "", "", ""};
  struct Case {
    const char* sesso;
    const char* code;
    bool withRace;
    const char* name;
  } cases[] = {
      {"M", "35", true, "SM35"},
      {"M", "35 ", true, "SM35"},       // stored blank-padded
      {"M", "40", true, "M40"},         // the race left the name blank
      {"M", "45", true, "Veterani"},
      {"M", "50", true, "M50"},         // no bracket of the race has that bound
      {"F", "35", true, "F Master"},    // the first bracket with a name
      {"F", "40", true, "F40"},
      {"M", "40", false, "M40"},        // no race: sex and bound
      {"F", "45", false, "F45"},
      {"M", "", true, "M"},             // younger than the first bound
      {"M", " ", false, "M"},
      {"M", "0", true, "M"},            // bracket 4 is not in use: its name never shows
      {"F", "0", false, "F"},
      {"M", "4x", true, "M"},           // a code typed by hand that is no number
      {"", "40", true, "40"},           // no sex: the code as it stands
      {"X", " 40 ", false, "40"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CategoryName(c.sesso, c.code, c.withRace ? &race : nullptr), c.name)
        << c.sesso << "/" << c.code << (c.withRace ? " race" : "");
}

TEST(CategoryName, BracketsReadFromARaceRecord) {
  test::TempDir dir;
  Archive archive;
  const std::string path = dir / "ElencoGare.Dbf";
  ASSERT_TRUE(archive.CreateTable(path, FindSchema("ElencoGare")->fields).ok());
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ETA2U", Value(40)).ok());
  ASSERT_TRUE(ds.Set("N_CAT2U", Value(" Over 40 ")).ok());
  ASSERT_TRUE(ds.Set("ETA8D", Value(70)).ok());
  ASSERT_TRUE(ds.Set("N_CAT8D", Value("F70")).ok());
  ASSERT_TRUE(ds.Post().ok());
  const BracketNames b = BracketNames::FromRecord(ds);
  EXPECT_EQ(b.bounds.men[1], 40);
  EXPECT_EQ(b.men[1], "Over 40");
  EXPECT_EQ(CategoryName("M", "40", &b), "Over 40");
  EXPECT_EQ(CategoryName("F", "70", &b), "F70");
  EXPECT_EQ(b.women[7], "F70");
}

}  // namespace
}  // namespace cm
