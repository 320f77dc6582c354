// The main window's "Gestione gare" opens the race list, modally.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/start.h"
#include "races/elencogare.h"
#include "tests/support/programfolder.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

TEST(StartRacesTest, GestioneGareOpensTheRaceList) {
  test::ProgramFolder pf;
  pf.Add("ElencoGare", {{"ID_GARA", Value(2)}, {"NOME", Value("StraColle")}});
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_racesButton->isEnabled());
  QString title;
  int rows = -1;
  bool modal = false;
  // Looks at the window once it is up, then closes it so that exec() returns.
  std::function<void(int)> look = [&](int tries) {
    auto* races = qobject_cast<ElencoGare*>(QApplication::activeModalWidget());
    if (!races && tries > 0) {
      QTimer::singleShot(20, [&, tries] { look(tries - 1); });
      return;
    }
    if (races) {
      title = races->windowTitle();
      rows = races->m_raceList->RowCount();
      modal = races->isModal();
      races->reject();
    }
  };
  QTimer::singleShot(0, [&] { look(200); });
  QTest::mouseClick(w.m_racesButton, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Elenco Gare"));
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(modal);
}

}  // namespace
}  // namespace cm
