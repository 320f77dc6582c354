#pragma once
// The data-bound list every window uses: a table over a view (Dataset) of
// the engine, with column headings, alignment, hidden columns, logical
// fields shown "Si"/"No", per-row colour and marker icon chosen by the
// window, sorting by header click (a temporary order), several rows
// selectable, in-place editing with the events the windows handle, a filter
// row under the headers, and a balloon hint.
//
// The list never owns its Dataset; the window does, and keeps it alive while
// the list exists.

#include <QColor>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QTableView>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

#include "archive/dataset.h"

class QLineEdit;

namespace cm::ui {

class Messages;
class DatasetModel;
class BrowseView;

class BrowseRow;

struct BrowseColumn {
  QString heading;
  QString field;
  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter;
  bool hidden = false;
  bool editable = false;
  bool sortable = true;
  int width = 0;  // pixels; 0 = automatic
  // A column the window draws itself (a tick kept in the window, say): its
  // text and picture for a row, in place of the field's value. Either may be
  // empty; a column with text set needs no field.
  std::function<QString(const BrowseRow&)> text;
  std::function<QIcon(const BrowseRow&)> icon;
};

// One row's record, for the window's colour, icon and cell choices.
class BrowseRow {
 public:
  BrowseRow(const Dataset& ds, std::string_view rec, uint32_t recno = 0) : m_ds(ds), m_rec(rec), m_recno(recno) {}
  Value Get(std::string_view field) const;
  std::string Text(std::string_view field) const;
  long long Integer(std::string_view field) const { return Get(field).integer(); }
  bool Logical(std::string_view field) const { return Get(field).logical(); }
  // The record number of the row (0 for a row being added).
  uint32_t RecNo() const { return m_recno; }

 private:
  const Dataset& m_ds;
  std::string_view m_rec;
  uint32_t m_recno;
};

class DBBrowse : public QWidget {
  Q_OBJECT

 public:
  // Windows key codes the list reports in KeyDown.
  static constexpr int kKeyDelete = 46;
  static constexpr int kKeyEnter = 13;

  explicit DBBrowse(QWidget* parent = nullptr);
  ~DBBrowse() override;

  // REQUIRES: ds outlives the list (or SetDataset(nullptr) is called first).
  void SetDataset(Dataset* ds);
  Dataset* dataset() const { return m_ds; }
  void SetMessages(Messages* messages) { m_messages = messages; }
  void SetColumns(std::vector<BrowseColumn> columns);
  const std::vector<BrowseColumn>& columns() const { return m_columns; }
  void SetColumnHidden(int column, bool hidden);
  // Whether the cells of column can be edited in place (the filter row and
  // the rows stay as they are).
  void SetColumnEditable(int column, bool editable);
  void SetRowColor(std::function<QColor(const BrowseRow&)> f);
  void SetRowIcon(std::function<QIcon(const BrowseRow&)> f);
  // The balloon hint shown over the list (title, information icon, text).
  void SetHint(const QString& title, const QString& text);
  // Marks a header as sorted without sorting (the order the list starts in).
  void SetSortMark(int column, bool descending);
  int SortColumn() const { return m_sortColumn; }
  bool SortDescending() const { return m_sortDescending; }
  // What a click on the header of column does: sort by it, ascending the
  // first time, reversing on each further click.
  void HeaderClick(int column);

  // Reads the rows again; the dataset's current record stays current when shown.
  void Refresh();
  // Paints the rows again without reading them (a column the window draws changed).
  void Redraw();
  // Records appended to the view's table (by this window or announced from
  // another workstation): those the view shows take their place among the
  // rows, without reading the other rows again, and the last of them becomes
  // the current row. Ignored while a row is being edited.
  void ShowRecords(const std::vector<uint32_t>& recnos);
  int RowCount() const;
  int CurrentRow() const;
  // Makes row current (the dataset moves to its record).
  void SetCurrentRow(int row);
  QList<int> SelectedRows() const;
  // The record a row shows (0 for none), as read at the last Refresh.
  uint32_t RecNoAt(int row) const;
  // The text a cell shows.
  QString CellText(int row, int column) const;
  QColor RowColor(int row) const;
  // The marker icon the window chose for row (null when none).
  QIcon RowIcon(int row) const;
  QTableView* view() const;

  // ---- filter row
  void SetFilterRowVisible(bool visible);
  bool FilterRowVisible() const { return m_filterVisible; }
  QLineEdit* FilterCell(int column) const;
  // Applies every non-empty cell, joined with AND to the list's own filter as
  // it stood when the row was first used. A cell that cannot be a condition
  // beeps, is emptied, and the list shows its own filter alone.
  void ApplyFilterRow();
  // The window changed the list's own filter (a tick box that shows only
  // some rows): base replaces it, and once the filter row has been used the
  // typed cells apply again on top of it; hiding the row later puts base
  // back. Use this, not Dataset::SetFilter, while the list shows the view.
  void SetBaseFilter(std::shared_ptr<const Expr> base);

  // ---- in-place editing
  bool IsEditing() const { return m_editing; }
  bool IsAppending() const { return m_appending; }
  // A blank row at the end, opened for typing in the first editable column.
  bool StartAppend();
  // The current row opened for typing in column (-1: the first editable one).
  bool StartEdit(int column = -1);
  // The editor open for the cell being edited (nullptr when none).
  QLineEdit* Editor() const;
  // Puts text into the cell being edited, as typing would.
  void SetEditText(const QString& text);
  // Ends the edit: PostEdit(stored) is signalled first (the window may still
  // assign fields), then the row is stored or dropped.
  void FinishEdit(bool store);

 signals:
  void Change();
  void DblClick();
  void EditStarted();
  void AppendStarted();
  void ColumnEditStarted(int column);
  void PostEdit(bool stored);
  // After PostEdit(true): whether the row was stored (false: the store
  // failed, the user is told and the row shows the record as it is).
  void PostDone(bool ok);
  void KeyDown(int key);
  // A left click on a cell (the row has become current).
  void CellClicked(int row, int column);
  // A click on a column header, before any sorting: a window takes a
  // header over by marking its column not sortable and handling this.
  void HeaderClicked(int column);
  // The right mouse button on a row (the row has become current), at a
  // position on the screen where a menu can open.
  void RightClicked(int row, const QPoint& globalPos);

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  friend class BrowseView;
  bool BeginEditFromView(const QModelIndex& index);
  void OnEditorClosed(QWidget* editor, int hint);
  void OnCurrentChanged(const QModelIndex& current);
  void SelectRecord(uint32_t recno);
  void LayoutFilterCells();
  // Gives the list its name for assistive technology once its window is
  // built (and again when shown, if it has none yet): the name the window
  // set on the list, else the title of the box around it, else the page it
  // is on, else its window's title.
  void NameView();
  bool OpenEditor(int column);

  Dataset* m_ds = nullptr;
  Messages* m_messages = nullptr;
  std::vector<BrowseColumn> m_columns;
  BrowseView* m_view = nullptr;
  DatasetModel* m_model = nullptr;
  QWidget* m_filterBar = nullptr;
  std::vector<QLineEdit*> m_filterCells;
  bool m_filterVisible = false;
  bool m_filterRemembered = false;
  std::shared_ptr<const Expr> m_rememberedFilter;
  const Dataset* m_rememberedFor = nullptr;  // the view m_rememberedFilter belongs to
  int m_sortColumn = -1;
  bool m_sortDescending = false;
  bool m_editing = false;
  bool m_appending = false;
  bool m_finishing = false;
  int m_editColumn = -1;
  QPointer<QLineEdit> m_editor;
};

}  // namespace cm::ui
