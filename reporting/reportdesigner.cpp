/*
 * A dialog that shows the template's source beside a live rendering of it, built on the
 * ReportSession passed in. Each edit marks the source modified and restarts a 400 ms single-shot
 * timer, so Refresh runs once typing pauses. Refresh asks the session to prepare the text; on
 * failure it shows the parser's message and keeps the last good pages, and on success it replaces
 * the problem list and the page images, at most 20 of them. Saving clears the modified flag only
 * when the session writes the file, and reject asks to save while that flag is still set.
 */
#include "reporting/reportdesigner.h"

#include <QDir>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include "reporting/preparedreport.h"
#include "reporting/reportsession.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm::report {

namespace {
// The live view shows the first pages only: enough to design with, quick to redraw.
constexpr int kMaxShownPages = 20;
// Pages are drawn at 72 dots per inch, one pixel per typographic point.
constexpr qreal kViewDpi = 72;
}  // namespace

ReportDesigner::ReportDesigner(ReportSession& session, QWidget* parent) : QDialog(parent), m_session(session) {
  setWindowTitle(QStringLiteral("Progettazione stampa - %1").arg(QString::fromStdString(session.request().templateName)));
  ui::SizeToScreen(this, QSize(1200, 800));

  m_sourceEdit = new QPlainTextEdit(this);
  m_sourceEdit->setObjectName(QStringLiteral("sourceEdit"));
  m_sourceEdit->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_sourceEdit->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_sourceEdit->setPlainText(QString::fromStdString(session.source()));

  m_previewArea = new QScrollArea(this);
  m_previewArea->setObjectName(QStringLiteral("previewArea"));
  m_previewArea->setWidgetResizable(true);
  m_previewArea->setBackgroundRole(QPalette::Dark);
  m_pages = new QWidget;
  m_pagesLayout = new QVBoxLayout(m_pages);
  m_pagesLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  m_previewArea->setWidget(m_pages);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(m_sourceEdit);
  splitter->addWidget(m_previewArea);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);
  // The template's long lines do not push the pages out of view: the two
  // halves start even, whatever the source's width.
  m_sourceEdit->setMinimumWidth(240);
  m_previewArea->setMinimumWidth(360);
  // width() is the size SizeToScreen gave the dialog, so the two panes start even: 1200 gives 600
  // and 600, and 1201 gives 600 and 601.
  const int half = width() / 2;
  splitter->setSizes({half, width() - half});
  m_sourceEdit->setAccessibleName(QStringLiteral("Modello di stampa"));
  m_previewArea->setAccessibleName(QStringLiteral("Anteprima del modello"));

  m_messageLabel = new QLabel(this);
  m_messageLabel->setObjectName(QStringLiteral("messageLabel"));
  m_messageLabel->setStyleSheet(QStringLiteral("color: rgb(200,0,0);"));
  m_messageLabel->setWordWrap(true);
  // Plain text, so a parser message holding '<' or '&' is shown as written and not read as markup.
  m_messageLabel->setTextFormat(Qt::PlainText);
  m_problemList = new QListWidget(this);
  m_problemList->setObjectName(QStringLiteral("problemList"));
  m_problemList->setMaximumHeight(110);
  m_problemList->setToolTip(QStringLiteral("Nomi del modello che non corrispondono a nessuna tabella, campo o valore:\n"
                                       "nella stampa risultano vuoti"));

  m_saveButton = new QPushButton(QIcon(QStringLiteral(":/icons/Salva.png")), QStringLiteral("Salva"), this);
  m_saveButton->setObjectName(QStringLiteral("saveButton"));
  m_printButton = new QPushButton(QIcon(QStringLiteral(":/icons/Stampante.png")), QStringLiteral("Stampa"), this);
  m_printButton->setObjectName(QStringLiteral("printButton"));
  m_closeButton = new QPushButton(QStringLiteral("Chiudi"), this);
  m_closeButton->setObjectName(QStringLiteral("closeButton"));
  // No button becomes the dialog's default, so Enter does not set off Salva, Stampa or Chiudi.
  for (QPushButton* b : {m_saveButton, m_printButton, m_closeButton}) b->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(ui::BuddyLabel(this, QStringLiteral("Nomi sconosciuti:"), m_problemList));
  buttons->addStretch();
  buttons->addWidget(m_saveButton);
  buttons->addWidget(m_printButton);
  buttons->addWidget(m_closeButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(m_messageLabel);
  layout->addLayout(buttons);
  layout->addWidget(m_problemList);

  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  m_timer->setInterval(400);
  connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
  // Connected after the initial setPlainText, so loading the source neither marks it modified nor
  // starts the timer.
  connect(m_sourceEdit, &QPlainTextEdit::textChanged, this, [this] {
    m_modified = true;
    m_timer->start();
  });
  connect(m_saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  // Chiudi goes through reject, as Escape and closing the window do, so unsaved edits always get
  // the question.
  connect(m_closeButton, &QPushButton::clicked, this, [this] { reject(); });
  Refresh();
}

void ReportDesigner::Refresh() {
  // A pending timeout is dropped, so an explicit call (as from OnPrint) is not followed by a
  // second identical rendering.
  m_timer->stop();
  std::string error;
  std::unique_ptr<PreparedReport> report = m_session.Prepare(m_sourceEdit->toPlainText().toStdString(), &error);
  if (!report) {
    // The last good rendering stays in view while the source is being fixed.
    m_messageLabel->setText(QStringLiteral("Il modello non è valido: ") + QString::fromStdString(error));
    return;
  }
  m_messageLabel->clear();
  // The problems are replaced only when the text prepares, so they stay in step with the pages in
  // view.
  m_problemList->clear();
  for (const auto& p : report->Problems()) m_problemList->addItem(QString::fromStdString(p));

  // Empties the layout: each item's widget (a page or the "altre pagine" label) is deleted with
  // the item.
  while (QLayoutItem* item = m_pagesLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  // With 35 pages, 20 are shown, followed by "... e altre 15 pagine".
  m_shownPages = std::min(report->PageCount(), kMaxShownPages);
  for (int i = 0; i < m_shownPages; ++i) {
    auto* page = new QLabel(m_pages);
    page->setPixmap(QPixmap::fromImage(report->PageImage(i, kViewDpi)));
    page->setFrameShape(QFrame::Box);
    m_pagesLayout->addWidget(page);
  }
  if (report->PageCount() > m_shownPages)
    m_pagesLayout->addWidget(
        new QLabel(QStringLiteral("... e altre %1 pagine").arg(report->PageCount() - m_shownPages), m_pages));
}

void ReportDesigner::OnSave() {
  Status st = m_session.SaveTemplate(m_sourceEdit->toPlainText().toStdString());
  if (!st.ok()) {
    if (auto* m = m_session.context().messages) m->Alert(this, QString::fromStdString(st.message()));
    return;
  }
  // Cleared only after the session has written the file; reject reads this flag to know whether
  // saving worked.
  m_modified = false;
}

void ReportDesigner::OnPrint() {
  // The preview and the problem list then show the text being printed, although PrintFromDesigner
  // prepares it again.
  Refresh();
  Status st = m_session.PrintFromDesigner(this, m_sourceEdit->toPlainText().toStdString());
  if (!st.ok())
    if (auto* m = m_session.context().messages) m->Alert(this, QString::fromStdString(st.message()));
}

void ReportDesigner::reject() {
  if (m_modified) {
    if (auto* m = m_session.context().messages;
        m && m->Question(this, QStringLiteral("Salvare le modifiche al modello di stampa?"))) {
      OnSave();
      if (m_modified) return;  // not saved: the designer stays open
    }
  }
  QDialog::reject();
}

}  // namespace cm::report
