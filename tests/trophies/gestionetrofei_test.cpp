// The trophy list: identifiers from the counter, a cancelled row that
// consumes none, and the refused deletion.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "archive/settings.h"
#include "tests/support/programfolder.h"
#include "trophies/gestionetrofei.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

// Clicks New, types the name into the row editor, then Return commits the row and Escape cancels
// it; processEvents lets the queued handling finish. A failed ASSERT only returns from this
// helper.
void NewTrophy(GestioneTrofei& w, const QString& name, bool enter = true) {
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  ASSERT_NE(w.m_trophyList->Editor(), nullptr);
  w.m_trophyList->Editor()->insert(name);  // typed text (keyClicks takes only ASCII)
  QTest::keyClick(w.m_trophyList->Editor(), enter ? Qt::Key_Return : Qt::Key_Escape);
  QApplication::processEvents();
}

// Reads Trofei straight from the table in ID_TROFEO order, independent of the window's sorting.
std::vector<std::pair<long long, std::string>> Trophies(test::ProgramFolder& pf) {
  Dataset ds(pf.archive, pf.Table("Trofei"));
  EXPECT_TRUE(ds.Open({{"ID", "ID_TROFEO"}}).ok());
  std::vector<std::pair<long long, std::string>> out;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.emplace_back(ds.Integer("ID_TROFEO"), ds.Text("TROFEO"));
  return out;
}

TEST(GestioneTrofeiTest, ConsecutiveIdentifiersAndCancelledRows) {
  test::ProgramFolder pf;
  Settings ini(pf.ctx.ProgramPath("Corrimeta.Ini"));
  // Counter set to 5, so the first trophy gets 6.
  ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimoTrofeo", 5).ok());
  GestioneTrofei w(pf.ctx);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Gestione trofei");
  EXPECT_EQ(w.nUltimoTrofeo, 5);
  NewTrophy(w, "Trofeo della Valle");
  NewTrophy(w, "Annullato", /*enter=*/false);
  // Still 6 after the cancelled row: cancelling consumed no identifier.
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoTrofeo", 0), 6);
  NewTrophy(w, "Coppa Città");
  NewTrophy(w, "Coppa Città");  // the same name twice, told apart by identifier
  EXPECT_TRUE(w.m_newButton->isEnabled());
  // Identifiers 6, 7 and 8 in order, the duplicate names kept apart by identifier.
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{
                              {6, "Trofeo della Valle"}, {7, "Coppa Città"}, {8, "Coppa Città"}}));
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoTrofeo", 0), 8);
  // The list is in name order with the identifier right-aligned.
  EXPECT_EQ(w.m_trophyList->CellText(0, 1), "Coppa Città");
  EXPECT_EQ(w.m_trophyList->CellText(2, 0), "6");
}

// With no UltimoTrofeo key the first identifier issued is 2.
TEST(GestioneTrofeiTest, MissingCounterStartsAtTwo) {
  test::ProgramFolder pf;
  GestioneTrofei w(pf.ctx);
  w.show();
  NewTrophy(w, "Primo");
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{{2, "Primo"}}));
}

TEST(GestioneTrofeiTest, ATrophyUsedByARaceIsNotDeleted) {
  test::ProgramFolder pf;
  pf.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Usato")}});
  pf.Add("Trofei", {{"ID_TROFEO", Value(4)}, {"TROFEO", Value("Libero")}});
  pf.Add("ElencoGare", {{"ID_GARA", Value(10)}, {"NOME", Value("Gara")}, {"ID_TROFEO", Value(3)}});
  GestioneTrofei w(pf.ctx);
  w.show();
  // Row 1 is "Usato" because "Libero" sorts before it.
  w.m_trophyList->SetCurrentRow(1);  // "Usato"
  ASSERT_EQ(w.oDbfTrofei.Text("TROFEO"), "Usato");
  // Answers yes to the confirmation; the refusal then follows as a second box.
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[0].text, "Cancellare la riga selezionata?");
  EXPECT_EQ(pf.messages.Boxes()[1].text, "Il trofeo non può essere cancellato esistono gare associate");
  EXPECT_EQ(Trophies(pf).size(), 2u);
  // "Libero" is used by no race, so after a yes it is deleted.
  w.m_trophyList->SetCurrentRow(0);  // "Libero"
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{{3, "Usato"}}));
  EXPECT_EQ(w.m_trophyList->RowCount(), 1);
}

}  // namespace
}  // namespace cm

namespace cm {
namespace {

// The race table is held exclusively by another Archive, so the check for races using the trophy
// cannot run; an alert follows the confirmation and the trophy stays.
TEST(GestioneTrofeiTest, NoTrophyIsDeletedWhenTheRaceTableCannotBeChecked) {
  test::ProgramFolder pf;
  pf.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Usato")}});
  pf.Add("ElencoGare", {{"ID_GARA", Value(10)}, {"NOME", Value("Gara")}, {"ID_TROFEO", Value(3)}});
  Archive other;  // another workstation holds the race table exclusively
  Dataset held(other, pf.Table("ElencoGare"), OpenMode::kExclusive);
  ASSERT_TRUE(held.Open().ok());
  GestioneTrofei w(pf.ctx);
  w.show();
  // Clears boxes shown so far, so only the confirmation and the alert are counted.
  pf.messages.Clear();
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[1].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.messages.Boxes()[1].text.contains(QStringLiteral("non è stato cancellato")));
  EXPECT_EQ(Trophies(pf).size(), 1u);
}

// The race is added after the window opened, so the deletion must check ElencoGare when the key is
// pressed.
TEST(GestioneTrofeiTest, ARaceAssignedMeanwhileByAnotherWorkstationStopsTheDeletion) {
  test::ProgramFolder pf;
  pf.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Appena usato")}});
  GestioneTrofei w(pf.ctx);
  w.show();
  {
    Archive other;
    Dataset gare(other, pf.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open().ok());
    ASSERT_TRUE(gare.Append().ok());
    ASSERT_TRUE(gare.Set("ID_GARA", Value(11)).ok());
    ASSERT_TRUE(gare.Set("ID_TROFEO", Value(3)).ok());
    ASSERT_TRUE(gare.Post().ok());
  }
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[1].text, "Il trofeo non può essere cancellato esistono gare associate");
  EXPECT_EQ(Trophies(pf).size(), 1u);
}

// A double click on column 0, the identifier, still opens the name editor with the current name,
// and Return saves the new name under the same identifier 3.
TEST(GestioneTrofeiTest, ADoubleClickOnAnyCellEditsTheName) {
  test::ProgramFolder pf;
  pf.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Vecchio")}});
  GestioneTrofei w(pf.ctx);
  w.show();
  QTableView* view = w.m_trophyList->view();
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(0, 0)).center());
  ASSERT_TRUE(w.m_trophyList->IsEditing());
  ASSERT_NE(w.m_trophyList->Editor(), nullptr);
  EXPECT_EQ(w.m_trophyList->Editor()->text(), QStringLiteral("Vecchio"));
  w.m_trophyList->Editor()->setText(QStringLiteral("Nuovo nome"));
  QTest::keyClick(w.m_trophyList->Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{{3, "Nuovo nome"}}));
}

}  // namespace
}  // namespace cm
