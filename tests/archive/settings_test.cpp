// The settings file: value forms, case-insensitive names, writes that keep
// every other line, and the identifier counters.

#include <gtest/gtest.h>

#include "archive/settings.h"
#include "failingenv.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

TEST(SettingsTest, ValueForms) {
  TempDir dir;
  std::string ini = dir / "Corrimeta.Ini";
  test::WriteFile(ini,
                  "; comment\r\n[Settaggi]\r\nVuoto=\r\nUno=1\r\nPunto=.\r\nT=T\r\nTT=.T.\r\nF=.F.\r\nYes=YES\r\n"
                  "[CODICI]\r\nUltimoAtleta=12abc\r\nUltimoGruppo=abc\r\n  UltimaGara = 7 \r\ngarbage line\r\n=x\r\n"
                  "[FILES]\r\ncFileBodyIscr=C:\\mail\\corpo iscr.txt\r\n");
  Settings s(ini);
  struct Logical {
    const char* key;
    bool want;
  } logicals[] = {{"Vuoto", true}, {"Uno", false}, {"Punto", true}, {"T", true},
                  {"TT", true},    {"F", false},   {"Yes", false},  {"Missing", true}};
  for (const auto& c : logicals) EXPECT_EQ(s.ReadLogical("SETTAGGI", c.key, true), c.want) << c.key;
  EXPECT_FALSE(s.ReadLogical("SETTAGGI", "Missing", false));
  struct Number {
    const char* key;
    long long want;
  } numbers[] = {{"ULTIMOATLETA", 12}, {"ultimogruppo", 0}, {"UltimaGara", 7}, {"UltimoTrofeo", 1}};
  for (const auto& c : numbers) EXPECT_EQ(s.ReadNumber("Codici", c.key, 1), c.want) << c.key;
  EXPECT_EQ(s.ReadText("files", "CFILEBODYISCR", ""), "C:\\mail\\corpo iscr.txt");
  EXPECT_EQ(s.ReadText("FILES", "cFileBottomIscr", ""), "");
  EXPECT_EQ(Settings(dir / "missing.ini").ReadNumber("CODICI", "UltimaGara", 1), 1);
}

TEST(SettingsTest, WritesReplaceInPlaceOrAddAtTheEndOfTheSection) {
  TempDir dir;
  std::string ini = dir / "Corrimeta.Ini";
  test::WriteFile(ini, "[CODICI]\nUltimoGruppo=4\n; keep me\n\n[FILES]\ncFileBottomPremi=x.txt\n");
  Settings s(ini);
  ASSERT_TRUE(s.WriteNumber("codici", "ULTIMOGRUPPO", 5).ok());
  ASSERT_TRUE(s.WriteNumber("CODICI", "UltimoAtleta", 9).ok());
  ASSERT_TRUE(s.WriteLogical("Settaggi", "MailSingoloIscritto", false).ok());
  EXPECT_EQ(test::ReadFile(ini),
            "[CODICI]\r\nULTIMOGRUPPO=5\r\n; keep me\r\nUltimoAtleta=9\r\n\r\n[FILES]\r\ncFileBottomPremi=x.txt\r\n"
            "\r\n[Settaggi]\r\nMailSingoloIscritto=.F.\r\n");
  EXPECT_FALSE(s.ReadLogical("SETTAGGI", "mailsingoloiscritto", true));
  // No file at all: created on the first write.
  Settings fresh(dir / "new.ini");
  ASSERT_TRUE(fresh.WriteNumber("CODICI", "UltimaGara", 2).ok());
  EXPECT_EQ(test::ReadFile(dir / "new.ini"), "[CODICI]\r\nUltimaGara=2\r\n");
  // A value that would break the file is refused.
  EXPECT_FALSE(s.WriteText("FILES", "x", "a\nb").ok());
  EXPECT_FALSE(s.WriteText("FILES", "a=b", "c").ok());
}

TEST(SettingsTest, AnotherWorkstationsFailedWriteDoesNotSpoilOurs) {
  // Our write is about to put its new file in place when another
  // workstation's write of the same file fails half way (its disk is full).
  TempDir dir;
  std::string ini = dir / "Corrimeta.Ini";
  test::WriteFile(ini, "[CODICI]\r\nUltimoGruppo=4\r\n[FILES]\r\ncFileBodyIscr=corpo.txt\r\n");
  test::FailingEnv ours(Env::Default()), theirs(Env::Default());
  Settings s(ini, &ours), other(ini, &theirs);
  int calls = 0;
  ours.BeforeRename([&](const std::string&) {
    if (calls++) return;
    theirs.FailAfter(5);
    EXPECT_FALSE(other.WriteLogical("Settaggi", "MailGruppoIscritto", false).ok());
    theirs.FailAfter(-1);
  });
  ASSERT_TRUE(s.WriteNumber("CODICI", "UltimoGruppo", 5).ok());
  EXPECT_EQ(test::ReadFile(ini), "[CODICI]\r\nUltimoGruppo=5\r\n[FILES]\r\ncFileBodyIscr=corpo.txt\r\n");
  // Nothing is left behind beside the settings file.
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"Corrimeta.Ini"}));
}

TEST(SettingsTest, CountersIssueAsTheWindowsExpect) {
  TempDir dir;
  Settings s(dir / "Corrimeta.Ini");
  // No file: the first identifier is 2 and the file then holds 2.
  IdCounter groups(s, "UltimoGruppo");
  long long id = 0;
  ASSERT_TRUE(groups.Issue(0, &id).ok());
  EXPECT_EQ(id, 2);
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoGruppo", 0), 2);
  // Consecutive within one opening, the last one left in the file.
  ASSERT_TRUE(groups.Issue(2, &id).ok());
  ASSERT_TRUE(groups.Issue(3, &id).ok());
  EXPECT_EQ(id, 4);
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoGruppo", 0), 4);
  // Writing back unchanged (an edited athlete).
  IdCounter athletes(s, "UltimoAtleta");
  ASSERT_TRUE(athletes.WriteBack().ok());
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoAtleta", 0), 1);
  // A damaged counter or a deleted settings file never issues an existing identifier.
  ASSERT_TRUE(s.WriteText("CODICI", "UltimoTrofeo", "x7").ok());
  IdCounter trophies(s, "UltimoTrofeo");
  EXPECT_EQ(trophies.last(), 0);
  ASSERT_TRUE(trophies.Issue(40, &id).ok());
  EXPECT_EQ(id, 41);
  // Another workstation moved the counter on: the next one is past it.
  ASSERT_TRUE(s.WriteNumber("CODICI", "UltimoTrofeo", 60).ok());
  ASSERT_TRUE(trophies.Issue(41, &id).ok());
  EXPECT_EQ(id, 61);
  // Writing back never lowers it.
  IdCounter stale(s, "UltimoGruppo");
  ASSERT_TRUE(s.WriteNumber("CODICI", "UltimoGruppo", 10).ok());
  ASSERT_TRUE(stale.WriteBack().ok());
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoGruppo", 0), 10);
}

// A block of identifiers for many records written at once: consecutive,
// above the counter, the table and another workstation's counter, with the
// counter left at the last one.
TEST(SettingsTest, ABlockOfIdentifiersIsIssuedAtOnce) {
  TempDir dir;
  Settings s(dir / "Corrimeta.Ini");
  IdCounter athletes(s, "UltimoAtleta");
  long long first = 0;
  ASSERT_TRUE(athletes.IssueRange(0, 3, &first).ok());
  EXPECT_EQ(first, 2);
  EXPECT_EQ(athletes.last(), 4);
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoAtleta", 0), 4);
  ASSERT_TRUE(athletes.IssueRange(20, 2, &first).ok());  // the table holds 20
  EXPECT_EQ(first, 21);
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoAtleta", 0), 22);
  ASSERT_TRUE(s.WriteNumber("CODICI", "UltimoAtleta", 50).ok());
  ASSERT_TRUE(athletes.IssueRange(0, 1, &first).ok());
  EXPECT_EQ(first, 51);
  EXPECT_FALSE(athletes.IssueRange(0, 0, &first).ok());
  EXPECT_EQ(s.ReadNumber("CODICI", "UltimoAtleta", 0), 51);
}

}  // namespace
}  // namespace cm
