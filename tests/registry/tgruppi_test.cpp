// The groups window driven through its named controls: identifiers from
// UltimoGruppo, cancelled and blank rows, renaming, deleting (athletes keep
// their ID_GRUPPO), the athletes of the selected group, the filter rows, and
// "Stampa" through the report engine (the recording double).

#include "registry/tgruppi.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "archive/settings.h"
#include "reporting/recordingreportengine.h"
#include "tests/reporting/season.h"
#include "ui/dbbrowse.h"
#include "ui/messages.h"

namespace cm {
namespace {

// SetUp wires the context to a season folder, a clock fixed at 5 March 2015, scripted messages,
// app values and the recording report engine. It runs before any window is made.
class TGruppiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx.programDir = season.dir();
    ctx.archive = &season.archive();
    ctx.clock = &clock;
    ctx.messages = &messages;
    ctx.values = &values;
    ctx.reports = &reports;
    values.LDESIGN = false;
  }

  // Records are appended in the given order. Stored reads them back in record order, so expected
  // vectors follow insertion order, not name order.
  void Groups(const std::vector<std::pair<int, const char*>>& groups) {
    std::vector<test::Fields> records;
    for (const auto& [id, name] : groups) records.push_back({{"ID_GRUPPO", id}, {"NOME_GRUPP", name}});
    season.Add("Gruppi", records);
  }
  // ID_ATLETA runs from 1 in the given order, and every athlete is M.
  void Athletes(const std::vector<std::pair<const char*, int>>& athletes) {
    std::vector<test::Fields> records;
    int id = 0;
    for (const auto& [name, group] : athletes)
      records.push_back({{"ID_ATLETA", ++id}, {"NOMINATIVO", name}, {"SESSO", "M"}, {"ID_GRUPPO", group}});
    season.Add("Atleti", records);
  }
  void Counter(long long value) { ASSERT_TRUE(settings.WriteNumber("CODICI", "UltimoGruppo", value).ok()); }
  // The -1 default tells an absent key apart from a stored 0.
  long long CounterInFile() { return settings.ReadNumber("CODICI", "UltimoGruppo", -1); }

  // Any earlier window is destroyed. Waiting for exposure ensures clicks and keys reach the
  // widgets.
  TGruppi& Open() {
    window = std::make_unique<TGruppi>(ctx);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return *window;
  }

  // "Nuovo gruppo", the name typed, then Return (store) or Escape (cancel).
  void NewGroup(const QString& name, bool store = true) {
    QTest::mouseClick(window->m_newButton, Qt::LeftButton);
    ASSERT_NE(window->m_groupList->Editor(), nullptr);
    EXPECT_TRUE(window->lAppend);
    EXPECT_FALSE(window->m_newButton->isEnabled());
    EXPECT_FALSE(window->m_printButton->isEnabled());
    QTest::keyClicks(window->m_groupList->Editor(), name);
    QTest::keyClick(window->m_groupList->Editor(), store ? Qt::Key_Return : Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_FALSE(window->lAppend);
    EXPECT_TRUE(window->m_newButton->isEnabled());
    EXPECT_TRUE(window->m_printButton->isEnabled());
  }

  // ID_GRUPPO and NOME_GRUPP of every group, in record order, read afresh.
  std::vector<std::pair<long long, std::string>> Stored() {
    Dataset ds(season.archive(), season.Archivi("Gruppi.dbf"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<std::pair<long long, std::string>> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) out.emplace_back(ds.Integer("ID_GRUPPO"), ds.Text("NOME_GRUPP"));
    return out;
  }
  std::vector<std::string> Shown(ui::DBBrowse* list, int column) {
    std::vector<std::string> out;
    for (int r = 0; r < list->RowCount(); ++r) out.push_back(list->CellText(r, column).toStdString());
    return out;
  }

  test::Season season;
  Settings settings{season.dir() + "/Corrimeta.Ini"};
  FixedClock clock{Date{2015, 3, 5}};
  ui::ScriptedMessages messages;
  AppValues values;
  RecordingReportEngine reports;
  ui::AppContext ctx;
  std::unique_ptr<TGruppi> window;
};

// The counter, not the existing ids, drives numbering: 10 gives 11, 12 and 13. The file and the
// window both end at 13.
TEST_F(TGruppiTest, NewGroupsInOneOpeningGetConsecutiveIdentifiers) {
  Counter(10);
  Groups({{3, "Esistente"}});
  TGruppi& w = Open();
  EXPECT_EQ(w.nUltimoGruppo, 10);
  NewGroup(QStringLiteral("Runners Verona"));
  NewGroup(QStringLiteral("Atletica Valpolicella"));
  NewGroup(QStringLiteral("Podisti del Garda"));
  EXPECT_EQ(Stored(), (std::vector<std::pair<long long, std::string>>{
                          {3, "Esistente"}, {11, "Runners Verona"}, {12, "Atletica Valpolicella"}, {13, "Podisti del Garda"}}));
  EXPECT_EQ(CounterInFile(), 13);
  EXPECT_EQ(w.nUltimoGruppo, 13);
  // The list is in name order and stands on the last group added.
  EXPECT_EQ(Shown(w.m_groupList, 1),
            (std::vector<std::string>{"Atletica Valpolicella", "Esistente", "Podisti del Garda", "Runners Verona"}));
  EXPECT_EQ(w.oDbfGruppi.Integer("ID_GRUPPO"), 13);
  EXPECT_TRUE(messages.Boxes().empty());
}

// With no UltimoGruppo key the first group gets 2. A blank name is stored, and the second
// "Gemelli" gets its own id, 4.
TEST_F(TGruppiTest, WithoutTheKeyTheFirstGroupIsTwoAndBlankOrRepeatedNamesAreStored) {
  Open();
  NewGroup(QString());
  NewGroup(QStringLiteral("Gemelli"));
  NewGroup(QStringLiteral("Gemelli"));
  EXPECT_EQ(Stored(), (std::vector<std::pair<long long, std::string>>{{2, ""}, {3, "Gemelli"}, {4, "Gemelli"}}));
  EXPECT_EQ(CounterInFile(), 4);
}

// Escape stores no row, and the counter stays 5 both in the file and in the window, so the next
// group gets 6.
TEST_F(TGruppiTest, ACancelledNewRowConsumesNoIdentifier) {
  Counter(5);
  Open();
  NewGroup(QStringLiteral("Ripensamento"), false);
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(CounterInFile(), 5);
  EXPECT_EQ(window->nUltimoGruppo, 5);
  NewGroup(QStringLiteral("Vero"));
  EXPECT_EQ(Stored(), (std::vector<std::pair<long long, std::string>>{{6, "Vero"}}));
}

// Rows are in name order, so row 1 is Beta. While the editor is open Nuovo is disabled.
TEST_F(TGruppiTest, RenamingInPlaceKeepsTheIdentifier) {
  Counter(2);
  Groups({{1, "Alfa"}, {2, "Beta"}});
  TGruppi& w = Open();
  w.m_groupList->SetCurrentRow(1);
  QTest::keyClick(w.m_groupList->view(), Qt::Key_Return);  // Enter opens the name for editing
  ASSERT_NE(w.m_groupList->Editor(), nullptr);
  EXPECT_TRUE(w.lEdit);
  EXPECT_FALSE(w.m_newButton->isEnabled());
  // While a row is edited, Delete belongs to the text.
  w.m_groupList->Editor()->selectAll();
  QTest::keyClicks(w.m_groupList->Editor(), "Gamma");
  QTest::keyClick(w.m_groupList->Editor(), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_FALSE(w.lEdit);
  EXPECT_TRUE(w.m_newButton->isEnabled());
  EXPECT_EQ(Stored(), (std::vector<std::pair<long long, std::string>>{{1, "Alfa"}, {2, "Gamma"}}));
  EXPECT_EQ(CounterInFile(), 2);
  EXPECT_TRUE(messages.Boxes().empty());

  // A double click on the identifier's cell edits the name too; Escape drops it.
  QTableView* view = w.m_groupList->view();
  const QRect idCell = view->visualRect(view->model()->index(0, 0));
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, idCell.center());
  ASSERT_TRUE(w.m_groupList->IsEditing());
  ASSERT_NE(w.m_groupList->Editor(), nullptr);
  EXPECT_EQ(w.m_groupList->Editor()->text(), QStringLiteral("Alfa"));
  QTest::keyClicks(w.m_groupList->Editor(), "X");
  QTest::keyClick(w.m_groupList->Editor(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_FALSE(w.m_groupList->IsEditing());
  EXPECT_EQ(Stored(), (std::vector<std::pair<long long, std::string>>{{1, "Alfa"}, {2, "Gamma"}}));
}

// Opening stands on Alfa, the first name, so its athletes Anna and Carla are shown.
TEST_F(TGruppiTest, DeletingAGroupAsksAndLeavesItsAthletes) {
  Groups({{1, "Alfa"}, {2, "Beta"}});
  Athletes({{"Anna", 1}, {"Bruno", 2}, {"Carla", 1}});
  TGruppi& w = Open();
  ASSERT_EQ(Shown(w.m_athleteList, 0), (std::vector<std::string>{"Anna", "Carla"}));

  // No: nothing happens.
  QTest::keyClick(w.m_groupList->view(), Qt::Key_Delete);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Question);
  EXPECT_EQ(messages.Boxes()[0].text, QStringLiteral("Cancellare la riga selezionata?"));
  EXPECT_EQ(Stored().size(), 2u);

  // Yes: the group goes, its athletes stay with ID_GRUPPO 1, the list moves
  // to Beta and shows its athlete.
  messages.Answer(true);
  QTest::keyClick(w.m_groupList->view(), Qt::Key_Delete);
  EXPECT_EQ(Shown(w.m_groupList, 1), (std::vector<std::string>{"Beta"}));
  EXPECT_EQ(Shown(w.m_athleteList, 0), (std::vector<std::string>{"Bruno"}));
  Dataset atleti(season.archive(), season.Archivi("Atleti.dbf"));
  ASSERT_TRUE(atleti.Open().ok());
  std::vector<long long> groups;
  for (atleti.GoTop(); !atleti.Eof(); atleti.Skip()) groups.push_back(atleti.Integer("ID_GRUPPO"));
  // Athletes are read in record order. Anna and Carla still point at the deleted group 1.
  EXPECT_EQ(groups, (std::vector<long long>{1, 2, 1}));

  // Deleting the last group detaches the athletes list.
  messages.Answer(true);
  QTest::keyClick(w.m_groupList->view(), Qt::Key_Delete);
  EXPECT_EQ(w.m_groupList->RowCount(), 0);
  EXPECT_EQ(w.m_athleteList->dataset(), nullptr);
  EXPECT_EQ(w.m_athleteList->RowCount(), 0);
  // On an empty list Delete asks nothing.
  const size_t boxes = messages.Boxes().size();
  QTest::keyClick(w.m_groupList->view(), Qt::Key_Delete);
  EXPECT_EQ(messages.Boxes().size(), boxes);
}

// Name order is Alfa (2), Vuoto (3), Zeta (1), so rows 0, 1 and 2 show Bruno, nobody, and Anna
// with Carla. Dino's group 0 is never listed.
TEST_F(TGruppiTest, TheAthletesListFollowsTheSelectedGroup) {
  Groups({{1, "Zeta"}, {2, "Alfa"}, {3, "Vuoto"}});
  Athletes({{"Anna", 1}, {"Bruno", 2}, {"Carla", 1}, {"Dino", 0}});
  TGruppi& w = Open();
  EXPECT_EQ(w.m_athleteList->columns().size(), 5u);
  // Opening: the first group by name.
  EXPECT_EQ(Shown(w.m_athleteList, 0), (std::vector<std::string>{"Bruno"}));
  struct Case {
    int row;
    std::vector<std::string> athletes;
  } cases[] = {{2, {"Anna", "Carla"}}, {1, {}}, {0, {"Bruno"}}};
  for (const auto& c : cases) {
    w.m_groupList->SetCurrentRow(c.row);
    EXPECT_EQ(Shown(w.m_athleteList, 0), c.athletes) << c.row;
    // The athletes list stays bound to oDbfAtleti even when the group has no athletes.
    EXPECT_EQ(w.m_athleteList->dataset(), &w.oDbfAtleti);
  }
  // A new group has no athletes yet.
  NewGroup(QStringLiteral("Nuovo"));
  EXPECT_TRUE(Shown(w.m_athleteList, 0).empty());
}

// With no groups the athletes list has no dataset. Stampa shows an Info message and never calls
// the report engine.
TEST_F(TGruppiTest, EmptyRegistry) {
  TGruppi& w = Open();
  EXPECT_EQ(w.m_athleteList->dataset(), nullptr);
  QTest::mouseClick(w.m_printButton, Qt::LeftButton);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Info);
  EXPECT_EQ(messages.Boxes()[0].text, QStringLiteral("Nessun dato da stampare"));
  EXPECT_TRUE(reports.Calls().empty());
  // The first group attaches the athletes list.
  NewGroup(QStringLiteral("Primo"));
  EXPECT_EQ(w.m_athleteList->dataset(), &w.oDbfAtleti);
}

// "%r%" on the name column keeps the two names that contain an r. Row 1 of the filtered list is
// Runners Verona.
TEST_F(TGruppiTest, PrintGivesTheTemplateTheGroupsAsFilteredAndTheSelectedGroupsAthletes) {
  Groups({{1, "Runners Verona"}, {2, "Atletica Valpolicella"}, {3, "Podisti del Garda"}});
  Athletes({{"Anna", 1}, {"Bruno", 2}, {"Carla", 1}});
  TGruppi& w = Open();
  // The filter row of both lists, and a filter on the groups.
  QTest::mouseClick(w.m_filterCheck, Qt::LeftButton);
  EXPECT_TRUE(w.m_groupList->FilterRowVisible());
  EXPECT_TRUE(w.m_athleteList->FilterRowVisible());
  QLineEdit* cell = w.m_groupList->FilterCell(1);
  cell->setText(QStringLiteral("%r%"));
  emit cell->editingFinished();
  ASSERT_EQ(Shown(w.m_groupList, 1), (std::vector<std::string>{"Podisti del Garda", "Runners Verona"}));
  w.m_groupList->SetCurrentRow(1);  // Runners Verona

  std::vector<std::string> athletesDuringPrint;
  // The athletes are captured inside the print call because afterwards the list moves to Podisti
  // del Garda, which has none.
  reports.onPrint = [&](const RecordingReportEngine::Call& c) {
    athletesDuringPrint = c.Find("ATLETI") ? c.Find("ATLETI")->Column("NOMINATIVO") : std::vector<std::string>{};
  };
  QTest::mouseClick(w.m_printButton, Qt::LeftButton);
  ASSERT_EQ(reports.Calls().size(), 1u);
  const auto& call = reports.Calls()[0];
  EXPECT_EQ(call.request.templateName, "ElencoGruppi");
  EXPECT_EQ(call.request.pdfFile, "");  // the group list has no PDF copy
  EXPECT_EQ(call.Aliases(), (std::vector<std::string>{"GRUPPI", "ATLETI"}));
  // GRUPPI carries only the filtered rows, positioned on the group selected before printing.
  EXPECT_EQ(call.Find("GRUPPI")->Column("NOME_GRUPP"), (std::vector<std::string>{"Podisti del Garda", "Runners Verona"}));
  EXPECT_EQ(call.Find("GRUPPI")->Current("NOME_GRUPP"), "Runners Verona");
  EXPECT_EQ(athletesDuringPrint, (std::vector<std::string>{"Anna", "Carla"}));
  // Afterwards the list is back on its first row, and the athletes with it.
  EXPECT_EQ(w.m_groupList->CurrentRow(), 0);
  EXPECT_EQ(w.oDbfGruppi.Text("NOME_GRUPP"), "Podisti del Garda");
  EXPECT_TRUE(Shown(w.m_athleteList, 0).empty());
  EXPECT_TRUE(messages.Boxes().empty());
  // Hiding the filter row gives the whole list back.
  QTest::mouseClick(w.m_filterCheck, Qt::LeftButton);
  EXPECT_EQ(w.m_groupList->RowCount(), 3);
}

TEST_F(TGruppiTest, ATableHeldExclusivelyElsewhereIsReported) {
  Groups({{1, "Alfa"}});
  // A second Archive holding Gruppi.dbf exclusively keeps the window from opening it, so the list
  // stays empty.
  Archive other;  // another workstation's view of the same folder
  Dataset held(other, season.Archivi("Gruppi.dbf"), OpenMode::kExclusive);
  ASSERT_TRUE(held.Open().ok());
  TGruppi& w = Open();
  ASSERT_FALSE(messages.Boxes().empty());
  EXPECT_EQ(messages.Boxes().back().text, QStringLiteral("Archivio in uso da altro Utente"));
  EXPECT_FALSE(w.oDbfGruppi.IsOpen());
  EXPECT_EQ(w.m_groupList->RowCount(), 0);
  // The messages are cleared so the check sees only what Stampa says on a table that never opened.
  messages.Clear();
  QTest::mouseClick(w.m_printButton, Qt::LeftButton);
  EXPECT_EQ(messages.Texts(), QStringList{QStringLiteral("Nessun dato da stampare")});
}

}  // namespace
}  // namespace cm
