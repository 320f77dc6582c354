/*
 * Checks how the mail account is loaded from cfg.txt into AppValues and saved back, with each
 * password kept in a credential store instead of in the file. PasswordKeeper sits between the
 * settings code and the in-memory store. A test can switch the store off to show what happens when
 * no store answers, and the keeper then tells the user at most once per run. Each test works in
 * its own temporary directory.
 */
#include "mail/mailsettings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace cm::mail {
namespace {

class MailSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The directory is named after the running test, so tests never share a cfg.txt, and it is
    // emptied before and after each one.
    dir = std::filesystem::temp_directory_path() /
          (std::string("corrimeta-mailsettings-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  void WriteCfg(const std::string& bytes) {
    std::ofstream(dir / "cfg.txt", std::ios::binary) << bytes;
  }
  std::string CfgBytes() {
    std::ifstream in(dir / "cfg.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path dir;
  MemoryCredentialStore store;
  AppValues values;
};

TEST_F(MailSettingsTest, MissingFileGivesAnEmptyAccountAndDesignOff) {
  values.CSERVER = "stale";
  ASSERT_TRUE(values.LDESIGN);  // the start-up value, replaced by the loader
  PasswordKeeper keeper(store);
  const LoadedMailSettings loaded = LoadMailSettings(dir, keeper, values);
  EXPECT_TRUE(loaded.records.empty());
  EXPECT_EQ(loaded.notice, "");
  EXPECT_EQ(values.CSERVER, "");
  EXPECT_EQ(values.CFROM, "");
  EXPECT_EQ(values.CUSER, "");
  EXPECT_EQ(values.CPASS, "");
  EXPECT_EQ(values.CPORT, "");
  EXPECT_FALSE(values.LDESIGN);
  // Loading only reads: a missing file is not created.
  EXPECT_FALSE(std::filesystem::exists(dir / "cfg.txt"));
}

TEST_F(MailSettingsTest, SharedValuesAreTheTrimmedFieldsOfTheLastLine) {
  // The first line is ignored. In the second, quoted fields are trimmed, the double space leaves
  // the password field empty, and T sets LDESIGN. CPASS then comes from the store entry for the
  // trimmed server and user.
  WriteCfg("old a@x.it u p 25 F\r\n\" smtp.x.it \" \" org@x.it\" \" mario \"  \" 587\" T\r\n");
  store.Write("smtp.x.it", "mario", "dallo store");
  PasswordKeeper keeper(store);
  LoadMailSettings(dir, keeper, values);
  EXPECT_EQ(values.CSERVER, "smtp.x.it");
  EXPECT_EQ(values.CFROM, "org@x.it");
  EXPECT_EQ(values.CUSER, "mario");
  EXPECT_EQ(values.CPASS, "dallo store");
  EXPECT_EQ(values.CPORT, "587");
  EXPECT_TRUE(values.LDESIGN);
}

TEST_F(MailSettingsTest, PasswordInAnOldFileMovesToTheStore) {
  WriteCfg("smtp.x.it org@x.it mario segreto 587 F\r\n");
  PasswordKeeper keeper(store);
  const LoadedMailSettings loaded = LoadMailSettings(dir, keeper, values);
  EXPECT_EQ(loaded.notice, "");
  EXPECT_EQ(values.CPASS, "segreto");
  std::string kept;
  ASSERT_EQ(store.Read("smtp.x.it", "mario", &kept), CredentialStore::Status::Ok);
  EXPECT_EQ(kept, "segreto");
  // The file is rewritten with the password field blanked, keeping the other fields and the CRLF
  // ending.
  EXPECT_EQ(CfgBytes(), "smtp.x.it org@x.it mario  587 F\r\n");
  ASSERT_EQ(loaded.records.size(), 1u);
  // The records handed back carry the blanked password too.
  EXPECT_EQ(loaded.records[0].pass, "");
}

TEST_F(MailSettingsTest, WithoutAStoreThePasswordLastsThisRunAndTheUserIsToldOnce) {
  store.SetAvailable(false);
  WriteCfg("smtp.x.it org@x.it mario segreto 587 F\r\n");
  PasswordKeeper keeper(store);
  const LoadedMailSettings loaded = LoadMailSettings(dir, keeper, values);
  // With the store off the password cannot move, yet it is still stripped from the file and kept
  // only in values for this run.
  EXPECT_EQ(loaded.notice, kPasswordThisRunOnly);
  EXPECT_EQ(values.CPASS, "segreto");
  EXPECT_EQ(CfgBytes(), "smtp.x.it org@x.it mario  587 F\r\n");
  // A later save in the mail window is not told again.
  const CfgRecord typed{"smtp.x.it", "org@x.it", "mario", "nuova", "587", false};
  const SavedMailSettings saved = SaveMailSettings(dir, {typed}, typed, keeper, values);
  EXPECT_TRUE(saved.written);
  EXPECT_EQ(saved.notice, "");
  EXPECT_EQ(values.CPASS, "nuova");
  // The new password reaches values but never the file.
  EXPECT_EQ(CfgBytes().find("nuova"), std::string::npos);
}

TEST_F(MailSettingsTest, StoreThatDoesNotAnswerAtStartIsToldOnce) {
  store.SetAvailable(false);
  WriteCfg("smtp.x.it org@x.it mario  587 F\n");
  PasswordKeeper keeper(store);
  const LoadedMailSettings loaded = LoadMailSettings(dir, keeper, values);
  EXPECT_EQ(loaded.notice, kPasswordUnavailable);
  EXPECT_EQ(values.CPASS, "");
  // No password was in it: the file is left exactly as it was.
  EXPECT_EQ(CfgBytes(), "smtp.x.it org@x.it mario  587 F\n");
  // Having told the user at start, the keeper stays quiet when a later save also cannot reach the
  // store.
  EXPECT_EQ(keeper.Save("smtp.x.it", "mario", "typed"), "");
}

TEST_F(MailSettingsTest, NoUserNeedsNoPasswordAndNoNotice) {
  store.SetAvailable(false);
  WriteCfg("smtp.x.it org@x.it   25 F\r\n");
  PasswordKeeper keeper(store);
  // With no user name the file needs no password, so the unavailable store goes unnoticed until a
  // save.
  EXPECT_EQ(LoadMailSettings(dir, keeper, values).notice, "");
  EXPECT_EQ(values.CPASS, "");
  // The first save that cannot keep a password is told.
  EXPECT_EQ(keeper.Save("smtp.x.it", "mario", "typed"), kPasswordThisRunOnly);
  EXPECT_EQ(keeper.Save("smtp.x.it", "mario", "again"), "");
}

TEST_F(MailSettingsTest, SaveAndTheNextStartGiveTheSameAccount) {
  const CfgRecord typed{"smtp.x.it", "org@x.it", "mario rossi", "se cret", "587", true};
  {
    PasswordKeeper keeper(store);
    const SavedMailSettings saved = SaveMailSettings(dir, {typed}, typed, keeper, values);
    EXPECT_TRUE(saved.written);
    EXPECT_EQ(saved.notice, "");
  }
  // The user name with a space is written quoted, the password field is left empty, and the design
  // flag is written as T.
  EXPECT_EQ(CfgBytes(), "smtp.x.it org@x.it \"mario rossi\"  587 T\r\n");
  const AppValues afterSave = values;

  AppValues next;  // a new run
  PasswordKeeper keeper(store);
  const LoadedMailSettings loaded = LoadMailSettings(dir, keeper, next);
  EXPECT_EQ(loaded.notice, "");
  EXPECT_EQ(next.CSERVER, "smtp.x.it");
  EXPECT_EQ(next.CFROM, "org@x.it");
  EXPECT_EQ(next.CUSER, "mario rossi");
  EXPECT_EQ(next.CPASS, "se cret");
  EXPECT_EQ(next.CPORT, "587");
  EXPECT_TRUE(next.LDESIGN);
  // Every account field, password included, matches what the save left in values.
  for (auto field : {&AppValues::CSERVER, &AppValues::CFROM, &AppValues::CUSER,
                     &AppValues::CPASS, &AppValues::CPORT})
    EXPECT_EQ(next.*field, afterSave.*field);
}

TEST_F(MailSettingsTest, SavingAnEmptyPasswordRemovesTheStoredOne) {
  store.Write("smtp.x.it", "mario", "vecchia");
  PasswordKeeper keeper(store);
  const CfgRecord typed{"smtp.x.it", "org@x.it", "mario", "", "587", false};
  SaveMailSettings(dir, {typed}, typed, keeper, values);
  std::string password;
  // Saving an empty password deletes the entry instead of storing an empty one.
  EXPECT_EQ(store.Read("smtp.x.it", "mario", &password), CredentialStore::Status::NotFound);
  EXPECT_EQ(values.CPASS, "");
}

TEST_F(MailSettingsTest, EntriesAreKeptPerServerAndUser) {
  PasswordKeeper keeper(store);
  keeper.Save("smtp.a.it", "mario", "uno");
  keeper.Save("smtp.b.it", "mario", "due");
  keeper.Save("smtp.a.it", "luigi", "tre");
  // Entries are keyed as server/user, so the same user on two servers or two users on one server
  // stay apart; the map orders the keys.
  EXPECT_EQ(store.Entries(), (std::map<std::string, std::string>{
                                 {"smtp.a.it/luigi", "tre"},
                                 {"smtp.a.it/mario", "uno"},
                                 {"smtp.b.it/mario", "due"}}));
}

}  // namespace
}  // namespace cm::mail
