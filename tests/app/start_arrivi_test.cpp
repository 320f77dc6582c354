// The main window's "Inserimento arrivi": it opens the finish-order window
// modally; and a race day on the demo season as a new user lives it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTcpServer>

#include "app/start.h"
#include "mail/mailqueue.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "results/arrivi.h"
#include "results/journalrestoredialog.h"
#include "results/scoring.h"
#include "tests/races/racewindows.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/demoprogram.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "tools/installer.h"
#include "ui/resultspublisher.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

TEST(StartArriviTest, InserimentoArriviOpensTheFinishOrderWindow) {
  test::ProgramFolder pf;
  pf.Add("ElencoGare", {{"ID_GARA", Value(2)}, {"NOME", Value("StraColle")}});
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_arrivalsButton->isEnabled());
  QString title, race;
  bool modal = false, canPublish = false;
  EXPECT_TRUE(test::ClickOpensModal<Arrivi>(w.m_arrivalsButton, [&](Arrivi& a) {
    title = a.windowTitle();
    race = a.m_raceCombo->currentText();
    modal = a.isModal();
    // The live-results bar comes from the shell's registry.
    canPublish = a.m_publisher != nullptr && a.m_publishButton->isEnabled();
  }));
  EXPECT_EQ(title, "Inserimento arrivi");
  EXPECT_EQ(race, "StraColle");
  EXPECT_TRUE(modal);
  EXPECT_TRUE(canPublish);
  EXPECT_TRUE(pf.values.LMAILCHECKERROR) << "true again once the window is closed";
}


// "Risultati in rete" is the main window's: started there, the pages stay
// up while the finish window opens and closes, and stop only when asked.
TEST(StartArriviTest, TheResultsPagesAreAServiceOfTheMainWindow) {
  test::ProgramFolder pf;
  pf.Add("ElencoGare", {{"ID_GARA", Value(2)}, {"NOME", Value("StraColle")}, {"DATA", Value(pf.clock.Today())}});
  quint16 port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  ASSERT_TRUE(Settings(pf.ctx.ProgramPath("Corrimeta.Ini")).WriteNumber("Settaggi", "PortaRisultati", port).ok());
  Start w(pf.ctx);
  w.show();
  EXPECT_FALSE(w.m_liveButton->isChecked());
  EXPECT_FALSE(w.m_liveAddress->isVisible());
  QTest::mouseClick(w.m_liveButton, Qt::LeftButton);
  ASSERT_TRUE(w.m_liveButton->isChecked());
  EXPECT_TRUE(w.m_liveAddress->isVisible());
  EXPECT_TRUE(w.m_liveAddress->text().startsWith("http://"));
  EXPECT_TRUE(w.m_liveQrButton->isVisible());
  ui::ResultsPublisher* publisher = pf.ctx.windows->Publisher();
  ASSERT_NE(publisher, nullptr);

  bool shown = false;
  EXPECT_TRUE(test::ClickOpensModal<Arrivi>(w.m_arrivalsButton, [&](Arrivi& a) {
    shown = a.m_publishButton->isChecked() && a.m_liveAddress->isVisible();
  }));
  EXPECT_TRUE(shown);
  EXPECT_TRUE(publisher->IsPublishing()) << "closing the finish window leaves the pages up";
  EXPECT_TRUE(w.m_liveButton->isChecked());

  // Stopping asks first: no keeps them up, yes takes them down.
  pf.messages.Answer(false);
  QTest::mouseClick(w.m_liveButton, Qt::LeftButton);
  EXPECT_TRUE(publisher->IsPublishing());
  EXPECT_TRUE(w.m_liveButton->isChecked());
  pf.messages.Answer(true);
  QTest::mouseClick(w.m_liveButton, Qt::LeftButton);
  EXPECT_FALSE(publisher->IsPublishing());
  EXPECT_FALSE(w.m_liveButton->isChecked());
  EXPECT_FALSE(w.m_liveAddress->isVisible());
  EXPECT_EQ(pf.messages.Texts().size(), 2);
}

// Every live arrival of race id in overall order.
std::vector<ArrivalRecord> Arrivals(Archive& archive, const std::string& table, long long id) {
  Dataset ds(archive, table);
  EXPECT_TRUE(ds.Open({{"ORD", "STR(ID_GARA)+STR(ORD_ARRIVO)"}}).ok());
  std::vector<ArrivalRecord> out;
  for (ds.GoTop(); !ds.Eof(); ds.Skip())
    if (ds.Integer("ID_GARA") == id) out.push_back(ReadArrivalRecord(ds));
  return out;
}

// Race day on the demo season: "Giro del Lago" is run today. The new user
// locks it, types twenty bibs quickly (three of runners who never
// registered, one bib twice), corrects an arrival time, prints the order of
// arrival and closes. Reopened, every arrival is there with its points;
// then the race's arrivals are emptied by mistake and the journal brings
// them back exactly.
TEST(StartArriviTest, RaceDayOnTheDemoSeason) {
  FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
  test::DemoProgram demo(clock);
  ASSERT_TRUE(demo.installed);
  const std::string& root = demo.root;
  const std::string arrivi = root + "/Archivi/Arrivi.Dbf";
  Archive& archive = demo.archive;
  // The race of today, and bibs of runners registered for it or not.
  long long race = 0;
  RaceScoring scoring;
  {
    Dataset gare(archive, root + "/Archivi/ElencoGare.Dbf");
    ASSERT_TRUE(gare.Open().ok());
    for (gare.GoTop(); !gare.Eof(); gare.Skip())
      if (gare.Text("NOME") == "Giro del Lago") {
        race = gare.Integer("ID_GARA");
        scoring = RaceScoring::FromRecord(gare);
      }
  }
  ASSERT_NE(race, 0);
  ASSERT_TRUE(Arrivals(archive, arrivi, race).empty()) << "nobody has arrived yet";
  std::set<long long> registered;
  {
    Dataset iscritti(archive, root + "/Archivi/Iscritti.Dbf");
    ASSERT_TRUE(iscritti.Open().ok());
    for (iscritti.GoTop(); !iscritti.Eof(); iscritti.Skip())
      if (iscritti.Integer("ID_GARA") == race) registered.insert(iscritti.Integer("ID_ATLETA"));
  }
  std::vector<std::string> bibs, outsiders;
  {
    Dataset atleti(archive, root + "/Archivi/Atleti.dbf");
    ASSERT_TRUE(atleti.Open().ok());
    for (atleti.GoTop(); !atleti.Eof(); atleti.Skip()) {
      const std::string bib = atleti.Text("PETTORALE");
      if (bib.empty()) continue;
      auto& into = registered.count(atleti.Integer("ID_ATLETA")) ? bibs : outsiders;
      if (into.size() < 16) into.push_back(bib);
    }
  }
  ASSERT_EQ(bibs.size(), 16u);
  ASSERT_GE(outsiders.size(), 3u);
  // Twenty bibs as they come: three who never registered, one typed twice.
  std::vector<std::string> typed = bibs;
  typed.insert(typed.begin() + 3, outsiders[0]);
  typed.insert(typed.begin() + 9, outsiders[1]);
  typed.insert(typed.begin() + 14, bibs[5]);
  typed.push_back(outsiders[2]);
  ASSERT_EQ(typed.size(), 20u);

  ui::ScriptedMessages& messages = demo.messages;
  AppValues& values = demo.values;
  values.CSERVER = "127.0.0.1";
  values.CFROM = "organizzazione@corrimeta.test";
  test::RecordingTransport transport;
  // The queue's worker reads its own clock: the test sets the program's while mails go out.
  FixedClock mailClock{Date{2026, 5, 17}, "10:00:00"};
  mail::MailQueue queue(transport, mailClock, root);
  ui::AppContext& ctx = demo.ctx;
  ctx.mailQueue = &queue;

  Start start(ctx);
  start.show();
  std::vector<ArrivalRecord> recorded;
  std::string firstFinisher;
  bool seen = false;
  test::WhenModal<Arrivi>(
      [&](Arrivi* w) {
        w->m_raceCombo->setCurrentIndex(w->m_raceCombo->findData(QVariant::fromValue(race)));
        // The chooser shows the race's date after its name.
        ASSERT_TRUE(w->m_raceCombo->currentText().startsWith(QStringLiteral("Giro del Lago (")))
            << w->m_raceCombo->currentText().toStdString();
        QTest::mouseClick(w->m_lockRaceCheck, Qt::LeftButton);
        QTest::mouseClick(w->m_placingMailCheck, Qt::LeftButton);
        EXPECT_TRUE(w->m_placingMailCheck->isChecked());
        int second = 0;
        for (const std::string& bib : typed) {
          clock.Set(Date{2026, 5, 17}, "10:3" + std::to_string(second / 60 % 10) + ":" +
                                           (second % 60 < 10 ? "0" : "") + std::to_string(second % 60));
          second += 7;
          QTest::keyClicks(w->m_bibEdit, QString::fromStdString(bib));
          QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
        }
        EXPECT_EQ(messages.Texts(), QStringList{"Pettorale o bracciale già inserito"});
        EXPECT_EQ(w->m_arrivalList->RowCount(), 19);
        // A wrong arrival time corrected in the list.
        QTest::mouseClick(w->m_lockRaceCheck, Qt::LeftButton);
        QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
        w->m_arrivalList->SetCurrentRow(4);
        EXPECT_TRUE(w->m_arrivalList->StartEdit(4));
        w->m_arrivalList->SetEditText("10:31:00");
        w->m_arrivalList->FinishEdit(true);
        QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
        firstFinisher = w->m_arrivalList->CellText(0, 3).toStdString();
        messages.Answer(false);  // no mail of the list this time
        QTest::mouseClick(w->m_printButton, Qt::LeftButton);
        w->close();
      },
      &seen);
  QTest::mouseClick(start.m_arrivalsButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(values.LMAILCHECKERROR);

  // The order of arrival in PDF.
  const std::string pdf = root + "/PDF/Arrivi/Giro del Lago.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf)) << messages.Texts().join("|").toStdString();
  const std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find("Giro del Lago"), std::string::npos);
  EXPECT_NE(text.find(firstFinisher), std::string::npos) << firstFinisher;

  // Every arrival with the right points; the placing mails went out.
  recorded = Arrivals(archive, arrivi, race);
  ASSERT_EQ(recorded.size(), 19u);
  long long men = 0, women = 0;
  for (size_t i = 0; i < recorded.size(); ++i) {
    const ArrivalRecord& r = recorded[i];
    EXPECT_EQ(r.ordArrivo, static_cast<long long>(i + 1));
    const bool paid = registered.count(r.idAtleta) != 0;
    EXPECT_EQ(r.iscritto, paid) << r.nomeAtlet;
    EXPECT_EQ(r.ordArrU, paid && r.sesso == "M" ? ++men : 0) << r.nomeAtlet;
    EXPECT_EQ(r.ordArrD, paid && r.sesso == "F" ? ++women : 0) << r.nomeAtlet;
    EXPECT_EQ(r.punteggio, CalcolaPunteggio(scoring, r.ordArrU, r.ordArrD, r.sesso, r.categoria, r.iscritto));
  }
  EXPECT_EQ(recorded[4].oraEnd, "10:31:00");
  ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(10)));
  size_t withAddress = 0;
  for (const auto& r : recorded) withAddress += r.email.empty() ? 0 : 1;
  EXPECT_EQ(transport.mails.size(), withAddress) << test::ReadFile(root + "/blat.log");

  // Reopened: the arrivals are there; emptied by mistake, then restored.
  messages.Clear();
  seen = false;
  std::vector<std::string> before;
  test::WhenModal<Arrivi>(
      [&](Arrivi* w) {
        w->m_raceCombo->setCurrentIndex(w->m_raceCombo->findData(QVariant::fromValue(race)));
        ui::DBBrowse* list = w->m_arrivalList;
        EXPECT_EQ(list->RowCount(), 19);
        for (int r = 0; r < list->RowCount(); ++r) before.push_back(list->CellText(r, 12).toStdString());
        QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
        list->view()->selectAll();
        messages.Answer(true);
        QTest::keyClick(list->view(), Qt::Key_Delete);
        EXPECT_EQ(list->RowCount(), 0);
        QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
        bool previewSeen = false;
        test::WhenModal<JournalRestoreDialog>(
            [&](JournalRestoreDialog* d) {
              EXPECT_EQ(d->m_arrivalTable->rowCount(), 19);
              QTest::mouseClick(d->m_includeDeletedCheck, Qt::LeftButton);
              QTest::mouseClick(d->m_restoreButton, Qt::LeftButton);
            },
            &previewSeen);
        QTest::mouseClick(w->m_restoreButton, Qt::LeftButton);
        EXPECT_TRUE(previewSeen);
        EXPECT_EQ(list->RowCount(), 19);
        std::vector<std::string> after;
        for (int r = 0; r < list->RowCount(); ++r) after.push_back(list->CellText(r, 12).toStdString());
        EXPECT_EQ(after, before);
        w->close();
      },
      &seen);
  QTest::mouseClick(start.m_arrivalsButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_EQ(messages.Texts().back(), "Arrivi ripristinati dal giornale: 19") << messages.Texts().join("|").toStdString();
  EXPECT_EQ(Arrivals(archive, arrivi, race), recorded) << "exactly as recorded, correction included";
}

}  // namespace
}  // namespace cm
