// The main window's "Gestione gare" opens the race list, modally.

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <QComboBox>
#include "ui/datetimefield.h"
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QToolButton>

#include "app/start.h"
#include "races/elencogare.h"
#include "races/gara.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/races/racewindows.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/demoprogram.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "tools/installer.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

// The folder holds one race, so the list must show exactly one row; the values are copied out
// while the window is open and compared only after ClickOpensModal returns.
TEST(StartRacesTest, GestioneGareOpensTheRaceList) {
  test::ProgramFolder pf;
  pf.Add("ElencoGare", {{"ID_GARA", Value(2)}, {"NOME", Value("StraColle")}});
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_racesButton->isEnabled());
  QString title;
  int rows = -1;
  bool modal = false;
  EXPECT_TRUE(test::ClickOpensModal<ElencoGare>(w.m_racesButton, [&](ElencoGare& races) {
    title = races.windowTitle();
    rows = races.m_raceList->RowCount();
    modal = races.isModal();
  }));
  EXPECT_EQ(title, QStringLiteral("Elenco Gare"));
  EXPECT_EQ(rows, 1);
  EXPECT_TRUE(modal);
}

// Double click on a row of a list, as the user does.
void DoubleClickRow(ui::DBBrowse* list, int row) {
  // Clicks at the centre of the row's cell in column 1, the column the test later matches race
  // names in; the click goes to the viewport, where a QTableView takes its mouse input.
  QTableView* view = list->view();
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(row, 1)).center());
}

// A new user on the demo season: "Gestione gare", a new race with a type, a
// trophy, brackets, a route map and rules, saved; its flyer printed (the PDF
// shows the route map and the rules); the race opened again shows all of it.
TEST(StartRacesTest, ANewRaceFromTheMainWindowOnTheDemoSeason) {
  FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
  test::DemoProgram demo(clock);
  ASSERT_TRUE(demo.installed);
  const std::string& root = demo.root;
  const std::string route = root + "/Percorsi/Percorso_Trail_dei_Castagni.png";
  ASSERT_TRUE(std::filesystem::exists(route));
  ui::ScriptedMessages& messages = demo.messages;
  ui::ScriptedFileDialogs& files = demo.files;
  ui::AppContext& ctx = demo.ctx;

  Start start(ctx);
  start.show();
  long long id = 0;
  int rowsBefore = 0, rowsAfter = 0;
  bool listSeen = false, editorSeen = false, againSeen = false;
  const QString rules = QStringLiteral("Partenza dal castello alle nove, arrivo in piazza.");
  std::string pdf;

  // Each WhenModal is set up before the click that opens its window, and its flag tells afterwards
  // whether that window came at all.
  test::WhenModal<ElencoGare>(
      [&](ElencoGare* list) {
        rowsBefore = list->m_raceList->RowCount();
        // An existing race is made current first, so the editor opens on it and "New" starts from
        // a race already shown; the empty rules check below depends on that.
        list->m_raceList->SetCurrentRow(0);
        test::WhenModal<Gara>(
            [&](Gara* g) {
              QTest::mouseClick(g->m_newButton, Qt::LeftButton);
              QTest::keyClicks(g->m_nameEdit, "Corsa del Castello");
              g->m_typeCombo->setCurrentIndex(g->m_typeCombo->findText("Trail"));
              QTest::keyClicks(g->m_placeEdit, "Monteriggioni");
              QTest::keyClicks(g->m_lengthEdit, "15 km");
              // The date is typed as bare digits; the editor reads it back as "20-09-2026".
              QTest::keyClicks(g->m_dateEdit, "20092026");
              // Cleared first, so the typed fee does not join text the field already holds.
              g->m_feeEdit->clear();
              QTest::keyClicks(g->m_feeEdit, "12,50");
              // The first trophy offered is taken; which one it is depends on the demo, so the
              // reopened race is checked against the record's TROFEO rather than a fixed name.
              QTest::mouseClick(g->m_trophyPickButton, Qt::LeftButton);
              DoubleClickRow(g->m_trophyList, 0);
              g->m_pages->setCurrentWidget(g->m_bracketsPage);
              // Row n gets bound n-1 and "M" plus that bound: n=2 gives ETA2U "40" and N_CAT2U
              // "M40", n=8 gives ETA8U "70", both checked when the race is reopened.
              const char* bounds[] = {"35", "40", "45", "50", "55", "60", "65", "70"};
              for (int n = 1; n <= 8; ++n) {
                QTest::keyClicks(g->FieldEdit(QStringLiteral("ETA%1U").arg(n)), bounds[n - 1]);
                QTest::keyClicks(g->FieldEdit(QStringLiteral("N_CAT%1U").arg(n)), QStringLiteral("M%1").arg(bounds[n - 1]));
              }
              QTest::keyClicks(g->FieldEdit("PUNTI_AU"), "150");
              g->m_pages->setCurrentWidget(g->m_racePage);
              // The file answer is queued before the double click, because the picture's double
              // click asks for the file.
              files.Answer(QString::fromStdString(route));
              QTest::mouseDClick(g->m_routePicture, Qt::LeftButton);
              g->m_pages->setCurrentWidget(g->m_rulesPage);
              // A new race starts with an empty rules page, not the rules of the race shown before.
              EXPECT_TRUE(g->m_rulesEdit->toPlainText().isEmpty());
              g->m_rulesEdit->setFocus();
              // Keys go to the text edit's viewport, after the focus is set on the edit.
              QTest::keyClicks(g->m_rulesEdit->viewport(), rules);
              QTest::mouseClick(g->m_saveButton, Qt::LeftButton);
              EXPECT_FALSE(g->IsEditing()) << messages.Texts().join("|").toStdString();
              // The code field holds the new race's id only after the save; the flyer's PDF name
              // is built from it.
              id = g->m_codeEdit->text().toLongLong();
              // Queued before the flyer click, which asks this question.
              messages.Answer(false);  // no mail to the demo's athletes
              QTest::mouseClick(g->m_flyerButton, Qt::LeftButton);
              pdf = root + "/PDF/Volantini/Gara_" + std::to_string(id) + ".pdf";
            },
            &editorSeen);
        // Double-clicking row 0 opens the editor handled above; the row count is read once it has
        // closed.
        DoubleClickRow(list->m_raceList, 0);
        rowsAfter = list->m_raceList->RowCount();

        // The race opened again from the list.
        int row = -1;
        // The new race's row is found by name, not assumed; if no row matches, row stays -1 and
        // the assertion stops the test.
        for (int r = 0; r < list->m_raceList->RowCount(); ++r)
          if (list->m_raceList->CellText(r, 1) == "Corsa del Castello") row = r;
        ASSERT_GE(row, 0);
        test::WhenModal<Gara>(
            [&](Gara* g) {
              EXPECT_EQ(g->m_codeEdit->text().toLongLong(), id);
              EXPECT_EQ(g->m_nameEdit->text(), "Corsa del Castello");
              EXPECT_EQ(g->m_typeCombo->currentText(), "Trail");
              EXPECT_EQ(g->m_placeEdit->text(), "Monteriggioni");
              EXPECT_EQ(g->m_lengthEdit->text(), "15 km");
              EXPECT_EQ(g->m_dateEdit->text(), "20-09-2026");
              EXPECT_EQ(g->m_feeEdit->text(), "12,50");
              EXPECT_FALSE(g->m_trophyEdit->text().isEmpty());
              EXPECT_EQ(g->m_trophyEdit->text(), QString::fromStdString(g->oDbfElencoGare.Text("TROFEO")));
              EXPECT_EQ(g->FieldEdit("ETA8U")->text(), "70");
              EXPECT_EQ(g->FieldEdit("N_CAT2U")->text(), "M40");
              EXPECT_EQ(g->FieldEdit("PUNTI_AU")->text(), "150");
              // The record keeps the route map relative to the program folder with a backslash,
              // while PictureFile gives the full path of the same file.
              EXPECT_EQ(g->oDbfElencoGare.Text("PERCORSO"), "Percorsi\\Percorso_Trail_dei_Castagni.png");
              EXPECT_EQ(g->PictureFile(g->m_routePicture).toStdString(), route);
              EXPECT_FALSE(g->m_routePicture->pixmap().isNull());
              EXPECT_EQ(g->m_rulesEdit->toPlainText(), rules);
            },
            &againSeen);
        DoubleClickRow(list->m_raceList, row);
      },
      &listSeen);
  QTest::mouseClick(start.m_racesButton, Qt::LeftButton);
  ASSERT_TRUE(listSeen);
  ASSERT_TRUE(editorSeen);
  ASSERT_TRUE(againSeen);
  EXPECT_EQ(rowsAfter, rowsBefore + 1);
  EXPECT_EQ(id, 8);  // the demo's six races took 2 to 7

  ASSERT_TRUE(std::filesystem::exists(pdf)) << messages.Texts().join("|").toStdString();
  // The flyer is identified by its PDF title, and its text must hold both the race name and the
  // typed rules.
  EXPECT_EQ(test::PdfInfo(pdf)["Title"], "Volantino gara");
  const std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find("Corsa del Castello"), std::string::npos) << text;
  EXPECT_NE(text.find(rules.toStdString()), std::string::npos) << text;
  std::string images;
  // pdfimages must exit with 0; its listing is what the line count below is taken from.
  ASSERT_EQ(test::Run("pdfimages -list '" + pdf + "'", &images), 0);
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3) << images;  // two header lines, then the map
}

}  // namespace
}  // namespace cm
