// The main window's "Gruppi" opens the groups window, modally.

#include <gtest/gtest.h>

#include <QPushButton>

#include "app/start.h"
#include "registry/tgruppi.h"
#include "tests/support/modal.h"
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
  EXPECT_TRUE(test::ClickOpensModal<TGruppi>(w.m_groupsButton, [&](TGruppi& groups) {
    title = groups.windowTitle();
    modal = groups.isModal();
  }));
  EXPECT_EQ(title, QStringLiteral("Gruppi"));
  EXPECT_TRUE(modal);
}

// The helper itself: a click that opens another kind of window, or none,
// fails the check without hanging the test.
TEST(StartGruppiTest, AWindowThatNeverComesFailsInsteadOfHanging) {
  test::ProgramFolder pf;
  Start w(pf.ctx);
  w.show();
  EXPECT_FALSE(test::ClickOpensModal<QPushButton>(w.m_groupsButton, [](QPushButton&) {}, 200));
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

}  // namespace
}  // namespace cm
