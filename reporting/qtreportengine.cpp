#include "reporting/qtreportengine.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTranslator>

#include "reporting/preparedreport.h"
#include "reporting/reportdesigner.h"
#include "reporting/reportsession.h"
#include "reporting/reportui.h"
#include "ui/messages.h"

namespace cm {

// ---------------------------------------------------------------- language

struct LanguageResource::Impl {
  QTranslator translator;
};

LanguageResource::LanguageResource(const std::string& programDir) : m_impl(std::make_unique<Impl>()) {
  const QString folders[] = {QString::fromStdString(programDir) + QStringLiteral("/Lingua"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
  for (const QString& folder : folders) {
    if (m_impl->translator.load(QStringLiteral("qtbase_it"), folder)) {
      m_installed = QCoreApplication::installTranslator(&m_impl->translator);
      break;
    }
  }
}

LanguageResource::~LanguageResource() {
  if (m_installed) QCoreApplication::removeTranslator(&m_impl->translator);
}

// ---------------------------------------------------------------- real windows

namespace report {

void DialogReportUi::Preview(QWidget* parent, const PreparedReport& report) {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setFullPage(true);
  QPrintPreviewDialog dialog(&printer, parent);
  QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                   [&report](QPrinter* p) { (void)report.PrintTo(p); });
  dialog.setWindowState(dialog.windowState() & ~Qt::WindowMaximized);
  dialog.resize(900, 800);
  dialog.exec();
}

void DialogReportUi::Design(QWidget* parent, ReportSession& session) {
  ReportDesigner designer(session, parent);
  designer.exec();
}

}  // namespace report

// ---------------------------------------------------------------- the print action

QtReportEngine::QtReportEngine(const ui::AppContext& ctx, report::ReportUi* ui) : m_ctx(ctx), m_ui(ui) {
  if (!m_ui) {
    m_ownUi = std::make_unique<report::DialogReportUi>();
    m_ui = m_ownUi.get();
  }
}

QtReportEngine::~QtReportEngine() = default;

bool QtReportEngine::Print(QWidget* parent, const ReportRequest& request) {
  auto alert = [&](const QString& text) {
    if (m_ctx.messages) m_ctx.messages->Alert(parent, text);
  };
  // 1. The report manager of this action.
  report::ReportSession session(m_ctx, request, *m_ui);
  // 2. The language resource: the preview and designer speak Italian.
  LanguageResource language(m_ctx.programDir);
  // 3. The template.
  QString message;
  if (!session.LoadTemplate(&message)) {
    alert(message);
    return false;
  }
  // 4, 5. The PDF options (title and subject from the caller, author and
  // creator "Corrimeta") are the request's; the preview is shown not maximised.
  // 6. Prepare the report.
  std::string error;
  std::unique_ptr<report::PreparedReport> prepared = session.Prepare(session.source(), &error);
  if (!prepared) {
    alert(QStringLiteral("Il modello di stampa non è valido:\n") + QString::fromStdString(error));
    return false;
  }
  // 7. The designer, or the preview.
  if (m_ctx.values && m_ctx.values->LDESIGN) {
    m_ui->Design(parent, session);
    // The copy is made from the template as the designer left it saved, so
    // a mail that follows never attaches what the template said before.
    prepared = session.Prepare(session.source(), &error);
    if (!prepared) {
      alert(QStringLiteral("Il modello di stampa non è valido:\n") + QString::fromStdString(error));
      return false;
    }
  } else {
    m_ui->Preview(parent, *prepared);
  }
  // 8. The PDF copy, after the preview has closed, with no dialog.
  Status st = session.WritePdf(*prepared);
  if (!st.ok()) {
    alert(QString::fromStdString(st.message()));
    return false;
  }
  // 9. The manager goes with this scope.
  return true;
}

}  // namespace cm
