// What the race windows compute without widgets: where pictures are stored
// and found, the fee's text form, the texts of the flyer and calendar prints
// and mails.

#include <gtest/gtest.h>

#include <filesystem>

#include "races/fee.h"
#include "common/picturepath.h"
#include "races/raceprint.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

// Each case gives the picked path, the program folder and the expected stored text. A path inside
// the folder becomes relative, with backslashes, after "." and ".." are resolved. For example
// "/srv/gare/./Percorsi/../FOTO/a.png" is stored as "FOTO\\a.png". A trailing slash on the folder
// gives the same result.
TEST(PicturePathTest, StoredForm) {
  struct Case {
    const char* picked;
    const char* programDir;
    const char* stored;
  } cases[] = {
      {"/srv/gare/Percorsi/giro.jpg", "/srv/gare", "Percorsi\\giro.jpg"},
      {"/srv/gare/Percorsi/2026/giro.jpg", "/srv/gare/", "Percorsi\\2026\\giro.jpg"},
      {"/srv/gare/./Percorsi/../FOTO/a.png", "/srv/gare", "FOTO\\a.png"},
      // Outside the folder: stored whole (a folder that only begins alike is outside).
      {"/srv/gare2/giro.jpg", "/srv/gare", "/srv/gare2/giro.jpg"},
      {"/home/org/giro.jpg", "/srv/gare", "/home/org/giro.jpg"},
      // A drive letter and its colon go, nothing else.
      {"C:\\Foto\\giro.jpg", "/srv/gare", "\\Foto\\giro.jpg"},
      {"d:/Foto/giro.jpg", "/srv/gare", "/Foto/giro.jpg"},
      {"", "/srv/gare", ""},
  };
  // The picked path goes into the failure message, so a failing case names itself.
  for (const auto& c : cases) EXPECT_EQ(StoredPicturePath(c.picked, c.programDir), c.stored) << c.picked;
}

TEST(PicturePathTest, CandidatesAndTheFileFound) {
  using V = std::vector<std::string>;
  // A relative stored form yields one candidate: the program folder joined with the text,
  // backslashes turned into slashes.
  EXPECT_EQ(PictureCandidates("Percorsi\\giro.jpg", "/srv/gare"), V{"/srv/gare/Percorsi/giro.jpg"});
  // The spaces around the text are dropped. A leading backslash adds a second candidate at the
  // root: the program-folder form comes first, then "/Gare/Percorsi/giro.jpg". The folder's
  // trailing slash is not doubled.
  EXPECT_EQ(PictureCandidates("  \\Gare\\Percorsi\\giro.jpg ", "/srv/gare/"),
            (V{"/srv/gare/Gare/Percorsi/giro.jpg", "/Gare/Percorsi/giro.jpg"}));
#ifdef _WIN32
  // On Windows a drive letter is the path's own root.
  EXPECT_EQ(PictureCandidates("C:\\Gare\\giro.jpg", "/srv/gare"), (V{"/srv/gare/Gare/giro.jpg", "C:/Gare/giro.jpg"}));
#else
  // Off Windows, the drive letter and colon are dropped from the root candidate, leaving
  // "/Gare/giro.jpg".
  EXPECT_EQ(PictureCandidates("C:\\Gare\\giro.jpg", "/srv/gare"), (V{"/srv/gare/Gare/giro.jpg", "/Gare/giro.jpg"}));
#endif
  // Text of blanks alone yields no candidate at all.
  EXPECT_EQ(PictureCandidates("   ", "/srv/gare"), V{});

  // A temporary folder holds one real picture and, off Windows, a named pipe with a picture's
  // name, so FindPictureFile is checked against the file system.
  test::TempDir dir;
  std::filesystem::create_directories(dir / "Percorsi");
  test::WriteFile(dir / "Percorsi/giro.jpg", "x");
#ifndef _WIN32
  // ASSERT stops the test if the pipe cannot be made, because the pipe case below would then check
  // a missing file instead.
  ASSERT_EQ(mkfifo((dir / "Percorsi/tubo.jpg").c_str(), 0600), 0);
#endif
  // The absolute path written with backslashes checks that an absolute stored form with Windows
  // separators still finds the file.
  std::string spelled = dir / "Percorsi/giro.jpg";
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  const std::string found = dir / "Percorsi/giro.jpg";
  // Each stored form finds the same file.
  EXPECT_EQ(FindPictureFile("Percorsi\\giro.jpg", dir.path()), found);
  EXPECT_EQ(FindPictureFile("\\Percorsi\\giro.jpg", dir.path()), found);
  EXPECT_EQ(FindPictureFile(spelled, dir.path()), found);
  // Round trip: the stored form of the found path leads back to the same path.
  EXPECT_EQ(FindPictureFile(StoredPicturePath(found, dir.path()), dir.path()), found);
  // Missing files, folders and pipes are not pictures.
  EXPECT_EQ(FindPictureFile("Percorsi\\manca.jpg", dir.path()), "");
  // A folder and a pipe exist but are not regular files, so each yields "" like a missing file.
  EXPECT_EQ(FindPictureFile("Percorsi", dir.path()), "");
  EXPECT_EQ(FindPictureFile("Percorsi\\tubo.jpg", dir.path()), "");
  EXPECT_EQ(FindPictureFile("", dir.path()), "");
}

TEST(FeeTest, FormatAndParse) {
  // Two decimals after a comma, with a dot between thousands: 1234.5 gives "1.234,50".
  EXPECT_EQ(FormatFee(0), "0,00");
  EXPECT_EQ(FormatFee(8), "8,00");
  EXPECT_EQ(FormatFee(12.5), "12,50");
  EXPECT_EQ(FormatFee(1234.5), "1.234,50");
  EXPECT_EQ(FormatFee(999999.99), "999.999,99");
  // The small binary excess of 0.1 + 0.2 over 0.3 does not show in the text.
  EXPECT_EQ(FormatFee(0.1 + 0.2), "0,30");

  // A dot is accepted only as a thousands mark before groups of exactly three digits, and a comma
  // only with one or two decimals after it. Empty or blank text is zero. A sign, a leading or
  // trailing separator, and a million or more are rejected, so "12.5" and "1000000" both fail.
  struct Case {
    const char* text;
    std::optional<double> fee;
  } cases[] = {
      {"", 0.0},          {"  ", 0.0},        {"12", 12.0},           {"12,5", 12.5},
      {" 12,50 ", 12.5},  {"1.234", 1234.0},  {"1.234,56", 1234.56},  {"1234,56", 1234.56},
      {"999.999,99", 999999.99},             {"0,05", 0.05},
      {"abc", std::nullopt},                 {"12a", std::nullopt},  {"-5", std::nullopt},
      {"12.5", std::nullopt},                {"1.23", std::nullopt}, {"1.2345", std::nullopt},
      {"12,345", std::nullopt},              {"12,", std::nullopt},  {",5", std::nullopt},
      {"1000000", std::nullopt},             {"1.000.000", std::nullopt},
      {"1.234,5,6", std::nullopt},           {".123", std::nullopt},
  };
  for (const auto& c : cases) {
    auto got = ParseFee(c.text);
    // Presence is compared first so a wrong nullopt is reported. The values are compared only when
    // both sides hold one.
    EXPECT_EQ(got.has_value(), c.fee.has_value()) << c.text;
    if (got && c.fee) {
      EXPECT_DOUBLE_EQ(*got, *c.fee) << c.text;
    }
  }
  // What is shown reads back as the same fee.
  for (double fee : {0.0, 7.5, 1000.0, 123456.78, 999999.99})
    EXPECT_DOUBLE_EQ(*ParseFee(FormatFee(fee)), fee) << fee;
}

// States while typing: Intermediate for a prefix that can still become valid, such as "1.23"
// waiting for a third digit, or "12," waiting for decimals. Invalid when no continuation can be
// valid: "9999999" is over the limit, "999.999,999" has three decimals, and "12345." has too many
// digits before a thousands dot.
TEST(FeeTest, TypingStates) {
  struct Case {
    const char* text;
    FeeInput state;
  } cases[] = {
      {"", FeeInput::kAcceptable},        {"1", FeeInput::kAcceptable},
      {"1.", FeeInput::kIntermediate},    {"1.23", FeeInput::kIntermediate},
      {"1.234", FeeInput::kAcceptable},   {"1.234,", FeeInput::kIntermediate},
      {"1.234,5", FeeInput::kAcceptable}, {"12,", FeeInput::kIntermediate},
      {"999999", FeeInput::kAcceptable},  {"9999999", FeeInput::kInvalid},
      {"999.999,999", FeeInput::kInvalid}, {"1.23,5", FeeInput::kInvalid},
      {"a", FeeInput::kInvalid},          {"-", FeeInput::kInvalid},
      {"1,2,", FeeInput::kInvalid},       {"12345.", FeeInput::kInvalid},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckFeeInput(c.text), c.state) << c.text;
}

// RulesFilePath uses the platform separator and does not double a trailing one. The PrintCopy file
// paths use backslashes on every platform.
TEST(RacePrintTest, NamesSubjectsAndBodies) {
#ifdef _WIN32
  EXPECT_EQ(RulesFilePath("C:\\Gare", 12), "C:\\Gare\\Regolamenti\\12.rtf");
  EXPECT_EQ(RulesFilePath("C:\\Gare\\", 0), "C:\\Gare\\Regolamenti\\0.rtf");
#else
  EXPECT_EQ(RulesFilePath("/srv/gare", 12), "/srv/gare/Regolamenti/12.rtf");
  EXPECT_EQ(RulesFilePath("/srv/gare/", 0), "/srv/gare/Regolamenti/0.rtf");
#endif
  // The subject is the trimmed name, a space, then "Gara_" and the identifier.
  const PrintCopy flyer = FlyerCopy(12, "  Coppa Colli  ");
  EXPECT_EQ(flyer.pdfTitle, "Volantino gara");
  EXPECT_EQ(flyer.pdfSubject, "Coppa Colli Gara_12");
  EXPECT_EQ(flyer.pdfFile, "PDF\\Volantini\\Gara_12.pdf");
  // An empty name and identifier 0 still give a file name.
  EXPECT_EQ(FlyerCopy(0, "").pdfFile, "PDF\\Volantini\\Gara_0.pdf");
  const PrintCopy calendar = CalendarCopy();
  EXPECT_EQ(calendar.pdfTitle, "Calendario gare");
  EXPECT_EQ(calendar.pdfSubject, "Calendario gare");
  EXPECT_EQ(calendar.pdfFile, "PDF\\Classifiche\\Calendario.pdf");
  EXPECT_EQ(FlyerMailSubject(" Coppa Colli "), "Coppa Colli");
  // The list version puts an opening line before the trimmed name. The editor version has only the
  // name. Both end with a blank line.
  EXPECT_EQ(FlyerMailBodyFromList(" Trail dei Castagni "), "In allegato trovi il volantino\n\nTrail dei Castagni\n\n");
  EXPECT_EQ(FlyerMailBodyFromEditor(" Trail dei Castagni "), "Trail dei Castagni\n\n");
  // Date{2015, 3, 5} gives "05-03-2015": day first, with day and month padded to two digits.
  EXPECT_EQ(CalendarMailSubject(Date{2015, 3, 5}), "Calendario gare al 05-03-2015");
  EXPECT_EQ(CalendarMailBody(Date{2015, 3, 5}), "Calendario gare al 05-03-2015\n\n");
}

}  // namespace
}  // namespace cm
