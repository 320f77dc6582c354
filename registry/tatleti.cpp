/*
 * The athletes' registry window: a browse of Atleti on the left, and on the right the athlete's
 * card bound field by field, the bib and wristband check boxes and a group chooser. The dialog's
 * mode lives in lAppend and lEdit. Browsing clears both and enables the list and buttons. OnNew
 * and OnEdit put the record into append or edit and disable whatever would move the view, and
 * OnSave or OnCancel return to browsing. The category is worked out from birth year and sex
 * against the first record of Categorie, identifiers come from the UltimoAtleta counter in the
 * settings file, and codes are checked and given under the athletes table's header lock.
 */
#include "registry/tatleti.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "exporting/exportbutton.h"
#include "registry/athleteimport.h"
#include "registry/athleteimportdialog.h"
#include "registry/photo.h"
#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/filedialogs.h"
#include "ui/formbinding.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// Row colours of the athlete list: rows whose SESSO reads "M" get kMen, every other row kWomen.
const QColor kMen(0, 102, 204);
const QColor kWomen(255, 6, 131);

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// Pads with blanks to width and cuts longer text, giving the key the fixed width of the stored
// field.
QString Pad(const QString& text, int width) { return text.leftJustified(width, ' ', true); }

}  // namespace

TAtleti::TAtleti(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfListaGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfCategorie(*ctx.archive, ctx.ArchivePath("Categorie.Dbf"), OpenMode::kPlain),
      m_ctx(ctx),
      m_settings(ctx.ProgramPath("Corrimeta.Ini")) {
  setWindowTitle(QStringLiteral("Anagrafica atleti"));
  ui::SizeToScreen(this, QSize(1008, 623));
  setStyleSheet(QStringLiteral("QLabel { color: rgb(0,100,0); } "
                               "QLineEdit:focus, QComboBox:focus { background: rgb(170,213,255); }"));

  // ---- left: list and buttons
  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Filtri"));
  m_athleteList = ui::NamedBrowse(this, "athleteList", ctx.messages);
  m_athleteList->setAccessibleName(QStringLiteral("Elenco atleti"));
  m_newButton = ui::NamedButton(this, "newButton", QStringLiteral("Nuovo"), QStringLiteral("Aggiungi"));
  m_editButton = ui::NamedButton(this, "editButton", QStringLiteral("Modifica"), QStringLiteral("Modifica"));
  m_printButton = ui::NamedButton(this, "printButton", QStringLiteral("Stampa"), QStringLiteral("Stampa"));
  m_importButton = ui::NamedButton(this, "importButton", QStringLiteral("Importa atleti"), QStringLiteral("Importa"));
  m_exportButton = exporting::NewExportButton(this);
  auto* left = new QVBoxLayout;
  left->addWidget(m_filterCheck);
  left->addWidget(m_athleteList, 1);
  auto* leftButtons = new QHBoxLayout;
  leftButtons->addWidget(m_newButton);
  leftButtons->addWidget(m_editButton);
  leftButtons->addWidget(m_printButton);
  leftButtons->addWidget(m_importButton);
  leftButtons->addWidget(m_exportButton);
  leftButtons->addStretch();
  left->addLayout(leftButtons);

  // ---- right: the card
  m_cardBox = new QGroupBox(QStringLiteral("Anagrafica atleta"), this);
  m_cardBox->setObjectName(QStringLiteral("cardBox"));
  auto* form = new QFormLayout(m_cardBox);
  m_nameEdit = Edit(m_cardBox, "nameEdit");
  m_birthYearEdit = Edit(m_cardBox, "birthYearEdit");
  m_birthYearEdit->setInputMask(QStringLiteral("9999;_"));
  m_birthYearEdit->setMaximumWidth(60);
  m_taxCodeEdit = Edit(m_cardBox, "taxCodeEdit");
  m_sexCombo = new QComboBox(m_cardBox);
  m_sexCombo->setAccessibleName(QStringLiteral("Sesso"));
  m_sexCombo->setObjectName(QStringLiteral("sexCombo"));
  m_sexCombo->addItems({QStringLiteral("M"), QStringLiteral("F")});
  m_sexCombo->setEditable(false);
  m_sexCombo->setMaximumWidth(60);
  m_categoryCombo = new QComboBox(m_cardBox);
  m_categoryCombo->setAccessibleName(QStringLiteral("Categoria"));
  m_categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
  // Editable, so a category can be typed by hand as well as picked from the bounds' codes.
  m_categoryCombo->setEditable(true);
  m_categoryCombo->setMaximumWidth(80);
  m_bibEdit = Edit(m_cardBox, "bibEdit");
  m_wristbandEdit = Edit(m_cardBox, "wristbandEdit");
  m_fitnessCheck = new QCheckBox(m_cardBox);
  m_fitnessCheck->setObjectName(QStringLiteral("fitnessCheck"));
  m_groupEdit = Edit(m_cardBox, "groupEdit");
  // Read-only: a group is set only through the chooser and cleared only through the context menu.
  m_groupEdit->setReadOnly(true);
  m_groupEdit->setAccessibleName(QStringLiteral("Gruppo"));
  m_groupEdit->setToolTip(QStringLiteral("Click sul pulsante [...] per associare il gruppo\nClick tasto destro per cancellare gruppo"));
  m_groupEdit->setContextMenuPolicy(Qt::CustomContextMenu);
  m_groupButton = new QToolButton(m_cardBox);
  m_groupButton->setObjectName(QStringLiteral("groupButton"));
  m_groupButton->setText(QStringLiteral("..."));
  auto* groupRow = new QHBoxLayout;
  groupRow->addWidget(m_groupEdit);
  groupRow->addWidget(m_groupButton);
  m_emailEdit = Edit(m_cardBox, "emailEdit");
  m_membershipEdit = Edit(m_cardBox, "membershipEdit");
  m_photo = new QLabel(m_cardBox);
  m_photo->setObjectName(QStringLiteral("photo"));
  m_photo->setFixedSize(118, 130);
  m_photo->setFrameShape(QFrame::Box);
  m_photo->setAlignment(Qt::AlignCenter);
  m_photo->setCursor(Qt::PointingHandCursor);
  m_photo->setToolTip(QStringLiteral("Click tasto sinistro per scegliere la foto\nClick tasto destro per cancellare la foto"));
  // Clicks on the photo label are handled in eventFilter.
  m_photo->installEventFilter(this);
  form->addRow(QStringLiteral("Nominativo atleta:"), m_nameEdit);
  form->addRow(QStringLiteral("Anno di nascita:"), m_birthYearEdit);
  form->addRow(QStringLiteral("Codice Fiscale:"), m_taxCodeEdit);
  form->addRow(QStringLiteral("Sesso:"), m_sexCombo);
  form->addRow(QStringLiteral("Categoria:"), m_categoryCombo);
  form->addRow(QStringLiteral("Pettorale:"), m_bibEdit);
  form->addRow(QStringLiteral("Bracciale:"), m_wristbandEdit);
  form->addRow(QStringLiteral("Idoneità sanitaria:"), m_fitnessCheck);
  form->addRow(QStringLiteral("Gruppo:"), groupRow);
  form->addRow(QStringLiteral("Email atleta:"), m_emailEdit);
  form->addRow(QStringLiteral("Tesserato:"), m_membershipEdit);
  form->addRow(QStringLiteral("Foto:"), m_photo);
  m_saveButton = ui::NamedButton(m_cardBox, "saveButton", QStringLiteral("Salva"), QStringLiteral("Salva"));
  m_cancelButton = ui::NamedButton(m_cardBox, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  auto* cardButtons = new QHBoxLayout;
  cardButtons->addStretch();
  cardButtons->addWidget(m_saveButton);
  cardButtons->addWidget(m_cancelButton);
  form->addRow(cardButtons);

  // ---- the two checks
  m_bibCheckEdit = Edit(this, "bibCheckEdit");
  m_bibCheckEdit->setPlaceholderText(QStringLiteral("  Premi per controllare pettorale"));
  m_bibCheckEdit->setToolTip(QStringLiteral("Clicca qui poi inserisci il numero di pettorale"));
  // Same widths as the padding in OnBibCheck and OnWristbandCheck: 5 for bibs, 20 for wristbands.
  m_bibCheckEdit->setMaxLength(5);
  m_bibCheckEdit->setAccessibleName(QStringLiteral("Controlla pettorale"));
  QAction* bibAction = m_bibCheckEdit->addAction(QIcon(QStringLiteral(":/icons/Modifica.png")), QLineEdit::TrailingPosition);
  m_wristbandCheckEdit = Edit(this, "wristbandCheckEdit");
  m_wristbandCheckEdit->setPlaceholderText(QStringLiteral("  Premi per controllare bracciale"));
  m_wristbandCheckEdit->setToolTip(QStringLiteral("Clicca qui poi avvicina il bracciale al lettore"));
  m_wristbandCheckEdit->setMaxLength(20);
  m_wristbandCheckEdit->setAccessibleName(QStringLiteral("Controlla bracciale"));
  QAction* braAction = m_wristbandCheckEdit->addAction(QIcon(QStringLiteral(":/icons/Modifica.png")), QLineEdit::TrailingPosition);
  m_bibCheckEdit->installEventFilter(this);
  m_wristbandCheckEdit->installEventFilter(this);

  // ---- the group chooser
  m_groupChooserBox = new QGroupBox(QStringLiteral("Elenco Gruppi"), this);
  m_groupChooserBox->setObjectName(QStringLiteral("groupChooserBox"));
  m_groupChooserList = new ui::DBBrowse(m_groupChooserBox);
  m_groupChooserList->setObjectName(QStringLiteral("groupChooserList"));
  m_closeChooserButton = ui::NamedButton(m_groupChooserBox, "closeChooserButton", QStringLiteral("Chiudi"), QStringLiteral("Annulla"));
  auto* chooser = new QVBoxLayout(m_groupChooserBox);
  chooser->addWidget(m_groupChooserList);
  chooser->addWidget(m_closeChooserButton, 0, Qt::AlignRight);

  auto* right = new QVBoxLayout;
  right->addWidget(m_cardBox);
  right->addWidget(m_bibCheckEdit);
  right->addWidget(m_wristbandCheckEdit);
  right->addWidget(m_groupChooserBox);
  right->addStretch();
  auto* main = new QHBoxLayout(this);
  main->addLayout(left, 3);
  main->addLayout(right, 2);

  // ---- tables
  ui::OpenDataset(oDbfAtleti,
                  {{"BRACCIALE", "BRACCIALE"},
                   {"NOMINATIVO", "NOMINATIVO"},
                   {"ID_GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"},
                   {"PETTORALE", "PETTORALE"}},
                  2, *ctx.messages, this);
  // Orders count from 1. The 2 passed for Atleti selects NOMINATIVO, and OnPrint's SetOrder(3)
  // selects the group-sex-category-name key. Gruppi is opened twice: by ID_GRUPPO to look a group
  // up by number in ShowAthlete, and by NOME_GRUPP for the chooser and the name map.
  ui::OpenDataset(oDbfGruppi, {{"ID_GRUPPO", "ID_GRUPPO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfListaGruppi, {{"NOME_GRUPP", "NOME_GRUPP"}}, 0, *ctx.messages, this);
  // Needs oDbfListaGruppi open, so it runs after the OpenDataset calls.
  ReadGroupNames();
  // Categorie is opened plain: a failure is told with the data layer's own
  // report (naming the file), and every bound is then 0.
  if (Status st = oDbfCategorie.Open(); !st.ok()) {
    ui::ReportFailure(st, *ctx.messages, this);
  } else {
    oDbfCategorie.GoTop();  // the first record in physical order
    m_bounds = CategoryBounds::FromRecord(oDbfCategorie);
  }

  // The group column sorts by the group's number and shows its name beside
  // it: a number alone tells a person nothing.
  ui::BrowseColumn group{QStringLiteral("Gruppo"), QStringLiteral("ID_GRUPPO"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 190};
  group.text = [this](const ui::BrowseRow& r) {
    const long long id = r.Integer("ID_GRUPPO");
    if (id == 0) return QString();
    const auto it = m_groupNames.find(id);
    // A group 12 named "Ciclisti" shows as "12 - Ciclisti", a number missing from the map shows as
    // "12", and 0 shows nothing.
    return it == m_groupNames.end() ? QString::number(id) : QStringLiteral("%1 - %2").arg(id).arg(it->second);
  };
  m_athleteList->SetColumns({{QStringLiteral("ID Atleta"), QStringLiteral("ID_ATLETA"), Qt::AlignRight | Qt::AlignVCenter, true, false, false},
                          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOMINATIVO"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 200},
                          {QStringLiteral("Anno nascita"), QStringLiteral("ANNO_NASC"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false, 85},
                          group,
                          {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false, 100},
                          {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), Qt::AlignLeft | Qt::AlignVCenter, false, false, false, 70}});
  m_athleteList->SetRowColor([](const ui::BrowseRow& r) { return r.Text("SESSO") == "M" ? kMen : kWomen; });
  m_athleteList->SetHint(QStringLiteral("Info"), QStringLiteral("Tasto <Canc> per cancellare atleta"));
  m_athleteList->SetDataset(&oDbfAtleti);
  m_athleteList->SetSortMark(1, false);
  m_groupChooserList->SetColumns({{QStringLiteral("Denominazione Gruppo"), QStringLiteral("NOME_GRUPP")}});
  m_groupChooserList->SetHint(QStringLiteral("Info"), QStringLiteral("Doppio click per selezionare il gruppo"));
  m_groupChooserList->SetDataset(&oDbfListaGruppi);

  // The binding fills the widgets with Load and writes them back with Store; the group is kept
  // outside it in m_groupId and the group edit.
  m_form = std::make_unique<ui::FormBinding>(&oDbfAtleti);
  m_form->Bind(m_nameEdit, QStringLiteral("NOMINATIVO"));
  m_form->Bind(m_birthYearEdit, QStringLiteral("ANNO_NASC"));
  m_form->Bind(m_taxCodeEdit, QStringLiteral("CF"));
  m_form->Bind(m_sexCombo, QStringLiteral("SESSO"));
  m_form->Bind(m_categoryCombo, QStringLiteral("CATEGORIA"));
  m_form->Bind(m_bibEdit, QStringLiteral("PETTORALE"));
  m_form->Bind(m_wristbandEdit, QStringLiteral("BRACCIALE"));
  m_form->Bind(m_fitnessCheck, QStringLiteral("IDONEITA"));
  m_form->Bind(m_emailEdit, QStringLiteral("EMAIL"));
  m_form->Bind(m_membershipEdit, QStringLiteral("TESSERATO"));
  m_form->BindPicture(m_photo, QStringLiteral("FOTO"));
  m_form->SetProgramFolder(QString::fromStdString(ctx.programDir));

  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_athleteList, &ui::DBBrowse::Change, this, [this] { OnAthleteChanged(); });
  connect(m_athleteList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKeyDown(key); });
  connect(m_newButton, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(m_editButton, &QPushButton::clicked, this, [this] { OnEdit(); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_importButton, &QPushButton::clicked, this, [this] { OnImport(); });
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  connect(m_saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_groupButton, &QToolButton::clicked, this, [this] { OnChooseGroup(); });
  connect(m_groupChooserList, &ui::DBBrowse::DblClick, this, [this] { OnGroupChosen(); });
  connect(m_closeChooserButton, &QPushButton::clicked, this, [this] { OnCloseGroupChooser(); });
  connect(m_groupEdit, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    if (!m_cardBox->isEnabled()) return;
    QMenu menu(this);
    menu.addAction(QStringLiteral("cancella gruppo"), this, [this] { OnClearGroup(); });
    menu.exec(m_groupEdit->mapToGlobal(pos));
  });
  // Save is enabled only while the name is not blank, and only during append or edit.
  connect(m_nameEdit, &QLineEdit::textChanged, this,
          [this](const QString& t) { if (lAppend || lEdit) m_saveButton->setEnabled(!t.trimmed().isEmpty()); });
  // textEdited fires only when the user types, so a record shown through m_form->Load keeps its
  // stored category.
  connect(m_birthYearEdit, &QLineEdit::textEdited, this, [this] { Categoria(); });
  // The category choices follow the sex when the sex box loses focus (eventFilter, then
  // OnSexLeave).
  m_sexCombo->installEventFilter(this);
  connect(bibAction, &QAction::triggered, this, [this] { OnBibCheck(); });
  connect(braAction, &QAction::triggered, this, [this] { OnWristbandCheck(); });
  // A wristband reader types the code and ends it with Enter.
  connect(m_bibCheckEdit, &QLineEdit::returnPressed, this, [this] { OnBibCheck(); });
  connect(m_wristbandCheckEdit, &QLineEdit::returnPressed, this, [this] { OnWristbandCheck(); });

  // Runs last because it uses m_bounds, m_form and the opened datasets.
  FormInitialize();
}

TAtleti::~TAtleti() {
  // Child widgets are deleted by the QDialog base destructor after the member datasets are gone,
  // so the browses drop their pointers first.
  m_athleteList->SetDataset(nullptr);
  m_groupChooserList->SetDataset(nullptr);
}

void TAtleti::FormInitialize() {
  // Rebuilt from the settings file, so nUltimoAtleta shows the last number as stored there.
  m_counter = std::make_unique<IdCounter>(m_settings, "UltimoAtleta");
  nUltimoAtleta = m_counter->last();
  aCategorieM = CategoryChoices(m_bounds.men);
  aCategorieF = CategoryChoices(m_bounds.women);
  m_categoryCombo->clear();
  // The combo starts with the men's choices, matching sex index 0 (M); OnSexLeave swaps the lists.
  for (const auto& c : aCategorieM) m_categoryCombo->addItem(QString::fromStdString(c));
  oDbfAtleti.GoTop();
  m_athleteList->Refresh();
  // nRecord is the athlete the card shows; CheckCode assigns codes to it and returns the view to
  // it.
  nRecord = oDbfAtleti.RecNo();
  Browsing();
  ShowAthlete();
}

void TAtleti::ReadGroupNames() {
  m_groupNames.clear();
  if (!oDbfListaGruppi.IsOpen()) return;
  // Keyed by group number; if a number repeats, the name of the last row read wins.
  for (const auto& row : oDbfListaGruppi.Values({"ID_GRUPPO", "NOME_GRUPP"}))
    m_groupNames[row[0].integer()] = QString::fromStdString(row[1].text());
}

void TAtleti::ShowAthlete() {
  nRecord = oDbfAtleti.RecNo();
  m_form->Load();
  // m_groupId mirrors ID_GRUPPO, and OnSave writes it back, since the group field is not bound.
  m_groupId = oDbfAtleti.Integer("ID_GRUPPO");
  QString name;
  // SetScope on the ID_GRUPPO order narrows oDbfGruppi to that group; an unknown number leaves it
  // at Eof and the name blank.
  if (oDbfGruppi.IsOpen() && m_groupId != 0 && oDbfGruppi.SetScope(Value(m_groupId)).ok() && !oDbfGruppi.Eof())
    name = QString::fromStdString(oDbfGruppi.Text("NOME_GRUPP"));
  m_groupEdit->setText(name);
}

void TAtleti::SetCardEnabled(bool enabled) {
  m_cardBox->setEnabled(enabled);
  // Bib and wristband stay disabled even while editing; they change only through the check boxes,
  // under the table lock.
  m_bibEdit->setEnabled(false);
  m_wristbandEdit->setEnabled(false);
}

void TAtleti::Browsing() {
  lAppend = lEdit = false;
  SetCardEnabled(false);
  m_groupChooserBox->hide();
  // With no rows, edit, print and export stay disabled, as they need a current athlete or a list.
  bool rows = m_athleteList->RowCount() > 0;
  m_newButton->setEnabled(oDbfAtleti.IsOpen());
  m_editButton->setEnabled(rows);
  m_printButton->setEnabled(rows);
  // Import also needs oDbfListaGruppi open, since that dataset is handed to the import dialog.
  m_importButton->setEnabled(oDbfAtleti.IsOpen() && oDbfListaGruppi.IsOpen());
  m_exportButton->setEnabled(rows);
  m_bibCheckEdit->setEnabled(true);
  m_wristbandCheckEdit->setEnabled(true);
  m_athleteList->setEnabled(true);
  m_filterCheck->setEnabled(true);
}

// The filter row belongs to the browse; the check box only shows or hides it.
void TAtleti::OnFilterToggled() { m_athleteList->SetFilterRowVisible(m_filterCheck->isChecked()); }

void TAtleti::OnAthleteChanged() { ShowAthlete(); }

void TAtleti::OnListKeyDown(int key) {
  // RecNo 0 means no current record; deleting is also refused while a card is open.
  if (key != ui::DBBrowse::kKeyDelete || lAppend || lEdit || m_athleteList->RowCount() == 0 || oDbfAtleti.RecNo() == 0)
    return;
  if (!m_ctx.messages->Question(this, QStringLiteral("Cancellare l'atleta selezionato/a?"))) return;
  // A failed delete is reported, and the list is refreshed either way.
  ui::ReportFailure(oDbfAtleti.Delete(), *m_ctx.messages, this);
  m_athleteList->Refresh();
  Browsing();
  ShowAthlete();
}

void TAtleti::OnNew() {
  // Append puts the view on a new blank record; it reaches the file only through Post in OnSave,
  // and OnCancel drops it.
  if (!oDbfAtleti.IsOpen() || !oDbfAtleti.Append().ok()) return;
  lAppend = true;
  // Save waits for a name, which the textChanged handler watches.
  m_saveButton->setEnabled(false);
  m_athleteList->setEnabled(false);
  m_newButton->setEnabled(false);
  m_editButton->setEnabled(false);
  // Printing moves the view, which holds the athlete being typed.
  m_printButton->setEnabled(false);
  m_importButton->setEnabled(false);
  m_exportButton->setEnabled(false);
  SetCardEnabled(true);
  m_bibCheckEdit->setEnabled(false);
  m_wristbandCheckEdit->setEnabled(false);
  m_form->Load();  // the blank record
  // A new athlete starts without a group; otherwise m_groupId would keep the one shown before.
  m_groupId = 0;
  m_groupEdit->clear();
  m_photo->clear();
  m_photo->setProperty("picturePath", QString());
  m_sexCombo->setCurrentIndex(0);
  m_nameEdit->setFocus();
}

void TAtleti::OnEdit() {
  if (oDbfAtleti.RecNo() == 0 || !oDbfAtleti.Edit().ok()) return;
  lEdit = true;
  m_athleteList->setEnabled(false);
  m_newButton->setEnabled(false);
  m_editButton->setEnabled(false);
  m_printButton->setEnabled(false);
  m_importButton->setEnabled(false);
  m_exportButton->setEnabled(false);
  SetCardEnabled(true);
  m_bibCheckEdit->setEnabled(false);
  m_wristbandCheckEdit->setEnabled(false);
  m_form->Load();
  // An existing record may already have a name, so unlike OnNew, Save can be enabled at once.
  m_saveButton->setEnabled(!m_nameEdit->text().trimmed().isEmpty());
  m_nameEdit->setFocus();
}

void TAtleti::OnSave() {
  if (!lAppend && !lEdit) return;
  // The category is recomputed from year and sex before storing, so a hand-typed category is
  // replaced on save.
  Categoria();
  Status st = m_form->Store();
  if (st.ok() && lAppend) {
    long long id = 0;
    // Only a new athlete gets an id, issued above the highest ID_ATLETA in the table.
    st = m_counter->Issue(static_cast<long long>(oDbfAtleti.HighestValue("ID_ATLETA")), &id);
    if (st.ok()) {
      nUltimoAtleta = id;
      st = oDbfAtleti.Set("ID_ATLETA", Value(id));
    }
  }
  // A blank group edit (cleared through the menu) stores 0, whatever m_groupId still holds.
  if (st.ok()) st = oDbfAtleti.Set("ID_GRUPPO", Value(m_groupEdit->text().trimmed().isEmpty() ? 0LL : m_groupId));
  if (st.ok()) st = oDbfAtleti.Post();
  if (!st.ok()) {
    // Nothing was stored: the card stays open so the user can try again or cancel.
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  // The counter is written back only after the record is posted; a failure here is reported, but
  // the athlete stays stored.
  st = m_counter->WriteBack();
  ui::ReportFailure(st, *m_ctx.messages, this);
  nUltimoAtleta = m_counter->last();
  m_athleteList->Refresh();
  Browsing();
  ShowAthlete();
  m_athleteList->view()->setFocus();
}

void TAtleti::OnCancel() {
  // Drops the appended record or the pending edit, so the list then shows what is stored.
  oDbfAtleti.Cancel();
  m_athleteList->Refresh();
  Browsing();
  ShowAthlete();
  m_athleteList->view()->setFocus();
}

void TAtleti::OnPrint() {
  // The list prints in group, sex, category and name order, under the
  // filter row's filter; the template finds the two group views as well.
  if (!m_ctx.reports || !oDbfAtleti.IsOpen() || lAppend || lEdit) return;
  (void)oDbfAtleti.SetOrder(3);
  ReportRequest request;
  // The ElencoAtleti template receives all four datasets as sources, Categorie included.
  request.templateName = "ElencoAtleti";
  request.sources = ReportSources({&oDbfAtleti, &oDbfGruppi, &oDbfListaGruppi, &oDbfCategorie});
  m_ctx.reports->Print(this, request);
  (void)oDbfAtleti.SetOrder(2);
  m_athleteList->Refresh();
  m_athleteList->view()->setFocus();
  // After printing, the view is back in name order and the list goes to its first row.
  m_athleteList->SetCurrentRow(0);
  ShowAthlete();
}

void TAtleti::OnImport() {
  // Refused while a card is open, because the import works on the same dataset the card is
  // appending to or editing.
  if (lAppend || lEdit || !oDbfAtleti.IsOpen() || !oDbfListaGruppi.IsOpen()) return;
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Importa atleti");
  req.folder = QString::fromStdString(m_ctx.programDir);
  req.filter = QStringLiteral("File CSV (*.csv *.txt);;Tutti i file (*)");
  const QString path = m_ctx.files->OpenFile(this, req);
  // An empty path means the file dialog was closed without a choice.
  if (path.isEmpty()) return;
  ImportFile file = ReadImportFile(m_ctx.archive->env(), path.toStdString());
  // ReadImportFile puts the reason in problem when it cannot use the file, and the dialog is then
  // not opened.
  if (!file.problem.empty()) {
    m_ctx.messages->Alert(this, QString::fromStdString(file.problem));
    return;
  }
  AthleteImportDialog dialog(m_ctx, oDbfAtleti, oDbfListaGruppi, m_bounds, std::move(file), QFileInfo(path).fileName(), this);
  // The list is refreshed whether the user pressed Importa or Annulla.
  dialog.exec();
  // The list shows what was stored, by name, from its first row.
  m_athleteList->Refresh();
  Browsing();
  ShowAthlete();
}

void TAtleti::OnExport() {
  if (lAppend || lEdit) return;
  exporting::ExportLists(this, m_ctx, {{QStringLiteral("Atleti"), m_athleteList}}, QStringLiteral("Atleti"));
}

void TAtleti::OnChooseGroup() {
  // Save and Cancel stay disabled while the chooser is open, so the card cannot be closed under
  // it; OnCloseGroupChooser enables them again.
  m_saveButton->setEnabled(false);
  m_cancelButton->setEnabled(false);
  if (!oDbfListaGruppi.IsOpen() || oDbfListaGruppi.Count() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Non esistono gruppi"));
    // With no groups, the chooser stays hidden and the buttons go back to how they were.
    m_saveButton->setEnabled(!m_nameEdit->text().trimmed().isEmpty());
    m_cancelButton->setEnabled(true);
    return;
  }
  m_groupChooserList->Refresh();
  m_groupChooserBox->show();
  m_groupChooserList->view()->setFocus();
}

void TAtleti::OnGroupChosen() {
  // RecNo 0 means no group is under the cursor, and the double click is ignored.
  if (oDbfListaGruppi.RecNo() == 0) return;
  m_groupId = oDbfListaGruppi.Integer("ID_GRUPPO");
  // Only the edit and m_groupId change here; the record gets the group on Save.
  m_groupEdit->setText(QString::fromStdString(oDbfListaGruppi.Text("NOME_GRUPP")));
  OnCloseGroupChooser();
}

void TAtleti::OnCloseGroupChooser() {
  m_groupChooserBox->hide();
  // Save again depends on the name being present, as in the name's textChanged handler.
  m_saveButton->setEnabled(!m_nameEdit->text().trimmed().isEmpty());
  m_cancelButton->setEnabled(true);
}

void TAtleti::OnClearGroup() {
  m_groupId = 0;
  m_groupEdit->clear();
}

void TAtleti::OnPhotoClick() {
  // Outside append or edit the click does nothing, so browsing never changes a photo.
  if (!lAppend && !lEdit) return;
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Foto atleta");
  // The photos folder of the program folder.
  req.folder = QDir(QString::fromStdString(m_ctx.programDir)).filePath(QStringLiteral("FOTO"));
  req.filter = QStringLiteral("Immagini (*.jpg *.jpeg *.png *.bmp *.gif)");
  QString path = m_ctx.files->OpenFile(this, req);
  if (path.isEmpty()) return;
  // A photo from elsewhere is copied into FOTO, so it goes into the backup
  // and its stored name always fits the field.
  std::string stored;
  // Gives the value to store: the relative path for a file inside the program folder, otherwise
  // FOTO\<name> of the copy it has just made.
  if (Status st = KeepAthletePhoto(m_ctx.archive->env(), path.toStdString(), m_ctx.programDir, &stored); !st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  ui::FormBinding::ShowStoredPicture(m_photo, QString::fromStdString(stored), QString::fromStdString(m_ctx.programDir));
}

void TAtleti::OnRemovePhoto() {
  if (!lAppend && !lEdit) return;
  ui::FormBinding::ShowPicture(m_photo, QString());
}

void TAtleti::Categoria() {
  // The sex text is upper-cased because ForSex matches letter case exactly; the year comes from
  // the archive's clock, so tests can set it.
  std::string code = cm::Categoria(m_birthYearEdit->text().toStdString(), m_sexCombo->currentText().toUpper().toStdString(),
                                   m_bounds, m_ctx.clock->Today().year);
  m_categoryCombo->setCurrentText(QString::fromStdString(code));
}

void TAtleti::OnSexLeave() {
  // Any sex other than M takes the women's list.
  const auto& list = m_sexCombo->currentText().toUpper() == QStringLiteral("M") ? aCategorieM : aCategorieF;
  QString current = m_categoryCombo->currentText();
  m_categoryCombo->clear();
  for (const auto& c : list) m_categoryCombo->addItem(QString::fromStdString(c));
  // The typed category survives the refill; Categoria then recomputes it from year and sex.
  m_categoryCombo->setCurrentText(current);
  Categoria();
}

void TAtleti::OnBibCheck() {
  CheckCode(m_bibCheckEdit, "PETTORALE", 5, QStringLiteral("Pettorale già assegnato lo vuoi rendere?"),
            QStringLiteral("Pettorale non ancora assegnato lo vuoi assegnare?"),
            QStringLiteral("L'atleta possiede già un pettorale"));
}

void TAtleti::OnWristbandCheck() {
  CheckCode(m_wristbandCheckEdit, "BRACCIALE", 20, QStringLiteral("Bracciale già assegnato lo vuoi rendere?"),
            QStringLiteral("Bracciale non ancora assegnato lo vuoi assegnare?"),
            QStringLiteral("L'atleta possiede già un bracciale"));
}

void TAtleti::CheckCode(QLineEdit* edit, const char* field, int width, const QString& askRelease,
                        const QString& askAssign, const QString& alreadyHas) {
  if (lAppend || lEdit || !oDbfAtleti.IsOpen()) return;
  const QString typed = edit->text();
  // Padded to the field width (5 for bibs, 20 for wristbands), the key has the shape of a stored
  // fixed-width value.
  const std::string key = Pad(typed, width).toStdString();
  if (!typed.trimmed().isEmpty()) {
    // The holder is looked up among all athletes, in the file as it is now
    // (another workstation may have given or taken back this code), with
    // text compared exactly: "07" is not "7".
    auto isKey = Expr::Compare(field, Expr::Op::kEq, Value(key));
    uint32_t holder = oDbfAtleti.FindFirst(isKey);
    if (holder != 0) {
      // After a yes, the holder's code is blanked whoever the holder is; the card's athlete is
      // found again further down.
      if (m_ctx.messages->Question(this, askRelease) && oDbfAtleti.GoTo(holder).ok())
        ui::ReportFailure(oDbfAtleti.Replace({{field, Value(std::string())}}), *m_ctx.messages, this);
    } else if (nRecord != 0 && m_ctx.messages->Question(this, askAssign)) {
      // The check and the assignment under the athletes table's lock, as
      // an import applies its codes: no other workstation gives this code
      // in between. The lock is let go before any message is shown.
      Table* table = oDbfAtleti.table();
      enum class Refused { kNo, kHasOne, kTaken } refused = Refused::kNo;
      // If the lock cannot be taken, written holds the failure, and it is reported below.
      Status written = table->LockHeader();
      if (written.ok()) {
        if (oDbfAtleti.GoTo(nRecord).ok()) {
          // Refused when the card's athlete already has a code or another athlete got this one;
          // Replace stores the typed text, not the padded key.
          if (!oDbfAtleti.Text(field).empty()) refused = Refused::kHasOne;
          else if (oDbfAtleti.FindFirst(isKey) != 0) refused = Refused::kTaken;  // given meanwhile
          else written = oDbfAtleti.Replace({{field, Value(typed.toStdString())}});
        }
        table->UnlockHeader();
      }
      if (refused == Refused::kHasOne) {
        m_ctx.messages->Alert(this, alreadyHas, QStringLiteral("Attenzione!"));
      } else if (refused == Refused::kTaken) {
        m_ctx.messages->Alert(this,
                              std::string_view(field) == "PETTORALE" ? QStringLiteral("Pettorale già assegnato")
                                                                     : QStringLiteral("Bracciale già assegnato"),
                              QStringLiteral("Attenzione!"));
      } else {
        ui::ReportFailure(written, *m_ctx.messages, this);
      }
    }
  }
  (void)oDbfAtleti.SetOrder(2);
  // SetOrder(2) and GoTo(nRecord) put the view back on the card's athlete, wherever FindFirst or
  // the release moved it.
  if (nRecord != 0) (void)oDbfAtleti.GoTo(nRecord);
  m_athleteList->Refresh();
  ShowAthlete();
  // The box is emptied for the next code, even when nothing was found or assigned.
  edit->clear();
}

bool TAtleti::eventFilter(QObject* watched, QEvent* event) {
  // A change of sex matters only while the card is editable.
  if (watched == m_sexCombo && event->type() == QEvent::FocusOut && (lAppend || lEdit)) {
    OnSexLeave();
  } else if (watched == m_photo && event->type() == QEvent::MouseButtonRelease) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::LeftButton) {
      OnPhotoClick();
    } else if (me->button() == Qt::RightButton && (lAppend || lEdit)) {
      // The remove menu, like the photo click, acts only during append or edit.
      QMenu menu(this);
      menu.addAction(QStringLiteral("elimina foto"), this, [this] { OnRemovePhoto(); });
      menu.exec(me->globalPosition().toPoint());
    }
    // Every mouse release on the photo is consumed, so the label does no further handling of it.
    return true;
  } else if ((watched == m_bibCheckEdit || watched == m_wristbandCheckEdit) && event->type() == QEvent::KeyPress &&
             static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    // F2 runs the check just as Enter or the trailing icon does.
    if (watched == m_bibCheckEdit) OnBibCheck();
    else OnWristbandCheck();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cm
