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

namespace cm::report {

namespace {
// The live view shows the first pages only: enough to design with, quick to redraw.
constexpr int kMaxShownPages = 20;
constexpr qreal kViewDpi = 72;
}  // namespace

ReportDesigner::ReportDesigner(ReportSession& session, QWidget* parent) : QDialog(parent), m_session(session) {
  setWindowTitle(QStringLiteral("Progettazione stampa - %1").arg(QString::fromStdString(session.request().templateName)));
  resize(1200, 800);

  oSource = new QPlainTextEdit(this);
  oSource->setObjectName(QStringLiteral("oSource"));
  oSource->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  oSource->setLineWrapMode(QPlainTextEdit::NoWrap);
  oSource->setPlainText(QString::fromStdString(session.source()));

  oAnteprima = new QScrollArea(this);
  oAnteprima->setObjectName(QStringLiteral("oAnteprima"));
  oAnteprima->setWidgetResizable(true);
  oAnteprima->setBackgroundRole(QPalette::Dark);
  m_pages = new QWidget;
  m_pagesLayout = new QVBoxLayout(m_pages);
  m_pagesLayout->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  oAnteprima->setWidget(m_pages);

  auto* splitter = new QSplitter(this);
  splitter->addWidget(oSource);
  splitter->addWidget(oAnteprima);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 1);

  oMessaggio = new QLabel(this);
  oMessaggio->setObjectName(QStringLiteral("oMessaggio"));
  oMessaggio->setStyleSheet(QStringLiteral("color: rgb(200,0,0);"));
  oMessaggio->setWordWrap(true);
  oMessaggio->setTextFormat(Qt::PlainText);
  oProblemi = new QListWidget(this);
  oProblemi->setObjectName(QStringLiteral("oProblemi"));
  oProblemi->setMaximumHeight(110);
  oProblemi->setToolTip(QStringLiteral("Nomi del modello che non corrispondono a nessuna tabella, campo o valore:\n"
                                       "nella stampa risultano vuoti"));

  oBtnSalva = new QPushButton(QIcon(QStringLiteral(":/icons/Salva.png")), QStringLiteral("Salva"), this);
  oBtnSalva->setObjectName(QStringLiteral("oBtnSalva"));
  oBtnStampa = new QPushButton(QIcon(QStringLiteral(":/icons/Stampante.png")), QStringLiteral("Stampa"), this);
  oBtnStampa->setObjectName(QStringLiteral("oBtnStampa"));
  oBtnChiudi = new QPushButton(QStringLiteral("Chiudi"), this);
  oBtnChiudi->setObjectName(QStringLiteral("oBtnChiudi"));
  for (QPushButton* b : {oBtnSalva, oBtnStampa, oBtnChiudi}) b->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(new QLabel(QStringLiteral("Nomi sconosciuti:"), this));
  buttons->addStretch();
  buttons->addWidget(oBtnSalva);
  buttons->addWidget(oBtnStampa);
  buttons->addWidget(oBtnChiudi);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(oMessaggio);
  layout->addLayout(buttons);
  layout->addWidget(oProblemi);

  m_timer = new QTimer(this);
  m_timer->setSingleShot(true);
  m_timer->setInterval(400);
  connect(m_timer, &QTimer::timeout, this, [this] { Refresh(); });
  connect(oSource, &QPlainTextEdit::textChanged, this, [this] {
    m_modified = true;
    m_timer->start();
  });
  connect(oBtnSalva, &QPushButton::clicked, this, [this] { SalvaClick(); });
  connect(oBtnStampa, &QPushButton::clicked, this, [this] { StampaClick(); });
  connect(oBtnChiudi, &QPushButton::clicked, this, [this] { reject(); });
  Refresh();
}

void ReportDesigner::Refresh() {
  m_timer->stop();
  std::string error;
  std::unique_ptr<PreparedReport> report = m_session.Prepare(oSource->toPlainText().toStdString(), &error);
  if (!report) {
    // The last good rendering stays in view while the source is being fixed.
    oMessaggio->setText(QStringLiteral("Il modello non è valido: ") + QString::fromStdString(error));
    return;
  }
  oMessaggio->clear();
  oProblemi->clear();
  for (const auto& p : report->Problems()) oProblemi->addItem(QString::fromStdString(p));

  while (QLayoutItem* item = m_pagesLayout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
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

void ReportDesigner::SalvaClick() {
  Status st = m_session.SaveTemplate(oSource->toPlainText().toStdString());
  if (!st.ok()) {
    if (auto* m = m_session.context().messages) m->Alert(this, QString::fromStdString(st.message()));
    return;
  }
  m_modified = false;
}

void ReportDesigner::StampaClick() {
  Refresh();
  Status st = m_session.PrintFromDesigner(this, oSource->toPlainText().toStdString());
  if (!st.ok())
    if (auto* m = m_session.context().messages) m->Alert(this, QString::fromStdString(st.message()));
}

void ReportDesigner::reject() {
  if (m_modified) {
    if (auto* m = m_session.context().messages;
        m && m->Question(this, QStringLiteral("Salvare le modifiche al modello di stampa?"))) {
      SalvaClick();
      if (m_modified) return;  // not saved: the designer stays open
    }
  }
  QDialog::reject();
}

}  // namespace cm::report
