// The window CfgMail driven through its named controls on the offscreen
// platform: enabling, editing, "Salva" into cfg.dbf, cfg.txt, the store and
// the shared values, and "Test" through a real SMTP server.

#include "mail/cfgmail.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "archive/schemas.h"
#include "archive/settings.h"
#include "mail/cfgtable.h"
#include "mail/curltransport.h"
#include "testsupport.h"

namespace cm::mail {
namespace {

using test::TempDir;

class CfgMailTest : public ::testing::Test {
 public:
  struct Enabled {
    bool fields, modifica, annulla, salva, test;
    bool operator==(const Enabled&) const = default;
  };

 protected:
  void SetUp() override {
    // Every test starts from an empty cfg.dbf built from the schema's fields, because the start-up
    // loader in Start fails unless this table opens.
    ASSERT_TRUE(archive.CreateTable(Dbf(), CfgSchema().fields).ok());
  }

  std::string Dbf() const { return (dir.Path() / "cfg.dbf").string(); }

  // The start-up loader, then the window.
  void Start(const std::string& cfgTxt) {
    // An empty argument writes no cfg.txt, but it also leaves in place one that an earlier Salva
    // wrote, so a second Start reads back what was saved.
    if (!cfgTxt.empty()) test::WriteFile(dir.Path() / "cfg.txt", cfgTxt);
    // The loader fills values and keeper before the window exists, and the window is built on
    // those same objects, so its fields show what was loaded.
    const MailStartup started = StartMailSettings(dir.Path(), archive, keeper, values);
    ASSERT_TRUE(started.table.ok()) << started.table.message();
    window = std::make_unique<CfgMail>(
        CfgMailContext{archive, values, mailer, keeper, messages, dir.Path()});
    window->show();
    // The window must be exposed before the tests send clicks and check focus on the offscreen
    // platform.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }

  // The server field's enabled state stands for all the editable controls. The four other edits
  // and the spin box are checked against it, so a control left out of a state change fails the
  // test.
  Enabled State() const {
    const CfgMail& w = *window;
    const bool fields = w.m_serverEdit->isEnabled();
    for (QLineEdit* e : {w.m_senderEdit, w.m_userEdit, w.m_passwordEdit, w.m_portEdit})
      EXPECT_EQ(e->isEnabled(), fields) << e->objectName().toStdString();
    EXPECT_EQ(w.m_recipientsSpin->isEnabled(), fields);
    return {fields, w.m_editButton->isEnabled(), w.m_cancelButton->isEnabled(),
            w.m_saveButton->isEnabled(), w.m_testButton->isEnabled()};
  }

  // A real mouse click, so a disabled button ignores it just as it would for the user.
  static void Click(QPushButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  static void Type(QLineEdit* e, const QString& text) {
    // Selecting everything first makes the typing replace the old text. maxLength still applies:
    // "4651" typed into the three-character port field leaves "465".
    e->selectAll();
    QTest::keyClicks(e, text);
  }

  TempDir dir;
  Archive archive;
  AppValues values;
  MemoryCredentialStore store;
  PasswordKeeper keeper{store};
  ui::ScriptedMessages messages;
  FixedClock clock{Date{2015, 3, 5}, "10:11:12"};
  CurlTransport transport{CurlTransportOptions{std::chrono::seconds(5), std::chrono::seconds(10), ""}};
  // The mailer shares values with the window, so a Salva changes what it will send with, and the
  // transport is used only by the Test button.
  Mailer mailer{values, transport, messages, clock, dir.Path()};
  std::unique_ptr<CfgMail> window;
};

// Showing: the fields are read-only, and only Modifica and Test can be pressed.
const CfgMailTest::Enabled kShowing{false, true, false, false, true};
// Editing is the exact opposite: the fields, Annulla and Salva are on, and Modifica and Test are
// off.
const CfgMailTest::Enabled kEditing{true, false, true, true, false};

TEST_F(CfgMailTest, OpensShowingTheAccountReadOnly) {
  // The password is not in cfg.txt. The loader has to find it in the store under the server and
  // user of the line below.
  store.Write("smtp.x.it", "mario", "segreto");
  // The fields are server, sender, user, an empty fourth field, port and flag, separated by
  // spaces, so the blank shows as two spaces in a row.
  Start("smtp.x.it org@x.it mario  587 F\r\n");
  const CfgMail& w = *window;
  EXPECT_EQ(w.windowTitle(), "Configura mail");
  EXPECT_EQ(w.size(), QSize(569, 236));
  EXPECT_EQ(w.m_serverLabel->text(), "Nome server:");
  EXPECT_EQ(w.m_senderLabel->text(), "Mittente:");
  EXPECT_EQ(w.m_userLabel->text(), "User:");
  EXPECT_EQ(w.m_passwordLabel->text(), "Password:");
  EXPECT_EQ(w.m_portLabel->text(), "Porta:");
  EXPECT_EQ(w.m_editButton->text(), "Modifica");
  EXPECT_EQ(w.m_cancelButton->text(), "Annulla");
  EXPECT_EQ(w.m_saveButton->text(), "Salva");
  EXPECT_EQ(w.m_testButton->text(), "Test");
  // Controls are found by their names, as the rest of the program does.
  EXPECT_EQ(w.findChild<QLineEdit*>("serverEdit"), w.m_serverEdit);
  EXPECT_EQ(w.findChild<QPushButton*>("testButton"), w.m_testButton);

  EXPECT_EQ(w.m_serverEdit->text(), "smtp.x.it");
  EXPECT_EQ(w.m_senderEdit->text(), "org@x.it");
  EXPECT_EQ(w.m_userEdit->text(), "mario");
  EXPECT_EQ(w.m_passwordEdit->text(), "segreto");
  EXPECT_EQ(w.m_passwordEdit->echoMode(), QLineEdit::Password);
  EXPECT_EQ(w.m_portEdit->text(), "587");
  for (QLineEdit* e : {w.m_serverEdit, w.m_senderEdit, w.m_userEdit, w.m_passwordEdit})
    EXPECT_EQ(e->maxLength(), 100);
  EXPECT_EQ(w.m_portEdit->maxLength(), 3);
  EXPECT_EQ(State(), kShowing);
  EXPECT_TRUE(messages.Boxes().empty());
}

TEST_F(CfgMailTest, ModificaThenAnnullaDropsTheEdit) {
  Start("smtp.x.it org@x.it mario  587 F\r\n");
  Click(window->m_editButton);
  EXPECT_EQ(State(), kEditing);
  EXPECT_TRUE(window->m_serverEdit->hasFocus());
  Type(window->m_serverEdit, "altro.server.it");
  Type(window->m_portEdit, "25");
  Click(window->m_cancelButton);
  EXPECT_EQ(State(), kShowing);
  EXPECT_EQ(window->m_serverEdit->text(), "smtp.x.it");
  EXPECT_EQ(window->m_portEdit->text(), "587");
  // Annulla restores the shown text, and neither the shared values nor the record in cfg.dbf were
  // changed by the edit.
  EXPECT_EQ(values.CSERVER, "smtp.x.it");
  Dataset cfg(archive, Dbf(), OpenMode::kPlain);
  ASSERT_TRUE(cfg.Open().ok());
  EXPECT_EQ(CfgRecordOf(cfg).server, "smtp.x.it");
}

TEST_F(CfgMailTest, SalvaStoresTheRecordCfgTxtThePasswordAndTheSharedValues) {
  Start("smtp.x.it org@x.it mario  587 T\r\n");
  Click(window->m_editButton);
  Type(window->m_userEdit, "Mario Rossi");
  Type(window->m_passwordEdit, "se cret");
  Type(window->m_portEdit, "4651");  // three characters at most
  Click(window->m_saveButton);
  EXPECT_EQ(State(), kShowing);
  EXPECT_TRUE(messages.Boxes().empty());

  EXPECT_EQ(values.CUSER, "Mario Rossi");
  EXPECT_EQ(values.CPASS, "se cret");
  EXPECT_EQ(values.CPORT, "465");
  // The trailing T of cfg.txt becomes LDESIGN true, and an F gives false.
  EXPECT_TRUE(values.LDESIGN);
  EXPECT_EQ(test::ReadFile(dir.Path() / "cfg.txt"),
            "smtp.x.it org@x.it \"Mario Rossi\"  465 T\r\n");
  std::string kept;
  ASSERT_EQ(store.Read("smtp.x.it", "Mario Rossi", &kept), CredentialStore::Status::Ok);
  EXPECT_EQ(kept, "se cret");
  // The window is destroyed before cfg.dbf is opened separately to check the one record it holds.
  window.reset();
  {
    Dataset cfg(archive, Dbf(), OpenMode::kPlain);
    ASSERT_TRUE(cfg.Open().ok());
    EXPECT_EQ(CfgRecordsOf(cfg),
              (std::vector<CfgRecord>{{"smtp.x.it", "org@x.it", "Mario Rossi", "", "465", true}}));
  }

  // The next start reads back what was saved, the blank included.
  AppValues next;
  // Fresh values and a fresh keeper over the same store, so the password can only come back from
  // the store.
  PasswordKeeper nextKeeper(store);
  ASSERT_TRUE(StartMailSettings(dir.Path(), archive, nextKeeper, next).table.ok());
  EXPECT_EQ(next.CSERVER, "smtp.x.it");
  EXPECT_EQ(next.CFROM, "org@x.it");
  EXPECT_EQ(next.CUSER, "Mario Rossi");
  EXPECT_EQ(next.CPASS, "se cret");
  EXPECT_EQ(next.CPORT, "465");
  EXPECT_TRUE(next.LDESIGN);
}

TEST_F(CfgMailTest, RecipientsPerMessageShownEditedAndSavedInTheSettingsFile) {
  Start("smtp.x.it org@x.it  587 T\r\n");
  // With no MaxDestinatari in the settings file, the spin box shows 50.
  EXPECT_EQ(window->m_recipientsSpin->value(), 50);  // the default
  Click(window->m_editButton);
  window->m_recipientsSpin->setValue(80);
  Click(window->m_cancelButton);
  EXPECT_EQ(window->m_recipientsSpin->value(), 50);
  EXPECT_EQ(mailer.RecipientsPerMessage(), 50);
  Click(window->m_editButton);
  window->m_recipientsSpin->setValue(80);
  Click(window->m_saveButton);
  EXPECT_EQ(mailer.RecipientsPerMessage(), 80);
  // The 0 fallback makes a missing key fail the check, so the 80 must really be in Corrimeta.Ini.
  EXPECT_EQ(Settings((dir.Path() / "Corrimeta.Ini").string()).ReadNumber("Settaggi", "MaxDestinatari", 0), 80);
  // The next opening shows it.
  window.reset();
  Start("");
  EXPECT_EQ(window->m_recipientsSpin->value(), 80);
}

TEST_F(CfgMailTest, WithoutCfgTxtTheFirstSaveCreatesTheRecord) {
  Start("");
  EXPECT_EQ(window->m_serverEdit->text(), "");
  Click(window->m_editButton);
  EXPECT_EQ(State(), kEditing);
  Type(window->m_serverEdit, "smtp.x.it");
  Type(window->m_senderEdit, "org@x.it");
  Click(window->m_saveButton);
  // Fields left blank are written empty, which gives four spaces between the sender and F.
  EXPECT_EQ(test::ReadFile(dir.Path() / "cfg.txt"), "smtp.x.it org@x.it    F\r\n");
  EXPECT_EQ(values.CSERVER, "smtp.x.it");
  EXPECT_FALSE(values.LDESIGN);
}

TEST_F(CfgMailTest, WithoutAStoreSalvaTellsOnceThatThePasswordLastsThisRun) {
  // Without a credential store, the password can live only in the shared values for this run.
  store.SetAvailable(false);
  Start("smtp.x.it org@x.it   587 F\r\n");
  for (const char* password : {"uno", "due"}) {
    Click(window->m_editButton);
    Type(window->m_userEdit, "mario");
    Type(window->m_passwordEdit, password);
    Click(window->m_saveButton);
    EXPECT_EQ(values.CPASS, password);
  }
  // Two saves, but only the first one shows the notice.
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, QString::fromUtf8(kPasswordThisRunOnly));
  // The user reaches cfg.txt and the password never does.
  EXPECT_EQ(test::ReadFile(dir.Path() / "cfg.txt"), "smtp.x.it org@x.it mario  587 F\r\n");
}

TEST_F(CfgMailTest, TestMailsTheSenderWithTheTestFiles) {
  test::TestSmtpServer server;
  ASSERT_TRUE(server.Start(dir.Path() / "received", {}));
  Start("127.0.0.1 org@x.it    F\r\n");
  values.CPORT = std::to_string(server.Port());  // wider than the table's port field
  test::WriteFile(dir.Path() / "chiusura.txt", "Il comitato");
  test::WriteFile(dir.Path() / "PDF" / "prova.pdf", "%PDF-1.4 prova");
  Settings settings((dir.Path() / "Corrimeta.Ini").string());
  ASSERT_TRUE(settings.WriteText("FILES", "cFileBottomTest", "chiusura.txt").ok());
  // The attachment path is relative to the folder and written with a backslash, and the mail names
  // it prova.pdf.
  ASSERT_TRUE(settings.WriteText("FILES", "cFileAllegatiTest", "PDF\\prova.pdf").ok());
  // The recipient is the text shown in the field, trimmed, saved or not.
  window->m_senderEdit->setText("  prova@x.it ");

  Click(window->m_testButton);

  // Received is read right after the click with no waiting, so the send must have finished by the
  // time the click returns.
  const std::vector<test::ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);
  const QJsonObject& m = got[0].json;
  EXPECT_EQ(m["subject"].toString(), "Prova invio mail da Corrimeta");
  EXPECT_EQ(m["rcpt_tos"].toArray(), QJsonArray{"prova@x.it"});
  EXPECT_EQ(m["mail_from"].toString(), "org@x.it");
  // Line endings are normalised to compare the fixed text followed by the contents of the bottom
  // file.
  EXPECT_EQ(m["body"].toString().replace("\r\n", "\n"), "Testo di prova\nIl comitato");
  ASSERT_EQ(m["attachments"].toArray().size(), 1);
  EXPECT_EQ(m["attachments"].toArray()[0].toObject()["filename"].toString(), "prova.pdf");
  // A single box reports the successful send.
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Mail inviata correttamente");
}

}  // namespace
}  // namespace cm::mail
