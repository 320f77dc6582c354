/*
 * Builds the main window and routes each button or menu action to a handler that runs one window
 * modally on the shared AppContext. The constructor supplies a window registry when the context
 * lacks one and hands that registry the live-results publisher. The destructor takes both back out
 * of the context so no later window reaches them. ShowLive redraws the live button, address and QR
 * button from the publisher's state after every step that can change it.
 */
#include "app/start.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/compatta.h"
#include "app/registeredwindows.h"
#include "backup/backup.h"
#include "mail/cfgmail.h"
#include "mail/cfgtable.h"
#include "races/elencogare.h"
#include "results/arrivi.h"
#include "registry/tatleti.h"
#include "registrations/iscrizioni.h"
#include "registry/tgruppi.h"
#include "trophies/premi.h"
#include "ui/resultspublisher.h"
#include "season/nuovastagione.h"
#include "season/unisciatleti.h"
#include "ui/messages.h"

namespace cm {

const QString Start::kHelpFile = QStringLiteral("Corrimeta.html");

// CORRIMETA_VERSION has to expand to a string literal, because QStringLiteral accepts only
// literals.
QString BannerText() { return QStringLiteral("Corrimeta - Ver.") + QStringLiteral(CORRIMETA_VERSION); }

namespace {

// Every plain button of the column is a fixed 110 x 25 with a 14-pixel icon, and the icon name
// becomes a resource path, e.g. "email" gives ":/icons/email.png"; the object name lets findChild
// reach the button.
QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& icon) {
  auto* b = new QPushButton(QIcon(QStringLiteral(":/icons/%1.png").arg(icon)), caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(110, 25);
  b->setIconSize(QSize(14, 14));
  return b;
}

}  // namespace

Start::Start(ui::AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
  // The shell: the windows that rooms open from one another by name.
  if (!m_ctx.windows) {
    // Only when the context brings no registry: m_windows owns it, the context just borrows the
    // pointer, and the destructor clears that pointer before the unique_ptr frees the registry.
    m_windows = std::make_unique<ui::WindowRegistry>();
    RegisterWindows(*m_windows);
    m_ctx.windows = m_windows.get();
  }
  setObjectName(QStringLiteral("Start"));
  // A small font, as the narrow column of 110-pixel buttons was drawn for.
  QFont small = font();
  small.setPixelSize(10);
  setFont(small);
  auto* central = new QWidget(this);
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(8, 10, 8, 6);
  col->setSpacing(10);
  m_racesButton = MakeButton(central, "racesButton", QStringLiteral("Gestione gare"), QStringLiteral("GestGare"));
  m_athletesButton = MakeButton(central, "athletesButton", QStringLiteral("Gestione atleti"), QStringLiteral("folder_user"));
  m_groupsButton = MakeButton(central, "groupsButton", QStringLiteral("   Gruppi        "), QStringLiteral("group"));
  m_registrationsButton = MakeButton(central, "registrationsButton", QStringLiteral("   Iscrizioni    "), QStringLiteral("Iscrizioni"));
  m_arrivalsButton = MakeButton(central, "arrivalsButton", QStringLiteral("Inserimento arrivi"), QStringLiteral("user_go"));
  m_prizesButton = MakeButton(central, "prizesButton", QStringLiteral("Premiazioni     "), QStringLiteral("page_white_medal"));

  // A tool button, so it can carry the menu; in MenuButtonPopup mode the arrow part opens the
  // menu, and nothing is connected to its main part.
  m_maintenanceButton = new QToolButton(central);
  m_maintenanceButton->setObjectName(QStringLiteral("maintenanceButton"));
  m_maintenanceButton->setText(QStringLiteral("Manutenzione"));
  m_maintenanceButton->setIcon(QIcon(QStringLiteral(":/icons/Manutenzione.png")));
  m_maintenanceButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  m_maintenanceButton->setPopupMode(QToolButton::MenuButtonPopup);
  m_maintenanceButton->setFixedSize(110, 25);
  auto* menu = new QMenu(m_maintenanceButton);
  m_packAction = menu->addAction(QIcon(QStringLiteral(":/icons/page_white_compressed.png")), QStringLiteral("Compatta"));
  m_packAction->setObjectName(QStringLiteral("packAction"));
  m_backupAction = menu->addAction(QIcon(QStringLiteral(":/icons/Backup.png")), QStringLiteral("Backup"));
  m_backupAction->setObjectName(QStringLiteral("backupAction"));
  m_newSeasonAction = menu->addAction(QIcon(QStringLiteral(":/icons/Calendario.png")), QStringLiteral("Nuova stagione"));
  m_newSeasonAction->setObjectName(QStringLiteral("newSeasonAction"));
  m_maintenanceButton->setMenu(menu);
  m_mailButton = MakeButton(central, "mailButton", QStringLiteral("Configura mail"), QStringLiteral("email"));
  m_liveButton = MakeButton(central, "liveButton", QStringLiteral("Risultati in rete"), QStringLiteral("Pubblica"));
  // Checkable so its pressed state can show whether the pages are up; ShowLive sets that state,
  // not only the user.
  m_liveButton->setCheckable(true);
  m_liveButton->setToolTip(QStringLiteral("Ordine d'arrivo e classifiche sui telefoni della rete locale"));
  m_liveAddress = new QLabel(central);
  m_liveAddress->setObjectName(QStringLiteral("liveAddress"));
  m_liveAddress->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  m_liveAddress->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The QR code beside the address, so both fit under the buttons.
  m_liveQrButton = new QPushButton(QStringLiteral("QR"), central);
  m_liveQrButton->setObjectName(QStringLiteral("liveQrButton"));
  m_liveQrButton->setAccessibleName(QStringLiteral("Codice QR"));
  m_liveQrButton->setToolTip(QStringLiteral("Codice QR dell'indirizzo, da appendere in bacheca"));
  m_liveQrButton->setFixedSize(34, 22);

  for (QWidget* w : std::initializer_list<QWidget*>{m_racesButton, m_athletesButton, m_groupsButton, m_registrationsButton, m_arrivalsButton,
                                                    m_prizesButton, m_maintenanceButton, m_mailButton, m_liveButton})
    col->addWidget(w, 0, Qt::AlignHCenter);
  auto* liveRow = new QHBoxLayout;
  liveRow->setSpacing(4);
  // Stretch 1: the address takes whatever width the 34-pixel QR button leaves.
  liveRow->addWidget(m_liveAddress, 1);
  liveRow->addWidget(m_liveQrButton);
  col->addLayout(liveRow);

  m_banner = new QLabel(central);
  m_banner->setObjectName(QStringLiteral("banner"));
  m_banner->setAlignment(Qt::AlignCenter);
  // Disabled, so the banner takes no input; the colour is set for the Disabled group as well, or
  // it would draw in the palette's greyed text.
  m_banner->setEnabled(false);
  QPalette pal = m_banner->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::WindowText, QColor(0, 128, 128));
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  m_banner->setAutoFillBackground(true);
  m_banner->setPalette(pal);
  col->addStretch();
  col->addWidget(m_banner);
  setCentralWidget(central);

  m_helpPanel = new QLabel(this);
  m_helpPanel->setObjectName(QStringLiteral("helpPanel"));
  m_helpPanel->setText(QStringLiteral("<img src=\":/icons/Chm.png\" style=\"vertical-align:middle\"> Help"));
  m_helpPanel->setCursor(Qt::PointingHandCursor);
  // eventFilter turns a mouse release on this label into OnHelp, since a QLabel has no clicked
  // signal.
  m_helpPanel->installEventFilter(this);
  m_webLink = new QLabel(QStringLiteral("<a href=\"https://corrimeta.it\">corrimeta.it</a>"), this);
  m_webLink->setObjectName(QStringLiteral("webLink"));
  m_webLink->setOpenExternalLinks(true);
  statusBar()->addWidget(m_helpPanel);
  statusBar()->addPermanentWidget(m_webLink);
  statusBar()->setSizeGripEnabled(false);

  // Each lambda is bound with this as context, so the connection ends with the window.
  connect(m_racesButton, &QPushButton::clicked, this, [this] { OnRaces(); });
  connect(m_athletesButton, &QPushButton::clicked, this, [this] { OnAthletes(); });
  connect(m_groupsButton, &QPushButton::clicked, this, [this] { OnGroups(); });
  connect(m_registrationsButton, &QPushButton::clicked, this, [this] { OnRegistrations(); });
  connect(m_arrivalsButton, &QPushButton::clicked, this, [this] { OnArrivals(); });
  connect(m_prizesButton, &QPushButton::clicked, this, [this] { OnPrizes(); });

  connect(m_packAction, &QAction::triggered, this, [this] { OnPack(); });
  connect(m_backupAction, &QAction::triggered, this, [this] { OnBackup(); });
  connect(m_newSeasonAction, &QAction::triggered, this, [this] { OnNewSeason(); });
  connect(m_mailButton, &QPushButton::clicked, this, [this] { OnMailSettings(); });
  // Toggled, not clicked: a screen reader's "toggle" presses it too.
  connect(m_liveButton, &QPushButton::toggled, this, [this] { OnLive(); });
  connect(m_liveQrButton, &QPushButton::clicked, this, [this] { OnLiveQr(); });

  // The publisher may be null, which every later use checks; m_ctx.windows cannot be null here,
  // being brought by the context or set above.
  m_publisher = ui::MakeResultsPublisher(m_ctx, this);
  if (m_publisher) {
    // Its bar is not shown here: the column says the address.
    m_publisher->Bar()->hide();
    m_ctx.windows->SetPublisher(m_publisher);
  }
  // With no publisher the live button stays disabled.
  m_liveButton->setEnabled(m_publisher != nullptr);

  openDocument = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
  // A static hook of TAtleti, so every athletes window, whoever opens it, gets the merge dialog
  // from here; it returns the dialog's Merged() once the dialog closes.
  TAtleti::openMerge = [](ui::AppContext& ctx, QWidget* parent) {
    UnisciAtleti dlg(ctx, parent);
    dlg.exec();
    return dlg.Merged();
  };

  // Fixed size: client area 225 x 418 plus the status bar inside it.
  setFixedSize(225, 418);
  // Runs before the window shows: unless the publisher is already running, the live button starts
  // unchecked and the address and QR button start hidden.
  ShowLive();
  FormInitialize();
}

// Each pointer is cleared only if it is still this window's own, so a registry or publisher
// installed by someone else stays in the context.
Start::~Start() {
  // The publisher goes with this window: no window may find it afterwards.
  if (m_publisher && m_ctx.windows && m_ctx.windows->Publisher() == m_publisher) m_ctx.windows->SetPublisher(nullptr);
  if (m_windows && m_ctx.windows == m_windows.get()) m_ctx.windows = nullptr;
}

void Start::FormInitialize() {
  m_banner->setText(BannerText());
  setWindowTitle(QStringLiteral("Corrimeta"));
  // Without a password keeper or the shared values, the mail start-up is skipped rather than
  // failed.
  if (m_ctx.passwords && m_ctx.values) {
    mail::MailStartup start = mail::StartMailSettings(m_ctx.programDir, *m_ctx.archive, *m_ctx.passwords, *m_ctx.values);
    if (!start.notice.empty()) m_ctx.messages->Info(this, QString::fromStdString(start.notice));
  }
}

// Alerts come first, one per table not packed, then a single Info with the count. With two
// failures, for example, the user sees two alerts, then the number of tables that did pack, shown
// even when it is 0.
void Start::OnPack() {
  CompattaResult r = Compatta(*m_ctx.archive, m_ctx.ArchiveDir());
  for (const auto& st : r.failures) m_ctx.messages->Alert(this, QString::fromStdString(st.message()));
  m_ctx.messages->Info(this, QStringLiteral("n.%1 Files compattati con successo").arg(r.packed),
                       QStringLiteral("Compattazione archivi"));
}

void Start::OnRaces() {
  ElencoGare dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnAthletes() {
  TAtleti dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnGroups() {
  TGruppi dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnRegistrations() {
  Iscrizioni dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnArrivals() {
  Arrivi dlg(m_ctx, this);
  dlg.exec();
  // Called after exec returns, so the column reflects whatever the arrivals window did to the
  // publisher.
  ShowLive();
}

// Runs from toggled, so the button has already flipped; the decision follows the publisher's real
// state, not the button's. If the user declines to stop, ShowLive at the end puts the button back
// to checked.
void Start::OnLive() {
  if (!m_publisher) return;
  if (m_publisher->IsPublishing()) {
    // Phones following a race lose their page: asked first, Enter
    // confirming what the button was pressed for.
    if (m_ctx.messages->Confirm(this, QStringLiteral("Fermare i risultati in rete? I telefoni non vedranno più "
                                                      "ordine d'arrivo e classifiche.")))
      m_publisher->Publish(false, 0, this);
  } else {
    m_publisher->Publish(true, 0, this);
  }
  ShowLive();
}

void Start::OnLiveQr() {
  if (m_publisher) m_publisher->ShowQr(this);
}

void Start::ShowLive() {
  const bool running = m_publisher && m_publisher->IsPublishing();
  {
    // Blocks toggled while the state is set, or setChecked would re-enter OnLive and start or stop
    // the publisher again.
    QSignalBlocker block(m_liveButton);
    m_liveButton->setChecked(running);
  }
  // The address is read only while running; otherwise the label is emptied and hidden together
  // with the QR button.
  m_liveAddress->setText(running ? m_publisher->Address() : QString());
  m_liveAddress->setVisible(running);
  m_liveQrButton->setVisible(running);
}

void Start::OnPrizes() {
  Premi dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnBackup() {
  backup::Backup dlg(this, QString::fromStdString(m_ctx.programDir), *m_ctx.messages, *m_ctx.files, *m_ctx.clock);
  bool restored = false;
  // restored is captured by reference; the connection ends with dlg, which is destroyed before
  // restored goes out of scope.
  connect(&dlg, &backup::Backup::RestoredInPlace, this, [&restored] { restored = true; });
  dlg.exec();
  // The tables under the program were replaced: nothing may go on over them.
  if (restored) QApplication::exit(0);
}

void Start::OnNewSeason() {
  NuovaStagione dlg(m_ctx, this);
  dlg.exec();
}

void Start::OnMailSettings() {
  if (!m_ctx.mailer || !m_ctx.passwords) return;
  mail::CfgMail dlg(mail::CfgMailContext{*m_ctx.archive, *m_ctx.values, *m_ctx.mailer, *m_ctx.passwords,
                                         *m_ctx.messages, m_ctx.programDir},
                    this);
  dlg.exec();
}

// The help file sits in the program folder: programDir joined with kHelpFile, opened through
// openDocument.
void Start::OnHelp() { openDocument(QDir(QString::fromStdString(m_ctx.programDir)).filePath(kHelpFile)); }

// Only a mouse release on the help label is consumed; every other event on any watched object goes
// on to QMainWindow.
bool Start::eventFilter(QObject* watched, QEvent* event) {
  if (watched == m_helpPanel && event->type() == QEvent::MouseButtonRelease) {
    OnHelp();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace cm
