// The main window's "Iscrizioni" opens the registrations window, modally;
// and a race morning on the demo season as a new user meets it: one athlete
// by bib for two races with mail and card, three of a group by wristband
// for one race, the list printed, one registration deleted. The cards and
// the list are PDFs read by poppler, the mails reach the SMTP test server.

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QHeaderView>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <map>
#include <set>

#include "app/start.h"
#include "mail/curltransport.h"
#include "mail/mailer.h"
#include "registrations/iscrizioni.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/races/racewindows.h"
#include "tests/support/demoprogram.h"
#include "tests/support/servermail.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "testsupport.h"
#include "tools/installer.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

TEST(StartRegistrationsTest, IscrizioniOpensTheRegistrationsWindow) {
  test::ProgramFolder pf;
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_registrationsButton->isEnabled());
  QString title;
  bool modal = false;
  EXPECT_TRUE(test::ClickOpensModal<Iscrizioni>(w.m_registrationsButton, [&](Iscrizioni& reg) {
    title = reg.windowTitle();
    modal = reg.isModal();
  }));
  EXPECT_EQ(title, QStringLiteral("Iscrizione alla gara"));
  EXPECT_TRUE(modal);
}

int RowWith(ui::DBBrowse* list, int column, const QString& text) {
  for (int r = 0; r < list->RowCount(); ++r)
    if (list->CellText(r, column) == text) return r;
  return -1;
}

void ClickCell(ui::DBBrowse* list, int row, int column) {
  QTableView* v = list->view();
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, column)).center());
}

struct DemoAthlete {
  long long id;
  std::string name, bib, wristband, email;
  long long group;
};

TEST(StartRegistrationsTest, ARaceMorningOnTheDemoSeason) {
  FixedClock clock{Date{2026, 5, 17}, "08:15:00"};
  test::DemoProgram demo(clock);
  ASSERT_TRUE(demo.installed);
  const std::string& root = demo.root;
  Archive& archive = demo.archive;
  // The demo's athletes: one with a bib and an address for the single
  // page, and a group with three members who have a wristband and an address.
  std::vector<DemoAthlete> athletes;
  {
    Dataset ds(archive, root + "/Archivi/Atleti.dbf");
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      athletes.push_back({ds.Integer("ID_ATLETA"), ds.Text("NOMINATIVO"), ds.Text("PETTORALE"), ds.Text("BRACCIALE"),
                          ds.Text("EMAIL"), ds.Integer("ID_GRUPPO")});
  }
  std::map<long long, std::vector<DemoAthlete>> byGroup;
  for (const auto& a : athletes)
    if (!a.wristband.empty() && !a.email.empty() && a.group != 0) byGroup[a.group].push_back(a);
  const long long groupId = byGroup.begin()->first;
  ASSERT_GE(byGroup.begin()->second.size(), 3u);
  const std::vector<DemoAthlete> trio(byGroup.begin()->second.begin(), byGroup.begin()->second.begin() + 3);
  const DemoAthlete* single = nullptr;
  for (const auto& a : athletes)
    if (!a.bib.empty() && !a.email.empty() && a.group != groupId) {
      single = &a;
      break;
    }
  ASSERT_NE(single, nullptr);

  ui::ScriptedMessages& messages = demo.messages;
  AppValues& values = demo.values;
  values.LMAILCHECKERROR = false;
  values.CFROM = "iscrizioni@corrimeta.test";
  test::ServerMail server(values, messages, clock, root);
  ASSERT_TRUE(server.Started());
  ui::AppContext& ctx = demo.ctx;
  ctx.mailer = &server.mailer();

  Start start(ctx);
  start.show();
  const QString race1 = QStringLiteral("Corri a Monteriggioni");
  const QString race2 = QStringLiteral("Notturna del Borgo");
  int listBefore = 0, listAfter = 0, listAfterDelete = 0;
  QString deletedName;
  bool seen = false;
  test::WhenModal<Iscrizioni>(
      [&](Iscrizioni* w) {
        listBefore = w->m_registrationList->RowCount();
        // ---- one athlete by bib, two races, mail and both cards.
        QTest::mouseClick(w->m_bibRadio, Qt::LeftButton, {}, QPoint(6, w->m_bibRadio->height() / 2));
        ASSERT_TRUE(w->m_bibEdit->isEnabled());
        messages.Answer(true);
        w->m_bibEdit->setFocus();
        QTest::keyClicks(w->m_bibEdit, QString::fromStdString(single->bib));
        QTest::keyClick(w->m_bibEdit, Qt::Key_Return);
        ASSERT_TRUE(w->m_racePanel->isVisible()) << messages.Texts().join("|").toStdString();
        EXPECT_EQ(w->m_nameEdit->text().toStdString(), single->name);
        ClickCell(w->m_raceList, RowWith(w->m_raceList, 1, race1), 0);
        ClickCell(w->m_raceList, RowWith(w->m_raceList, 1, race2), 0);
        messages.Answer(true);  // Proseguire
        messages.Answer(true);  // card
        messages.Answer(true);  // card
        QTest::mouseClick(w->m_registerButton, Qt::LeftButton);
        EXPECT_FALSE(w->m_racePanel->isVisible());

        // ---- three athletes of a group by wristband, one race, mail, no cards.
        w->m_pages->setCurrentIndex(1);
        int groupRow = -1;
        for (int r = 0; r < w->m_groupList->RowCount() && groupRow < 0; ++r) {
          w->m_groupList->SetCurrentRow(r);
          if (w->oDbfGruppi.Integer("ID_GRUPPO") == groupId) groupRow = r;
        }
        ASSERT_GE(groupRow, 0);
        ASSERT_TRUE(w->m_groupWristbandRadio->isChecked());
        for (const auto& a : trio) {
          const int row = RowWith(w->m_groupAthleteList, 1, QString::fromStdString(a.name));
          ASSERT_GE(row, 0) << a.name;
          ClickCell(w->m_groupAthleteList, row, 0);
        }
        ASSERT_EQ(w->TickedAthletes().size(), 3u);
        ClickCell(w->m_raceList, RowWith(w->m_raceList, 1, race1), 0);
        messages.Answer(true);  // Proseguire; the card questions: no
        QTest::mouseClick(w->m_registerGroupButton, Qt::LeftButton);
        EXPECT_TRUE(w->TickedAthletes().empty());

        // ---- the list, printed; then one of the new registrations deleted.
        w->m_pages->setCurrentIndex(2);
        listAfter = w->m_registrationList->RowCount();
        QTest::mouseClick(w->m_printButton, Qt::LeftButton);
        const int row = RowWith(w->m_registrationList, 1, QString::fromStdString(trio[2].name));
        ASSERT_GE(row, 0);
        deletedName = w->m_registrationList->CellText(row, 1);
        w->m_registrationList->SetCurrentRow(row);
        messages.Answer(true);
        QTest::keyClick(w->m_registrationList->view(), Qt::Key_Delete);
        listAfterDelete = w->m_registrationList->RowCount();
      },
      &seen);
  QTest::mouseClick(start.m_registrationsButton, Qt::LeftButton);
  ASSERT_TRUE(seen);
  const std::string told = messages.Texts().join("|").toStdString();
  EXPECT_EQ(listAfter, listBefore + 5) << told;
  EXPECT_EQ(listAfterDelete, listAfter - 1) << told;
  EXPECT_EQ(told.find("non registrata"), std::string::npos) << told;

  // The registrations as the file holds them now.
  std::multiset<std::pair<long long, std::string>> made;
  {
    Dataset isc(archive, root + "/Archivi/Iscritti.Dbf");
    ASSERT_TRUE(isc.Open().ok());
    for (isc.GoTop(); !isc.Eof(); isc.Skip())
      if (isc.DateOf("DATAISCR") == clock.Today() && isc.Text("ORAISCR") == "08:15:00")
        made.insert({isc.Integer("ID_ATLETA"), isc.Text("NOMEGARA")});
  }
  EXPECT_EQ(made, (std::multiset<std::pair<long long, std::string>>{{single->id, race1.toStdString()},
                                                                    {single->id, race2.toStdString()},
                                                                    {trio[0].id, race1.toStdString()},
                                                                    {trio[1].id, race1.toStdString()}}));

  // Two cards, each a PDF with the athlete, the bib and the race.
  std::vector<std::string> cards;
  for (const auto& e : std::filesystem::directory_iterator(root + "/PDF/Iscrizioni"))
    if (e.path().filename().string().rfind("Cartellino_", 0) == 0) cards.push_back(e.path());
  ASSERT_EQ(cards.size(), 2u) << told;
  std::set<std::string> racesOnCards;
  for (const auto& card : cards) {
    const std::string text = test::PdfText(card);
    EXPECT_NE(text.find(single->name), std::string::npos) << text;
    EXPECT_NE(text.find(single->bib), std::string::npos) << text;
    for (const QString& r : {race1, race2})
      if (text.find(r.toStdString()) != std::string::npos) racesOnCards.insert(r.toStdString());
  }
  EXPECT_EQ(racesOnCards, (std::set<std::string>{race1.toStdString(), race2.toStdString()}));
  // The list, printed before the deletion: the new registrations are in it.
  const std::string list = test::PdfText(root + "/PDF/Iscrizioni/Iscrizioni.pdf");
  for (const std::string& name : {single->name, trio[0].name, trio[2].name})
    EXPECT_NE(list.find(name), std::string::npos) << name;
  EXPECT_EQ(deletedName.toStdString(), trio[2].name);

  // The mails: two to the single athlete, one to each of the three.
  std::multiset<std::string> reached;
  for (const auto& m : server.Received()) {
    ASSERT_EQ(m.json["rcpt_tos"].toArray().size(), 1);
    reached.insert(m.json["rcpt_tos"].toArray()[0].toString().toStdString());
    EXPECT_NE(m.json["subject"].toString().indexOf(" - Iscrizione a "), -1);
  }
  EXPECT_EQ(reached, (std::multiset<std::string>{single->email, single->email, trio[0].email, trio[1].email,
                                                 trio[2].email}));
}

}  // namespace
}  // namespace cm
