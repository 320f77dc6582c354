// Publishing from the finish-entry window: "Pubblica risultati" starts the
// results server at the port of the settings file and shows its address
// and QR code; an arrival typed in the window reaches the feed; a busy port
// is told; closing stops it. On the demo season the feeds show what the
// windows show: a race's order of arrival as the entry window's list, the
// general standings as the standings' work tables.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "archive/settings.h"
#include "live/feed.h"
#include "live/qrcode.h"
#include "live/publishbar.h"
#include "results/arrivi.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/demoprogram.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "trophies/standings.h"
#include "trophies/workfolder.h"
#include "ui/dbbrowse.h"
#include "ui/windowregistry.h"

namespace cm {
namespace {

// A port nobody listens on now.
quint16 FreePort() {
  QTcpServer s;
  EXPECT_TRUE(s.listen(QHostAddress::LocalHost, 0));
  return s.serverPort();
}

// The body of GET path on 127.0.0.1:port; empty when nothing answers. The
// window's event loop keeps running while waiting.
QByteArray Fetch(quint16 port, const QByteArray& path) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(2000)) return {};
  socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  QByteArray data;
  for (int i = 0; i < 100; ++i) {
    if (socket.waitForReadyRead(30)) data += socket.readAll();
    const int end = data.indexOf("\r\n\r\n");
    if (end >= 0) {
      const int at = data.indexOf("Content-Length:");
      const int length = at >= 0 ? data.mid(at + 15, data.indexOf('\r', at) - at - 15).trimmed().toInt() : -1;
      if (length >= 0 && data.size() - end - 4 >= length) return data.mid(end + 4, length);
    }
    if (socket.state() != QAbstractSocket::ConnectedState) break;
  }
  return {};
}

QJsonObject FetchJson(quint16 port, const QByteArray& path) { return QJsonDocument::fromJson(Fetch(port, path)).object(); }

class PublishTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The publisher as the program's shell registers it.
    windows.SetPublisherMaker(
        [](ui::AppContext& ctx, QWidget* parent) -> ui::ResultsPublisher* { return new live::PublishBar(ctx, parent); });
    pf.ctx.windows = &windows;
    pf.Add("ElencoGare", {{"ID_GARA", Value(5)},
                          {"NOME", Value("Corri al Lago")},
                          {"ID_TROFEO", Value(3)},
                          {"TROFEO", Value("Trofeo dei Laghi")},
                          {"DATA", Value(Date{2026, 4, 1})},  // not today: shown as the window's race
                          {"ORA_PART", Value("09:30:00")},
                          {"TIPO_ID", Value(1)},
                          {"PUNTI_AU", Value(100)},
                          {"PUNTI_AD", Value(80)}});
    pf.Add("Atleti", {{"ID_ATLETA", Value(1)}, {"NOMINATIVO", Value("Rossi Mario")}, {"SESSO", Value("M")},
                      {"PETTORALE", Value("1")}, {"EMAIL", Value("rossi@example.test")}});
    pf.Add("Iscritti", {{"ID_ISCRIZI", Value(1)}, {"ID_GARA", Value(5)}, {"ID_ATLETA", Value(1)},
                        {"PAGATOISCR", Value(true)}});
    port = FreePort();
    ASSERT_TRUE(Settings(pf.ctx.ProgramPath("Corrimeta.Ini")).WriteNumber("Settaggi", live::kPortKey, port).ok());
  }

  void Open() {
    w = std::make_unique<Arrivi>(pf.ctx);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  }

  live::PublishBar* Bar() const { return dynamic_cast<live::PublishBar*>(w->m_publisher); }

  ui::WindowRegistry windows;
  test::ProgramFolder pf;
  quint16 port = 0;
  std::unique_ptr<Arrivi> w;
};

TEST_F(PublishTest, PublishingServesTheWindowsRaceAndWhatIsTypedThenStops) {
  Open();
  EXPECT_EQ(w->m_publishButton->text(), "Pubblica risultati");
  EXPECT_TRUE(w->m_publishButton->isCheckable());
  EXPECT_FALSE(Bar()->m_qrButton->isVisible());
  EXPECT_TRUE(FetchJson(port, "/dati/gare").isEmpty());

  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  ASSERT_TRUE(w->m_publishButton->isChecked());
  EXPECT_TRUE(Bar()->IsPublishing());
  EXPECT_EQ(Bar()->Port(), port);
  EXPECT_TRUE(Bar()->m_addressLabel->text().startsWith("Risultati pubblicati su http://"));
  EXPECT_TRUE(Bar()->m_addressLabel->text().endsWith(QStringLiteral(":%1/").arg(port)));
  EXPECT_TRUE(Bar()->m_qrButton->isVisible());

  // The window's race is among the races of the day whatever its date.
  const QJsonArray races = FetchJson(port, "/dati/gare").value("gare").toArray();
  ASSERT_EQ(races.size(), 1);
  EXPECT_EQ(races[0].toObject().value("nome").toString(), "Corri al Lago");

  // A bib typed at the finish is on the feed at its next build.
  QTest::mouseClick(w->m_lockRaceCheck, Qt::LeftButton);
  QTest::keyClicks(w->m_bibEdit, "1");
  QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
  ASSERT_EQ(w->m_arrivalList->RowCount(), 1);
  QJsonArray arrivals;
  for (int i = 0; i < 30 && arrivals.isEmpty(); ++i) {
    arrivals = FetchJson(port, "/dati/gara/5").value("arrivi").toArray();
    if (arrivals.isEmpty()) QTest::qWait(50);
  }
  ASSERT_EQ(arrivals.size(), 1);
  EXPECT_EQ(arrivals[0].toObject().value("nome").toString(), "Rossi Mario");
  EXPECT_EQ(arrivals[0].toObject().value("punti").toInt(), 100);
  QTest::mouseClick(w->m_lockRaceCheck, Qt::LeftButton);

  // Unpressed: the server is gone, the bar says nothing.
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  EXPECT_FALSE(w->m_publishButton->isChecked());
  EXPECT_FALSE(Bar()->IsPublishing());
  EXPECT_TRUE(Bar()->m_addressLabel->text().isEmpty());
  EXPECT_TRUE(Fetch(port, "/dati/gare").isEmpty());

  // Closing the window stops a server that runs.
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  ASSERT_FALSE(Fetch(port, "/dati/gare").isEmpty());
  w->reject();
  EXPECT_TRUE(Fetch(port, "/dati/gare").isEmpty());
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

// The program's publisher (the main window's): the finish window starts and
// stops the same pages, and closing it leaves them up for the phones.
TEST_F(PublishTest, TheProgramsPagesOutliveTheFinishWindow) {
  QWidget main;
  ui::ResultsPublisher* program = windows.MakePublisher(pf.ctx, &main);
  ASSERT_NE(program, nullptr);
  windows.SetPublisher(program);
  Open();
  EXPECT_EQ(w->m_publisher, program);
  EXPECT_FALSE(w->m_publishButton->isChecked());
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  ASSERT_TRUE(program->IsPublishing());
  EXPECT_TRUE(w->m_publishButton->isChecked());
  EXPECT_TRUE(w->m_liveAddress->isVisible());
  EXPECT_TRUE(w->m_liveAddress->text().endsWith(QStringLiteral(":%1/").arg(port)));
  w->reject();
  w.reset();
  EXPECT_FALSE(Fetch(port, "/dati/gare").isEmpty()) << "still served once the window is closed";

  // Reopened: it shows the pages up, and can take them down.
  Open();
  EXPECT_TRUE(w->m_publishButton->isChecked());
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  EXPECT_FALSE(program->IsPublishing());
  EXPECT_FALSE(w->m_liveAddress->isVisible());
  EXPECT_TRUE(Fetch(port, "/dati/gare").isEmpty());
  w.reset();
  windows.SetPublisher(nullptr);
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

TEST_F(PublishTest, WithoutTheShellsPublisherTheButtonIsOffAndNothingIsServed) {
  pf.ctx.windows = nullptr;
  Open();
  EXPECT_EQ(w->m_publisher, nullptr);
  EXPECT_FALSE(w->m_publishButton->isEnabled());
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  EXPECT_FALSE(w->m_publishButton->isChecked());
  EXPECT_TRUE(Fetch(port, "/dati/gare").isEmpty());
  w->reject();
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

TEST_F(PublishTest, ABusyPortIsToldAndTheButtonStaysUp) {
  QTcpServer busy;
  ASSERT_TRUE(busy.listen(QHostAddress::Any, port));
  Open();
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  EXPECT_FALSE(w->m_publishButton->isChecked());
  EXPECT_FALSE(Bar()->IsPublishing());
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.startsWith(QStringLiteral("Impossibile pubblicare i risultati sulla porta %1").arg(port)))
      << pf.messages.Boxes()[0].text.toStdString();
}

TEST_F(PublishTest, TheQrCardShowsTheAddressAndSavesItAsPdf) {
  std::filesystem::create_directories(pf.dir.path() + "/PDF/Arrivi");
  Open();
  QTest::mouseClick(w->m_publishButton, Qt::LeftButton);
  ASSERT_TRUE(Bar()->IsPublishing());
  const QString address = Bar()->Address();
  bool opened = test::ClickOpensModal<live::QrCard>(Bar()->m_qrButton, [&](live::QrCard& card) {
    EXPECT_EQ(card.m_addressLabel->text(), address);
    // Large enough to print: ten pixels a module.
    EXPECT_GE(card.m_qrLabel->pixmap().width(), 250);
    QTest::mouseClick(card.m_pdfButton, Qt::LeftButton);
  });
  EXPECT_TRUE(opened);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].text, "PDF salvato: PDF/Arrivi/RisultatiInRete.pdf");
  const std::string pdf = pf.dir.path() + "/PDF/Arrivi/RisultatiInRete.pdf";
  const std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find(address.toStdString()), std::string::npos) << text;
  EXPECT_NE(text.find("Risultati in diretta"), std::string::npos) << text;
}

// An address the encoder gives no symbol for (none, or too long for any QR
// code): the card says so, and "Salva PDF" writes no sheet without a code
// and tells why.
TEST_F(PublishTest, ACardWithoutACodeSavesNoPdfAndSaysWhy) {
  std::filesystem::create_directories(pf.dir.path() + "/PDF/Arrivi");
  const std::string pdf = pf.dir.path() + "/PDF/Arrivi/RisultatiInRete.pdf";
  struct Case {
    QString address;
    QString why;
  } cases[] = {
      {QString(), QStringLiteral("nessun indirizzo")},
      {QStringLiteral("http://192.168.1.20:8080/") + QString(3000, QLatin1Char('a')),
       QStringLiteral("indirizzo troppo lungo per un codice QR")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why.toStdString());
    ASSERT_EQ(live::EncodeQr(c.address).side, 0);
    pf.messages.Clear();
    live::QrCard card(pf.ctx, c.address);
    EXPECT_TRUE(card.m_qrLabel->pixmap().isNull());
    EXPECT_TRUE(card.m_qrLabel->text().contains(c.why)) << card.m_qrLabel->text().toStdString();
    QTest::mouseClick(card.m_pdfButton, Qt::LeftButton);
    ASSERT_EQ(pf.messages.Boxes().size(), 1u);
    EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
    EXPECT_EQ(pf.messages.Boxes()[0].text,
              QStringLiteral("PDF non salvato: il codice QR non si può comporre (%1).").arg(c.why));
    EXPECT_FALSE(std::filesystem::exists(pdf));
  }
}

// The demo season: what the feeds give equals what the windows show.
TEST(DemoFeedTest, ARacesFeedIsTheOrderTheEntryWindowShowsAndTheStandingsTheWorkTables) {
  FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
  test::DemoProgram demo(clock);
  ASSERT_TRUE(demo.installed);
  Archive server;  // the feed's own views, as the results server has them
  live::FeedSource source(server, demo.root + "/Archivi");
  ASSERT_TRUE(source.Open().ok());

  Arrivi window(demo.ctx);
  int compared = 0;
  for (int i = 0; i < window.m_raceCombo->count(); ++i) {
    window.m_raceCombo->setCurrentIndex(i);
    const long long id = window.SelectedRaceId();
    live::RaceFeed feed;
    ASSERT_TRUE(source.Race(id, &feed).ok());
    const int rows = window.m_arrivalList->RowCount();
    ASSERT_EQ(static_cast<int>(feed.arrivi.size()), rows) << id;
    for (int r = 0; r < rows; ++r) {
      SCOPED_TRACE(std::to_string(id) + " row " + std::to_string(r));
      EXPECT_EQ(window.m_arrivalList->CellText(r, 0).toLongLong(), feed.arrivi[r].posizione);
      EXPECT_EQ(window.m_arrivalList->CellText(r, 3).trimmed().toStdString(), feed.arrivi[r].nome);
      EXPECT_EQ(window.m_arrivalList->CellText(r, 6).trimmed().toStdString(), feed.arrivi[r].pettorale);
    }
    if (rows > 0) ++compared;
  }
  EXPECT_EQ(compared, 3);  // the demo season's three past races have arrivals

  // The general standings of each trophy as the standings window builds them.
  WorkFolder work(clock);
  ASSERT_TRUE(work.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1"}).ok());
  Dataset classifica(work.archive(), work.TablePath("ClassificaU"), OpenMode::kExclusive);
  Dataset generale(work.archive(), work.TablePath("tempU1"), OpenMode::kExclusive);
  ASSERT_TRUE(classifica.Open().ok());
  Dataset trofei(demo.archive, demo.Archivi("Trofei.Dbf"));
  ASSERT_TRUE(trofei.Open().ok());
  StandingsNames names;
  ASSERT_TRUE(ReadStandingsNames(demo.archive, demo.Archivi("ElencoGare.Dbf"), demo.Archivi("Gruppi.dbf"), &names).ok());
  int trophies = 0;
  for (const auto& row : trofei.Values({"ID_TROFEO"})) {
    const long long idTrofeo = row[0].integer();
    live::StandingsFeed feed;
    ASSERT_TRUE(source.Standings(idTrofeo, &feed).ok());
    for (const char* sesso : {"M", "F"}) {
      SCOPED_TRACE(std::to_string(idTrofeo) + sesso);
      ASSERT_TRUE(BuildStandings(classifica, generale, demo.Archivi("Arrivi.Dbf"), sesso, idTrofeo, {}, &names).ok());
      const auto& rows = std::string(sesso) == "M" ? feed.uomini : feed.donne;
      const auto expected =
          generale.Values({"ID_ATLETA", "NOME_ATLET", "PUNTEGGIO", "POSIZIONE", "CAT_NOME", "NOME_GRUPP", "GARE"});
      ASSERT_EQ(rows.size(), expected.size());
      ASSERT_FALSE(rows.empty());
      for (size_t r = 0; r < rows.size(); ++r) {
        EXPECT_EQ(rows[r].idAtleta, expected[r][0].integer()) << r;
        EXPECT_EQ(rows[r].nome, expected[r][1].text()) << r;
        EXPECT_EQ(rows[r].punti, expected[r][2].integer()) << r;
        EXPECT_EQ(rows[r].posizione, expected[r][3].integer()) << r;
        EXPECT_EQ(rows[r].categoria, expected[r][4].text()) << r;
        EXPECT_EQ(rows[r].gruppo, expected[r][5].text()) << r;
        EXPECT_EQ(rows[r].gare, expected[r][6].integer()) << r;
      }
      generale.Close();
    }
    ++trophies;
  }
  EXPECT_EQ(trophies, 2);
}

}  // namespace
}  // namespace cm
