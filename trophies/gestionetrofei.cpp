#include "trophies/gestionetrofei.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/dbbrowse.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

GestioneTrofei::GestioneTrofei(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfTrofei(*ctx.archive, ctx.ArchivePath("Trofei.Dbf")),
      oDbfGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Gestione trofei"));
  resize(625, 450);
  oCheckbox1 = ui::NamedCheckBox(this, "oCheckbox1", QStringLiteral("Attiva filtri"));
  oBtnBmp1 = ui::NamedButton(this, "oBtnBmp1", QStringLiteral("Nuovo trofeo"), QStringLiteral("Trofei"));
  oDBBrowse1 = ui::NamedBrowse(this, "oDBBrowse1", ctx.messages);
  auto* top = new QHBoxLayout;
  top->addWidget(oCheckbox1);
  top->addStretch();
  top->addWidget(oBtnBmp1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(oDBBrowse1);

  ui::OpenDataset(oDbfTrofei, {{"TROFEO", "TROFEO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfGare, {{"ID_TROFEO", "ID_TROFEO"}}, 0, *ctx.messages, this);
  oDBBrowse1->SetColumns(
      {{QStringLiteral("ID Trofeo"), QStringLiteral("ID_TROFEO"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 90},
       {QStringLiteral("Denominazione trofeo"), QStringLiteral("TROFEO"), Qt::AlignLeft | Qt::AlignVCenter, false, true,
        true, 0}});
  oDBBrowse1->SetDataset(&oDbfTrofei);
  oDBBrowse1->SetSortMark(1, false);
  oDBBrowse1->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click o tasto <Invio> per modificare\r\nPulsante <Nuovo trofeo> per "
                                     "aggiungere\r\n<Canc> per cancellare"));

  connect(oCheckbox1, &QCheckBox::toggled, this, [this] { Checkbox1Change(); });
  connect(oBtnBmp1, &QPushButton::clicked, this, [this] { BtnBmp1Click(); });
  connect(oDBBrowse1, &ui::DBBrowse::AppendStarted, this, [this] { DBBrowse1Append(); });
  connect(oDBBrowse1, &ui::DBBrowse::EditStarted, this, [this] { DBBrowse1Edit(); });
  connect(oDBBrowse1, &ui::DBBrowse::ColumnEditStarted, this, [this](int col) {
    if (col == 1) DBBrowse1Column2Edit();
  });
  connect(oDBBrowse1, &ui::DBBrowse::PostEdit, this, [this](bool stored) { DBBrowse1PostEdit(stored); });
  connect(oDBBrowse1, &ui::DBBrowse::KeyDown, this, [this](int key) { DBBrowse1KeyDown(key); });
  FormInitialize();
}

GestioneTrofei::~GestioneTrofei() { oDBBrowse1->SetDataset(nullptr); }

void GestioneTrofei::FormInitialize() {
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoTrofeo");
  nUltimoTrofeo = m_counter->last();
}

void GestioneTrofei::Checkbox1Change() { oDBBrowse1->SetFilterRowVisible(oCheckbox1->isChecked()); }

void GestioneTrofei::BtnBmp1Click() {
  oBtnBmp1->setEnabled(false);
  if (!oDBBrowse1->StartAppend()) oBtnBmp1->setEnabled(true);
}

void GestioneTrofei::DBBrowse1Append() {
  lAppend = true;
  oBtnBmp1->setEnabled(false);
}

void GestioneTrofei::DBBrowse1Edit() {
  lEdit = true;
  oBtnBmp1->setEnabled(false);
}

void GestioneTrofei::DBBrowse1Column2Edit() {
  lEdit = lEdit || !lAppend;
  oBtnBmp1->setEnabled(false);
}

void GestioneTrofei::DBBrowse1PostEdit(bool stored) {
  if (stored && lAppend) {
    long long id = 0;
    Status st = m_counter->Issue(static_cast<long long>(oDbfTrofei.HighestValue("ID_TROFEO")), &id);
    if (st.ok()) {
      nUltimoTrofeo = id;
      st = oDbfTrofei.Set("ID_TROFEO", Value(id));
    }
    // Without an identifier the row must not be stored: the list drops it.
    if (!st.ok()) {
      ui::ReportFailure(st, *m_ctx.messages, this);
      oDbfTrofei.Cancel();
    }
  }
  lAppend = false;
  lEdit = false;
  oBtnBmp1->setEnabled(true);
}

void GestioneTrofei::DBBrowse1KeyDown(int key) {
  if (key != ui::DBBrowse::kKeyDelete || lEdit || !oDbfTrofei.IsOpen() || oDbfTrofei.RecNo() == 0) return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) return;
  if (oDbfGare.Seek(Value(oDbfTrofei.Integer("ID_TROFEO")))) {
    m_ctx.messages->Info(this, QStringLiteral("Il trofeo non può essere cancellato esistono gare associate"));
    return;
  }
  ui::ReportFailure(oDbfTrofei.Delete(), *m_ctx.messages, this);
  oDBBrowse1->Refresh();
}

}  // namespace cm
