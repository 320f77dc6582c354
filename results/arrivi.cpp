/*
 * The finish-line window: the user picks a race, locks the choice, and types bibs or wristbands as
 * the runners arrive. The constructor builds the widgets, opens six views on the archive and
 * preselects the race of the day. SelectRace loads the race record and its journal. Locking
 * creates a FinishLine that records each entry through the journal, while a two-second timer pulls
 * in arrivals from other stations and refreshes the entries still to be assigned. Unlocked, the
 * window offers journalled corrections and deletions, recomputation, printing, restoring from the
 * journal and export; closing recomputes the scores.
 */
#include "results/arrivi.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QTableView>
#include <QStatusBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <map>

#include "exporting/exportbutton.h"
#include "archive/dbf.h"
#include "archive/schemas.h"
#include "archive/settings.h"
#include "common/elapsed.h"
#include "mail/mailer.h"
#include "mail/mailqueue.h"
#include "races/raceprint.h"
#include "reporting/printmessages.h"
#include "reporting/pdfpath.h"
#include "reporting/reportengine.h"
#include "results/arrivalsexport.h"
#include "results/journalrestore.h"
#include "registrations/nuovoiscritto.h"
#include "results/assignathletedialog.h"
#include "results/chipimportdialog.h"
#include "results/journalrestoredialog.h"
#include "results/placingmail.h"
#include "results/scoring.h"
#include "ui/resultspublisher.h"
#include "ui/windowregistry.h"
#include "ui/dbbrowse.h"
#include "ui/focus.h"
#include "ui/windowsize.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// The list's row colours for registered men and women; SetRowColor uses black for everything else.
const QColor kMenColor(0, 102, 204);
const QColor kWomenColor(255, 6, 131);
// Applied to the bib or wristband edit while it has focus and removed on focus-out, in
// eventFilter.
const QString kFocusStyle = QStringLiteral("QLineEdit { background-color: rgb(128, 255, 255); }");

// List columns (0-based) that a correction may touch.
constexpr int kColOrdArrivo = 0;
constexpr int kColOrdArrU = 1;
constexpr int kColOrdArrD = 2;
// These indexes must match the order of the columns given to SetColumns in the constructor (4 is
// ORA_END, 13 is NOTE). If the columns are reordered without updating these, the wrong columns
// become editable.
constexpr int kColOraEnd = 4;
constexpr int kColNote = 13;


// Takes digits only, at most ten of them. The validator is parented to the edit, so it is deleted
// with it. An empty edit reads as 0 in PanelNumbers.
QLineEdit* NumberEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  e->setMaxLength(10);
  e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), e));
  e->setMaximumWidth(110);
  return e;
}

// Shows seconds, to match the HH:mm:ss text that TimeText writes into the entries, and starts at
// midnight.
QTimeEdit* TimeEdit(QWidget* parent, const char* name) {
  auto* t = new QTimeEdit(parent);
  t->setObjectName(QString::fromLatin1(name));
  t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
  t->setTime(QTime(0, 0, 0));
  t->setMaximumWidth(110);
  return t;
}

QString TimeText(const QTimeEdit* t) { return t->time().toString(QStringLiteral("HH:mm:ss")); }

// Empty or malformed text gives midnight instead of an invalid time: "7:05" does not match
// HH:mm:ss and yields 00:00:00.
QTime TimeOf(const std::string& hhmmss) {
  QTime t = QTime::fromString(QString::fromStdString(hhmmss), QStringLiteral("HH:mm:ss"));
  return t.isValid() ? t : QTime(0, 0, 0);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// Races that share a name would otherwise write to the same PDF, so the race id is appended for
// them: a shared name that SafeFileNamePart leaves as Cross, with id 12, gives
// PDF\Arrivi\Cross_12.pdf.
std::string Arrivi::OrderPdfFile(const std::string& nome, long long idGara, bool nameShared) {
  std::string file = SafeFileNamePart(nome);
  if (nameShared) file += "_" + std::to_string(idGara);
  return "PDF\\Arrivi\\" + file + ".pdf";
}

// Arrivi.Dbf is opened twice. oDbfArrivi is scoped to the chosen race and bound to the list.
// oDbfArriviCerca goes to FinishLine, recomputation and restore, so their searches do not move the
// list's current row or scope.
Arrivi::Arrivi(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      oDbfArrivi(*ctx.archive, ctx.ArchivePath("Arrivi.Dbf")),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfIscritti(*ctx.archive, ctx.ArchivePath("Iscritti.Dbf")),
      oDbfGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfArriviCerca(*ctx.archive, ctx.ArchivePath("Arrivi.Dbf")),
      m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Inserimento arrivi"));
  ui::SizeToScreen(this, QSize(1200, 764));

  // ---- "Gara selezionata"
  m_raceBox = new QGroupBox(QStringLiteral("Gara selezionata"), this);
  m_raceBox->setObjectName(QStringLiteral("raceBox"));
  m_raceCombo = new QComboBox(m_raceBox);
  m_raceCombo->setAccessibleName(QStringLiteral("Gara"));
  m_raceCombo->setObjectName(QStringLiteral("raceCombo"));
  m_raceCombo->setMinimumWidth(260);
  m_modeBox = new QGroupBox(m_raceBox);
  m_modeBox->setObjectName(QStringLiteral("modeBox"));
  m_bibModeRadio = new QRadioButton(QStringLiteral("Pettorale"), m_modeBox);
  m_bibModeRadio->setObjectName(QStringLiteral("bibModeRadio"));
  m_wristbandModeRadio = new QRadioButton(QStringLiteral("Bracciale"), m_modeBox);
  m_wristbandModeRadio->setObjectName(QStringLiteral("wristbandModeRadio"));
  // Read-only: it shows the race's mode, the user cannot change it here.
  for (QRadioButton* r : {m_bibModeRadio, m_wristbandModeRadio}) {
    r->setAttribute(Qt::WA_TransparentForMouseEvents);
    r->setFocusPolicy(Qt::NoFocus);
  }
  auto* modeLayout = new QHBoxLayout(m_modeBox);
  modeLayout->addWidget(m_bibModeRadio);
  modeLayout->addWidget(m_wristbandModeRadio);
  m_autoIncrementCheck = ui::NamedCheckBox(m_raceBox, "autoIncrementCheck", QStringLiteral("Autoincremento"));
  // Autoincrement starts on; OnAutoIncrementToggled, called at the end of the constructor, makes
  // the three number edits read-only to match.
  m_autoIncrementCheck->setChecked(true);
  auto* raceLayout = new QGridLayout(m_raceBox);
  raceLayout->addWidget(m_raceCombo, 0, 0, 1, 2);
  raceLayout->addWidget(m_modeBox, 1, 0);
  raceLayout->addWidget(m_autoIncrementCheck, 1, 1);

  m_lockRaceCheck = ui::NamedCheckBox(this, "lockRaceCheck", QStringLiteral("Blocca selezione gara"));
  m_editTableCheck = ui::NamedCheckBox(this, "editTableCheck", QStringLiteral("Abilita modifica tabella"));
  m_recalcButton = ui::NamedButton(this, "recalcButton", QStringLiteral("Ricalcola punteggio"), QStringLiteral("Elabora"));
  m_printButton = ui::NamedButton(this, "printButton", QStringLiteral("Stampa"), QStringLiteral("Stampante"));
  m_restoreButton =
      ui::NamedButton(this, "restoreButton", QStringLiteral("Ripristina dal giornale"), QStringLiteral("Ripristina"));
  m_publishButton = ui::NamedButton(this, "publishButton", QStringLiteral("Pubblica risultati"), QStringLiteral("Pubblica"));
  m_publishButton->setCheckable(true);
  // The program's publisher when the main window runs one: the pages stay
  // up when this window closes. Otherwise (a window opened alone) one of
  // its own, which goes with it.
  m_publisher = ui::ProgramPublisher(ctx);
  // Whether the publisher is the program's own decides two things: Closing stops only a publisher
  // of this window's own, and ShowPublishing shows the address label only for the shared one. With
  // no publisher at all, the button stays disabled.
  m_sharedPublisher = m_publisher != nullptr;
  if (!m_sharedPublisher) m_publisher = ui::MakeResultsPublisher(ctx, this);
  m_publishButton->setEnabled(m_publisher != nullptr);
  m_liveAddress = new QLabel(this);
  m_liveAddress->setObjectName(QStringLiteral("liveAddress"));
  m_liveAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // Kept hidden until ShowPublishing finds the shared publisher running.
  m_liveAddress->hide();
  m_importReadsButton =
      ui::NamedButton(this, "importReadsButton", QStringLiteral("Importa letture"), QStringLiteral("Importa"));

  // ---- the entry group
  m_entryBox = new QGroupBox(QStringLiteral("Arrivo"), this);
  m_entryBox->setObjectName(QStringLiteral("entryBox"));
  m_bibLabel = new QLabel(QStringLiteral("Pettorale:"), m_entryBox);
  m_bibLabel->setObjectName(QStringLiteral("bibLabel"));
  m_bibEdit = new QLineEdit(m_entryBox);
  m_bibEdit->setObjectName(QStringLiteral("bibEdit"));
  m_bibEdit->setMaxLength(5);
  // A bib is up to five digits. A wristband takes any twenty characters, but UpdateRecordButton
  // allows recording only once exactly ten have been typed.
  m_bibEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_bibEdit));
  m_wristbandLabel = new QLabel(QStringLiteral("Bracciale:"), m_entryBox);
  m_wristbandLabel->setObjectName(QStringLiteral("wristbandLabel"));
  m_wristbandEdit = new QLineEdit(m_entryBox);
  m_wristbandEdit->setObjectName(QStringLiteral("wristbandEdit"));
  m_wristbandEdit->setMaxLength(20);
  QFont big = m_bibEdit->font();
  big.setPointSize(big.pointSize() + 6);
  big.setBold(true);
  for (QLineEdit* e : {m_bibEdit, m_wristbandEdit}) {
    e->setFont(big);
    e->setMinimumWidth(170);
    // The filter gives both identifier edits the focus colour and selects the wristband's text on
    // entry.
    e->installEventFilter(this);
  }
  m_overallNumberEdit = NumberEdit(m_entryBox, "overallNumberEdit");
  m_menNumberEdit = NumberEdit(m_entryBox, "menNumberEdit");
  m_womenNumberEdit = NumberEdit(m_entryBox, "womenNumberEdit");
  m_startTimeEdit = TimeEdit(m_entryBox, "startTimeEdit");
  m_arrivalTimeEdit = TimeEdit(m_entryBox, "arrivalTimeEdit");
  m_placingMailCheck = ui::NamedCheckBox(m_entryBox, "placingMailCheck", QStringLiteral("Invia mail piazzamento"));
  m_recordButton = ui::NamedButton(m_entryBox, "recordButton", QStringLiteral("Inserisci arrivo atleta"));
  QFont bold = m_recordButton->font();
  bold.setBold(true);
  m_recordButton->setFont(bold);
  m_recordButton->setMinimumHeight(36);

  auto* entry = new QGridLayout(m_entryBox);
  m_bibLabel->setBuddy(m_bibEdit);
  m_wristbandLabel->setBuddy(m_wristbandEdit);
  entry->addWidget(m_bibLabel, 0, 0);
  entry->addWidget(m_bibEdit, 0, 1);
  entry->addWidget(m_wristbandLabel, 1, 0);
  entry->addWidget(m_wristbandEdit, 1, 1);
  entry->addWidget(m_recordButton, 2, 0, 1, 2);
  entry->addWidget(m_placingMailCheck, 3, 0, 1, 2);
  auto label = [this](const QString& text, QWidget* buddy) {
    auto* l = new QLabel(text, m_entryBox);
    l->setBuddy(buddy);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return l;
  };
  entry->addWidget(label(QStringLiteral("Ordine arrivo gara:"), m_overallNumberEdit), 0, 2);
  entry->addWidget(m_overallNumberEdit, 0, 3);
  entry->addWidget(label(QStringLiteral("Ordine arrivo uomini:"), m_menNumberEdit), 1, 2);
  entry->addWidget(m_menNumberEdit, 1, 3);
  entry->addWidget(label(QStringLiteral("Ordine arrivo donne:"), m_womenNumberEdit), 2, 2);
  entry->addWidget(m_womenNumberEdit, 2, 3);
  entry->addWidget(label(QStringLiteral("Orario partenza:"), m_startTimeEdit), 0, 4);
  entry->addWidget(m_startTimeEdit, 0, 5);
  entry->addWidget(label(QStringLiteral("Orario arrivo:"), m_arrivalTimeEdit), 1, 4);
  entry->addWidget(m_arrivalTimeEdit, 1, 5);
  entry->setColumnStretch(6, 1);

  // ---- the entries still to be assigned
  m_pendingBox = new QGroupBox(QStringLiteral("Da assegnare"), this);
  m_pendingBox->setObjectName(QStringLiteral("pendingBox"));
  // Four columns: overall place, bib or wristband (its heading follows the race's mode), arrival
  // time and time taken.
  m_pendingList = new QTableWidget(0, 4, m_pendingBox);
  m_pendingList->setObjectName(QStringLiteral("pendingList"));
  m_pendingList->setAccessibleName(QStringLiteral("Arrivi da assegnare"));
  m_pendingList->setHorizontalHeaderLabels({QStringLiteral("Ordine\narrivo"), QStringLiteral("Pettorale"),
                                            QStringLiteral("Ora arrivo"), QStringLiteral("Tempo")});
  m_pendingList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_pendingList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_pendingList->setSelectionMode(QAbstractItemView::SingleSelection);
  // With tab navigation off, Tab leaves the table instead of moving between its cells, so the
  // keyboard can reach the buttons below it.
  m_pendingList->setTabKeyNavigation(false);
  m_pendingList->verticalHeader()->hide();
  m_pendingList->horizontalHeader()->setStretchLastSection(true);
  for (int c = 0; c < 3; ++c) m_pendingList->setColumnWidth(c, 60);
  m_pendingList->setMinimumWidth(250);
  m_pendingList->setMinimumHeight(90);
  m_assignButton = ui::NamedButton(m_pendingBox, "assignButton", QStringLiteral("Assegna atleta"), QStringLiteral("Atleti"));
  m_dropButton = ui::NamedButton(m_pendingBox, "dropButton", QStringLiteral("Scarta"), QStringLiteral("Annulla"));
  // The notice sits in the entry box and spans its full width. Recording, assigning and importing
  // set it without a dialog, and SelectRace clears it.
  m_pendingNotice = new QLabel(m_entryBox);
  m_pendingNotice->setObjectName(QStringLiteral("pendingNotice"));
  m_pendingNotice->setStyleSheet(QStringLiteral("QLabel { color: rgb(180, 0, 0); font-weight: bold; }"));
  m_pendingNotice->setWordWrap(true);
  entry->addWidget(m_pendingNotice, 4, 0, 1, 6);
  {
    auto* pending = new QVBoxLayout(m_pendingBox);
    pending->addWidget(m_pendingList, 1);
    auto* row = new QHBoxLayout;
    row->addWidget(m_assignButton);
    row->addWidget(m_dropButton);
    pending->addLayout(row);
  }

  // ---- the list
  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_arrivalList = ui::NamedBrowse(this, "arrivalList", ctx.messages);
  m_arrivalList->setAccessibleName(QStringLiteral("Arrivi della gara"));
  auto col = [](const char* heading, const char* field, bool right, int width) {
    ui::BrowseColumn c;
    c.heading = QString::fromUtf8(heading);
    c.field = QString::fromLatin1(field);
    c.align = (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
    c.sortable = false;  // always the order of arrival
    c.width = width;
    return c;
  };
  // The columns fit the window's width: no horizontal scroll bar to redraw
  // at every arrival.
  m_arrivalList->SetColumns({col("Ordine arrivo\ngenerale", "ORD_ARRIVO", true, 85),
                             col("Ordine arrivo\nuomini", "ORD_ARR_U", true, 85),
                             col("Ordine arrivo\ndonne", "ORD_ARR_D", true, 85),
                             col("Nominativo Atleta", "NOME_ATLET", false, 160),
                             col("Ora arrivo", "ORA_END", false, 65),
                             col("Denominazione Gara", "GARA", false, 100),
                             col("Pettorale", "PETTORALE", true, 60),
                             col("Bracciale", "BRACCIALE", false, 85),
                             col("Iscritto", "ISCRITTO", false, 50),
                             col("Sesso", "SESSO", false, 40),
                             col("Categoria", "CATEGORIA", false, 65),
                             col("Premio", "PREMIO", false, 60),
                             col("Punteggio", "PUNTEGGIO", true, 70),
                             col("Note", "NOTE", false, 0),
                             [] {
                               // The time taken, from the start time and the arrival time.
                               ui::BrowseColumn c;
                               c.heading = QStringLiteral("Tempo");
                               c.align = Qt::AlignRight | Qt::AlignVCenter;
                               c.sortable = false;
                               c.width = 65;
                               // This column has no field behind it: its text is worked out per
                               // row from ORA_START and ORA_END.
                               c.text = [](const ui::BrowseRow& row) {
                                 return QString::fromStdString(ElapsedTime(row.Text("ORA_START"), row.Text("ORA_END")));
                               };
                               return c;
                             }()});
  m_arrivalList->view()->horizontalHeader()->setFixedHeight(40);
  // The two-line headings are centred and wrap within the fixed 40-pixel header.
  m_arrivalList->view()->horizontalHeader()->setDefaultAlignment(Qt::Alignment(int(Qt::AlignCenter) | int(Qt::TextWordWrap)));
  m_arrivalList->SetRowColor([](const ui::BrowseRow& row) {
    // An unregistered arrival is black whatever its sex, and so is a registered one whose sex is
    // neither M nor F.
    if (!row.Logical("ISCRITTO")) return QColor(Qt::black);
    const std::string sesso = row.Text("SESSO");
    return sesso == "M" ? kMenColor : sesso == "F" ? kWomenColor : QColor(Qt::black);
  });
  // Unregistered rows get the Annulla icon. Otherwise the men's places 1 to 3 are tried before the
  // women's: ORD_ARR_U equal to 2 gives medal_silver_blu. Any other row gets no icon.
  m_arrivalList->SetRowIcon([](const ui::BrowseRow& row) {
    static const char* men[] = {"medal_gold_blu", "medal_silver_blu", "medal_bronze_blu"};
    static const char* women[] = {"medal_gold_rossa", "medal_silver_rossa", "medal_bronze_rossa"};
    if (!row.Logical("ISCRITTO")) return QIcon(QStringLiteral(":/icons/Annulla.png"));
    const long long u = row.Integer("ORD_ARR_U");
    const long long d = row.Integer("ORD_ARR_D");
    if (u >= 1 && u <= 3) return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(men[u - 1])));
    if (d >= 1 && d <= 3) return QIcon(QStringLiteral(":/icons/%1.png").arg(QLatin1String(women[d - 1])));
    return QIcon();
  });

  // ---- layout: the upper panel, then the list filling the rest
  auto* side = new QVBoxLayout;
  side->addWidget(m_lockRaceCheck);
  side->addWidget(m_editTableCheck);
  side->addWidget(m_recalcButton);
  side->addWidget(m_printButton);
  side->addWidget(m_restoreButton);
  side->addWidget(m_publishButton);
  side->addWidget(m_importReadsButton);
  m_exportButton = exporting::NewExportButton(this);
  side->addWidget(m_exportButton);
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  side->addStretch();
  // The entries still to be assigned under the race's box: in the upper
  // panel's height, beside the entry, without widening the window.
  auto* left = new QVBoxLayout;
  left->addWidget(m_raceBox);
  left->addWidget(m_pendingBox, 1);
  auto* upper = new QHBoxLayout;
  upper->addLayout(left);
  upper->addLayout(side);
  upper->addWidget(m_entryBox, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(upper);
  layout->addWidget(m_filterCheck);
  layout->addWidget(m_arrivalList, 1);
  // Only a publisher of the window's own has its bar here; the program's bar stays in the main
  // window.
  if (m_publisher && !m_sharedPublisher) layout->addWidget(m_publisher->Bar());
  layout->addWidget(m_liveAddress);

  // ---- tables
  m_catchUpTimer = new QTimer(this);
  // The catch-up timer runs only while the race is locked: OnLockToggled starts it and stops it.
  m_catchUpTimer->setInterval(2000);
  ui::Messages& messages = *ctx.messages;
  ui::OpenDataset(oDbfGare, {{"ID_GARA", "ID_GARA"}}, 1, messages, this);
  ui::OpenDataset(oDbfArrivi, FinishArriviListTags(), 1, messages, this);
  ui::OpenDataset(oDbfAtleti, FinishAtletiTags(), 1, messages, this);
  ui::OpenDataset(oDbfIscritti, FinishIscrittiTags(), 1, messages, this);
  ui::OpenDataset(oDbfGruppi, FinishGruppiTags(), 1, messages, this);
  ui::OpenDataset(oDbfArriviCerca, FinishArriviCheckTags(), 1, messages, this);
  // The LDESIGN value is read once when the window opens; with no shared values, it is false.
  lDesignRep = ctx.values ? ctx.values->LDESIGN : false;
  // From here the list reads oDbfArrivi; the destructor unbinds it again.
  m_arrivalList->SetDataset(&oDbfArrivi);

  connect(m_raceCombo, &QComboBox::currentIndexChanged, this, [this] { OnRaceChosen(); });
  connect(m_lockRaceCheck, &QCheckBox::toggled, this, [this] { OnLockToggled(); });
  connect(m_editTableCheck, &QCheckBox::toggled, this, [this] { OnEditTableToggled(); });
  connect(m_autoIncrementCheck, &QCheckBox::toggled, this, [this] { OnAutoIncrementToggled(); });
  for (QLineEdit* e : {m_bibEdit, m_wristbandEdit}) {
    // textEdited fires only on the user's typing, so clearing an edit from code does not move the
    // arrival time. textChanged also follows those clears, which keeps the record button in step.
    connect(e, &QLineEdit::textEdited, this, [this] { OnIdentifierEdited(); });
    connect(e, &QLineEdit::textChanged, this, [this] { UpdateRecordButton(); });
    // Enter records only when the record button would allow it.
    connect(e, &QLineEdit::returnPressed, this, [this] {
      if (m_recordButton->isEnabled()) OnRecord();
    });
  }
  connect(m_recordButton, &QPushButton::clicked, this, [this] { OnRecord(); });
  connect(m_recalcButton, &QPushButton::clicked, this, [this] { OnRecalc(); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_restoreButton, &QPushButton::clicked, this, [this] { OnRestore(); });
  connect(m_assignButton, &QPushButton::clicked, this, [this] { OnAssign(); });
  connect(m_importReadsButton, &QPushButton::clicked, this, [this] { OnImportReads(); });
  connect(m_dropButton, &QPushButton::clicked, this, [this] { OnDrop(); });
  connect(m_pendingList, &QTableWidget::cellDoubleClicked, this, [this] { OnAssign(); });
  connect(m_publishButton, &QPushButton::toggled, this, [this] { OnPublishToggled(); });
  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_arrivalList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKey(key); });
  connect(m_arrivalList, &ui::DBBrowse::EditStarted, this, [this] { OnCellEditStarted(); });
  connect(m_arrivalList, &ui::DBBrowse::PostEdit, this, [this](bool stored) { OnPostEdit(stored); });
  connect(m_arrivalList, &ui::DBBrowse::PostDone, this, [this](bool ok) { OnPostDone(ok); });
  connect(m_catchUpTimer, &QTimer::timeout, this, [this] { OnCatchUp(); });

  // ---- opening
  ReadRaces();
  ShowNumbers(NextArrivalNumbers{});
  // Entries can be typed only while the race is locked; OnLockToggled enables the box.
  m_entryBox->setEnabled(false);
  UpdateRecordButton();
  OnAutoIncrementToggled();
  if (!m_races.empty()) {
    // The chooser: every race's name in alphabetical order, each entry
    // keeping its race's identifier. A name two races share says which is which.
    std::map<std::string, int> uses;
    // Counts how many races carry each name, so that only shared names get "gara n." added.
    for (const auto& r : m_races) ++uses[r.nome];
    std::vector<RaceEntry> sorted = m_races;
    // A stable sort, so races with equal names keep the order in which they were read from
    // ElencoGare.
    std::stable_sort(sorted.begin(), sorted.end(), [](const RaceEntry& a, const RaceEntry& b) {
      return QString::localeAwareCompare(Q(a.nome), Q(b.nome)) < 0;
    });
    {
      // The blocker keeps each addItem and the setCurrentIndex from firing OnRaceChosen;
      // SelectRace runs once, after the block.
      QSignalBlocker block(m_raceCombo);
      for (const auto& r : sorted) {
        // The name, then its date and, for a name two races share, which it is.
        QStringList notes;
        if (!r.data.empty()) notes << Q(r.data.ToText());
        // Two races named Cross show as "Cross (<date>, gara n. 7)"; a single race with no date
        // shows just its name.
        if (uses[r.nome] > 1) notes << QStringLiteral("gara n. %1").arg(r.id);
        QString text = Q(r.nome);
        if (!notes.isEmpty()) text += QStringLiteral(" (%1)").arg(notes.join(QStringLiteral(", ")));
        m_raceCombo->addItem(text, QVariant::fromValue(r.id));
      }
      // The race of the day, else the next one; the first name without either.
      std::vector<RaceDate> dates;
      for (const auto& r : m_races) dates.push_back({r.id, r.data});
      // With no clock, or no race today or later, the id is 0, findData is skipped and the first
      // name in the list is chosen.
      const long long today = ctx.clock ? RaceOfTheDay(dates, ctx.clock->Today()) : 0;
      const int at = today ? m_raceCombo->findData(QVariant::fromValue(today)) : -1;
      m_raceCombo->setCurrentIndex(at >= 0 ? at : 0);
    }
    SelectRace(SelectedRaceId());
    if (ctx.values) {
      // Mail error checking is switched off while the window is open. Closing and the destructor
      // switch it back on; the flag ensures that only a window that switched it off turns it on
      // again.
      m_mailCheckTurnedOff = true;
      ctx.values->LMAILCHECKERROR = false;
    }
  }
  // Pages already up (started from the main window) open on this race.
  if (m_publisher && m_publisher->IsPublishing()) m_publisher->SetFeaturedRace(SelectedRaceId());
  ShowPublishing();
}

Arrivi::~Arrivi() {
  // However the window goes, mail reports its outcome again afterwards.
  if (m_mailCheckTurnedOff && m_ctx.values) m_ctx.values->LMAILCHECKERROR = true;
  // The datasets are members, destroyed before the base class deletes the child list. Unbinding
  // here keeps the list from holding a pointer to oDbfArrivi once that dataset is gone.
  m_arrivalList->SetDataset(nullptr);
}

void Arrivi::ReadRaces() {
  m_races.clear();
  if (!oDbfGare.IsOpen()) return;
  // The scope is cleared so that every race is read, then the view's scope and position are put
  // back as they were.
  const Dataset::SavedState saved = oDbfGare.SaveState();
  oDbfGare.ClearScope();
  for (const auto& row : oDbfGare.Values({"ID_GARA", "NOME", "DATA"}))
    m_races.push_back({row[0].integer(), row[1].text(), row[2].date()});
  oDbfGare.RestoreState(saved);
}

// Past and undated races are skipped. A race on the day itself is returned at once; otherwise the
// earliest later race wins. With today on day 10 and races on days 5, 12 and 20, the race of day
// 12 is returned. With no race today or later, the result is 0.
long long Arrivi::RaceOfTheDay(const std::vector<RaceDate>& races, Date today) {
  long long next = 0;
  Date nextDate;
  for (const RaceDate& r : races) {
    if (r.data.empty() || r.data < today) continue;
    if (r.data == today) return r.id;
    if (next == 0 || r.data < nextDate) {
      next = r.id;
      nextDate = r.data;
    }
  }
  return next;
}

long long Arrivi::SelectedRaceId() const {
  // With no entry selected, the id is 0.
  return m_raceCombo->currentIndex() >= 0 ? m_raceCombo->currentData().toLongLong() : 0;
}

bool Arrivi::IsLocked() const { return m_lockRaceCheck->isChecked(); }

void Arrivi::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // With no races, the window closes itself, deferred so that it has finished showing. m_closed is
  // set first, so Closing (through done) skips the recomputation and the rest of its work.
  if (m_races.empty() && !m_closed) {
    m_closed = true;  // closes without recomputing anything
    QTimer::singleShot(0, this, [this] {
      m_ctx.messages->Alert(this, QStringLiteral("Non esistono gare"));
      QDialog::done(QDialog::Rejected);
    });
  }
}

void Arrivi::SelectRace(long long id) {
  // Staying on the same race keeps its open journal; any other race opens the journal for its id.
  const bool sameRace = m_journal && m_journal->idGara() == id;
  if (oDbfGare.IsOpen() && oDbfGare.SetScope(Value(id)).ok() && oDbfGare.RecNo() != 0) {
    m_race = FinishRace::FromRecord(oDbfGare);
  } else {
    m_race = FinishRace{};
    m_race.idGara = id;
  }
  if (!sameRace) m_journal = std::make_unique<RaceJournal>(*m_ctx.archive, JournalFolder(m_ctx.programDir), id);
  // Any line from earlier is dropped. OnLockToggled calls this method before it builds a new line,
  // so the line always belongs to the race selected now.
  m_line.reset();
  m_startTimeEdit->setTime(TimeOf(m_race.oraPart));
  m_wristbandMode = m_race.wristbandMode;
  m_bibModeRadio->setChecked(!m_wristbandMode);
  m_wristbandModeRadio->setChecked(m_wristbandMode);
  m_bibLabel->setVisible(!m_wristbandMode);
  m_bibEdit->setVisible(!m_wristbandMode);
  m_wristbandLabel->setVisible(m_wristbandMode);
  m_wristbandEdit->setVisible(m_wristbandMode);
  // Scoping the displayed view makes the list show this race's arrivals only.
  if (oDbfArrivi.IsOpen()) (void)oDbfArrivi.SetScope(Value(id));
  m_arrivalList->Refresh();
  m_pendingNotice->clear();
  m_pendingList->setHorizontalHeaderItem(1, new QTableWidgetItem(m_wristbandMode ? QStringLiteral("Bracciale")
                                                                                 : QStringLiteral("Pettorale")));
  RefreshPending();
  UpdateRecordButton();
}

void Arrivi::RefreshPending() {
  PendingContents contents;
  std::vector<PendingLine> open;
  // Only open entries of the selected race are kept. A journal that cannot be read gives an empty
  // list.
  if (m_journal && ReadPending(*m_journal, &contents).ok()) open = OpenPending(contents.lines, SelectedRaceId());
  // The catch-up timer calls this every two seconds; when nothing has changed, the table is left
  // alone, so its selection and scroll position stay.
  if (open == m_pending && m_pendingList->rowCount() == int(open.size())) return;
  const int current = m_pendingList->currentRow();
  m_pending = std::move(open);
  m_pendingList->setRowCount(int(m_pending.size()));
  for (int r = 0; r < int(m_pending.size()); ++r) {
    const PendingLine& p = m_pending[r];
    const QString cells[] = {QString::number(p.ordArrivo), Q(m_wristbandMode ? p.bracciale : p.pettorale),
                             Q(p.oraEnd), Q(ElapsedTime(p.oraStart, p.oraEnd))};
    for (int c = 0; c < 4; ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      if (c != 1) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
      m_pendingList->setItem(r, c, item);
    }
  }
  // The current row is kept and clamped to the new size: row 5 with three entries left becomes row
  // 2.
  if (!m_pending.empty()) m_pendingList->setCurrentCell(std::clamp(current, 0, int(m_pending.size()) - 1), 0);
  m_pendingBox->setTitle(m_pending.empty() ? QStringLiteral("Da assegnare")
                                           : QStringLiteral("Da assegnare (%1)").arg(m_pending.size()));
  m_assignButton->setEnabled(!m_pending.empty());
  m_dropButton->setEnabled(!m_pending.empty());
}

// Locked, the window's own line is used. Otherwise a temporary line is built over the race record
// as it is now; the caller owns it through temporary, and it ends with the caller's scope. Null
// when there is no journal or the race is not found.
FinishLine* Arrivi::LineForPending(std::unique_ptr<FinishLine>* temporary) {
  if (m_line && IsLocked()) return m_line.get();
  if (!m_journal || !oDbfGare.IsOpen() || !oDbfGare.SetScope(Value(SelectedRaceId())).ok() || oDbfGare.RecNo() == 0)
    return nullptr;
  m_race = FinishRace::FromRecord(oDbfGare);
  *temporary = std::make_unique<FinishLine>(FinishLine::Views{oDbfAtleti, oDbfIscritti, oDbfArriviCerca, oDbfGruppi},
                                            m_race, *m_journal);
  (*temporary)->Start();
  return temporary->get();
}

long long Arrivi::AddOnTheSpot(const PendingLine& entry) {
  // The runner's bib (wristband) is the one typed at the finish, his race
  // this one, whatever its date.
  NuovoIscritto::Prefill prefill;
  prefill.pettorale = Q(entry.pettorale);
  prefill.bracciale = Q(entry.bracciale);
  // An entry with no race id takes the race selected in the window.
  prefill.idGara = entry.idGara != 0 ? entry.idGara : SelectedRaceId();
  prefill.onlyThisRace = true;
  long long id = 0;
  Status failure;
  {
    NuovoIscritto form(m_ctx, prefill, this);
    // A cancelled form gives 0, and the caller treats 0 as no athlete chosen.
    if (form.exec() != QDialog::Accepted) return 0;
    id = form.Result().added.id;
    // The form is closed before any alert, because its scope ends first.
    failure = form.Failure();
  }
  // Not registered (told why): the arrival is stored all the same, as any
  // finisher without a registration is.
  if (!failure.ok()) m_ctx.messages->Alert(this, Q(failure.message()));
  return id;
}

void Arrivi::OnAssign() {
  // The entries are read again first, so that the chosen row matches the journal now; another
  // station may have resolved or dropped some entries meanwhile.
  RefreshPending();
  const int row = m_pendingList->currentRow();
  if (row < 0 || row >= int(m_pending.size())) return;
  // A copy, because the RefreshPending calls below replace m_pending.
  const PendingLine entry = m_pending[row];
  std::vector<AssignAthleteDialog::Athlete> athletes;
  if (oDbfAtleti.IsOpen()) {
    const Dataset::SavedState saved = oDbfAtleti.SaveState();
    oDbfAtleti.ClearScope();
    // Every athlete is offered, whatever scope the view has; the view's state is put back
    // afterwards.
    for (const auto& v : oDbfAtleti.Values({"ID_ATLETA", "NOMINATIVO", "PETTORALE", "BRACCIALE", "SESSO", "ANNO_NASC"}))
      athletes.push_back({v[0].integer(), Q(v[1].text()), Q(v[2].text()), Q(v[3].text()), Q(v[4].text()), Q(v[5].text())});
    oDbfAtleti.RestoreState(saved);
    std::stable_sort(athletes.begin(), athletes.end(), [](const auto& a, const auto& b) {
      return QString::localeAwareCompare(a.nominativo, b.nominativo) < 0;
    });
  }
  long long idAtleta = 0;
  bool wantsNew = false;
  {
    AssignAthleteDialog dialog(entry, m_wristbandMode, std::move(athletes), this);
    if (dialog.exec() == QDialog::Accepted) {
      idAtleta = dialog.ChosenId();
      wantsNew = dialog.WantsNewAthlete();
    }
  }
  if (wantsNew) idAtleta = AddOnTheSpot(entry);
  // 0 means the dialog was cancelled or no athlete was added; focus goes back where the operator
  // works, and nothing is stored.
  if (idAtleta == 0) {
    ui::GiveFocus(IsLocked() ? static_cast<QWidget*>(IdentifierEdit()) : m_pendingList);
    return;
  }
  std::unique_ptr<FinishLine> temporary;
  FinishLine* line = LineForPending(&temporary);
  if (!line) return;
  const FinishLine::Result r = line->Resolve(entry.ordArrivo, idAtleta);
  switch (r.outcome) {
    case FinishLine::Outcome::kRecorded:
      m_pendingNotice->setText(QStringLiteral("Arrivo n. %1 assegnato a %2").arg(entry.ordArrivo).arg(Q(r.record.nomeAtlet)));
      if (IsLocked()) {
        // The men's or women's positions after the place moved on by one.
        NextArrivalNumbers n = PanelNumbers();
        if (m_autoIncrementCheck->isChecked()) {
          n.overall = std::max(n.overall, r.next.overall);
          n.men = std::max(n.men, r.next.men);
          n.women = std::max(n.women, r.next.women);
          ShowNumbers(n);
        }
        // A placing mail is sent only while locked, the same condition as the numbers.
        SendPlacingMail(r);
      }
      break;
    case FinishLine::Outcome::kAlreadyIn:
      m_ctx.messages->Info(this, QStringLiteral("Pettorale o bracciale già inserito"));
      break;
    default:
      m_ctx.messages->Alert(this, QStringLiteral("Arrivo n. %1 NON assegnato: %2").arg(entry.ordArrivo).arg(Q(r.status.message())));
      break;
  }
  m_arrivalList->Refresh();
  RefreshPending();
  ui::GiveFocus(IsLocked() ? static_cast<QWidget*>(IdentifierEdit()) : m_pendingList);
}

void Arrivi::OnImportReads() {
  // Importing while a cell of the list is being edited is refused.
  if (m_arrivalList->IsEditing()) return;
  std::unique_ptr<FinishLine> temporary;
  FinishLine* line = LineForPending(&temporary);
  if (!line) return;
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  ChipImportDialog dialog(*line, settings, m_ctx.files, this);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  QWidget* back = IsLocked() ? static_cast<QWidget*>(IdentifierEdit()) : m_importReadsButton;
  if (!accepted) {
    ui::GiveFocus(back);
    return;
  }
  // Locked, the panel's numbers go on from the imported arrivals; otherwise
  // they are counted from the race.
  const bool automatic = !IsLocked() || m_autoIncrementCheck->isChecked();
  // Locked, the numbers and the start time come from the panel. Unlocked, they come from the line
  // and from the race record.
  const NextArrivalNumbers numbers = IsLocked() ? PanelNumbers() : line->NextNumbers();
  const std::string start = IsLocked() ? TimeText(m_startTimeEdit).toStdString() : m_race.oraPart;
  const FinishLine::ImportResult r = line->ImportReads(dialog.Plan(), start, numbers, automatic);
  if (IsLocked() && m_autoIncrementCheck->isChecked()) ShowNumbers(r.next);
  m_arrivalList->Refresh();
  RefreshPending();
  // Said beside the entry, without a box: the operator may be typing.
  m_pendingNotice->setText(QStringLiteral("Letture importate: %1 arrivi, %2 da assegnare, %3 già inseriti")
                               .arg(r.recorded)
                               .arg(r.pending)
                               .arg(r.already));
  if (!r.status.ok())
    m_ctx.messages->Alert(this, QStringLiteral("Importazione interrotta dopo %1 arrivi: %2")
                                    .arg(r.recorded + r.pending)
                                    .arg(Q(r.status.message())));
  ui::GiveFocus(back);
}

void Arrivi::OnDrop() {
  RefreshPending();
  const int row = m_pendingList->currentRow();
  if (row < 0 || row >= int(m_pending.size())) return;
  // A copy, taken before the question, because the RefreshPending afterwards replaces m_pending.
  const PendingLine entry = m_pending[row];
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi scartare l'arrivo n. %1 da assegnare (%2)?")
                                          .arg(entry.ordArrivo)
                                          .arg(Q(m_wristbandMode ? entry.bracciale : entry.pettorale))))
    return;
  std::unique_ptr<FinishLine> temporary;
  FinishLine* line = LineForPending(&temporary);
  if (!line) return;
  // Only a failure is reported; a successful drop just disappears from the list.
  if (Status st = line->Drop(entry.ordArrivo); !st.ok()) m_ctx.messages->Alert(this, Q(st.message()));
  RefreshPending();
}

void Arrivi::OnRaceChosen() {
  // While locked, the race cannot change: the combo's box is disabled as well.
  if (IsLocked()) return;
  SelectRace(SelectedRaceId());
  if (m_publisher) m_publisher->SetFeaturedRace(SelectedRaceId());
}

void Arrivi::OnPublishToggled() {
  // The button stays pressed only while the server runs.
  if (m_publisher) m_publisher->Publish(m_publishButton->isChecked(), SelectedRaceId(), this);
  ShowPublishing();
}

void Arrivi::ShowPublishing() {
  const bool running = m_publisher && m_publisher->IsPublishing();
  // The blocker stops the setChecked below from calling OnPublishToggled again.
  QSignalBlocker block(m_publishButton);
  m_publishButton->setChecked(running);
  // The main window's bar is not in sight here: the address is said below the list.
  m_liveAddress->setVisible(running && m_sharedPublisher);
  if (running && m_sharedPublisher)
    m_liveAddress->setText(QStringLiteral("Risultati in rete su %1").arg(m_publisher->Address()));
}

NextArrivalNumbers Arrivi::PanelNumbers() const {
  NextArrivalNumbers n;
  // Empty or unparsable text reads as 0.
  n.overall = m_overallNumberEdit->text().toLongLong();
  n.men = m_menNumberEdit->text().toLongLong();
  n.women = m_womenNumberEdit->text().toLongLong();
  return n;
}

void Arrivi::ShowNumbers(const NextArrivalNumbers& n) {
  m_overallNumberEdit->setText(QString::number(n.overall));
  m_menNumberEdit->setText(QString::number(n.men));
  m_womenNumberEdit->setText(QString::number(n.women));
}

QLineEdit* Arrivi::IdentifierEdit() const { return m_wristbandMode ? m_wristbandEdit : m_bibEdit; }

void Arrivi::UpdateRecordButton() {
  // A bib of any length, or a wristband of exactly ten characters, enables recording. Both edits
  // are looked at, whatever the mode.
  m_recordButton->setEnabled(!m_bibEdit->text().isEmpty() || m_wristbandEdit->text().size() == 10);
}

// Print, recompute and restore are off while the race is locked and while a cell is being edited.
void Arrivi::SetBrowsingControls(bool enabled) {
  m_printButton->setEnabled(enabled);
  m_recalcButton->setEnabled(enabled);
  m_restoreButton->setEnabled(enabled);
}

void Arrivi::OnLockToggled() {
  if (IsLocked()) {
    // Locking first finishes any cell edit, storing it. Editing is then switched off without
    // firing the checkbox's signal and applied directly, so every column becomes read-only.
    if (m_arrivalList->IsEditing()) m_arrivalList->FinishEdit(true);
    {
      QSignalBlocker block(m_editTableCheck);
      m_editTableCheck->setChecked(false);
    }
    OnEditTableToggled();
    m_editTableCheck->setEnabled(false);
    m_raceBox->setEnabled(false);
    SetBrowsingControls(false);
    m_entryBox->setEnabled(true);
    // The race as it stands now (its start time and scoring may have changed).
    SelectRace(SelectedRaceId());
    m_line = std::make_unique<FinishLine>(FinishLine::Views{oDbfAtleti, oDbfIscritti, oDbfArriviCerca, oDbfGruppi},
                                          m_race, *m_journal);
    m_line->Start();
    // The panel starts from the numbers the line counts from the table.
    ShowNumbers(m_line->NextNumbers());
    m_catchUpTimer->start();
    IdentifierEdit()->setFocus();
  } else {
    m_catchUpTimer->stop();
    // Unlocking drops the line and clears both identifier edits, so the next lock starts with
    // empty edits.
    m_line.reset();
    m_editTableCheck->setEnabled(true);
    m_raceBox->setEnabled(true);
    SetBrowsingControls(true);
    m_entryBox->setEnabled(false);
    m_bibEdit->clear();
    m_wristbandEdit->clear();
  }
}

void Arrivi::OnEditTableToggled() {
  const bool on = m_editTableCheck->isChecked() && !IsLocked();
  // The men's or the women's column, chosen by the row current now, for every row.
  m_menColumnEditable = on && oDbfArrivi.IsOpen() && oDbfArrivi.RecNo() != 0 && oDbfArrivi.Text("SESSO") == "M";
  m_arrivalList->SetColumnEditable(kColOrdArrivo, on);
  m_arrivalList->SetColumnEditable(kColOraEnd, on);
  m_arrivalList->SetColumnEditable(kColNote, on);
  m_arrivalList->SetColumnEditable(kColOrdArrU, on && m_menColumnEditable);
  m_arrivalList->SetColumnEditable(kColOrdArrD, on && !m_menColumnEditable);
}

void Arrivi::OnAutoIncrementToggled() {
  const bool automatic = m_autoIncrementCheck->isChecked();
  for (QLineEdit* e : {m_overallNumberEdit, m_menNumberEdit, m_womenNumberEdit}) e->setReadOnly(automatic);
}

void Arrivi::OnIdentifierEdited() {
  // The arrival time is the time of the last key typed before recording.
  m_arrivalTimeEdit->setTime(TimeOf(m_ctx.clock->Now()));
}

void Arrivi::OnRecord() {
  // Recording needs both a lock and a line; Enter in a hidden or disabled edit does nothing.
  if (!m_line || !IsLocked()) return;
  QLineEdit* edit = IdentifierEdit();
  FinishLine::Entry entry;
  entry.typed = edit->text().toStdString();
  entry.oraStart = TimeText(m_startTimeEdit).toStdString();
  entry.oraEnd = TimeText(m_arrivalTimeEdit).toStdString();
  entry.numbers = PanelNumbers();
  entry.autoincrement = m_autoIncrementCheck->isChecked();
  const FinishLine::Result r = m_line->Record(entry);
  // Any rows the line appended are shown first, whatever the outcome.
  m_arrivalList->ShowRecords(r.appended);
  switch (r.outcome) {
    case FinishLine::Outcome::kNotAssigned:
      m_ctx.messages->Info(this, m_wristbandMode ? QStringLiteral("Bracciale non assegnato")
                                                 : QStringLiteral("Pettorale non assegnato"));
      break;
    case FinishLine::Outcome::kPending:
      // No box: the next runner is already coming. The entry keeps its
      // place in the list beside, to be assigned later.
      m_pendingNotice->setText(QStringLiteral("%1 %2 non assegnato: arrivo n. %3 da assegnare")
                                   .arg(m_wristbandMode ? QStringLiteral("Bracciale") : QStringLiteral("Pettorale"),
                                        edit->text())
                                   .arg(r.pending.ordArrivo));
      // The pending entry takes a place as well, so the panel moves on to the line's next numbers.
      ShowNumbers(r.next);
      RefreshPending();
      break;
    case FinishLine::Outcome::kAlreadyIn:
      m_ctx.messages->Info(this, QStringLiteral("Pettorale o bracciale già inserito"));
      break;
    case FinishLine::Outcome::kFailed:
      // Nothing stored: the typed text stays for another try.
      m_ctx.messages->Alert(this, QStringLiteral("Arrivo NON registrato (%1 %2): %3")
                                      .arg(m_wristbandMode ? QStringLiteral("bracciale") : QStringLiteral("pettorale"),
                                           edit->text(), Q(r.status.message())));
      // A failure returns before the edit is cleared, so the operator can retry.
      ui::GiveFocus(edit);
      return;
    case FinishLine::Outcome::kRecorded:
      // The notice of the last entry kept stays until the race changes:
      // the runners after it must not wipe it before anyone read it.
      SendPlacingMail(r);
      ShowNumbers(r.next);
      break;
  }
  // Every outcome other than a failure clears the edit, ready for the next runner.
  edit->clear();
  ui::GiveFocus(edit);
}

void Arrivi::SendPlacingMail(const FinishLine::Result& r) {
  // Nothing is sent without the check, a mail queue and shared values, or when the address is
  // empty or only spaces.
  if (!m_placingMailCheck->isChecked() || !m_ctx.mailQueue || !m_ctx.values) return;
  if (r.record.email.find_first_not_of(' ') == std::string::npos) return;
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const std::string subject = PlacingMailSubject(m_race.trofeo, m_race.nome, m_race.data);
  // The body, closing and attachment files come from the FILES section of the program's ini file;
  // each is empty when missing.
  mail::QueuedMail mail{subject,
                        r.record.email,
                        settings.ReadText("FILES", "cFileBodyArrivi", ""),
                        PlacingMailBody(subject, r.record, r.groupName),
                        settings.ReadText("FILES", "cFileBottomArrivi", ""),
                        settings.ReadText("FILES", "cFileAllegatiArrivi", "")};
  m_ctx.mailQueue->Enqueue(*m_ctx.values, std::move(mail));
}

void Arrivi::OnCatchUp() {
  if (!m_line || !IsLocked()) return;
  // Arrivals recorded by other stations since the last call are added to the list.
  m_arrivalList->ShowRecords(m_line->CatchUp());
  RefreshPending();  // kept or resolved at another station
  // With autoincrement off, the panel numbers are the operator's and are left as typed.
  if (!m_autoIncrementCheck->isChecked()) return;
  const NextArrivalNumbers seen = m_line->NextNumbers();
  NextArrivalNumbers n = PanelNumbers();
  n.overall = std::max(n.overall, seen.overall);
  n.men = std::max(n.men, seen.men);
  n.women = std::max(n.women, seen.women);
  // Numbers are only raised, never lowered, and the edits are rewritten only when something
  // changed, so a number typed ahead is kept.
  if (n != PanelNumbers()) ShowNumbers(n);
}

long long Arrivi::CalcolaPunteggio(long long ordArrU, long long ordArrD, const std::string& sesso,
                                   const std::string& categoria, bool iscritto) const {
  // Scores use m_race's scoring, that is, the race record as it was last read.
  return cm::CalcolaPunteggio(m_race.scoring, ordArrU, ordArrD, sesso, categoria, iscritto);
}

long long Arrivi::CalcolaBonus(const std::string& sesso, const std::string& categoria) const {
  return cm::CalcolaBonus(m_race.scoring, sesso, categoria);
}

bool Arrivi::Ricalcola() {
  const long long id = SelectedRaceId();
  // Returns false with no message when there is no race, a needed table is closed or there is no
  // journal.
  if (id == 0 || !oDbfGare.IsOpen() || !oDbfArriviCerca.IsOpen() || !m_journal) return false;
  // The race record as it is now: the editor may have changed its scoring.
  if (!oDbfGare.SetScope(Value(id)).ok() || oDbfGare.RecNo() == 0) return false;
  m_race = FinishRace::FromRecord(oDbfGare);
  const QString which = QStringLiteral("Punteggi della gara \"%1\" (gara n. %2) non ricalcolati:\n").arg(Q(m_race.nome)).arg(id);
  // Only the scores that change are written, in one batch, and the race's
  // lock is held for that write alone: the other stations recording this
  // race never wait for a recomputation (nor for a window closing).
  RescoreResult result;
  const Status st = RescoreRace(oDbfGare, oDbfArriviCerca, *m_journal, &result);
  if (st.ok()) {
    PendingContents pending;
    if (ReadPending(*m_journal, &pending).ok())
      result.next.overall = std::max(result.next.overall, HighestPendingPlace(pending.lines, id) + 1);
    ShowNumbers(result.next);
  }
  // The list is refreshed even after a failure, because some scores may already have been written.
  m_arrivalList->Refresh();
  if (!st.ok()) {
    m_ctx.messages->Alert(this, which + Q(st.message()));
    return false;
  }
  return true;
}

void Arrivi::OnRecalc() {
  // While locked, recomputing is refused; the button is disabled as well.
  if (IsLocked()) return;
  Ricalcola();
}

void Arrivi::OnFilterToggled() { m_arrivalList->SetFilterRowVisible(m_filterCheck->isChecked()); }

void Arrivi::OnCellEditStarted() {
  // While a cell is edited, everything that could move the datasets or take the journal's lock is
  // disabled, until OnPostEdit.
  SetBrowsingControls(false);
  m_assignButton->setEnabled(false);
  m_dropButton->setEnabled(false);
  m_lockRaceCheck->setEnabled(false);
  m_editTableCheck->setEnabled(false);
}

void Arrivi::OnPostEdit(bool stored) {
  SetBrowsingControls(true);
  // Assign and drop are enabled again only when there are entries to act on.
  m_assignButton->setEnabled(!m_pending.empty());
  m_dropButton->setEnabled(!m_pending.empty());
  m_lockRaceCheck->setEnabled(true);
  m_editTableCheck->setEnabled(true);
  // A cancelled edit, or no journal, writes nothing more.
  if (!stored || !m_journal) return;
  // The correction is journalled, whole, before it is written; a
  // correction the journal cannot take is not written either.
  std::string rec;
  if (oDbfArrivi.table()->ReadRecord(oDbfArrivi.RecNo(), &rec).ok()) {
    // The row as it is on the disk, before the correction.
    m_editedBefore = ArrivalRecord{};
    Dataset& a = oDbfArrivi;
    auto text = [&](const char* f) { return DecodeField(*a.FindField(f), rec).text(); };
    auto number = [&](const char* f) { return DecodeField(*a.FindField(f), rec).integer(); };
    m_editedBefore.ordArrivo = number("ORD_ARRIVO");
    m_editedBefore.ordArrU = number("ORD_ARR_U");
    m_editedBefore.ordArrD = number("ORD_ARR_D");
    m_editedBefore.oraEnd = text("ORA_END");
    m_editedBefore.note = text("NOTE");
  }
  // The lock is taken here and kept until OnPostDone, which m_journalHeld tells, so no other
  // station writes between the journal line and the table write.
  Status st = m_journal->Lock();
  if (st.ok()) st = m_journal->Append({m_journal->Line(JournalAction::kCorrezione, ReadArrivalRecord(oDbfArrivi))});
  if (st.ok()) {
    m_journalHeld = true;
    return;
  }
  // The journal cannot take the correction, so the lock is released and the row's fields are set
  // back to their values on disk; the post that follows then writes the old values.
  m_journal->Unlock();
  // Put the old values back into the row: what is stored is what was there.
  (void)oDbfArrivi.Set("ORD_ARRIVO", Value(m_editedBefore.ordArrivo));
  (void)oDbfArrivi.Set("ORD_ARR_U", Value(m_editedBefore.ordArrU));
  (void)oDbfArrivi.Set("ORD_ARR_D", Value(m_editedBefore.ordArrD));
  (void)oDbfArrivi.Set("ORA_END", Value(m_editedBefore.oraEnd));
  (void)oDbfArrivi.Set("NOTE", Value(m_editedBefore.note));
  m_ctx.messages->Alert(this, QStringLiteral("Correzione NON registrata: il giornale degli arrivi non è scrivibile.\n") +
                                  Q(st.message()));
}

void Arrivi::OnPostDone(bool ok) {
  // Only a correction journalled in OnPostEdit holds the lock; any other post returns here.
  if (!m_journalHeld) return;
  m_journalHeld = false;
  if (!ok && oDbfArrivi.RecNo() != 0) {
    // The correction did not reach the table: the journal says so, with the
    // row as it stands (unless another station deleted it meanwhile).
    oDbfArrivi.Skip(0);
    if (!oDbfArrivi.IsDeleted())
      (void)m_journal->Append({m_journal->Line(JournalAction::kCorrezione, ReadArrivalRecord(oDbfArrivi))});
  }
  m_journal->Unlock();
}

void Arrivi::OnListKey(int key) {
  // Deleting works only with table editing on and the race unlocked.
  if (key != ui::DBBrowse::kKeyDelete || !m_editTableCheck->isChecked() || IsLocked()) return;
  if (m_arrivalList->RowCount() == 0) return;
  const QList<int> rows = m_arrivalList->SelectedRows();
  if (rows.isEmpty()) {
    m_ctx.messages->Info(this, QStringLiteral("Non è stata selezionata alcuna riga"));
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi cancellare le righe selezionate?"))) return;
  std::vector<uint32_t> recnos;
  // Record numbers are taken before any deletion, because deleting rows changes what the row
  // indexes point to.
  for (int row : rows) recnos.push_back(m_arrivalList->RecNoAt(row));
  // The lock is held for the whole batch. Each row is journalled before it is deleted, the first
  // failure stops the rest, and rows already gone are skipped.
  Status st = m_journal ? m_journal->Lock() : Status::InvalidArgument("nessuna gara");
  for (uint32_t recno : recnos) {
    if (!st.ok()) break;
    if (!oDbfArrivi.GoTo(recno).ok()) continue;  // deleted meanwhile
    st = m_journal->Append({m_journal->Line(JournalAction::kCancellazione, ReadArrivalRecord(oDbfArrivi))});
    if (st.ok()) st = oDbfArrivi.Delete();
  }
  if (m_journal) m_journal->Unlock();
  if (!st.ok()) m_ctx.messages->Alert(this, QStringLiteral("Cancellazione interrotta: ") + Q(st.message()));
  m_arrivalList->Refresh();
  // The current row returns to the first, because the selected rows are gone.
  m_arrivalList->SetCurrentRow(0);
}

void Arrivi::OnPrint() {
  // Printing while locked is refused.
  if (IsLocked()) return;
  if (m_arrivalList->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  if (!m_ctx.reports) return;
  const long long id = SelectedRaceId();
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const std::string bodyFile = settings.ReadText("FILES", "cFileBodyArrivi", "");
  const std::string closingFile = settings.ReadText("FILES", "cFileBottomArrivi", "");
  (void)oDbfGare.SetScope(Value(id));
  // The race record as it is now, or the last one read if it is not found.
  const FinishRace race = oDbfGare.RecNo() ? FinishRace::FromRecord(oDbfGare) : m_race;
  // What the template reads: the race, its arrivals in overall order, the
  // athlete and the group of the current row, the race's registrations.
  const uint32_t current = oDbfArrivi.RecNo();
  // The lookups are scoped to the current row's athlete and group and to the race's registrations,
  // so the template reads those; with no current row, the ids are 0.
  const long long idAtleta = current ? oDbfArrivi.Integer("ID_ATLETA") : 0;
  const long long idGruppo = current ? oDbfArrivi.Integer("ID_GRUPPO") : 0;
  if (oDbfAtleti.IsOpen() && oDbfAtleti.SetOrder("ID_ATLETA").ok()) (void)oDbfAtleti.SetScope(Value(idAtleta));
  if (oDbfGruppi.IsOpen() && oDbfGruppi.SetOrder("ID_GRUPPO").ok()) (void)oDbfGruppi.SetScope(Value(idGruppo));
  if (oDbfIscritti.IsOpen() && oDbfIscritti.SetOrder("ID_GARA").ok()) (void)oDbfIscritti.SetScope(Value(id));
  // Returns the list's view to the row it was on before the lookups were set.
  if (current) (void)oDbfArrivi.GoTo(current);
  bool shared = false;
  // shared is true when another race carries the same name: two races named Cross give
  // Cross_<id>.pdf for each.
  for (const auto& r : m_races) shared = shared || (r.id != id && r.nome == race.nome);
  const std::string pdf = OrderPdfFile(race.nome, id, shared);
  const std::string nome = TrimmedText(race.nome);
  // The entries still to be assigned print with the proof, from a work
  // table of this print alone (alias DAASSEGNAR).
  RefreshPending();
  // The temporary folder and its table go away when this method returns. If the folder is invalid
  // or filling fails, the report is printed without DAASSEGNAR.
  QTemporaryDir work;
  Archive workArchive;
  Dataset pendingTable(workArchive, work.path().toStdString() + "/DaAssegnare.dbf");
  std::vector<Dataset*> sources = {&oDbfGare, &oDbfArrivi, &oDbfAtleti, &oDbfGruppi, &oDbfIscritti};
  if (work.isValid() && FillPendingTable(workArchive, work.path().toStdString(), &pendingTable)) sources.push_back(&pendingTable);
  ReportRequest request{"OrdineArrivi", "Ordine di arrivo", nome, pdf, ReportSources(sources)};
  const bool printed = m_ctx.reports->Print(this, request);
  // The lookups' views as they were: wristband order, no restriction.
  for (Dataset* d : {&oDbfAtleti, &oDbfIscritti})
    if (d->IsOpen()) (void)d->SetOrder("BRACCIALE");
  oDbfGruppi.ClearScope();
  m_arrivalList->Refresh();
  // Without the PDF copy, there is nothing to attach, so no mail is offered.
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare ordine di arrivo agli atleti?"))) return;
  std::vector<std::string> emails;
  // The addresses of every arrival in the list's view, that is, of the selected race.
  for (const auto& row : oDbfArrivi.Values({"EMAIL"})) emails.push_back(row[0].text());
  const std::string subject = PlacingMailSubject(race.trofeo, race.nome, race.data);
  mail::QueuedMail mail{subject, ArrivalRecipients(emails), bodyFile, subject + "\n\n", closingFile, pdf};
  // The queue is preferred; without it, the mailer sends directly; with neither, nothing is sent.
  if (m_ctx.mailQueue && m_ctx.values) {
    m_ctx.mailQueue->Enqueue(*m_ctx.values, std::move(mail));
  } else if (m_ctx.mailer) {
    m_ctx.mailer->InviaMail(mail.subject, mail.to, mail.bodyFile, mail.bodyText, mail.closingFile, mail.attachment,
                            this);
  }
}

bool Arrivi::FillPendingTable(Archive& archive, const std::string& folder, Dataset* out) {
  // This path must be the one the caller gave its Dataset, since the table is created here and
  // that Dataset then opens it.
  const std::string path = folder + "/DaAssegnare.dbf";
  // False when creating, opening or filling the table fails; the caller then prints without it.
  if (!archive.CreateTable(path, PendingTableFields()).ok() || !out->Open().ok()) return false;
  return cm::FillPendingTable(*out, m_pending).ok();
}

void Arrivi::OnRestore() {
  if (IsLocked() || !m_journal) return;
  JournalContents contents;
  Status st = m_journal->Read(&contents);
  // A journal that is not found is not an error: there is simply nothing to restore.
  if (st.IsNotFound()) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun giornale per la gara selezionata"));
    return;
  }
  if (!st.ok()) {
    m_ctx.messages->Alert(this, Q(st.message()));
    return;
  }
  // The journal is replayed for this race, and only arrivals missing from the table are kept.
  std::vector<JournalArrival> missing = MissingArrivals(ReplayJournal(contents.lines, SelectedRaceId()), oDbfArriviCerca);
  if (missing.empty()) {
    m_ctx.messages->Info(this, QStringLiteral("Nel giornale non ci sono arrivi che mancano nella tabella"));
    return;
  }
  JournalRestoreDialog preview(std::move(missing), contents.unreadable, this);
  if (preview.exec() != QDialog::Accepted) return;
  const std::vector<ArrivalRecord> chosen = preview.Chosen();
  // The race's scoring as it is now, for an arrival numbered afresh.
  if (oDbfGare.SetScope(Value(SelectedRaceId())).ok() && oDbfGare.RecNo() != 0) m_race = FinishRace::FromRecord(oDbfGare);
  RestoreResult restored;
  // Restored arrivals go through oDbfArriviCerca and the journal. An arrival whose place is
  // already taken gets a new one, and restored.renumbered counts these.
  st = RestoreArrivals(oDbfArriviCerca, *m_journal, m_race.scoring, chosen, &restored);
  m_arrivalList->Refresh();
  const QString renumbered =
      restored.renumbered == 0
          ? QString()
          : QStringLiteral("\nCon un nuovo ordine di arrivo, perché il loro era già preso da altri arrivi: %1")
                .arg(restored.renumbered);
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Ripristino interrotto dopo %1 arrivi: ").arg(restored.added.size()) +
                                    Q(st.message()) + renumbered);
    return;
  }
  m_ctx.messages->Info(this, QStringLiteral("Arrivi ripristinati dal giornale: %1").arg(restored.added.size()) + renumbered);
}

void Arrivi::Closing() {
  // Runs once: later closes, and a window that closed itself for lack of races, skip everything
  // below.
  if (m_closed) return;
  m_closed = true;
  m_catchUpTimer->stop();
  // The program's pages stay up for the phones; only a server of this
  // window's own goes with it.
  if (m_publisher && !m_sharedPublisher) m_publisher->Publish(false, 0);
  // An edit in progress is discarded, not stored, before the scores are recomputed.
  if (m_arrivalList->IsEditing()) m_arrivalList->FinishEdit(false);
  Ricalcola();
  if (m_ctx.values) m_ctx.values->LMAILCHECKERROR = true;
  // Cleared so that the destructor does not switch the mail check on a second time.
  m_mailCheckTurnedOff = false;
  if (m_ctx.mailQueue) {
    // Mail still queued is only reported here; sending goes on in the background.
    const size_t pending = m_ctx.mailQueue->Pending();
    if (pending > 0)
      m_ctx.messages->Info(this, QStringLiteral("Mail ancora da inviare: %1.\nVerranno inviate in background; "
                                                "alla chiusura, Corrimeta attende che siano partite.")
                                     .arg(pending));
  }
}

void Arrivi::done(int result) {
  // Every close that goes through done runs Closing first, whether accepted or rejected.
  Closing();
  QDialog::done(result);
}

void Arrivi::keyPressEvent(QKeyEvent* event) {
  // At the finish line a stray Escape must not close the window.
  if (event->key() == Qt::Key_Escape && IsLocked()) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

bool Arrivi::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_bibEdit || watched == m_wristbandEdit) {
    auto* edit = static_cast<QLineEdit*>(watched);
    if (event->type() == QEvent::FocusIn) {
      edit->setStyleSheet(kFocusStyle);
      // The selection is deferred until the focus-in has been handled, so the whole wristband is
      // selected and the next read replaces it.
      if (edit == m_wristbandEdit) QTimer::singleShot(0, edit, [edit] { edit->selectAll(); });
    } else if (event->type() == QEvent::FocusOut) {
      edit->setStyleSheet(QString());
    }
  }
  // The event is always passed on, so the edits get their focus events as usual.
  return QDialog::eventFilter(watched, event);
}

void Arrivi::OnExport() {
  // The proposed file name is "Arrivi" followed by the race's name, trimmed and made safe.
  ExportArrivals(this, m_ctx, *m_arrivalList,
                 QStringLiteral("Arrivi %1").arg(QString::fromStdString(SafeFileNamePart(TrimmedText(m_race.nome)))));
}

}  // namespace cm
