/*
 * A dialog that previews and runs an athlete import from a file already read. The constructor
 * builds one combo per import field, listing the file's headings and preset from GuessMapping.
 * Every combo change replans with PlanImport into m_plan, which ImportPreviewModel reads by
 * pointer and never copies. Importing plans again: if the counts or new groups differ from the
 * preview, the fresh plan is shown and the user must press again. Otherwise the mapping is
 * remembered and ApplyImport writes the plan, with a report of what was stored.
 */
#include "registry/athleteimportdialog.h"

#include <QAbstractTableModel>
#include <QBrush>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/messages.h"
#include "ui/windowsize.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// Indexed by the integer value of ImportField, so the order must follow the enum; the 12 names
// match kImportFields.
const char* const kComboNames[kImportFields] = {
    "nameColumnCombo", "birthYearColumnCombo", "taxCodeColumnCombo", "sexColumnCombo",  "bibColumnCombo",
    "wristbandColumnCombo", "emailColumnCombo", "membershipColumnCombo", "groupColumnCombo",
    "surnameColumnCombo", "givenNameColumnCombo", "birthDateColumnCombo"};

// The trailing return covers a value outside the enum, which the switch does not catch.
QString ActionText(ImportRow::Action a) {
  switch (a) {
    case ImportRow::Action::kAdd: return QStringLiteral("Nuovo");
    case ImportRow::Action::kUpdate: return QStringLiteral("Modificato");
    case ImportRow::Action::kUnchanged: return QStringLiteral("Invariato");
    case ImportRow::Action::kRefused: return QStringLiteral("Scartato");
  }
  return {};
}

QString EncodingText(csv::Encoding e) {
  switch (e) {
    case csv::Encoding::kUtf8: return QStringLiteral("UTF-8");
    case csv::Encoding::kUtf8Bom: return QStringLiteral("UTF-8 con BOM");
    case csv::Encoding::kCp1252: return QStringLiteral("Windows-1252");
  }
  return {};
}

// A tab is named in words because a quoted tab would show as blank space; any other separator
// shows quoted, e.g. ';' as ';' in single quotes.
QString SeparatorText(char s) {
  return s == '\t' ? QStringLiteral("tabulazione") : QStringLiteral("'%1'").arg(QChar::fromLatin1(s));
}

}  // namespace

// The preview: one row per row of the file, read from the plan when drawn
// (a file of many thousand rows costs no widget per cell).
class ImportPreviewModel : public QAbstractTableModel {
 public:
  explicit ImportPreviewModel(QObject* parent) : QAbstractTableModel(parent) {}
  // The pointer is swapped inside a reset so the view drops every cached row and size. The caller
  // keeps the plan alive while it is set, and sets nullptr before replacing it.
  void SetPlan(const ImportPlan* plan) {
    beginResetModel();
    m_plan = plan;
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override {
    // The table is flat: a valid parent has no children, and with no plan it has no rows.
    return parent.isValid() || !m_plan ? 0 : int(m_plan->rows.size());
  }
  int columnCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : 4; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override {
    if (o != Qt::Horizontal || role != Qt::DisplayRole) return {};
    static const char* h[] = {"Riga", "Esito", "Nominativo", "Dettagli"};
    // section is not checked; it stays within h only because columnCount gives 4.
    return QString::fromUtf8(h[section]);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!m_plan || !index.isValid()) return {};
    const ImportRow& r = m_plan->rows[index.row()];
    // Colours are checked in order: refused is red and unchanged is grey even when the row has a
    // warning, so orange marks only added or changed rows with a warning.
    if (role == Qt::ForegroundRole) {
      if (r.action == ImportRow::Action::kRefused) return QBrush(QColor(200, 0, 0));
      if (r.action == ImportRow::Action::kUnchanged) return QBrush(Qt::gray);
      if (!r.warning.empty()) return QBrush(QColor(176, 96, 0));
      return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
      case 0: return r.line;
      case 1: return ActionText(r.action);
      case 2: return QString::fromStdString(r.name);
      case 3: {
        QString d = QString::fromStdString(r.detail);
        // For an added row with a group, the detail is replaced by the group's name. A warning is
        // then appended after "; ", or stands alone when there is no detail.
        if (!r.group.empty() && r.action == ImportRow::Action::kAdd)
          d = QStringLiteral("gruppo %1").arg(QString::fromStdString(r.group));
        if (!r.warning.empty())
          d = d.isEmpty() ? QString::fromStdString(r.warning) : d + QStringLiteral("; ") + QString::fromStdString(r.warning);
        return d;
      }
    }
    return {};
  }

 private:
  const ImportPlan* m_plan = nullptr;
};

AthleteImportDialog::AthleteImportDialog(ui::AppContext& ctx, Dataset& atleti, Dataset& gruppi,
                                         const CategoryBounds& bounds, ImportFile file, const QString& fileName,
                                         QWidget* parent)
    : QDialog(parent),
      m_ctx(ctx),
      m_atleti(atleti),
      m_gruppi(gruppi),
      m_bounds(bounds),
      m_file(std::move(file)),
      m_settings(ctx.ProgramPath("Corrimeta.Ini"), ctx.archive->env()) {
  setWindowTitle(QStringLiteral("Importa atleti"));
  ui::SizeToScreen(this, QSize(900, 600));
  m_fileLabel = new QLabel(this);
  m_fileLabel->setObjectName(QStringLiteral("fileLabel"));
  // The first record is the header, so a file of 11 records reports 10 rows. An empty file reports
  // 0 rather than -1.
  m_fileLabel->setText(QStringLiteral("File: %1 (%2, separatore %3, %4 righe oltre l'intestazione)")
                           .arg(fileName, EncodingText(m_file.doc.encoding), SeparatorText(m_file.doc.separator))
                           .arg(m_file.doc.records.empty() ? 0 : int(m_file.doc.records.size()) - 1));

  auto* mapBox = new QGroupBox(QStringLiteral("Colonne del file"), this);
  mapBox->setObjectName(QStringLiteral("mappingBox"));
  auto* form = new QFormLayout(mapBox);
  const ImportMapping guessed = GuessMapping(m_file.headers, m_settings);
  for (const auto& info : ImportFieldInfos()) {
    const int k = static_cast<int>(info.field);
    auto* combo = new QComboBox(mapBox);
    combo->setObjectName(QString::fromLatin1(kComboNames[k]));
    combo->setAccessibleName(QString::fromUtf8(info.caption));
    combo->addItem(QStringLiteral("(nessuna)"));
    for (const auto& h : m_file.headers)
      combo->addItem(h.empty() ? QStringLiteral("(colonna senza nome)") : QString::fromStdString(h));
    // Item 0 is "(nessuna)", so column c sits at item c + 1, and an unguessed field (-1) lands on
    // item 0.
    combo->setCurrentIndex(guessed[info.field] + 1);
    m_columnCombos[k] = combo;
    form->addRow(QString::fromUtf8(info.caption) + QLatin1Char(':'), combo);
  }

  m_previewTable = new QTableView(this);
  m_previewTable->setObjectName(QStringLiteral("previewTable"));
  m_model = new ImportPreviewModel(this);
  m_previewTable->setModel(m_model);
  m_previewTable->verticalHeader()->hide();
  m_previewTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_previewTable->horizontalHeader()->setStretchLastSection(true);
  m_previewTable->setColumnWidth(0, 50);
  m_previewTable->setColumnWidth(1, 90);
  m_previewTable->setColumnWidth(2, 220);
  m_summaryLabel = new QLabel(this);
  m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
  m_summaryLabel->setWordWrap(true);

  m_importButton = ui::NamedButton(this, "importButton", QStringLiteral("Importa"), QStringLiteral("Importa"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_summaryLabel, 1);
  buttons->addWidget(m_importButton);
  buttons->addWidget(m_cancelButton);

  auto* top = new QHBoxLayout;
  top->addWidget(mapBox);
  top->addWidget(m_previewTable, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_fileLabel);
  layout->addLayout(top, 1);
  layout->addLayout(buttons);

  // The signals are connected only after every combo has its initial index, so building the combos
  // triggers no planning; the single explicit call below makes the first plan.
  for (QComboBox* c : m_columnCombos)
    connect(c, &QComboBox::currentIndexChanged, this, [this] { OnMappingChanged(); });
  connect(m_importButton, &QPushButton::clicked, this, [this] { OnImport(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  OnMappingChanged();
}

AthleteImportDialog::~AthleteImportDialog() = default;

ImportMapping AthleteImportDialog::Mapping() const {
  ImportMapping m;
  // The inverse of the constructor's offset: item 0 gives -1 (no column), and item c + 1 gives
  // column c.
  for (const auto& info : ImportFieldInfos()) m[info.field] = m_columnCombos[static_cast<int>(info.field)]->currentIndex() - 1;
  return m;
}

void AthleteImportDialog::OnMappingChanged() {
  // The model lets go of the plan before m_plan is replaced, so the view never reads rows that are
  // being destroyed.
  m_model->SetPlan(nullptr);
  m_plan = ImportPlan();
  const ImportMapping mapping = Mapping();
  // Without a name or surname column PlanImport's precondition fails, so no plan is made and
  // Import stays disabled.
  if (!MapsTheName(mapping)) {
    m_summaryLabel->setText(QStringLiteral("Scegli la colonna del Nominativo (o del Cognome e del Nome)."));
    m_importButton->setEnabled(false);
    return;
  }
  Status st = PlanImport(m_file, mapping, m_atleti, m_gruppi, m_bounds, m_ctx.clock->Today().year, &m_plan);
  if (!st.ok()) {
    // A failed plan may have been filled partway; it is cleared so nothing stale can be imported.
    m_plan = ImportPlan();
    m_summaryLabel->setText(QString::fromStdString(st.message()));
    m_importButton->setEnabled(false);
    return;
  }
  ShowPlan();
}

void AthleteImportDialog::ShowPlan() {
  m_model->SetPlan(&m_plan);
  QString text = QStringLiteral("Da aggiungere: %1 — da modificare: %2 — invariati: %3 — scartati: %4")
                     .arg(m_plan.added)
                     .arg(m_plan.changed)
                     .arg(m_plan.unchanged)
                     .arg(m_plan.refused);
  if (!m_plan.newGroups.empty()) text += QStringLiteral(" — gruppi nuovi: %1").arg(m_plan.newGroups.size());
  if (m_plan.warned > 0) text += QStringLiteral(" — da controllare (in arancio): %1").arg(m_plan.warned);
  m_summaryLabel->setText(text);
  // Import is enabled only when there is something to write; refused and unchanged rows alone
  // write nothing.
  m_importButton->setEnabled(m_plan.added + m_plan.changed > 0);
}

void AthleteImportDialog::OnImport() {
  const ImportMapping mapping = Mapping();
  if (!MapsTheName(mapping)) return;
  // Planned again on the files as they are now: another workstation may
  // have changed the athletes since the preview was shown.
  ImportPlan fresh;
  // Planned into a separate plan so the shown one stays intact until the comparison decides.
  Status st = PlanImport(m_file, mapping, m_atleti, m_gruppi, m_bounds, m_ctx.clock->Today().year, &fresh);
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Importazione non riuscita:\n%1").arg(QString::fromStdString(st.message())));
    return;
  }
  // Only the added, changed and refused counts and the new groups are compared. A different
  // unchanged or warned count, or the same counts spread over different rows, goes on to import
  // the fresh plan.
  if (fresh.added != m_plan.added || fresh.changed != m_plan.changed || fresh.refused != m_plan.refused ||
      fresh.newGroups != m_plan.newGroups) {
    m_model->SetPlan(nullptr);
    // The preview is replaced with the fresh plan and the import stops, so the user sees what
    // would really be written before confirming.
    m_plan = std::move(fresh);
    ShowPlan();
    m_ctx.messages->Info(this, QStringLiteral("Gli atleti sono cambiati nel frattempo: controlla l'anteprima e premi di nuovo Importa."));
    return;
  }
  m_model->SetPlan(nullptr);
  m_plan = std::move(fresh);
  ShowPlan();
  // The plan just shown may have nothing left to write; then no settings are touched.
  if (m_plan.added + m_plan.changed == 0) return;
  if (Status r = RememberMapping(m_file.headers, mapping, m_settings); !r.ok()) {
    // The mapping is a convenience: the import goes on without it.
    m_ctx.messages->Alert(this, QStringLiteral("Scelta delle colonne non memorizzata:\n%1").arg(QString::fromStdString(r.message())));
  }
  // m_outcome is filled up to the point of failure, so the report below is built whether or not
  // ApplyImport succeeded.
  st = ApplyImport(m_plan, m_atleti, m_gruppi, m_settings, &m_outcome);
  QString stored = QStringLiteral("atleti aggiunti: %1\natleti modificati: %2\ngruppi creati: %3")
                       .arg(m_outcome.added)
                       .arg(m_outcome.changed)
                       .arg(m_outcome.groupsCreated);
  // Rows whose bib or wristband another workstation gave meanwhile: not written.
  if (!m_outcome.refused.empty()) {
    stored += QStringLiteral("\n\nRighe non importate, il codice è stato dato nel frattempo a un altro atleta:");
    // Each refused row is listed by line, name and the reason ApplyImport put in its detail.
    for (const ImportRow& row : m_outcome.refused)
      stored += QStringLiteral("\nriga %1, %2: %3")
                    .arg(row.line)
                    .arg(QString::fromStdString(row.name), QString::fromStdString(row.detail));
  }
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Importazione non riuscita:\n%1\n\nScritto prima dell'errore:\n%2")
                                    .arg(QString::fromStdString(st.message()), stored));
    // After a failure the dialog closes with accept only if something was stored; if nothing was,
    // it stays open and the user may retry.
    if (m_outcome.added + m_outcome.changed + m_outcome.groupsCreated > 0) accept();
    return;
  }
  m_ctx.messages->Info(this, QStringLiteral("Importazione completata:\n%1").arg(stored));
  // A full success always closes with accept, even when some rows were refused at apply time;
  // those are already listed in the message.
  accept();
}

}  // namespace cm
