// The main window's "Gruppi" opens the groups window, modally.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/start.h"
#include "registry/tgruppi.h"
#include "tests/support/programfolder.h"

namespace cm {
namespace {

TEST(StartGruppiTest, GruppiOpensTheGroupsWindow) {
  test::ProgramFolder pf;
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_groupsButton->isEnabled());
  QString title;
  bool modal = false;
  // Looks at the window once it is up, then closes it so that exec() returns.
  std::function<void(int)> look = [&](int tries) {
    auto* groups = qobject_cast<TGruppi*>(QApplication::activeModalWidget());
    if (!groups && tries > 0) {
      QTimer::singleShot(20, [&, tries] { look(tries - 1); });
      return;
    }
    if (groups) {
      title = groups->windowTitle();
      modal = groups->isModal();
      groups->reject();
    }
  };
  QTimer::singleShot(0, [&] { look(200); });
  QTest::mouseClick(w.m_groupsButton, Qt::LeftButton);
  EXPECT_EQ(title, QStringLiteral("Gruppi"));
  EXPECT_TRUE(modal);
}

}  // namespace
}  // namespace cm
