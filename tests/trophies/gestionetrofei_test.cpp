// The trophy list: identifiers from the counter, a cancelled row that
// consumes none, and the refused deletion.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "archive/settings.h"
#include "tests/support/programfolder.h"
#include "trophies/gestionetrofei.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

void NewTrophy(GestioneTrofei& w, const QString& name, bool enter = true) {
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  ASSERT_NE(w.m_trophyList->Editor(), nullptr);
  w.m_trophyList->Editor()->insert(name);  // typed text (keyClicks takes only ASCII)
  QTest::keyClick(w.m_trophyList->Editor(), enter ? Qt::Key_Return : Qt::Key_Escape);
  QApplication::processEvents();
}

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
  ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimoTrofeo", 5).ok());
  GestioneTrofei w(pf.ctx);
  w.show();
  EXPECT_EQ(w.windowTitle(), "Gestione trofei");
  EXPECT_EQ(w.nUltimoTrofeo, 5);
  NewTrophy(w, "Trofeo della Valle");
  NewTrophy(w, "Annullato", /*enter=*/false);
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoTrofeo", 0), 6);
  NewTrophy(w, "Coppa Città");
  NewTrophy(w, "Coppa Città");  // the same name twice, told apart by identifier
  EXPECT_TRUE(w.m_newButton->isEnabled());
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{
                              {6, "Trofeo della Valle"}, {7, "Coppa Città"}, {8, "Coppa Città"}}));
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoTrofeo", 0), 8);
  // The list is in name order with the identifier right-aligned.
  EXPECT_EQ(w.m_trophyList->CellText(0, 1), "Coppa Città");
  EXPECT_EQ(w.m_trophyList->CellText(2, 0), "6");
}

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
  w.m_trophyList->SetCurrentRow(1);  // "Usato"
  ASSERT_EQ(w.oDbfTrofei.Text("TROFEO"), "Usato");
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[0].text, "Cancellare la riga selezionata?");
  EXPECT_EQ(pf.messages.Boxes()[1].text, "Il trofeo non può essere cancellato esistono gare associate");
  EXPECT_EQ(Trophies(pf).size(), 2u);
  w.m_trophyList->SetCurrentRow(0);  // "Libero"
  pf.messages.Answer(true);
  QTest::keyClick(w.m_trophyList->view(), Qt::Key_Delete);
  EXPECT_EQ(Trophies(pf), (std::vector<std::pair<long long, std::string>>{{3, "Usato"}}));
  EXPECT_EQ(w.m_trophyList->RowCount(), 1);
}

}  // namespace
}  // namespace cm
