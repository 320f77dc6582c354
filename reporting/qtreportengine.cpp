#include "reporting/qtreportengine.h"
#include "reporting/previewdialog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLibraryInfo>
#include <QDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <QPageSize>
#include <QPrinter>
#include <QTranslator>

#include "reporting/preparedreport.h"
#include "reporting/reportdesigner.h"
#include "reporting/reportsession.h"
#include "reporting/reportui.h"
#include "ui/messages.h"
#include "ui/windowsize.h"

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

namespace {

// The progress window of one print action: the stage, a busy bar and
// "Annulla". It shows only from Step, once the action has run for its delay,
// so a short print never flashes a window, and it holds no timer of its own:
// while the preview or the designer is open (after Pause) nothing can bring
// it back over them. QProgressDialog is not used because it arms its own
// show-after timer when it is built, which fires inside the preview's loop.
// Application-modal, so nothing else is touched while the events it lets
// through are handled.
class ProgressBox : public QDialog {
 public:
  explicit ProgressBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("printProgress"));
    setWindowTitle(QStringLiteral("Stampa"));
    setWindowModality(Qt::ApplicationModal);
    setMinimumWidth(360);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("stageLabel"));
    auto* bar = new QProgressBar(this);
    bar->setObjectName(QStringLiteral("busyBar"));
    bar->setRange(0, 0);
    bar->setAccessibleName(QStringLiteral("Avanzamento della stampa"));
    m_cancel = new QPushButton(QStringLiteral("Annulla"), this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    m_cancel->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelled = true; });
  }
  void SetText(const QString& text) { m_label->setText(text); }
  QString Text() const { return m_label->text(); }
  bool Cancelled() const { return m_cancelled; }

 protected:
  // Escape or the window's close button ask to stop, as "Annulla" does.
  void reject() override { m_cancelled = true; }

 private:
  QLabel* m_label;
  QPushButton* m_cancel;
  bool m_cancelled = false;
};

class DialogProgress : public ReportProgress {
 public:
  DialogProgress(QWidget* parent, int delayMs) : m_delayMs(delayMs), m_dialog(parent) { m_clock.start(); }
  bool Step(const QString& stage, int pages) override {
    if (m_cancelled) return false;
    const QString text = pages > 0 ? QStringLiteral("%1...\nPagine: %2").arg(stage).arg(pages) : stage + QStringLiteral("...");
    if (!m_dialog.isVisible() && m_clock.elapsed() >= m_delayMs) m_dialog.show();
    if (m_dialog.isVisible()) {
      // Repainting the label at every page would cost more than the page.
      if (text != m_dialog.Text() && (pages == 0 || m_lastPaint.elapsed() >= 100 || !m_lastPaint.isValid())) {
        m_dialog.SetText(text);
        m_lastPaint.start();
      }
      QCoreApplication::processEvents();
      if (m_dialog.Cancelled()) m_cancelled = true;
    }
    return !m_cancelled;
  }
  bool Cancelled() const override { return m_cancelled; }
  void Pause() override {
    m_dialog.hide();
    m_clock.restart();
  }

 private:
  const qint64 m_delayMs;
  ProgressBox m_dialog;
  QElapsedTimer m_clock, m_lastPaint;
  bool m_cancelled = false;
};

}  // namespace

std::unique_ptr<ReportProgress> DialogReportUi::StartProgress(QWidget* parent) {
  return std::make_unique<DialogProgress>(parent, m_progressDelayMs);
}

void DialogReportUi::Preview(QWidget* parent, const PreparedReport& report, ReportProgress* progress) {
  // The preview draws a page only when it comes into view: nothing is left
  // to report once the report is prepared.
  if (progress) progress->Pause();
  PreviewDialog dialog(report, parent);
  dialog.setWindowState(dialog.windowState() & ~Qt::WindowMaximized);
  ui::SizeToScreen(&dialog, QSize(900, 800));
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
  // 1. The report manager of this action, and the progress of a long one:
  // a stop at any stage ends the action with nothing previewed or written.
  report::ReportSession session(m_ctx, request, *m_ui);
  std::unique_ptr<report::ReportProgress> progress = m_ui->StartProgress(parent);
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
  std::unique_ptr<report::PreparedReport> prepared = session.Prepare(session.source(), &error, progress.get());
  if (report::Stopped(progress.get())) return false;
  if (!prepared) {
    alert(QStringLiteral("Il modello di stampa non è valido:\n") + QString::fromStdString(error));
    return false;
  }
  // 7. The designer, or the preview.
  if (m_ctx.values && m_ctx.values->LDESIGN) {
    if (progress) progress->Pause();
    m_ui->Design(parent, session);
    // The copy is made from the template as the designer left it saved, so
    // a mail that follows never attaches what the template said before.
    prepared = session.Prepare(session.source(), &error, progress.get());
    if (report::Stopped(progress.get())) return false;
    if (!prepared) {
      alert(QStringLiteral("Il modello di stampa non è valido:\n") + QString::fromStdString(error));
      return false;
    }
  } else {
    m_ui->Preview(parent, *prepared, progress.get());
    if (report::Stopped(progress.get())) return false;
  }
  // 8. The PDF copy, after the preview has closed, with no dialog.
  Status st = session.WritePdf(*prepared, progress.get());
  if (report::Stopped(progress.get())) return false;
  if (!st.ok()) {
    alert(QString::fromStdString(st.message()));
    return false;
  }
  // 9. The manager goes with this scope.
  return true;
}

}  // namespace cm
