/*
 * Shows the race-type texts of TipoGara.Dbf in one editable column, where rows are added, edited
 * and deleted in place. The constructor opens the table with an index on TIPOGARA, hands it to the
 * browse and routes the browse's signals to the handlers. lEdit and lAppend record whether a row
 * is being edited or appended. "Nuovo" stays disabled from the start of any edit or append until
 * PostEdit ends it, and Delete is refused while lEdit is set.
 */
#include "races/tipogara.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

TipoGara::TipoGara(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent), oDbfTipoGara(*ctx.archive, ctx.ArchivePath("TipoGara.Dbf")), m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Tipo gara"));
  ui::SizeToScreen(this, QSize(722, 462));
  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_newButton = ui::NamedButton(this, "newButton", QStringLiteral("Nuovo"), QStringLiteral("Aggiungi"));
  m_typeList = ui::NamedBrowse(this, "typeList", ctx.messages);

  auto* top = new QHBoxLayout;
  top->addWidget(m_filterCheck);
  top->addStretch();
  top->addWidget(m_newButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_typeList);

  // If opening fails, the failure is reported to the user here. The handlers that touch the table
  // check IsOpen first.
  ui::OpenDataset(oDbfTipoGara, {{"TIPOGARA", "TIPOGARA"}}, 0, *ctx.messages, this);
  m_typeList->SetColumns({{QStringLiteral("Tipo gara"), QStringLiteral("TIPOGARA"), Qt::AlignLeft | Qt::AlignVCenter,
                           false, true, false, 631}});
  m_typeList->SetDataset(&oDbfTipoGara);
  m_typeList->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click per modificare\r\nPulsante <Nuovo> per aggiungere\r\n<Canc> per cancellare"));

  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_newButton, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(m_typeList, &ui::DBBrowse::EditStarted, this, [this] { OnEditStarted(); });
  connect(m_typeList, &ui::DBBrowse::AppendStarted, this, [this] { OnAppendStarted(); });
  connect(m_typeList, &ui::DBBrowse::ColumnEditStarted, this, [this](int) { OnCellEditStarted(); });
  connect(m_typeList, &ui::DBBrowse::PostEdit, this, [this](bool stored) { OnPostEdit(stored); });
  connect(m_typeList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKeyDown(key); });
}

// The dataset is a member and is destroyed before the QDialog base deletes its child widgets.
// Detaching it first keeps the browse from pointing at a dead dataset.
TipoGara::~TipoGara() { m_typeList->SetDataset(nullptr); }

void TipoGara::OnFilterToggled() { m_typeList->SetFilterRowVisible(m_filterCheck->isChecked()); }

void TipoGara::OnNew() {
  // Disabled before StartAppend so a second click cannot start a second append. When the append
  // does start, AppendStarted and PostEdit take over the button.
  m_newButton->setEnabled(false);
  if (!m_typeList->StartAppend()) m_newButton->setEnabled(true);  // the table is not open
}

void TipoGara::OnEditStarted() {
  lEdit = true;
  m_newButton->setEnabled(false);
}

void TipoGara::OnAppendStarted() {
  lAppend = true;
  m_newButton->setEnabled(false);
}

// A single cell edit blocks "Nuovo" but leaves lEdit unset.
void TipoGara::OnCellEditStarted() { m_newButton->setEnabled(false); }

// Whether the row was stored or abandoned, the edit is over: both flags reset and "Nuovo" comes
// back.
void TipoGara::OnPostEdit(bool) {
  lAppend = false;
  lEdit = false;
  m_newButton->setEnabled(true);
}

void TipoGara::OnListKeyDown(int key) {
  // Only Delete acts. It is ignored while a row is edited, while the table is closed, and when
  // there is no current record (RecNo 0).
  if (key != ui::DBBrowse::kKeyDelete || lEdit || !oDbfTipoGara.IsOpen() || oDbfTipoGara.RecNo() == 0) return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) return;
  // The list is refreshed even when the delete failed and was reported.
  ui::ReportFailure(oDbfTipoGara.Delete(), *m_ctx.messages, this);
  m_typeList->Refresh();
}

}  // namespace cm
