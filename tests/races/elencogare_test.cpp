// The race list: its list in record order with the "Data" mark, the date
// filter under the filter row, the route of the current race, the editor
// and the windows it opens, the calendar and flyer prints with their PDF
// copies (read by poppler) and their mails (recorded, and through the SMTP
// test server).

#include "races/elencogare.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <set>

#include "mail/curltransport.h"
#include "races/gara.h"
#include "formats/rtf.h"
#include "races/tipogara.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "app/registeredwindows.h"
#include "tests/races/racewindows.h"
#include "ui/windowregistry.h"
#include "tests/support/servermail.h"
#include "tests/reporting/pdfcheck.h"
#include "testsupport.h"
#include "tests/support/modal.h"
#include "trophies/gestionetrofei.h"
#include "trophies/ttrofei.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// Today is 17-05-2026 (the program folder's clock).
const Date kToday{2026, 5, 17};
// Yesterday and June sit on either side of kToday, so the "to run" filter can be checked on both
// sides of today.
const Date kYesterday{2026, 5, 16};
const Date kJune{2026, 6, 1};

// Reads the race name column of each row the list shows, in display order, so filtered-out races
// are absent.
std::vector<std::string> Names(ElencoGare& w) {
  std::vector<std::string> out;
  for (int r = 0; r < w.m_raceList->RowCount(); ++r) out.push_back(w.m_raceList->CellText(r, 1).toStdString());
  return out;
}

void Type(ui::DBBrowse* list, int column, const QString& text) {
  QLineEdit* cell = list->FilterCell(column);
  cell->setText(text);
  // setText alone does not emit editingFinished, and the filter row acts on that signal, so the
  // helper emits it as if the user had pressed Return.
  emit cell->editingFinished();
}

std::string Lf(std::string s) {
  // Removes every carriage return so that expected mail bodies can be written with plain \n,
  // whatever line ends the mail text carries.
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

class ElencoGareTest : public ::testing::Test {
 protected:
  void AddSeason() {
    // Record order is ids 1 to 5. Only races 1 and 3 have a route image, race 5 has no date, and
    // all but race 3 are in Roma.
    pf.AddRace(1, "Corsa di Roma", "Coppa Colli", 3, kJune, "Roma", "Percorsi\\roma.png");
    pf.AddRace(2, "Roma Vecchia", "Coppa Colli", 3, kYesterday, "Roma");
    pf.AddRace(3, "Milano Run", "Trofeo Nord", 4, kJune, "Milano", "Percorsi\\milano.png");
    pf.AddRace(4, "Oggi a Roma", "", 0, kToday, "Roma");
    pf.AddRace(5, "Roma senza data", "", 0, {}, "Roma");
  }
  void Open() {
    // The trophy windows, opened by name as the shell registers them.
    if (!windows.Has("TTrofei")) RegisterWindows(windows);
    pf.ctx.windows = &windows;
    w = std::make_unique<ElencoGare>(pf.ctx);
    w->show();
  }
  static void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }

  test::RaceFolder pf;
  ui::WindowRegistry windows;
  std::unique_ptr<ElencoGare> w;
};

TEST_F(ElencoGareTest, ListInRecordOrderWithTheDateMarkAndTheRouteOfTheCurrentRace) {
  AddSeason();
  Open();
  EXPECT_EQ(w->windowTitle(), "Elenco Gare");
  std::vector<QString> tools;
  for (QToolButton* b : {w->m_standingsButton, w->m_trophiesButton, w->m_raceTypesButton, w->m_calendarButton,
                         w->m_flyerButton}) {
    tools.push_back(b->text());
    EXPECT_FALSE(b->icon().isNull()) << b->text().toStdString();
  }
  EXPECT_EQ(tools, (std::vector<QString>{"Classifiche", "Elenco trofei", "Elenco tipi gare", "Stampa calendario",
                                         "Stampa volantino"}));
  EXPECT_TRUE(w->m_standingsButton->isEnabled());
  EXPECT_EQ(w->m_filterCheck->text(), "Attiva filtri");
  EXPECT_EQ(w->m_toRunCheck->text(), "Solo gare da correre");
  QStringList headings;
  for (const auto& c : w->m_raceList->columns()) headings << c.heading;
  EXPECT_EQ(headings, (QStringList{"ID Gara", "Denominazione Gara", "Denominazione Trofeo", "Località", "Lunghezza", "Data"}));
  EXPECT_TRUE(w->m_raceList->view()->isColumnHidden(0));
  EXPECT_EQ(w->m_raceList->SortColumn(), 5);
  EXPECT_FALSE(w->m_raceList->SortDescending());
  // Although the Data column carries the ascending sort mark, the rows come in record order, not
  // in date order.
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Roma Vecchia", "Milano Run", "Oggi a Roma",
                                                  "Roma senza data"}));
  // Row 0 is current on opening, so the route is that of race 1.
  EXPECT_EQ(pf.values.IPERCORSO, "Percorsi\\roma.png");
  w->m_raceList->SetCurrentRow(2);
  EXPECT_EQ(pf.values.IPERCORSO, "Percorsi\\milano.png");
  // Roma Vecchia has no route image, so the value is cleared rather than left at Milano's.
  w->m_raceList->SetCurrentRow(1);
  EXPECT_EQ(pf.values.IPERCORSO, "");
  // The first click on "Data", marked ascending, sorts descending.
  w->m_raceList->view()->horizontalHeader()->sectionClicked(5);
  std::vector<std::string> dates;
  for (int r = 0; r < w->m_raceList->RowCount(); ++r) dates.push_back(w->m_raceList->CellText(r, 5).toStdString());
  EXPECT_EQ(dates, (std::vector<std::string>{"01-06-2026", "01-06-2026", "17-05-2026", "16-05-2026", ""}));
  EXPECT_TRUE(w->m_raceList->SortDescending());
}

TEST_F(ElencoGareTest, TheDateFilterAndTheFilterRowCombine) {
  AddSeason();
  Open();
  Click(w->m_toRunCheck);
  // Today is shown, yesterday and no date are not.
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Milano Run", "Oggi a Roma"}));
  Click(w->m_filterCheck);
  // Column 3 is the place; with the date filter still on, Roma leaves races 1 and 4.
  Type(w->m_raceList, 3, "Roma");
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Oggi a Roma"}));
  // Unticking keeps what is typed; ticking again applies both.
  Click(w->m_toRunCheck);
  EXPECT_EQ(w->m_raceList->FilterCell(3)->text(), "Roma");
  // With the date filter off, the Roma filter alone applies, so yesterday's race and the undated
  // Roma race come back.
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Roma Vecchia", "Oggi a Roma", "Roma senza data"}));
  Click(w->m_toRunCheck);
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Oggi a Roma"}));
  // Hiding the filter row keeps the date filter.
  Click(w->m_filterCheck);
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Milano Run", "Oggi a Roma"}));
  Click(w->m_toRunCheck);
  EXPECT_EQ(Names(*w).size(), 5u);
  // The route follows the race the list makes current.
  Click(w->m_filterCheck);
  // Making Corsa di Roma current and then filtering it away leaves Milano Run as the only row, and
  // the route follows it.
  w->m_raceList->SetCurrentRow(0);
  Type(w->m_raceList, 3, "Milano");
  EXPECT_EQ(pf.values.IPERCORSO, "Percorsi\\milano.png");
}

TEST_F(ElencoGareTest, DoubleClickOpensTheEditorOnTheCurrentRace) {
  AddSeason();
  Open();
  w->m_raceList->SetCurrentRow(2);
  QString shown;
  bool modal = false;
  bool seen = false;
  // The handler is installed before the double-click because the editor opens modally; seen
  // records that the handler ran.
  test::WhenModal<Gara>(
      [&](Gara* g) {
        shown = g->m_nameEdit->text();
        modal = g->isModal();
        // The editor works on the list's own table object, not on a separate one.
        EXPECT_EQ(&g->oDbfElencoGare, &w->oDbfElencoGare);
        EXPECT_TRUE(g->m_editButton->isEnabled());
        // A new race made there shows in the list once the editor closes.
        QTest::mouseClick(g->m_newButton, Qt::LeftButton);
        g->m_nameEdit->setText("Nuova di zecca");
        QTest::mouseClick(g->m_saveButton, Qt::LeftButton);
      },
      &seen);
  QWidget* viewport = w->m_raceList->view()->viewport();
  // Double-clicks the centre of the name cell in row 2, the current Milano Run row.
  QTest::mouseDClick(viewport, Qt::LeftButton, {}, w->m_raceList->view()->visualRect(w->m_raceList->view()->model()->index(2, 1)).center());
  EXPECT_TRUE(seen);
  EXPECT_TRUE(modal);
  EXPECT_EQ(shown, "Milano Run");
  // The saved race is appended as a sixth row and becomes the current one.
  EXPECT_EQ(Names(*w).size(), 6u);
  EXPECT_EQ(Names(*w).back(), "Nuova di zecca");
  EXPECT_EQ(w->m_raceList->CellText(w->m_raceList->CurrentRow(), 1), "Nuova di zecca");
}

TEST_F(ElencoGareTest, DoubleClickOnAnEmptyListOpensTheEditorWhereTheFirstRaceIsMade) {
  Open();
  bool seen = false;
  test::WhenModal<Gara>(
      [&](Gara* g) {
        EXPECT_FALSE(g->m_editButton->isEnabled());
        QTest::mouseClick(g->m_newButton, Qt::LeftButton);
        g->m_nameEdit->setText("La prima");
        QTest::mouseClick(g->m_saveButton, Qt::LeftButton);
      },
      &seen);
  // With no rows there is no cell to hit, so the click lands anywhere in the viewport; the editor
  // opens with Edit disabled because no race exists yet.
  QTest::mouseDClick(w->m_raceList->view()->viewport(), Qt::LeftButton);
  EXPECT_TRUE(seen);
  EXPECT_EQ(Names(*w), std::vector<std::string>{"La prima"});
  // The first race made in an empty table is expected to get id 2.
  EXPECT_EQ(pf.Races().front().first, 2);
}

TEST_F(ElencoGareTest, StandingsTrophiesAndRaceTypesOpenTheirWindows) {
  Open();
  QString standings;
  bool standingsModal = false;
  // The standings button opens the trophy standings window modally, which the test reads through
  // the callback.
  EXPECT_TRUE(test::ClickOpensModal<TTrofei>(w->m_standingsButton, [&](TTrofei& t) {
    standings = t.windowTitle();
    standingsModal = t.isModal();
  }));
  EXPECT_EQ(standings, "Trofei");
  EXPECT_TRUE(standingsModal);
  bool seen = false;
  test::WhenModal<GestioneTrofei>([](GestioneTrofei* t) { EXPECT_EQ(t->windowTitle(), "Gestione trofei"); }, &seen);
  Click(w->m_trophiesButton);
  EXPECT_TRUE(seen);
  test::WhenModal<TipoGara>([](TipoGara* t) { EXPECT_EQ(t->windowTitle(), "Tipo gara"); }, &seen);
  Click(w->m_raceTypesButton);
  EXPECT_TRUE(seen);
}

TEST_F(ElencoGareTest, CalendarPrintsTheListAsShownThenMailsEveryAthlete) {
  Open();
  // With no races, the print stops at a message and never reaches the report engine.
  Click(w->m_calendarButton);  // an empty list
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare"});
  EXPECT_TRUE(pf.reports.Calls().empty());
  // Destroying the window lets the next Open rebuild it over the data added below.
  w.reset();

  AddSeason();
  pf.AddAthlete(1, "Anna", "anna@example.it");
  pf.AddAthlete(2, "Bruno", "");
  test::WriteFile(pf.dir / "saluti.txt", "Cordiali saluti\n");
  // The file named under FILES/cFileBottomCalendario, relative to the folder, supplies the closing
  // text of the calendar mail body.
  ASSERT_TRUE(Settings(pf.Ini()).WriteText("FILES", "cFileBottomCalendario", "saluti.txt").ok());
  Open();
  Click(w->m_toRunCheck);
  Click(w->m_filterCheck);
  Type(w->m_raceList, 3, "Roma");
  w->m_raceList->SetCurrentRow(1);
  // The record position is noted so the test can check that printing and mailing restore it.
  const uint32_t current = w->oDbfElencoGare.RecNo();
  pf.messages.Clear();
  // The recording engine writes no file, so the callback creates the PDF copy where the print is
  // asked to put it; the mail step needs that file to exist.
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Classifiche/Calendario.pdf", "%PDF-1.4 prova");
  };
  // Queues a yes for the question about mailing the athletes.
  pf.messages.Answer(true);
  Click(w->m_calendarButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "CalendarioGare");
  EXPECT_EQ(call.request.pdfTitle, "Calendario gare");
  EXPECT_EQ(call.request.pdfSubject, "Calendario gare");
  // The request names the copy with backslashes, relative to the folder; the callback writes the
  // same file with forward slashes.
  EXPECT_EQ(call.request.pdfFile, "PDF\\Classifiche\\Calendario.pdf");
  // The printed table holds only the rows the list shows after both filters.
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("NOME"), (std::vector<std::string>{"Corsa di Roma", "Oggi a Roma"}));
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi inviare il calendario agli atleti?"});
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  EXPECT_EQ(pf.transport.mails[0].subject, "Calendario gare al 17-05-2026");
  EXPECT_EQ(Lf(pf.transport.mails[0].body), "Calendario gare al 17-05-2026\n\nCordiali saluti\n");
  // Bruno has no address and is left out of the recipients.
  EXPECT_EQ(pf.transport.Recipients(), std::vector<std::string>{"anna@example.it"});
  ASSERT_TRUE(pf.transport.mails[0].attachment.has_value());
  // The list is as it was: same rows, same current race, the filter row still typed.
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Oggi a Roma"}));
  EXPECT_EQ(w->oDbfElencoGare.RecNo(), current);
  EXPECT_EQ(w->m_raceList->FilterCell(3)->text(), "Roma");

  // "No" sends nothing; a print without its PDF copy asks nothing.
  pf.transport.mails.clear();
  pf.messages.Answer(false);
  Click(w->m_calendarButton);
  EXPECT_TRUE(pf.transport.mails.empty());
  pf.messages.Clear();
  // With the engine reporting failure, the only message is kPdfCopyMissing: no question is asked
  // and nothing is mailed.
  pf.reports.SetResult(false);
  pf.messages.Answer(true);
  Click(w->m_calendarButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{kPdfCopyMissing});
  EXPECT_TRUE(pf.transport.mails.empty());
}

TEST_F(ElencoGareTest, FlyerOfTheCurrentRaceAndTheEmptyFlyerOfAnEmptyList) {
  Open();
  pf.messages.Answer(true);
  Click(w->m_flyerButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  // With no current race, the flyer is named with id 0 and prints an empty table.
  EXPECT_EQ(pf.reports.Calls()[0].request.pdfFile, "PDF\\Volantini\\Gara_0.pdf");
  EXPECT_TRUE(pf.reports.Calls()[0].Find("ELENCOGARE")->rows.empty());
  EXPECT_TRUE(pf.messages.Boxes().empty());  // nothing to mail
  EXPECT_EQ(pf.messages.UnansweredQuestions(), 0);
  w.reset();

  AddSeason();
  pf.AddAthlete(1, "Anna", "anna@example.it");
  Open();
  // The date filter leaves three rows, putting Milano Run at row 1.
  Click(w->m_toRunCheck);
  w->m_raceList->SetCurrentRow(1);  // Milano Run
  pf.reports.Clear();
  pf.messages.Clear();
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Volantini/Gara_3.pdf", "%PDF-1.4 prova");
  };
  pf.messages.Answer(true);
  Click(w->m_flyerButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "VolantinoGara");
  // The PDF subject joins the trophy name and the file base name Gara_3.
  EXPECT_EQ(call.request.pdfSubject, "Trofeo Nord Gara_3");
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("NOME"), std::vector<std::string>{"Milano Run"});
  // The rules link points at race 3's rules file.
  EXPECT_EQ(pf.values.CLINKREGOLAMENTO, pf.Rules(3));
  EXPECT_EQ(Names(*w), (std::vector<std::string>{"Corsa di Roma", "Milano Run", "Oggi a Roma"}));
  EXPECT_EQ(w->m_raceList->CurrentRow(), 1);
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  // The mail subject is the trophy name alone, unlike the PDF subject.
  EXPECT_EQ(pf.transport.mails[0].subject, "Trofeo Nord");
  EXPECT_EQ(Lf(pf.transport.mails[0].body), "In allegato trovi il volantino\n\nMilano Run\n\n");
}

// ---------------------------------------------------------------- the real engine

class ElencoGarePdfTest : public ElencoGareTest {
 protected:
  // Copies the report templates into the folder and routes printing through the real engine.
  void SetUp() override {
    pf.CopyTemplates();
    pf.ctx.reports = &engine;
  }
  report::ScriptedReportUi ui;
  // Declared after ui, so &ui refers to an already constructed object; pf, a base member, exists
  // before both.
  QtReportEngine engine{pf.ctx, &ui};
};

TEST_F(ElencoGarePdfTest, CalendarOfTheRacesStillToRunInRoma) {
  AddSeason();
  Open();
  Click(w->m_toRunCheck);
  Click(w->m_filterCheck);
  Type(w->m_raceList, 3, "Roma");
  pf.messages.Answer(false);
  Click(w->m_calendarButton);
  const std::string pdf = pf.dir / "PDF/Classifiche/Calendario.pdf";
  // On failure, the messages shown are printed to explain why no PDF exists.
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::PdfInfo(pdf)["Title"], "Calendario gare");
  const std::string text = test::PdfText(pdf);
  // The PDF's extracted text must contain the two shown races and none of the three filtered ones.
  for (const char* shown : {"Corsa di Roma", "Oggi a Roma"}) EXPECT_NE(text.find(shown), std::string::npos) << shown;
  for (const char* hidden : {"Roma Vecchia", "Milano Run", "Roma senza data"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
  // Nothing else was left in the folder while writing.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pf.dir / "PDF/Classifiche")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Calendario.pdf"});
}

TEST_F(ElencoGarePdfTest, FlyerOfRace12WithItsRouteMapRulesAndMailThroughTheServer) {
  // A plain-colour image is saved as the race's route map, so the PDF is expected to carry one
  // image.
  QImage map(640, 400, QImage::Format_RGB32);
  map.fill(QColor(40, 140, 70));
  ASSERT_TRUE(map.save(QString::fromStdString(pf.dir / "Percorsi/giro.png")));
  // Trophy 3 is named Coppa Colli, which becomes the mail subject and the start of the PDF
  // subject.
  pf.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Coppa Colli")}});
  pf.AddRace(12, "Gara dei Colli", "Coppa Colli", 3, kJune, "Colle", "Percorsi\\giro.png");
  // The rules file is an RTF with one left-aligned paragraph whose text must reach the PDF.
  test::WriteFile(pf.Rules(12),
                  rtf::Write({{{rtf::Align::kLeft, false, {{"Partenza alle nove dal campo sportivo", {}}}}}}));
  const std::vector<std::string> addresses = {"anna@example.it", "carlo@example.it", "dora@example.it"};
  pf.AddAthlete(1, "Anna", addresses[0]);
  pf.AddAthlete(2, "Bruno", "");
  pf.AddAthlete(3, "Carlo", addresses[1]);
  pf.AddAthlete(4, "Dora", addresses[2]);

  // Mail goes through the real SMTP test server instead of the recording transport.
  test::ServerMail server(pf.values, pf.messages, pf.clock, pf.dir.path());
  ASSERT_TRUE(server.Started());
  pf.ctx.mailer = &server.mailer();

  Open();
  pf.messages.Answer(true);
  Click(w->m_flyerButton);
  const std::string pdf = pf.dir / "PDF/Volantini/Gara_12.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  auto info = test::PdfInfo(pdf);
  EXPECT_EQ(info["Title"], "Volantino gara");
  EXPECT_EQ(info["Subject"], "Coppa Colli Gara_12");
  const std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find("Gara dei Colli"), std::string::npos);
  EXPECT_NE(text.find("Partenza alle nove dal campo sportivo"), std::string::npos) << text;
  // The route map is in the PDF: pdfimages lists it after its two header lines.
  std::string images;
  // The path is single-quoted for the shell; at least three newlines mean two header lines plus
  // one image row.
  ASSERT_EQ(test::Run("pdfimages -list '" + pdf + "'", &images), 0);
  EXPECT_GE(std::count(images.begin(), images.end(), '\n'), 3) << images;

  // Every athlete with an address got the flyer, and no mail shows anyone's address.
  std::set<std::string> reached;
  const auto received = server.Received();
  ASSERT_FALSE(received.empty());
  for (const auto& m : received) {
    // Recipients are gathered across all received mails, since the sending may spread them over
    // several messages.
    for (const QJsonValue& r : m.json["rcpt_tos"].toArray()) reached.insert(r.toString().toStdString());
    EXPECT_EQ(m.json["subject"].toString(), "Coppa Colli");
    ASSERT_EQ(m.json["attachments"].toArray().size(), 1);
    EXPECT_EQ(m.json["attachments"].toArray()[0].toObject()["filename"].toString(), "Gara_12.pdf");
    // No address appears in the raw bytes, so recipients travel only in the SMTP envelope.
    for (const auto& a : addresses) EXPECT_EQ(m.raw.find(a), std::string::npos) << a;
  }
  // Exactly the three athletes with an address were reached; Bruno's empty address is not among
  // them.
  EXPECT_EQ(reached, std::set<std::string>(addresses.begin(), addresses.end()));
}

}  // namespace
}  // namespace cm
