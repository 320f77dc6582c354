// The registrations window on program folders built in code: the single
// page (lookups, the race panel and its ticks, the run with mail, bib card
// and totals), the groups page (ticking rules, the group run), the list of
// registrations (deleting, the card again, the print), the ticks that stay
// each desk's own, and the real engine and SMTP server for the card's PDF
// and the mail.

#include "registrations/iscrizioni.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>

#include "mail/curltransport.h"
#include "registrations/nuovoiscritto.h"
#include "tests/support/modal.h"
#include "mail/mailqueue.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/races/racewindows.h"
#include "tests/support/servermail.h"
#include "tests/reporting/pdfcheck.h"
#include "testsupport.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// Today is 17-05-2026 (the program folder's clock).
const Date kYesterday{2026, 5, 16};
const Date kToday{2026, 5, 17};
const Date kJune1{2026, 6, 1};
const Date kJune10{2026, 6, 10};

std::string Lf(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

struct Row {
  long long id, atleta, gara;
  bool operator==(const Row&) const = default;
};
void PrintTo(const Row& r, std::ostream* os) { *os << "{" << r.id << ", " << r.atleta << ", " << r.gara << "}"; }

class IscrizioniTest : public ::testing::Test {
 protected:
  void AddRace(long long id, const std::string& nome, Date data, double fee, const std::string& trofeo = "") {
    pf.Add("ElencoGare", {{"ID_GARA", Value(id)},
                          {"NOME", Value(nome)},
                          {"DATA", Value(data)},
                          {"COSTOISCR", Value(fee)},
                          {"TROFEO", Value(trofeo)},
                          {"LOCALITA", Value("Colle")},
                          {"ETA1U", Value(35)}, {"ETA2U", Value(40)}, {"ETA3U", Value(45)}, {"ETA4U", Value(50)},
                          {"ETA5U", Value(55)}, {"ETA6U", Value(60)}, {"ETA7U", Value(65)}, {"ETA8U", Value(70)},
                          {"ETA1D", Value(35)}, {"ETA2D", Value(40)}, {"ETA3D", Value(45)}, {"ETA4D", Value(50)},
                          {"ETA5D", Value(55)}, {"ETA6D", Value(60)}, {"ETA7D", Value(65)}, {"ETA8D", Value(70)}});
  }
  void AddAthlete(long long id, const std::string& nome, const std::string& pettorale, const std::string& bracciale,
                  const std::string& email = "", long long gruppo = 0, const std::string& sesso = "M") {
    pf.Add("Atleti", {{"ID_ATLETA", Value(id)},
                      {"NOMINATIVO", Value(nome)},
                      {"PETTORALE", Value(pettorale)},
                      {"BRACCIALE", Value(bracciale)},
                      {"EMAIL", Value(email)},
                      {"ID_GRUPPO", Value(gruppo)},
                      {"SESSO", Value(sesso)},
                      {"ANNO_NASC", Value("1980")}});
  }
  void AddGroup(long long id, const std::string& nome) {
    pf.Add("Gruppi", {{"ID_GRUPPO", Value(id)}, {"NOME_GRUPP", Value(nome)}});
  }
  void AddRegistration(long long id, long long atleta, long long gara) {
    pf.Add("Iscritti", {{"ID_ISCRIZI", Value(id)}, {"ID_ATLETA", Value(atleta)}, {"ID_GARA", Value(gara)},
                        {"NOMEATLETA", Value("Iscritto " + std::to_string(atleta))},
                        {"NOMEGARA", Value("Gara " + std::to_string(gara))}});
  }
  // A season: four races (one yesterday), athletes with and without codes, two groups.
  void AddSeason() {
    AddRace(1, "Giro del Lago", kJune1, 12.5, "Coppa Colli");
    AddRace(2, "Alba Run", kJune10, 8, "Coppa Colli");
    AddRace(3, "Ieri", kYesterday, 7);
    AddRace(4, "Oggi", kToday, 5);
    AddGroup(3, "Podisti Colle");
    AddGroup(5, "Runners Elsa");
    AddAthlete(7, "Rossi Mario", "7", "", "mario@example.it", 3);
    AddAthlete(70, "Settanta Ugo", "70", "W70", "ugo@example.it", 5);
    AddAthlete(20, "Bianchi Anna", "20", "W20", "anna@example.it", 5, "F");
    AddAthlete(21, "Verdi Bruno", "", "W21", "", 5);
    AddAthlete(22, "Neri Carla", "22", "", "carla@example.it", 5, "F");
  }
  void Open() {
    w = std::make_unique<Iscrizioni>(pf.ctx);
    w->show();
  }
  static void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  // On its circle: a radio button stretched by the layout takes clicks on its circle and text only.
  static void Click(QRadioButton* r) { QTest::mouseClick(r, Qt::LeftButton, {}, QPoint(6, r->height() / 2)); }
  static void ClickCell(ui::DBBrowse* list, int row, int column) {
    QTableView* v = list->view();
    QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, column)).center());
  }
  static void ClickHeader(ui::DBBrowse* list, int column) { emit list->view()->horizontalHeader()->sectionClicked(column); }
  static void Enter(QLineEdit* e, const QString& text) {
    e->setFocus();
    QTest::keyClicks(e, text);
    QTest::keyClick(e, Qt::Key_Return);
  }
  static QStringList Column(ui::DBBrowse* list, int column) {
    QStringList out;
    for (int r = 0; r < list->RowCount(); ++r) out << list->CellText(r, column);
    return out;
  }
  static int RowWith(ui::DBBrowse* list, int column, const QString& text) {
    for (int r = 0; r < list->RowCount(); ++r)
      if (list->CellText(r, column) == text) return r;
    ADD_FAILURE() << "no row " << text.toStdString();
    return -1;
  }
  std::vector<Row> Registrations() {
    Dataset ds(pf.archive, pf.Table("Iscritti"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<Row> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      out.push_back({ds.Integer("ID_ISCRIZI"), ds.Integer("ID_ATLETA"), ds.Integer("ID_GARA")});
    return out;
  }
  long long Counter() { return Settings(pf.Ini()).ReadNumber("CODICI", "UltimoIscritto", 0); }
  // Finds the athlete on the single page by bib and answers yes.
  void ChooseByBib(const QString& bib) {
    Click(w->m_bibRadio);
    pf.messages.Answer(true);
    Enter(w->m_bibEdit, bib);
  }

  test::RaceFolder pf;
  std::unique_ptr<Iscrizioni> w;
};

TEST_F(IscrizioniTest, OpeningShowsTheSinglePageWaitingForAWristband) {
  AddSeason();
  // An athlete of group 3 entered after Rossi, to see the order entered.
  AddAthlete(8, "Aaron Primo", "8", "W8", "", 3);
  ASSERT_TRUE(Settings(pf.Ini()).WriteLogical("Settaggi", "MailGruppoIscritto", false).ok());
  Open();
  EXPECT_EQ(w->windowTitle(), "Iscrizione alla gara");
  EXPECT_EQ(w->m_areaBox->title(), "Area iscrizioni");
  QStringList tabs;
  for (int i = 0; i < w->m_pages->count(); ++i) tabs << w->m_pages->tabText(i);
  EXPECT_EQ(tabs, (QStringList{"Singoli", "Gruppi", "Elenco Iscrizioni"}));
  EXPECT_EQ(w->m_pages->currentIndex(), 0);
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_FALSE(w->m_cardBox->isVisible());
  EXPECT_TRUE(w->m_wristbandRadio->isChecked());
  EXPECT_TRUE(w->m_wristbandEdit->isEnabled());
  EXPECT_FALSE(w->m_bibEdit->isEnabled());
  EXPECT_EQ(w->focusWidget(), w->m_wristbandEdit);
  EXPECT_EQ(w->m_wristbandEdit->maxLength(), 20);
  EXPECT_EQ(w->m_bibEdit->maxLength(), 5);
  EXPECT_TRUE(w->m_singleMailCheck->isChecked());  // no setting: true
  EXPECT_FALSE(w->m_groupMailCheck->isChecked());
  EXPECT_TRUE(w->m_groupWristbandRadio->isChecked());
  // The race list: today and later, by race identifier.
  QStringList headings;
  for (const auto& c : w->m_raceList->columns()) headings << c.heading;
  EXPECT_EQ(headings,
            (QStringList{"Selezione", "Nome competizione", "Località", "Data", "Quota iscrizione", "ID Gara"}));
  EXPECT_EQ(Column(w->m_raceList, 1), (QStringList{"Giro del Lago", "Alba Run", "Oggi"}));
  EXPECT_EQ(Column(w->m_raceList, 0), (QStringList{"No", "No", "No"}));
  EXPECT_EQ(Column(w->m_raceList, 4), (QStringList{"12,50", "8,00", "5,00"}));
  // The groups page: the first group by identifier, its athletes in the order entered.
  EXPECT_EQ(Column(w->m_groupList, 0), (QStringList{"Podisti Colle", "Runners Elsa"}));
  EXPECT_EQ(Column(w->m_groupAthleteList, 1), (QStringList{"Rossi Mario", "Aaron Primo"}));
  headings.clear();
  for (const auto& c : w->m_groupAthleteList->columns()) headings << c.heading;
  EXPECT_EQ(headings, (QStringList{"Selezione", "Nominativo", "Anno nascita", "Categoria OVER", "Pettorale", "Bracciale"}));
  headings.clear();
  for (const auto& c : w->m_registrationList->columns())
    if (!c.hidden) headings << c.heading;
  EXPECT_EQ(headings, (QStringList{"Denominazione gara", "Nome iscritto", "Quota iscrizione", "Pagato", "Pettorale",
                                   "Bracciale", "Data iscrizione", "Ora iscrizione"}));
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

TEST_F(IscrizioniTest, ModesAndLookupsThatFindNobody) {
  AddSeason();
  Open();
  // Typing disables the radio buttons, emptying enables them again.
  QTest::keyClicks(w->m_wristbandEdit, "W");
  EXPECT_FALSE(w->m_bibRadio->isEnabled());
  w->m_wristbandEdit->clear();
  EXPECT_TRUE(w->m_bibRadio->isEnabled());
  Click(w->m_bibRadio);
  EXPECT_TRUE(w->m_bibEdit->isEnabled());
  EXPECT_FALSE(w->m_wristbandEdit->isEnabled());
  // An empty entry does nothing.
  QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
  EXPECT_TRUE(pf.messages.Boxes().empty());
  // Bibs compare exactly: "07" and "700" are nobody's.
  for (const char* bib : {"07", "700"}) {
    Enter(w->m_bibEdit, bib);
    ASSERT_FALSE(pf.messages.Boxes().empty());
    EXPECT_EQ(pf.messages.Texts().back(), "Pettorale non trovato");
    EXPECT_FALSE(w->m_cardBox->isVisible());
    EXPECT_TRUE(w->m_bibEdit->text().isEmpty());
  }
  EXPECT_EQ(pf.messages.Boxes().back().kind, ui::ScriptedMessages::Kind::Alert);
  Click(w->m_wristbandRadio);
  Enter(w->m_wristbandEdit, "W7' OR 'X'='X");
  EXPECT_EQ(pf.messages.Texts().back(), "Bracciale non trovato");
  // Found, and "No": a new code is awaited.
  pf.messages.Clear();
  pf.messages.Answer(false);
  Enter(w->m_wristbandEdit, "W70");
  EXPECT_EQ(pf.messages.Texts(),
            QStringList{"SI per iscrivere l'atleta a una gara\nNO per leggere un nuovo bracciale"});
  EXPECT_FALSE(w->m_cardBox->isVisible());
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_TRUE(Registrations().empty());
}

TEST_F(IscrizioniTest, OneAthleteByBibForTwoRacesWithMailCardAndTotals) {
  AddSeason();
  const std::string racesBefore = test::ReadFile(pf.Table("ElencoGare"));
  const std::string athletesBefore = test::ReadFile(pf.Table("Atleti"));
  Open();
  ChooseByBib("7");
  EXPECT_EQ(pf.messages.Texts(),
            QStringList{"SI per iscrivere l'atleta a una gara\nNO per inserire un nuovo pettorale"});
  EXPECT_TRUE(w->m_cardBox->isVisible());
  for (QLineEdit* e : w->m_cardBox->findChildren<QLineEdit*>()) EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
  EXPECT_EQ(w->m_nameEdit->text(), "Rossi Mario");
  EXPECT_EQ(w->m_cardBibEdit->text(), "7");
  EXPECT_EQ(w->m_groupEdit->text(), "Podisti Colle");
  EXPECT_TRUE(w->m_racePanel->isVisible());
  EXPECT_TRUE(w->m_registerButton->isVisible());
  EXPECT_FALSE(w->m_registerGroupButton->isVisible());
  EXPECT_FALSE(w->m_pages->isTabEnabled(1));
  EXPECT_FALSE(w->m_pages->isTabEnabled(2));

  ClickCell(w->m_raceList, 0, 0);
  ClickCell(w->m_raceList, 1, 0);
  ClickCell(w->m_raceList, 2, 0);
  ClickCell(w->m_raceList, 2, 0);  // a second click unticks
  ClickCell(w->m_raceList, 2, 1);  // not the "Selezione" column
  EXPECT_EQ(Column(w->m_raceList, 0), (QStringList{"Si", "Si", "No"}));
  EXPECT_EQ(w->TickedRaces(), (std::set<long long>{1, 2}));

  pf.messages.Clear();
  pf.messages.Answer(true);   // Proseguire
  pf.messages.Answer(true);   // the card of the first
  pf.messages.Answer(false);  // not of the second
  Click(w->m_registerButton);
  EXPECT_EQ(pf.messages.Texts(), (QStringList{"Gare selezionate          2\nProseguire con l'iscrizione?",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 12.50",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 20.50"}));
  EXPECT_EQ(pf.messages.UnansweredQuestions(), 0);
  EXPECT_EQ(Registrations(), (std::vector<Row>{{2, 7, 1}, {3, 7, 2}}));
  EXPECT_EQ(Counter(), 3);

  // One mail per registration, to the athlete alone.
  ASSERT_EQ(pf.transport.mails.size(), 2u);
  EXPECT_EQ(pf.transport.Recipients(), (std::vector<std::string>{"mario@example.it", "mario@example.it"}));
  EXPECT_EQ(pf.transport.mails[0].subject, "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026");
  EXPECT_EQ(Lf(pf.transport.mails[0].body),
            "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026\n\n"
            "Nominativo: Rossi Mario\nData iscrizione: 17-05-2026\nOra iscrizione: 10:11:12\n"
            "Pettorale: 7\nBracciale: \nCategoria: M45\nGruppo: Podisti Colle");
  EXPECT_EQ(pf.transport.mails[1].subject, "Coppa Colli - Iscrizione a Alba Run del 10-06-2026");

  // The card of the first registration: the tables as the template read them.
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& card = pf.reports.Calls()[0];
  EXPECT_EQ(card.request.templateName, "CartellinoPettorale");
  EXPECT_EQ(card.request.pdfFile, "PDF\\Iscrizioni\\Cartellino_2.pdf");
  EXPECT_EQ(card.request.pdfSubject, "Rossi Mario - Giro del Lago");
  EXPECT_EQ(card.Aliases(), (std::vector<std::string>{"ISCRITTI", "ELENCOGARE", "ATLETI", "GRUPPI", "ATLET1"}));
  EXPECT_EQ(card.Find("ISCRITTI")->Current("ID_ISCRIZI"), "2");
  EXPECT_EQ(card.Find("ISCRITTI")->Column("PETTORALE"), std::vector<std::string>{"7"});
  EXPECT_EQ(card.Find("ATLETI")->Column("NOMINATIVO"), std::vector<std::string>{"Rossi Mario"});
  EXPECT_EQ(card.Find("ELENCOGARE")->Column("NOME"), std::vector<std::string>{"Giro del Lago"});

  // Back to waiting, nothing ticked; the race list is by name since the card.
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_FALSE(w->m_cardBox->isVisible());
  EXPECT_TRUE(w->m_pages->isTabEnabled(1));
  EXPECT_TRUE(w->m_pages->isTabEnabled(2));
  EXPECT_TRUE(w->m_bibRadio->isEnabled());
  EXPECT_TRUE(w->TickedRaces().empty());
  EXPECT_EQ(Column(w->m_raceList, 1), (QStringList{"Alba Run", "Giro del Lago", "Oggi"}));
  EXPECT_EQ(Column(w->m_raceList, 0), (QStringList{"No", "No", "No"}));
  EXPECT_EQ(w->m_registrationList->RowCount(), 2);
  // The selection fields of the tables were never written.
  EXPECT_EQ(test::ReadFile(pf.Table("ElencoGare")), racesBefore);
  EXPECT_EQ(test::ReadFile(pf.Table("Atleti")), athletesBefore);
}

TEST_F(IscrizioniTest, ThreeRacesOneAlreadyRegistered) {
  AddSeason();
  AddRegistration(9, 7, 2);  // Rossi is already in Alba Run
  Open();
  ChooseByBib("7");
  for (int r = 0; r < 3; ++r) ClickCell(w->m_raceList, r, 0);
  w->m_singleMailCheck->setChecked(false);
  pf.messages.Clear();
  pf.messages.Answer(true);
  Click(w->m_registerButton);  // the card questions go unanswered: no
  EXPECT_EQ(pf.messages.Texts(), (QStringList{"Gare selezionate          3\nProseguire con l'iscrizione?",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 12.50",
                                              "Atleta già iscritto alla gara\nAlba Run", "Vuoi stampare cartellino",
                                              "Importo da pagare -> Euro 17.50"}));
  EXPECT_EQ(Registrations(), (std::vector<Row>{{9, 7, 2}, {10, 7, 1}, {11, 7, 4}}));
  EXPECT_EQ(Counter(), 11);  // never at or below the table's highest
  EXPECT_TRUE(pf.transport.mails.empty());
  EXPECT_TRUE(pf.reports.Calls().empty());
}

// A desk works by keyboard alone: "Pettorale" chosen with the keyboard, the
// bib typed and Enter, Enter again on the question (Yes is its default),
// Space ticks a race, Enter registers, and the bib field is ready, empty,
// with the focus, for the next runner.
TEST_F(IscrizioniTest, ADeskRegistersByKeyboardAlone) {
  AddSeason();
  Open();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->m_singleMailCheck->setChecked(false);
  w->m_bibRadio->setFocus();
  QTest::keyClick(w->m_bibRadio, Qt::Key_Space);
  ASSERT_EQ(QApplication::focusWidget(), w->m_bibEdit);
  pf.messages.Answer(true);
  QTest::keyClicks(w->m_bibEdit, "7");
  QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_TRUE(pf.messages.Boxes()[0].yesByDefault);
  ASSERT_TRUE(w->m_racePanel->isVisible());
  QWidget* races = QApplication::focusWidget();
  ASSERT_EQ(races, w->m_raceList->view());
  QTest::keyClick(races, Qt::Key_Space);  // the first race
  QTest::keyClick(races, Qt::Key_Down);
  QTest::keyClick(races, Qt::Key_Down);
  QTest::keyClick(races, Qt::Key_Space);  // the third
  EXPECT_EQ(Column(w->m_raceList, 0), (QStringList{"Si", "No", "Si"}));
  pf.messages.Clear();
  pf.messages.Answer(true);  // Proseguire
  QTest::keyClick(races, Qt::Key_Return);
  ASSERT_FALSE(pf.messages.Boxes().empty());
  EXPECT_TRUE(pf.messages.Boxes()[0].yesByDefault);  // "Gare selezionate ...": Enter goes on
  EXPECT_EQ(Registrations().size(), 2u);
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), w->m_bibEdit);
  EXPECT_TRUE(w->m_bibEdit->isEnabled());
  EXPECT_TRUE(w->m_bibEdit->text().isEmpty());
}

// Without a mail server the registration mail starts unticked (and its
// remembered setting is left alone); with one, the mails go out in the
// background and what became of them is told in the window, not in a box
// that stops the desk.
TEST_F(IscrizioniTest, RegistrationMailNeverStopsTheDesk) {
  AddSeason();
  ASSERT_TRUE(Settings(pf.Ini()).WriteLogical("Settaggi", "MailSingoloIscritto", true).ok());
  pf.values.CSERVER = "";
  Open();
  EXPECT_FALSE(w->m_singleMailCheck->isChecked());
  EXPECT_FALSE(w->m_groupMailCheck->isChecked());
  w.reset();
  EXPECT_TRUE(Settings(pf.Ini()).ReadLogical("SETTAGGI", "MailSingoloIscritto", false));

  pf.values.CSERVER = "127.0.0.1";
  mail::MailQueue queue(pf.transport, pf.clock, pf.dir.path());
  pf.ctx.mailQueue = &queue;
  Open();
  ASSERT_TRUE(w->m_singleMailCheck->isChecked());
  ChooseByBib("7");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Clear();
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(10)));
  EXPECT_EQ(pf.transport.mails.size(), 1u);
  // No box about the mail; the window says it went.
  for (const auto& box : pf.messages.Boxes()) EXPECT_FALSE(box.text.contains(QStringLiteral("Mail"))) << box.text.toStdString();
  QTRY_VERIFY(w->m_mailStatus->isVisible());
  QTRY_COMPARE(w->m_mailStatus->text(), QStringLiteral("Mail di iscrizione: 1 inviate"));
  w.reset();
  pf.ctx.mailQueue = nullptr;
}

TEST_F(IscrizioniTest, NothingTickedOrNotConfirmedWritesNothing) {
  AddSeason();
  Open();
  ChooseByBib("7");
  pf.messages.Clear();
  Click(w->m_registerButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Non è stata seleziona alcuna gara"});
  EXPECT_TRUE(w->m_racePanel->isVisible());  // still choosing
  ClickCell(w->m_raceList, 1, 0);
  pf.messages.Clear();
  pf.messages.Answer(false);
  Click(w->m_registerButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Gare selezionate          1\nProseguire con l'iscrizione?"});
  EXPECT_TRUE(Registrations().empty());
  // Not even the counter is written.
  EXPECT_FALSE(fs::exists(pf.Ini()));
  // The desk is back to waiting with nothing ticked.
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_TRUE(w->TickedRaces().empty());
  // "Annulla" does the same.
  ChooseByBib("70");
  ClickCell(w->m_raceList, 0, 0);
  Click(w->m_cancelButton);
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_FALSE(w->m_cardBox->isVisible());
  EXPECT_TRUE(w->TickedRaces().empty());
  EXPECT_TRUE(w->m_pages->isTabEnabled(2));
  EXPECT_TRUE(Registrations().empty());
}

TEST_F(IscrizioniTest, NoRaceToRunToday) {
  AddRace(3, "Ieri", kYesterday, 7);
  AddAthlete(7, "Rossi Mario", "7", "");
  Open();
  ChooseByBib("7");
  EXPECT_EQ(pf.messages.Texts().back(), "Alla data attuale non esistono gare a cui iscriversi");
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_FALSE(w->m_cardBox->isVisible());
  EXPECT_TRUE(w->m_pages->isTabEnabled(1));
}

TEST_F(IscrizioniTest, MailOnlyToTheAthletesOwnAddressWithTheBodyFile) {
  AddSeason();
  AddAthlete(30, "Due Indirizzi", "30", "", "a@example.it, b@example.it");
  test::WriteFile(pf.dir / "corpo.txt", "Grazie per esserti iscritto.\n");
  test::WriteFile(pf.dir / "fine.txt", "Lo staff\n");
  Settings s(pf.Ini());
  ASSERT_TRUE(s.WriteText("FILES", "cFileBodyIscr", "corpo.txt").ok());
  ASSERT_TRUE(s.WriteText("FILES", "cFileBottomIscr", "fine.txt").ok());
  Open();
  // An athlete without an address: told, no mail, the registration stands.
  Click(w->m_wristbandRadio);
  pf.messages.Answer(true);
  Enter(w->m_wristbandEdit, "W21");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Clear();
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  EXPECT_TRUE(pf.messages.Texts().contains(
      "L'atleta Verdi Bruno non ha un indirizzo mail: la mail di iscrizione non è stata inviata."))
      << pf.messages.Texts().join("|").toStdString();
  EXPECT_TRUE(pf.transport.mails.empty());
  // A list of addresses in the athlete's field reaches nobody.
  ChooseByBib("30");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Clear();
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  EXPECT_TRUE(pf.messages.Texts().contains(
      "L'indirizzo mail dell'atleta Due Indirizzi non è un solo indirizzo: la mail di iscrizione non è stata inviata."));
  EXPECT_TRUE(pf.transport.mails.empty());
  EXPECT_EQ(Registrations().size(), 2u);
  // The single page's mail carries the body file in place of the composed text.
  ChooseByBib("70");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  EXPECT_EQ(pf.transport.mails[0].recipients, std::vector<std::string>{"ugo@example.it"});
  EXPECT_EQ(Lf(pf.transport.mails[0].body), "Grazie per esserti iscritto.\nLo staff\n");
}

// ---------------------------------------------------------------- groups page

TEST_F(IscrizioniTest, TickingTheAthletesOfAGroup) {
  AddSeason();
  Open();
  w->m_pages->setCurrentIndex(1);
  w->m_groupList->SetCurrentRow(1);  // Runners Elsa
  EXPECT_EQ(Column(w->m_groupAthleteList, 1),
            (QStringList{"Settanta Ugo", "Bianchi Anna", "Verdi Bruno", "Neri Carla"}));
  // Wristband mode: Neri has none.
  ClickCell(w->m_groupAthleteList, 3, 0);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_EQ(pf.messages.Boxes()[0].title, "Attenzione");
  EXPECT_EQ(pf.messages.Boxes()[0].text, "L'atleta privo di bracciale");
  EXPECT_FALSE(w->m_racePanel->isVisible());
  ClickCell(w->m_groupAthleteList, 1, 0);
  EXPECT_EQ(w->TickedAthletes(), std::set<long long>{20});
  // Busy: the race panel with the group's buttons; the group, the mode and the other pages wait.
  EXPECT_TRUE(w->m_racePanel->isVisible());
  EXPECT_TRUE(w->m_registerGroupButton->isVisible());
  EXPECT_FALSE(w->m_registerButton->isVisible());
  EXPECT_FALSE(w->m_groupList->isEnabled());
  EXPECT_FALSE(w->m_groupBibRadio->isEnabled());
  EXPECT_FALSE(w->m_pages->isTabEnabled(0));
  EXPECT_FALSE(w->m_pages->isTabEnabled(2));
  ClickCell(w->m_groupAthleteList, 1, 0);  // unticked again: free
  EXPECT_TRUE(w->TickedAthletes().empty());
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_TRUE(w->m_groupBibRadio->isEnabled());
  EXPECT_TRUE(w->m_pages->isTabEnabled(0));

  // The header with the first unticked: all who have a wristband, one alert for each who has not.
  pf.messages.Clear();
  ClickHeader(w->m_groupAthleteList, 0);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"L'atleta privo di bracciale"});
  EXPECT_EQ(w->TickedAthletes(), (std::set<long long>{70, 20, 21}));
  EXPECT_EQ(Column(w->m_groupAthleteList, 0), (QStringList{"Si", "Si", "Si", "No"}));
  // With the first ticked: all unticked, no alert.
  pf.messages.Clear();
  ClickHeader(w->m_groupAthleteList, 0);
  EXPECT_TRUE(pf.messages.Boxes().empty());
  EXPECT_TRUE(w->TickedAthletes().empty());
  EXPECT_EQ(w->m_groupAthleteList->CurrentRow(), 0);
  // Bib mode: Verdi has no bib.
  Click(w->m_groupBibRadio);
  ClickHeader(w->m_groupAthleteList, 0);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"L'atleta privo di pettorale"});
  EXPECT_EQ(w->TickedAthletes(), (std::set<long long>{70, 20, 22}));
  // "Annulla" unticks the races only.
  ClickCell(w->m_raceList, 0, 0);
  Click(w->m_cancelGroupButton);
  EXPECT_TRUE(w->TickedRaces().empty());
  EXPECT_EQ(w->TickedAthletes().size(), 3u);
  EXPECT_TRUE(w->m_racePanel->isVisible());
}

TEST_F(IscrizioniTest, AGroupWithoutAthletesAndAFolderWithoutGroups) {
  AddGroup(9, "Vuoto");
  Open();
  w->m_pages->setCurrentIndex(1);
  EXPECT_EQ(w->m_groupAthleteList->RowCount(), 0);
  ClickHeader(w->m_groupAthleteList, 0);
  EXPECT_TRUE(w->TickedAthletes().empty());
  EXPECT_FALSE(w->m_racePanel->isVisible());
  w.reset();
  // Without any group, athletes of no group are not a group's athletes.
  test::RaceFolder empty;
  empty.Add("Atleti", {{"ID_ATLETA", Value(1)}, {"NOMINATIVO", Value("Senza gruppo")}, {"BRACCIALE", Value("W1")}});
  Iscrizioni bare(empty.ctx);
  EXPECT_EQ(bare.m_groupList->RowCount(), 0);
  EXPECT_EQ(bare.m_groupAthleteList->RowCount(), 0);
}

TEST_F(IscrizioniTest, AGroupRunTwoAthletesTwoRacesOneAlreadyRegistered) {
  AddSeason();
  AddRegistration(4, 20, 1);  // Bianchi is already in Giro del Lago
  Open();
  w->m_pages->setCurrentIndex(1);
  w->m_groupList->SetCurrentRow(1);
  ClickCell(w->m_groupAthleteList, 0, 0);  // Settanta
  ClickCell(w->m_groupAthleteList, 1, 0);  // Bianchi
  pf.messages.Clear();
  Click(w->m_registerGroupButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Non è stata seleziona alcuna gara"});
  ClickCell(w->m_raceList, 0, 0);  // Giro del Lago
  ClickCell(w->m_raceList, 1, 0);  // Alba Run
  // "No" keeps everything as it is.
  pf.messages.Clear();
  pf.messages.Answer(false);
  Click(w->m_registerGroupButton);
  EXPECT_TRUE(Registrations().size() == 1u);
  EXPECT_EQ(w->TickedRaces().size(), 2u);
  EXPECT_EQ(w->TickedAthletes().size(), 2u);
  EXPECT_TRUE(w->m_racePanel->isVisible());

  pf.messages.Clear();
  pf.messages.Answer(true);
  pf.messages.Answer(false);
  pf.messages.Answer(false);
  pf.messages.Answer(true);  // the card of the third
  Click(w->m_registerGroupButton);
  EXPECT_EQ(pf.messages.Texts(), (QStringList{"Gare selezionate          2\nProseguire con l'iscrizione?",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 12.50",
                                              "Bianchi Anna Atleta già iscritto alla gara\nGiro del Lago",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 20.50",
                                              "Vuoi stampare cartellino", "Importo da pagare -> Euro 28.50"}));
  EXPECT_EQ(Registrations(), (std::vector<Row>{{4, 20, 1}, {5, 70, 1}, {6, 70, 2}, {7, 20, 2}}));
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  EXPECT_EQ(pf.reports.Calls()[0].Find("ATLETI")->Column("NOMINATIVO"), std::vector<std::string>{"Bianchi Anna"});
  // The group's mail: the composed text with the group's name.
  ASSERT_EQ(pf.transport.mails.size(), 3u);
  EXPECT_NE(Lf(pf.transport.mails[0].body).find("\nGruppo: Runners Elsa"), std::string::npos);
  EXPECT_EQ(pf.transport.mails[2].recipients, std::vector<std::string>{"anna@example.it"});
  // Free again.
  EXPECT_TRUE(w->TickedAthletes().empty());
  EXPECT_TRUE(w->TickedRaces().empty());
  EXPECT_FALSE(w->m_racePanel->isVisible());
  EXPECT_TRUE(w->m_groupList->isEnabled());
  EXPECT_TRUE(w->m_pages->isTabEnabled(0));
  EXPECT_EQ(w->m_groupList->CurrentRow(), 0);
  EXPECT_EQ(Column(w->m_groupAthleteList, 1), QStringList{"Rossi Mario"});
}

TEST_F(IscrizioniTest, TheTicksOfOneDeskAreNotAnotherDesks) {
  AddSeason();
  Open();
  Iscrizioni other(pf.ctx);
  other.show();
  ChooseByBib("7");
  ClickCell(w->m_raceList, 0, 0);
  other.m_pages->setCurrentIndex(1);
  other.m_groupList->SetCurrentRow(1);
  ClickCell(other.m_groupAthleteList, 0, 0);
  ClickCell(other.m_raceList, 1, 0);
  EXPECT_EQ(w->TickedRaces(), std::set<long long>{1});
  EXPECT_EQ(other.TickedRaces(), std::set<long long>{2});
  EXPECT_EQ(Column(other.m_raceList, 0), (QStringList{"No", "Si", "No"}));
  // Each desk registers for its own races only.
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  pf.messages.Answer(true);
  Click(other.m_registerGroupButton);
  EXPECT_EQ(Registrations(), (std::vector<Row>{{2, 7, 1}, {3, 70, 2}}));
}

// ---------------------------------------------------------------- list page

TEST_F(IscrizioniTest, DeletingTheSelectedRegistrationsDeletesExactlyThose) {
  AddSeason();
  for (long long id = 1; id <= 5; ++id) AddRegistration(id * 10, 7, id <= 3 ? 1 : 2);
  Open();
  w->m_pages->setCurrentIndex(2);
  ui::DBBrowse* list = w->m_registrationList;
  ASSERT_EQ(list->RowCount(), 5);
  // No row selected.
  list->view()->clearSelection();
  emit list->KeyDown(ui::DBBrowse::kKeyDelete);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Non è stata selezionata alcuna riga"});
  // Rows 2 and 4 (by race: 10, 20, 30, 40, 50): "No" keeps them.
  auto select = [&] {
    list->view()->clearSelection();
    list->view()->selectionModel()->select(list->view()->model()->index(1, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    list->view()->selectionModel()->select(list->view()->model()->index(3, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  select();
  pf.messages.Clear();
  pf.messages.Answer(false);
  QTest::keyClick(list->view(), Qt::Key_Delete);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi cancellare le righe selezionate?"});
  EXPECT_EQ(Registrations().size(), 5u);
  select();
  pf.messages.Answer(true);
  QTest::keyClick(list->view(), Qt::Key_Delete);
  EXPECT_EQ(Registrations(), (std::vector<Row>{{10, 7, 1}, {30, 7, 1}, {50, 7, 2}}));
  EXPECT_EQ(list->RowCount(), 3);
  EXPECT_EQ(list->CurrentRow(), 0);
  // The deleted records stay, blanked, until the archive is compacted; a
  // new registration goes after them.
  std::string out;
  ASSERT_EQ(test::RunPython(pf.dir.path(), R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'Archivi/Iscritti.Dbf'), encoding='cp1252', load=True)
print(len(t.records), len(t.deleted), [r['ID_ISCRIZI'] for r in t.deleted], [r['NOMEATLETA'] for r in t.deleted])
)PY",
                                &out),
            0)
      << out;
  EXPECT_EQ(out, "3 2 [None, None] ['', '']\n");
  w->m_pages->setCurrentIndex(0);
  ChooseByBib("70");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  Dataset ds(pf.archive, pf.Table("Iscritti"));
  ASSERT_TRUE(ds.Open().ok());
  ds.GoBottom();
  EXPECT_EQ(ds.RecNo(), 6u);
  EXPECT_EQ(ds.Integer("ID_ISCRIZI"), 51);
}

TEST_F(IscrizioniTest, ARowDeletedByAnotherDeskMeanwhileIsLeftAlone) {
  AddSeason();
  for (long long id = 1; id <= 3; ++id) AddRegistration(id, 7, 1);
  Open();
  ui::DBBrowse* list = w->m_registrationList;
  list->view()->selectAll();
  // Another desk deletes the second registration while this list shows it.
  {
    Archive other(Env::Default(), &pf.clock);
    Dataset ds(other, pf.Table("Iscritti"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(2).ok());
    ASSERT_TRUE(ds.Delete().ok());
  }
  pf.messages.Answer(true);
  emit list->KeyDown(ui::DBBrowse::kKeyDelete);
  EXPECT_TRUE(Registrations().empty());
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi cancellare le righe selezionate?"});
}

TEST_F(IscrizioniTest, TheRightButtonPrintsTheCardOfThatRow) {
  AddSeason();
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(8)}, {"ID_ATLETA", Value(70)}, {"ID_GARA", Value(3)},
                      {"NOMEATLETA", Value("Settanta Ugo")}, {"NOMEGARA", Value("Ieri")}, {"PETTORALE", Value("70")}});
  AddRegistration(9, 7, 1);
  Open();
  w->m_pages->setCurrentIndex(2);
  ui::DBBrowse* list = w->m_registrationList;
  const int row = RowWith(list, 1, "Settanta Ugo");
  emit list->view()->customContextMenuRequested(list->view()->visualRect(list->view()->model()->index(row, 1)).center());
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "CartellinoPettorale");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Iscrizioni\\Cartellino_8.pdf");
  EXPECT_EQ(call.Find("ISCRITTI")->Current("ID_ISCRIZI"), "8");
  EXPECT_EQ(call.Find("ISCRITTI")->rows.size(), 2u);  // from the list: not filtered
  // Its race is yesterday's, found all the same.
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("NOME"), std::vector<std::string>{"Ieri"});
  EXPECT_EQ(call.Find("ATLETI")->Column("NOMINATIVO"), std::vector<std::string>{"Settanta Ugo"});
  // Afterwards the race list shows today and later again, by name.
  EXPECT_EQ(Column(w->m_raceList, 1), (QStringList{"Alba Run", "Giro del Lago", "Oggi"}));
  EXPECT_EQ(list->RowCount(), 2);
}

TEST_F(IscrizioniTest, PrintingTheListOfRegistrations) {
  AddSeason();
  Open();
  w->m_pages->setCurrentIndex(2);
  Click(w->m_printButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare per la gara selezionata"});
  EXPECT_TRUE(pf.reports.Calls().empty());
  w.reset();
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(1)}, {"ID_ATLETA", Value(20)}, {"ID_GARA", Value(2)},
                      {"ID_GRUPPO", Value(5)}, {"NOMEATLETA", Value("Bianchi Anna")}, {"NOMEGARA", Value("Alba Run")}});
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(2)}, {"ID_ATLETA", Value(7)}, {"ID_GARA", Value(1)},
                      {"ID_GRUPPO", Value(3)}, {"NOMEATLETA", Value("Rossi Mario")}, {"NOMEGARA", Value("Giro del Lago")}});
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(3)}, {"ID_ATLETA", Value(70)}, {"ID_GARA", Value(3)},
                      {"ID_GRUPPO", Value(5)}, {"NOMEATLETA", Value("Settanta Ugo")}, {"NOMEGARA", Value("Ieri")}});
  Open();
  w->m_pages->setCurrentIndex(2);
  Click(w->m_listFilterCheck);
  QLineEdit* cell = w->m_registrationList->FilterCell(1);
  cell->setText("a");
  emit cell->editingFinished();
  // The filter row: every name holds an "a"; one ends with it.
  ASSERT_EQ(w->m_registrationList->RowCount(), 3);
  cell->setText("Rossi");
  emit cell->editingFinished();
  ASSERT_EQ(w->m_registrationList->RowCount(), 1);
  cell->setText("%a");
  emit cell->editingFinished();
  ASSERT_EQ(Column(w->m_registrationList, 1), (QStringList{"Bianchi Anna"}));
  cell->clear();
  emit cell->editingFinished();
  EXPECT_EQ(Column(w->m_registrationList, 1), (QStringList{"Rossi Mario", "Bianchi Anna", "Settanta Ugo"}));
  w->m_registrationList->SetCurrentRow(1);  // Bianchi, of Runners Elsa
  Click(w->m_printButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "Iscrizioni");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Iscrizioni\\Iscrizioni.pdf");
  EXPECT_EQ(call.Find("ISCRITTI")->Column("NOMEATLETA"),
            (std::vector<std::string>{"Rossi Mario", "Bianchi Anna", "Settanta Ugo"}));
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("NOME"), std::vector<std::string>{"Alba Run"});
  EXPECT_EQ(call.Find("ATLETI")->Column("NOMINATIVO"), std::vector<std::string>{"Bianchi Anna"});
  EXPECT_EQ(call.Find("GRUPPI")->Column("NOME_GRUPP"), std::vector<std::string>{"Runners Elsa"});
  // Afterwards: races of today and later by name, every group, the same registration current.
  EXPECT_EQ(Column(w->m_raceList, 1), (QStringList{"Alba Run", "Giro del Lago", "Oggi"}));
  EXPECT_EQ(w->m_groupList->RowCount(), 2);
  EXPECT_EQ(w->m_registrationList->CurrentRow(), 1);
}

TEST_F(IscrizioniTest, ClosingRemembersTheMailBoxes) {
  Open();
  w->m_singleMailCheck->setChecked(false);
  w->m_groupMailCheck->setChecked(true);
  w->reject();
  Settings s(pf.Ini());
  std::string raw;
  ASSERT_TRUE(s.ReadRaw("SETTAGGI", "MailSingoloIscritto", &raw));
  EXPECT_EQ(raw, ".F.");
  ASSERT_TRUE(s.ReadRaw("Settaggi", "MailGruppoIscritto", &raw));
  EXPECT_EQ(raw, ".T.");
  w = std::make_unique<Iscrizioni>(pf.ctx);
  EXPECT_FALSE(w->m_singleMailCheck->isChecked());
  EXPECT_TRUE(w->m_groupMailCheck->isChecked());
}

TEST_F(IscrizioniTest, ATableThatCannotBeOpenedIsToldAndTheWindowStillOpens) {
  AddSeason();
  fs::remove(pf.Table("Iscritti"));
  Open();
  EXPECT_TRUE(pf.messages.Texts().contains("Archivio in uso da altro Utente"));
  EXPECT_EQ(w->m_registrationList->RowCount(), 0);
  // A registration cannot be written: the desk is told which one.
  pf.messages.Clear();
  ChooseByBib("7");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Answer(true);
  Click(w->m_registerButton);
  ASSERT_FALSE(pf.messages.Texts().isEmpty());
  EXPECT_TRUE(pf.messages.Texts().back().startsWith("Iscrizione non registrata: Rossi Mario alla gara Giro del Lago\n"))
      << pf.messages.Texts().back().toStdString();
  EXPECT_TRUE(pf.transport.mails.empty());
  EXPECT_FALSE(pf.messages.Texts().join("|").contains("Importo"));
}

// ---------------------------------------------------------------- the real engine and mail server

TEST_F(IscrizioniTest, TheCardPrintsToPdfAndTheMailReachesTheServer) {
  AddSeason();
  pf.CopyTemplates();
  report::ScriptedReportUi reportUi;
  QtReportEngine engine(pf.ctx, &reportUi);
  pf.ctx.reports = &engine;
  test::ServerMail server(pf.values, pf.messages, pf.clock, pf.dir.path());
  ASSERT_TRUE(server.Started());
  pf.ctx.mailer = &server.mailer();

  Open();
  pf.messages.Answer(true);
  Enter(w->m_wristbandEdit, "W70");
  ClickCell(w->m_raceList, 0, 0);
  pf.messages.Answer(true);  // Proseguire
  pf.messages.Answer(true);  // the card
  Click(w->m_registerButton);
  const std::string pdf = pf.dir / "PDF/Iscrizioni/Cartellino_2.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::PdfInfo(pdf)["Title"], "Cartellino e pettorale");
  EXPECT_EQ(test::PdfInfo(pdf)["Subject"], "Settanta Ugo - Giro del Lago");
  const std::string text = test::PdfText(pdf);
  for (const char* shown : {"Settanta Ugo", "70", "Giro del Lago", "W70", "M45"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  EXPECT_EQ(reportUi.previews, 1);

  const auto received = server.Received();
  ASSERT_EQ(received.size(), 1u);
  const QJsonObject& m = received[0].json;
  EXPECT_EQ(m["subject"].toString(), "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026");
  ASSERT_EQ(m["rcpt_tos"].toArray().size(), 1);
  EXPECT_EQ(m["rcpt_tos"].toArray()[0].toString(), "ugo@example.it");
  EXPECT_EQ(Lf(m["body"].toString().toStdString()),
            "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026\n\n"
            "Nominativo: Settanta Ugo\nData iscrizione: 17-05-2026\nOra iscrizione: 10:11:12\n"
            "Pettorale: 70\nBracciale: W70\nCategoria: M45\nGruppo: Runners Elsa");
}

// "Esporta" writes the registrations the list shows: its filter, its order.
TEST_F(IscrizioniTest, ExportWritesTheRegistrationsAsTheListShowsThem) {
  AddSeason();
  Open();
  w->m_pages->setCurrentIndex(2);
  Click(w->m_exportButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da esportare"});
  EXPECT_TRUE(pf.files.Requests().empty());
  w.reset();
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(1)}, {"ID_GARA", Value(2)}, {"NOMEATLETA", Value("Bianchi Anna")},
                      {"NOMEGARA", Value("Alba Run")}, {"QUOTAISCR", Value(8.5)}, {"PAGATOISCR", Value(true)},
                      {"DATAISCR", Value(Date{2026, 5, 2})}});
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(2)}, {"ID_GARA", Value(1)}, {"NOMEATLETA", Value("Rossi Mario")},
                      {"NOMEGARA", Value("Giro del Lago")}, {"QUOTAISCR", Value(12.5)}});
  pf.Add("Iscritti", {{"ID_ISCRIZI", Value(3)}, {"ID_GARA", Value(3)}, {"NOMEATLETA", Value("Settanta Ugo")},
                      {"NOMEGARA", Value("Ieri")}});
  Open();
  w->m_pages->setCurrentIndex(2);
  Click(w->m_listFilterCheck);
  QLineEdit* cell = w->m_registrationList->FilterCell(1);
  cell->setText("i");  // not Settanta Ugo
  emit cell->editingFinished();
  ASSERT_EQ(w->m_registrationList->RowCount(), 2);  // by race: Rossi Mario, Bianchi Anna
  const std::string out = pf.dir / "iscrizioni.csv";
  pf.files.Answer(QString::fromStdString(out));
  pf.messages.Clear();
  Click(w->m_exportButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Iscrizioni.csv");
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Esportazione completata:\n" + QString::fromStdString(out)});
  EXPECT_EQ(test::ReadFile(out),
            "\xEF\xBB\xBF"
            "Denominazione gara;Nome iscritto;Quota iscrizione;Pagato;Pettorale;Bracciale;Data iscrizione;Ora iscrizione\r\n"
            "Giro del Lago;Rossi Mario;12,50;No;;;;\r\n"
            "Alba Run;Bianchi Anna;8,50;Si;;;02/05/2026;\r\n");
}

// On race morning a runner registers and pays later: "Quota pagata"
// unticked stores the registration as still to pay (and is ticked again
// for the next runner); the list marks it paid afterwards, and the cash of
// the race counts and prints what was taken and what is still to take.
TEST_F(IscrizioniTest, ARegistrationPaidLaterAndTheCashOfTheRace) {
  AddSeason();
  Open();
  w->m_singleMailCheck->setChecked(false);
  ChooseByBib("7");
  EXPECT_TRUE(w->m_paidCheck->isChecked());
  ClickCell(w->m_raceList, RowWith(w->m_raceList, 1, "Oggi"), 0);
  Click(w->m_paidCheck);
  pf.messages.Clear();
  pf.messages.Answer(true);   // Proseguire
  pf.messages.Answer(false);  // no card
  Click(w->m_registerButton);
  EXPECT_EQ(pf.messages.Texts().last(), "Importo da pagare -> Euro 5.00\nQuota da pagare in seguito");
  EXPECT_TRUE(w->m_paidCheck->isChecked()) << "the next runner starts paid";
  ChooseByBib("70");
  ClickCell(w->m_raceList, RowWith(w->m_raceList, 1, "Oggi"), 0);
  pf.messages.Answer(true);
  pf.messages.Answer(false);
  Click(w->m_registerButton);

  w->m_pages->setCurrentIndex(2);
  ui::DBBrowse* list = w->m_registrationList;
  ASSERT_EQ(list->RowCount(), 2);
  EXPECT_EQ(Column(list, 3), (QStringList{"No", "Si"}));
  // The cash opens on today's race.
  EXPECT_TRUE(w->m_cashRaceCombo->currentText().startsWith("Oggi"));
  EXPECT_EQ(w->m_cashLabel->text(), "Iscritti: 2  ·  Pagate: 1, € 5,00  ·  Da pagare: 1, € 5,00  ·  Totale € 10,00");

  // Printed: that race's registrations and the figures the template reads.
  Click(w->m_cashPrintButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "RiepilogoCassa");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Iscrizioni\\Cassa_4.pdf");
  EXPECT_EQ(call.Find("ISCRITTI")->Column("ID_GARA"), (std::vector<std::string>{"4", "4"}));
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("NOME"), std::vector<std::string>{"Oggi"});
  const std::vector<std::pair<std::string, std::string>> figures = {
      {"CASSA_GARA", "Oggi"},        {"CASSA_DATA", "17-05-2026"},   {"CASSA_ISCRITTI", "2"},
      {"CASSA_PAGATI", "1"},         {"CASSA_IMPPAGATI", "5,00"},    {"CASSA_NONPAGATI", "1"},
      {"CASSA_IMPNONPAG", "5,00"},   {"CASSA_TOTALE", "10,00"},      {"CASSA_DAPAGARE", "si"}};
  EXPECT_EQ(call.request.values, figures);

  // Paid at last: the row, the file and the cash say so.
  list->view()->clearSelection();
  list->view()->selectionModel()->select(list->view()->model()->index(0, 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
  Click(w->m_markPaidButton);
  EXPECT_EQ(Column(list, 3), (QStringList{"Si", "Si"}));
  Dataset ds(pf.archive, pf.Table("Iscritti"));
  ASSERT_TRUE(ds.Open().ok());
  ds.GoTop();
  EXPECT_TRUE(ds.Logical("PAGATOISCR"));
  EXPECT_EQ(w->m_cashLabel->text(), "Iscritti: 2  ·  Pagate: 2, € 10,00  ·  Da pagare: 0, € 0,00  ·  Totale € 10,00");
  // Another race chosen: its own cash.
  w->m_cashRaceCombo->setCurrentIndex(w->m_cashRaceCombo->findData(1LL));
  EXPECT_EQ(w->m_cashLabel->text(), "Iscritti: 0  ·  Pagate: 0, € 0,00  ·  Da pagare: 0, € 0,00  ·  Totale € 0,00");
  EXPECT_FALSE(w->m_cashPrintButton->isEnabled());
}

// A runner not in the registry: the bib typed and not found goes into the
// short form, and one "Iscrivi" adds him and registers him.
TEST_F(IscrizioniTest, ARunnerNotInTheRegistryIsAddedAndRegisteredInOneStep) {
  AddSeason();
  Open();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->m_singleMailCheck->setChecked(false);
  Click(w->m_bibRadio);
  Enter(w->m_bibEdit, "321");
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Pettorale non trovato"});
  QTest::keyClicks(w->m_bibEdit, "321");
  bool seen = false;
  test::WhenModal<NuovoIscritto>(
      [](NuovoIscritto* d) {
        EXPECT_EQ(d->m_bibEdit->text(), "321");
        EXPECT_TRUE(d->m_raceCombo->isEnabled());
        // Races of today and later, the soonest first.
        ASSERT_EQ(d->m_raceCombo->count(), 3);
        EXPECT_TRUE(d->m_raceCombo->itemText(0).startsWith("Oggi"));
        QTest::keyClicks(d->m_nameEdit, "Gialli Teo");
        d->m_sexCombo->setCurrentText("M");
        QTest::keyClicks(d->m_yearEdit, "1970");
        d->m_groupCombo->setCurrentText("Runners Elsa");
        d->m_bibEdit->setText("70");  // Settanta's
        QTest::keyClick(d->m_nameEdit, Qt::Key_Return);
        EXPECT_TRUE(d->isVisible());
        EXPECT_EQ(d->m_problemLabel->text(), "Pettorale 70 già assegnato a Settanta Ugo");
        // The form's own focus: on this platform a modal form may not become the active window.
        EXPECT_EQ(d->focusWidget(), d->m_bibEdit);
        d->m_bibEdit->setText("321");
        d->m_paidCheck->setChecked(false);
        QTest::mouseClick(d->m_registerButton, Qt::LeftButton);
      },
      &seen);
  pf.messages.Clear();
  pf.messages.Answer(false);  // no card
  Click(w->m_newAthleteButton);
  ASSERT_TRUE(seen);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Vuoi stampare cartellino"});
  EXPECT_EQ(w->m_deskStatus->text(), "Iscritto: Gialli Teo a Oggi, pettorale 321, quota € 5,00 da pagare");
  ASSERT_EQ(Registrations().size(), 1u);
  EXPECT_EQ(Registrations()[0].gara, 4);
  Dataset atleti(pf.archive, pf.Table("Atleti"));
  ASSERT_TRUE(atleti.Open().ok());
  ASSERT_TRUE(atleti.GoTo(6).ok());  // after the season's five
  EXPECT_EQ(atleti.Text("NOMINATIVO"), "Gialli Teo");
  EXPECT_EQ(atleti.Integer("ID_GRUPPO"), 5);
  EXPECT_EQ(atleti.Integer("ID_ATLETA"), Registrations()[0].atleta);
  // The desk waits for the next runner, and the new one is found by his bib.
  EXPECT_EQ(w->focusWidget(), w->m_bibEdit);
  ChooseByBib("321");
  EXPECT_EQ(w->m_nameEdit->text(), "Gialli Teo");
}

}  // namespace
}  // namespace cm
