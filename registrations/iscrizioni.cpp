/*
 * Runs the registration desk. On "Singoli" an athlete is found by bib or wristband, his card is
 * shown, and the races ticked in the race panel are registered for him. On "Gruppi" the ticked
 * athletes of one group are registered together for the ticked races. "Elenco Iscrizioni" lists
 * registrations for deleting, marking paid, printing, exporting and a per-race cash summary. Ticks
 * live in m_tickedRaces and m_tickedAthletes, sets of IDs kept outside the tables and drawn by
 * column callbacks. Both paths end in Run, which hands a RunPlan and a Desk listener to
 * RunRegistrations; SingleWaiting, Lookup and GroupInLine lock tabs and controls so that only one
 * run is prepared at a time.
 */
#include "registrations/iscrizioni.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "exporting/exportbutton.h"
#include "archive/settings.h"
#include "common/printcopy.h"
#include "mail/mailer.h"
#include "mail/mailqueue.h"
#include "races/fee.h"
#include "registrations/nuovoiscritto.h"
#include "registrations/registrationprint.h"
#include "registrations/registrationrun.h"
#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/focus.h"
#include "ui/formbinding.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// Read and written in the program directory through ProgramPath. It holds the two mail boxes, the
// mail files and the registration counter.
const QString kSettingsFile = QStringLiteral("Corrimeta.Ini");
const QString kNoRaceTicked = QStringLiteral("Non è stata seleziona alcuna gara");

// Races of today and later: "DATA > DATE() .or. DATA = DATE()", today
// being the clock's date whenever the table is read.
std::shared_ptr<const Expr> RacesToRun() {
  return Expr::Or(Expr::CompareToday("DATA", Expr::Op::kGt), Expr::CompareToday("DATA", Expr::Op::kEq));
}

QLineEdit* ReadOnlyEdit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setReadOnly(true);
  return e;
}

QRadioButton* Radio(QWidget* parent, const char* name, const QString& text) {
  auto* r = new QRadioButton(text, parent);
  r->setObjectName(QString::fromLatin1(name));
  return r;
}

// An entry with a button at its end, as the desk's lookups are.
QLineEdit* LookupEdit(QWidget* parent, const char* name, const QString& prompt, const QString& balloon, int width,
                      QAction** button) {
  // The trailing action is handed back through button so the caller can connect it; button must
  // point to a valid QAction*.
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  e->setPlaceholderText(prompt);
  e->setToolTip(balloon);
  // The length is capped at the identifier's width, so a reader or the operator cannot type a code
  // longer than the field holds.
  e->setMaxLength(width);
  *button = e->addAction(QIcon(QStringLiteral(":/icons/Modifica.png")), QLineEdit::TrailingPosition);
  return e;
}

QIcon Tick(bool ticked) {
  return QIcon(ticked ? QStringLiteral(":/icons/Checked1.png") : QStringLiteral(":/icons/UnChecked.png"));
}

// Text shown beside the tick icon in the "Selezione" columns.
QString YesNo(bool ticked) { return ticked ? QStringLiteral("Si") : QStringLiteral("No"); }

QString Q(const std::string& s) { return QString::fromStdString(s); }

// A fee as the race editor shows it: "1.234,50".
QString FeeText(double fee) {
  // Only fees from 0 to kMaxFee go through FormatFee. Anything outside that range falls back to
  // plain two-decimal text with a point, e.g. -5 gives "-5.00".
  return fee >= 0 && fee <= kMaxFee ? Q(FormatFee(fee)) : QString::number(fee, 'f', 2);
}

}  // namespace

// What the desk is shown while a run goes: the already-registered boxes,
// and after each registration written its mail, the bib card question and
// the total so far.
class Iscrizioni::Desk : public RunListener {
 public:
  // Created on the stack in Run and lives for that single run only. groupPage picks the mail box
  // and the texts of the page that started the run.
  Desk(Iscrizioni& w, bool groupPage, std::string groupName)
      : m_w(w), m_groupPage(groupPage), m_groupName(std::move(groupName)) {}

  void AlreadyRegistered(const AthleteCopy& athlete, const RaceCopy& race) override {
    // The text differs by page through AlreadyRegisteredText. The run carries on with the next
    // registration after the box.
    m_w.m_ctx.messages->Info(&m_w, Q(AlreadyRegisteredText(athlete, race, m_groupPage)));
  }

  void Registered(const Registration& reg, double total) override {
    // The box is read at each registration written, so unticking it mid-run affects the
    // registrations that follow.
    QCheckBox* mail = m_groupPage ? m_w.m_groupMailCheck : m_w.m_singleMailCheck;
    if (mail->isChecked()) m_w.SendMail(reg, m_groupPage, m_groupName);
    // duringRun is true here, unlike the card printed from the list's right click.
    if (m_w.m_ctx.messages->Question(&m_w, QStringLiteral("Vuoi stampare cartellino")))
      m_w.PrintCard(reg.recno, reg.id, true);
    // Still to pay: said with the total, so the desk asks for it later.
    m_w.m_ctx.messages->Info(&m_w, Q(TotalText(total)) + (reg.paid ? QString() : QStringLiteral("\nQuota da pagare in seguito")));
  }

 private:
  // Reaches the dialog's private widgets and methods directly; the dialog always outlives the
  // Desk.
  Iscrizioni& m_w;
  bool m_groupPage;
  std::string m_groupName;
};

// Iscritti.Dbf is opened twice. oDbfIscrizioni feeds the list with its filters and cursor, while
// m_newRegistrations takes the run's writes and the cash sums, so neither moves the other.
// Atleti.dbf is opened twice too: oDbfAtleti holds the card's athlete and oDbfAtletiGruppo is
// scoped to a group.
Iscrizioni::Iscrizioni(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfIscrizioni(*ctx.archive, ctx.ArchivePath("Iscritti.Dbf"), OpenMode::kStandard, true),
      oDbfElencoGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfGruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf")),
      oDbfAtletiGruppo(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      m_ctx(ctx),
      m_newRegistrations(*ctx.archive, ctx.ArchivePath("Iscritti.Dbf")) {
  setWindowTitle(QStringLiteral("Iscrizione alla gara"));
  ui::SizeToScreen(this, QSize(895, 822));
  // Style for the print and run buttons. The disabled rule keeps a greyed red when a button cannot
  // be used.
  const QString red = QStringLiteral(
      "QPushButton { background-color: rgb(255,0,0); color: white; font-weight: bold; padding: 4px 14px; }"
      "QPushButton:hover { background-color: rgb(245,10,69); }"
      "QPushButton:disabled { background-color: rgb(220,160,160); }");

  // ---------------------------------------------------------------- pages
  m_areaBox = new QGroupBox(QStringLiteral("Area iscrizioni"), this);
  m_areaBox->setObjectName(QStringLiteral("areaBox"));
  m_pages = new QTabWidget(m_areaBox);
  m_pages->setObjectName(QStringLiteral("pages"));
  auto* areaLayout = new QVBoxLayout(m_areaBox);
  areaLayout->addWidget(m_pages);

  // ---- Singoli
  m_singlePage = new QWidget(m_pages);
  m_singlePage->setObjectName(QStringLiteral("singlePage"));
  m_bibRadio = Radio(m_singlePage, "bibRadio", QStringLiteral("Pettorale"));
  m_wristbandRadio = Radio(m_singlePage, "wristbandRadio", QStringLiteral("Bracciale"));
  // The group makes the two radios exclusive, so exactly one mode is on once FormInitialize ticks
  // one.
  auto* singleMode = new QButtonGroup(m_singlePage);
  singleMode->addButton(m_bibRadio);
  singleMode->addButton(m_wristbandRadio);
  QAction* bibButton = nullptr;
  QAction* wristbandButton = nullptr;
  m_bibEdit = LookupEdit(m_singlePage, "bibEdit", QStringLiteral("  Premi per controllare pettorale"),
                         QStringLiteral("Clicca qui poi inserisci il numero di pettorale"),
                         IdentifierWidth(IdentifyBy::kBib), &bibButton);
  m_wristbandEdit = LookupEdit(m_singlePage, "wristbandEdit", QStringLiteral("  Premi per controllare bracciale"),
                               QStringLiteral("Clicca qui poi avvicina il bracciale al lettore"),
                               IdentifierWidth(IdentifyBy::kWristband), &wristbandButton);
  m_bibEdit->setAccessibleName(QStringLiteral("Controlla pettorale"));
  m_wristbandEdit->setAccessibleName(QStringLiteral("Controlla bracciale"));
  m_singleMailCheck = ui::NamedCheckBox(m_singlePage, "singleMailCheck", QStringLiteral("Invia mail iscrizione"));
  auto* modeBox = new QGroupBox(QStringLiteral("Riconoscimento atleta"), m_singlePage);
  auto* modeLayout = new QHBoxLayout(modeBox);
  modeLayout->addWidget(m_bibRadio);
  modeLayout->addWidget(m_wristbandRadio);
  auto* lookups = new QVBoxLayout;
  lookups->addWidget(modeBox);
  lookups->addWidget(m_bibEdit);
  lookups->addWidget(m_wristbandEdit);
  lookups->addSpacing(8);
  lookups->addWidget(m_singleMailCheck);
  lookups->addSpacing(16);
  m_newAthleteButton = ui::NamedButton(m_singlePage, "newAthleteButton", QStringLiteral("Nuovo atleta..."),
                                       QStringLiteral("Aggiungi"));
  m_newAthleteButton->setToolTip(QStringLiteral("Atleta non in anagrafica: lo aggiunge e lo iscrive in un passo"));
  m_deskStatus = new QLabel(m_singlePage);
  m_deskStatus->setObjectName(QStringLiteral("deskStatus"));
  m_deskStatus->setWordWrap(true);
  lookups->addWidget(m_newAthleteButton, 0, Qt::AlignLeft);
  lookups->addWidget(m_deskStatus);
  lookups->addStretch();

  m_cardBox = new QGroupBox(QStringLiteral("Anagrafica atleta"), m_singlePage);
  m_cardBox->setObjectName(QStringLiteral("cardBox"));
  m_nameEdit = ReadOnlyEdit(m_cardBox, "nameEdit");
  m_birthYearEdit = ReadOnlyEdit(m_cardBox, "birthYearEdit");
  m_taxCodeEdit = ReadOnlyEdit(m_cardBox, "taxCodeEdit");
  m_sexEdit = ReadOnlyEdit(m_cardBox, "sexEdit");
  m_categoryEdit = ReadOnlyEdit(m_cardBox, "categoryEdit");
  m_cardBibEdit = ReadOnlyEdit(m_cardBox, "cardBibEdit");
  m_cardWristbandEdit = ReadOnlyEdit(m_cardBox, "cardWristbandEdit");
  m_fitnessCheck = new QCheckBox(m_cardBox);
  m_fitnessCheck->setObjectName(QStringLiteral("fitnessCheck"));
  // The card only shows the athlete: read-only, yet as legible as the athletes window's.
  m_fitnessCheck->setAttribute(Qt::WA_TransparentForMouseEvents);
  m_fitnessCheck->setFocusPolicy(Qt::NoFocus);
  m_groupEdit = ReadOnlyEdit(m_cardBox, "groupEdit");
  m_emailEdit = ReadOnlyEdit(m_cardBox, "emailEdit");
  m_membershipEdit = ReadOnlyEdit(m_cardBox, "membershipEdit");
  m_photo = new QLabel(m_cardBox);
  m_photo->setObjectName(QStringLiteral("photo"));
  m_photo->setFixedSize(118, 130);
  m_photo->setFrameShape(QFrame::Box);
  m_photo->setAlignment(Qt::AlignCenter);
  // Short values get narrow fields, leaving width to name, tax code and e-mail.
  for (QLineEdit* e : {m_birthYearEdit, m_sexEdit, m_categoryEdit, m_cardBibEdit}) e->setMaximumWidth(80);
  // The photo beside the fields, so the card leaves the race list room for
  // several races on a laptop's screen.
  auto* cardColumns = new QHBoxLayout(m_cardBox);
  auto* card = new QFormLayout;
  card->setVerticalSpacing(3);
  cardColumns->addLayout(card, 1);
  card->addRow(QStringLiteral("Nominativo atleta:"), m_nameEdit);
  card->addRow(QStringLiteral("Anno di nascita:"), m_birthYearEdit);
  card->addRow(QStringLiteral("Codice Fiscale:"), m_taxCodeEdit);
  card->addRow(QStringLiteral("Sesso:"), m_sexEdit);
  card->addRow(QStringLiteral("Categoria:"), m_categoryEdit);
  card->addRow(QStringLiteral("Pettorale:"), m_cardBibEdit);
  card->addRow(QStringLiteral("Bracciale:"), m_cardWristbandEdit);
  card->addRow(QStringLiteral("Idoneità sanitaria:"), m_fitnessCheck);
  card->addRow(QStringLiteral("Gruppo:"), m_groupEdit);
  card->addRow(QStringLiteral("Email atleta:"), m_emailEdit);
  card->addRow(QStringLiteral("Tesserato:"), m_membershipEdit);
  auto* photoColumn = new QVBoxLayout;
  photoColumn->addWidget(ui::BuddyLabel(m_cardBox, QStringLiteral("Foto:"), m_photo));
  photoColumn->addWidget(m_photo);
  photoColumn->addStretch();
  cardColumns->addLayout(photoColumn);
  auto* single = new QHBoxLayout(m_singlePage);
  single->addLayout(lookups, 2);
  single->addWidget(m_cardBox, 3);

  // ---- Gruppi
  m_groupPage = new QWidget(m_pages);
  m_groupPage->setObjectName(QStringLiteral("groupPage"));
  auto* groupsBox = new QGroupBox(QStringLiteral("Elenco gruppi"), m_groupPage);
  m_groupFilterCheck = ui::NamedCheckBox(groupsBox, "groupFilterCheck", QStringLiteral("Attiva filtri"));
  m_groupList = ui::NamedBrowse(groupsBox, "groupList", ctx.messages);
  auto* groupsLayout = new QVBoxLayout(groupsBox);
  groupsLayout->addWidget(m_groupFilterCheck);
  groupsLayout->addWidget(m_groupList);
  auto* athletesBox = new QGroupBox(QStringLiteral("Lista atleti"), m_groupPage);
  m_athleteFilterCheck = ui::NamedCheckBox(athletesBox, "athleteFilterCheck", QStringLiteral("Attiva filtri"));
  m_groupAthleteList = ui::NamedBrowse(athletesBox, "groupAthleteList", ctx.messages);
  auto* athletesLayout = new QVBoxLayout(athletesBox);
  athletesLayout->addWidget(m_athleteFilterCheck);
  athletesLayout->addWidget(m_groupAthleteList);
  m_groupBibRadio = Radio(m_groupPage, "groupBibRadio", QStringLiteral("Pettorale"));
  m_groupWristbandRadio = Radio(m_groupPage, "groupWristbandRadio", QStringLiteral("Bracciale"));
  auto* groupMode = new QButtonGroup(m_groupPage);
  groupMode->addButton(m_groupBibRadio);
  groupMode->addButton(m_groupWristbandRadio);
  m_groupMailCheck = ui::NamedCheckBox(m_groupPage, "groupMailCheck", QStringLiteral("Invia mail iscrizione"));
  auto* groupLists = new QHBoxLayout;
  groupLists->addWidget(groupsBox, 1);
  groupLists->addWidget(athletesBox, 3);
  auto* groupOptions = new QHBoxLayout;
  groupOptions->addWidget(m_groupBibRadio);
  groupOptions->addWidget(m_groupWristbandRadio);
  groupOptions->addSpacing(30);
  groupOptions->addWidget(m_groupMailCheck);
  groupOptions->addStretch();
  auto* group = new QVBoxLayout(m_groupPage);
  group->addLayout(groupLists, 1);
  group->addLayout(groupOptions);

  // ---- Elenco Iscrizioni
  m_listPage = new QWidget(m_pages);
  m_listPage->setObjectName(QStringLiteral("listPage"));
  auto* listBox = new QGroupBox(QStringLiteral("Elenco iscrizioni"), m_listPage);
  m_listFilterCheck = ui::NamedCheckBox(listBox, "listFilterCheck", QStringLiteral("Attiva filtri"));
  m_printButton = ui::NamedButton(listBox, "printButton", QStringLiteral("Stampa"), QStringLiteral("Stampante"));
  m_printButton->setStyleSheet(red);
  m_exportButton = exporting::NewExportButton(listBox);
  m_registrationList = ui::NamedBrowse(listBox, "registrationList", ctx.messages);
  m_markPaidButton = ui::NamedButton(listBox, "markPaidButton", QStringLiteral("Segna pagato"));
  m_markUnpaidButton = ui::NamedButton(listBox, "markUnpaidButton", QStringLiteral("Segna da pagare"));
  m_markPaidButton->setToolTip(QStringLiteral("La quota delle righe selezionate è stata pagata"));
  auto* listTop = new QHBoxLayout;
  listTop->addWidget(m_listFilterCheck);
  listTop->addStretch();
  listTop->addWidget(m_markPaidButton);
  listTop->addWidget(m_markUnpaidButton);
  listTop->addSpacing(12);
  listTop->addWidget(m_printButton);
  listTop->addWidget(m_exportButton);
  m_cashBox = new QGroupBox(QStringLiteral("Cassa"), listBox);
  m_cashBox->setObjectName(QStringLiteral("cashBox"));
  m_cashRaceCombo = new QComboBox(m_cashBox);
  m_cashRaceCombo->setObjectName(QStringLiteral("cashRaceCombo"));
  m_cashRaceCombo->setAccessibleName(QStringLiteral("Gara della cassa"));
  m_cashRaceCombo->setMinimumWidth(260);
  m_cashLabel = new QLabel(m_cashBox);
  m_cashLabel->setObjectName(QStringLiteral("cashLabel"));
  m_cashLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
  m_cashPrintButton = ui::NamedButton(m_cashBox, "cashPrintButton", QStringLiteral("Stampa cassa"),
                                      QStringLiteral("Stampante"));
  auto* cashLayout = new QHBoxLayout(m_cashBox);
  cashLayout->addWidget(ui::BuddyLabel(m_cashBox, QStringLiteral("&Gara:"), m_cashRaceCombo));
  cashLayout->addWidget(m_cashRaceCombo);
  cashLayout->addSpacing(12);
  cashLayout->addWidget(m_cashLabel, 1);
  cashLayout->addWidget(m_cashPrintButton);
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->addLayout(listTop);
  listLayout->addWidget(m_registrationList, 1);
  listLayout->addWidget(m_cashBox);
  auto* listPageLayout = new QVBoxLayout(m_listPage);
  listPageLayout->addWidget(listBox);

  // Tab indices 0, 1 and 2 are relied on by ShowButtonPair, GroupInLine, SingleWaiting, Lookup and
  // the Enter handler of the race list.
  m_pages->addTab(m_singlePage, QStringLiteral("Singoli"));
  m_pages->addTab(m_groupPage, QStringLiteral("Gruppi"));
  m_pages->addTab(m_listPage, QStringLiteral("Elenco Iscrizioni"));

  // ---------------------------------------------------------------- race panel
  m_racePanel = new QGroupBox(QStringLiteral("Elenco gare"), this);
  m_racePanel->setObjectName(QStringLiteral("racePanel"));
  m_raceList = ui::NamedBrowse(m_racePanel, "raceList", ctx.messages);
  m_registerButton = ui::NamedButton(m_racePanel, "registerButton", QStringLiteral("Iscrivi"));
  m_cancelButton = ui::NamedButton(m_racePanel, "cancelButton", QStringLiteral("Annulla"));
  m_registerGroupButton = ui::NamedButton(m_racePanel, "registerGroupButton", QStringLiteral("Iscrivi gruppo"));
  m_cancelGroupButton = ui::NamedButton(m_racePanel, "cancelGroupButton", QStringLiteral("Annulla"));
  for (QPushButton* b : {m_registerButton, m_cancelButton, m_registerGroupButton, m_cancelGroupButton})
    b->setStyleSheet(red);
  m_paidCheck = ui::NamedCheckBox(m_racePanel, "paidCheck", QStringLiteral("Quota pagata"));
  m_paidCheck->setToolTip(QStringLiteral("Togliere il segno se l'atleta paga più tardi: "
                                         "il pagamento si segna poi nell'Elenco Iscrizioni"));
  // Starts ticked, and Run ticks it again after every run.
  m_paidCheck->setChecked(true);
  auto* raceButtons = new QHBoxLayout;
  raceButtons->addWidget(m_paidCheck);
  raceButtons->addStretch();
  raceButtons->addWidget(m_registerButton);
  raceButtons->addWidget(m_cancelButton);
  raceButtons->addWidget(m_registerGroupButton);
  raceButtons->addWidget(m_cancelGroupButton);
  auto* panel = new QVBoxLayout(m_racePanel);
  panel->addWidget(m_raceList);
  panel->addLayout(raceButtons);

  m_mailStatus = new QLabel(this);
  m_mailStatus->setObjectName(QStringLiteral("mailStatus"));
  // Stays hidden until ShowMailStatus has a queued mail to report.
  m_mailStatus->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_areaBox, 1);
  layout->addWidget(m_racePanel, 1);
  layout->addWidget(m_mailStatus);

  // ---------------------------------------------------------------- tables
  ui::OpenDataset(oDbfIscrizioni, {{"BRACCIALE", "BRACCIALE"}, {"NOMEATLETA", "NOMEATLETA"}, {"ID_GARA", "ID_GARA"}},
                  3, *ctx.messages, this);
  // The filter is set only when the table opened, and its status is not checked.
  if (ui::OpenDataset(oDbfElencoGare, {{"NOME", "NOME"}, {"ID_GARA", "ID_GARA"}}, 2, *ctx.messages, this))
    (void)oDbfElencoGare.SetFilter(RacesToRun());
  ui::OpenDataset(oDbfAtleti,
                  {{"BRACCIALE", "BRACCIALE"}, {"NOMINATIVO", "NOMINATIVO"}, {"ID_ATLETA", "ID_ATLETA"},
                   {"PETTORALE", "PETTORALE"}},
                  2, *ctx.messages, this);
  ui::OpenDataset(oDbfGruppi, {{"ID_GRUPPO", "ID_GRUPPO"}, {"NOME_GRUPP", "NOME_GRUPP"}}, 1, *ctx.messages, this);
  ui::OpenDataset(oDbfAtletiGruppo, {{"ID_GRUPPO", "ID_GRUPPO"}, {"NOMINATIVO", "NOMINATIVO"}}, 1, *ctx.messages,
                  this);
  // The registrations table was reported above when it could not be opened.
  if (oDbfIscrizioni.IsOpen()) ui::ReportFailure(m_newRegistrations.Open(), *ctx.messages, this);
  lDesignRep = ctx.values ? ctx.values->LDESIGN : false;

  // ---------------------------------------------------------------- lists
  const auto left = Qt::AlignLeft | Qt::AlignVCenter;
  const auto right = Qt::AlignRight | Qt::AlignVCenter;
  // The tick column has no field. Its text and icon are computed from m_tickedRaces by the row's
  // ID_GARA, so a Redraw is enough after a tick changes.
  ui::BrowseColumn raceTick{QStringLiteral("Selezione"), QString(), Qt::AlignCenter, false, false, false, 90};
  raceTick.text = [this](const ui::BrowseRow& r) { return YesNo(m_tickedRaces.count(r.Integer("ID_GARA")) > 0); };
  // The icon and the "Si"/"No" text come from the same test, so they always agree.
  raceTick.icon = [this](const ui::BrowseRow& r) { return Tick(m_tickedRaces.count(r.Integer("ID_GARA")) > 0); };
  ui::BrowseColumn fee{QStringLiteral("Quota iscrizione"), QStringLiteral("COSTOISCR"), right, false, false, false, 110};
  // Reads the COSTOISCR number and formats it through FeeText, keeping out-of-range values
  // readable.
  fee.text = [](const ui::BrowseRow& r) { return FeeText(r.Get("COSTOISCR").number()); };
  m_raceList->SetColumns({raceTick,
                          {QStringLiteral("Nome competizione"), QStringLiteral("NOME"), left, false, false, false, 260},
                          {QStringLiteral("Località"), QStringLiteral("LOCALITA"), left, false, false, false, 170},
                          {QStringLiteral("Data"), QStringLiteral("DATA"), left, false, false, false, 90},
                          fee,
                          {QStringLiteral("ID Gara"), QStringLiteral("ID_GARA"), right, false, false, false}});
  m_raceList->SetHint(QStringLiteral("Info"),
                      QStringLiteral("Clicca il campo <Selezione> per selezionare una più gare\r\nquindi premi il "
                                     "tasto <Iscrivi>"));
  m_raceList->SetDataset(&oDbfElencoGare);

  m_groupList->SetColumns({{QStringLiteral("Denominazione gruppo"), QStringLiteral("NOME_GRUPP"), left, false, false,
                            false}});
  m_groupList->SetDataset(&oDbfGruppi);

  ui::BrowseColumn athleteTick{QStringLiteral("Selezione"), QString(), Qt::AlignCenter, false, false, false, 75};
  // Same scheme as the race ticks, keyed by ID_ATLETA in m_tickedAthletes.
  athleteTick.text = [this](const ui::BrowseRow& r) {
    return YesNo(m_tickedAthletes.count(r.Integer("ID_ATLETA")) > 0);
  };
  athleteTick.icon = [this](const ui::BrowseRow& r) {
    return Tick(m_tickedAthletes.count(r.Integer("ID_ATLETA")) > 0);
  };
  m_groupAthleteList->SetColumns(
      {athleteTick,
       {QStringLiteral("Nominativo"), QStringLiteral("NOMINATIVO"), left, false, false, false, 160},
       {QStringLiteral("Anno nascita"), QStringLiteral("ANNO_NASC"), left, false, false, false, 80},
       {QStringLiteral("Categoria OVER"), QStringLiteral("CATEGORIA"), left, false, false, false, 100},
       {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), left, false, false, false, 65},
       {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), left, false, false, false}});
  m_groupAthleteList->SetDataset(&oDbfAtletiGruppo);

  ui::BrowseColumn quota{QStringLiteral("Quota iscrizione"), QStringLiteral("QUOTAISCR"), right, false, false, false, 100};
  quota.text = [](const ui::BrowseRow& r) { return FeeText(r.Get("QUOTAISCR").number()); };
  // The ID column must stay last. OnListKeyDown and OnMarkPaid take columns().size() - 1 as the
  // column whose text is the registration's ID.
  m_registrationList->SetColumns(
      {{QStringLiteral("Denominazione gara"), QStringLiteral("NOMEGARA"), left, false, false, true, 200},
       {QStringLiteral("Nome iscritto"), QStringLiteral("NOMEATLETA"), left, false, false, true, 190},
       quota,
       {QStringLiteral("Pagato"), QStringLiteral("PAGATOISCR"), left, false, false, false, 60},
       {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), right, false, false, false, 70},
       {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), left, false, false, false, 110},
       {QStringLiteral("Data iscrizione"), QStringLiteral("DATAISCR"), left, false, false, false, 100},
       {QStringLiteral("Ora iscrizione"), QStringLiteral("ORAISCR"), left, false, false, false, 90},
       // Which registration a row is, for deleting exactly the rows chosen.
       {QStringLiteral("ID"), QStringLiteral("ID_ISCRIZI"), right, true, false, false}});
  m_registrationList->SetHint(
      QStringLiteral("Info"),
      QStringLiteral("Tasto <Canc> per cancellare\r\nTasto destro per stampare cartellino e pettorale "));
  m_registrationList->SetDataset(&oDbfIscrizioni);

  // Load copies oDbfAtleti's current record into these widgets, so the card must be positioned
  // before ShowCard(true). The group name is not bound: ShowCard fills it from ID_GRUPPO.
  m_card = std::make_unique<ui::FormBinding>(&oDbfAtleti);
  m_card->Bind(m_nameEdit, QStringLiteral("NOMINATIVO"));
  m_card->Bind(m_birthYearEdit, QStringLiteral("ANNO_NASC"));
  m_card->Bind(m_taxCodeEdit, QStringLiteral("CF"));
  m_card->Bind(m_sexEdit, QStringLiteral("SESSO"));
  m_card->Bind(m_categoryEdit, QStringLiteral("CATEGORIA"));
  m_card->Bind(m_cardBibEdit, QStringLiteral("PETTORALE"));
  m_card->Bind(m_cardWristbandEdit, QStringLiteral("BRACCIALE"));
  m_card->Bind(m_fitnessCheck, QStringLiteral("IDONEITA"));
  m_card->Bind(m_emailEdit, QStringLiteral("EMAIL"));
  m_card->Bind(m_membershipEdit, QStringLiteral("TESSERATO"));
  m_card->BindPicture(m_photo, QStringLiteral("FOTO"));

  // ---------------------------------------------------------------- events
  connect(m_pages, &QTabWidget::currentChanged, this, [this] { OnPageChanged(); });
  // The radios are exclusive, so ticking either toggles m_bibRadio. One connection covers both.
  connect(m_bibRadio, &QRadioButton::toggled, this, [this] { OnSingleModeChanged(); });
  connect(bibButton, &QAction::triggered, this, [this] { OnBibLookup(); });
  connect(wristbandButton, &QAction::triggered, this, [this] { OnWristbandLookup(); });
  // A wristband reader types the code and ends it with Enter.
  connect(m_bibEdit, &QLineEdit::returnPressed, this, [this] { OnBibLookup(); });
  connect(m_wristbandEdit, &QLineEdit::returnPressed, this, [this] { OnWristbandLookup(); });
  // Each lookup edit gets the F2 filter. Its text decides whether the mode radios can be used.
  for (QLineEdit* e : {m_bibEdit, m_wristbandEdit}) {
    e->installEventFilter(this);
    connect(e, &QLineEdit::textChanged, this, [this](const QString& t) {
      // The mode can change only while the edit is empty and no athlete is in the race panel.
      // Switching mid-code would send the typed text to the wrong lookup.
      const bool free = t.isEmpty() && m_racePanel->isHidden();
      m_bibRadio->setEnabled(free);
      m_wristbandRadio->setEnabled(free);
    });
  }
  connect(m_raceList, &ui::DBBrowse::CellClicked, this, [this](int row, int column) { OnRaceCellClicked(row, column); });
  // At the desk the keyboard does it all: Space ticks the race under the
  // cursor, as a click on its "Selezione" cell does, and Enter registers
  // for the races ticked, as "Iscrivi" (or "Iscrivi gruppo") does.
  connect(m_raceList, &ui::DBBrowse::KeyDown, this, [this](int key) {
    if (key == Qt::Key_Space) OnRaceCellClicked(m_raceList->CurrentRow(), kSelectionColumn);
    // Index 1 is the "Gruppi" tab. Elsewhere Enter clicks "Iscrivi", which returns at once without
    // an athlete.
    if (key == ui::DBBrowse::kKeyEnter) (m_pages->currentIndex() == 1 ? m_registerGroupButton : m_registerButton)->click();
  });
  connect(m_registerButton, &QPushButton::clicked, this, [this] { OnRegister(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { OnCancel(); });
  connect(m_registerGroupButton, &QPushButton::clicked, this, [this] { OnRegisterGroup(); });
  connect(m_cancelGroupButton, &QPushButton::clicked, this, [this] { OnCancelGroup(); });

  // Fires when the current group row moves. OnGroupChanged rescopes the athletes and drops their
  // ticks.
  connect(m_groupList, &ui::DBBrowse::Change, this, [this] { OnGroupChanged(); });
  // A condition typed under the groups may change the current group too.
  for (int c = 0; c < int(m_groupList->columns().size()); ++c)
    if (QLineEdit* cell = m_groupList->FilterCell(c))
      connect(cell, &QLineEdit::editingFinished, this, [this] { OnGroupChanged(); });
  // Showing or hiding the filter row can change which group is current, so the athletes are
  // rescoped too.
  connect(m_groupFilterCheck, &QCheckBox::toggled, this, [this](bool on) {
    m_groupList->SetFilterRowVisible(on);
    OnGroupChanged();
  });
  connect(m_athleteFilterCheck, &QCheckBox::toggled, this,
          [this](bool on) { m_groupAthleteList->SetFilterRowVisible(on); });
  connect(m_groupAthleteList, &ui::DBBrowse::CellClicked, this,
          [this](int row, int column) { OnGroupAthleteCellClicked(row, column); });
  connect(m_groupAthleteList, &ui::DBBrowse::KeyDown, this, [this](int key) {
    if (key == Qt::Key_Space) OnGroupAthleteCellClicked(m_groupAthleteList->CurrentRow(), kSelectionColumn);
  });
  connect(m_groupAthleteList, &ui::DBBrowse::HeaderClicked, this,
          [this](int column) { OnGroupAthleteHeaderClicked(column); });

  connect(m_listFilterCheck, &QCheckBox::toggled, this, [this](bool on) { m_registrationList->SetFilterRowVisible(on); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_newAthleteButton, &QPushButton::clicked, this, [this] { OnNewAthlete(); });
  connect(m_markPaidButton, &QPushButton::clicked, this, [this] { OnMarkPaid(true); });
  connect(m_markUnpaidButton, &QPushButton::clicked, this, [this] { OnMarkPaid(false); });
  // LoadCashRaces blocks this signal while it refills the combo, then calls RefreshCash itself
  // once.
  connect(m_cashRaceCombo, &QComboBox::currentIndexChanged, this, [this] { OnCashRaceChosen(); });
  connect(m_cashPrintButton, &QPushButton::clicked, this, [this] { OnCashPrint(); });
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  connect(m_registrationList, &ui::DBBrowse::KeyDown, this, [this](int key) { OnListKeyDown(key); });
  connect(m_registrationList, &ui::DBBrowse::RightClicked, this, [this](int row, const QPoint&) { OnListRightClicked(row); });

  // Runs last, after every widget and connection exists. Its setChecked calls fire toggled, which
  // reaches OnSingleModeChanged.
  FormInitialize();
}

// Each browse is detached before the member datasets it shows are destroyed. The widgets, children
// of the dialog, outlive them.
Iscrizioni::~Iscrizioni() {
  m_raceList->SetDataset(nullptr);
  m_groupList->SetDataset(nullptr);
  m_groupAthleteList->SetDataset(nullptr);
  m_registrationList->SetDataset(nullptr);
}

void Iscrizioni::FormInitialize() {
  Settings settings(m_ctx.ProgramPath(kSettingsFile.toStdString()));
  // Both boxes default to ticked when the keys are missing.
  m_singleMailCheck->setChecked(settings.ReadLogical("SETTAGGI", "MailSingoloIscritto", true));
  m_groupMailCheck->setChecked(settings.ReadLogical("SETTAGGI", "MailGruppoIscritto", true));
  // Without a mail server every mail would fail: the boxes start unticked.
  m_noMailServer = !m_ctx.values || QString::fromStdString(m_ctx.values->CSERVER).trimmed().isEmpty();
  if (m_noMailServer) {
    for (QCheckBox* c : {m_singleMailCheck, m_groupMailCheck}) {
      c->setChecked(false);
      c->setToolTip(QStringLiteral("Nessun server di posta configurato: vedi \"Configura mail\" nella finestra principale"));
    }
  }
  // Baselines, so the mail status counts only mails queued since this window opened.
  if (m_ctx.mailQueue) {
    m_mailsSentBefore = m_ctx.mailQueue->Sent();
    m_mailsFailedBefore = m_ctx.mailQueue->Failed();
  }
  LoadCashRaces();
  m_pages->setCurrentIndex(0);
  m_racePanel->hide();
  ShowCard(false);
  // Selects the first group, then OnGroupChanged scopes the athlete list to it.
  m_groupList->SetCurrentRow(0);
  OnGroupChanged();
  m_groupWristbandRadio->setChecked(true);
  m_wristbandRadio->setChecked(true);
  // Runs last. Through OnSingleModeChanged it enables and focuses the wristband edit, just ticked
  // on the line above.
  SingleWaiting();
}

// QDialog sends accept, reject and closing the window through done, so the boxes are saved on
// every way out.
void Iscrizioni::done(int result) {
  // The two mail boxes are remembered for the next opening (not when they
  // were unticked only because no server is configured).
  Settings settings(m_ctx.ProgramPath(kSettingsFile.toStdString()));
  if (m_noMailServer) {
    QDialog::done(result);
    return;
  }
  ui::ReportFailure(settings.WriteLogical("Settaggi", "MailSingoloIscritto", m_singleMailCheck->isChecked()),
                    *m_ctx.messages, this);
  ui::ReportFailure(settings.WriteLogical("Settaggi", "MailGruppoIscritto", m_groupMailCheck->isChecked()),
                    *m_ctx.messages, this);
  QDialog::done(result);
}

// F2 in either lookup edit runs that edit's lookup and swallows the key. Every other event goes on
// to the base class.
bool Iscrizioni::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == m_bibEdit || watched == m_wristbandEdit) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    if (watched == m_bibEdit) OnBibLookup();
    else OnWristbandLookup();
    return true;
  }
  return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- page state

IdentifyBy Iscrizioni::SingleMode() const {
  // Any state other than bib checked counts as wristband.
  return m_bibRadio->isChecked() ? IdentifyBy::kBib : IdentifyBy::kWristband;
}

IdentifyBy Iscrizioni::GroupMode() const {
  return m_groupBibRadio->isChecked() ? IdentifyBy::kBib : IdentifyBy::kWristband;
}

// Hiding leaves the fields as they were, and showing reloads them from oDbfAtleti's current
// record.
void Iscrizioni::ShowCard(bool shown) {
  m_cardBox->setVisible(shown);
  if (!shown) return;
  m_card->Load();
  m_groupEdit->setText(Q(GroupNameOf(oDbfAtleti.Integer("ID_GRUPPO"))));
}

// On the list page the buttons are left as they were.
void Iscrizioni::ShowButtonPair() {
  const int page = m_pages->currentIndex();
  if (page == 2) return;
  m_registerButton->setVisible(page == 0);
  m_cancelButton->setVisible(page == 0);
  m_registerGroupButton->setVisible(page == 1);
  m_cancelGroupButton->setVisible(page == 1);
}

void Iscrizioni::OnPageChanged() { ShowButtonPair(); }

// Only the edit matching the mode is enabled, and it gets the focus.
void Iscrizioni::OnSingleModeChanged() {
  const bool bib = m_bibRadio->isChecked();
  m_bibEdit->setEnabled(bib);
  m_wristbandEdit->setEnabled(!bib);
  ui::GiveFocus(bib ? m_bibEdit : m_wristbandEdit);
}

// Returns the single page to its idle state. m_athleteId 0 means no athlete is chosen, which
// OnRegister checks before anything else.
void Iscrizioni::SingleWaiting() {
  m_racePanel->hide();
  ShowCard(false);
  m_athleteId = 0;
  m_bibRadio->setEnabled(true);
  m_wristbandRadio->setEnabled(true);
  m_bibEdit->clear();
  m_wristbandEdit->clear();
  OnSingleModeChanged();
  m_pages->setTabEnabled(1, true);
  m_pages->setTabEnabled(2, true);
}

// Busy means at least one athlete is ticked. The race panel shows, and the group list, its filter,
// the mode radios and the other tabs lock, so the ticks stay tied to the shown group and mode.
// Removing the last tick hides the panel and drops the race ticks as well.
void Iscrizioni::GroupInLine() {
  const bool busy = !m_tickedAthletes.empty();
  if (busy) {
    m_raceList->Refresh();
    m_racePanel->show();
  } else {
    m_racePanel->hide();
    ClearRaceTicks();
  }
  m_groupList->setEnabled(!busy);
  m_groupFilterCheck->setEnabled(!busy);
  m_groupBibRadio->setEnabled(!busy);
  m_groupWristbandRadio->setEnabled(!busy);
  m_pages->setTabEnabled(0, !busy);
  m_pages->setTabEnabled(2, !busy);
  ShowButtonPair();
}

// Redraw, not Refresh: only the tick cells change, and the cursor stays where it is.
void Iscrizioni::ClearRaceTicks() {
  m_tickedRaces.clear();
  m_raceList->Redraw();
}

void Iscrizioni::RefreshLists() {
  m_raceList->Refresh();
  m_groupAthleteList->Refresh();
  m_registrationList->Refresh();
}

// Group 0, a closed table or no match give an empty name. The record is found first, then the
// cursor is saved around the GoTo so the groups page keeps its current row.
std::string Iscrizioni::GroupNameOf(long long idGruppo) {
  if (idGruppo == 0 || !oDbfGruppi.IsOpen()) return {};
  const uint32_t recno = oDbfGruppi.FindFirst(Expr::Compare("ID_GRUPPO", Expr::Op::kEq, Value(idGruppo)));
  if (recno == 0) return {};
  // The groups page's list stays on its group.
  const Dataset::SavedState saved = oDbfGruppi.SaveState();
  std::string name;
  if (oDbfGruppi.GoTo(recno).ok()) name = oDbfGruppi.Text("NOME_GRUPP");
  oDbfGruppi.RestoreState(saved);
  return name;
}

// ---------------------------------------------------------------- single page

void Iscrizioni::OnBibLookup() { Lookup(IdentifyBy::kBib); }
void Iscrizioni::OnWristbandLookup() { Lookup(IdentifyBy::kWristband); }

// F2, Enter and the trailing button all arrive here. Nothing happens while the edit is disabled or
// an athlete already holds the race panel. A blank code only clears the edit. A code not found
// alerts. A found one asks for confirmation: "No" forgets the athlete, "Yes" with no open races
// says so, and otherwise the panel opens with everything else locked until "Iscrivi" or "Annulla".
// The edit is cleared on every path.
void Iscrizioni::Lookup(IdentifyBy by) {
  QLineEdit* edit = by == IdentifyBy::kBib ? m_bibEdit : m_wristbandEdit;
  if (!edit->isEnabled() || !m_racePanel->isHidden()) return;
  const QString typed = edit->text();
  // The single-page pair of buttons is made visible before the panel may open.
  ShowButtonPair();
  if (!typed.trimmed().isEmpty()) {
    // Looked up among all athletes in the file as it is now, the code
    // compared exactly as typed.
    const uint32_t recno = oDbfAtleti.IsOpen() ? oDbfAtleti.FindFirst(AthleteWithCode(by, typed.toStdString())) : 0;
    if (recno == 0 || !oDbfAtleti.GoTo(recno).ok()) {
      ShowCard(false);
      m_ctx.messages->Alert(this, by == IdentifyBy::kBib ? QStringLiteral("Pettorale non trovato")
                                                         : QStringLiteral("Bracciale non trovato"));
    } else {
      m_athleteId = oDbfAtleti.Integer("ID_ATLETA");
      ShowCard(true);
      const QString ask = by == IdentifyBy::kBib
                              ? QStringLiteral("SI per iscrivere l'atleta a una gara\nNO per inserire un nuovo pettorale")
                              : QStringLiteral("SI per iscrivere l'atleta a una gara\nNO per leggere un nuovo bracciale");
      // The operator typed the athlete to register him: Enter says yes.
      if (!m_ctx.messages->Confirm(this, ask)) {
        ShowCard(false);
        m_athleteId = 0;
      } else {
        m_raceList->Refresh();
        // After Refresh the count reflects RacesToRun, so zero means no race today or later.
        if (m_raceList->RowCount() == 0) {
          m_ctx.messages->Info(this, QStringLiteral("Alla data attuale non esistono gare a cui iscriversi"));
          ShowCard(false);
          m_athleteId = 0;
        } else {
          // The athlete is chosen: races are ticked until "Iscrivi" or "Annulla".
          m_racePanel->show();
          m_bibRadio->setEnabled(false);
          m_wristbandRadio->setEnabled(false);
          m_bibEdit->setEnabled(false);
          m_wristbandEdit->setEnabled(false);
          m_pages->setTabEnabled(1, false);
          m_pages->setTabEnabled(2, false);
          ui::GiveFocus(m_raceList->view());
        }
      }
    }
  }
  edit->clear();
}

void Iscrizioni::OnRaceCellClicked(int row, int column) {
  // The ID comes from the dataset's current record, not from row.
  if (column != kSelectionColumn || row < 0 || !oDbfElencoGare.IsOpen()) return;
  const long long id = oDbfElencoGare.Integer("ID_GARA");
  // Toggles the race. erase returns 0 when the ID was not ticked, and then it is inserted: with
  // {3}, a click on 3 gives {} and a click on 5 gives {5}.
  if (!m_tickedRaces.erase(id)) m_tickedRaces.insert(id);
  m_raceList->Redraw();
}

// Returns the ticked races in the order the list's dataset yields them. A ticked ID the dataset no
// longer yields is left out, seen drops repeats, and a race ReadRace cannot read is skipped.
std::vector<RaceCopy> Iscrizioni::RacesOfRun() {
  std::vector<RaceCopy> races;
  if (!oDbfElencoGare.IsOpen()) return races;
  std::set<long long> seen;
  for (const auto& row : oDbfElencoGare.Values({"ID_GARA"})) {
    const long long id = row[0].integer();
    if (!m_tickedRaces.count(id) || !seen.insert(id).second) continue;
    RaceCopy race;
    if (ReadRace(oDbfElencoGare, id, &race)) races.push_back(race);
  }
  return races;
}

void Iscrizioni::OnRegister() {
  if (m_athleteId == 0) return;
  const std::vector<RaceCopy> races = RacesOfRun();
  if (races.empty()) {
    m_ctx.messages->Info(this, kNoRaceTicked);
    ui::GiveFocus(m_raceList->view());
    return;
  }
  // The confirmation names how many races will be registered.
  if (m_ctx.messages->Confirm(this, Q(ConfirmRunText(static_cast<int>(races.size()))))) {
    AthleteCopy athlete;
    // The athlete is read again by ID at this moment, and the registration uses that copy.
    if (ReadAthlete(oDbfAtleti, m_athleteId, &athlete)) {
      // The group name comes from the card's "Gruppo" field, which is empty when the athlete has
      // no group.
      Run(races, {athlete}, false, m_groupEdit->text().toStdString());
    } else {
      m_ctx.messages->Alert(this, QStringLiteral("L'atleta non è più in archivio: nessuna iscrizione registrata"));
    }
  }
  // Registered or not, the desk is ready for the next athlete with nothing ticked.
  ClearRaceTicks();
  SingleWaiting();
  RefreshLists();
}

void Iscrizioni::OnCancel() {
  ClearRaceTicks();
  SingleWaiting();
  m_raceList->Refresh();
}

// ---------------------------------------------------------------- the run

void Iscrizioni::Run(const std::vector<RaceCopy>& races, const std::vector<AthleteCopy>& athletes, bool groupPage,
                     const std::string& groupName) {
  // The settings are read at each run. The mail files and the "UltimoIscritto" counter come from
  // the ini as it is now.
  Settings settings(m_ctx.ProgramPath(kSettingsFile.toStdString()));
  m_mailFiles = ReadRegistrationMailFiles(settings);
  IdCounter counter(settings, "UltimoIscritto");
  Desk desk(*this, groupPage, groupName);
  // One paid flag, from the box, applies to every registration in the run.
  const RunResult result = RunRegistrations(RunPlan{races, athletes, m_paidCheck->isChecked()}, m_newRegistrations,
                                            counter, *m_ctx.clock, desk);
  // A failure stops the run. The registrations already written stay, and the alert tells how far
  // it got.
  if (!result.failure.ok()) m_ctx.messages->Alert(this, Q(RunStoppedText(result)));
  // Each run starts paid: a runner who pays later is the exception the
  // desk marks, never a setting carried over to the next runner.
  m_paidCheck->setChecked(true);
  // The totals of the chosen cash race may now include the new registrations.
  RefreshCash();
}

void Iscrizioni::SendMail(const Registration& reg, bool groupPage, const std::string& groupName) {
  // Exactly one address is needed. None or several gives an info box and no mail, and the run goes
  // on.
  switch (CheckAthleteAddress(reg.athlete.email)) {
    case AthleteAddress::kNone:
      m_ctx.messages->Info(this, Q(NoAddressText(reg.athlete)));
      return;
    case AthleteAddress::kSeveral:
      m_ctx.messages->Info(this, Q(SeveralAddressesText(reg.athlete)));
      return;
    case AthleteAddress::kOne:
      break;
  }
  const MailArguments m = RegistrationMail(reg, groupName, m_mailFiles, groupPage);
  // The background queue is used when there is one. Otherwise the mailer sends in the foreground,
  // and with neither nothing is sent.
  if (m_ctx.mailQueue && m_ctx.values) {
    // In the background: the next runner is registered while it goes out.
    m_ctx.mailQueue->Enqueue(*m_ctx.values, mail::QueuedMail{m.subject, m.to, m.bodyFile, m.bodyText, m.closingFile,
                                                             m.attachment});
    ++m_mailsQueued;
    ShowMailStatus();
    return;
  }
  if (m_ctx.mailer) m_ctx.mailer->InviaMail(m.subject, m.to, m.bodyFile, m.bodyText, m.closingFile, m.attachment, this);
}

// Counts run from the baselines taken when the window opened. For example, with the queue at 7
// sent and a baseline of 4, 0 failed and 2 pending, it shows "3 inviate, 2 in invio". While
// anything is pending it checks again every 500 ms. The timer belongs to the dialog, so it stops
// once the dialog is destroyed.
void Iscrizioni::ShowMailStatus() {
  if (!m_ctx.mailQueue || m_mailsQueued == 0) return;
  const size_t sent = m_ctx.mailQueue->Sent() - m_mailsSentBefore;
  const size_t failed = m_ctx.mailQueue->Failed() - m_mailsFailedBefore;
  const size_t pending = m_ctx.mailQueue->Pending();
  QString text = QStringLiteral("Mail di iscrizione: %1 inviate").arg(sent);
  if (failed > 0) text += QStringLiteral(", %1 non inviate (dettagli in blat.log)").arg(failed);
  if (pending > 0) text += QStringLiteral(", %1 in invio").arg(pending);
  m_mailStatus->setText(text);
  m_mailStatus->setStyleSheet(failed > 0 ? QStringLiteral("color: rgb(200,0,0);") : QString());
  m_mailStatus->show();
  // Looked at again while mails are on their way.
  if (pending > 0) QTimer::singleShot(500, this, [this] { ShowMailStatus(); });
}

// The inner braces end CardViews' lifetime before the lists are refreshed.
void Iscrizioni::PrintCard(uint32_t recno, long long idIscrizi, bool duringRun) {
  if (!m_ctx.reports || !oDbfIscrizioni.IsOpen()) return;
  {
    CardViews views(oDbfIscrizioni, oDbfAtleti, oDbfElencoGare, recno, idIscrizi, duringRun);
    // A registration deleted meanwhile at another desk has no card.
    if (oDbfIscrizioni.RecNo() == recno && oDbfIscrizioni.Integer("ID_ISCRIZI") == idIscrizi) {
      const PrintCopy copy =
          CardCopy(idIscrizi, oDbfIscrizioni.Text("NOMEATLETA"), oDbfIscrizioni.Text("NOMEGARA"));
      ReportRequest request{kCardTemplate, copy.pdfTitle, copy.pdfSubject, copy.pdfFile,
                            ReportSources({&oDbfIscrizioni, &oDbfElencoGare, &oDbfAtleti, &oDbfGruppi,
                                           &oDbfAtletiGruppo})};
      m_ctx.reports->Print(this, request);
    }
  }
  m_raceList->Refresh();
  m_registrationList->Refresh();
}

// ---------------------------------------------------------------- groups page

void Iscrizioni::OnGroupChanged() {
  // The athletes of the group in the order they were entered; none when
  // there is no group.
  const long long id = oDbfGruppi.IsOpen() && oDbfGruppi.RecNo() != 0 ? oDbfGruppi.Integer("ID_GRUPPO") : -1;
  if (oDbfAtletiGruppo.IsOpen()) (void)oDbfAtletiGruppo.SetScope(Value(id));
  // A new group drops every athlete tick, since ticks belong to the group shown.
  m_tickedAthletes.clear();
  m_groupAthleteList->Refresh();
}

void Iscrizioni::OnGroupAthleteCellClicked(int row, int column) {
  // Acts only on the "Selezione" column of a real current record.
  if (column != kSelectionColumn || row < 0 || !oDbfAtletiGruppo.IsOpen() || oDbfAtletiGruppo.RecNo() == 0) return;
  const long long id = oDbfAtletiGruppo.Integer("ID_ATLETA");
  // An athlete already ticked is unticked. Otherwise he is ticked only when he has the identifier
  // the group mode uses; without it he gets an alert and stays unticked.
  if (m_tickedAthletes.erase(id) == 0) {
    const IdentifyBy mode = GroupMode();
    if (oDbfAtletiGruppo.Text(IdentifierField(mode)).empty()) {
      m_ctx.messages->Alert(this,
                            mode == IdentifyBy::kBib ? QStringLiteral("L'atleta privo di pettorale")
                                                     : QStringLiteral("L'atleta privo di bracciale"),
                            QStringLiteral("Attenzione"));
    } else {
      m_tickedAthletes.insert(id);
    }
  }
  m_groupAthleteList->Redraw();
  // Each change of tick decides again whether the race panel and the locks are on.
  GroupInLine();
}

void Iscrizioni::OnGroupAthleteHeaderClicked(int column) {
  if (column != kSelectionColumn || !oDbfAtletiGruppo.IsOpen()) return;
  const IdentifyBy mode = GroupMode();
  const auto rows = oDbfAtletiGruppo.Values({"ID_ATLETA", IdentifierField(mode)});
  if (rows.empty()) return;
  // The first row returned decides. If it is ticked, everything is unticked, athletes hidden by
  // the filter included. If not, every row with the identifier is ticked, with one alert for each
  // row without it.
  if (m_tickedAthletes.count(rows.front()[0].integer())) {
    // The first is ticked: untick them all.
    m_tickedAthletes.clear();
  } else {
    // Otherwise tick every athlete who has the identifier, one alert for each who has not.
    for (const auto& row : rows) {
      if (row[1].text().empty()) {
        m_ctx.messages->Alert(this,
                              mode == IdentifyBy::kBib ? QStringLiteral("L'atleta privo di pettorale")
                                                       : QStringLiteral("L'atleta privo di bracciale"),
                              QStringLiteral("Attenzione"));
      } else {
        m_tickedAthletes.insert(row[0].integer());
      }
    }
  }
  m_groupAthleteList->Redraw();
  GroupInLine();
  // Moves the cursor back to the first row after a header click.
  m_groupAthleteList->SetCurrentRow(0);
}

// Needs ticked athletes and at least one ticked race still in the race list. "No" at the
// confirmation changes nothing.
void Iscrizioni::OnRegisterGroup() {
  if (m_tickedAthletes.empty()) return;
  const std::vector<RaceCopy> races = RacesOfRun();
  if (races.empty()) {
    m_ctx.messages->Info(this, kNoRaceTicked);
    ui::GiveFocus(m_raceList->view());
    return;
  }
  // "No" leaves everything as it is: the athletes and races stay ticked.
  if (!m_ctx.messages->Confirm(this, Q(ConfirmRunText(static_cast<int>(races.size()))))) return;
  // The ticked athletes in the list's order; any the filter row hides now come last.
  std::vector<AthleteCopy> athletes;
  // seen keeps each athlete to one entry. ReadAthlete takes the copy from oDbfAtletiGruppo by ID,
  // and an athlete it cannot read is left out.
  std::set<long long> seen;
  auto add = [&](long long id) {
    AthleteCopy a;
    if (m_tickedAthletes.count(id) && seen.insert(id).second && ReadAthlete(oDbfAtletiGruppo, id, &a))
      athletes.push_back(a);
  };
  for (const auto& row : oDbfAtletiGruppo.Values({"ID_ATLETA"})) add(row[0].integer());
  // The second pass runs over a sorted copy of the ticks. It adds those the first pass missed in
  // ascending ID order: with ticks {12, 7} and only 12 returned by Values, the run gets 12 and
  // then 7.
  for (long long id : std::set<long long>(m_tickedAthletes)) add(id);
  // An empty name when the groups table has no current record.
  const std::string groupName = oDbfGruppi.RecNo() != 0 ? oDbfGruppi.Text("NOME_GRUPP") : std::string();
  Run(races, athletes, true, groupName);
  // After the run the ticks are cleared and the first group is rescoped. GroupInLine then hides
  // the panel and frees the page, since nothing is ticked.
  m_tickedAthletes.clear();
  ClearRaceTicks();
  RefreshLists();
  m_groupList->Refresh();
  m_groupList->SetCurrentRow(0);
  OnGroupChanged();
  GroupInLine();
  m_groupAthleteList->SetCurrentRow(0);
  ui::GiveFocus(m_groupList->view());
}

void Iscrizioni::OnCancelGroup() {
  // The races are unticked; the athletes stay ticked and the panel shown.
  ClearRaceTicks();
  m_raceList->Refresh();
}

// ---------------------------------------------------------------- list page

void Iscrizioni::OnListKeyDown(int key) {
  // Only Delete on a non-empty list acts.
  if (key != ui::DBBrowse::kKeyDelete || m_registrationList->RowCount() == 0) return;
  const QList<int> rows = m_registrationList->SelectedRows();
  if (rows.isEmpty()) {
    m_ctx.messages->Info(this, QStringLiteral("Non è stata selezionata alcuna riga"));
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi cancellare le righe selezionate?"))) return;
  // Each row is the registration it showed: its record and identifier are
  // taken before anything is deleted, and a record that is no longer that
  // registration is left alone.
  const int idColumn = static_cast<int>(m_registrationList->columns().size()) - 1;
  std::vector<std::pair<uint32_t, long long>> chosen;
  for (int row : rows)
    chosen.emplace_back(m_registrationList->RecNoAt(row), m_registrationList->CellText(row, idColumn).toLongLong());
  for (const auto& [recno, id] : chosen) {
    // A row is skipped when its record cannot be reached or no longer carries the same ID. The
    // first failed delete is reported and ends the loop, leaving the remaining rows in place.
    if (recno == 0 || !oDbfIscrizioni.GoTo(recno).ok() || oDbfIscrizioni.Integer("ID_ISCRIZI") != id) continue;
    Status st = oDbfIscrizioni.Delete();
    if (!st.ok()) {
      ui::ReportFailure(st, *m_ctx.messages, this);
      break;
    }
  }
  m_registrationList->Refresh();
  // The cursor goes back to the first row, since the rows it was on may be gone.
  m_registrationList->SetCurrentRow(0);
}

void Iscrizioni::OnListRightClicked(int row) {
  const uint32_t recno = m_registrationList->RecNoAt(row);
  // Prints only when the clicked row is the dataset's current record. The ID is then read from
  // that same record.
  if (recno == 0 || oDbfIscrizioni.RecNo() != recno) return;
  PrintCard(recno, oDbfIscrizioni.Integer("ID_ISCRIZI"), false);
}

// Prints the list as it is shown. The other tables are scoped to the current registration's race,
// athlete and group for the template. Afterwards athletes and groups get their saved state back.
// The race table instead gets its saved filter and the NOME order with no scope.
void Iscrizioni::OnPrint() {
  if (m_registrationList->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  if (!m_ctx.reports) return;
  // The template reads the registrations as the list shows them and the
  // race, athlete and group of the current registration.
  const long long idGara = oDbfIscrizioni.Integer("ID_GARA");
  const long long idAtleta = oDbfIscrizioni.Integer("ID_ATLETA");
  const long long idGruppo = oDbfIscrizioni.Integer("ID_GRUPPO");
  const std::shared_ptr<const Expr> racesFilter = oDbfElencoGare.filter();
  const Dataset::SavedState athletes = oDbfAtleti.SaveState();
  const Dataset::SavedState groups = oDbfGruppi.SaveState();
  if (oDbfElencoGare.IsOpen()) {
    // The date filter is cleared so that a past race can still be found by its ID.
    oDbfElencoGare.ClearFilter();
    (void)oDbfElencoGare.SetOrder("ID_GARA");
    (void)oDbfElencoGare.SetScope(Value(idGara));
  }
  if (oDbfAtleti.IsOpen()) {
    (void)oDbfAtleti.SetOrder("ID_ATLETA");
    (void)oDbfAtleti.SetScope(Value(idAtleta));
  }
  // Groups keep their order; only the scope is narrowed to the registration's group.
  if (oDbfGruppi.IsOpen()) (void)oDbfGruppi.SetScope(Value(idGruppo));
  const PrintCopy copy = RegistrationListCopy();
  ReportRequest request{kListTemplate, copy.pdfTitle, copy.pdfSubject, copy.pdfFile,
                        ReportSources({&oDbfIscrizioni, &oDbfElencoGare, &oDbfAtleti, &oDbfGruppi, &oDbfAtletiGruppo})};
  m_ctx.reports->Print(this, request);
  // The race list is by name from now on, of today and later.
  if (oDbfElencoGare.IsOpen()) {
    oDbfElencoGare.ClearScope();
    (void)oDbfElencoGare.SetOrder("NOME");
    (void)oDbfElencoGare.SetFilter(racesFilter);
  }
  oDbfAtleti.RestoreState(athletes);
  oDbfGruppi.RestoreState(groups);
  m_raceList->Refresh();
  m_groupList->Refresh();
  m_registrationList->Refresh();
}

void Iscrizioni::OnExport() {
  // Exports the registrations exactly as the list shows them.
  exporting::ExportLists(this, m_ctx, {{QStringLiteral("Iscrizioni"), m_registrationList}}, QStringLiteral("Iscrizioni"));
}

// ---------------------------------------------------------------- on the spot, payments, cash

void Iscrizioni::OnNewAthlete() {
  // The text still in the current mode's edit prefills that field of the form. The other field
  // stays empty.
  NuovoIscritto::Prefill prefill;
  // What was typed in the lookup (a bib or wristband not found) is his.
  if (SingleMode() == IdentifyBy::kBib) prefill.pettorale = m_bibEdit->text();
  else prefill.bracciale = m_wristbandEdit->text();
  OnTheSpotResult r;
  Status failure;
  {
    // Gone before any question comes: nothing of it stays behind a box.
    NuovoIscritto form(m_ctx, prefill, this);
    if (form.exec() != QDialog::Accepted) {
      SingleWaiting();
      return;
    }
    r = form.Result();
    failure = form.Failure();
  }
  // The lists are refreshed even after a failure, since the form may already have written part of
  // the record.
  RefreshLists();
  if (!failure.ok()) {
    m_ctx.messages->Alert(this, Q(failure.message()));
  } else {
    const Registration& reg = r.registration;
    // The last on-the-spot registration stays on the page after the window closes. A missing bib
    // shows as "-".
    m_deskStatus->setText(QStringLiteral("Iscritto: %1 a %2, pettorale %3, quota € %4 %5")
                              .arg(Q(reg.athlete.nominativo), Q(reg.race.nome),
                                   reg.athlete.pettorale.empty() ? QStringLiteral("-") : Q(reg.athlete.pettorale),
                                   FeeText(reg.race.costoIscr),
                                   reg.paid ? QStringLiteral("pagata") : QStringLiteral("da pagare")));
    if (m_ctx.messages->Question(this, QStringLiteral("Vuoi stampare cartellino")))
      PrintCard(reg.recno, reg.id, false);
  }
  RefreshCash();
  SingleWaiting();
}

// Rows are matched by record number and ID, as for deleting, here through SetPaid. A row found
// deleted is skipped, and any other failure is reported and ends the loop.
void Iscrizioni::OnMarkPaid(bool paid) {
  const QList<int> rows = m_registrationList->SelectedRows();
  if (rows.isEmpty()) {
    m_ctx.messages->Info(this, QStringLiteral("Non è stata selezionata alcuna riga"));
    return;
  }
  // Each row is the registration it showed, as for deleting.
  const int idColumn = static_cast<int>(m_registrationList->columns().size()) - 1;
  std::vector<std::pair<uint32_t, long long>> chosen;
  for (int row : rows)
    chosen.emplace_back(m_registrationList->RecNoAt(row), m_registrationList->CellText(row, idColumn).toLongLong());
  // The list's cursor is saved here and put back after the loop, since SetPaid and GoTo move it.
  const uint32_t current = oDbfIscrizioni.RecNo();
  std::vector<std::pair<long long, long long>> marked;  // (ID_GARA, ID_ATLETA) marked paid
  for (const auto& [recno, id] : chosen) {
    if (recno == 0) continue;
    const Status st = SetPaid(oDbfIscrizioni, recno, id, paid);
    if (st.IsNotFound()) continue;  // deleted at another desk meanwhile
    if (!st.ok()) {
      ui::ReportFailure(st, *m_ctx.messages, this);
      break;
    }
    // The race and athlete pairs are collected only when marking paid. Marking unpaid needs no
    // arrival check.
    if (paid && oDbfIscrizioni.GoTo(recno).ok())
      marked.emplace_back(oDbfIscrizioni.Integer("ID_GARA"), oDbfIscrizioni.Integer("ID_ATLETA"));
  }
  if (current != 0) (void)oDbfIscrizioni.GoTo(current);
  m_registrationList->Refresh();
  RefreshCash();
  // An arrival keeps what the registration said when the runner crossed
  // the line: one who pays after finishing is told about, not rescored.
  if (!marked.empty() && m_ctx.archive) {
    // Arrivi.dbf is opened just for this check. If it cannot be opened, nothing is said.
    Dataset arrivi(*m_ctx.archive, m_ctx.ArchivePath("Arrivi.dbf"));
    int arrivedUnpaid = 0;
    if (arrivi.Open().ok())
      for (const auto& [gara, atleta] : marked)
        if (arrivi.FindFirst(Expr::And(RegistrationOf(atleta, gara),
                                       Expr::Compare("ISCRITTO", Expr::Op::kEq, Value(false)))) != 0)
          ++arrivedUnpaid;
    // Counts the marked pairs that have an arrival stored with ISCRITTO false.
    if (arrivedUnpaid > 0)
      m_ctx.messages->Info(this, QStringLiteral("Quota segnata come pagata. %1 di questi atleti era già arrivato "
                                                "senza quota pagata: il suo arrivo resta fuori classifica.")
                                     .arg(arrivedUnpaid));
  }
}

// Signals are blocked so that clearing, adding and selecting do not each refresh the cash.
// RefreshCash runs once at the end. shown remembers the race already chosen, and it is 0 when the
// combo was empty.
void Iscrizioni::LoadCashRaces() {
  QSignalBlocker block(m_cashRaceCombo);
  const long long shown = m_cashRaceCombo->currentData().toLongLong();
  m_cashRaceCombo->clear();
  if (!m_ctx.archive || !m_ctx.clock) return;
  Dataset gare(*m_ctx.archive, m_ctx.ArchivePath("ElencoGare.Dbf"));
  if (!gare.Open().ok()) return;
  // The latest first: the cash of races past is looked at less and less.
  std::vector<RaceChoice> races = RaceChoices(gare);
  // Newest date first. stable_sort keeps RaceChoices' order among races on the same date.
  std::stable_sort(races.begin(), races.end(), [](const RaceChoice& a, const RaceChoice& b) { return b.data < a.data; });
  const Date today = m_ctx.clock->Today();
  int pick = races.empty() ? -1 : 0;
  for (int i = 0; i < int(races.size()); ++i) {
    const RaceChoice& r = races[i];
    m_cashRaceCombo->addItem(Q(r.Caption()), r.id);
    // Latest first: the last race not before today is today's or the next.
    if (!(r.data < today)) pick = i;
  }
  const int again = m_cashRaceCombo->findData(shown);
  // The race chosen before is kept if it is still listed. Otherwise the default pick is used.
  m_cashRaceCombo->setCurrentIndex(shown != 0 && again >= 0 ? again : pick);
  RefreshCash();
}

void Iscrizioni::OnCashRaceChosen() { RefreshCash(); }

void Iscrizioni::RefreshCash() {
  // An empty combo gives an invalid data value, which becomes 0 and shows "Nessuna gara".
  const long long idGara = m_cashRaceCombo->currentData().toLongLong();
  if (idGara == 0) {
    m_cashLabel->setText(QStringLiteral("Nessuna gara"));
    m_cashPrintButton->setEnabled(false);
    return;
  }
  // The sums come from m_newRegistrations, so the list's filters never change the cash.
  const CashSummary c = SummarizeCash(m_newRegistrations, idGara);
  m_cashLabel->setText(QStringLiteral("Iscritti: %1  ·  Pagate: %2, € %3  ·  Da pagare: %4, € %5  ·  Totale € %6")
                           .arg(c.registrations)
                           .arg(c.paid)
                           .arg(Q(EuroText(c.paidAmount)))
                           .arg(c.unpaid)
                           .arg(Q(EuroText(c.unpaidAmount)), Q(EuroText(c.paidAmount + c.unpaidAmount))));
  // Printing is offered only when the race has registrations.
  m_cashPrintButton->setEnabled(c.registrations > 0);
}

void Iscrizioni::OnCashPrint() {
  const long long idGara = m_cashRaceCombo->currentData().toLongLong();
  if (idGara == 0 || !m_ctx.reports || !m_ctx.archive) return;
  const CashSummary c = SummarizeCash(m_newRegistrations, idGara);
  if (c.registrations == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  // Views of its own: the list and the race panel stay as they are.
  Dataset iscritti(*m_ctx.archive, m_ctx.ArchivePath("Iscritti.Dbf"));
  Dataset gare(*m_ctx.archive, m_ctx.ArchivePath("ElencoGare.Dbf"));
  Status st = iscritti.Open({{"NOMEATLETA", "NOMEATLETA"}}, 1);
  // Each step runs only when the previous one succeeded, and the first failure is reported.
  if (st.ok()) st = iscritti.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)));
  if (st.ok()) st = gare.Open({{"ID_GARA", "ID_GARA"}}, 1);
  if (st.ok()) st = gare.SetScope(Value(idGara));
  if (!st.ok()) {
    ui::ReportFailure(st, *m_ctx.messages, this);
    return;
  }
  iscritti.GoTop();
  gare.GoTop();
  // If the race is not found, the combo's caption stands in for its name and the date stays empty.
  const std::string race = gare.Eof() ? m_cashRaceCombo->currentText().toStdString() : TrimmedText(gare.Text("NOME"));
  const std::string date = gare.Eof() ? std::string() : gare.DateOf("DATA").ToText();
  ReportRequest request{kCashTemplate, "Riepilogo cassa", race, CashCopyFile(idGara), ReportSources({&iscritti, &gare})};
  // Named values for the cash template. CASSA_DAPAGARE is "si" when anything is still unpaid, and
  // empty otherwise.
  request.values = {{"CASSA_GARA", race},
                    {"CASSA_DATA", date},
                    {"CASSA_ISCRITTI", std::to_string(c.registrations)},
                    {"CASSA_PAGATI", std::to_string(c.paid)},
                    {"CASSA_IMPPAGATI", EuroText(c.paidAmount)},
                    {"CASSA_NONPAGATI", std::to_string(c.unpaid)},
                    {"CASSA_IMPNONPAG", EuroText(c.unpaidAmount)},
                    {"CASSA_TOTALE", EuroText(c.paidAmount + c.unpaidAmount)},
                    {"CASSA_DAPAGARE", c.unpaid > 0 ? "si" : ""}};
  m_ctx.reports->Print(this, request);
}

}  // namespace cm
