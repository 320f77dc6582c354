// The window "Inserimento arrivi" on program folders built in code: the
// chooser by identifier, locking, typing bibs and wristbands, the list with
// its colours and medals growing row by row, the placing mails in the
// background, corrections and deletions journalled, Ricalcola and its
// failure, the print with its PDF copy (recorded, and through the real
// engine read by pdftotext) and its mail, the restore from the journal, and
// LMAILCHECKERROR however the window closes.

#include "exporting/arrivalsheet.h"
#include "exporting/csv.h"
#include "results/arrivi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>

#include "mail/mailqueue.h"
#include "races/gara.h"
#include "reporting/pdfpath.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "results/journal.h"
#include "registrations/nuovoiscritto.h"
#include "results/assignathletedialog.h"
#include "results/chipimportdialog.h"
#include "results/journalrestoredialog.h"
#include "tests/support/forked.h"
#include "tests/races/racewindows.h"
#include "tests/reporting/pdfcheck.h"
#include "ui/windowsize.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// Runs act on the modal window of type T once it is up and leaves closing it
// to act; a window still up after the time is closed, so nothing hangs.
template <typename T>
void OnModal(std::function<void(T*)> act, bool* seen, int tries = 200) {
  *seen = false;
  QTimer::singleShot(20, [act, seen, tries] {
    auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
    if (!w) {
      if (tries > 0) OnModal<T>(act, seen, tries - 1);
      return;
    }
    *seen = true;
    act(w);
    QTimer::singleShot(3000, w, [w] {
      if (w->isVisible()) w->reject();
    });
  });
}

class ArriviFolder : public test::RaceFolder {
 public:
  ArriviFolder() {
    fs::create_directories(dir / "PDF/Arrivi");
    // The queue's worker reads its own clock: the tests set the program's while mails go out.
    queue = std::make_unique<mail::MailQueue>(transport, mailClock, dir.path());
    ctx.mailQueue = queue.get();
    values.LMAILCHECKERROR = true;  // as the program has it before the window opens
  }
  ~ArriviFolder() { queue.reset(); }

  // A race scored for the tests: base 100 / 80, brackets 35 .. 70 with bonus 1 .. 8.
  void AddScoredRace(long long id, const std::string& nome, int tipoId = 1, const std::string& oraPart = "09:30:00") {
    Add("ElencoGare", {{"ID_GARA", Value(id)},         {"NOME", Value(nome)},
                       {"TROFEO", Value("Trofeo dei Laghi")}, {"ID_TROFEO", Value(3)},
                       {"DATA", Value(Date{2026, 5, 17})}, {"ORA_PART", Value(oraPart)},
                       {"TIPO_ID", Value(tipoId)},     {"PUNTI_AU", Value(100)},
                       {"PUNTI_AD", Value(80)},        {"ETA1U", Value(35)},
                       {"ETA2U", Value(40)},           {"PUNTICAT1U", Value(1)},
                       {"PUNTICAT2U", Value(2)},       {"ETA1D", Value(35)},
                       {"PUNTICAT1D", Value(1)}});
  }
  void AddRunner(long long id, const std::string& name, const std::string& sesso, const std::string& bib,
                 const std::string& wristband = "", long long group = 0) {
    Add("Atleti", {{"ID_ATLETA", Value(id)},
                   {"NOMINATIVO", Value(name)},
                   {"SESSO", Value(sesso)},
                   {"CATEGORIA", Value("40")},
                   {"PETTORALE", Value(bib)},
                   {"BRACCIALE", Value(wristband)},
                   {"ID_GRUPPO", Value(group)},
                   {"EMAIL", Value("a" + std::to_string(id) + "@corrimeta.test")}});
  }
  void Register(long long idGara, long long idAtleta, bool paid = true) {
    Add("Iscritti", {{"ID_ISCRIZI", Value(idGara * 1000 + idAtleta)},
                     {"ID_GARA", Value(idGara)},
                     {"ID_ATLETA", Value(idAtleta)},
                     {"PAGATOISCR", Value(paid)}});
  }
  std::string Journal(long long idGara) const { return dir / ("Giornale/Gara_" + std::to_string(idGara) + ".csv"); }
  std::vector<JournalLine> JournalLines(long long idGara) const {
    return ParseJournal(test::ReadFile(Journal(idGara))).lines;
  }
  // Mails handed to the transport once the queue has sent everything.
  std::vector<mail::OutgoingMail> Mails() {
    EXPECT_TRUE(queue->WaitIdle(std::chrono::seconds(10)));
    return transport.mails;
  }

  FixedClock mailClock{Date{2026, 5, 17}, "10:11:12"};
  std::unique_ptr<mail::MailQueue> queue;
};

class ArriviTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pf.AddScoredRace(5, "Corri al Lago");
    pf.AddScoredRace(3, "Campestre del Borgo", 2, "10:15:00");
    pf.Add("Gruppi", {{"ID_GRUPPO", Value(2)}, {"NOME_GRUPP", Value("Podisti del Lago")}});
    pf.AddRunner(1, "Rossi Mario", "M", "1", "", 2);
    pf.AddRunner(2, "Bianchi Anna", "F", "2");
    pf.AddRunner(3, "Verdi Luca", "M", "3");
    pf.AddRunner(4, "Neri Paolo", "M", "4");
    pf.AddRunner(5, "Gialli Marco", "M", "5");
    pf.AddRunner(6, "Russo Sara", "F", "6");
    pf.AddRunner(7, "Esposito Luigi", "M", "7");
    pf.AddRunner(8, "Colombo Rita", "F", "8");
    pf.AddRunner(9, "Ferri Elena", "F", "", "0A1B2C3D4E");
    for (int i : {1, 2, 5, 6, 7, 8}) pf.Register(5, i);
    pf.Register(5, 3, false);
    pf.Register(3, 9);
  }
  void Open() {
    w = std::make_unique<Arrivi>(pf.ctx);
    w->show();
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }
  // Chooses a race by its identifier, as picking its entry does.
  void Choose(long long id) { w->m_raceCombo->setCurrentIndex(w->m_raceCombo->findData(QVariant::fromValue(id))); }
  void Lock() { QTest::mouseClick(w->m_lockRaceCheck, Qt::LeftButton); }
  // Types into the identifier edit of the race's mode and presses Enter.
  void TypeBib(const QString& text) {
    QLineEdit* e = w->m_bibEdit->isVisible() ? w->m_bibEdit : w->m_wristbandEdit;
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  std::vector<std::string> Column(int c) {
    std::vector<std::string> out;
    for (int r = 0; r < w->m_arrivalList->RowCount(); ++r) out.push_back(w->m_arrivalList->CellText(r, c).toStdString());
    return out;
  }
  QString Numbers() {
    return w->m_overallNumberEdit->text() + "/" + w->m_menNumberEdit->text() + "/" + w->m_womenNumberEdit->text();
  }

  ArriviFolder pf;
  std::unique_ptr<Arrivi> w;
};

TEST_F(ArriviTest, OpeningShowsTheRacesByNameAndKeepsTheirIdentifiers) {
  pf.AddScoredRace(9, "Corri al Lago");  // a second race of the same name
  Open();
  EXPECT_EQ(w->windowTitle(), "Inserimento arrivi");
  // Its size, unless the screen is smaller: then as much as its controls allow.
  EXPECT_EQ(w->size(), QSize(1200, 764).boundedTo(ui::UsableScreenSize(nullptr)).expandedTo(w->minimumSizeHint()));
  // Whatever it holds, it fits a laptop's screen under a title and a task bar.
  EXPECT_LE(w->minimumSizeHint().width(), 1280);
  EXPECT_LE(w->minimumSizeHint().height(), 720);
  ASSERT_EQ(w->m_raceCombo->count(), 3);
  EXPECT_EQ(w->m_raceCombo->itemText(0), "Campestre del Borgo (17-05-2026)");
  EXPECT_EQ(w->m_raceCombo->itemText(1), "Corri al Lago (17-05-2026, gara n. 5)");
  EXPECT_EQ(w->m_raceCombo->itemText(2), "Corri al Lago (17-05-2026, gara n. 9)");
  EXPECT_EQ(w->m_raceCombo->itemData(2).toLongLong(), 9);
  // All three are today's: the first of them by identifier, a wristband race.
  EXPECT_EQ(w->SelectedRaceId(), 3);
  EXPECT_TRUE(w->m_wristbandModeRadio->isChecked());
  EXPECT_FALSE(w->m_bibEdit->isVisible());
  EXPECT_TRUE(w->m_wristbandEdit->isVisible());
  EXPECT_EQ(w->m_startTimeEdit->time(), QTime(10, 15, 0));
  EXPECT_EQ(w->m_arrivalTimeEdit->time(), QTime(0, 0, 0));
  EXPECT_TRUE(w->m_autoIncrementCheck->isChecked());
  EXPECT_FALSE(w->m_placingMailCheck->isChecked());
  EXPECT_FALSE(w->m_entryBox->isEnabled());
  EXPECT_TRUE(w->m_raceBox->isEnabled());
  EXPECT_EQ(Numbers(), "1/1/1");
  EXPECT_TRUE(w->m_recordButton->font().bold());
  EXPECT_FALSE(pf.values.LMAILCHECKERROR) << "no mail outcome box while the window is open";
  Choose(5);
  EXPECT_TRUE(w->m_bibModeRadio->isChecked());
  EXPECT_TRUE(w->m_bibEdit->isVisible());
  EXPECT_EQ(w->m_startTimeEdit->time(), QTime(9, 30, 0));
  QStringList headings;
  for (const auto& c : w->m_arrivalList->columns()) headings << c.heading;
  EXPECT_EQ(headings, (QStringList{"Ordine arrivo\ngenerale", "Ordine arrivo\nuomini", "Ordine arrivo\ndonne",
                                   "Nominativo Atleta", "Ora arrivo", "Denominazione Gara", "Pettorale", "Bracciale",
                                   "Iscritto", "Sesso", "Categoria", "Premio", "Punteggio", "Note", "Tempo"}));
  EXPECT_EQ(w->m_arrivalList->view()->horizontalHeader()->height(), 40);
  w->close();
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
}

// LMAILCHECKERROR is true again however the window goes; Escape does not
// close it while the race is locked for entry.
TEST_F(ArriviTest, EveryWayOfClosingTurnsTheMailMessagesBackOn) {
  Open();
  EXPECT_FALSE(pf.values.LMAILCHECKERROR);
  Choose(5);
  Lock();
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible()) << "a stray Escape at the finish line";
  Lock();
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_FALSE(w->isVisible());
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
  Open();
  EXPECT_FALSE(pf.values.LMAILCHECKERROR);
  w.reset();  // destroyed without being closed
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
}

// Holds every send until released.
class HeldTransport : public mail::MailTransport {
 public:
  mail::SendResult Send(const mail::SmtpAccount&, const mail::OutgoingMail&) override {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_open.wait(lock, [this] { return m_released; });
    ++sent;
    return {};
  }
  void Release() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released = true;
    m_open.notify_all();
  }
  int sent = 0;

 private:
  std::mutex m_mutex;
  std::condition_variable m_open;
  bool m_released = false;
};

TEST_F(ArriviTest, ClosingSaysHowManyMailsAreStillPendingAndTheyStillGo) {
  HeldTransport held;
  mail::MailQueue queue(held, pf.mailClock, pf.dir.path());
  pf.ctx.mailQueue = &queue;
  Open();
  Choose(5);
  Lock();
  QTest::mouseClick(w->m_placingMailCheck, Qt::LeftButton);
  TypeBib("1");
  TypeBib("2");
  TypeBib("5");
  EXPECT_EQ(w->m_arrivalList->RowCount(), 3) << "entry never waits for the mail";
  w->close();
  ASSERT_EQ(pf.messages.Texts().size(), 1);
  EXPECT_TRUE(pf.messages.Texts()[0].startsWith("Mail ancora da inviare: 3.")) << pf.messages.Texts()[0].toStdString();
  w.reset();
  held.Release();
  EXPECT_TRUE(queue.WaitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(held.sent, 3);
  pf.ctx.mailQueue = pf.queue.get();
}

TEST(ArriviNoRaceTest, NoRaceSaysSoAndCloses) {
  ArriviFolder pf;
  Arrivi w(pf.ctx);
  EXPECT_FALSE(w.HasRaces());
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
  QTimer::singleShot(3000, &w, [&w] { w.reject(); });  // never hangs
  w.exec();
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Non esistono gare"});
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
}

TEST_F(ArriviTest, LockingOpensEntryAndClosesEverythingElse) {
  Open();
  Choose(5);
  QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
  ASSERT_TRUE(w->m_editTableCheck->isChecked());
  Lock();
  EXPECT_FALSE(w->m_editTableCheck->isChecked());
  EXPECT_FALSE(w->m_editTableCheck->isEnabled());
  EXPECT_FALSE(w->m_raceBox->isEnabled());
  EXPECT_FALSE(w->m_printButton->isEnabled());
  EXPECT_FALSE(w->m_recalcButton->isEnabled());
  EXPECT_FALSE(w->m_restoreButton->isEnabled());
  EXPECT_TRUE(w->m_entryBox->isEnabled());
  EXPECT_TRUE(w->m_bibEdit->hasFocus());
  EXPECT_EQ(w->m_bibEdit->styleSheet().contains("128, 255, 255"), true) << "light cyan while it has the focus";
  for (int c = 0; c < 14; ++c) EXPECT_FALSE(w->m_arrivalList->columns()[c].editable) << c;
  QTest::keyClicks(w->m_bibEdit, "12");
  Lock();  // unticked
  EXPECT_TRUE(w->m_editTableCheck->isEnabled());
  EXPECT_TRUE(w->m_raceBox->isEnabled());
  EXPECT_TRUE(w->m_printButton->isEnabled());
  EXPECT_FALSE(w->m_entryBox->isEnabled());
  EXPECT_TRUE(w->m_bibEdit->text().isEmpty());
}

TEST_F(ArriviTest, TypingStampsTheTimeAndEnablesRecording) {
  Open();
  Choose(5);
  Lock();
  EXPECT_FALSE(w->m_recordButton->isEnabled());
  pf.clock.Set(Date{2026, 5, 17}, "10:41:07");
  QTest::keyClicks(w->m_bibEdit, "4x5");
  EXPECT_EQ(w->m_bibEdit->text(), "45") << "digits only";
  EXPECT_EQ(w->m_arrivalTimeEdit->time(), QTime(10, 41, 7));
  EXPECT_TRUE(w->m_recordButton->isEnabled());
  QTest::keyClicks(w->m_bibEdit, "67890");
  EXPECT_EQ(w->m_bibEdit->text(), "45678") << "at most five";
  w->m_bibEdit->clear();
  EXPECT_FALSE(w->m_recordButton->isEnabled());
  Lock();
  Choose(3);
  Lock();
  EXPECT_TRUE(w->m_wristbandEdit->hasFocus());
  for (auto [code, enabled] : {std::pair{"0A1B2C3D4", false}, std::pair{"0A1B2C3D4E", true},
                               std::pair{"0A1B2C3D4EF", false}}) {
    w->m_wristbandEdit->clear();
    QTest::keyClicks(w->m_wristbandEdit, code);
    EXPECT_EQ(w->m_recordButton->isEnabled(), enabled) << code;
  }
}

// The entries of a race as the operator types them: each recorded row joins
// the list and becomes current, unknown and repeated bibs are said, the
// colours and medals follow the registration and the place.
TEST_F(ArriviTest, EntriesJoinTheListWithTheirColoursAndMedals) {
  Open();
  Choose(5);
  Lock();
  pf.clock.Set(Date{2026, 5, 17}, "10:02:03");
  for (const char* bib : {"1", "2", "3", "5", "6"}) {
    const int before = w->m_arrivalList->RowCount();
    TypeBib(bib);
    EXPECT_EQ(w->m_arrivalList->RowCount(), before + 1) << bib;
    EXPECT_EQ(w->m_arrivalList->CurrentRow(), before) << "the newest row is current";
    EXPECT_TRUE(w->m_bibEdit->text().isEmpty());
  }
  TypeBib("99");  // nobody's: kept at place 6, no box
  TypeBib("3");
  EXPECT_EQ(pf.messages.Texts(), (QStringList{"Pettorale o bracciale già inserito"}));
  EXPECT_TRUE(w->m_bibEdit->hasFocus());
  TypeBib("4");
  TypeBib("7");
  TypeBib("8");
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3", "4", "5", "7", "8", "9"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "0", "0", "2", "0", "0", "3", "0"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"0", "1", "0", "0", "2", "0", "0", "3"}));
  EXPECT_EQ(w->m_pendingList->rowCount(), 1);
  EXPECT_EQ(Column(3)[0], "Rossi Mario");
  EXPECT_EQ(Column(4)[0], "10:02:03");
  EXPECT_EQ(Column(8), (std::vector<std::string>{"Si", "Si", "No", "Si", "Si", "No", "Si", "Si"}));
  EXPECT_EQ(Column(12), (std::vector<std::string>{"102", "80", "-9999", "100", "78", "-9999", "99", "77"}));
  EXPECT_EQ(Numbers(), "10/4/4") << "place 6 stays kept";
  ui::DBBrowse* list = w->m_arrivalList;
  EXPECT_EQ(list->RowColor(0), QColor(0, 102, 204));
  EXPECT_EQ(list->RowColor(1), QColor(255, 6, 131));
  EXPECT_EQ(list->RowColor(2), QColor(Qt::black));
  // The marker: medals of the first three paid men and women, the cross of
  // the unregistered, nothing for the others.
  auto picture = [](const QIcon& icon) { return icon.isNull() ? QImage() : icon.pixmap(16, 16).toImage(); };
  auto named = [&](const char* name) { return picture(QIcon(QStringLiteral(":/icons/%1.png").arg(name))); };
  const std::vector<QImage> expected = {named("medal_gold_blu"),   named("medal_gold_rossa"),  named("Annulla"),
                                        named("medal_silver_blu"), named("medal_silver_rossa"), named("Annulla"),
                                        named("medal_bronze_blu"), named("medal_bronze_rossa")};
  for (int r = 0; r < list->RowCount(); ++r) EXPECT_TRUE(picture(list->RowIcon(r)) == expected[r]) << r;
  EXPECT_FALSE(expected[0] == expected[1]);
  // And painted in the marker column, row by row.
  QHeaderView* marker = list->view()->verticalHeader();
  const QImage painted = marker->grab().toImage();
  for (int r = 0; r < list->RowCount(); ++r) {
    const int y = marker->sectionViewportPosition(r);
    const QImage cell = painted.copy(0, y, painted.width(), marker->sectionSize(r));
    // The medal's picture is in the cell: its most saturated colour is there.
    int best = 0;
    for (int x = 0; x < expected[r].width(); ++x)
      for (int yy = 0; yy < expected[r].height(); ++yy) best = std::max(best, QColor(expected[r].pixel(x, yy)).saturation());
    int found = 0;
    for (int x = 0; x < cell.width(); ++x)
      for (int yy = 0; yy < cell.height(); ++yy) found = std::max(found, QColor(cell.pixel(x, yy)).saturation());
    EXPECT_GE(found, best - 40) << "row " << r << ": the marker picture is drawn";
  }
  // Unlocked and locked again: the numbers counted from the table are the same.
  Lock();
  Lock();
  EXPECT_EQ(Numbers(), "10/4/4");
}

TEST_F(ArriviTest, PlacingMailsGoInTheBackgroundInOrder) {
  Open();
  Choose(5);
  Lock();
  QTest::mouseClick(w->m_placingMailCheck, Qt::LeftButton);
  pf.clock.Set(Date{2026, 5, 17}, "10:20:30");
  TypeBib("1");
  TypeBib("2");
  const auto mails = pf.Mails();
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0].subject, "Trofeo dei Laghi - Ordine arrivo Corri al Lago del 17-05-2026");
  EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"a1@corrimeta.test"});
  std::string body = mails[0].body;
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());
  EXPECT_EQ(body,
            "Trofeo dei Laghi - Ordine arrivo Corri al Lago del 17-05-2026\n\nNominativo: Rossi Mario\n"
            "Ordine arrivo generale : 1\nOrdine arrivo uomini : 1\nOra partenza: 09:30:00\nOra arrivo: 10:20:30\n"
            "Pettorale: 1\nBracciale: \nCategoria: M40\nGruppo: Podisti del Lago");
  EXPECT_NE(mails[1].body.find("Ordine arrivo donne : 1"), std::string::npos);
  EXPECT_TRUE(pf.messages.Texts().isEmpty()) << "no box about the mails";
}

// A failed write stops that entry: the typed bib stays, the numbers stay,
// no mail, and the operator is told.
TEST_F(ArriviTest, AFailedEntryKeepsTheTypedBibAndTheNumbers) {
  Open();
  Choose(5);
  Lock();
  QTest::mouseClick(w->m_placingMailCheck, Qt::LeftButton);
  TypeBib("1");
  ASSERT_EQ(pf.Mails().size(), 1u);
  // The journal cannot be written: its file is a folder now.
  fs::remove(pf.Journal(5));
  fs::create_directories(pf.Journal(5));
  TypeBib("2");
  ASSERT_EQ(pf.messages.Texts().size(), 1);
  EXPECT_TRUE(pf.messages.Texts()[0].startsWith("Arrivo NON registrato (pettorale 2)")) << pf.messages.Texts()[0].toStdString();
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_EQ(w->m_bibEdit->text(), "2");
  EXPECT_EQ(Numbers(), "2/2/1");
  EXPECT_EQ(w->m_arrivalList->RowCount(), 1);
  EXPECT_EQ(pf.Mails().size(), 1u);
  fs::remove(pf.Journal(5));
  QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
  EXPECT_EQ(w->m_arrivalList->RowCount(), 2);
  EXPECT_EQ(Numbers(), "3/2/2");
}

TEST_F(ArriviTest, WithoutAutoincrementTheTypedNumbersAreUsed) {
  Open();
  Choose(5);
  EXPECT_TRUE(w->m_overallNumberEdit->isReadOnly());
  QTest::mouseClick(w->m_autoIncrementCheck, Qt::LeftButton);
  EXPECT_FALSE(w->m_overallNumberEdit->isReadOnly());
  Lock();
  w->m_overallNumberEdit->setText("30");
  w->m_menNumberEdit->setText("20");
  TypeBib("1");
  TypeBib("5");
  EXPECT_EQ(Column(0), (std::vector<std::string>{"30", "30"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"20", "20"}));
  EXPECT_EQ(Numbers(), "30/20/1");
}

TEST_F(ArriviTest, WristbandRace) {
  Open();
  Choose(3);
  Lock();
  TypeBib("0A1B2C3D4E");
  ASSERT_EQ(w->m_arrivalList->RowCount(), 1);
  EXPECT_EQ(Column(7)[0], "0A1B2C3D4E");
  EXPECT_EQ(Column(6)[0], "");
  TypeBib("ZZZZZZZZZZ");
  EXPECT_TRUE(pf.messages.Texts().isEmpty()) << "kept to be assigned, no box";
  ASSERT_EQ(w->m_pendingList->rowCount(), 1);
  EXPECT_EQ(w->m_pendingList->item(0, 1)->text(), "ZZZZZZZZZZ");
  EXPECT_EQ(w->m_pendingList->horizontalHeaderItem(1)->text(), "Bracciale");
  EXPECT_EQ(w->m_pendingNotice->text(), "Bracciale ZZZZZZZZZZ non assegnato: arrivo n. 2 da assegnare");
}

// Corrections in the list: which columns, the buttons while a cell is
// edited, the journal line, the score left for Ricalcola; deletions.
TEST_F(ArriviTest, CorrectionsAndDeletionsAreJournalled) {
  Open();
  Choose(5);
  Lock();
  for (const char* bib : {"1", "2", "5", "6"}) TypeBib(bib);
  Lock();
  ui::DBBrowse* list = w->m_arrivalList;
  list->SetCurrentRow(1);  // a woman
  QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
  std::vector<bool> editable;
  for (const auto& c : list->columns()) editable.push_back(c.editable);
  EXPECT_EQ(editable, (std::vector<bool>{true, false, true, false, true, false, false, false, false, false, false,
                                         false, false, true, false}));
  list->SetCurrentRow(3);
  ASSERT_TRUE(list->StartEdit(2));
  EXPECT_FALSE(w->m_printButton->isEnabled());
  EXPECT_FALSE(w->m_recalcButton->isEnabled());
  EXPECT_FALSE(w->m_lockRaceCheck->isEnabled());
  EXPECT_FALSE(w->m_editTableCheck->isEnabled());
  list->SetEditText("5");
  list->FinishEdit(true);
  EXPECT_TRUE(w->m_printButton->isEnabled());
  EXPECT_TRUE(w->m_lockRaceCheck->isEnabled());
  EXPECT_EQ(Column(2)[3], "5");
  EXPECT_EQ(Column(12)[3], "78") << "the score waits for Ricalcola";
  std::vector<JournalLine> lines = pf.JournalLines(5);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[4].action, JournalAction::kCorrezione);
  EXPECT_EQ(lines[4].record.pettorale, "6");
  EXPECT_EQ(lines[4].record.ordArrD, 5);

  QTest::mouseClick(w->m_recalcButton, Qt::LeftButton);
  EXPECT_EQ(Column(12)[3], "75");
  lines = pf.JournalLines(5);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[5].action, JournalAction::kPunteggio);
  EXPECT_EQ(lines[5].record.punteggio, 75);

  // Delete: nothing selected, then two rows.
  list->view()->clearSelection();
  QTest::keyClick(list->view(), Qt::Key_Delete);
  EXPECT_EQ(pf.messages.Texts().back(), "Non è stata selezionata alcuna riga");
  list->view()->selectionModel()->select(list->view()->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  list->view()->selectionModel()->select(list->view()->model()->index(2, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  pf.messages.Answer(true);
  QTest::keyClick(list->view(), Qt::Key_Delete);
  EXPECT_EQ(pf.messages.Texts().back(), "Vuoi cancellare le righe selezionate?");
  EXPECT_EQ(Column(6), (std::vector<std::string>{"2", "6"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"2", "4"})) << "nothing renumbered";
  EXPECT_EQ(list->CurrentRow(), 0);
  lines = pf.JournalLines(5);
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[6].action, JournalAction::kCancellazione);
  EXPECT_EQ(lines[6].record.pettorale, "1");
  EXPECT_EQ(lines[7].record.pettorale, "5");
  Lock();
  EXPECT_EQ(Numbers(), "5/1/6") << "the men's arrivals are gone";
}

// A correction the journal cannot take is not written either.
TEST_F(ArriviTest, ACorrectionTheJournalCannotTakeIsNotStored) {
  Open();
  Choose(5);
  Lock();
  TypeBib("1");
  Lock();
  QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
  fs::remove(pf.Journal(5));
  fs::create_directories(pf.Journal(5));  // not a file any more
  w->m_arrivalList->SetCurrentRow(0);
  ASSERT_TRUE(w->m_arrivalList->StartEdit(4));
  w->m_arrivalList->SetEditText("11:11:11");
  w->m_arrivalList->FinishEdit(true);
  ASSERT_FALSE(pf.messages.Texts().isEmpty());
  EXPECT_TRUE(pf.messages.Texts()[0].startsWith("Correzione NON registrata")) << pf.messages.Texts()[0].toStdString();
  EXPECT_EQ(Column(4)[0], "10:11:12") << "the arrival time as it was";
  std::string rec;
  ASSERT_TRUE(w->oDbfArrivi.table()->ReadRecord(w->oDbfArrivi.RecNo(), &rec).ok());
  EXPECT_NE(rec.find("10:11:12"), std::string::npos);
  EXPECT_TRUE(w->m_lockRaceCheck->isEnabled());
}

// A Ricalcola stopped by a record locked at another workstation says so and
// names the race; closing recomputes the race shown then, only that one.
TEST_F(ArriviTest, RicalcolaStoppedOrOnClosingTheShownRaceOnly) {
  pf.AddScoredRace(6, "Corri al Lago");  // same name, another race
  pf.Register(6, 1);
  Open();
  Choose(5);
  Lock();
  TypeBib("1");
  Lock();
  Choose(6);
  Lock();
  TypeBib("1");
  Lock();
  for (long long race : {5, 6}) {
    Dataset gare(pf.archive, pf.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open().ok());
    for (gare.GoTop(); !gare.Eof(); gare.Skip())
      if (gare.Integer("ID_GARA") == race) {
        ASSERT_TRUE(gare.Replace({{"PUNTI_AU", Value(50)}}).ok());
      }
  }
  // Another workstation holds race 6's arrival.
  Archive other;
  Dataset elsewhere(other, pf.Table("Arrivi"));
  ASSERT_TRUE(elsewhere.Open().ok());
  uint32_t held = 0;
  for (elsewhere.GoTop(); !elsewhere.Eof(); elsewhere.Skip())
    if (elsewhere.Integer("ID_GARA") == 6) held = elsewhere.RecNo();
  ASSERT_TRUE(elsewhere.table()->LockRecord(held).ok());
  QTest::mouseClick(w->m_recalcButton, Qt::LeftButton);
  ASSERT_EQ(pf.messages.Texts().size(), 1);
  EXPECT_TRUE(pf.messages.Texts()[0].startsWith("Punteggi della gara \"Corri al Lago\" (gara n. 6) non ricalcolati"))
      << pf.messages.Texts()[0].toStdString();
  elsewhere.table()->UnlockRecord(held);
  w->close();
  // Race 6 recomputed on closing; race 5 keeps its score.
  std::map<long long, long long> points;
  for (elsewhere.GoTop(); !elsewhere.Eof(); elsewhere.Skip()) points[elsewhere.Integer("ID_GARA")] = elsewhere.Integer("PUNTEGGIO");
  EXPECT_EQ(points[5], 102);
  EXPECT_EQ(points[6], 52);
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
}

// A window that was only browsed has no score to change when it closes: it
// takes no lock and writes nothing, so a station holding the race's lock at
// that moment (recording an arrival) is neither waited for nor reported.
TEST_F(ArriviTest, ClosingABrowsedWindowTakesNoLockAndWritesNothing) {
  Open();
  Choose(5);
  Lock();
  for (const char* bib : {"1", "2", "3"}) TypeBib(bib);
  Lock();
  Choose(3);
  Choose(5);
  const std::string table = test::ReadFile(pf.Table("Arrivi"));
  const std::string journal = test::ReadFile(pf.Journal(5));
  Archive other;
  RaceJournal recording(other, JournalFolder(pf.dir.path()), 5);
  ASSERT_TRUE(recording.Lock().ok());
  w->close();
  EXPECT_TRUE(pf.messages.Texts().isEmpty()) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::ReadFile(pf.Table("Arrivi")), table);
  EXPECT_EQ(test::ReadFile(pf.Journal(5)), journal);
  EXPECT_TRUE(pf.values.LMAILCHECKERROR);
}

// Table files on a network folder, where every flush of Arrivi takes 25 ms;
// counts those flushes.
class SlowFlushEnv : public Env {
 public:
  int arriviFlushes = 0;
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(Env::Default()->Open(path, mode, &f));
    const bool arrivi = fs::path(path).filename() == "Arrivi.Dbf";
    out->reset(new Slow(std::move(f), arrivi ? this : nullptr));
    return Status::OK();
  }
  Status Rename(const std::string& a, const std::string& b) override { return Env::Default()->Rename(a, b); }
  bool RenameReplacesOpenFiles() const override { return Env::Default()->RenameReplacesOpenFiles(); }
  Status SyncDir(const std::string& d) override { return Env::Default()->SyncDir(d); }
  Status Remove(const std::string& p) override { return Env::Default()->Remove(p); }
  bool Exists(const std::string& p) override { return Env::Default()->Exists(p); }
  std::string Canonical(const std::string& p) override { return Env::Default()->Canonical(p); }
  void SleepMillis(int ms) override { Env::Default()->SleepMillis(ms); }

 private:
  class Slow : public File {
   public:
    Slow(std::unique_ptr<File> f, SlowFlushEnv* counted) : m_f(std::move(f)), m_counted(counted) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t o, std::string_view d) override { return m_f->WriteAt(o, d); }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Info(FileInfo* i) override { return m_f->Info(i); }
    Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    Status Sync() override {
      if (m_counted) {
        ++m_counted->arriviFlushes;
        Env::Default()->SleepMillis(25);
      }
      return m_f->Sync();
    }
    Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    Status Unlock(uint64_t o, uint64_t l) override { return m_f->Unlock(o, l); }

   private:
    std::unique_ptr<File> m_f;
    SlowFlushEnv* m_counted;
  };
};

// A window showing a few hundred arrivals closes, on a network folder where
// each flush of the table takes 25 ms, while another station records the
// same race in a process of its own. Closing recomputes the scores (the
// race's base points changed after they were given) but writes only those
// that change, in one batch with one flush, and keeps the race's lock for
// that write alone: the other station records every runner it types, none
// refused as "bloccati da un'altra postazione".
TEST_F(ArriviTest, AnotherStationRecordsWhileAWindowWithHundredsOfArrivalsCloses) {
  constexpr int kShown = 300, kOther = 300;
  int menShown = 0;
  {
    // The season written in bulk, unflushed.
    UnflushedEnv quick;
    Archive bulk(&quick, &pf.clock);
    Dataset atleti(bulk, pf.Table("Atleti")), iscritti(bulk, pf.Table("Iscritti")), arrivi(bulk, pf.Table("Arrivi")),
        gare(bulk, pf.Table("ElencoGare"));
    ASSERT_TRUE(atleti.Open().ok() && iscritti.Open().ok() && arrivi.Open().ok() && gare.Open().ok());
    while (!gare.Eof() && gare.Integer("ID_GARA") != 5) gare.Skip();
    ASSERT_FALSE(gare.Eof());
    const RaceScoring scoring = RaceScoring::FromRecord(gare);
    NextArrivalNumbers next;
    for (int i = 0; i < kShown + kOther; ++i) {
      const long long id = 100 + i;
      const std::string sesso = i % 3 ? "M" : "F";
      ASSERT_TRUE(atleti.Append().ok());
      ASSERT_TRUE(atleti.Set("ID_ATLETA", Value(id)).ok());
      ASSERT_TRUE(atleti.Set("NOMINATIVO", Value("Atleta " + std::to_string(id))).ok());
      ASSERT_TRUE(atleti.Set("SESSO", Value(sesso)).ok());
      ASSERT_TRUE(atleti.Set("CATEGORIA", Value("40")).ok());
      ASSERT_TRUE(atleti.Set("PETTORALE", Value(std::to_string(id))).ok());
      ASSERT_TRUE(atleti.Post().ok());
      ASSERT_TRUE(iscritti.Append().ok());
      ASSERT_TRUE(iscritti.Set("ID_ISCRIZI", Value(5000 + id)).ok());
      ASSERT_TRUE(iscritti.Set("ID_GARA", Value(5)).ok());
      ASSERT_TRUE(iscritti.Set("ID_ATLETA", Value(id)).ok());
      ASSERT_TRUE(iscritti.Set("PAGATOISCR", Value(true)).ok());
      ASSERT_TRUE(iscritti.Post().ok());
      if (i >= kShown) continue;
      ArrivalEntry e;
      e.idGara = 5;
      e.gara = "Corri al Lago";
      e.idAtleta = id;
      e.nominativo = "Atleta " + std::to_string(id);
      e.sesso = sesso;
      e.categoria = "40";
      e.typed = std::to_string(id);
      e.pagato = true;
      e.oraStart = "09:30:00";
      e.oraEnd = "10:00:00";
      ASSERT_TRUE(AppendArrival(arrivi, scoring, e, next).ok());
      next = Advance(next, sesso, true);
      menShown += sesso == "M";
    }
    // The race's base points for men changed after the arrivals were scored.
    ASSERT_TRUE(gare.Replace({{"PUNTI_AU", Value(90)}}).ok());
  }
  SlowFlushEnv slow;
  Archive windowArchive(&slow, &pf.clock);
  pf.ctx.archive = &windowArchive;
  Open();
  Choose(5);
  ASSERT_EQ(w->m_arrivalList->RowCount(), kShown);

  // The other station types runners until the window has closed, and one more.
  const std::string closed = pf.dir / "closed";
  Pipe report;
  ASSERT_TRUE(report.status().ok());
  test::Signal ready;
  auto station = test::Child([&] {
    report.CloseReadEnd();
    Archive other;  // the usual wait for a lock: 5 s
    Dataset atleti(other, pf.Table("Atleti")), iscritti(other, pf.Table("Iscritti")), arrivi(other, pf.Table("Arrivi")),
        gruppi(other, pf.Table("Gruppi")), gare(other, pf.Table("ElencoGare"));
    if (!atleti.Open(FinishAtletiTags(), 1).ok() || !iscritti.Open(FinishIscrittiTags(), 1).ok() ||
        !arrivi.Open(FinishArriviCheckTags()).ok() || !gruppi.Open(FinishGruppiTags()).ok() ||
        !gare.Open({{"ID_GARA", "ID_GARA"}}).ok() || !gare.Seek(Value(5)))
      return false;
    RaceJournal journal(other, JournalFolder(pf.dir.path()), 5);
    FinishLine line({atleti, iscritti, arrivi, gruppi}, FinishRace::FromRecord(gare), journal);
    line.Start();
    NextArrivalNumbers next = line.NextNumbers();
    ready.Notify();
    for (int i = kShown; i < kShown + kOther; ++i) {
      const bool last = fs::exists(closed);
      const FinishLine::Result r = line.Record({std::to_string(100 + i), "09:30:00", "10:30:00", next, true});
      next = r.next;
      const char* what = r.outcome == FinishLine::Outcome::kRecorded ? "recorded" : "failed";
      if (!report.Write(std::to_string(100 + i) + " " + what + " " + r.status.message() + "\n").ok()) return false;
      if (last) break;
      Env::Default()->SleepMillis(2);  // the moment between two runners an operator always has
    }
    return true;
  });
  ASSERT_TRUE(station);
  report.CloseWriteEnd();
  ready.WaitFor();
  slow.arriviFlushes = 0;
  w->close();
  const int flushes = slow.arriviFlushes;
  test::WriteFile(closed, "");
  std::vector<std::string> lines;
  for (std::string l; report.ReadLine(&l);) lines.push_back(l);
  EXPECT_EQ(test::Wait(station), 0);

  EXPECT_TRUE(pf.messages.Texts().isEmpty()) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(flushes, 1) << "the changed scores in one batch, flushed once";
  ASSERT_GE(lines.size(), 2u);
  std::set<std::string> typed;
  for (const std::string& l : lines) {
    EXPECT_NE(l.find(" recorded "), std::string::npos) << l;
    typed.insert(l.substr(0, l.find(' ')));
  }
  // Every arrival of the race once, scored by the race as it is now, with
  // its own overall number.
  Archive reader;
  Dataset gare(reader, pf.Table("ElencoGare")), arrivi(reader, pf.Table("Arrivi"));
  ASSERT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok() && gare.Seek(Value(5)));
  ASSERT_TRUE(arrivi.Open().ok());
  const RaceScoring scoring = RaceScoring::FromRecord(gare);
  std::set<std::string> bibs;
  std::set<long long> overall;
  int count = 0;
  for (arrivi.GoTop(); !arrivi.Eof(); arrivi.Skip()) {
    if (arrivi.Integer("ID_GARA") != 5) continue;
    ++count;
    const ArrivalRecord r = ReadArrivalRecord(arrivi);
    EXPECT_TRUE(bibs.insert(r.pettorale).second) << "bib " << r.pettorale << " stored twice";
    EXPECT_TRUE(overall.insert(r.ordArrivo).second) << "number " << r.ordArrivo << " taken twice";
    EXPECT_EQ(r.punteggio, CalcolaPunteggio(scoring, r.ordArrU, r.ordArrD, r.sesso, r.categoria, r.iscritto))
        << "bib " << r.pettorale;
  }
  EXPECT_EQ(count, kShown + static_cast<int>(typed.size()));
  // The journal holds a new score line for each man shown, and only for them.
  int scoreLines = 0;
  for (const JournalLine& l : pf.JournalLines(5)) scoreLines += l.action == JournalAction::kPunteggio;
  EXPECT_EQ(scoreLines, menShown);
}

TEST_F(ArriviTest, OtherStationsArrivalsAppearWhileLocked) {
  Open();
  Choose(5);
  Lock();
  TypeBib("1");
  {
    Archive other;
    test::RaceFolder* f = &pf;
    Dataset atleti(other, f->Table("Atleti")), iscritti(other, f->Table("Iscritti")), arrivi(other, f->Table("Arrivi")),
        gruppi(other, f->Table("Gruppi")), gare(other, f->Table("ElencoGare"));
    ASSERT_TRUE(atleti.Open(FinishAtletiTags(), 1).ok());
    ASSERT_TRUE(iscritti.Open(FinishIscrittiTags(), 1).ok());
    ASSERT_TRUE(arrivi.Open(FinishArriviCheckTags()).ok());
    ASSERT_TRUE(gruppi.Open(FinishGruppiTags()).ok());
    ASSERT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok());
    ASSERT_TRUE(gare.Seek(Value(5)));
    RaceJournal journal(other, JournalFolder(pf.dir.path()), 5);
    FinishLine line({atleti, iscritti, arrivi, gruppi}, FinishRace::FromRecord(gare), journal);
    line.Start();
    ASSERT_EQ(line.Record({"5", "09:30:00", "10:00:00", line.NextNumbers(), true}).outcome,
              FinishLine::Outcome::kRecorded);
  }
  // The window's own catch-up timer (every 2 s while locked) brings it in.
  const std::vector<std::string> both{"1", "5"};
  EXPECT_TRUE(QTest::qWaitFor([&] { return Column(6) == both; }, 10000)) << "the catch-up timer never fired";
  EXPECT_EQ(Column(6), both);
  EXPECT_EQ(Numbers(), "3/3/1");
  TypeBib("5");
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Pettorale o bracciale già inserito"});
}

// ---------------------------------------------------------------- print

TEST_F(ArriviTest, PrintTheOrderOfArrivalAndMailIt) {
  pf.AddScoredRace(7, "Giro/Lago: \"notturno\"");
  pf.Register(7, 2);
  Open();
  Choose(7);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare per la gara selezionata"});
  EXPECT_TRUE(pf.reports.Calls().empty());
  Lock();
  TypeBib("2");
  TypeBib("1");
  TypeBib("6");  // not registered for race 7
  Lock();
  w->m_arrivalList->SetCurrentRow(1);  // Rossi, of Podisti del Lago
  // The recording engine writes no file; the mail attaches what is there.
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Arrivi/Giro_Lago_ _notturno_.pdf", "%PDF-1.4 prova");
  };
  pf.messages.Clear();
  pf.messages.Answer(true);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "OrdineArrivi");
  EXPECT_EQ(call.request.pdfTitle, "Ordine di arrivo");
  EXPECT_EQ(call.request.pdfSubject, "Giro/Lago: \"notturno\"");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Arrivi\\Giro_Lago_ _notturno_.pdf");
  EXPECT_EQ(call.Aliases(),
            (std::vector<std::string>{"ELENCOGARE", "ARRIVI", "ATLETI", "GRUPPI", "ISCRITTI", "DAASSEGNAR"}));
  EXPECT_TRUE(call.Find("DAASSEGNAR")->Column("ORD_ARRIVO").empty()) << "nothing to be assigned";
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("ID_GARA"), std::vector<std::string>{"7"});
  EXPECT_EQ(call.Find("ARRIVI")->Column("NOME_ATLET"),
            (std::vector<std::string>{"Bianchi Anna", "Rossi Mario", "Russo Sara"}));
  EXPECT_EQ(call.Find("ATLETI")->Column("NOMINATIVO"), std::vector<std::string>{"Rossi Mario"});
  EXPECT_EQ(call.Find("GRUPPI")->Column("NOME_GRUPP"), std::vector<std::string>{"Podisti del Lago"});
  EXPECT_EQ(call.Find("ISCRITTI")->Column("ID_ATLETA"), std::vector<std::string>{"2"});
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi inviare ordine di arrivo agli atleti?"});
  const auto mails = pf.Mails();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].subject, "Trofeo dei Laghi - Ordine arrivo Giro/Lago: \"notturno\" del 17-05-2026");
  EXPECT_EQ(mails[0].recipients,
            (std::vector<std::string>{"a2@corrimeta.test", "a1@corrimeta.test", "a6@corrimeta.test"}));
  // The lookups' views are as entry wants them again.
  EXPECT_EQ(w->oDbfAtleti.OrderName(), "BRACCIALE");
  EXPECT_FALSE(w->oDbfAtleti.HasScope());
  EXPECT_FALSE(w->oDbfGruppi.HasScope());
  EXPECT_EQ(w->oDbfIscritti.OrderName(), "BRACCIALE");
  EXPECT_EQ(w->m_arrivalList->RowCount(), 3);

  // A print that wrote no PDF copy mails nothing.
  pf.reports.SetResult(false);
  pf.messages.Clear();
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{kPdfCopyMissing});
  EXPECT_EQ(pf.Mails().size(), 1u);
}

TEST(ArriviRaceOfTheDayTest, TodaysElseTheNextElseNone) {
  const Date today{2026, 5, 17};
  struct Case {
    const char* what;
    std::vector<Arrivi::RaceDate> races;
    long long want;
  } cases[] = {
      {"today's", {{1, {2026, 5, 10}}, {2, today}, {3, {2026, 5, 18}}}, 2},
      {"two today: the first by identifier", {{4, today}, {2, today}}, 4},
      {"none today: the soonest after", {{1, {2026, 6, 1}}, {2, {2026, 5, 10}}, {3, {2026, 5, 20}}}, 3},
      {"all past", {{1, {2026, 5, 10}}, {2, {2025, 5, 17}}}, 0},
      {"no dates", {{1, {}}, {2, {}}}, 0},
      {"none", {}, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(Arrivi::RaceOfTheDay(c.races, today), c.want) << c.what;
}

TEST_F(ArriviTest, OpensOnTheNextRaceWhenNoneIsToday) {
  pf.Add("ElencoGare", {{"ID_GARA", Value(11)}, {"NOME", Value("Alba sul Monte")}, {"DATA", Value(Date{2026, 6, 7})}});
  pf.Add("ElencoGare", {{"ID_GARA", Value(12)}, {"NOME", Value("Zeta dei Prati")}, {"DATA", Value(Date{2026, 5, 24})}});
  pf.clock.Set(Date{2026, 5, 18}, "08:00:00");
  Open();
  EXPECT_EQ(w->SelectedRaceId(), 12);
  EXPECT_EQ(w->m_raceCombo->currentText(), "Zeta dei Prati (24-05-2026)");
}

// A bib nobody holds keeps its place without a box and is listed beside
// the entry; assigned from the list, the runner's arrival takes that place
// and the men after it move one down; what is still open survives the
// window, prints with the order of arrival, and can be dropped.
TEST_F(ArriviTest, AnUnknownBibKeepsItsPlaceAndIsAssignedFromTheList) {
  pf.Register(5, 4);  // Neri, paid
  Open();
  Choose(5);
  Lock();
  pf.clock.Set(Date{2026, 5, 17}, "10:02:03");
  TypeBib("1");   // man 1
  TypeBib("77");  // nobody's: place 2
  TypeBib("5");   // man 2 for now
  TypeBib("98");  // nobody's: place 4
  EXPECT_TRUE(pf.messages.Texts().isEmpty());
  EXPECT_EQ(w->m_pendingNotice->text(), "Pettorale 98 non assegnato: arrivo n. 4 da assegnare");
  EXPECT_EQ(Numbers(), "5/3/1");
  ASSERT_EQ(w->m_pendingList->rowCount(), 2);
  EXPECT_EQ(w->m_pendingBox->title(), "Da assegnare (2)");
  EXPECT_EQ(w->m_pendingList->item(0, 0)->text(), "2");
  EXPECT_EQ(w->m_pendingList->item(0, 1)->text(), "77");
  EXPECT_EQ(w->m_pendingList->item(0, 2)->text(), "10:02:03");
  EXPECT_EQ(w->m_pendingList->item(0, 3)->text(), "0:32:03");
  EXPECT_EQ(Column(14), (std::vector<std::string>{"0:32:03", "0:32:03"})) << "the time taken";

  // 77 was Neri's: assigned while the race is still locked.
  w->m_pendingList->setCurrentCell(0, 0);
  bool seen = false;
  OnModal<AssignAthleteDialog>(
      [](AssignAthleteDialog* d) {
        QTest::keyClicks(d->m_searchEdit, "neri");
        EXPECT_EQ(d->m_athleteList->rowCount(), 1);
        QTest::keyClick(d->m_searchEdit, Qt::Key_Return);
      },
      &seen);
  QTest::mouseClick(w->m_assignButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(pf.messages.Texts().isEmpty());
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Rossi Mario", "Neri Paolo", "Gialli Marco"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "2", "3"})) << "Gialli moved one down";
  EXPECT_EQ(Column(12), (std::vector<std::string>{"102", "100", "99"}));
  EXPECT_EQ(Numbers(), "5/4/1");
  ASSERT_EQ(w->m_pendingList->rowCount(), 1);
  EXPECT_EQ(w->m_pendingList->item(0, 1)->text(), "98");
  TypeBib("7");
  EXPECT_EQ(Column(1).back(), "4");
  EXPECT_EQ(Column(0).back(), "5");

  // Reopened: 98 is still waiting, and prints with the proof.
  Lock();
  w->close();
  Open();
  Choose(5);
  ASSERT_EQ(w->m_pendingList->rowCount(), 1);
  EXPECT_EQ(w->m_pendingList->item(0, 0)->text(), "4");
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) {
    test::WriteFile(pf.dir / "PDF/Arrivi/Corri al Lago.pdf", "%PDF-1.4 prova");
  };
  pf.messages.Answer(false);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto* pending = pf.reports.Calls()[0].Find("DAASSEGNAR");
  ASSERT_NE(pending, nullptr);
  EXPECT_EQ(pending->Column("ORD_ARRIVO"), std::vector<std::string>{"4"});
  EXPECT_EQ(pending->Column("PETTORALE"), std::vector<std::string>{"98"});
  EXPECT_EQ(pending->Column("TEMPO"), std::vector<std::string>{"0:32:03"});
  EXPECT_EQ(pf.reports.Calls()[0].Find("ARRIVI")->Column("TEMPO").size(), 4u);

  // Dropped: the list is empty, and stays so.
  pf.messages.Clear();
  pf.messages.Answer(true);
  w->m_pendingList->setCurrentCell(0, 0);
  QTest::mouseClick(w->m_dropButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi scartare l'arrivo n. 4 da assegnare (98)?"});
  EXPECT_EQ(w->m_pendingList->rowCount(), 0);
  EXPECT_FALSE(w->m_assignButton->isEnabled());
  w->close();
  Open();
  Choose(5);
  EXPECT_EQ(w->m_pendingList->rowCount(), 0);
}

// A chip file imported while the race is locked and bibs are typed: the
// preview says what each read becomes, the reads take the places their
// times give them among the typed arrivals, the unknown code is kept to be
// assigned; imported again, nothing is new.
TEST_F(ArriviTest, ChipReadsImportedWhileArrivalsAreTyped) {
  Open();
  Choose(5);
  Lock();
  pf.clock.Set(Date{2026, 5, 17}, "10:02:03");
  TypeBib("1");
  const std::string file = pf.dir / "letture.csv";
  test::WriteFile(file, "Codice;Ora;Antenna\r\n5;10:01:00.200;1\r\n5;10:01:01.000;2\r\n77;10:02:30.000;1\r\n"
                        "2;10:03:00.000;1\r\n1;10:02:03.500;1\r\n");
  bool seen = false;
  OnModal<ChipImportDialog>(
      [&](ChipImportDialog* d) {
        d->m_fileEdit->setText(QString::fromStdString(file));
        QTest::keyClick(d->m_fileEdit, Qt::Key_Return);
        EXPECT_EQ(d->m_codeColumnSpin->value(), 1);
        EXPECT_EQ(d->m_timeColumnSpin->value(), 2);
        EXPECT_EQ(d->m_headerLinesSpin->value(), 1);
        ASSERT_EQ(d->m_previewList->rowCount(), 4);
        std::vector<std::string> rows;
        for (int r = 0; r < 4; ++r)
          rows.push_back((d->m_previewList->item(r, 0)->text() + " " + d->m_previewList->item(r, 1)->text() + " " +
                          d->m_previewList->item(r, 4)->text())
                             .toStdString());
        EXPECT_EQ(rows, (std::vector<std::string>{"10:01:00 5 nuovo arrivo", "10:02:03 1 già inserito",
                                                  "10:02:30 77 da assegnare", "10:03:00 2 nuovo arrivo"}));
        EXPECT_TRUE(d->m_summaryLabel->text().contains(QStringLiteral("ripetute: 1")));
        QTest::mouseClick(d->m_importButton, Qt::LeftButton);
      },
      &seen);
  QTest::mouseClick(w->m_importReadsButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_TRUE(pf.messages.Texts().isEmpty());
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Gialli Marco", "Rossi Mario", "Bianchi Anna"}));
  EXPECT_EQ(Column(0), (std::vector<std::string>{"1", "2", "4"}));
  EXPECT_EQ(Column(1), (std::vector<std::string>{"1", "2", "0"}));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"10:01:00", "10:02:03", "10:03:00"}));
  ASSERT_EQ(w->m_pendingList->rowCount(), 1);
  EXPECT_EQ(w->m_pendingList->item(0, 0)->text(), "3");
  EXPECT_EQ(w->m_pendingNotice->text(), "Letture importate: 2 arrivi, 1 da assegnare, 1 già inseriti");
  EXPECT_EQ(Numbers(), "5/3/2");
  // The window active again (the program's start-up sees to it), the bib field has the focus.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  EXPECT_TRUE(w->m_bibEdit->hasFocus()) << "back to typing";
  TypeBib("6");
  EXPECT_EQ(Column(0).back(), "5");
  EXPECT_EQ(Column(2).back(), "2");

  // The same file again (remembered with its columns): nothing new.
  OnModal<ChipImportDialog>(
      [&](ChipImportDialog* d) {
        EXPECT_EQ(d->m_fileEdit->text().toStdString(), file);
        ASSERT_EQ(d->m_previewList->rowCount(), 4);
        for (int r = 0; r < 4; ++r) EXPECT_EQ(d->m_previewList->item(r, 4)->text(), "già inserito") << r;
        EXPECT_FALSE(d->m_importButton->isEnabled());
        d->reject();
      },
      &seen);
  QTest::mouseClick(w->m_importReadsButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_EQ(w->m_arrivalList->RowCount(), 4);
}

TEST(ArriviPdfNameTest, SafeAndDistinctForRacesOfTheSameName) {
  EXPECT_EQ(Arrivi::OrderPdfFile("Corri al Lago", 5, false), "PDF\\Arrivi\\Corri al Lago.pdf");
  EXPECT_EQ(Arrivi::OrderPdfFile("Corri al Lago", 5, true), "PDF\\Arrivi\\Corri al Lago_5.pdf");
  EXPECT_EQ(Arrivi::OrderPdfFile("..\\..\\Windows", 5, false), "PDF\\Arrivi\\.._.._Windows.pdf");
  EXPECT_EQ(Arrivi::OrderPdfFile("..", 5, false), "PDF\\Arrivi\\_.pdf");
  EXPECT_TRUE(IsPdfCopyPath(Arrivi::OrderPdfFile("a/b\\c:d*e?f\"g<h>i|j\x01", 1, false)));
}

TEST_F(ArriviTest, TheOrderOfArrivalAsAPdf) {
  pf.CopyTemplates();
  report::ScriptedReportUi ui;
  QtReportEngine engine(pf.ctx, &ui);
  pf.ctx.reports = &engine;
  Open();
  Choose(5);
  Lock();
  TypeBib("7");
  TypeBib("77");  // nobody's: printed apart, at its place
  TypeBib("2");
  TypeBib("3");
  Lock();
  pf.messages.Answer(false);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  const std::string pdf = pf.dir / "PDF/Arrivi/Corri al Lago.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  const auto info = test::PdfInfo(pdf);
  EXPECT_EQ(info.at("Title"), "Ordine di arrivo");
  EXPECT_EQ(info.at("Subject"), "Corri al Lago");
  const std::string text = test::PdfText(pdf);
  EXPECT_NE(text.find("Corri al Lago"), std::string::npos) << text;
  const size_t first = text.find("Esposito Luigi");
  ASSERT_NE(first, std::string::npos) << text;
  EXPECT_LT(first, text.find("Bianchi Anna"));
  EXPECT_NE(text.find("non iscritto"), std::string::npos) << text;
  // The time taken beside the clock time: 09:30:00 to 10:11:12.
  EXPECT_NE(text.find("10:11:12"), std::string::npos) << text;
  EXPECT_NE(text.find("0:41:12"), std::string::npos) << text;
  const size_t pending = text.find("Da assegnare: 1");
  ASSERT_NE(pending, std::string::npos) << text;
  EXPECT_NE(text.find("77", pending), std::string::npos) << text;
  EXPECT_NE(text.find("da assegnare", pending), std::string::npos) << text;
}

// ---------------------------------------------------------------- restore

TEST_F(ArriviTest, RestoreShowsWhatItAddsThenAddsIt) {
  Open();
  Choose(5);
  QTest::mouseClick(w->m_restoreButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun giornale per la gara selezionata"});
  Lock();
  for (const char* bib : {"1", "2", "3", "5"}) TypeBib(bib);
  Lock();
  QTest::mouseClick(w->m_restoreButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts().back(), "Nel giornale non ci sono arrivi che mancano nella tabella");
  // Bib 5 deleted in the list; bibs 1 and 2 lost outside the window.
  QTest::mouseClick(w->m_editTableCheck, Qt::LeftButton);
  w->m_arrivalList->SetCurrentRow(3);
  pf.messages.Answer(true);
  QTest::keyClick(w->m_arrivalList->view(), Qt::Key_Delete);
  {
    Archive other;
    Dataset arrivi(other, pf.Table("Arrivi"));
    ASSERT_TRUE(arrivi.Open().ok());
    for (arrivi.GoTop(); !arrivi.Eof();)
      if (arrivi.Text("PETTORALE") == "1" || arrivi.Text("PETTORALE") == "2") {
        ASSERT_TRUE(arrivi.Delete().ok());
      } else {
        arrivi.Skip();
      }
  }
  w->m_arrivalList->Refresh();
  ASSERT_EQ(Column(6), std::vector<std::string>{"3"});

  std::vector<std::string> shown;
  bool seen = false;
  bool includeEnabled = false;
  OnModal<JournalRestoreDialog>(
      [&](JournalRestoreDialog* d) {
        for (int r = 0; r < d->m_arrivalTable->rowCount(); ++r) {
          shown.push_back(d->m_arrivalTable->item(r, 3)->text().toStdString() + ":" +
                          (d->m_arrivalTable->item(r, 0)->checkState() == Qt::Checked ? "si" : "no") +
                          (d->m_arrivalTable->item(r, 7)->text().startsWith("Cancellato dall'elenco il") ? ":canc" : ""));
        }
        includeEnabled = d->m_includeDeletedCheck->isEnabled();
        QTest::mouseClick(d->m_restoreButton, Qt::LeftButton);
      },
      &seen);
  QTest::mouseClick(w->m_restoreButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_EQ(shown, (std::vector<std::string>{"1:si", "2:si", "5:no:canc"}));
  EXPECT_TRUE(includeEnabled);
  EXPECT_EQ(pf.messages.Texts().back(), "Arrivi ripristinati dal giornale: 2");
  EXPECT_EQ(Column(6), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(Column(12), (std::vector<std::string>{"102", "80", "-9999"}));

  // The deleted one too, when asked for.
  OnModal<JournalRestoreDialog>(
      [&](JournalRestoreDialog* d) {
        QTest::mouseClick(d->m_includeDeletedCheck, Qt::LeftButton);
        QTest::mouseClick(d->m_restoreButton, Qt::LeftButton);
      },
      &seen);
  QTest::mouseClick(w->m_restoreButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  EXPECT_EQ(Column(6), (std::vector<std::string>{"1", "2", "3", "5"}));
  EXPECT_EQ(Column(1)[3], "2");
}

// "Esporta" writes the arrivals the list shows, in order of arrival, under
// the filter row: with the club and the category by name, times as times,
// and no points for a finisher without a paid registration ("No" under
// "Iscritto" says why) rather than the -9999 marker.
TEST_F(ArriviTest, ExportWritesTheArrivalsTheListShows) {
  Open();
  Choose(5);
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da esportare"});
  Lock();
  TypeBib("2");
  TypeBib("1");
  TypeBib("3");  // registered, not paid
  Lock();
  w->m_filterCheck->setChecked(true);
  QLineEdit* sex = w->m_arrivalList->FilterCell(9);
  sex->setText("M");
  emit sex->editingFinished();
  ASSERT_EQ(w->m_arrivalList->RowCount(), 2);
  const std::string out = pf.dir / "arrivi.csv";
  pf.files.Answer(QString::fromStdString(out));
  pf.messages.Clear();
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Arrivi Corri al Lago.csv");
  const csv::Document doc = csv::Read(test::ReadFile(out));
  ASSERT_EQ(doc.records.size(), 3u);
  EXPECT_EQ(doc.records[0].fields,
            (std::vector<std::string>{"Ordine arrivo generale", "Ordine arrivo uomini", "Ordine arrivo donne",
                                      "Nominativo atleta", "Sesso", "Categoria", "Gruppo", "Pettorale", "Bracciale",
                                      "Ora partenza", "Ora arrivo", "Tempo", "Iscritto", "Punteggio", "Premio",
                                      "Note"}));
  std::vector<std::string> rows;
  for (size_t r = 1; r < doc.records.size(); ++r) {
    const auto& f = doc.records[r].fields;
    ASSERT_EQ(f.size(), 16u);
    rows.push_back(f[0] + "|" + f[1] + "|" + f[3] + "|" + f[5] + "|" + f[6] + "|" + f[12] + "|" + f[13] + "|" + f[9]);
    EXPECT_EQ(f[11], exporting::Elapsed(f[9], f[10])) << f[9] << " " << f[10];
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"2|1|Rossi Mario|M40|Podisti del Lago|Si|" + Column(12)[0] + "|09:30:00",
                                            "3|0|Verdi Luca|M40||No||09:30:00"}));
}

// A bib nobody held is a runner who never registered: "Nuovo atleta..."
// adds him and registers him for this race in one step, and his arrival
// takes the place kept for it with the points of a registered finisher, as
// though the bib had been known at the finish.
TEST_F(ArriviTest, ARunnerNotInTheRegistryIsAddedFromHisEntryAndScoredAtHisPlace) {
  Open();
  Choose(5);
  Lock();
  TypeBib("2");   // woman 1
  TypeBib("88");  // nobody's: place 2
  TypeBib("6");   // woman 2 for now
  ASSERT_EQ(w->m_pendingList->rowCount(), 1);
  w->m_pendingList->setCurrentCell(0, 0);
  bool chooser = false, form = false;
  OnModal<AssignAthleteDialog>([](AssignAthleteDialog* d) { QTest::mouseClick(d->m_newAthleteButton, Qt::LeftButton); },
                               &chooser);
  OnModal<NuovoIscritto>(
      [](NuovoIscritto* d) {
        // The bib typed at the finish and this race, which cannot be changed.
        EXPECT_EQ(d->m_bibEdit->text(), "88");
        EXPECT_FALSE(d->m_raceCombo->isEnabled());
        EXPECT_EQ(d->m_raceCombo->currentData().toLongLong(), 5);
        EXPECT_TRUE(d->m_paidCheck->isChecked());
        EXPECT_EQ(QApplication::focusWidget(), d->m_nameEdit);
        QTest::keyClicks(d->m_nameEdit, "Blu Sara");
        d->m_sexCombo->setCurrentText("F");
        QTest::keyClicks(d->m_yearEdit, "19");
        QTest::keyClick(d->m_yearEdit, Qt::Key_Return);  // a year of two digits: said, form kept
        EXPECT_TRUE(d->isVisible());
        EXPECT_TRUE(d->m_problemLabel->text().startsWith("Anno di nascita non valido"));
        EXPECT_EQ(QApplication::focusWidget(), d->m_yearEdit);
        QTest::keyClicks(d->m_yearEdit, "88");
        QTest::keyClick(d->m_yearEdit, Qt::Key_Return);
        EXPECT_FALSE(d->isVisible());
      },
      &form);
  QTest::mouseClick(w->m_assignButton, Qt::LeftButton);
  ASSERT_TRUE(chooser);
  ASSERT_TRUE(form);
  EXPECT_TRUE(pf.messages.Texts().isEmpty()) << pf.messages.Texts().join(" | ").toStdString();
  EXPECT_EQ(w->m_pendingList->rowCount(), 0);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"Bianchi Anna", "Blu Sara", "Russo Sara"}));
  EXPECT_EQ(Column(2), (std::vector<std::string>{"1", "2", "3"})) << "Russo moved one down among the women";

  // The same race with her bib known at the finish gives the same points.
  Dataset atleti(pf.archive, pf.Table("Atleti"));
  ASSERT_TRUE(atleti.Open().ok());
  const uint32_t added = atleti.FindFirst(Expr::Compare("PETTORALE", Expr::Op::kEq, Value("88")));
  ASSERT_NE(added, 0u);
  ASSERT_TRUE(atleti.GoTo(added).ok());
  const std::vector<std::string> points = Column(12);
  Lock();
  w->close();
  pf.AddScoredRace(8, "Corri al Lago bis");
  for (long long a : {2LL, 6LL}) pf.Register(8, a);
  pf.Register(8, atleti.Integer("ID_ATLETA"));
  Open();
  Choose(8);
  Lock();
  for (const char* bib : {"2", "88", "6"}) TypeBib(bib);
  EXPECT_EQ(Column(12), points);
  EXPECT_NE(points[1], "-9999");
}

}  // namespace
}  // namespace cm
