#include "registry/tgruppi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

TGruppi::TGruppi(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Gruppi"));
  resize(654, 682);

  oCheckbox1 = ui::NamedCheckBox(this, "oCheckbox1", QStringLiteral("Attiva filtri"));
  oGlassBtn4 = ui::NamedButton(this, "oGlassBtn4", QStringLiteral("Nuovo gruppo"), QStringLiteral("Aggiungi"));
  oGlassBtn3 = ui::NamedButton(this, "oGlassBtn3", QStringLiteral("Stampa"), QStringLiteral("Stampante"));
  oDBBrowse1 = ui::NamedBrowse(this, "oDBBrowse1", ctx.messages);
  oDBBrowse2 = ui::NamedBrowse(this, "oDBBrowse2", ctx.messages);

  auto* top = new QHBoxLayout;
  top->addWidget(oCheckbox1);
  top->addStretch();
  top->addWidget(oGlassBtn4);
  top->addWidget(oGlassBtn3);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(oDBBrowse1, 1);
  layout->addWidget(oDBBrowse2, 1);

  ui::OpenDataset(oDbfGruppi, {{"NOME_GRUPP", "NOME_GRUPP"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfAtleti, {{"ID_GRUPPO", "ID_GRUPPO"}}, 0, *ctx.messages, this);

  const auto left = Qt::AlignLeft | Qt::AlignVCenter;
  const auto right = Qt::AlignRight | Qt::AlignVCenter;
  oDBBrowse1->SetColumns({{QStringLiteral("ID Gruppo"), QStringLiteral("ID_GRUPPO"), right, false, false, false, 90},
                          {QStringLiteral("Nome Gruppo"), QStringLiteral("NOME_GRUPP"), left, false, true, true, 0}});
  oDBBrowse1->SetDataset(&oDbfGruppi);
  oDBBrowse1->SetSortMark(1, false);
  oDBBrowse1->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
  oDBBrowse1->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click o tasto <Invio> per modificare\r\nPulsante <Nuovo Gruppo> per aggiungere"));

  // Read-only, and in ID_GRUPPO order: the scope to the selected group rests on it.
  oDBBrowse2->SetColumns({{QStringLiteral("Nominativo atleta"), QStringLiteral("NOMINATIVO"), left, false, false, false, 0},
                          {QStringLiteral("Sesso"), QStringLiteral("SESSO"), left, false, false, false, 50},
                          {QStringLiteral("Categoria OVER"), QStringLiteral("CATEGORIA"), left, false, false, false, 100},
                          {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), right, false, false, false, 80},
                          {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), left, false, false, false, 120}});

  connect(oCheckbox1, &QCheckBox::toggled, this, [this] { Checkbox1Change(); });
  connect(oGlassBtn4, &QPushButton::clicked, this, [this] { GlassBtn4Click(); });
  connect(oGlassBtn3, &QPushButton::clicked, this, [this] { GlassBtn3Click(); });
  connect(oDBBrowse1, &ui::DBBrowse::Change, this, [this] { DBBrowse1Change(); });
  connect(oDBBrowse1, &ui::DBBrowse::AppendStarted, this, [this] { DBBrowse1Append(); });
  connect(oDBBrowse1, &ui::DBBrowse::EditStarted, this, [this] { DBBrowse1Edit(); });
  connect(oDBBrowse1, &ui::DBBrowse::ColumnEditStarted, this, [this](int col) {
    if (col == 1) DBBrowse1Column2Edit();
  });
  connect(oDBBrowse1, &ui::DBBrowse::PostEdit, this, [this](bool stored) { DBBrowse1PostEdit(stored); });
  connect(oDBBrowse1, &ui::DBBrowse::KeyDown, this, [this](int key) { DBBrowse1KeyDown(key); });
  // A double click anywhere on a row edits its name (the identifier is not editable).
  connect(oDBBrowse1, &ui::DBBrowse::DblClick, this, [this] {
    if (!oDBBrowse1->IsEditing()) oDBBrowse1->StartEdit(1);
  });
  FormInitialize();
}

TGruppi::~TGruppi() {
  oDBBrowse2->SetDataset(nullptr);
  oDBBrowse1->SetDataset(nullptr);
}

void TGruppi::FormInitialize() {
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoGruppo");
  nUltimoGruppo = m_counter->last();
  lDesignRep = m_ctx.values && m_ctx.values->LDESIGN;
  ScopeAtleti();
  oDBBrowse1->view()->setFocus();
}

void TGruppi::ScopeAtleti() {
  const bool groups = oDbfGruppi.IsOpen() && oDBBrowse1->RowCount() > 0 && oDbfGruppi.RecNo() != 0;
  if (oDbfAtleti.IsOpen()) (void)oDbfAtleti.SetScope(Value(groups ? oDbfGruppi.Integer("ID_GRUPPO") : 0LL));
  Dataset* shown = groups && oDbfAtleti.IsOpen() ? &oDbfAtleti : nullptr;
  // Attaching again would forget the athletes' filter row; a refresh keeps it.
  if (oDBBrowse2->dataset() != shown) {
    oDBBrowse2->SetDataset(shown);
  } else {
    oDBBrowse2->Refresh();
  }
}

void TGruppi::SetButtons(bool enabled) {
  oGlassBtn4->setEnabled(enabled);
  oGlassBtn3->setEnabled(enabled);
}

void TGruppi::DBBrowse1Change() { ScopeAtleti(); }

void TGruppi::Checkbox1Change() {
  oDBBrowse1->SetFilterRowVisible(oCheckbox1->isChecked());
  oDBBrowse2->SetFilterRowVisible(oCheckbox1->isChecked());
  ScopeAtleti();
}

void TGruppi::GlassBtn4Click() {
  // The only way to add a group: the list itself offers no empty row.
  if (!oDBBrowse1->StartAppend()) SetButtons(true);
}

void TGruppi::DBBrowse1Append() {
  lAppend = true;
  SetButtons(false);
}

void TGruppi::DBBrowse1Edit() { lEdit = true; }

void TGruppi::DBBrowse1Column2Edit() {
  lEdit = true;
  SetButtons(false);
}

void TGruppi::DBBrowse1PostEdit(bool stored) {
  long long newId = 0;
  if (stored && lAppend) {
    Status st = m_counter->Issue(static_cast<long long>(oDbfGruppi.HighestValue("ID_GRUPPO")), &newId);
    if (st.ok()) {
      nUltimoGruppo = newId;
      st = oDbfGruppi.Set("ID_GRUPPO", Value(newId));
    }
    // Without an identifier the row must not be stored: the list drops it.
    if (!st.ok()) {
      ui::ReportFailure(st, *m_ctx.messages, this);
      oDbfGruppi.Cancel();
      newId = 0;
    }
  }
  lAppend = false;
  lEdit = false;
  SetButtons(true);
  // The list stores the row after this step; the athletes follow the row it
  // then stands on (the new group, which has none yet).
  QMetaObject::invokeMethod(this, [this] { ScopeAtleti(); }, Qt::QueuedConnection);
  if (newId != 0 && oDbfAtleti.IsOpen()) {
    (void)oDbfAtleti.SetScope(Value(newId));
    if (oDBBrowse2->dataset() != &oDbfAtleti) {
      oDBBrowse2->SetDataset(&oDbfAtleti);
    } else {
      oDBBrowse2->Refresh();
    }
  }
}

void TGruppi::DBBrowse1KeyDown(int key) {
  if (key == ui::DBBrowse::kKeyDelete && !lEdit && oDbfGruppi.IsOpen() && oDbfGruppi.RecNo() != 0 &&
      oDBBrowse1->RowCount() > 0) {
    if (m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) {
      // Only the group goes: its athletes keep their ID_GRUPPO, registrations are not touched.
      ui::ReportFailure(oDbfGruppi.Delete(), *m_ctx.messages, this);
      oDBBrowse1->Refresh();
    }
  }
  ScopeAtleti();
}

void TGruppi::GlassBtn3Click() {
  if (!oDbfGruppi.IsOpen() || oDBBrowse1->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare"));
    return;
  }
  ScopeAtleti();
  if (m_ctx.reports) {
    ReportRequest request;
    request.templateName = "ElencoGruppi";
    request.sources = ReportSources({&oDbfGruppi, &oDbfAtleti});
    m_ctx.reports->Print(this, request);
  }
  oDBBrowse1->view()->setFocus();
  oDBBrowse1->SetCurrentRow(0);
  ScopeAtleti();
}

}  // namespace cm
