/*
 * Shows the journal arrivals missing from the table, one row each with a tick in column 0, and
 * reports the ticked ones through Chosen(). Rows start ticked unless their last journal line is a
 * deletion, and the include-deleted box sets every deleted row's tick to its own state. Each tick
 * change reaches UpdateRestoreButton through itemChanged, so Ripristina is enabled only while
 * Chosen() is not empty. Ripristina accepts the dialog and Annulla rejects it.
 */
#include "results/journalrestoredialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

JournalRestoreDialog::JournalRestoreDialog(std::vector<JournalArrival> missing, int unreadable, QWidget* parent)
    : QDialog(parent), m_missing(std::move(missing)) {
  setWindowTitle(QStringLiteral("Ripristina dal giornale"));
  ui::SizeToScreen(this, QSize(900, 480));
  // The count covers all missing arrivals, deleted ones included. The unreadable line is added
  // only when some journal line could not be read.
  QString summary = QStringLiteral("Arrivi del giornale che mancano nella tabella: %1.").arg(m_missing.size());
  if (unreadable > 0) summary += QStringLiteral("\nRighe del giornale non leggibili (non ripristinate): %1.").arg(unreadable);
  summary += QStringLiteral("\nGli arrivi spuntati vengono aggiunti come registrati nel giornale.");
  m_summaryLabel = new QLabel(summary, this);
  m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));

  // Row r always shows m_missing[r], and Chosen() relies on that, so the rows must never be
  // reordered.
  m_arrivalTable = new QTableWidget(int(m_missing.size()), 8, this);
  m_arrivalTable->setObjectName(QStringLiteral("arrivalTable"));
  m_arrivalTable->setHorizontalHeaderLabels({QString(), QStringLiteral("Ordine arrivo"), QStringLiteral("Nominativo Atleta"),
                                             QStringLiteral("Pettorale"), QStringLiteral("Bracciale"),
                                             QStringLiteral("Ora arrivo"), QStringLiteral("Punteggio"),
                                             QStringLiteral("Giornale")});
  // Cells are read-only, but the tick stays clickable through its own ItemIsUserCheckable flag.
  m_arrivalTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_arrivalTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_arrivalTable->horizontalHeader()->setStretchLastSection(true);
  m_arrivalTable->verticalHeader()->hide();
  for (int r = 0; r < int(m_missing.size()); ++r) {
    const JournalArrival& a = m_missing[r];
    auto* tick = new QTableWidgetItem;
    tick->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
    // These states are set before itemChanged is connected, so they fire no slot.
    tick->setCheckState(a.deleted ? Qt::Unchecked : Qt::Checked);
    m_arrivalTable->setItem(r, 0, tick);
    auto cell = [&](int c, const QString& text, bool right = false) {
      auto* item = new QTableWidgetItem(text);
      if (right) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_arrivalTable->setItem(r, c, item);
    };
    cell(1, QString::number(a.record.ordArrivo), true);
    cell(2, QString::fromStdString(a.record.nomeAtlet));
    cell(3, QString::fromStdString(a.record.pettorale));
    cell(4, QString::fromStdString(a.record.bracciale));
    cell(5, QString::fromStdString(a.record.oraEnd));
    cell(6, QString::number(a.record.punteggio), true);
    cell(7, a.deleted ? QStringLiteral("Cancellato dall'elenco il %1").arg(QString::fromStdString(a.deletedWhen))
                      : QString());
  }
  m_arrivalTable->resizeColumnsToContents();

  m_includeDeletedCheck = ui::NamedCheckBox(this, "includeDeletedCheck",
                                            QStringLiteral("Includi gli arrivi cancellati dall'elenco"));
  // The box is enabled only when some row is a deletion. Otherwise toggling it would change no
  // tick.
  m_includeDeletedCheck->setEnabled(std::any_of(m_missing.begin(), m_missing.end(),
                                                [](const JournalArrival& a) { return a.deleted; }));
  m_restoreButton = ui::NamedButton(this, "restoreButton", QStringLiteral("Ripristina"), QStringLiteral("Ripristina"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_includeDeletedCheck);
  buttons->addStretch();
  buttons->addWidget(m_restoreButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_summaryLabel);
  layout->addWidget(m_arrivalTable, 1);
  layout->addLayout(buttons);

  connect(m_includeDeletedCheck, &QCheckBox::toggled, this, [this] { OnIncludeDeletedToggled(); });
  connect(m_arrivalTable, &QTableWidget::itemChanged, this, [this] { UpdateRestoreButton(); });
  connect(m_restoreButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(m_cancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // This call is needed because the initial ticks fired no slot. Without it Ripristina would start
  // enabled even when nothing is ticked, e.g. when every missing arrival is a deletion or the list
  // is empty.
  UpdateRestoreButton();
}

void JournalRestoreDialog::SetTicked(int row, bool ticked) {
  // A row out of range has no item and is ignored. setCheckState emits itemChanged, which
  // refreshes the restore button.
  if (QTableWidgetItem* tick = m_arrivalTable->item(row, 0)) tick->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
}

void JournalRestoreDialog::OnIncludeDeletedToggled() {
  // Unchecking the box also unticks deleted rows the user ticked by hand. Rows that are not
  // deletions are never touched.
  for (int r = 0; r < int(m_missing.size()); ++r)
    if (m_missing[r].deleted) SetTicked(r, m_includeDeletedCheck->isChecked());
}

void JournalRestoreDialog::UpdateRestoreButton() { m_restoreButton->setEnabled(!Chosen().empty()); }

std::vector<ArrivalRecord> JournalRestoreDialog::Chosen() const {
  std::vector<ArrivalRecord> out;
  for (int r = 0; r < int(m_missing.size()); ++r)
    if (m_arrivalTable->item(r, 0) && m_arrivalTable->item(r, 0)->checkState() == Qt::Checked)
      out.push_back(m_missing[r].record);
  return out;
}

}  // namespace cm
