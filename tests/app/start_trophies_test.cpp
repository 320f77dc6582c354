// The main window's "Premiazioni" opens the prize-giving window, modally;
// and the end of the demo season as a new user meets it: "Gestione gare" >
// "Classifiche", another trophy, "Generale" and "Gara", sorted, both
// standings printed, the clubs' tab and its print; "Premiazioni", a race
// chosen, its podiums, the ceremony's tab, the prize list printed. The PDFs
// come from the real report engine and are read by
// poppler; what they must show is worked out from Arrivi by dbfread.

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <map>
#include <sstream>

#include "app/start.h"
#include "races/elencogare.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/races/racewindows.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "tools/installer.h"
#include "trophies/premi.h"
#include "trophies/ttrofei.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// Seeds one race, StraColle with ID 2, so the prize window's race chooser has something to show
// when the button opens it.
TEST(StartTrophiesTest, PremiazioniOpensThePrizeWindow) {
  test::ProgramFolder pf;
  pf.Add("ElencoGare", {{"ID_GARA", Value(2)}, {"NOME", Value("StraColle")}});
  Start w(pf.ctx);
  w.show();
  ASSERT_TRUE(w.m_prizesButton->isEnabled());
  QString title, race;
  bool modal = false;
  // ClickOpensModal runs the callback while the dialog is up; the title, chosen race and modality
  // are copied out there and compared once it returns.
  EXPECT_TRUE(test::ClickOpensModal<Premi>(w.m_prizesButton, [&](Premi& p) {
    title = p.windowTitle();
    race = p.m_raceChooser->currentText();
    modal = p.isModal();
  }));
  EXPECT_EQ(title, QStringLiteral("Premiazioni"));
  EXPECT_EQ(race, QStringLiteral("StraColle"));
  EXPECT_TRUE(modal);
}

// Lines "a|b|c" of a checker's output, split.
std::vector<std::vector<std::string>> Lines(const std::string& out) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    size_t start = 0, bar;
    // Each bar closes one cell and the text after the last bar is the final cell, so "L|7|M|40|X"
    // gives five cells and a line without a bar gives one, which keeps l[0] valid below.
    while ((bar = line.find('|', start)) != std::string::npos) {
      cells.push_back(line.substr(start, bar - start));
      start = bar + 1;
    }
    cells.push_back(line.substr(start));
    rows.push_back(cells);
  }
  return rows;
}

void ClickRow(ui::DBBrowse* list, int row) {
  QTableView* v = list->view();
  // The click lands at the centre of column 1 of the row, in viewport coordinates as visualRect
  // returns them, so the selection changes the way a user's click would change it.
  QTest::mouseClick(v->viewport(), Qt::LeftButton, {}, v->visualRect(v->model()->index(row, 1)).center());
}

TEST(StartTrophiesTest, StandingsAndPrizeGivingOnTheDemoSeason) {
  test::TempDir dir;
  // The same fixed clock is given to the installer and to the archive below.
  FixedClock clock{Date{2026, 5, 17}, "18:30:00"};
  install::Options opt;
  opt.folder = dir / "Corrimeta";
  opt.demo = true;
  opt.resources = CORRIMETA_SOURCE_DIR "/resources";
  ASSERT_TRUE(install::LayOut(clock, opt, nullptr).ok());
  const std::string root = opt.folder;

  // The season leader of each trophy and sex, and the first registered man
  // and woman of one race, from Arrivi as dbfread reads it.
  std::string out;
  // The script works out the expected figures: for each trophy and sex, the registered athlete
  // with the most points, ties going to the higher athlete ID because (points, ID) pairs are
  // compared, so 50 points for IDs 7 and 9 gives 9; for each trophy, the club with the most
  // points, ties going to the alphabetically first name; and for each sex, the registered arrival
  // with the lowest ORD_ARRIVO in Trail dei Castagni.
  ASSERT_EQ(test::RunPython(dir.path(),
                            "import dbfread, collections\n"
                            "rows = list(dbfread.DBF('" + root + "/Archivi/Arrivi.Dbf', encoding='cp1252'))\n"
                            "tot = collections.defaultdict(int)\n"
                            "name = {}\n"
                            "for r in rows:\n"
                            "    if not r['ISCRITTO']: continue\n"
                            "    k = (r['ID_TROFEO'], r['SESSO'], r['ID_ATLETA'])\n"
                            "    tot[k] += r['PUNTEGGIO']\n"
                            "    name.setdefault(k, r['NOME_ATLET'])\n"
                            "best = {}\n"
                            "for (t, s, a), v in tot.items():\n"
                            "    if (t, s) not in best or (v, a) > best[(t, s)][:2]: best[(t, s)] = (v, a, name[(t, s, a)])\n"
                            "for (t, s), (v, a, n) in sorted(best.items()): print('L', t, s, v, n, sep='|')\n"
                            "clubs = {r['ID_GRUPPO']: r['NOME_GRUPP'].strip() for r in\n"
                            "         dbfread.DBF('" + root + "/Archivi/Gruppi.dbf', encoding='cp1252')}\n"
                            "club = collections.defaultdict(int)\n"
                            "for r in rows:\n"
                            "    if r['ISCRITTO'] and r['ID_GRUPPO']: club[(r['ID_TROFEO'], r['ID_GRUPPO'])] += r['PUNTEGGIO']\n"
                            "top = {}\n"
                            "for (t, g), v in club.items():\n"
                            "    if t not in top or v > top[t][0] or (v == top[t][0] and clubs[g] < top[t][1]):\n"
                            "        top[t] = (v, clubs[g])\n"
                            "for t, (v, n) in sorted(top.items()): print('C', t, v, n, sep='|')\n"
                            "for s in 'MF':\n"
                            "    first = min((r for r in rows if r['GARA'].strip() == 'Trail dei Castagni' and r['ISCRITTO']\n"
                            "                 and r['SESSO'] == s), key=lambda r: r['ORD_ARRIVO'])\n"
                            "    print('W', s, first['NOME_ATLET'], sep='|')\n",
                            &out),
            0)
      << out;
  std::map<std::pair<long long, std::string>, std::string> leader;  // (trophy, sex) -> name
  std::map<std::string, std::string> winner;                         // sex -> name
  std::map<long long, std::string> leadingClub;                       // trophy -> club
  // Lines whose tag and cell count don't match are ignored; L lines carry the name in their fifth
  // cell, the points sitting in the fourth.
  for (const auto& l : Lines(out)) {
    if (l[0] == "L" && l.size() == 5) leader[{std::stoll(l[1]), l[2]}] = l[4];
    if (l[0] == "W" && l.size() == 3) winner[l[1]] = l[2];
    if (l[0] == "C" && l.size() == 4) leadingClub[std::stoll(l[1])] = l[3];
  }
  // Two trophies times two sexes give four leaders; the club map is not size-checked.
  ASSERT_EQ(leader.size(), 4u) << out;
  ASSERT_EQ(winner.size(), 2u) << out;

  Archive archive{Env::Default(), &clock};
  ui::ScriptedMessages messages;
  ui::ScriptedFileDialogs files;
  AppValues values;
  values.LDESIGN = false;
  values.LMAILCHECKERROR = false;
  ui::AppContext ctx;
  ctx.programDir = root;
  ctx.archive = &archive;
  ctx.clock = &clock;
  ctx.messages = &messages;
  ctx.files = &files;
  ctx.values = &values;
  report::ScriptedReportUi reportUi;
  // A real report engine with a scripted report UI, so every print in this test writes a PDF under
  // the program folder that is read back further down.
  QtReportEngine engine(ctx, &reportUi);
  ctx.reports = &engine;

  Start start(ctx);
  start.show();
  // ---- "Gestione gare" > "Classifiche"
  std::vector<long long> trophies;
  std::map<long long, std::pair<std::string, std::string>> shownLeaders;  // trophy -> men's, women's first row
  std::map<long long, std::string> shownClub;                              // trophy -> the clubs' first row
  std::string raceName, raceFirstByPoints;
  long long raceId = 0;
  bool seenList = false, seenStandings = false;
  // The handlers are registered before the click that opens the windows: the ElencoGare handler in
  // turn registers the TTrofei one and then clicks the standings button, and the seen flags prove
  // each handler ran.
  test::WhenModal<ElencoGare>(
      [&](ElencoGare* list) {
        test::WhenModal<TTrofei>(
            [&](TTrofei* t) {
              ASSERT_EQ(t->m_trophyList->RowCount(), 2);
              for (int row : {0, 1}) {
                // Row 0 is the trophy already current; only the second pass clicks row 1, so both
                // trophies are visited in list order.
                if (row == 1) ClickRow(t->m_trophyList, 1);  // the other trophy
                const long long id = t->TrophyId();
                trophies.push_back(id);
                t->m_generalAction->trigger();
                ASSERT_GT(t->m_menList->RowCount(), 0);
                ASSERT_GT(t->m_womenList->RowCount(), 0);
                // Column 1 of the first row of each list is the name compared with the season
                // leader that dbfread computed.
                shownLeaders[id] = {t->m_menList->CellText(0, 1).toStdString(),
                                    t->m_womenList->CellText(0, 1).toStdString()};
                // Each print asks a mail question, answered no by queuing the answer just before
                // the print; the six answers are counted at the end.
                messages.Answer(false);  // no mail
                t->m_printGeneralAction->trigger();
                // The clubs' tab beside the athletes', printed too.
                QTabBar* tabs = t->m_standingsTabs->tabBar();
                // Tab 1 holds the club standings; the click back to tab 0 leaves the athletes' tab
                // current for the next trophy.
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
                EXPECT_TRUE(t->m_clubStandingsList->isVisible());
                ASSERT_GT(t->m_clubStandingsList->RowCount(), 0);
                shownClub[id] = t->m_clubStandingsList->CellText(0, 1).toStdString();
                messages.Answer(false);
                t->m_printClubsAction->trigger();
                QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
              }
              // The race standings of the second trophy's first race, by points.
              t->m_raceAction->trigger();
              t->m_byPointsAction->trigger();
              raceName = t->oDbfGare.Text("NOME");
              raceId = t->oDbfGare.Integer("ID_GARA");
              ASSERT_GT(t->m_menList->RowCount(), 0);
              raceFirstByPoints = t->m_menList->CellText(0, 1).toStdString();
              messages.Answer(false);
              t->m_printRaceAction->trigger();
            },
            &seenStandings);
        QTest::mouseClick(list->m_standingsButton, Qt::LeftButton);
      },
      &seenList);
  // Clicking the races button runs both nested handlers before it returns; the assertions below
  // only run afterwards.
  QTest::mouseClick(start.m_racesButton, Qt::LeftButton);
  ASSERT_TRUE(seenList);
  ASSERT_TRUE(seenStandings);
  // Every message text is joined for the failure output of the PDF checks.
  const std::string told = messages.Texts().join("|").toStdString();
  ASSERT_EQ(trophies.size(), 2u) << told;
  EXPECT_NE(trophies[0], trophies[1]);

  // Each trophy's general standings on paper, its leaders first on screen.
  for (long long t : trophies) {
    // The leaders are looked up by trophy ID and sex, "M" or "F" as SESSO holds them in Arrivi.
    const std::string man = leader[std::make_pair(t, std::string("M"))];
    const std::string woman = leader[std::make_pair(t, std::string("F"))];
    EXPECT_EQ(shownLeaders[t].first, man) << t;
    EXPECT_EQ(shownLeaders[t].second, woman) << t;
    // Each trophy's general standings go to ClassificaGen followed by its ID, and its club
    // standings to ClassificaGruppi followed by its ID.
    const std::string pdf = root + "/PDF/Classifiche/ClassificaGen" + std::to_string(t) + ".pdf";
    ASSERT_TRUE(fs::exists(pdf)) << told;
    const std::string text = test::PdfText(pdf);
    EXPECT_NE(text.find(man), std::string::npos) << man;
    EXPECT_NE(text.find(woman), std::string::npos) << woman;
    EXPECT_NE(text.find("Classifica uomini"), std::string::npos);
    EXPECT_NE(text.find("Classifica donne"), std::string::npos);
    // The leading club, as dbfread sums its members' points.
    EXPECT_EQ(shownClub[t], leadingClub[t]) << t;
    const std::string clubsPdf = root + "/PDF/Classifiche/ClassificaGruppi" + std::to_string(t) + ".pdf";
    ASSERT_TRUE(fs::exists(clubsPdf)) << told;
    EXPECT_NE(test::PdfText(clubsPdf).find(leadingClub[t]), std::string::npos) << leadingClub[t];
  }
  // The race standings PDF is named by race ID, not by name.
  const std::string racePdf = root + "/PDF/Classifiche/ClassificaGara" + std::to_string(raceId) + ".pdf";
  ASSERT_TRUE(fs::exists(racePdf)) << told;
  const std::string raceText = test::PdfText(racePdf);
  EXPECT_NE(raceText.find(raceName), std::string::npos) << raceName;
  EXPECT_NE(raceText.find(raceFirstByPoints), std::string::npos) << raceFirstByPoints;

  // ---- "Premiazioni": a race, its podiums, the prize list.
  bool seenPrizes = false;
  int summaryRows = 0;
  bool menMedal = false, womenMedal = false;
  std::string absoluteMan;
  std::vector<std::string> ceremony;
  test::WhenModal<Premi>(
      [&](Premi* p) {
        const int index = p->m_raceChooser->findText(QStringLiteral("Trail dei Castagni"));
        ASSERT_GE(index, 0);
        p->m_raceChooser->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, which Qt raises only for user choices, so
        // the signal is emitted by hand to make the window build its lists.
        emit p->m_raceChooser->activated(index);
        ASSERT_TRUE(p->IsBuilt()) << messages.Texts().join("|").toStdString();
        summaryRows = p->m_summaryList->RowCount();
        // A non-null icon on tabs 1 and 2 is the sign checked for the men's and women's podium
        // tabs.
        menMedal = !p->m_tabs->tabIcon(1).isNull();
        womenMedal = !p->m_tabs->tabIcon(2).isNull();
        // The first row of the men's absolute list must be the first registered man to arrive, as
        // the script found him.
        absoluteMan = p->m_prizeLists[kMenAbsolute]->CellText(0, 1).toStdString();
        // The ceremony's tab: the prizes in calling order.
        QTabBar* tabs = p->m_tabs->tabBar();
        // Tab 3 is the ceremony list; each row is kept as "column 1 - column 2", the same form the
        // printed list is searched for.
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(3).center());
        EXPECT_TRUE(p->m_ceremonyList->isVisible());
        for (int r = 0; r < p->m_ceremonyList->RowCount(); ++r)
          ceremony.push_back(p->m_ceremonyList->CellText(r, 1).toStdString() + " - " +
                             p->m_ceremonyList->CellText(r, 2).toStdString());
        QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
        messages.Answer(false);  // no mail
        QTest::mouseClick(p->m_printButton, Qt::LeftButton);
      },
      &seenPrizes);
  QTest::mouseClick(start.m_prizesButton, Qt::LeftButton);
  ASSERT_TRUE(seenPrizes);
  EXPECT_GT(summaryRows, 2);
  EXPECT_TRUE(menMedal);
  EXPECT_TRUE(womenMedal);
  EXPECT_EQ(absoluteMan, winner["M"]);
  // The prize list is saved under PDF/Premiazioni as the race name followed by P.
  const std::string prizes = root + "/PDF/Premiazioni/Trail dei CastagniP.pdf";
  ASSERT_TRUE(fs::exists(prizes)) << messages.Texts().join("|").toStdString();
  const std::string prizeText = test::PdfText(prizes);
  EXPECT_NE(prizeText.find(winner["M"]), std::string::npos) << winner["M"];
  EXPECT_NE(prizeText.find(winner["F"]), std::string::npos) << winner["F"];
  // The ceremony's list as the speaker reads it, on screen and on paper.
  ASSERT_GE(ceremony.size(), 2u);
  // The ceremony opens with the men's absolute winner; the women's line uses the feminine wording
  // "1ª assoluta donne".
  EXPECT_EQ(ceremony[0], "1° assoluto uomini - " + winner["M"]);
  EXPECT_NE(prizeText.find("1° assoluto uomini - " + winner["M"]), std::string::npos) << prizeText;
  EXPECT_NE(prizeText.find("1ª assoluta donne - " + winner["F"]), std::string::npos) << prizeText;
  // Neither A_U nor A_D may appear in the printed text; the ceremony lines carry the spelled-out
  // wording instead.
  EXPECT_EQ(prizeText.find("A_U"), std::string::npos);
  EXPECT_EQ(prizeText.find("A_D"), std::string::npos);
  // The six mail questions: two general standings, two clubs', the race's, the prizes'.
  EXPECT_EQ(messages.Boxes().size(), 6u) << messages.Texts().join("|").toStdString();
}

}  // namespace
}  // namespace cm
