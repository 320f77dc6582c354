// The start-up loader with the cfg table: cfg.txt refills cfg.dbf, the
// password never reaches either file, and python3-dbfread reads the table.

#include "mail/cfgtable.h"

#include <gtest/gtest.h>

#include "archive/schemas.h"
#include "../archive/testutil.h"

namespace cm::mail {
namespace {

// Each test gets its own temporary folder holding an empty cfg.dbf made from the cfg schema, plus
// an in-memory credential store and default AppValues for StartMailSettings to fill.
class CfgTableTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(archive.CreateTable(Dbf(), CfgSchema().fields).ok());
  }
  std::string Dbf() const { return dir / "cfg.dbf"; }
  std::filesystem::path Dir() const { return dir.path(); }

  test::TempDir dir;
  Archive archive;
  MemoryCredentialStore store;
  AppValues values;
};

TEST_F(CfgTableTest, StartUpRefillsTheTableFromCfgTxtWithoutThePassword) {
  // Records left from the last run go; every line of cfg.txt comes in.
  ASSERT_TRUE(RefillCfgTable(archive, Dbf(), {CfgRecord{"stale", "", "", "", "", true}}).ok());
  // The second line quotes a user name holding a blank and carries the password; its values, not
  // the first line's, must reach AppValues.
  test::WriteFile(dir / "cfg.txt",
                  "first a@x.it u p 25 F\r\n"
                  "smtp.x.it org@x.it \"Mario Rossi\" segreto 587 T\r\n");
  PasswordKeeper keeper(store);
  const MailStartup started = StartMailSettings(Dir(), archive, keeper, values);
  ASSERT_TRUE(started.table.ok()) << started.table.message();
  EXPECT_EQ(started.notice, "");
  EXPECT_EQ(values.CSERVER, "smtp.x.it");
  EXPECT_EQ(values.CUSER, "Mario Rossi");
  EXPECT_EQ(values.CPASS, "segreto");
  EXPECT_TRUE(values.LDESIGN);

  std::string out;
  // The script finds cfg.dbf by swapping the name check.py in its own path, so it reads the table
  // in the test folder.
  ASSERT_EQ(test::RunPython(dir.path(), R"(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'cfg.dbf'), encoding='cp1252')
for r in t:
    print('|'.join([r['SERVER'], r['FROM'], r['USER'], r['PASS'], r['PORT'], str(r['LDESIGN'])]))
)", &out), 0) << out;
  // Both lines come back in file order, each with an empty PASS column, and the T/F flags read
  // back as True/False.
  EXPECT_EQ(out, "first|a@x.it|u||25|False\nsmtp.x.it|org@x.it|Mario Rossi||587|True\n");
  // cfg.txt is read back after start-up to check that the password is gone from it too.
  EXPECT_EQ(test::ReadFile(dir / "cfg.txt").find("segreto"), std::string::npos);
}

TEST_F(CfgTableTest, MissingCfgTxtEmptiesTheTable) {
  ASSERT_TRUE(RefillCfgTable(archive, Dbf(), {CfgRecord{"stale", "", "", "", "", true}}).ok());
  PasswordKeeper keeper(store);
  const MailStartup started = StartMailSettings(Dir(), archive, keeper, values);
  ASSERT_TRUE(started.table.ok());
  // With no cfg.txt the design flag takes its default of false, and the stale record is removed.
  EXPECT_FALSE(values.LDESIGN);
  Dataset cfg(archive, Dbf(), OpenMode::kPlain);
  ASSERT_TRUE(cfg.Open().ok());
  EXPECT_EQ(cfg.Count(), 0u);
}

TEST_F(CfgTableTest, TableHeldByAnotherViewStillGivesTheSharedValues) {
  // Three blanks in a row leave user and password empty, yet server and design flag are still
  // read.
  test::WriteFile(dir / "cfg.txt", "smtp.x.it org@x.it   25 T\r\n");
  // Holding the table open through another view makes the refill fail; the shared values must
  // still come from cfg.txt.
  Dataset holder(archive, Dbf(), OpenMode::kPlain);
  ASSERT_TRUE(holder.Open().ok());
  PasswordKeeper keeper(store);
  const MailStartup started = StartMailSettings(Dir(), archive, keeper, values);
  EXPECT_FALSE(started.table.ok());
  EXPECT_EQ(values.CSERVER, "smtp.x.it");
  EXPECT_TRUE(values.LDESIGN);
}

TEST_F(CfgTableTest, RecordsOfTheViewInFileOrder) {
  const std::vector<CfgRecord> records = {{"a", "a@x", "u1", "", "25", false},
                                          {"b", "b@x", "u 2", "", "465", true}};
  ASSERT_TRUE(RefillCfgTable(archive, Dbf(), records).ok());
  Dataset cfg(archive, Dbf(), OpenMode::kPlain);
  ASSERT_TRUE(cfg.Open().ok());
  // The cursor is moved to record 2 so the last check can prove CfgRecordsOf puts it back where it
  // was.
  cfg.Skip();
  ASSERT_EQ(cfg.RecNo(), 2u);
  // The blank inside "u 2" must survive the trip through the table unchanged.
  EXPECT_EQ(CfgRecordsOf(cfg), records);
  EXPECT_EQ(cfg.RecNo(), 2u);  // left where it was
}

}  // namespace
}  // namespace cm::mail
