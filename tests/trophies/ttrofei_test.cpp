// The standings window on a season built in code: the trophy and its races,
// the race and general standings with their orders, the marks that move,
// a trophy without races, the filter row of the trophies, both prints (what
// the templates find, LUOMINI/LDONNE from the tables printed, the PDF names)
// with the mail to every athlete by name, the work folder of each window.

#include "trophies/ttrofei.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <filesystem>

#include "reporting/printmessages.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/trophies/trophywindows.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

Strings Column(ui::DBBrowse* list, int column) {
  Strings out;
  for (int r = 0; r < list->RowCount(); ++r) out.push_back(list->CellText(r, column).toStdString());
  return out;
}

class TTrofeiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Trophies in name order: Coppa Colli (3), Senza Gare (9), Trofeo Nord (4), Vuoto (6).
    pf.AddTrophy(4, "Trofeo Nord");
    pf.AddTrophy(3, "Coppa Colli");
    pf.AddTrophy(9, "Senza Gare");
    pf.AddTrophy(6, "Vuoto");
    pf.AddRace(1, "Prima", "Coppa Colli", 3, Date{2026, 4, 12}, "Colle");
    pf.AddRace(5, "Nordica", "Trofeo Nord", 4, Date{2026, 4, 19}, "Como");
    pf.AddRace(2, "Seconda", "Coppa Colli", 3, Date{2026, 5, 3}, "Siena");
    pf.AddRace(8, "Deserta", "Vuoto", 6, Date{2026, 6, 3}, "Siena");
    using A = test::Arrival;
    pf.AddArrival(A{1, 3, 10, "ROSSI MARIO", "M", "40", 1, true, 50});
    pf.AddArrival(A{1, 3, 20, "BIANCHI LUCA", "M", "40 ", 2, true, 47});
    pf.AddArrival(A{1, 3, 40, "NERI ANNA", "F", "35", 3, true, 100});
    pf.AddArrival(A{1, 3, 30, "VERDI PAOLO", "M", "45", 4, false, -9999});
    // Race 2: only women, two with 100 points.
    pf.AddArrival(A{2, 3, 60, "GIALLI SARA", "F", "", 1, true, 100});
    pf.AddArrival(A{2, 3, 40, "NERI ANNA", "F", "35", 2, true, 100});
    pf.AddArrival(A{5, 4, 10, "ROSSI MARIO", "M", "40", 1, true, 60});
    // A finish kept by trophy 9 after its race moved to no trophy.
    pf.AddArrival(A{77, 9, 80, "ZETA ZENO", "M", "50", 1, true, 30});
    pf.AddAthlete(10, "Rossi Mario", "rossi@example.it");
    pf.AddAthlete(20, "Bianchi Luca", "bianchi@example.it");
    pf.AddAthlete(40, "Neri Anna", "");
    pf.AddAthlete(60, "Gialli Sara", "gialli@example.it");
  }
  void Open() {
    w = std::make_unique<TTrofei>(pf.ctx);
    w->show();
  }
  void ChooseTrophy(int row) {
    QTableView* v = w->m_trophyList->view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 1)).center());
  }
  void ChooseRace(int row) {
    QTableView* v = w->m_raceList->view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 0)).center());
  }
  Strings Men() { return Column(w->m_menList, 1); }
  Strings Women() { return Column(w->m_womenList, 1); }

  test::TrophyFolder pf;
  std::unique_ptr<TTrofei> w;
};

TEST_F(TTrofeiTest, OpensOnTheFirstTrophyWithTheStandingsOfItsFirstRace) {
  Open();
  EXPECT_EQ(w->windowTitle(), "Trofei");
  QStringList menus;
  for (QAction* a : w->m_menuBar->actions()) menus << a->text();
  EXPECT_EQ(menus, (QStringList{"Classifica", "Ordina", "Stampa"}));
  EXPECT_TRUE(w->m_raceAction->isChecked());
  EXPECT_FALSE(w->m_generalAction->isChecked());
  EXPECT_TRUE(w->m_byNameAction->isChecked());
  EXPECT_FALSE(w->m_byPointsAction->isChecked());
  EXPECT_EQ(w->m_printGeneralAction->text(), "Classifica generale");
  EXPECT_EQ(w->m_printRaceAction->text(), "Classifica gara");
  EXPECT_EQ(w->m_trophyGroup->title(), "Elenco trofei");
  EXPECT_EQ(w->m_raceGroup->title(), "Elenco gare trofeo");
  for (QCheckBox* c : {w->m_trophyFilterCheck, w->m_raceFilterCheck, w->m_menFilterCheck, w->m_womenFilterCheck})
    EXPECT_EQ(c->text(), "Attiva filtri");

  EXPECT_EQ(Column(w->m_trophyList, 1), (Strings{"Coppa Colli", "Senza Gare", "Trofeo Nord", "Vuoto"}));
  EXPECT_EQ(w->TrophyId(), 3);
  // The trophy's races in record order.
  EXPECT_EQ(Column(w->m_raceList, 0), (Strings{"Prima", "Seconda"}));
  QStringList headings;
  for (const auto& c : w->m_menList->columns()) headings << c.heading;
  EXPECT_EQ(headings, (QStringList{"Ordine assoluto arrivo", "Nominativo atleta", "Punteggio", "Categoria", "ID Gara",
                                   "Premio"}));
  // Race 1 by name; the unpaid finisher is in neither list.
  EXPECT_EQ(Men(), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
  EXPECT_EQ(Women(), (Strings{"NERI ANNA"}));
  EXPECT_EQ(w->m_menList->CellText(0, 3), "40");  // the category without its blanks
  for (int c = 0; c < 6; ++c) EXPECT_FALSE(w->m_menList->view()->isColumnHidden(c)) << c;
  EXPECT_EQ(w->m_menGroup->title(), "'Trofeo Coppa Colli' - Classifica Uomini Prima");
  EXPECT_EQ(w->m_womenGroup->title(), "'Trofeo Coppa Colli' - Classifica Donne Prima");
  EXPECT_TRUE(pf.messages.Boxes().empty()) << pf.messages.Texts().join("|").toStdString();
}

TEST_F(TTrofeiTest, RaceAndGeneralStandingsAndTheOrderOfTheRaceLists) {
  Open();
  ChooseRace(1);  // Seconda: only women
  EXPECT_TRUE(Men().empty());
  EXPECT_EQ(Women(), (Strings{"GIALLI SARA", "NERI ANNA"}));
  EXPECT_EQ(w->m_womenGroup->title(), "'Trofeo Coppa Colli' - Classifica Donne Seconda");
  // By points: both have 100, the later record of Arrivi first.
  w->m_byPointsAction->trigger();
  EXPECT_TRUE(w->m_byPointsAction->isChecked());
  EXPECT_FALSE(w->m_byNameAction->isChecked());
  EXPECT_EQ(Women(), (Strings{"NERI ANNA", "GIALLI SARA"}));

  // General: the totals over both races, the race-only columns hidden.
  w->m_generalAction->trigger();
  EXPECT_TRUE(w->m_generalAction->isChecked());
  EXPECT_FALSE(w->m_raceAction->isChecked());
  EXPECT_EQ(Men(), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
  EXPECT_EQ(Women(), (Strings{"NERI ANNA", "GIALLI SARA"}));
  EXPECT_EQ(Column(w->m_womenList, 2), (Strings{"200", "100"}));
  for (int c : {0, 4, 5}) EXPECT_TRUE(w->m_menList->view()->isColumnHidden(c)) << c;
  EXPECT_EQ(w->m_menGroup->title(), "'Trofeo Coppa Colli' - Classifica generale Uomini");
  EXPECT_EQ(w->m_womenGroup->title(), "'Trofeo Coppa Colli' - Classifica generale Donne");
  // "Ordina" leaves the general standings as they are.
  w->m_byNameAction->trigger();
  EXPECT_EQ(Women(), (Strings{"NERI ANNA", "GIALLI SARA"}));

  // Back to the race standings, computed anew from the trophy's first race.
  w->m_raceAction->trigger();
  EXPECT_EQ(w->m_raceList->CurrentRow(), 0);
  EXPECT_EQ(Men(), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
  ChooseRace(1);
  EXPECT_EQ(Women(), (Strings{"GIALLI SARA", "NERI ANNA"}));
  EXPECT_FALSE(w->m_menList->view()->isColumnHidden(0));
}

TEST_F(TTrofeiTest, AnotherTrophyIsComputedAnewAlsoOneWithoutRaces) {
  Open();
  ChooseTrophy(1);  // Senza Gare
  EXPECT_EQ(w->TrophyId(), 9);
  EXPECT_EQ(w->m_raceList->RowCount(), 0);
  EXPECT_TRUE(Men().empty());
  EXPECT_EQ(w->m_menGroup->title(), "'Trofeo Senza Gare' - Classifica Uomini ");
  EXPECT_EQ(w->m_womenGroup->title(), "'Trofeo Senza Gare' - Classifica Donne ");
  // Its general standings still total the finish that carries its identifier.
  w->m_generalAction->trigger();
  EXPECT_EQ(Men(), Strings{"ZETA ZENO"});
  ChooseTrophy(2);  // Trofeo Nord, in the general view
  EXPECT_EQ(Column(w->m_raceList, 0), Strings{"Nordica"});
  EXPECT_EQ(Men(), Strings{"ROSSI MARIO"});
  EXPECT_EQ(Column(w->m_menList, 2), Strings{"60"});
  // A result recorded meanwhile counts at the next computation.
  pf.AddArrival(test::Arrival{5, 4, 20, "BIANCHI LUCA", "M", "40", 2, true, 61});
  EXPECT_EQ(Men(), Strings{"ROSSI MARIO"});
  w->m_generalAction->trigger();
  EXPECT_EQ(Men(), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
}

TEST_F(TTrofeiTest, AFilterTypedInTheTrophyListComputesTheTrophyItLeavesCurrent) {
  Open();
  QTest::mouseClick(w->m_trophyFilterCheck, Qt::LeftButton);
  QLineEdit* cell = w->m_trophyList->FilterCell(1);
  cell->setText("nord");
  emit cell->editingFinished();
  ASSERT_EQ(w->m_trophyList->RowCount(), 1);
  EXPECT_EQ(w->TrophyId(), 4);
  EXPECT_EQ(Column(w->m_raceList, 0), Strings{"Nordica"});
  EXPECT_EQ(Men(), Strings{"ROSSI MARIO"});
  // Hiding the filter row puts every trophy back, the first one current,
  // and the standings follow it.
  QTest::mouseClick(w->m_trophyFilterCheck, Qt::LeftButton);
  EXPECT_EQ(w->m_trophyList->RowCount(), 4);
  EXPECT_EQ(w->TrophyId(), 3);
  EXPECT_EQ(Column(w->m_raceList, 0), (Strings{"Prima", "Seconda"}));
  EXPECT_EQ(Men(), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
}

TEST_F(TTrofeiTest, GeneralPrintTakesTheTotalsNamesThePdfByTheTrophyAndMailsByName) {
  test::WriteFile(pf.dir / "saluti.txt", "Cordiali saluti\n");
  ASSERT_TRUE(Settings(pf.Ini()).WriteText("FILES", "cFileBottomClassificaGen", "saluti.txt").ok());
  Open();
  ChooseRace(1);  // the race on screen has no men: the general print still has them
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Classifiche/ClassificaGen3.pdf", "%PDF-1.4 prova");
  };
  pf.messages.Answer(true);
  w->m_printGeneralAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ClassificaGenerale");
  EXPECT_EQ(call.request.pdfTitle, "Classifica generale");
  EXPECT_EQ(call.request.pdfSubject, "Coppa Colli");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Classifiche\\ClassificaGen3.pdf");
  EXPECT_EQ(call.Aliases(), (Strings{"CLASSIFICA", "CLASSIFIC1", "TEMPU1", "TEMPD1", "TROFEI", "ELENCOGARE", "ARRIVI",
                                     "ARRIV1", "ATLETI"}));
  EXPECT_EQ(call.Find("TEMPU1")->Column("NOME_ATLET"), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
  EXPECT_EQ(call.Find("TEMPD1")->Column("PUNTEGGIO"), (Strings{"200", "100"}));
  EXPECT_EQ(call.Find("TROFEI")->Current("TROFEO"), "Coppa Colli");
  // The qualifying records of the trophy, for a template that wants them.
  EXPECT_EQ(call.Find("ARRIVI")->Column("NOME_ATLET"), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
  EXPECT_EQ(call.Find("ARRIV1")->rows.size(), 3u);
  EXPECT_TRUE(pf.values.LUOMINI);
  EXPECT_TRUE(pf.values.LDONNE);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi inviare la classifica agli atleti?"});
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  EXPECT_EQ(pf.transport.mails[0].subject, "Coppa Colli - Classifica al 17-05-2026");
  // Every athlete with an address, in name order.
  EXPECT_EQ(pf.transport.Recipients(), (Strings{"bianchi@example.it", "gialli@example.it", "rossi@example.it"}));
  ASSERT_TRUE(pf.transport.mails[0].attachment.has_value());
  // The lists are as they were.
  EXPECT_EQ(Women(), (Strings{"GIALLI SARA", "NERI ANNA"}));
  EXPECT_EQ(w->m_raceList->CurrentRow(), 1);

  // A trophy without races: the PDF still carries the trophy's identifier,
  // and the mail names the trophy.
  ChooseTrophy(1);
  pf.reports.Clear();
  pf.transport.mails.clear();
  pf.messages.Clear();
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Classifiche/ClassificaGen9.pdf", "%PDF-1.4 prova");
  };
  pf.messages.Answer(true);
  w->m_printGeneralAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  EXPECT_EQ(pf.reports.Calls()[0].request.pdfFile, "PDF\\Classifiche\\ClassificaGen9.pdf");
  EXPECT_FALSE(pf.values.LDONNE);
  EXPECT_TRUE(pf.values.LUOMINI);
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  EXPECT_EQ(pf.transport.mails[0].subject, "Senza Gare - Classifica al 17-05-2026");
}

TEST_F(TTrofeiTest, RacePrintTakesTheRaceTablesAsTheyAreFilteredAndOrdered) {
  Open();
  w->m_byPointsAction->trigger();
  pf.messages.Answer(false);
  w->m_printRaceAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  {
    const auto& call = pf.reports.Calls()[0];
    EXPECT_EQ(call.request.templateName, "ClassificaGara");
    EXPECT_EQ(call.request.pdfTitle, "Classifica gara");
    EXPECT_EQ(call.request.pdfSubject, "Coppa Colli");
    EXPECT_EQ(call.request.pdfFile, "PDF\\Classifiche\\ClassificaGara1.pdf");
    EXPECT_EQ(call.Find("CLASSIFICA")->Column("NOME_ATLET"), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
    EXPECT_EQ(call.Find("CLASSIFIC1")->Column("NOME_ATLET"), Strings{"NERI ANNA"});
    EXPECT_EQ(call.Find("ELENCOGARE")->Current("NOME"), "Prima");
  }
  EXPECT_TRUE(pf.transport.mails.empty());  // "No"

  // A race with only women finishers: no men's standings in the print.
  ChooseRace(1);
  pf.messages.Answer(false);
  w->m_printRaceAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 2u);
  EXPECT_EQ(pf.reports.Calls()[1].request.pdfFile, "PDF\\Classifiche\\ClassificaGara2.pdf");
  EXPECT_FALSE(pf.values.LUOMINI);
  EXPECT_TRUE(pf.values.LDONNE);

  // While "Generale" is marked: every qualifying record of the trophy, by
  // points, named after the current race.
  w->m_generalAction->trigger();
  ChooseRace(1);
  pf.messages.Answer(false);
  w->m_printRaceAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 3u);
  EXPECT_EQ(pf.reports.Calls()[2].Find("CLASSIFICA")->Column("NOME_ATLET"), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
  EXPECT_EQ(pf.reports.Calls()[2].Find("CLASSIFIC1")->rows.size(), 3u);
  EXPECT_EQ(pf.reports.Calls()[2].request.pdfFile, "PDF\\Classifiche\\ClassificaGara2.pdf");

  // A print that wrote no PDF copy offers no mail.
  pf.messages.Clear();
  pf.reports.SetResult(false);
  pf.messages.Answer(true);
  w->m_printRaceAction->trigger();
  EXPECT_EQ(pf.messages.Texts(), QStringList{kPdfCopyMissing});
  EXPECT_TRUE(pf.transport.mails.empty());
}

TEST_F(TTrofeiTest, NothingToPrintForATrophyWithRacesButNoFinishers) {
  Open();
  ChooseTrophy(3);  // Vuoto
  EXPECT_EQ(Column(w->m_raceList, 0), Strings{"Deserta"});
  EXPECT_TRUE(Men().empty());
  EXPECT_TRUE(Women().empty());
  EXPECT_EQ(w->m_menGroup->title(), "'Trofeo Vuoto' - Classifica Uomini Deserta");
  for (QAction* print : {w->m_printGeneralAction, w->m_printRaceAction}) {
    pf.messages.Clear();
    print->trigger();
    EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare per la gara selezionata"});
  }
  EXPECT_TRUE(pf.reports.Calls().empty());
}

TEST_F(TTrofeiTest, EachWindowHasItsOwnWorkTablesRemovedWhenItCloses) {
  const std::string installed = test::ReadFile(pf.Table("ClassificaU")) + test::ReadFile(pf.Table("tempD1"));
  std::string first, second;
  {
    TTrofei a(pf.ctx);
    TTrofei b(pf.ctx);
    first = a.m_workFolder.path();
    second = b.m_workFolder.path();
    EXPECT_NE(first, second);
    for (const char* f : {"ClassificaU.dbf", "ClassificaD.dbf", "tempU1.dbf", "tempD1.dbf"})
      EXPECT_TRUE(fs::exists(fs::path(first) / f)) << f;
    // Both show the standings: neither holds the other's tables.
    EXPECT_EQ(Column(a.m_menList, 1), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
    EXPECT_EQ(Column(b.m_menList, 1), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
    EXPECT_TRUE(pf.messages.Boxes().empty()) << pf.messages.Texts().join("|").toStdString();
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(test::ReadFile(pf.Table("ClassificaU")) + test::ReadFile(pf.Table("tempD1")), installed);
}

// ---------------------------------------------------------------- the real engine

class TTrofeiPdfTest : public TTrofeiTest {
 protected:
  void SetUp() override {
    TTrofeiTest::SetUp();
    pf.CopyTemplates();
    pf.ctx.reports = &engine;
  }
  report::ScriptedReportUi ui;
  QtReportEngine engine{pf.ctx, &ui};
};

TEST_F(TTrofeiPdfTest, TheStandingsOnPaper) {
  Open();
  pf.messages.Answer(false);
  w->m_printGeneralAction->trigger();
  const std::string general = pf.dir / "PDF/Classifiche/ClassificaGen3.pdf";
  ASSERT_TRUE(fs::exists(general)) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::PdfInfo(general)["Title"], "Classifica generale");
  EXPECT_EQ(test::PdfInfo(general)["Subject"], "Coppa Colli");
  std::string text = test::PdfText(general);
  for (const char* shown : {"Coppa Colli", "Classifica uomini", "ROSSI MARIO", "Classifica donne", "NERI ANNA", "200"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown;
  EXPECT_EQ(text.find("VERDI PAOLO"), std::string::npos);
  // The race with only women: no men's section.
  ChooseRace(1);
  pf.messages.Answer(false);
  w->m_printRaceAction->trigger();
  const std::string race = pf.dir / "PDF/Classifiche/ClassificaGara2.pdf";
  ASSERT_TRUE(fs::exists(race)) << pf.messages.Texts().join("|").toStdString();
  text = test::PdfText(race);
  EXPECT_NE(text.find("Seconda"), std::string::npos);
  EXPECT_NE(text.find("GIALLI SARA"), std::string::npos);
  EXPECT_EQ(text.find("Classifica uomini"), std::string::npos);
  EXPECT_EQ(text.find("ROSSI MARIO"), std::string::npos);
}

// "Esporta" writes both standings as shown: the race's with every column,
// the general ones without the columns they hide.
TEST_F(TTrofeiTest, ExportWritesBothStandingsAsShown) {
  Open();
  const std::string out = pf.dir / "classifica.csv";
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Classifica Coppa Colli.csv");
  const std::string race = "Ordine assoluto arrivo;Nominativo atleta;Punteggio;Categoria;ID Gara;Premio\r\n";
  EXPECT_EQ(test::ReadFile(out), "\xEF\xBB\xBFUomini\r\n" + race + "2;BIANCHI LUCA;47;40;1;\r\n1;ROSSI MARIO;50;40;1;\r\n" +
                                     "\r\nDonne\r\n" + race + "3;NERI ANNA;100;35;1;\r\n");
  w->m_generalAction->trigger();
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  EXPECT_EQ(test::ReadFile(out), std::string("\xEF\xBB\xBFUomini\r\nNominativo atleta;Punteggio;Categoria\r\n") +
                                     "ROSSI MARIO;50;40\r\nBIANCHI LUCA;47;40\r\n" +
                                     "\r\nDonne\r\nNominativo atleta;Punteggio;Categoria\r\n" +
                                     "NERI ANNA;200;35\r\nGIALLI SARA;100;\r\n");
}

}  // namespace
}  // namespace cm
