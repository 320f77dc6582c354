/*
 * Shows a Dataset's visible records as an editable table. DatasetModel keeps the record numbers in
 * view order, reads each row's bytes lazily and caches them with its colour; cells decode fields
 * from those bytes or ask the column's callbacks. BrowseView sends keys, clicks and edit triggers
 * to DBBrowse signals and places a bar of per-column filter cells between the headings and the
 * first row. MarkerHeader paints row icons or an arrow on the current row. An edit puts the
 * dataset in Edit or Append before the delegate's line edit opens; FinishEdit then stores the
 * typed text, posts or cancels, and reloads through Refresh.
 */
#include "ui/dbbrowse.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QVBoxLayout>

#include "archive/codepage.h"
#include "ui/filtercondition.h"
#include "ui/messages.h"
#include "ui/opening.h"

namespace cm::ui {

namespace {

// Numbers are formatted at the field's length and decimals and then trimmed; a number FormatNumber
// cannot give shows as an empty cell.
QString DisplayText(const Field& f, const Value& v) {
  switch (f.type) {
    case 'L':
      return v.logical() ? QStringLiteral("Si") : QStringLiteral("No");
    case 'D':
      return QString::fromStdString(v.date().ToText());
    case 'N': {
      auto s = FormatNumber(v.number(), f.length, f.decimals);
      return s ? QString::fromStdString(*s).trimmed() : QString();
    }
    default:
      return QString::fromStdString(v.text());
  }
}

// A typed cell text as a value of the field's type; Null when it cannot be one.
Value ParseCell(const Field& f, const QString& text) {
  // The trimmed text serves numbers, dates and logicals; character fields (283) keep the text
  // untrimmed.
  QString t = text.trimmed();
  switch (f.type) {
    case 'N': {
      // A blank numeric cell stores 0, not Null, so clearing a number is accepted. A comma counts
      // as the decimal point: "3,5" gives 3.5.
      if (t.isEmpty()) return Value(0);
      bool ok = false;
      double d = QString(t).replace(',', '.').toDouble(&ok);
      return ok ? Value(d) : Value();
    }
    case 'D': {
      auto d = Date::FromText(t.toStdString());
      return d ? Value(*d) : Value();
    }
    case 'L':
      // True for text starting with S or T in either case ("si", "True"); anything else, a blank
      // included, is false.
      return Value(t.startsWith('S', Qt::CaseInsensitive) || t.startsWith('T', Qt::CaseInsensitive));
    default:
      return Value(text.toStdString());
  }
}

}  // namespace

Value BrowseRow::Get(std::string_view field) const {
  const Field* f = m_ds.FindField(field);
  // Memo fields and records too short for the field give Null rather than read past the bytes.
  if (!f || f->type == 'M' || m_rec.size() < size_t(f->offset + f->length)) return Value();
  return DecodeField(*f, m_rec);
}

std::string BrowseRow::Text(std::string_view field) const {
  Value v = Get(field);
  return v.type() == Value::Type::kText ? v.text() : std::string();
}

// ---------------------------------------------------------------- model

class DatasetModel : public QAbstractTableModel {
 public:
  explicit DatasetModel(DBBrowse* owner) : QAbstractTableModel(owner), m_owner(owner) {}

  // All per-row vectors are rebuilt together, and m_cache and m_colors are sized to m_rows so a
  // row index fits each of them. A closed or absent dataset leaves no rows. Each column's field is
  // looked up once here; a column whose field is not found maps to nullptr.
  void Reload() {
    beginResetModel();
    m_rows.clear();
    m_cache.clear();
    m_colors.clear();
    m_fields.clear();
    m_phantom = false;
    if (Dataset* ds = m_owner->dataset(); ds && ds->IsOpen()) {
      m_rows = ds->VisibleRecords();
      for (const auto& c : m_owner->columns()) m_fields.push_back(ds->FindField(c.field.toStdString()));
    }
    m_cache.resize(m_rows.size());
    m_colors.resize(m_rows.size());
    endResetModel();
  }
  void AddPhantom() {
    // The phantom row sits after the last record, at an index equal to the record count, and
    // stands for the record being appended.
    beginInsertRows({}, int(m_rows.size()), int(m_rows.size()));
    m_phantom = true;
    endInsertRows();
  }
  void DropPhantom() {
    if (!m_phantom) return;
    beginRemoveRows({}, int(m_rows.size()), int(m_rows.size()));
    m_phantom = false;
    endRemoveRows();
  }
  void RefreshRow(int row) { emit dataChanged(index(row, 0), index(row, columnCount() - 1)); }
  // Places recno among the rows by the view's order; returns its row.
  int InsertRecord(uint32_t recno) {
    Dataset* ds = m_owner->dataset();
    // lower_bound needs m_rows already sorted by the dataset's Before order, which VisibleRecords
    // and earlier inserts keep.
    auto it = std::lower_bound(m_rows.begin(), m_rows.end(), recno,
                               [ds](uint32_t a, uint32_t b) { return ds->Before(a, b); });
    const int row = int(it - m_rows.begin());
    // A record already at that place is not added twice: its cached bytes and colour are dropped
    // and the row repainted.
    if (it != m_rows.end() && *it == recno) {
      Invalidate(row);
      RefreshRow(row);
      return row;
    }
    beginInsertRows({}, row, row);
    m_rows.insert(it, recno);
    // Empty cache and colour slots keep the three vectors aligned with the new row.
    m_cache.insert(m_cache.begin() + row, std::string());
    m_colors.insert(m_colors.begin() + row, QVariant());
    endInsertRows();
    return row;
  }
  void Invalidate(int row) {
    if (row >= 0 && row < int(m_cache.size())) {
      m_cache[row].clear();
      m_colors[row] = QVariant();
    }
  }

  int RecordRows() const { return int(m_rows.size()); }
  // 0 for any row out of range, the phantom row included; callers take 0 as no record.
  uint32_t RecnoAt(int row) const { return row >= 0 && row < int(m_rows.size()) ? m_rows[row] : 0; }
  int RowOf(uint32_t recno) const {
    for (size_t i = 0; i < m_rows.size(); ++i)
      if (m_rows[i] == recno) return int(i);
    return -1;
  }
  bool IsPhantom(int row) const { return m_phantom && row == int(m_rows.size()); }

  // The record bytes a row shows (the edit buffer for the row being edited),
  // valid until the next call.
  const std::string& RecordOf(int row) const {
    static const std::string kNone;
    Dataset* ds = m_owner->dataset();
    if (!ds || !ds->IsOpen()) return kNone;
    bool editing = ds->state() == Dataset::State::kInsert || ds->state() == Dataset::State::kEdit;
    // The phantom row and the row under edit show the dataset's unposted buffer rather than the
    // stored bytes. It is encoded into a blank record field by field, memos left out.
    if (IsPhantom(row) || (editing && ds->state() == Dataset::State::kEdit && RecnoAt(row) == ds->RecNo())) {
      // Rebuild the buffer's bytes field by field.
      m_scratch = ds->table()->BlankRecord();
      for (const auto& f : ds->fields())
        if (f.type != 'M') (void)EncodeField(f, ds->Get(f.name), m_scratch.data());
      return m_scratch;
    }
    if (row < 0 || row >= int(m_rows.size())) return kNone;
    // Read on first request and kept until Invalidate or Reload; an entry still empty is read
    // again on the next request.
    if (m_cache[row].empty()) (void)ds->table()->ReadRecord(m_rows[row], &m_cache[row]);
    return m_cache[row];
  }
  // The colours are worked out again at the next paint (the window's own state changed).
  void ForgetColors() { std::fill(m_colors.begin(), m_colors.end(), QVariant()); }
  // The phantom row and the row under edit are never cached, since their colour follows the
  // unposted buffer.
  bool Cached(int row) const { return !IsPhantom(row) && row >= 0 && row < int(m_colors.size()) && !Editing(row); }
  bool Editing(int row) const {
    Dataset* ds = m_owner->dataset();
    return ds && ds->state() == Dataset::State::kEdit && RecnoAt(row) == ds->RecNo();
  }
  // The field a column shows (nullptr for a column the window draws).
  const Field* FieldOf(int column) const {
    return column >= 0 && column < int(m_fields.size()) ? m_fields[column] : nullptr;
  }

  int rowCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : int(m_rows.size()) + (m_phantom ? 1 : 0);
  }
  int columnCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(m_owner->columns().size());
  }

  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section < columnCount())
      return m_owner->columns()[section].heading;
    return {};
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() < columnCount() && m_owner->columns()[index.column()].editable) f |= Qt::ItemIsEditable;
    return f;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    Dataset* ds = m_owner->dataset();
    if (!ds || !ds->IsOpen() || !index.isValid()) return {};
    const BrowseColumn& col = m_owner->columns()[index.column()];
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole: {
        const std::string& rec = RecordOf(index.row());
        if (rec.empty()) return {};
        // A column with a text callback is shown through it instead of decoding its field.
        if (col.text) return col.text(BrowseRow(*ds, rec, RecnoAt(index.row())));
        const Field* f = FieldOf(index.column());
        if (!f) return {};
        // Memo contents are not shown in the list.
        if (f->type == 'M') return QString();
        return DisplayText(*f, DecodeField(*f, rec));
      }
      case Qt::DecorationRole: {
        if (!col.icon) return {};
        const std::string& rec = RecordOf(index.row());
        if (rec.empty()) return {};
        QIcon icon = col.icon(BrowseRow(*ds, rec, RecnoAt(index.row())));
        return icon.isNull() ? QVariant() : QVariant(icon);
      }
      case Qt::TextAlignmentRole:
        return int(col.align);
      case Qt::ForegroundRole: {
        if (!m_color) return {};
        // One colour per row, asked for by every cell of it: worked out once.
        const int row = index.row();
        const bool cached = Cached(row);
        // An invalid QColor is stored to mean "no colour", so rows without one are not asked
        // again; it is turned back into an empty QVariant here and at 453.
        if (cached && m_colors[row].isValid()) {
          const QColor c = m_colors[row].value<QColor>();
          return c.isValid() ? QVariant(c) : QVariant();
        }
        const std::string& rec = RecordOf(row);
        QColor c = m_color(BrowseRow(*ds, rec, RecnoAt(row)));
        QVariant v = c.isValid() ? QVariant(c) : QVariant(QColor());
        if (cached) m_colors[row] = v;
        return c.isValid() ? v : QVariant();
      }
      default:
        return {};
    }
  }

  // Feeds the marker column, not a cell, so it skips the per-row colour cache.
  QVariant RowIcon(int row) const {
    Dataset* ds = m_owner->dataset();
    if (!m_icon || !ds || !ds->IsOpen()) return {};
    const std::string& rec = RecordOf(row);
    QIcon icon = m_icon(BrowseRow(*ds, rec, RecnoAt(row)));
    return icon.isNull() ? QVariant() : QVariant(icon);
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    Dataset* ds = m_owner->dataset();
    if (role != Qt::EditRole || !ds || !ds->IsOpen()) return false;
    const Field* f = ds->FindField(m_owner->columns()[index.column()].field.toStdString());
    if (!f) return false;
    Value v = ParseCell(*f, value.toString());
    // A cell ParseCell cannot read (bad number or date), or a value the dataset refuses, beeps and
    // leaves the buffer as it was.
    if (v.isNull() || !ds->Set(f->name, v).ok()) {
      QApplication::beep();
      return false;
    }
    emit dataChanged(index, index);
    return true;
  }

  std::function<QColor(const BrowseRow&)> m_color;
  std::function<QIcon(const BrowseRow&)> m_icon;

 private:
  DBBrowse* m_owner;
  std::vector<uint32_t> m_rows;
  mutable std::vector<std::string> m_cache;
  mutable std::vector<QVariant> m_colors;  // each row's colour once worked out (an invalid colour for none)
  mutable std::string m_scratch;           // the bytes of the row being edited
  std::vector<const Field*> m_fields;      // each column's field
  bool m_phantom = false;
};

// ---------------------------------------------------------------- view

class BrowseView : public QTableView {
 public:
  static int FilterBarHeight() {
    // Measured once from a default QLineEdit and kept for the life of the process.
    static const int height = QLineEdit().sizeHint().height();
    return height;
  }
  BrowseView(DBBrowse* owner) : QTableView(owner), m_owner(owner) {}
  using QTableView::edit;

  void SetFilterBar(QWidget* bar) { m_bar = bar; }
  void SetFilterBarVisible(bool v) {
    m_barVisible = v;
    updateGeometries();
  }

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override {
    // Calls from code (edit(index) uses AllEditTriggers, as OpenEditor does after editing has
    // begun) pass straight through. User triggers, a double click or a key, must first start the
    // dataset edit through BeginEditFromView, and cells of non-editable columns refuse.
    if (trigger == QAbstractItemView::AllEditTriggers || trigger == QAbstractItemView::CurrentChanged ||
        trigger == QAbstractItemView::NoEditTriggers)
      return QTableView::edit(index, trigger, event);
    if (!m_owner->m_editing) {
      if (!(model()->flags(index) & Qt::ItemIsEditable)) return false;
      if (!m_owner->BeginEditFromView(index)) return false;
    }
    return QTableView::edit(index, trigger, event);
  }

  void keyPressEvent(QKeyEvent* e) override {
    // Outside an edit, Delete and Enter are taken here and not passed to the table. Enter first
    // tries StartEdit and signals kKeyEnter only when that fails. Other keys are signalled and
    // then handled by the table as usual.
    if (!m_owner->m_editing) {
      if (e->key() == Qt::Key_Delete) {
        emit m_owner->KeyDown(DBBrowse::kKeyDelete);
        return;
      }
      if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        if (!m_owner->StartEdit()) emit m_owner->KeyDown(DBBrowse::kKeyEnter);
        return;
      }
      emit m_owner->KeyDown(e->key());
    }
    QTableView::keyPressEvent(e);
  }

  void mouseDoubleClickEvent(QMouseEvent* e) override {
    // The base runs first, so its double-click edit trigger acts before DblClick is emitted.
    QTableView::mouseDoubleClickEvent(e);
    emit m_owner->DblClick();
  }

  void mouseReleaseEvent(QMouseEvent* e) override {
    QTableView::mouseReleaseEvent(e);
    if (e->button() != Qt::LeftButton || m_owner->m_editing) return;
    const QModelIndex index = indexAt(e->position().toPoint());
    // RowCount excludes the phantom row, so clicks on it are not reported.
    if (index.isValid() && index.row() < m_owner->RowCount()) emit m_owner->CellClicked(index.row(), index.column());
  }

  void updateGeometries() override {
    QTableView::updateGeometries();
    if (!m_bar) return;
    // The bar has no layout of its own (its cells follow the header's
    // sections), so it has no size hint: its height is a line edit's.
    int h = m_barVisible ? FilterBarHeight() : 0;
    QMargins m = viewportMargins();
    int headerH = horizontalHeader()->isHidden() ? 0 : horizontalHeader()->height();
    // The top margin holds header plus bar, e.g. 24 + 22 = 46; the header is moved up by 46 and
    // the bar sits in the lower 22. Margins are set only when they change.
    if (m.top() != headerH + h) {
      setViewportMargins(m.left(), headerH + h, m.right(), m.bottom());
    }
    QRect vg = viewport()->geometry();
    horizontalHeader()->setGeometry(vg.left(), vg.top() - h - headerH, vg.width(), headerH);
    // The bar is the list's own child, not the view's, so that assistive
    // technology (which reads a view as rows and cells) finds its cells; it
    // lies over the view, between the headings and the first row.
    m_bar->setGeometry(QRect(pos() + QPoint(vg.left(), vg.top() - h), QSize(vg.width(), h)));
    m_bar->setVisible(m_barVisible);
    // Raised so the bar is drawn over the view, which shares its parent.
    m_bar->raise();
  }

 private:
  DBBrowse* m_owner;
  QWidget* m_bar = nullptr;
  bool m_barVisible = false;
};

// The vertical header is the row marker column: the window's icon for the
// row, or an arrow on the current row.
class MarkerHeader : public QHeaderView {
 public:
  MarkerHeader(DatasetModel* model, QTableView* view) : QHeaderView(Qt::Vertical, view), m_model(model), m_view(view) {
    // Fixed 20-pixel rows and column, matching the icon and arrow drawn in paintEvent.
    setDefaultSectionSize(20);
    setMinimumWidth(20);
    setSectionResizeMode(QHeaderView::Fixed);
  }
  QSize sizeHint() const override { return QSize(20, QHeaderView::sizeHint().height()); }

 protected:
  // The sections first, then the markers over them: each visible row's icon,
  // or the arrow on the current row.
  void paintEvent(QPaintEvent* e) override {
    QHeaderView::paintEvent(e);
    QPainter painter(viewport());
    const int first = std::max(0, logicalIndexAt(e->rect().top()));
    int last = logicalIndexAt(e->rect().bottom());
    // Only rows inside the dirty rectangle are painted; a bottom edge past the last row gives -1,
    // taken as the last section.
    if (last < 0) last = count() - 1;
    for (int section = first; section <= last; ++section) {
      const QRect rect(0, sectionViewportPosition(section), viewport()->width(), sectionSize(section));
      QVariant icon = m_model->RowIcon(section);
      // An icon wins over the arrow, so a current row with an icon shows no arrow.
      if (icon.isValid()) {
        icon.value<QIcon>().paint(&painter, rect.adjusted(2, 2, -2, -2));
      } else if (m_view->currentIndex().row() == section) {
        QStyleOptionHeader opt;
        initStyleOption(&opt);
        opt.rect = rect.adjusted(4, 4, -4, -4);
        style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &opt, &painter, this);
      }
    }
  }
  QSize sectionSizeFromContents(int) const override { return QSize(20, 20); }

 private:
  DatasetModel* m_model;
  QTableView* m_view;
};

class CellDelegate : public QStyledItemDelegate {
 public:
  CellDelegate(DBBrowse* owner) : QStyledItemDelegate(owner), m_owner(owner) {}
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& opt, const QModelIndex& index) const override {
    auto* e = new QLineEdit(parent);
    e->setFrame(false);
    if (Dataset* ds = m_owner->dataset(); ds && ds->IsOpen()) {
      const Field* f = ds->FindField(m_owner->columns()[index.column()].field.toStdString());
      // Character fields limit typing to the field's length; other types are not limited here.
      if (f && f->type == 'C') e->setMaxLength(f->length);
    }
    (void)opt;
    return e;
  }

 private:
  DBBrowse* m_owner;
};

// ---------------------------------------------------------------- DBBrowse

DBBrowse::DBBrowse(QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  m_view = new BrowseView(this);
  m_view->setObjectName(QStringLiteral("view"));
  m_model = new DatasetModel(this);
  m_view->setModel(m_model);
  // The marker header gets the model so it can ask each row's icon.
  m_view->setVerticalHeader(new MarkerHeader(m_model, m_view));
  m_view->setItemDelegate(new CellDelegate(this));
  m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Both triggers go through BrowseView::edit, which starts the dataset edit before the editor
  // opens.
  m_view->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed);
  m_view->setAlternatingRowColors(true);
  m_view->horizontalHeader()->setSortIndicatorShown(false);
  m_view->horizontalHeader()->setSectionsClickable(true);
  m_view->horizontalHeader()->setHighlightSections(false);
  m_view->horizontalHeader()->setStretchLastSection(true);
  m_view->verticalHeader()->setSectionsClickable(false);
  layout->addWidget(m_view);
  // The window that builds the list finishes building itself first.
  QMetaObject::invokeMethod(this, [this] { NameView(); }, Qt::QueuedConnection);

  // The bar is the list's child, hidden until SetFilterRowVisible; its cells are made in
  // SetColumns.
  m_filterBar = new QWidget(this);
  m_filterBar->setObjectName(QStringLiteral("filterRow"));
  m_filterBar->hide();
  m_view->SetFilterBar(m_filterBar);

  connect(m_view->horizontalHeader(), &QHeaderView::sectionClicked, this, &DBBrowse::HeaderClick);
  connect(m_view->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { LayoutFilterCells(); });
  connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { LayoutFilterCells(); });
  // However the delegate's editor closes (Enter, Escape, focus lost), the dataset edit is ended
  // through OnEditorClosed.
  connect(m_view->itemDelegate(), &QAbstractItemDelegate::closeEditor, this,
          [this](QWidget* editor, QAbstractItemDelegate::EndEditHint hint) { OnEditorClosed(editor, int(hint)); });
  connect(m_view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& cur) { OnCurrentChanged(cur); });
  m_view->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_view, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    // The clicked row becomes current first, so the dataset is on the clicked record when
    // RightClicked is handled.
    if (m_editing) return;
    const QModelIndex index = m_view->indexAt(pos);
    if (!index.isValid() || index.row() >= RowCount()) return;
    SetCurrentRow(index.row());
    emit RightClicked(index.row(), m_view->viewport()->mapToGlobal(pos));
  });
}

DBBrowse::~DBBrowse() {
  // The model reads m_columns; it goes before the members it reads do.
  m_view->setModel(nullptr);
  delete m_model;
  m_model = nullptr;
}

QTableView* DBBrowse::view() const { return m_view; }

void DBBrowse::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  NameView();
}

void DBBrowse::NameView() {
  // Runs from both the queued call and showEvent; whichever first gives the view a name wins. A
  // name set on the list wins over any derived one.
  if (!m_view->accessibleName().isEmpty()) return;
  QString name = accessibleName();
  for (QWidget* p = parentWidget(); name.isEmpty() && p && !p->isWindow(); p = p->parentWidget()) {
    if (auto* box = qobject_cast<QGroupBox*>(p)) name = box->title().trimmed();
    else if (auto* tabs = p->parentWidget() ? qobject_cast<QTabWidget*>(p->parentWidget()->parentWidget()) : nullptr)
      name = tabs->tabText(tabs->indexOf(p)).remove(QLatin1Char('&')).trimmed();
  }
  // With no group box or tab on the way up, the window title names the list.
  if (name.isEmpty()) name = window()->windowTitle();
  m_view->setAccessibleName(name);
  m_filterBar->setAccessibleName(QStringLiteral("Filtri ") + name);
}

void DBBrowse::SetDataset(Dataset* ds) {
  // Detaching and attaching the same view again (a list emptied for a while)
  // keeps the filter remembered from before the filter row was used; only
  // another view starts afresh.
  if (ds && ds != m_rememberedFor) m_filterRemembered = false;
  m_ds = ds;
  Refresh();
}

void DBBrowse::SetColumns(std::vector<BrowseColumn> columns) {
  // m_columns is replaced before Reload because the model's columnCount and fields read it.
  m_columns = std::move(columns);
  // The filter cells are rebuilt for the new columns, and the old ones deleted later.
  for (auto* c : m_filterCells) c->deleteLater();
  m_filterCells.clear();
  m_model->Reload();
  auto* hh = m_view->horizontalHeader();
  for (int i = 0; i < int(m_columns.size()); ++i) {
    m_view->setColumnHidden(i, m_columns[i].hidden);
    // A width of 0 or less keeps the header's default size.
    if (m_columns[i].width > 0) hh->resizeSection(i, m_columns[i].width);
    auto* cell = new QLineEdit(m_filterBar);
    cell->setObjectName(QStringLiteral("filter_%1").arg(m_columns[i].field));
    cell->setPlaceholderText(QStringLiteral("Filtro"));
    // A heading of two lines reads as one in the cell's name.
    cell->setAccessibleName(QStringLiteral("Filtro ") + QString(m_columns[i].heading).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    // Leaving any cell or pressing Enter in it applies the whole row of conditions at once.
    connect(cell, &QLineEdit::editingFinished, this, [this] { ApplyFilterRow(); });
    m_filterCells.push_back(cell);
  }
  LayoutFilterCells();
}

void DBBrowse::SetColumnHidden(int column, bool hidden) {
  if (column < 0 || column >= int(m_columns.size())) return;
  m_columns[column].hidden = hidden;
  m_view->setColumnHidden(column, hidden);
  LayoutFilterCells();
}

void DBBrowse::SetColumnEditable(int column, bool editable) {
  if (column < 0 || column >= int(m_columns.size())) return;
  // flags reads this for each cell, so the change holds from the next edit on.
  m_columns[column].editable = editable;
}

void DBBrowse::SetRowColor(std::function<QColor(const BrowseRow&)> f) { m_model->m_color = std::move(f); }
void DBBrowse::SetRowIcon(std::function<QIcon(const BrowseRow&)> f) { m_model->m_icon = std::move(f); }

void DBBrowse::SetHint(const QString& title, const QString& text) {
  // Text and title are HTML-escaped; only CRLF pairs become line breaks, so a lone \n is not one.
  QString body = text.toHtmlEscaped().replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
  m_view->viewport()->setToolTip(QStringLiteral("<b>%1</b><br>%2").arg(title.toHtmlEscaped(), body));
}

void DBBrowse::SetSortMark(int column, bool descending) {
  m_sortColumn = column;
  m_sortDescending = descending;
  auto* hh = m_view->horizontalHeader();
  hh->setSortIndicatorShown(column >= 0);
  hh->setSortIndicator(column, descending ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void DBBrowse::HeaderClick(int column) {
  // HeaderClicked is emitted even for columns that cannot be sorted, but not while editing or with
  // no open dataset.
  if (!m_ds || !m_ds->IsOpen() || column < 0 || column >= int(m_columns.size()) || m_editing) return;
  emit HeaderClicked(column);
  if (!m_columns[column].sortable) {
    SetSortMark(m_sortColumn, m_sortDescending);  // keep the mark where it was
    return;
  }
  // A second click on the sorted column reverses it; another column starts ascending, e.g. column
  // 2 ascending, again descending, then column 3 ascending.
  bool desc = column == m_sortColumn ? !m_sortDescending : false;
  Status st = m_ds->SetTempOrder(m_columns[column].field.toStdString(), desc);
  // A refused order leaves the mark and the rows as they were.
  if (!st.ok()) return;
  SetSortMark(column, desc);
  Refresh();
}

void DBBrowse::Refresh() {
  // The dataset's current record stays current if it is still among the rows.
  uint32_t keep = m_ds && m_ds->IsOpen() ? m_ds->RecNo() : 0;
  m_model->Reload();
  if (m_model->RecordRows() == 0) {
    m_view->viewport()->update();
    return;
  }
  int row = m_model->RowOf(keep);
  if (row < 0) {
    row = 0;
    // Otherwise the first row becomes current and the dataset is moved to it.
    if (m_ds) (void)m_ds->GoTo(m_model->RecnoAt(0));
  }
  // Blocked so this move does not call OnCurrentChanged, which would move the dataset and emit
  // Change.
  QSignalBlocker block(m_view->selectionModel());
  m_view->setCurrentIndex(m_model->index(row, 0));
  m_view->selectRow(row);
  m_view->verticalHeader()->viewport()->update();
}

void DBBrowse::Redraw() {
  // Cached colours are dropped, but the cached bytes are kept.
  m_model->ForgetColors();
  m_view->viewport()->update();
  m_view->verticalHeader()->viewport()->update();
}

void DBBrowse::ShowRecords(const std::vector<uint32_t>& recnos) {
  if (!m_ds || !m_ds->IsOpen() || m_editing) return;
  int last = -1;
  for (uint32_t r : recnos)
    if (m_ds->Shows(r)) last = m_model->InsertRecord(r);
  if (last < 0) return;
  SetCurrentRow(last);
  m_view->scrollTo(m_model->index(last, 0));
}

int DBBrowse::RowCount() const { return m_model->RecordRows(); }

int DBBrowse::CurrentRow() const {
  int r = m_view->currentIndex().row();
  // The phantom row during an append counts as no current row.
  return r < m_model->RecordRows() ? r : -1;
}

void DBBrowse::SetCurrentRow(int row) {
  if (row < 0 || row >= m_model->RecordRows()) return;
  // The current column is kept, so keyboard moves stay in the same column.
  m_view->setCurrentIndex(m_model->index(row, std::max(0, m_view->currentIndex().column())));
  m_view->selectRow(row);
}

QList<int> DBBrowse::SelectedRows() const {
  QList<int> rows;
  for (const auto& idx : m_view->selectionModel()->selectedRows()) rows << idx.row();
  // Sorted ascending whatever order the rows were selected in.
  std::sort(rows.begin(), rows.end());
  return rows;
}

uint32_t DBBrowse::RecNoAt(int row) const { return m_model->RecnoAt(row); }

QString DBBrowse::CellText(int row, int column) const {
  return m_model->data(m_model->index(row, column), Qt::DisplayRole).toString();
}

QColor DBBrowse::RowColor(int row) const {
  // The colour is one per row, so column 0 stands for all of them.
  QVariant v = m_model->data(m_model->index(row, 0), Qt::ForegroundRole);
  return v.isValid() ? v.value<QColor>() : QColor();
}

QIcon DBBrowse::RowIcon(int row) const {
  QVariant v = m_model->RowIcon(row);
  return v.isValid() ? v.value<QIcon>() : QIcon();
}

void DBBrowse::OnCurrentChanged(const QModelIndex& current) {
  // Repainted on every change so the arrow follows the current row.
  m_view->verticalHeader()->viewport()->update();
  // Ignored while editing, so moving the cursor does not take the dataset off the record being
  // edited.
  if (m_editing || !m_ds || !m_ds->IsOpen()) return;
  uint32_t r = m_model->RecnoAt(current.row());
  // Change is emitted only when the dataset actually moves to another record.
  if (r && r != m_ds->RecNo()) {
    (void)m_ds->GoTo(r);
    emit Change();
  }
}

void DBBrowse::SelectRecord(uint32_t recno) {
  int row = m_model->RowOf(recno);
  if (row >= 0) SetCurrentRow(row);
}

// ---------------------------------------------------------------- filter row

void DBBrowse::SetFilterRowVisible(bool visible) {
  if (visible == m_filterVisible) return;
  m_filterVisible = visible;
  m_view->SetFilterBarVisible(visible);
  LayoutFilterCells();
  if (visible) {
    // Whoever shows the row is about to type a condition: the first cell
    // takes the keyboard.
    for (auto* c : m_filterCells)
      if (c->isVisible()) {
        // Focus is moved only while the window is active.
        if (window()->isActiveWindow()) c->setFocus(Qt::OtherFocusReason);
        break;
      }
  } else {
    // Keyboard focus goes back to the list before the bar hides. Hiding clears every condition and
    // restores the dataset's own filter.
    if (m_filterBar->isAncestorOf(QApplication::focusWidget())) m_view->setFocus(Qt::OtherFocusReason);
    for (auto* c : m_filterCells) c->clear();
    if (m_filterRemembered && m_ds && m_ds->IsOpen()) (void)m_ds->SetFilter(m_rememberedFilter);
    m_filterRemembered = false;
    Refresh();
  }
}

QLineEdit* DBBrowse::FilterCell(int column) const {
  return column >= 0 && column < int(m_filterCells.size()) ? m_filterCells[column] : nullptr;
}

void DBBrowse::LayoutFilterCells() {
  if (!m_filterBar) return;
  auto* hh = m_view->horizontalHeader();
  int h = m_filterBar->height();
  for (int i = 0; i < int(m_filterCells.size()); ++i) {
    QLineEdit* c = m_filterCells[i];
    if (m_columns[i].hidden) {
      c->hide();
      continue;
    }
    // sectionViewportPosition follows the horizontal scroll, so each cell stays over its column;
    // cells of hidden columns stay hidden.
    c->setGeometry(hh->sectionViewportPosition(i), 0, hh->sectionSize(i), h);
    c->setVisible(m_filterVisible);
  }
}

void DBBrowse::ApplyFilterRow() {
  if (!m_ds || !m_ds->IsOpen()) return;
  // On first use the dataset's own filter is remembered; every non-blank cell's condition is ANDed
  // onto it, e.g. base F with cells A and B gives F and A and B. With all cells blank the list
  // goes back to F.
  if (!m_filterRemembered) {
    m_rememberedFilter = m_ds->filter();
    m_filterRemembered = true;
    m_rememberedFor = m_ds;
  }
  std::shared_ptr<const Expr> all = m_rememberedFilter;
  for (int i = 0; i < int(m_filterCells.size()); ++i) {
    QLineEdit* cell = m_filterCells[i];
    if (cell->text().trimmed().isEmpty()) continue;
    const Field* f = m_ds->FindField(m_columns[i].field.toStdString());
    // A column whose field is not found counts as a bad condition.
    bool bad = f == nullptr;
    std::shared_ptr<const Expr> cond = f ? FilterCondition(*f, cell->text().toStdString(), &bad) : nullptr;
    if (bad) {
      // A condition that cannot be evaluated: its cell is emptied and the
      // list goes back to its own filter, the other cells' conditions with it.
      QApplication::beep();
      cell->clear();
      all = m_rememberedFilter;
      break;
    }
    all = Expr::And(all, cond);
  }
  // A filter the dataset refuses beeps and falls back to the remembered one.
  if (!m_ds->SetFilter(all).ok()) {
    QApplication::beep();
    (void)m_ds->SetFilter(m_rememberedFilter);
  }
  Refresh();
}

void DBBrowse::SetBaseFilter(std::shared_ptr<const Expr> base) {
  if (!m_ds || !m_ds->IsOpen()) return;
  // While the filter row is in use, the new base replaces the remembered filter and the cells'
  // conditions are applied on top of it again.
  if (m_filterRemembered) {
    m_rememberedFilter = std::move(base);
    ApplyFilterRow();
    return;
  }
  if (!m_ds->SetFilter(std::move(base)).ok()) QApplication::beep();
  Refresh();
}

// ---------------------------------------------------------------- editing

bool DBBrowse::OpenEditor(int column) {
  // During an append the editor opens on the phantom row, whose index is the record count.
  int row = m_appending ? m_model->RecordRows() : CurrentRow();
  if (row < 0) return false;
  m_editColumn = column;
  QModelIndex idx = m_model->index(row, column);
  m_view->setCurrentIndex(idx);
  m_view->edit(idx);
  m_editor = qobject_cast<QLineEdit*>(m_view->indexWidget(idx));
  if (!m_editor) {
    // The delegate's editor is a child of the viewport.
    for (auto* w : m_view->viewport()->findChildren<QLineEdit*>())
      if (w->isVisible() || !m_editor) m_editor = w;
  }
  return true;
}

static int FirstEditable(const std::vector<BrowseColumn>& cols) {
  for (int i = 0; i < int(cols.size()); ++i)
    if (cols[i].editable && !cols[i].hidden) return i;
  return -1;
}

// The dataset enters Append before any state changes, so a refused append leaves the list as it
// was.
bool DBBrowse::StartAppend() {
  if (!m_ds || !m_ds->IsOpen() || m_editing) return false;
  int col = FirstEditable(m_columns);
  if (col < 0) return false;
  if (!m_ds->Append().ok()) return false;
  m_editing = m_appending = true;
  // The phantom row is added before the editor opens, so OpenEditor has a row to address.
  m_model->AddPhantom();
  emit AppendStarted();
  emit ColumnEditStarted(col);
  OpenEditor(col);
  return true;
}

bool DBBrowse::StartEdit(int column) {
  if (!m_ds || !m_ds->IsOpen() || m_editing) return false;
  if (column < 0) column = m_view->currentIndex().column();
  // The column falls back from the one given, to the current one, to the first visible editable
  // one; e.g. current column 0 is not editable, so column 2 is edited.
  if (column < 0 || column >= int(m_columns.size()) || !m_columns[column].editable) column = FirstEditable(m_columns);
  if (column < 0 || CurrentRow() < 0) return false;
  if (!BeginEditFromView(m_model->index(CurrentRow(), column))) return false;
  OpenEditor(column);
  return true;
}

bool DBBrowse::BeginEditFromView(const QModelIndex& index) {
  if (!m_ds || !m_ds->IsOpen() || m_editing) return false;
  uint32_t r = m_model->RecnoAt(index.row());
  // The dataset is moved to the row's record and put in Edit; if either fails, m_editing stays
  // false and no signal is sent.
  if (!r || !m_ds->GoTo(r).ok() || !m_ds->Edit().ok()) return false;
  m_editing = true;
  m_appending = false;
  m_editColumn = index.column();
  emit EditStarted();
  emit ColumnEditStarted(index.column());
  return true;
}

QLineEdit* DBBrowse::Editor() const { return m_editor.data(); }

void DBBrowse::SetEditText(const QString& text) {
  // With an editor open, the text goes into it and is stored at FinishEdit; with none, it goes
  // straight into the buffer through setData.
  if (m_editor) {
    m_editor->setText(text);
  } else if (m_editing && m_editColumn >= 0) {
    m_model->setData(m_model->index(m_appending ? m_model->RecordRows() : CurrentRow(), m_editColumn), text,
                     Qt::EditRole);
  }
}

void DBBrowse::OnEditorClosed(QWidget* editor, int hint) {
  (void)editor;
  if (!m_editing || m_finishing) return;
  // RevertModelCache (Escape) cancels the edit; any other hint stores it.
  FinishEdit(hint != QAbstractItemDelegate::RevertModelCache);
}

void DBBrowse::FinishEdit(bool store) {
  if (!m_editing || m_finishing) return;
  // m_finishing turns away the closeEditor raised below, which would otherwise finish the edit a
  // second time.
  m_finishing = true;
  // The typed text reaches the buffer before the window hears the edit end.
  if (store && m_editor) {
    QModelIndex idx = m_model->index(m_appending ? m_model->RecordRows() : CurrentRow(), m_editColumn);
    m_model->setData(idx, m_editor->text(), Qt::EditRole);
  }
  if (m_editor) {
    QWidget* e = m_editor;
    // Cleared before closing, so nothing reaches the editor while it is being torn down.
    m_editor.clear();
    if (e->isVisible()) {
      QMetaObject::invokeMethod(m_view->itemDelegate(), "closeEditor", Q_ARG(QWidget*, e),
                                Q_ARG(QAbstractItemDelegate::EndEditHint, QAbstractItemDelegate::NoHint));
    }
  }
  emit PostEdit(store);
  Status st = Status::OK();
  if (store) st = m_ds->Post();
  // A failed Post is cancelled too, so the record goes back to its stored values; Refresh's Reload
  // then also drops the phantom row.
  if (!store || !st.ok()) m_ds->Cancel();
  m_editing = m_appending = false;
  m_editColumn = -1;
  m_finishing = false;
  if (store) emit PostDone(st.ok());
  // The failure is reported after the edit state is reset, so the list is usable again while the
  // message shows.
  if (!st.ok() && m_messages) ReportFailure(st, *m_messages, this);
  Refresh();
  m_view->setFocus();
}

}  // namespace cm::ui
