// The window Backup driven through its named controls, with scripted
// message boxes and a scripted save dialog, on Qt's offscreen platform.

#include "backup/backup.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <set>

#include "archive/clock.h"
#include "backuptestsupport.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace cm::backup {
namespace {

using namespace cm::backup::test;
using ui::ScriptedMessages;

class QtEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    static int argc = 1;
    static char name[] = "backup_window_tests";
    static char* argv[] = {name, nullptr};
    m_app = std::make_unique<QApplication>(argc, argv);
  }
  void TearDown() override { m_app.reset(); }

 private:
  std::unique_ptr<QApplication> m_app;
};
::testing::Environment* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// A save dialog that answers one path and lets the test look at the window
// while the dialog is "open".
class SaveDialog : public ui::FileDialogs {
 public:
  QString answer;                  // empty = cancelled
  std::function<void()> whileOpen;
  std::vector<ui::FileDialogRequest> requests;

  QString OpenFile(QWidget*, const ui::FileDialogRequest&) override {
    ADD_FAILURE() << "the backup opens no file";
    return {};
  }
  QString SaveFile(QWidget*, const ui::FileDialogRequest& req) override {
    requests.push_back(req);
    if (whileOpen) whileOpen();
    return answer;
  }
};

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

// A program folder "Corrimeta" in a scratch folder, and everything a
// window needs around it.
struct WindowFixture {
  TempDir tmp;
  fs::path program = tmp.path() / "Corrimeta";
  fs::path backups = tmp.path() / "CorrimetaBackUp";
  std::vector<FixtureFile> files = MakeProgramFolder(program);
  ScriptedMessages messages;
  SaveDialog dialogs;
  FixedClock clock{Date{2016, 3, 5}};
  std::unique_ptr<Backup> window;

  Backup& Open() {
    window = std::make_unique<Backup>(nullptr, Q(program), messages, dialogs, clock);
    window->show();
    return *window;
  }
  template <typename T>
  T* Control(const char* name) {
    T* w = window->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  void ClickAvvia() { QTest::mouseClick(Control<QPushButton>("startButton"), Qt::LeftButton); }
};

TEST(BackupWindow, HasItsControlsAndTexts) {
  WindowFixture b;
  Backup& w = b.Open();
  EXPECT_EQ(w.windowTitle(), "Backup archivi");
  EXPECT_TRUE(w.isModal());
  EXPECT_EQ(w.size(), QSize(396, 200));
  auto* edit = b.Control<QLineEdit>("currentFileBox");
  ASSERT_TRUE(edit);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_TRUE(edit->text().isEmpty());
  ASSERT_TRUE(b.Control<QProgressBar>("progressBar"));
  EXPECT_TRUE(b.Control<QLabel>("statusLabel")->text().isEmpty());
  EXPECT_TRUE(b.Control<QLabel>("countLabel")->text().isEmpty());
  EXPECT_EQ(b.Control<QPushButton>("startButton")->text(), "Avvia backup");
  EXPECT_EQ(w.BackupFolder(), Q(b.backups));
}

// The save dialog: the proposed name from the clock, in CorrimetaBackUp
// beside the program folder (created when missing). Cancelling returns to
// idle with the count cleared and nothing written.
TEST(BackupWindow, ProposesBkLWithTodaysDateAndCancelReturnsToIdle) {
  const struct {
    Date today;
    const char* proposed;
  } cases[] = {
      {{2016, 3, 5}, "BkL05032016.zip"},
      {{2015, 12, 25}, "BkL25122015.zip"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.proposed);
    WindowFixture b;
    b.clock.Set(c.today, "09:00:00");
    Backup& w = b.Open();
    ASSERT_FALSE(fs::exists(b.backups));
    QString labelWhileOpen;
    b.dialogs.whileOpen = [&] { labelWhileOpen = b.Control<QLabel>("countLabel")->text(); };
    b.ClickAvvia();

    ASSERT_EQ(b.dialogs.requests.size(), 1u);
    const ui::FileDialogRequest& req = b.dialogs.requests[0];
    EXPECT_EQ(req.proposedName, c.proposed);
    EXPECT_EQ(req.folder, Q(b.backups));
    EXPECT_TRUE(fs::is_directory(b.backups));
    EXPECT_TRUE(req.filter.contains("*.zip"));
    EXPECT_EQ(req.defaultSuffix.toLower(), "zip");
    EXPECT_EQ(labelWhileOpen, QString::number(b.files.size()) + " Files da trattare");

    EXPECT_TRUE(b.Control<QLabel>("countLabel")->text().isEmpty());
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.AnnullaZip());
    EXPECT_TRUE(b.Control<QPushButton>("startButton")->isEnabled());
    EXPECT_TRUE(b.messages.Boxes().empty());
    EXPECT_TRUE(NamesIn(b.backups).empty());
  }
}

// What the window looked like at one moment while the archive was written.
struct Sample {
  bool visible, buttonEnabled, annullaZip;
  int progress, maximum;
  QString entry, label1;
};

TEST(BackupWindow, WritesTheArchiveShowingProgressRefusingToCloseThenReportsTheCount) {
  WindowFixture b;
  Backup& w = b.Open();
  const fs::path target = b.backups / "BkL05032016.zip";
  b.dialogs.answer = Q(target);
  QString labelWhileOpen;
  b.dialogs.whileOpen = [&] { labelWhileOpen = b.Control<QLabel>("countLabel")->text(); };

  // A zero-interval timer runs each time the window lets events through.
  std::vector<Sample> samples;
  bool triedToClose = false, stillOpenAfterClose = false, stillOpenAfterEsc = false;
  QTimer probe;
  probe.setInterval(0);
  QObject::connect(&probe, &QTimer::timeout, [&] {
    if (w.AnnullaZip()) return;  // not writing
    auto* bar = b.Control<QProgressBar>("progressBar");
    samples.push_back({w.isVisible(), b.Control<QPushButton>("startButton")->isEnabled(), w.AnnullaZip(),
                       bar->value(), bar->maximum(), b.Control<QLineEdit>("currentFileBox")->text(),
                       b.Control<QLabel>("statusLabel")->text()});
    if (!triedToClose) {
      triedToClose = true;
      w.close();
      stillOpenAfterClose = w.isVisible();
      QTest::keyClick(&w, Qt::Key_Escape);
      stillOpenAfterEsc = w.isVisible();
    }
  });
  probe.start();
  b.ClickAvvia();
  probe.stop();

  // During the writing.
  ASSERT_TRUE(triedToClose);
  EXPECT_TRUE(stillOpenAfterClose);
  EXPECT_TRUE(stillOpenAfterEsc);
  std::uint64_t total = 0;
  for (const auto& f : b.files) total += f.content.size();
  std::set<int> values, photoValues;
  std::set<QString> entries;
  int previous = -1;
  for (const auto& s : samples) {
    EXPECT_TRUE(s.visible);
    EXPECT_FALSE(s.buttonEnabled);
    EXPECT_EQ(s.maximum, static_cast<int>(total));
    EXPECT_GE(s.progress, previous);
    previous = s.progress;
    values.insert(s.progress);
    entries.insert(s.entry);
    if (s.entry == "FOTO/gara 1/arrivo.jpg") photoValues.insert(s.progress);
    EXPECT_EQ(s.label1, "Compressione e salvataggio in corso...");
  }
  EXPECT_GE(values.size(), 5u);       // the bar moves between files
  EXPECT_GE(photoValues.size(), 3u);  // and within a file of four pieces
  EXPECT_TRUE(entries.count("FOTO/gara 1/arrivo.jpg"));
  EXPECT_TRUE(entries.count("Regolamenti/Città più bella.rtf"));

  // The result: one information box whose count is the label's.
  ASSERT_EQ(b.messages.Boxes().size(), 1u);
  const auto& box = b.messages.Boxes()[0];
  EXPECT_EQ(box.kind, ScriptedMessages::Kind::Info);
  EXPECT_EQ(box.title, "Corrimeta");
  const QString prefix = "Backup eseguito correttamente\r\nTotale file compressi ";
  ASSERT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
  const QString count = box.text.mid(prefix.size());
  EXPECT_EQ(count + " Files da trattare", labelWhileOpen);
  EXPECT_EQ(count.toInt(), static_cast<int>(b.files.size()));

  // Back to idle and closed.
  EXPECT_TRUE(w.AnnullaZip());
  EXPECT_TRUE(b.Control<QPushButton>("startButton")->isEnabled());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(b.Control<QProgressBar>("progressBar")->value(), static_cast<int>(total));

  // The archive holds every file once.
  std::multiset<std::string> names;
  for (const auto& r : ReadWithPython(target, b.program)) {
    names.insert(r.name);
    EXPECT_EQ(r.content, "same") << r.name;
  }
  std::multiset<std::string> expected;
  for (const auto& f : b.files) expected.insert(f.rel);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(NamesIn(b.backups), std::vector<std::string>{"BkL05032016.zip"});
}

TEST(BackupWindow, ClosesWhenIdle) {
  const struct {
    const char* how;
    std::function<void(Backup&)> close;
  } cases[] = {
      {"close", [](Backup& w) { w.close(); }},
      {"Esc", [](Backup& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    WindowFixture b;
    Backup& w = b.Open();
    c.close(w);
    EXPECT_FALSE(w.isVisible());
  }
}

// The user saves into a folder inside the program folder: the list was
// taken before the archive existed, so the archive is not in itself, and
// the count still matches the label.
TEST(BackupWindow, ArchiveSavedInsideTheProgramFolderIsNotInItself) {
  WindowFixture b;
  const fs::path inner = b.program / "Salvataggi";
  fs::create_directories(inner);
  Backup& w = b.Open();
  b.dialogs.answer = Q(inner / "BkL05032016.zip");
  QString labelWhileOpen;
  b.dialogs.whileOpen = [&] { labelWhileOpen = b.Control<QLabel>("countLabel")->text(); };
  b.ClickAvvia();

  ASSERT_EQ(b.messages.Texts(), QStringList{"Backup eseguito correttamente\r\nTotale file compressi " +
                                            QString::number(b.files.size())});
  EXPECT_EQ(labelWhileOpen, QString::number(b.files.size()) + " Files da trattare");
  EXPECT_EQ(w.result(), QDialog::Accepted);
  std::set<std::string> names;
  for (const auto& r : ReadWithPython(inner / "BkL05032016.zip", b.program)) names.insert(r.name);
  EXPECT_EQ(names.size(), b.files.size());
  for (const auto& n : names) EXPECT_NE(n.rfind("Salvataggi/", 0), 0u) << n;
}

// Another copy of the program holds a table: the backup stops with the
// alert, nothing is left at the chosen name but the older archive, as it was.
TEST(BackupWindow, TableHeldByAnotherProcessGivesBackupNonEseguito) {
  WindowFixture b;
  fs::create_directories(b.backups);
  const fs::path target = b.backups / "BkL05032016.zip";
  WriteBytes(target, "older archive of the same name");
  Backup& w = b.Open();
  b.dialogs.answer = Q(target);

  auto holder = LockHolder::Start(b.program / "Archivi/Arrivi.dbf", true, kExclusiveOpenByte, 1);
  ASSERT_TRUE(holder && holder->granted());
  b.ClickAvvia();
  holder.reset();

  ASSERT_EQ(b.messages.Boxes().size(), 1u);
  EXPECT_EQ(b.messages.Boxes()[0].kind, ScriptedMessages::Kind::Alert);
  EXPECT_EQ(b.messages.Boxes()[0].text, "Backup non eseguito");
  EXPECT_EQ(b.messages.Boxes()[0].title, "Corrimeta");
  EXPECT_EQ(ReadBytes(target), "older archive of the same name");
  EXPECT_EQ(NamesIn(b.backups), std::vector<std::string>{"BkL05032016.zip"});
  EXPECT_TRUE(w.AnnullaZip());
  EXPECT_TRUE(b.Control<QPushButton>("startButton")->isEnabled());
  EXPECT_FALSE(w.isVisible());
  EXPECT_EQ(w.result(), QDialog::Rejected);
}

}  // namespace
}  // namespace cm::backup
