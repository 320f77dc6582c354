// The prize-giving window on races built in code: the chooser by identifier
// (two races with one name), the tabs with their captions, colours and
// medals, the lists, a bracket left at 0, a write that fails, the print
// with what the template finds and its PDF name, both mail questions, the
// real engine's PDF read by poppler, the work folder of each window.

#include "trophies/premi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <filesystem>
#include <sstream>

#include "archive/settings.h"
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

Strings TabTexts(QTabWidget* tabs) {
  Strings out;
  for (int i = 0; i < tabs->count(); ++i) out.push_back(tabs->tabText(i).toStdString());
  return out;
}

// Which tabs carry a medal.
std::vector<bool> Medals(QTabWidget* tabs) {
  std::vector<bool> out;
  for (int i = 0; i < tabs->count(); ++i) out.push_back(!tabs->tabIcon(i).isNull());
  return out;
}

class PremiTest : public ::testing::Test {
 protected:
  // A race with men's brackets 35..70 (two prizes each) and women's
  // brackets 35 and 45, the other six left at 0 (one of them with prizes).
  void AddPrizeRace(long long id, const std::string& nome, Date data) {
    pf.AddRace(id, nome, "Coppa Colli", 3, data, "Siena");
    Dataset ds(pf.archive, pf.Table("ElencoGare"));
    ASSERT_TRUE(ds.Open({{"ID_GARA", "ID_GARA"}}).ok());
    ASSERT_TRUE(ds.Seek(Value(id)));
    std::vector<std::pair<std::string, Value>> f = {{"ASSOLUTI_U", Value(2)}, {"ASSOLUTI_D", Value(1)}};
    for (int n = 1; n <= 8; ++n) {
      const std::string k = std::to_string(n);
      f.push_back({"ETA" + k + "U", Value(30 + 5 * n)});
      f.push_back({"N_CAT" + k + "U", Value("M" + std::to_string(30 + 5 * n))});
      f.push_back({"PREMICAT" + k + "U", Value(2)});
      const int bound = n == 1 ? 35 : n == 2 ? 45 : 0;
      f.push_back({"ETA" + k + "D", Value(bound)});
      f.push_back({"N_CAT" + k + "D", Value(bound ? "F" + std::to_string(bound) : "Over")});
      f.push_back({"PREMICAT" + k + "D", Value(n == 1 ? 2 : n == 2 ? 1 : n == 3 ? 5 : 0)});
    }
    ASSERT_TRUE(ds.Replace(f).ok());
  }

  void SetUp() override {
    // Two races named alike (3 and 5) and one more; the chooser is by identifier.
    AddPrizeRace(5, "Giro del Lago", Date{2026, 5, 3});
    AddPrizeRace(3, "Giro del Lago", Date{2025, 5, 4});
    AddPrizeRace(7, "Notturna 1/2", Date{2026, 6, 1});
    AddPrizeRace(8, "Deserta", Date{2026, 7, 1});
    using A = test::Arrival;
    auto add = [&](long long gara, long long id, const char* nome, const char* sesso, const char* cat, long long ord,
                   bool paid = true) {
      pf.AddArrival(A{gara, 3, id, nome, sesso, cat, ord, paid, 0, std::string(nome) == "IVO" ? "" : Lower(nome) + "@example.it"});
    };
    add(3, 91, "PRIMO", "M", "40", 1);
    add(5, 1, "ANDREA", "M", "40", 1);
    add(5, 2, "BRUNO", "M", "40", 2, false);  // no paid registration
    add(5, 3, "CARLO", "M", "40", 3);
    add(5, 4, "DORA", "F", "35", 4);
    add(5, 5, "EZIO", "M", "40", 5);
    add(5, 6, "FRANCO", "M", "55", 6);
    add(5, 7, "GINA", "F", "0", 7);  // older than the highest women's bound in use
    add(5, 8, "ILARIA", "F", "45", 8);
    add(5, 9, "IVO", "M", "", 9);
    add(5, 10, "LUCIA", "F", "35", 10);
    add(7, 11, "NOTTAMBULO", "M", "40", 1);
    for (long long id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 91})
      pf.AddAthlete(id, "Atleta " + std::to_string(id), id == 9 ? "" : "a" + std::to_string(id) + "@example.it");
  }
  static std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }
  void Open() {
    w = std::make_unique<Premi>(pf.ctx);
    w->show();
  }
  void Choose(long long id) {
    const int index = w->m_raceChooser->findData(QVariant::fromValue(id));
    ASSERT_GE(index, 0);
    w->m_raceChooser->setCurrentIndex(index);
    emit w->m_raceChooser->activated(index);
  }
  // PREMIO of every arrival that has one: "<race>:<name>=<prize>".
  Strings Prizes() {
    Strings out;
    Dataset ds(pf.archive, pf.Table("Arrivi"));
    EXPECT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (!ds.Text("PREMIO").empty())
        out.push_back(std::to_string(ds.Integer("ID_GARA")) + ":" + ds.Text("NOME_ATLET") + "=" + ds.Text("PREMIO"));
    return out;
  }
  ui::DBBrowse* List(int list) { return w->m_prizeLists[list]; }

  test::TrophyFolder pf;
  std::unique_ptr<Premi> w;
};

TEST_F(PremiTest, WithoutRacesItSaysSoAndCloses) {
  test::TrophyFolder empty;
  Premi p(empty.ctx);
  EXPECT_FALSE(p.HasRaces());
  p.show();
  for (int i = 0; i < 50 && p.isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(p.isVisible());
  EXPECT_EQ(empty.messages.Texts(), QStringList{"Non esistono gare"});
}

TEST_F(PremiTest, TheRacesByIdentifierAndThePodiumsOfTheChosenOne) {
  Open();
  EXPECT_EQ(w->windowTitle(), "Premiazioni");
  EXPECT_EQ(w->m_raceBox->title(), "Selezionare la gara");
  ASSERT_EQ(w->m_raceChooser->count(), 4);
  EXPECT_EQ(w->m_raceChooser->itemText(0), "Giro del Lago");
  EXPECT_EQ(w->m_raceChooser->itemData(0).toLongLong(), 3);
  EXPECT_EQ(w->m_raceChooser->itemData(1).toLongLong(), 5);
  EXPECT_EQ(w->SelectedRaceId(), 3);  // the lowest identifier is chosen and built
  EXPECT_TRUE(w->IsBuilt());
  EXPECT_EQ(Prizes(), Strings{"3:PRIMO=1 A_U+1 M40"});

  // The second race of that name, by its identifier: its own prizes only.
  Choose(5);
  EXPECT_EQ(w->SelectedRaceId(), 5);
  EXPECT_EQ(Prizes(), (Strings{"3:PRIMO=1 A_U+1 M40", "5:ANDREA=1 A_U+1 M40", "5:CARLO=2 A_U+2 M40",
                               "5:DORA=1 A_D+1 F35", "5:FRANCO=1 M55", "5:ILARIA=1 F45", "5:LUCIA=2 F35"}));
  EXPECT_TRUE(w->m_printButton->isEnabled());

  // The tabs: captions from the brackets, colours, medals where prizes went.
  EXPECT_EQ(TabTexts(w->m_tabs), (Strings{"Riepilogo", "Uomini", "Donne", "Cerimonia"}));
  EXPECT_EQ(w->m_tabs->tabBar()->tabTextColor(1), QColor(0, 0, 255));
  EXPECT_EQ(w->m_tabs->tabBar()->tabTextColor(2), QColor(255, 0, 255));
  EXPECT_EQ(w->m_womenTabs->tabBar()->tabTextColor(3), QColor(255, 0, 255));
  EXPECT_EQ(TabTexts(w->m_menTabs), (Strings{"Assoluti", "M35", "M40", "M45", "M50", "M55", "M60", "M65", "M70"}));
  EXPECT_EQ(TabTexts(w->m_womenTabs), (Strings{"Assolute", "F35", "F45", "Over", "Over", "Over", "Over", "Over", "Over"}));
  EXPECT_EQ(Medals(w->m_tabs), (std::vector<bool>{false, true, true, false}));
  EXPECT_EQ(Medals(w->m_menTabs), (std::vector<bool>{true, false, true, false, false, true, false, false, false}));
  EXPECT_EQ(Medals(w->m_womenTabs), (std::vector<bool>{true, true, true, false, false, false, false, false, false}));
  EXPECT_EQ(w->m_tabs->currentIndex(), 0);
  EXPECT_EQ(w->m_menTabs->currentIndex(), 0);
  EXPECT_EQ(w->m_womenTabs->currentIndex(), 0);

  // The absolute tabs show their winners; a category tab every registered
  // finisher of the category; the bracket left at 0 nobody (GINA's "0" included).
  EXPECT_EQ(Column(List(kMenAbsolute), 1), (Strings{"ANDREA", "CARLO"}));
  EXPECT_EQ(Column(List(kWomenAbsolute), 1), Strings{"DORA"});
  EXPECT_EQ(Column(List(CategoryList(false, 2)), 1), (Strings{"ANDREA", "CARLO", "EZIO"}));
  // Prizes and categories as people read them; the stored texts are codes.
  EXPECT_EQ(Column(List(CategoryList(false, 2)), 8),
            (Strings{"1° assoluto uomini, 1° M40", "2° assoluto uomini, 2° M40", ""}));
  EXPECT_EQ(Column(List(CategoryList(false, 2)), 7), (Strings{"M40", "M40", "M40"}));
  EXPECT_EQ(Column(List(kWomenAbsolute), 8), Strings{"1ª assoluta donne, 1ª F35"});
  EXPECT_EQ(List(CategoryList(true, 3))->RowCount(), 0);
  EXPECT_EQ(List(CategoryList(false, 1))->RowCount(), 0);
  EXPECT_EQ(Column(List(kMenAbsolute), 6), (Strings{"Si", "Si"}));
  // The summary: the race's winners by order of arrival.
  EXPECT_EQ(Column(w->m_summaryList, 1), (Strings{"ANDREA", "CARLO", "DORA", "FRANCO", "ILARIA", "LUCIA"}));
  QStringList summaryHeadings, listHeadings, lastHeadings;
  for (const auto& c : w->m_summaryList->columns()) summaryHeadings << c.heading;
  for (const auto& c : List(kMenAbsolute)->columns()) listHeadings << c.heading;
  for (const auto& c : List(CategoryList(true, 8))->columns()) lastHeadings << c.heading;
  EXPECT_EQ(summaryHeadings, (QStringList{"Ordine assoluto arrivo", "Nominativo atleta", "Ora partenza", "Ora arrivo",
                                          "Tempo", "Pettorale", "Bracciale", "Iscritto", "Categoria", "Premio"}));
  EXPECT_EQ(listHeadings, (QStringList{"Ordine arrivo assoluto", "Nominativo atleta", "Ora arrivo", "Tempo",
                                       "Pettorale", "Bracciale", "Iscritto", "Categoria", "Premio"}));
  EXPECT_EQ(lastHeadings.front(), "Ordine assoluto arrivo");

  // A race nobody finished: no medals, nothing to print.
  Choose(8);
  EXPECT_EQ(Medals(w->m_tabs), (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(w->m_summaryList->RowCount(), 0);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Nessun dato da stampare per la gara selezionata"});
  EXPECT_TRUE(pf.reports.Calls().empty());
  // Choosing race 5 again gives it the same prizes.
  const Strings before = Prizes();
  Choose(5);
  EXPECT_EQ(Prizes(), before);
}

TEST_F(PremiTest, TheFilterRowsOfTheListsAndOfTheSummary) {
  Open();
  Choose(5);
  QTest::mouseClick(w->m_filterCheck, Qt::LeftButton);
  for (int l = 0; l < kPrizeLists; ++l) EXPECT_TRUE(List(l)->FilterRowVisible()) << l;
  EXPECT_FALSE(w->m_summaryList->FilterRowVisible());
  QTest::mouseClick(w->m_summaryFilterCheck, Qt::LeftButton);
  EXPECT_TRUE(w->m_summaryList->FilterRowVisible());
  QTest::mouseClick(w->m_filterCheck, Qt::LeftButton);
  EXPECT_FALSE(List(kMenAbsolute)->FilterRowVisible());
  EXPECT_TRUE(w->m_summaryList->FilterRowVisible());
}

TEST_F(PremiTest, AWriteThatFailsStopsTheBuildAndNothingIsPrintedUntilItIsBuiltAgain) {
  Open();
  // Another workstation holds CARLO's arrival.
  Archive other;
  Dataset theirs(other, pf.Table("Arrivi"));
  ASSERT_TRUE(theirs.Open().ok());
  uint32_t carlo = 0;
  for (theirs.GoTop(); !theirs.Eof(); theirs.Skip())
    if (theirs.Text("NOME_ATLET") == "CARLO") carlo = theirs.RecNo();
  ASSERT_TRUE(theirs.table()->LockRecord(carlo).ok());
  pf.messages.Clear();
  Choose(5);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.startsWith("Premiazioni non completate: ")) << pf.messages.Texts().join("|").toStdString();
  EXPECT_TRUE(pf.messages.Boxes()[0].text.contains("CARLO"));
  EXPECT_FALSE(w->IsBuilt());
  EXPECT_FALSE(w->m_printButton->isEnabled());
  w->OnPrint();
  EXPECT_TRUE(pf.reports.Calls().empty());
  EXPECT_EQ(w->m_summaryList->RowCount(), 0);

  theirs.table()->UnlockRecord(carlo);
  pf.messages.Clear();
  Choose(5);  // the same race chosen again builds it in full
  EXPECT_TRUE(pf.messages.Boxes().empty());
  EXPECT_TRUE(w->IsBuilt());
  EXPECT_TRUE(w->m_printButton->isEnabled());
  EXPECT_EQ(Column(List(kMenAbsolute), 8), (Strings{"1° assoluto uomini, 1° M40", "2° assoluto uomini, 2° M40"}));
}

TEST_F(PremiTest, PrintThenMailEveryAthleteOrTheWinners) {
  test::WriteFile(pf.dir / "saluti.txt", "A presto\n");
  ASSERT_TRUE(Settings(pf.Ini()).WriteText("FILES", "cFileBottomPremi", "saluti.txt").ok());
  Open();
  Choose(5);
  // Two races carry this name: the copy carries the identifier too.
  const std::string pdf = "PDF/Premiazioni/Giro del Lago_5P.pdf";
  pf.reports.onPrint = [&](const RecordingReportEngine::Call&) { test::WriteFile(pf.dir / pdf, "%PDF-1.4 prova"); };
  pf.messages.Answer(true);  // mail it
  pf.messages.Answer(true);  // to every athlete
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  const auto& call = pf.reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ElencoPremiati");
  EXPECT_EQ(call.request.pdfTitle, "Premiazioni");
  EXPECT_EQ(call.request.pdfSubject, "Giro del Lago");
  EXPECT_EQ(call.request.pdfFile, "PDF\\Premiazioni\\Giro del Lago_5P.pdf");
  EXPECT_EQ(call.Aliases(), (Strings{"ELENCOGARE", "ARRIVI", "ARRIV1", "ARRIV2", "ARRIV3", "ARRIV4", "ARRIV5", "ARRIV6",
                                     "ARRIV7", "ARRIV8", "ARRIV9", "ARRI10", "ARRI11", "ARRI12", "ARRI13", "ARRI14",
                                     "ARRI15", "ARRI16", "ARRI17", "RIEPILOGO", "ATLETI", "CERIMONIA"}));
  EXPECT_EQ(call.Find("ELENCOGARE")->Column("ID_GARA"), Strings{"5"});
  EXPECT_EQ(call.Find("ARRIVI")->Column("NOME_ATLET"), (Strings{"ANDREA", "CARLO"}));   // men's absolute
  EXPECT_EQ(call.Find("ARRIV1")->Column("NOME_ATLET"), Strings{"DORA"});                // women's absolute
  EXPECT_EQ(call.Find("ARRIV3")->Column("NOME_ATLET"), (Strings{"ANDREA", "CARLO", "EZIO"}));  // M40
  EXPECT_EQ(call.Find("RIEPILOGO")->Column("PREMIO"),
            (Strings{"1 A_U+1 M40", "2 A_U+2 M40", "1 A_D+1 F35", "1 M55", "1 F45", "2 F35"}));
  EXPECT_EQ(call.Find("CERIMONIA")->Column("LINEA"),
            (Strings{"1° assoluto uomini - ANDREA", "2° assoluto uomini - CARLO", "1ª assoluta donne - DORA",
                     "1° M40 - ANDREA", "2° M40 - CARLO", "1° M55 - FRANCO", "1ª F35 - DORA", "2ª F35 - LUCIA",
                     "1ª F45 - ILARIA"}));
  EXPECT_EQ(pf.messages.Texts(), (QStringList{"Vuoi inviare elenco premiazioni agli atleti?", "Invio a tutti gli atleti?"}));
  ASSERT_EQ(pf.transport.mails.size(), 1u);
  EXPECT_EQ(pf.transport.mails[0].subject, "Coppa Colli - Elenco premiazioni Giro del Lago del 03-05-2026");
  // Every athlete, by identifier (number 9 has no address).
  Strings everyone;
  for (int id : {1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 91}) everyone.push_back("a" + std::to_string(id) + "@example.it");
  EXPECT_EQ(pf.transport.Recipients(), everyone);
  ASSERT_TRUE(pf.transport.mails[0].attachment.has_value());

  // "No" to everyone: the winners in the summary, each once.
  pf.transport.mails.clear();
  pf.messages.Answer(true);
  pf.messages.Answer(false);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  EXPECT_EQ(pf.transport.Recipients(), (Strings{"andrea@example.it", "carlo@example.it", "dora@example.it",
                                                "franco@example.it", "ilaria@example.it", "lucia@example.it"}));

  // A name that cannot be a file name as it stands.
  Choose(7);
  pf.reports.Clear();
  pf.messages.Answer(false);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  ASSERT_EQ(pf.reports.Calls().size(), 1u);
  EXPECT_EQ(pf.reports.Calls()[0].request.pdfFile, "PDF\\Premiazioni\\Notturna 1_2P.pdf");

  // A print that wrote no PDF copy offers no mail.
  pf.messages.Clear();
  pf.transport.mails.clear();
  pf.reports.SetResult(false);
  pf.messages.Answer(true);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts(), QStringList{kPdfCopyMissing});
  EXPECT_TRUE(pf.transport.mails.empty());
}

TEST_F(PremiTest, EachWindowHasItsOwnSummaryRemovedWhenItCloses) {
  std::string first, second;
  {
    Premi a(pf.ctx);
    Premi b(pf.ctx);
    first = a.m_workFolder.path();
    second = b.m_workFolder.path();
    EXPECT_NE(first, second);
    EXPECT_TRUE(fs::exists(fs::path(first) / "Riepilogo.dbf"));
    EXPECT_TRUE(fs::exists(fs::path(first) / "Cerimonia.dbf"));
    EXPECT_TRUE(a.IsBuilt());
    EXPECT_TRUE(b.IsBuilt());
    EXPECT_EQ(a.m_summaryList->RowCount(), 1);
    EXPECT_TRUE(pf.messages.Boxes().empty()) << pf.messages.Texts().join("|").toStdString();
  }
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
}

// The archive's Riepilogo, which other workstations and programs read,
// holds the winners of the race built last (it stayed empty while each
// window kept its summary to itself); one that another workstation holds
// is told, and the prizes stand.
TEST_F(PremiTest, TheArchivesSummaryHoldsTheRaceBuiltLast) {
  const auto summary = [&] {
    std::string out;
    EXPECT_EQ(test::RunPython(pf.dir.path(),
                              "import dbfread\n"
                              "for r in dbfread.DBF('" + pf.Table("Riepilogo") + "', encoding='cp1252'):\n"
                              "    print(r['ID_GARA'], r['NOME_ATLET'], r['PREMIO'], sep='|')\n",
                              &out),
              0)
        << out;
    return out;
  };
  Open();
  EXPECT_EQ(summary(), "3|PRIMO|1 A_U+1 M40\n");
  EXPECT_EQ(w->m_summaryNote->text(), "Riepilogo in Archivi aggiornato con i premiati di questa gara.");
  Choose(5);
  EXPECT_EQ(summary(), "5|ANDREA|1 A_U+1 M40\n5|CARLO|2 A_U+2 M40\n5|DORA|1 A_D+1 F35\n5|FRANCO|1 M55\n"
                       "5|ILARIA|1 F45\n5|LUCIA|2 F35\n");
  // Another workstation reading it while race 7 is built.
  Archive other;
  Dataset theirs(other, pf.Table("Riepilogo"));
  ASSERT_TRUE(theirs.Open().ok());
  pf.messages.Clear();
  Choose(7);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.startsWith("Premi registrati, ma il riepilogo in Archivi non è stato aggiornato"))
      << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(w->m_summaryNote->text(), "Riepilogo in Archivi NON aggiornato.");
  EXPECT_TRUE(w->IsBuilt());
  EXPECT_EQ(Prizes().back(), "7:NOTTAMBULO=1 A_U+1 M40");
  theirs.Close();
  EXPECT_EQ(summary(), "5|ANDREA|1 A_U+1 M40\n5|CARLO|2 A_U+2 M40\n5|DORA|1 A_D+1 F35\n5|FRANCO|1 M55\n"
                       "5|ILARIA|1 F45\n5|LUCIA|2 F35\n");
}

// "Premi cumulabili" is the race's own: unticked, the absolute winners
// take no category prize and the category's prizes pass on; each race
// keeps its setting in Corrimeta.Ini.
TEST_F(PremiTest, PrizesCumulativeOrNotByRace) {
  Open();
  Choose(5);
  EXPECT_TRUE(w->m_cumulativeCheck->isChecked());
  EXPECT_EQ(w->m_cumulativeCheck->text(), "Premi cumulabili (assoluto e categoria)");
  QTest::mouseClick(w->m_cumulativeCheck, Qt::LeftButton);
  EXPECT_FALSE(w->m_cumulativeCheck->isChecked());
  EXPECT_FALSE(ReadCumulativePrizes(Settings(pf.Ini()), 5));
  EXPECT_TRUE(w->IsBuilt());
  EXPECT_EQ(Prizes(), (Strings{"3:PRIMO=1 A_U+1 M40", "5:ANDREA=1 A_U", "5:CARLO=2 A_U", "5:DORA=1 A_D",
                               "5:EZIO=1 M40", "5:FRANCO=1 M55", "5:ILARIA=1 F45", "5:LUCIA=1 F35"}));
  EXPECT_EQ(Column(List(CategoryList(false, 2)), 8), (Strings{"1° assoluto uomini", "2° assoluto uomini", "1° M40"}));
  // Another race keeps its own setting; back to race 5, its own again.
  Choose(3);
  EXPECT_TRUE(w->m_cumulativeCheck->isChecked());
  Choose(5);
  EXPECT_FALSE(w->m_cumulativeCheck->isChecked());
  EXPECT_EQ(Prizes()[4], "5:EZIO=1 M40");
  QTest::mouseClick(w->m_cumulativeCheck, Qt::LeftButton);
  EXPECT_TRUE(ReadCumulativePrizes(Settings(pf.Ini()), 5));
  EXPECT_EQ(Prizes()[1], "5:ANDREA=1 A_U+1 M40");
}

// The ceremony's list in its tab, in calling order, and "Esporta" writing
// it for a spreadsheet.
TEST_F(PremiTest, TheCeremonyListOnScreenAndExported) {
  pf.Add("Gruppi", {{"ID_GRUPPO", Value(4)}, {"NOME_GRUPP", Value("Gruppo Podistico X")}});
  {
    Dataset ds(pf.archive, pf.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (ds.Text("NOME_ATLET") == "DORA") {
        ASSERT_TRUE(ds.Replace({{"ID_GRUPPO", Value(4)}}).ok());
      }
  }
  Open();
  Choose(5);
  EXPECT_EQ(w->m_tabs->tabText(3), "Cerimonia");
  EXPECT_EQ(Column(w->m_ceremonyList, 0),
            (Strings{"Assoluti uomini", "Assoluti uomini", "Assolute donne", "Uomini, categoria M40",
                     "Uomini, categoria M40", "Uomini, categoria M55", "Donne, categoria F35", "Donne, categoria F35",
                     "Donne, categoria F45"}));
  EXPECT_EQ(Column(w->m_ceremonyList, 1), (Strings{"1° assoluto uomini", "2° assoluto uomini", "1ª assoluta donne",
                                                   "1° M40", "2° M40", "1° M55", "1ª F35", "2ª F35", "1ª F45"}));
  EXPECT_EQ(Column(w->m_ceremonyList, 3)[2], "Gruppo Podistico X");
  EXPECT_EQ(w->m_exportButton->text(), "Esporta");
  const std::string out = pf.dir / "premiazioni.csv";
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w->m_exportButton, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].proposedName, "Premiazioni Giro del Lago.csv");
  std::string got;
  ASSERT_EQ(test::RunPython(pf.dir.path(), R"(
import csv
with open(')" + out + R"(', encoding='utf-8-sig', newline='') as f:
    for r in csv.DictReader(f, delimiter=';'):
        print(r['Premio'], r['Nominativo atleta'], r['Gruppo'], r['Ordine arrivo'], sep='|')
)",
                            &got),
            0)
      << got;
  EXPECT_EQ(got,
            "1° assoluto uomini|ANDREA||1\n2° assoluto uomini|CARLO||3\n1ª assoluta donne|DORA|Gruppo Podistico X|4\n"
            "1° M40|ANDREA||1\n2° M40|CARLO||3\n1° M55|FRANCO||6\n1ª F35|DORA|Gruppo Podistico X|4\n"
            "2ª F35|LUCIA||10\n1ª F45|ILARIA||8\n");
}

// With the tick, "Esporta" and the ceremony's tab the window still fits a
// 1280x720 screen (less its title bar).
TEST_F(PremiTest, TheWindowFitsASmallScreen) {
  Open();
  const QSize hint = w->minimumSizeHint();
  EXPECT_TRUE(hint.width() <= 1280 && hint.height() <= 690) << hint.width() << "x" << hint.height();
}

// ---------------------------------------------------------------- the real engine

class PremiPdfTest : public PremiTest {
 protected:
  void SetUp() override {
    PremiTest::SetUp();
    pf.CopyTemplates();
    pf.ctx.reports = &engine;
  }
  report::ScriptedReportUi ui;
  QtReportEngine engine{pf.ctx, &ui};
};

TEST_F(PremiPdfTest, TheWinnersOnPaper) {
  Open();
  Choose(5);
  pf.messages.Answer(false);
  QTest::mouseClick(w->m_printButton, Qt::LeftButton);
  const std::string pdf = pf.dir / "PDF/Premiazioni/Giro del Lago_5P.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << pf.messages.Texts().join("|").toStdString();
  EXPECT_EQ(test::PdfInfo(pdf)["Title"], "Premiazioni");
  EXPECT_EQ(test::PdfInfo(pdf)["Subject"], "Giro del Lago");
  const std::string text = test::PdfText(pdf);
  // The ceremony as the speaker reads it: each group under its title, in
  // calling order, each prize a line; no codes.
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(" - ") != std::string::npos || line.rfind("Assol", 0) == 0 || line.rfind("Uomini,", 0) == 0 ||
        line.rfind("Donne,", 0) == 0)
      lines.push_back(line.substr(0, line.find(" (arrivo")));
  EXPECT_EQ(lines, (std::vector<std::string>{"Assoluti uomini", "1° assoluto uomini - ANDREA", "2° assoluto uomini - CARLO",
                                             "Assolute donne", "1ª assoluta donne - DORA", "Uomini, categoria M40",
                                             "1° M40 - ANDREA", "2° M40 - CARLO", "Uomini, categoria M55",
                                             "1° M55 - FRANCO", "Donne, categoria F35", "1ª F35 - DORA",
                                             "2ª F35 - LUCIA", "Donne, categoria F45", "1ª F45 - ILARIA"}))
      << text;
  for (const char* shown : {"Giro del Lago", "premiati: 6", "ANDREA (arrivo 1)"})
    EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
  for (const char* hidden : {"EZIO", "BRUNO", "GINA", "IVO", "PRIMO", "A_U", "A_D"})
    EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

}  // namespace
}  // namespace cm
