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
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QMenuBar>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <sstream>

#include "reporting/printmessages.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/modal.h"
#include "tests/trophies/trophywindows.h"
#include "trophies/regoletrofeo.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Whitespace runs as one blank: a line of the foot may wrap.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (!blank) out += c;
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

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
  EXPECT_EQ(headings, (QStringList{"Pos.", "Nominativo atleta", "Gruppo", "Categoria", "Gare", "Contate", "Scarti",
                                   "Punteggio", "Ordine assoluto arrivo", "ID Gara", "Premio"}));
  // Race 1 by name; the unpaid finisher is in neither list.
  EXPECT_EQ(Men(), (Strings{"BIANCHI LUCA", "ROSSI MARIO"}));
  EXPECT_EQ(Women(), (Strings{"NERI ANNA"}));
  // Positions by points whatever the order shown; the category by name
  // (no bracket names in these races: sex and bound), never the stored "40 ".
  EXPECT_EQ(Column(w->m_menList, 0), (Strings{"2", "1"}));
  EXPECT_EQ(w->m_menList->CellText(0, 3), "M40");
  // The race's columns; what only the general standings have is hidden.
  for (int c : {0, 1, 2, 3, 7, 8, 9, 10}) EXPECT_FALSE(w->m_menList->view()->isColumnHidden(c)) << c;
  for (int c : {4, 5, 6}) EXPECT_TRUE(w->m_menList->view()->isColumnHidden(c)) << c;
  EXPECT_EQ(w->m_standingsTabs->tabText(0), "Atleti");
  EXPECT_EQ(w->m_standingsTabs->tabText(1), "Gruppi");
  EXPECT_EQ(w->m_rulesNote->text(), "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4).");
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
  // Level on points, level in position.
  EXPECT_EQ(Column(w->m_womenList, 0), (Strings{"1", "1"}));

  // General: the totals over both races, the race-only columns hidden.
  w->m_generalAction->trigger();
  EXPECT_TRUE(w->m_generalAction->isChecked());
  EXPECT_FALSE(w->m_raceAction->isChecked());
  EXPECT_EQ(Men(), (Strings{"ROSSI MARIO", "BIANCHI LUCA"}));
  EXPECT_EQ(Women(), (Strings{"NERI ANNA", "GIALLI SARA"}));
  EXPECT_EQ(Column(w->m_womenList, 7), (Strings{"200", "100"}));
  EXPECT_EQ(Column(w->m_womenList, 4), (Strings{"2", "1"}));  // races run
  EXPECT_EQ(Column(w->m_womenList, 3), (Strings{"F35", "F"}));
  // The race's columns hidden, and counted and discarded results too while
  // every race counts.
  for (int c : {5, 6, 8, 9, 10}) EXPECT_TRUE(w->m_menList->view()->isColumnHidden(c)) << c;
  EXPECT_FALSE(w->m_menList->view()->isColumnHidden(4));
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
  EXPECT_EQ(Column(w->m_menList, 7), Strings{"60"});
  // The trophy's name already says Trofeo: the captions say it once.
  EXPECT_EQ(w->m_menGroup->title(), "'Trofeo Nord' - Classifica generale Uomini");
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
                                     "ARRIV1", "ATLETI", "GRUPPITROF", "REGOLETROF"}));
  EXPECT_EQ(call.Find("TEMPD1")->Column("POSIZIONE"), (Strings{"1", "2"}));
  EXPECT_EQ(call.Find("REGOLETROF")->Current("NOTA"), "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4).");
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

// With the clubs' tab and the note the window still fits a 1280x720 screen
// (less its title bar), and so does the rules' window.
TEST_F(TTrofeiTest, TheWindowsFitASmallScreen) {
  Open();
  const QSize screen(1280, 690);
  const QSize standings = w->minimumSizeHint();
  EXPECT_TRUE(standings.width() <= screen.width() && standings.height() <= screen.height())
      << standings.width() << "x" << standings.height();
  RegoleTrofeo rules(pf.ctx, 3, QStringLiteral("Trofeo Coppa Colli"), w.get());
  const QSize dialog = rules.minimumSizeHint();
  EXPECT_TRUE(dialog.width() <= screen.width() && dialog.height() <= screen.height())
      << dialog.width() << "x" << dialog.height();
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
  // Level on points, level in position (the first cell of each row, as the
  // page lays them out); the rule said at the foot.
  std::string laidOut;
  ASSERT_EQ(test::Run("pdftotext -layout -enc UTF-8 '" + race + "' - 2>/dev/null", &laidOut), 0);
  std::vector<std::string> firstCells;
  std::istringstream lines(laidOut);
  for (std::string line; std::getline(lines, line);)
    if (line.find("GIALLI SARA") != std::string::npos || line.find("NERI ANNA") != std::string::npos) {
      std::istringstream words(line);
      std::string first;
      words >> first;
      firstCells.push_back(first);
    }
  EXPECT_EQ(firstCells, (Strings{"1", "1"})) << laidOut;
  EXPECT_NE(Squeeze(text).find("A parità di punti gli atleti condividono la posizione (1, 2, 2, 4)."), std::string::npos)
      << text;
}

// "Esporta" writes both standings as shown, as one table with the sex in
// its first column: the race's with its columns, the general ones without
// the columns they hide; with the clubs' tab shown, the clubs' standings.
TEST_F(TTrofeiTest, ExportWritesBothStandingsAsShown) {
  Open();
  const std::string out = pf.dir / "classifica.csv";
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Classifica Coppa Colli.csv");
  EXPECT_EQ(test::ReadFile(out),
            "\xEF\xBB\xBFSesso;Pos.;Nominativo atleta;Gruppo;Categoria;Punteggio;Ordine assoluto arrivo;ID Gara;Premio\r\n"
            "M;2;BIANCHI LUCA;;M40;47;2;1;\r\n"
            "M;1;ROSSI MARIO;;M40;50;1;1;\r\n"
            "F;1;NERI ANNA;;F35;100;3;1;\r\n");
  w->m_generalAction->trigger();
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  EXPECT_EQ(test::ReadFile(out),
            "\xEF\xBB\xBFSesso;Pos.;Nominativo atleta;Gruppo;Categoria;Gare;Punteggio\r\n"
            "M;1;ROSSI MARIO;;M40;1;50\r\n"
            "M;2;BIANCHI LUCA;;M40;1;47\r\n"
            "F;1;NERI ANNA;;F35;2;200\r\n"
            "F;2;GIALLI SARA;;F;1;100\r\n");
  // Read as one table by Python's csv: sortable by any column.
  std::string got;
  ASSERT_EQ(test::RunPython(pf.dir.path(), R"(
import csv
with open(')" + out + R"(', encoding='utf-8-sig', newline='') as f:
    rows = list(csv.DictReader(f, delimiter=';'))
for r in sorted(rows, key=lambda r: -int(r['Punteggio'])):
    print(r['Sesso'], r['Pos.'], r['Nominativo atleta'], sep='|')
)",
                            &got),
            0)
      << got;
  EXPECT_EQ(got, "F|1|NERI ANNA\nF|2|GIALLI SARA\nM|1|ROSSI MARIO\nM|2|BIANCHI LUCA\n");
}

// Clubs for the season of these tests: ROSSI and NERI run for Atletica
// Colli, BIANCHI for Runners Lago.
class TTrofeiClubsTest : public TTrofeiTest {
 protected:
  void SetUp() override {
    TTrofeiTest::SetUp();
    pf.Add("Gruppi", {{"ID_GRUPPO", Value(1)}, {"NOME_GRUPP", Value("Atletica Colli")}});
    pf.Add("Gruppi", {{"ID_GRUPPO", Value(2)}, {"NOME_GRUPP", Value("Runners Lago")}});
    Dataset ds(pf.archive, pf.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
      const long long atleta = ds.Integer("ID_ATLETA");
      const long long club = atleta == 10 || atleta == 40 ? 1 : atleta == 20 ? 2 : 0;
      if (club) {
        ASSERT_TRUE(ds.Replace({{"ID_GRUPPO", Value(club)}}).ok());
      }
    }
  }
};

TEST_F(TTrofeiClubsTest, TheClubsStandingsBesideTheAthletesPrintedAndExported) {
  Open();
  EXPECT_EQ(Column(w->m_menList, 2), (Strings{"Runners Lago", "Atletica Colli"}));
  w->m_standingsTabs->setCurrentIndex(1);
  // Atletica Colli: 50 + 100 (race 1) + 100 (race 2); Runners Lago: 47.
  EXPECT_EQ(Column(w->m_clubStandingsList, 1), (Strings{"Atletica Colli", "Runners Lago"}));
  EXPECT_EQ(Column(w->m_clubStandingsList, 0), (Strings{"1", "2"}));
  EXPECT_EQ(Column(w->m_clubStandingsList, 2), (Strings{"2", "1"}));  // athletes
  EXPECT_EQ(Column(w->m_clubStandingsList, 3), (Strings{"2", "1"}));  // races
  EXPECT_EQ(Column(w->m_clubStandingsList, 4), (Strings{"250", "47"}));

  pf.messages.Answer(false);
  w->m_printClubsAction->trigger();
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ClassificaGruppi");
  EXPECT_EQ(call.request.pdfTitle, "Classifica gruppi");
  EXPECT_EQ(call.request.pdfSubject, "Coppa Colli");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Classifiche\\ClassificaGruppi3.pdf");
  EXPECT_EQ(call.Find("GRUPPITROF")->Column("NOME_GRUPP"), (Strings{"Atletica Colli", "Runners Lago"}));
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi inviare la classifica agli atleti?"});

  const std::string out = pf.dir / "gruppi.csv";
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Classifica gruppi Coppa Colli.csv");
  EXPECT_EQ(test::ReadFile(out), "\xEF\xBB\xBFPos.;Gruppo;Atleti;Gare;Punteggio\r\n1;Atletica Colli;2;2;250\r\n"
                                 "2;Runners Lago;1;1;47\r\n");

  // A trophy nobody of a club finished: nothing to print.
  ChooseTrophy(3);  // Vuoto
  EXPECT_EQ(w->m_clubStandingsList->RowCount(), 0);
  pf.messages.Clear();
  w->m_printClubsAction->trigger();
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare per la gara selezionata"});
}

class TTrofeiClubsPdfTest : public TTrofeiClubsTest {
 protected:
  void SetUp() override {
    TTrofeiClubsTest::SetUp();
    pf.CopyTemplates();
    pf.ctx.reports = &engine;
  }
  report::ScriptedReportUi ui;
  QtReportEngine engine{pf.ctx, &ui};
};

TEST_F(TTrofeiClubsPdfTest, TheClubsStandingsOnPaper) {
  Open();
  pf.messages.Answer(false);
  w->m_printClubsAction->trigger();
  const std::string pdf = pf.dir / "PDF/Classifiche/ClassificaGruppi3.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::PdfInfo(pdf)["Title"], "Classifica gruppi");
  EXPECT_EQ(test::PdfInfo(pdf)["Subject"], "Coppa Colli");
  std::string laidOut;
  ASSERT_EQ(test::Run("pdftotext -layout -enc UTF-8 '" + pdf + "' - 2>/dev/null", &laidOut), 0);
  std::vector<Strings> rows;
  std::istringstream lines(laidOut);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("Atletica Colli") == std::string::npos && line.find("Runners Lago") == std::string::npos) continue;
    if (line.find("Classifica") != std::string::npos) continue;  // the running header
    std::istringstream words(line);
    Strings cells;
    for (std::string word; words >> word;) cells.push_back(word);
    rows.push_back(cells);
  }
  EXPECT_EQ(rows, (std::vector<Strings>{{"1", "Atletica", "Colli", "2", "2", "250"}, {"2", "Runners", "Lago", "1", "1", "47"}}))
      << laidOut;
  EXPECT_NE(Squeeze(laidOut).find("contano i punti di tutti gli atleti"), std::string::npos) << laidOut;
  EXPECT_NE(Squeeze(laidOut).find("A parità di punti gli atleti condividono la posizione"), std::string::npos);
}

// "Regole del trofeo": the best result only, at least two races, the best
// athlete of each club per race; kept in Corrimeta.Ini by trophy, the
// standings computed anew under them; "Annulla" keeps what was there.
TEST_F(TTrofeiClubsTest, TheTrophysRulesChangeTheStandingsAndAreKept) {
  Open();
  w->m_generalAction->trigger();
  bool seen = false;
  test::WhenModal<RegoleTrofeo>(
      [&](RegoleTrofeo* d) {
        EXPECT_EQ(d->windowTitle(), "Regole del trofeo");
        EXPECT_EQ(d->m_trophyLabel->text(), "Trofeo Coppa Colli");
        EXPECT_EQ(d->Rules(), TrophyRules{});
        d->m_bestResultsSpin->setValue(1);
        d->m_minRacesSpin->setValue(2);
        d->m_clubBestSpin->setValue(1);
        QTest::mouseClick(d->m_saveButton, Qt::LeftButton);
      },
      &seen);
  w->m_trophyRulesAction->trigger();
  ASSERT_TRUE(seen);
  EXPECT_EQ(ReadTrophyRules(Settings(pf.Ini()), 3), (TrophyRules{1, 2, 1}));
  EXPECT_EQ(w->Rules(), (TrophyRules{1, 2, 1}));
  // Women: NERI's best (100 of 100 and 100) counts, the other discarded;
  // GIALLI has one race and no position, after the ranked.
  EXPECT_EQ(Women(), (Strings{"NERI ANNA", "GIALLI SARA"}));
  EXPECT_EQ(Column(w->m_womenList, 0), (Strings{"1", ""}));
  EXPECT_EQ(Column(w->m_womenList, 7), (Strings{"100", "100"}));
  EXPECT_EQ(Column(w->m_womenList, 5), (Strings{"1", "1"}));
  EXPECT_EQ(Column(w->m_womenList, 6), (Strings{"100 (Seconda)", ""}));
  for (int c : {4, 5, 6}) EXPECT_FALSE(w->m_womenList->view()->isColumnHidden(c)) << c;
  // Men with one race each: nobody ranked.
  EXPECT_EQ(Column(w->m_menList, 0), (Strings{"", ""}));
  // Atletica Colli's best athlete of each race: NERI's 100 in race 1 (not
  // ROSSI's 50) and in race 2.
  EXPECT_EQ(Column(w->m_clubStandingsList, 4), (Strings{"200", "47"}));
  EXPECT_TRUE(w->m_rulesNote->text().contains("Contano i migliori 1 risultati"));
  EXPECT_TRUE(w->m_rulesNote->text().contains("almeno 2 gare"));

  // Annulla: nothing written, nothing recomputed.
  seen = false;
  test::WhenModal<RegoleTrofeo>(
      [&](RegoleTrofeo* d) {
        EXPECT_EQ(d->Rules(), (TrophyRules{1, 2, 1}));
        d->m_bestResultsSpin->setValue(0);
        QTest::mouseClick(d->m_cancelButton, Qt::LeftButton);
      },
      &seen);
  w->m_trophyRulesAction->trigger();
  ASSERT_TRUE(seen);
  EXPECT_EQ(ReadTrophyRules(Settings(pf.Ini()), 3), (TrophyRules{1, 2, 1}));
  // Another trophy keeps its own (none).
  ChooseTrophy(2);
  EXPECT_EQ(w->Rules(), TrophyRules{});
}

}  // namespace
}  // namespace cm
