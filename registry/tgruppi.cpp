/*
 * Runs the groups window: an editable list of groups above and, below it, the read-only athletes
 * of the group the list stands on. Gruppi.dbf and Atleti.dbf are opened in the constructor, and
 * ScopeAtleti narrows the athletes to the current ID_GRUPPO after every change of row, filter,
 * key, edit or print. New groups and renames go through the list's own signals. The lAppend and
 * lEdit flags set when an edit starts are read by OnPostEdit, which gives a new group its
 * identifier before the row is stored, and by the Delete key, which is ignored during an edit.
 */
#include "registry/tgruppi.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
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
  ui::SizeToScreen(this, QSize(654, 682));

  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_newButton = ui::NamedButton(this, "newButton", QStringLiteral("Nuovo gruppo"), QStringLiteral("Aggiungi"));
  m_printButton = ui::NamedButton(this, "printButton", QStringLiteral("Stampa"), QStringLiteral("Stampante"));
  m_groupList = ui::NamedBrowse(this, "groupList", ctx.messages);
  m_athleteList = ui::NamedBrowse(this, "athleteList", ctx.messages);
  m_groupList->setAccessibleName(QStringLiteral("Elenco gruppi"));
  m_athleteList->setAccessibleName(QStringLiteral("Atleti del gruppo"));

  auto* top = new QHBoxLayout;
  top->addWidget(m_filterCheck);
  top->addStretch();
  top->addWidget(m_newButton);
  top->addWidget(m_printButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_groupList, 1);
  layout->addWidget(m_athleteList, 1);

  // The groups are opened on their name index and the athletes on their ID_GRUPPO index, the order
  // that SetScope on the athletes relies on.
  ui::OpenDataset(oDbfGruppi, {{"NOME_GRUPP", "NOME_GRUPP"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfAtleti, {{"ID_GRUPPO", "ID_GRUPPO"}}, 0, *ctx.messages, this);

  const auto left = Qt::AlignLeft | Qt::AlignVCenter;
  const auto right = Qt::AlignRight | Qt::AlignVCenter;
  m_groupList->SetColumns({{QStringLiteral("ID Gruppo"), QStringLiteral("ID_GRUPPO"), right, false, false, false, 90},
                          {QStringLiteral("Nome Gruppo"), QStringLiteral("NOME_GRUPP"), left, false, true, true, 0}});
  m_groupList->SetDataset(&oDbfGruppi);
  m_groupList->SetSortMark(1, false);
  m_groupList->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_groupList->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click o tasto <Invio> per modificare\r\nPulsante <Nuovo Gruppo> per aggiungere"));

  // Read-only, and in ID_GRUPPO order: the scope to the selected group rests on it.
  m_athleteList->SetColumns({{QStringLiteral("Nominativo atleta"), QStringLiteral("NOMINATIVO"), left, false, false, false, 230},
                          {QStringLiteral("Sesso"), QStringLiteral("SESSO"), left, false, false, false, 50},
                          {QStringLiteral("Categoria OVER"), QStringLiteral("CATEGORIA"), left, false, false, false, 100},
                          {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), right, false, false, false, 80},
                          {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), left, false, false, false, 110}});

  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_newButton, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_groupList, &ui::DBBrowse::Change, this, [this] { OnGroupChanged(); });
  connect(m_groupList, &ui::DBBrowse::AppendStarted, this, [this] { OnAppendStarted(); });
  connect(m_groupList, &ui::DBBrowse::EditStarted, this, [this] { OnEditStarted(); });
  // Only an edit of column 1, the name, counts as a cell edit that disables New and Print.
  connect(m_groupList, &ui::DBBrowse::ColumnEditStarted, this, [this](int col) {
    if (col == 1) OnCellEditStarted();
  });
  connect(m_groupList, &ui::DBBrowse::PostEdit, this, [this](bool stored) { OnPostEdit(stored); });
  connect(m_groupList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKeyDown(key); });
  // A double click anywhere on a row edits its name (the identifier is not editable).
  connect(m_groupList, &ui::DBBrowse::DblClick, this, [this] {
    if (!m_groupList->IsEditing()) m_groupList->StartEdit(1);
  });
  FormInitialize();
}

TGruppi::~TGruppi() {
  // The datasets are members and are destroyed before the child widgets, so the lists are detached
  // first to leave them no dangling pointer.
  m_athleteList->SetDataset(nullptr);
  m_groupList->SetDataset(nullptr);
}

void TGruppi::FormInitialize() {
  // The counter keeps the last issued group number under UltimoGruppo in Corrimeta.Ini, and
  // nUltimoGruppo mirrors it.
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoGruppo");
  nUltimoGruppo = m_counter->last();
  // With no values in the context, lDesignRep stays false.
  lDesignRep = m_ctx.values && m_ctx.values->LDESIGN;
  ScopeAtleti();
  m_groupList->view()->setFocus();
}

void TGruppi::ScopeAtleti() {
  // No open table, an empty list or RecNo 0 (no current record) all give scope 0, and the lower
  // list is detached so it shows nothing.
  const bool groups = oDbfGruppi.IsOpen() && m_groupList->RowCount() > 0 && oDbfGruppi.RecNo() != 0;
  if (oDbfAtleti.IsOpen()) (void)oDbfAtleti.SetScope(Value(groups ? oDbfGruppi.Integer("ID_GRUPPO") : 0LL));
  Dataset* shown = groups && oDbfAtleti.IsOpen() ? &oDbfAtleti : nullptr;
  // Attaching again would forget the athletes' filter row; a refresh keeps it.
  if (m_athleteList->dataset() != shown) {
    m_athleteList->SetDataset(shown);
  } else {
    m_athleteList->Refresh();
  }
}

void TGruppi::SetButtons(bool enabled) {
  m_newButton->setEnabled(enabled);
  m_printButton->setEnabled(enabled);
}

void TGruppi::OnGroupChanged() { ScopeAtleti(); }

void TGruppi::OnFilterToggled() {
  m_groupList->SetFilterRowVisible(m_filterCheck->isChecked());
  m_athleteList->SetFilterRowVisible(m_filterCheck->isChecked());
  ScopeAtleti();
}

void TGruppi::OnNew() {
  // The only way to add a group: the list itself offers no empty row.
  if (!m_groupList->StartAppend()) SetButtons(true);
}

void TGruppi::OnAppendStarted() {
  lAppend = true;
  SetButtons(false);
}

// A plain edit start only sets the flag, and the buttons stay enabled until a name cell edit
// begins.
void TGruppi::OnEditStarted() { lEdit = true; }

void TGruppi::OnCellEditStarted() {
  lEdit = true;
  SetButtons(false);
}

void TGruppi::OnPostEdit(bool stored) {
  long long newId = 0;
  // Only a stored append gets an identifier; a renamed group keeps its own. Issue is given the
  // table's highest ID_GRUPPO along with the counter's state and writes the result to newId.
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
  // The flags and buttons are reset whether the row was stored, cancelled or failed.
  lAppend = false;
  lEdit = false;
  SetButtons(true);
  // The list stores the row after this step; the athletes follow the row it
  // then stands on (the new group, which has none yet).
  QMetaObject::invokeMethod(this, [this] { ScopeAtleti(); }, Qt::QueuedConnection);
  // The athletes are scoped to the new identifier at once, so the lower list follows the new group
  // even before the queued ScopeAtleti runs.
  if (newId != 0 && oDbfAtleti.IsOpen()) {
    (void)oDbfAtleti.SetScope(Value(newId));
    if (m_athleteList->dataset() != &oDbfAtleti) {
      m_athleteList->SetDataset(&oDbfAtleti);
    } else {
      m_athleteList->Refresh();
    }
  }
}

void TGruppi::OnListKeyDown(int key) {
  // Delete acts only outside an edit and on a real current row. Any other key only rescopes the
  // athletes to the row the list now stands on.
  if (key == ui::DBBrowse::kKeyDelete && !lEdit && oDbfGruppi.IsOpen() && oDbfGruppi.RecNo() != 0 &&
      m_groupList->RowCount() > 0) {
    if (m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) {
      // Only the group goes: its athletes keep their ID_GRUPPO, registrations are not touched.
      ui::ReportFailure(oDbfGruppi.Delete(), *m_ctx.messages, this);
      // The refresh drops the deleted row before the athletes are rescoped to whichever row
      // becomes current.
      m_groupList->Refresh();
    }
  }
  ScopeAtleti();
}

void TGruppi::OnPrint() {
  // An unopened or empty groups table prints nothing and leaves the list as it was.
  if (!oDbfGruppi.IsOpen() || m_groupList->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare"));
    return;
  }
  // The athletes, the report's second source, are scoped to the current group before printing.
  ScopeAtleti();
  if (m_ctx.reports) {
    ReportRequest request;
    request.templateName = "ElencoGruppi";
    request.sources = ReportSources({&oDbfGruppi, &oDbfAtleti});
    m_ctx.reports->Print(this, request);
  }
  // After printing, the list returns to its first row, and the athletes follow that row.
  m_groupList->view()->setFocus();
  m_groupList->SetCurrentRow(0);
  ScopeAtleti();
}

}  // namespace cm
