/*
 * A dialog listing the trophies of Trofei.Dbf in an editable grid: the user adds trophies, renames
 * them in place and deletes them. The grid's signals drive two flags, lAppend and lEdit, and the
 * New button: starting an append or an edit turns the button off, and OnPostEdit clears both flags
 * and turns it back on. A new row gets its ID_TROFEO from an IdCounter kept in Corrimeta.Ini, but
 * only once the grid reports the row stored. Before deleting a trophy, the dialog searches
 * ElencoGare.Dbf for races that refer to it.
 */
#include "trophies/gestionetrofei.h"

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

GestioneTrofei::GestioneTrofei(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfTrofei(*ctx.archive, ctx.ArchivePath("Trofei.Dbf")),
      oDbfGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Gestione trofei"));
  ui::SizeToScreen(this, QSize(625, 450));
  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_newButton = ui::NamedButton(this, "newButton", QStringLiteral("Nuovo trofeo"), QStringLiteral("Trofei"));
  m_trophyList = ui::NamedBrowse(this, "trophyList", ctx.messages);
  auto* top = new QHBoxLayout;
  top->addWidget(m_filterCheck);
  top->addStretch();
  top->addWidget(m_newButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_trophyList);

  // Each table is opened on one tag: the trophies on TROFEO, and the races on ID_TROFEO, the field
  // the delete check searches.
  ui::OpenDataset(oDbfTrofei, {{"TROFEO", "TROFEO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfGare, {{"ID_TROFEO", "ID_TROFEO"}}, 0, *ctx.messages, this);
  m_trophyList->SetColumns(
      {{QStringLiteral("ID Trofeo"), QStringLiteral("ID_TROFEO"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 90},
       {QStringLiteral("Denominazione trofeo"), QStringLiteral("TROFEO"), Qt::AlignLeft | Qt::AlignVCenter, false, true,
        true, 0}});
  m_trophyList->SetDataset(&oDbfTrofei);
  m_trophyList->SetSortMark(1, false);
  m_trophyList->SetHint(QStringLiteral("Info tasti"),
                      QStringLiteral("Doppio click o tasto <Invio> per modificare\r\nPulsante <Nuovo trofeo> per "
                                     "aggiungere\r\n<Canc> per cancellare"));

  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_newButton, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(m_trophyList, &ui::DBBrowse::AppendStarted, this, [this] { OnAppendStarted(); });
  connect(m_trophyList, &ui::DBBrowse::EditStarted, this, [this] { OnEditStarted(); });
  // Only column 1, the trophy name, counts as a cell edit. The identifier column is never edited
  // by hand.
  connect(m_trophyList, &ui::DBBrowse::ColumnEditStarted, this, [this](int col) {
    if (col == 1) OnCellEditStarted();
  });
  connect(m_trophyList, &ui::DBBrowse::PostEdit, this, [this](bool stored) { OnPostEdit(stored); });
  connect(m_trophyList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKeyDown(key); });
  // A double click anywhere on a row edits its name, the one editable cell.
  connect(m_trophyList, &ui::DBBrowse::DblClick, this, [this] {
    if (!m_trophyList->IsEditing()) m_trophyList->StartEdit(1);
  });
  // FormInitialize must run before any row can be posted, because OnPostEdit uses the counter it
  // creates.
  FormInitialize();
}

// The grid is a child widget, so QDialog destroys it after this class's datasets are gone.
// Detaching it here stops it from touching a destroyed dataset.
GestioneTrofei::~GestioneTrofei() { m_trophyList->SetDataset(nullptr); }

void GestioneTrofei::FormInitialize() {
  // The counter is stored under UltimoTrofeo in Corrimeta.Ini. nUltimoTrofeo starts from its last
  // value and then follows each identifier issued.
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoTrofeo");
  nUltimoTrofeo = m_counter->last();
}

void GestioneTrofei::OnFilterToggled() { m_trophyList->SetFilterRowVisible(m_filterCheck->isChecked()); }

void GestioneTrofei::OnNew() {
  m_newButton->setEnabled(false);
  // If the grid refuses to start an append, the button comes back at once. Otherwise it stays off
  // until OnPostEdit.
  if (!m_trophyList->StartAppend()) m_newButton->setEnabled(true);
}

void GestioneTrofei::OnAppendStarted() {
  lAppend = true;
  m_newButton->setEnabled(false);
}

void GestioneTrofei::OnEditStarted() {
  lEdit = true;
  m_newButton->setEnabled(false);
}

void GestioneTrofei::OnCellEditStarted() {
  // Editing the name cell counts as an edit, except on a row being appended, which is still
  // treated as an append.
  lEdit = lEdit || !lAppend;
  m_newButton->setEnabled(false);
}

void GestioneTrofei::OnPostEdit(bool stored) {
  if (stored && lAppend) {
    long long id = 0;
    // Issue receives the table's current highest ID_TROFEO. The identifier it returns is written
    // into the new row and kept in nUltimoTrofeo.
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
  // Both flags are cleared whether the row was stored or dropped, so the next append or edit
  // starts from a clean state.
  lAppend = false;
  lEdit = false;
  m_newButton->setEnabled(true);
}

void GestioneTrofei::OnListKeyDown(int key) {
  // Only the delete key acts here, and only when no edit is open, the table is open and a record
  // is current (RecNo 0 means none).
  if (key != ui::DBBrowse::kKeyDelete || lEdit || !oDbfTrofei.IsOpen() || oDbfTrofei.RecNo() == 0) return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare la riga selezionata?"))) return;
  // Whether a race uses the trophy is read from the race table as it is on
  // disk now (another workstation may have just assigned it); without that
  // table nothing can be checked, and nothing is deleted.
  if (!oDbfGare.IsOpen()) {
    m_ctx.messages->Alert(this, QStringLiteral("Elenco gare non disponibile: impossibile verificare se il trofeo è "
                                               "usato da una gara. Il trofeo non è stato cancellato."));
    return;
  }
  // A non-zero record number from FindFirst means at least one race still carries this trophy's
  // ID_TROFEO.
  if (oDbfGare.FindFirst(Expr::Compare("ID_TROFEO", Expr::Op::kEq, Value(oDbfTrofei.Integer("ID_TROFEO")))) != 0) {
    m_ctx.messages->Info(this, QStringLiteral("Il trofeo non può essere cancellato esistono gare associate"));
    return;
  }
  // A failed delete is reported, and the list is refreshed in either case.
  ui::ReportFailure(oDbfTrofei.Delete(), *m_ctx.messages, this);
  m_trophyList->Refresh();
}

}  // namespace cm
