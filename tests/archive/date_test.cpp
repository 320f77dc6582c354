/*
 * Checks how Date reads and writes its dd-mm-yyyy text form, its eight-character DBF form and its
 * day numbers. It also checks how strict times of day are validated and how loosely typed dates
 * and times are parsed. Each table test runs every case, and the streamed input names the case
 * that fails.
 */
#include <gtest/gtest.h>

#include "archive/date.h"

namespace cm {
namespace {

TEST(DateTest, TextForms) {
  struct Case {
    const char* text;
    bool ok;
    // Unused when ok is false. The cases show two-digit years 59 reading as 2059 and 60 as 1960,
    // and blank text reading as the empty Date{}.
    Date want;
  } cases[] = {
      {"05-03-2016", true, {2016, 3, 5}},
      {"5/3/16", true, {2016, 3, 5}},
      {"31-12-59", true, {2059, 12, 31}},
      {"01-01-60", true, {1960, 1, 1}},
      {"29-02-2024", true, {2024, 2, 29}},
      {"29-02-2023", false, {}},
      {"  ", true, {}},
      {"32-01-2020", false, {}},
      {"1-1-123", false, {}},
      {"aa-01-2020", false, {}},
      {"01-01-2020-1", false, {}},
  };
  for (const auto& c : cases) {
    auto d = Date::FromText(c.text);
    ASSERT_EQ(d.has_value(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(*d, c.want) << c.text;
    }
  }
  EXPECT_EQ((Date{2016, 3, 5}).ToText(), "05-03-2016");
  // An empty Date formats as empty text, while ToDbf gives eight blanks.
  EXPECT_EQ(Date{}.ToText(), "");
}

TEST(DateTest, DbfFormAndDayNumbers) {
  EXPECT_EQ((Date{2016, 3, 5}).ToDbf(), "20160305");
  EXPECT_EQ(Date{}.ToDbf(), "        ");
  EXPECT_EQ(Date::FromDbf("        ").value(), Date{});
  EXPECT_FALSE(Date::FromDbf("2016x305").has_value());
  // Refused because month 13 does not exist.
  EXPECT_FALSE(Date::FromDbf("20161305").has_value());
  for (Date d : {Date{1970, 1, 1}, Date{2000, 2, 29}, Date{1960, 12, 31}, Date{2059, 6, 15}})
    EXPECT_EQ(Date::FromDayNumber(d.DayNumber()), d);
  // Day numbers count from 1970-01-01 as zero, so the day after is 1.
  EXPECT_EQ((Date{1970, 1, 2}).DayNumber(), 1);
}

TEST(DateTest, TimeOfDay) {
  EXPECT_TRUE(IsTimeOfDay("00:00:00"));
  EXPECT_TRUE(IsTimeOfDay("23:59:59"));
  EXPECT_FALSE(IsTimeOfDay("24:00:00"));
  // Hours need two digits.
  EXPECT_FALSE(IsTimeOfDay("9:00:00"));
  EXPECT_FALSE(IsTimeOfDay("09:60:00"));
}

// Dates and times as a person types them into the race editor's fields.
TEST(DateTest, TypedDatesAndTimes) {
  const struct {
    const char* typed;
    // nullopt means refused; Date{} means blank input accepted as no date.
    std::optional<Date> want;
  } dates[] = {
      {"24/12/2026", Date{2026, 12, 24}}, {"24-12-2026", Date{2026, 12, 24}}, {"24.12.2026", Date{2026, 12, 24}},
      {"24 12 2026", Date{2026, 12, 24}}, {"24122026", Date{2026, 12, 24}},   {"241226", Date{2026, 12, 24}},
      {"1/2/27", Date{2027, 2, 1}},       {" 24 - 12 - 2026 ", Date{2026, 12, 24}}, {"", Date{}},
      {"   ", Date{}},                    {"31/02/2026", std::nullopt},       {"2412202", std::nullopt},
      {"24/12", std::nullopt},            {"24122026x", std::nullopt},        {"ieri", std::nullopt},
  };
  for (const auto& c : dates) EXPECT_EQ(Date::FromTyped(c.typed), c.want) << c.typed;
  const struct {
    const char* typed;
    // "" means blank input accepted. Bare digits such as "930" read as 09:30:00, but five digits
    // are refused.
    std::optional<std::string> want;
  } times[] = {
      {"9:30", "09:30:00"}, {"09:30", "09:30:00"}, {"9.30", "09:30:00"},   {"930", "09:30:00"},
      {"0930", "09:30:00"}, {"9", "09:00:00"},     {"09:30:15", "09:30:15"}, {"093015", "09:30:15"},
      {"", ""},             {" ", ""},             {"24:00", std::nullopt},  {"9:60", std::nullopt},
      {"9:3", std::nullopt}, {"12345", std::nullopt}, {"9:30:1", std::nullopt}, {"mezzogiorno", std::nullopt},
  };
  for (const auto& c : times) EXPECT_EQ(TimeOfDayFromTyped(c.typed), c.want) << c.typed;
}

}  // namespace
}  // namespace cm
