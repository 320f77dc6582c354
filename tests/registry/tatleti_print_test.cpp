// "Stampa" of the athletes window through the recording report engine: the
// template finds the athletes in group, sex, category and name order under
// the filter row, and the two group views; afterwards the list is back in
// name order on its first row.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "registry/tatleti.h"
#include "reporting/recordingreportengine.h"
#include "tests/support/programfolder.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

TEST(TAtletiPrintTest, PrintsElencoAtletiInGroupOrderThenReturnsToNameOrder) {
  test::ProgramFolder pf;
  RecordingReportEngine reports;
  pf.ctx.reports = &reports;
  pf.Add("Gruppi", {{"ID_GRUPPO", Value(2)}, {"NOME_GRUPP", Value("Zeta")}});
  pf.Add("Gruppi", {{"ID_GRUPPO", Value(1)}, {"NOME_GRUPP", Value("Alfa")}});
  struct A {
    int id;
    const char* name;
    const char* sex;
    const char* cat;
    int group;
  };
  for (const A& a : {A{1, "Bruno", "M", "40", 2}, A{2, "Anna", "F", "40", 2}, A{3, "Carlo", "M", "35", 2},
                     A{4, "Dario", "M", " ", 1}, A{5, "Ada", "F", "50", 0}})
    pf.Add("Atleti", {{"ID_ATLETA", Value(a.id)}, {"NOMINATIVO", Value(a.name)}, {"SESSO", Value(a.sex)},
                      {"CATEGORIA", Value(a.cat)}, {"ID_GRUPPO", Value(a.group)}});
  TAtleti w(pf.ctx);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  // The filter row leaves out Ada.
  QTest::mouseClick(w.m_filterCheck, Qt::LeftButton);
  QLineEdit* cell = w.m_athleteList->FilterCell(1);
  cell->setText(QStringLiteral("%r%"));
  emit cell->editingFinished();
  w.m_athleteList->SetCurrentRow(2);

  std::vector<std::string> groupsOrder;
  reports.onPrint = [&](const RecordingReportEngine::Call& c) {
    groupsOrder = c.Find("GRUPP1") ? c.Find("GRUPP1")->Column("NOME_GRUPP") : std::vector<std::string>{};
  };
  QTest::mouseClick(w.m_printButton, Qt::LeftButton);
  ASSERT_EQ(reports.Calls().size(), 1u);
  const auto& call = reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ElencoAtleti");
  EXPECT_EQ(call.Aliases(), (std::vector<std::string>{"ATLETI", "GRUPPI", "GRUPP1", "CATEGORIE"}));
  // Group (as right-aligned digits), sex, category, name.
  EXPECT_EQ(call.Find("ATLETI")->Column("NOMINATIVO"), (std::vector<std::string>{"Dario", "Carlo", "Bruno"}));
  EXPECT_EQ(groupsOrder, (std::vector<std::string>{"Alfa", "Zeta"}));
  // Afterwards: name order, first row.
  EXPECT_EQ(w.oDbfAtleti.OrderPosition(), 2);
  EXPECT_EQ(w.m_athleteList->CurrentRow(), 0);
  EXPECT_EQ(w.m_athleteList->CellText(0, 1), QStringLiteral("Bruno"));
}

TEST(TAtletiPrintTest, NoPrintWhileAnAthleteIsBeingTypedAndWhatWasTypedIsKept) {
  test::ProgramFolder pf;
  RecordingReportEngine reports;
  pf.ctx.reports = &reports;
  pf.Add("Atleti", {{"ID_ATLETA", Value(1)}, {"NOMINATIVO", Value("Bruno")}, {"SESSO", Value("M")}});
  TAtleti w(pf.ctx);
  w.show();
  EXPECT_TRUE(w.m_printButton->isEnabled());
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  EXPECT_FALSE(w.m_printButton->isEnabled());
  w.m_nameEdit->setText(QStringLiteral("Nuovo Atleta"));
  w.OnPrint();  // even called directly, nothing is printed
  EXPECT_TRUE(reports.Calls().empty());
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  EXPECT_TRUE(w.m_printButton->isEnabled());
  Dataset check(pf.archive, pf.Table("Atleti"));
  ASSERT_TRUE(check.Open({{"N", "NOMINATIVO"}}).ok());
  EXPECT_EQ(check.Count(), 2u);
  EXPECT_TRUE(check.Seek(Value("Nuovo Atleta")));
}

TEST(TAtletiPrintTest, ACategorieTableThatCannotBeOpenedIsTold) {
  test::ProgramFolder pf;
  Archive other;  // another program holds the brackets exclusively
  Dataset held(other, pf.Table("Categorie"), OpenMode::kExclusive);
  ASSERT_TRUE(held.Open().ok());
  TAtleti w(pf.ctx);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.contains(QStringLiteral("Categorie")))
      << pf.messages.Boxes()[0].text.toStdString();
  // Every bound is then 0.
  EXPECT_EQ(w.aCategorieM, (std::vector<std::string>{" ", "0", "0", "0", "0", "0", "0", "0", "0"}));
}

}  // namespace
}  // namespace cm
