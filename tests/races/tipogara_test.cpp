// The race types window driven through its named controls.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "races/tipogara.h"
#include "tests/support/programfolder.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

// Reads column 0 of every row in display order, so the tests compare the list as shown, sort order
// included.
std::vector<std::string> Types(TipoGara& w) {
  std::vector<std::string> out;
  for (int r = 0; r < w.m_typeList->RowCount(); ++r) out.push_back(w.m_typeList->CellText(r, 0).toStdString());
  return out;
}

// selectAll makes the typed text replace what the editor holds rather than add to it.
// processEvents runs pending events before the caller inspects the list.
void TypeAndEnter(ui::DBBrowse* list, const QString& text) {
  list->Editor()->selectAll();
  QTest::keyClicks(list->Editor(), text);
  QTest::keyClick(list->Editor(), Qt::Key_Return);
  QApplication::processEvents();
}

// lAppend marks a new row being typed and lEdit an in-place edit. While either is set, "Nuovo"
// stays disabled.
TEST(TipoGaraTest, AddEditDeleteWithTheQuestion) {
  test::ProgramFolder pf;
  pf.Add("TipoGara", {{"TIPOGARA", Value("trail")}});
  TipoGara w(pf.ctx);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Tipo gara");
  EXPECT_EQ(w.findChild<QPushButton*>("newButton"), w.m_newButton);

  // Add: "Nuovo" is disabled while the new row is typed.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  EXPECT_TRUE(w.lAppend);
  EXPECT_FALSE(w.m_newButton->isEnabled());
  TypeAndEnter(w.m_typeList, "Corsa su strada");
  // Return commits the row, clears lAppend and enables "Nuovo" again.
  EXPECT_FALSE(w.lAppend);
  EXPECT_TRUE(w.m_newButton->isEnabled());
  // Upper case sorts before lower case; a duplicate name is stored too.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  TypeAndEnter(w.m_typeList, "Corsa su strada");
  // Both "Corsa su strada" rows come before "trail", and the duplicate name is kept.
  EXPECT_EQ(Types(w), (std::vector<std::string>{"Corsa su strada", "Corsa su strada", "trail"}));

  // Esc on a new row adds nothing.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  QTest::keyClicks(w.m_typeList->Editor(), "Campestre");
  QTest::keyClick(w.m_typeList->Editor(), Qt::Key_Escape);
  // Esc drops the new row: the count stays 3 and "Nuovo" is enabled again.
  EXPECT_EQ(Types(w).size(), 3u);
  EXPECT_TRUE(w.m_newButton->isEnabled());

  // Edit in place.
  w.m_typeList->SetCurrentRow(2);
  // ASSERT stops the test if no edit starts, since the steps below rely on it.
  ASSERT_TRUE(w.m_typeList->StartEdit());
  EXPECT_TRUE(w.lEdit);
  EXPECT_FALSE(w.m_newButton->isEnabled());
  // The Delete key does nothing while a row is being edited.
  w.OnListKeyDown(ui::DBBrowse::kKeyDelete);
  EXPECT_TRUE(pf.messages.Boxes().empty());
  TypeAndEnter(w.m_typeList, "Trail");
  // The edited row stays third, since "Trail" still sorts after both "Corsa" rows.
  EXPECT_EQ(Types(w), (std::vector<std::string>{"Corsa su strada", "Corsa su strada", "Trail"}));

  // Delete: No keeps the row, Yes deletes it.
  w.m_typeList->SetCurrentRow(2);
  // Answer queues the reply for the next question box. No keeps the row, so the count stays 3.
  pf.messages.Answer(false);
  QTest::keyClick(w.m_typeList->view(), Qt::Key_Delete);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].text, "Cancellare la riga selezionata?");
  EXPECT_EQ(pf.messages.Boxes()[0].title, "Corrimeta");
  EXPECT_EQ(Types(w).size(), 3u);
  // Yes removes the current third row, leaving the two duplicates.
  pf.messages.Answer(true);
  QTest::keyClick(w.m_typeList->view(), Qt::Key_Delete);
  EXPECT_EQ(Types(w), (std::vector<std::string>{"Corsa su strada", "Corsa su strada"}));
}

// Deleting the last row leaves zero rows. A second Delete asks nothing, so the box count stays 1.
// "Nuovo" still adds into the empty list.
TEST(TipoGaraTest, DeletingTheOnlyRowLeavesAnEmptyListAndNuovoWorks) {
  test::ProgramFolder pf;
  pf.Add("TipoGara", {{"TIPOGARA", Value("Unica")}});
  TipoGara w(pf.ctx);
  w.show();
  pf.messages.Answer(true);
  QTest::keyClick(w.m_typeList->view(), Qt::Key_Delete);
  EXPECT_EQ(w.m_typeList->RowCount(), 0);
  // Delete on an empty list asks nothing.
  QTest::keyClick(w.m_typeList->view(), Qt::Key_Delete);
  EXPECT_EQ(pf.messages.Boxes().size(), 1u);
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  TypeAndEnter(w.m_typeList, "Nuova");
  EXPECT_EQ(Types(w), (std::vector<std::string>{"Nuova"}));
}

TEST(TipoGaraTest, TableHeldElsewhereOpensAnEmptyWindow) {
  test::ProgramFolder pf;
  pf.Add("TipoGara", {{"TIPOGARA", Value("Trail")}});
  // A second Archive opens the table exclusively, so the window's own open fails.
  Archive other;  // another workstation holding the table exclusively
  Dataset held(other, pf.Table("TipoGara"), OpenMode::kExclusive);
  ASSERT_TRUE(held.Open().ok());
  TipoGara w(pf.ctx);
  auto texts = pf.messages.Texts();
  // Two messages appear: the first names "TipoGara.Dbf", the second says the archive is in use.
  // The list stays empty.
  ASSERT_EQ(texts.size(), 2);
  EXPECT_TRUE(texts[0].contains("TipoGara.Dbf"));
  EXPECT_EQ(texts[1], "Archivio in uso da altro Utente");
  EXPECT_EQ(w.m_typeList->RowCount(), 0);
  // With no table open, "Nuovo" starts no edit and stays enabled.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  EXPECT_FALSE(w.m_typeList->IsEditing());
  EXPECT_TRUE(w.m_newButton->isEnabled());
}

TEST(TipoGaraTest, FilterRowFollowsTheCheckBox) {
  test::ProgramFolder pf;
  for (const char* t : {"Trail", "Campestre", "Corsa su strada"}) pf.Add("TipoGara", {{"TIPOGARA", Value(t)}});
  TipoGara w(pf.ctx);
  w.show();
  // Checking the box shows the filter row.
  w.m_filterCheck->setChecked(true);
  EXPECT_TRUE(w.m_typeList->FilterRowVisible());
  // "c%" keeps the names that begin with C in either case; "%" matches the rest of the text. The
  // editingFinished signal applies the filter.
  w.m_typeList->FilterCell(0)->setText("c%");
  emit w.m_typeList->FilterCell(0)->editingFinished();
  EXPECT_EQ(Types(w), (std::vector<std::string>{"Campestre", "Corsa su strada"}));
  // Unchecking the box removes the filter and brings all three rows back.
  w.m_filterCheck->setChecked(false);
  EXPECT_EQ(Types(w).size(), 3u);
}

}  // namespace
}  // namespace cm
