#include "app/start.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "app/compatta.h"
#include "backup/backup.h"
#include "mail/cfgmail.h"
#include "mail/cfgtable.h"
#include "registry/tatleti.h"
#include "registry/tgruppi.h"
#include "ui/messages.h"

namespace cm {

const QString Start::kHelpFile = QStringLiteral("Corrimeta.html");

QString BannerText() { return QStringLiteral("Corrimeta - Ver.") + QStringLiteral(CORRIMETA_VERSION); }

namespace {

QPushButton* MakeButton(QWidget* parent, const char* name, const QString& caption, const QString& icon) {
  auto* b = new QPushButton(QIcon(QStringLiteral(":/icons/%1.png").arg(icon)), caption, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setFixedSize(110, 25);
  b->setIconSize(QSize(14, 14));
  return b;
}

}  // namespace

Start::Start(ui::AppContext& ctx, QWidget* parent) : QMainWindow(parent), m_ctx(ctx) {
  setObjectName(QStringLiteral("Start"));
  // A small font, as the narrow column of 110-pixel buttons was drawn for.
  QFont small = font();
  small.setPixelSize(10);
  setFont(small);
  auto* central = new QWidget(this);
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(8, 10, 8, 6);
  col->setSpacing(10);
  oBtnGare = MakeButton(central, "oBtnGare", QStringLiteral("Gestione gare"), QStringLiteral("GestGare"));
  oBtnAtleti = MakeButton(central, "oBtnAtleti", QStringLiteral("Gestione atleti"), QStringLiteral("folder_user"));
  oBtnGruppi = MakeButton(central, "oBtnGruppi", QStringLiteral("   Gruppi        "), QStringLiteral("group"));
  oBtnIscrizioni = MakeButton(central, "oBtnIscrizioni", QStringLiteral("   Iscrizioni    "), QStringLiteral("Iscrizioni"));
  oBtnArrivi = MakeButton(central, "oBtnArrivi", QStringLiteral("Inserimento arrivi"), QStringLiteral("user_go"));
  oBtnPremiazioni = MakeButton(central, "oBtnPremiazioni", QStringLiteral("Premiazioni     "), QStringLiteral("page_white_medal"));

  oBtnManutenzione = new QToolButton(central);
  oBtnManutenzione->setObjectName(QStringLiteral("oBtnManutenzione"));
  oBtnManutenzione->setText(QStringLiteral("Manutenzione"));
  oBtnManutenzione->setIcon(QIcon(QStringLiteral(":/icons/Manutenzione.png")));
  oBtnManutenzione->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  oBtnManutenzione->setPopupMode(QToolButton::MenuButtonPopup);
  oBtnManutenzione->setFixedSize(110, 25);
  auto* menu = new QMenu(oBtnManutenzione);
  oMenuCompatta = menu->addAction(QIcon(QStringLiteral(":/icons/page_white_compressed.png")), QStringLiteral("Compatta"));
  oMenuCompatta->setObjectName(QStringLiteral("oMenuCompatta"));
  oMenuBackup = menu->addAction(QIcon(QStringLiteral(":/icons/Backup.png")), QStringLiteral("Backup"));
  oMenuBackup->setObjectName(QStringLiteral("oMenuBackup"));
  oBtnManutenzione->setMenu(menu);
  oBtnMail = MakeButton(central, "oBtnMail", QStringLiteral("Configura mail"), QStringLiteral("email"));

  for (QWidget* w : std::initializer_list<QWidget*>{oBtnGare, oBtnAtleti, oBtnGruppi, oBtnIscrizioni, oBtnArrivi,
                                                    oBtnPremiazioni, oBtnManutenzione, oBtnMail})
    col->addWidget(w, 0, Qt::AlignHCenter);

  oBanner = new QLabel(central);
  oBanner->setObjectName(QStringLiteral("oBanner"));
  oBanner->setAlignment(Qt::AlignCenter);
  oBanner->setEnabled(false);
  QPalette pal = oBanner->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    pal.setColor(group, QPalette::WindowText, QColor(0, 128, 128));
  pal.setColor(QPalette::Window, pal.color(QPalette::Button));
  oBanner->setAutoFillBackground(true);
  oBanner->setPalette(pal);
  col->addStretch();
  col->addWidget(oBanner);
  setCentralWidget(central);

  oHelp = new QLabel(this);
  oHelp->setObjectName(QStringLiteral("oHelp"));
  oHelp->setText(QStringLiteral("<img src=\":/icons/Chm.png\" style=\"vertical-align:middle\"> Help"));
  oHelp->setCursor(Qt::PointingHandCursor);
  oHelp->installEventFilter(this);
  oLink = new QLabel(QStringLiteral("<a href=\"https://corrimeta.it\">corrimeta.it</a>"), this);
  oLink->setObjectName(QStringLiteral("oLink"));
  oLink->setOpenExternalLinks(true);
  statusBar()->addWidget(oHelp);
  statusBar()->addPermanentWidget(oLink);
  statusBar()->setSizeGripEnabled(false);

  // Windows not built yet stay disabled rather than pretending to open.
  for (QPushButton* b : {oBtnGare, oBtnIscrizioni, oBtnArrivi, oBtnPremiazioni})
    b->setEnabled(false);
  connect(oBtnAtleti, &QPushButton::clicked, this, [this] { BtnAtletiClick(); });
  connect(oBtnGruppi, &QPushButton::clicked, this, [this] { BtnGruppiClick(); });

  connect(oMenuCompatta, &QAction::triggered, this, [this] { MenuCompattaClick(); });
  connect(oMenuBackup, &QAction::triggered, this, [this] { MenuBackupClick(); });
  connect(oBtnMail, &QPushButton::clicked, this, [this] { BtnMailClick(); });

  openDocument = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };

  // Fixed size: client area 225 x 418 plus the status bar inside it.
  setFixedSize(225, 418);
  FormInitialize();
}

void Start::FormInitialize() {
  oBanner->setText(BannerText());
  setWindowTitle(QStringLiteral("Corrimeta"));
  if (m_ctx.passwords && m_ctx.values) {
    mail::MailStartup start = mail::StartMailSettings(m_ctx.programDir, *m_ctx.archive, *m_ctx.passwords, *m_ctx.values);
    if (!start.notice.empty()) m_ctx.messages->Info(this, QString::fromStdString(start.notice));
  }
}

void Start::MenuCompattaClick() {
  CompattaResult r = Compatta(*m_ctx.archive, m_ctx.ArchiveDir());
  for (const auto& st : r.failures) m_ctx.messages->Alert(this, QString::fromStdString(st.message()));
  m_ctx.messages->Info(this, QStringLiteral("n.%1 Files compattati con successo").arg(r.packed),
                       QStringLiteral("Compattazione archivi"));
}

void Start::BtnAtletiClick() {
  TAtleti dlg(m_ctx, this);
  dlg.exec();
}

void Start::BtnGruppiClick() {
  TGruppi dlg(m_ctx, this);
  dlg.exec();
}

void Start::MenuBackupClick() {
  backup::Backup dlg(this, QString::fromStdString(m_ctx.programDir), *m_ctx.messages, *m_ctx.files, *m_ctx.clock);
  dlg.exec();
}

void Start::BtnMailClick() {
  if (!m_ctx.mailer || !m_ctx.passwords) return;
  mail::CfgMail dlg(mail::CfgMailContext{*m_ctx.archive, *m_ctx.values, *m_ctx.mailer, *m_ctx.passwords,
                                         *m_ctx.messages, m_ctx.programDir},
                    this);
  dlg.exec();
}

void Start::HelpClick() { openDocument(QDir(QString::fromStdString(m_ctx.programDir)).filePath(kHelpFile)); }

bool Start::eventFilter(QObject* watched, QEvent* event) {
  if (watched == oHelp && event->type() == QEvent::MouseButtonRelease) {
    HelpClick();
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace cm
