// The data-bound list on a small table: rows, Si/No, colours, header sorting,
// the filter row and in-place editing with its events.

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <set>
#include <tuple>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "tests/archive/testutil.h"
#include "ui/dbbrowse.h"
#include "ui/messages.h"

namespace cm::ui {
namespace {

class DBBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(archive.CreateTable(path, {{"NOME", 'C', 20, 0},
                                           {"NUM", 'N', 5, 0},
                                           {"DATA", 'D', 8, 0},
                                           {"OK", 'L', 1, 0}})
                    .ok());
    Dataset w(archive, path);
    ASSERT_TRUE(w.Open().ok());
    struct {
      const char* nome;
      int num;
      Date data;
      bool ok;
    } rows[] = {{"Rossi", 12, {2016, 3, 5}, true},
                {"BIANCHI", 123, {2016, 3, 6}, false},
                {"verdi", 7, {2016, 3, 4}, true},
                {"Rossini", 50, {2017, 1, 1}, false}};
    for (const auto& r : rows) {
      ASSERT_TRUE(w.Append().ok());
      ASSERT_TRUE(w.Set("NOME", Value(r.nome)).ok());
      ASSERT_TRUE(w.Set("NUM", Value(r.num)).ok());
      ASSERT_TRUE(w.Set("DATA", Value(r.data)).ok());
      ASSERT_TRUE(w.Set("OK", Value(r.ok)).ok());
      ASSERT_TRUE(w.Post().ok());
    }
    ASSERT_TRUE(ds.Open().ok());
    list.SetMessages(&messages);
    list.SetColumns({{"Nome", "NOME", Qt::AlignLeft, false, true},
                     {"Num", "NUM", Qt::AlignRight},
                     {"Data", "DATA"},
                     {"Ok", "OK"}});
    list.SetDataset(&ds);
    list.resize(600, 300);
    list.show();
  }

  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (int r = 0; r < list.RowCount(); ++r) out.push_back(list.CellText(r, 0).toStdString());
    return out;
  }

  void Type(int column, const QString& text) {
    QLineEdit* cell = list.FilterCell(column);
    cell->setText(text);
    emit cell->editingFinished();
  }

  test::TempDir dir;
  std::string path = dir / "T.dbf";
  Archive archive;
  Dataset ds{archive, path};
  ScriptedMessages messages;
  DBBrowse list;
};

TEST_F(DBBrowseTest, ShowsRowsAndFollowsTheCurrentRow) {
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.CellText(0, 0), "Rossi");
  EXPECT_EQ(list.CellText(1, 1), "123");
  EXPECT_EQ(list.CellText(0, 2), "05-03-2016");
  EXPECT_EQ(list.CellText(0, 3), "Si");
  EXPECT_EQ(list.CellText(1, 3), "No");
  list.SetRowColor([](const BrowseRow& r) { return r.Logical("OK") ? QColor(0, 0, 255) : QColor(); });
  EXPECT_EQ(list.RowColor(0), QColor(0, 0, 255));
  EXPECT_FALSE(list.RowColor(1).isValid());
  QSignalSpy change(&list, &DBBrowse::Change);
  list.SetCurrentRow(2);
  EXPECT_EQ(ds.RecNo(), 3u);
  EXPECT_EQ(change.count(), 1);
}

TEST_F(DBBrowseTest, HeaderClicksSortAndReverse) {
  list.SetSortMark(2, false);  // Data marked ascending, list still in record order
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi", "Rossini"}));
  list.HeaderClick(2);  // first click on the marked header: descending
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossini", "BIANCHI", "Rossi", "verdi"}));
  EXPECT_TRUE(list.SortDescending());
  list.HeaderClick(1);  // another header: ascending first
  EXPECT_EQ(Names(), (std::vector<std::string>{"verdi", "Rossi", "Rossini", "BIANCHI"}));
  EXPECT_EQ(list.SortColumn(), 1);
  list.HeaderClick(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"BIANCHI", "Rossini", "Rossi", "verdi"}));
  list.HeaderClick(0);  // text in code-page order: upper case first
  EXPECT_EQ(Names(), (std::vector<std::string>{"BIANCHI", "Rossi", "Rossini", "verdi"}));
}

TEST_F(DBBrowseTest, FilterRowRules) {
  ASSERT_TRUE(ds.SetFilter("NUM <> 50").ok());  // the list's own filter
  list.Refresh();
  list.SetFilterRowVisible(true);
  struct Case {
    int column;
    const char* typed;
    std::vector<std::string> rows;
  } cases[] = {
      {0, "ross%", {"Rossi"}},  // Rossini is outside the list's own filter
      {0, "%I", {"Rossi", "BIANCHI", "verdi"}},
      {0, "%ERD%", {"verdi"}},
      {0, "ss", {"Rossi"}},
      {1, "12", {"Rossi"}},
      {1, ">=12", {"Rossi", "BIANCHI"}},
      {1, "<>12", {"BIANCHI", "verdi"}},
      {2, "05-03-2016", {"Rossi"}},
      {2, "<05-03-2016", {"verdi"}},
      {3, "N", {"BIANCHI"}},
      {3, "si", {"Rossi", "verdi"}},
  };
  for (const auto& c : cases) {
    for (int i = 0; i < 4; ++i) list.FilterCell(i)->clear();
    Type(c.column, c.typed);
    EXPECT_EQ(Names(), c.rows) << c.typed;
  }
  // Two cells join with AND.
  for (int i = 0; i < 4; ++i) list.FilterCell(i)->clear();
  Type(0, "%i");
  Type(3, "S");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "verdi"}));
  // A cell that cannot be a condition is emptied and the list's own filter
  // comes back whole: the other cells no longer apply.
  Type(1, "abc");
  EXPECT_EQ(list.FilterCell(1)->text(), "");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi"}));
  ASSERT_NE(ds.filter(), nullptr);
  EXPECT_EQ(ds.filter()->ToString(), "NUM <> 50");
  // Hiding the row puts the list's own filter back.
  Type(0, "%i");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "verdi"}));
  list.SetFilterRowVisible(false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi"}));
  ASSERT_NE(ds.filter(), nullptr);
  EXPECT_EQ(ds.filter()->ToString(), "NUM <> 50");
}

// The row a person sees: each shown column's cell laid out under its
// heading, above the first row, with a height a line of text needs and the
// column's name for assistive technology; hidden again with the row.
TEST_F(DBBrowseTest, TheFilterRowShowsACellUnderEachHeading) {
  list.SetColumnHidden(2, true);
  QTest::qWaitForWindowExposed(&list);
  QTableView* view = list.view();
  list.SetFilterRowVisible(true);
  QApplication::processEvents();
  const QLineEdit probe;
  for (int i = 0; i < 4; ++i) {
    QLineEdit* cell = list.FilterCell(i);
    ASSERT_NE(cell, nullptr);
    if (i == 2) {
      EXPECT_FALSE(cell->isVisible());
      continue;
    }
    EXPECT_TRUE(cell->isVisible()) << i;
    // In the view's coordinates.
    const QRect r(view->mapFromGlobal(cell->mapToGlobal(QPoint(0, 0))), cell->size());
    EXPECT_GE(r.height(), probe.sizeHint().height() - 2) << i;
    EXPECT_EQ(r.width(), view->horizontalHeader()->sectionSize(i)) << i;
    EXPECT_GE(r.top(), view->horizontalHeader()->geometry().bottom()) << i;
    EXPECT_TRUE(view->rect().contains(r)) << i;
    EXPECT_FALSE(cell->accessibleName().isEmpty()) << i;
  }
  EXPECT_EQ(list.FilterCell(0)->accessibleName(), QStringLiteral("Filtro Nome"));
  // The rows move down to make room for the cells.
  EXPECT_GE(view->viewport()->mapTo(view, QPoint(0, 0)).y(),
            view->mapFromGlobal(list.FilterCell(0)->mapToGlobal(QPoint(0, 0))).y() + list.FilterCell(0)->height());
  list.SetFilterRowVisible(false);
  QApplication::processEvents();
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(list.FilterCell(i)->isVisible()) << i;
}

TEST_F(DBBrowseTest, ReattachingTheListKeepsTheRememberedFilter) {
  ASSERT_TRUE(ds.SetFilter("NUM <> 50").ok());
  list.Refresh();
  list.SetFilterRowVisible(true);
  Type(0, "ross%");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi"}));
  // The window detaches the list for a while (its master list went empty) and attaches it again.
  list.SetDataset(nullptr);
  list.SetDataset(&ds);
  Type(3, "S");
  list.SetFilterRowVisible(false);
  ASSERT_NE(ds.filter(), nullptr);
  EXPECT_EQ(ds.filter()->ToString(), "NUM <> 50");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi"}));
}

TEST_F(DBBrowseTest, BaseFilterChangesUnderTheFilterRow) {
  std::shared_ptr<const Expr> from2016;
  ASSERT_TRUE(ParseFilter("DATA < CTOD('01-01-2017')", &from2016).ok());
  // Before the row is used the base filter applies alone.
  list.SetBaseFilter(from2016);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi"}));
  // Typed cells join the base filter; a new base keeps what is typed.
  list.SetFilterRowVisible(true);
  Type(0, "ross%");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi"}));
  list.SetBaseFilter(nullptr);
  EXPECT_EQ(list.FilterCell(0)->text(), "ross%");
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "Rossini"}));
  list.SetBaseFilter(from2016);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi"}));
  // Hiding the row puts back the base as it is now, not as it was first.
  list.SetBaseFilter(nullptr);
  list.SetBaseFilter(from2016);
  list.SetFilterRowVisible(false);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Rossi", "BIANCHI", "verdi"}));
  list.SetBaseFilter(nullptr);
  EXPECT_EQ(Names().size(), 4u);
}

TEST_F(DBBrowseTest, AppendThenEscapeStoresNothing) {
  QSignalSpy append(&list, &DBBrowse::AppendStarted), post(&list, &DBBrowse::PostEdit);
  ASSERT_TRUE(list.StartAppend());
  EXPECT_EQ(append.count(), 1);
  ASSERT_NE(list.Editor(), nullptr);
  QTest::keyClicks(list.Editor(), "Nuovo");
  QTest::keyClick(list.Editor(), Qt::Key_Escape);
  ASSERT_EQ(post.count(), 1);
  EXPECT_FALSE(post.at(0).at(0).toBool());
  EXPECT_FALSE(list.IsEditing());
  EXPECT_EQ(list.RowCount(), 4);
  EXPECT_EQ(ds.Count(), 4u);
}

TEST_F(DBBrowseTest, AppendThenEnterStoresTheRowAfterPostEdit) {
  // The window assigns a field while the edit ends, before the row is written.
  QObject::connect(&list, &DBBrowse::PostEdit, [&](bool stored) {
    if (stored) (void)ds.Set("NUM", Value(99));
  });
  ASSERT_TRUE(list.StartAppend());
  QTest::keyClicks(list.Editor(), "Nuovo");
  QTest::keyClick(list.Editor(), Qt::Key_Return);
  QApplication::processEvents();  // the delegate closes the editor from the event loop
  EXPECT_FALSE(list.IsEditing());
  ASSERT_EQ(list.RowCount(), 5);
  EXPECT_EQ(ds.Text("NOME"), "Nuovo");
  EXPECT_EQ(ds.Integer("NUM"), 99);
  EXPECT_EQ(list.CellText(list.CurrentRow(), 0), "Nuovo");
}

TEST_F(DBBrowseTest, EditingARowAndTheDeleteKey) {
  QSignalSpy edit(&list, &DBBrowse::EditStarted), keys(&list, &DBBrowse::KeyDown);
  list.SetCurrentRow(1);
  QTest::keyClick(list.view(), Qt::Key_Return);  // Enter opens the row for editing
  ASSERT_TRUE(list.IsEditing());
  EXPECT_EQ(edit.count(), 1);
  list.Editor()->selectAll();
  QTest::keyClicks(list.Editor(), "Bianchini");
  // While editing, Delete edits text and is not reported to the window.
  QTest::keyClick(list.Editor(), Qt::Key_Delete);
  QTest::keyClick(list.Editor(), Qt::Key_Return);
  QApplication::processEvents();  // the delegate closes the editor from the event loop
  EXPECT_EQ(keys.count(), 0);
  EXPECT_EQ(list.CellText(1, 0), "Bianchini");
  QTest::keyClick(list.view(), Qt::Key_Delete);
  ASSERT_EQ(keys.count(), 1);
  EXPECT_EQ(keys.at(0).at(0).toInt(), DBBrowse::kKeyDelete);
}

TEST_F(DBBrowseTest, PostDoneTellsWhetherTheEditWasStored) {
  QSignalSpy done(&list, &DBBrowse::PostDone);
  list.SetCurrentRow(0);
  ASSERT_TRUE(list.StartEdit(0));
  list.SetEditText("Rossetti");
  list.FinishEdit(true);
  ASSERT_EQ(done.count(), 1);
  EXPECT_TRUE(done.at(0).at(0).toBool());
  // Dropped with Escape: nothing stored, nothing to tell.
  ASSERT_TRUE(list.StartEdit(0));
  list.FinishEdit(false);
  EXPECT_EQ(done.count(), 1);
  // The record deleted elsewhere while it was edited: the store fails.
  ASSERT_TRUE(list.StartEdit(0));
  {
    Archive other;
    Dataset w(other, path);
    ASSERT_TRUE(w.Open().ok());
    ASSERT_TRUE(w.Delete().ok());
  }
  list.SetEditText("Rossettini");
  list.FinishEdit(true);
  ASSERT_EQ(done.count(), 2);
  EXPECT_FALSE(done.at(1).at(0).toBool());
  EXPECT_EQ(messages.Boxes().size(), 1u);
}

// Records appended elsewhere take their place among the rows in the view's
// order (scope and filter honoured) without the list being read again.
TEST_F(DBBrowseTest, ShowRecordsPlacesAppendedRecordsInOrder) {
  Dataset sorted(archive, path);
  ASSERT_TRUE(sorted.Open({{"NUM", "NUM"}}).ok());
  ASSERT_TRUE(sorted.SetFilter(Expr::Compare("OK", Expr::Op::kEq, Value(true))).ok());
  list.SetDataset(&sorted);
  EXPECT_EQ(Names(), (std::vector<std::string>{"verdi", "Rossi"}));
  std::vector<uint32_t> added;
  for (auto [nome, num, ok] : {std::tuple{"Primo", 1, true}, std::tuple{"Mezzo", 10, true},
                               std::tuple{"Nascosto", 11, false}, std::tuple{"Ultimo", 900, true}}) {
    Dataset w(archive, path);
    ASSERT_TRUE(w.Open().ok());
    ASSERT_TRUE(w.Append().ok());
    ASSERT_TRUE(w.Set("NOME", Value(nome)).ok());
    ASSERT_TRUE(w.Set("NUM", Value(num)).ok());
    ASSERT_TRUE(w.Set("OK", Value(ok)).ok());
    ASSERT_TRUE(w.Post().ok());
    added.push_back(w.RecNo());
  }
  list.ShowRecords(added);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Primo", "verdi", "Mezzo", "Rossi", "Ultimo"}));
  EXPECT_EQ(list.CurrentRow(), 4);
  EXPECT_EQ(sorted.RecNo(), added.back());
  list.ShowRecords(added);  // shown already: nothing doubles
  EXPECT_EQ(list.RowCount(), 5);
  const std::vector<std::string> shown = Names();
  list.Refresh();
  EXPECT_EQ(Names(), shown) << "the same rows as reading the list again";
  list.SetDataset(&ds);
}

TEST_F(DBBrowseTest, ClosedDatasetShowsNothing) {
  Dataset closed(archive, dir / "missing.dbf");
  list.SetDataset(&closed);
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_FALSE(list.StartAppend());
  list.HeaderClick(0);
}

// What a window adds to a list: a column it draws itself from its own
// state (a tick kept in memory), clicks on cells, a header it takes over,
// and the right mouse button.
TEST_F(DBBrowseTest, WindowDrawnColumnCellClicksHeaderAndRightClick) {
  std::set<uint32_t> ticked;  // the window's own selection, by record number
  const QIcon on(QStringLiteral(":/icons/Checked1.png")), off(QStringLiteral(":/icons/UnChecked.png"));
  BrowseColumn tick{QStringLiteral("Selezione"), QString()};
  tick.sortable = false;
  tick.text = [&](const BrowseRow& r) { return ticked.count(r.RecNo()) ? QStringLiteral("Si") : QStringLiteral("No"); };
  tick.icon = [&](const BrowseRow& r) { return ticked.count(r.RecNo()) ? on : off; };
  list.SetColumns({tick, {"Nome", "NOME"}, {"Num", "NUM", Qt::AlignRight}});
  list.Refresh();
  ASSERT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.CellText(0, 0), "No");

  QSignalSpy cells(&list, &DBBrowse::CellClicked), headers(&list, &DBBrowse::HeaderClicked),
      right(&list, &DBBrowse::RightClicked);
  QObject::connect(&list, &DBBrowse::CellClicked, [&](int row, int column) {
    if (column != 0) return;
    ticked.insert(ds.RecNo());  // the clicked row is current
    list.Redraw();
    EXPECT_EQ(row, list.CurrentRow());
  });
  QTableView* view = list.view();
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(view->model()->index(2, 0)).center());
  ASSERT_EQ(cells.count(), 1);
  EXPECT_EQ(cells.at(0).at(0).toInt(), 2);
  EXPECT_EQ(cells.at(0).at(1).toInt(), 0);
  EXPECT_EQ(list.CellText(2, 0), "Si");
  EXPECT_EQ(list.CellText(0, 0), "No");
  EXPECT_EQ(view->model()->index(2, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey(), on.cacheKey());

  // The header of a column the window took over: told, and nothing sorts.
  const std::vector<std::string> before = {list.CellText(0, 1).toStdString(), list.CellText(1, 1).toStdString()};
  list.HeaderClick(0);
  ASSERT_EQ(headers.count(), 1);
  EXPECT_EQ(headers.at(0).at(0).toInt(), 0);
  EXPECT_EQ(list.CellText(0, 1).toStdString(), before[0]);
  EXPECT_EQ(list.CellText(1, 1).toStdString(), before[1]);

  // The right button makes its row current and says where.
  const QPoint at = view->visualRect(view->model()->index(3, 1)).center();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, at, view->viewport()->mapToGlobal(at));
  QApplication::sendEvent(view->viewport(), &menu);
  ASSERT_EQ(right.count(), 1);
  EXPECT_EQ(right.at(0).at(0).toInt(), 3);
  EXPECT_EQ(list.CurrentRow(), 3);
  EXPECT_EQ(ds.Text("NOME"), list.CellText(3, 1).toStdString());
}

}  // namespace
}  // namespace cm::ui
