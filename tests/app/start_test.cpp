// The main window: banner, buttons, packing and help.

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "app/start.h"
#include "tests/support/forked.h"
#include "tests/support/programfolder.h"

namespace cm {
namespace {

TEST(StartTest, WindowAndBanner) {
  test::ProgramFolder pf;
  Start w(pf.ctx);
  EXPECT_EQ(w.windowTitle(), "Corrimeta");
  EXPECT_EQ(w.m_banner->text(), "Corrimeta - Ver.1.0.0.1");
  EXPECT_EQ(w.m_racesButton->text(), "Gestione gare");
  EXPECT_EQ(w.m_groupsButton->text(), "   Gruppi        ");
  EXPECT_EQ(w.m_maintenanceButton->menu()->actions().size(), 3);
  EXPECT_EQ(w.m_packAction->text(), "Compatta");
  EXPECT_EQ(w.m_backupAction->text(), "Backup");
  EXPECT_EQ(w.m_newSeasonAction->text(), "Nuova stagione");
  EXPECT_EQ(w.size(), QSize(225, 418));
  EXPECT_EQ(w.minimumSize(), w.maximumSize());  // not resizable
  QString opened;
  // The window's document opener is swapped for one that records the path, so the help-panel click
  // can be checked against the help file expected in the program folder.
  w.openDocument = [&](const QString& p) { opened = p; };
  w.show();
  QTest::mouseClick(w.m_helpPanel, Qt::LeftButton);
  EXPECT_EQ(opened, QString::fromStdString(pf.dir.path()) + "/Corrimeta.html");
}

TEST(StartTest, CompattaPacksDeletedRecordsAndReportsSevenTables) {
  test::ProgramFolder pf;
  for (int i = 1; i <= 3; ++i) pf.Add("Atleti", {{"ID_ATLETA", Value(i)}});
  {
    // The Dataset lives in its own scope so its handle on Atleti is gone before packing; a table
    // held open is reported and left out of the count, as the last test shows.
    Dataset ds(pf.archive, pf.Table("Atleti"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(2).ok());
    ASSERT_TRUE(ds.Delete().ok());
  }
  Start w(pf.ctx);
  // OnPack is called directly and must raise exactly one box, counting all seven tables.
  w.OnPack();
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].text, "n.7 Files compattati con successo");
  EXPECT_EQ(pf.messages.Boxes()[0].title, "Compattazione archivi");
  // The survivors keep their record order, so IDs 1 then 3 are read back.
  Dataset ds(pf.archive, pf.Table("Atleti"), OpenMode::kPlain);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Count(), 2u);  // the header count: the deleted record is gone for good
  ds.GoTop();
  EXPECT_EQ(ds.Integer("ID_ATLETA"), 1);
  ds.Skip();
  EXPECT_EQ(ds.Integer("ID_ATLETA"), 3);
}

TEST(StartTest, ATableHeldByAnotherProcessIsReportedAndNotCounted) {
  test::ProgramFolder pf;
  test::Signal ready, done;
  // A forked child opens Gruppi through its own Archive and signals ready, then waits; the parent
  // packs meanwhile and releases it only afterwards, so the pack meets a held table and counts
  // six.
  auto child = test::Child([&] {
    Archive other;
    Dataset held(other, pf.Table("Gruppi"));
    bool ok = held.Open().ok();
    ready.Notify();
    done.WaitFor();
    return ok;
  });
  ASSERT_TRUE(child);
  ready.WaitFor();
  Start w(pf.ctx);
  w.OnPack();
  done.Notify();
  EXPECT_EQ(test::Wait(child), 0);
  auto texts = pf.messages.Texts();
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[0].contains("Gruppi.dbf")) << texts[0].toStdString();
  EXPECT_EQ(texts[1], "n.6 Files compattati con successo");
}

}  // namespace
}  // namespace cm
