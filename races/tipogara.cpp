#include "races/tipogara.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dbbrowse.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

TipoGara::TipoGara(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent), oDbfTipoGara(*ctx.archive, ctx.ArchivePath("TipoGara.Dbf")), m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Tipo gara"));
  resize(722, 462);
  oCheckbox1 = ui::NamedCheckBox(this, "oCheckbox1", QStringLiteral("Attiva filtri"));
  oBtnBmp1 = ui::NamedButton(this, "oBtnBmp1", QStringLiteral("Nuovo"), QStringLiteral("Aggiungi"));
  oDBBrowse1 = ui::NamedBrowse(this, "oDBBrowse1", ctx.messages);

  auto* top = new QHBoxLayout;
  top->addWidget(oCheckbox1);
  top->addStretch();
  top->addWidget(oBtnBmp1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(oDBBrowse1);

  ui::OpenDataset(oDbfTipoGara, {{"TIPOGARA", "TIPOGARA"}}, 0, *ctx.messages, this);
  oDBBrowse1->SetColumns({{QStringLiteral("Tipo gara"), QStringLiteral("TIPOGARA"), Qt::AlignLeft | Qt::AlignVCenter,
                           false, true, false, 631}});
  oDBBrowse1->SetDataset(&oDbfTipoGara);
  oDBBrowse1->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click per modificare\r\nPulsante <Nuovo> per aggiungere\r\n<Canc> per cancellare"));

  connect(oCheckbox1, &QCheckBox::toggled, this, [this] { Checkbox1Change(); });
  connect(oBtnBmp1, &QPushButton::clicked, this, [this] { BtnBmp1Click(); });
  connect(oDBBrowse1, &ui::DBBrowse::EditStarted, this, [this] { DBBrowse1Edit(); });
  connect(oDBBrowse1, &ui::DBBrowse::AppendStarted, this, [this] { DBBrowse1Append(); });
  connect(oDBBrowse1, &ui::DBBrowse::ColumnEditStarted, this, [this](int) { DBBrowse1Column1Edit(); });
  connect(oDBBrowse1, &ui::DBBrowse::PostEdit, this, [this](bool stored) { DBBrowse1PostEdit(stored); });
  connect(oDBBrowse1, &ui::DBBrowse::KeyDown, this, [this](int key) { DBBrowse1KeyDown(key); });
}

TipoGara::~TipoGara() { oDBBrowse1->SetDataset(nullptr); }

void TipoGara::Checkbox1Change() { oDBBrowse1->SetFilterRowVisible(oCheckbox1->isChecked()); }

void TipoGara::BtnBmp1Click() {
  oBtnBmp1->setEnabled(false);
  if (!oDBBrowse1->StartAppend()) oBtnBmp1->setEnabled(true);  // the table is not open
}

void TipoGara::DBBrowse1Edit() {
  lEdit = true;
  oBtnBmp1->setEnabled(false);
}

void TipoGara::DBBrowse1Append() {
  lAppend = true;
  oBtnBmp1->setEnabled(false);
}

void TipoGara::DBBrowse1Column1Edit() { oBtnBmp1->setEnabled(false); }

void TipoGara::DBBrowse1PostEdit(bool) {
  lAppend = false;
  lEdit = false;
  oBtnBmp1->setEnabled(true);
}

void TipoGara::DBBrowse1KeyDown(int key) {
  if (key != ui::DBBrowse::kKeyDelete || lEdit || !oDbfTipoGara.IsOpen() || oDbfTipoGara.RecNo() == 0) return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) return;
  ui::ReportFailure(oDbfTipoGara.Delete(), *m_ctx.messages, this);
  oDBBrowse1->Refresh();
}

}  // namespace cm
