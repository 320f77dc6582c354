#include "reporting/reportsession.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <cstdio>

#include "archive/env.h"
#include "formats/rtf.h"
#include "reporting/pdfinfo.h"
#include "reporting/pdfpath.h"
#include "reporting/reportui.h"

namespace cm::report {

namespace {

constexpr qint64 kMaxTemplateBytes = 8 << 20;
constexpr qint64 kMaxRulesBytes = 32 << 20;
const std::string kProgram = "Corrimeta";
// The PDF copy's dots per inch: positions are kept to 1/1200 inch.
constexpr int kPdfResolution = 1200;

// The rules document as HTML; empty when the file is missing. Only a
// regular file is read, and what it holds is text: nothing in it runs.
std::string RulesHtml(const QString& file) {
  const QFileInfo info(file);
  if (file.isEmpty() || !info.isFile() || info.size() > kMaxRulesBytes) return {};
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return rtf::ToHtml(rtf::Read(std::string_view(bytes.constData(), size_t(bytes.size()))));
}

bool ValidTemplateName(const std::string& name) {
  if (name.empty()) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

}  // namespace

QString ProgramFile(const std::string& programDir, const std::string& relative) {
  QString p = QString::fromStdString(relative).trimmed();
  p.replace(QLatin1Char('\\'), QLatin1Char('/'));
  if (p.isEmpty()) return {};
  if (QFileInfo(p).isAbsolute()) return QDir::cleanPath(p);
  return QDir::cleanPath(QString::fromStdString(programDir) + QLatin1Char('/') + p);
}

ReportSession::ReportSession(const ui::AppContext& ctx, const ReportRequest& request, ReportUi& ui)
    : m_ctx(ctx),
      m_request(request),
      m_ui(ui),
      m_templatePath(QString::fromStdString(ctx.programDir) + QStringLiteral("/Reports/") +
                     QString::fromStdString(request.templateName) + QStringLiteral(".html")),
      m_snapshot(request.sources),
      m_images(std::make_shared<ImageStore>(QString::fromStdString(ctx.programDir))) {
  if (ctx.values) {
    m_values.CLINKREGOLAMENTO = ctx.values->CLINKREGOLAMENTO;
    m_values.LUOMINI = ctx.values->LUOMINI;
    m_values.LDONNE = ctx.values->LDONNE;
    m_values.regolamentoHtml = RulesHtml(ProgramFile(ctx.programDir, ctx.values->CLINKREGOLAMENTO));
  }
  m_values.today = (ctx.clock ? ctx.clock->Today() : Clock::System().Today()).ToText();
  m_values.extra = request.values;
}

ReportSession::~ReportSession() = default;

bool ReportSession::LoadTemplate(QString* message) {
  if (!ValidTemplateName(m_request.templateName)) {
    *message = QStringLiteral("Nome del modello di stampa non valido: %1").arg(QString::fromStdString(m_request.templateName));
    return false;
  }
  QFile f(m_templatePath);
  if (!QFileInfo(m_templatePath).isFile()) {
    *message = QStringLiteral("Modello di stampa non trovato:\n%1").arg(QDir::toNativeSeparators(m_templatePath));
    return false;
  }
  if (f.size() > kMaxTemplateBytes || !f.open(QIODevice::ReadOnly)) {
    *message = QStringLiteral("Impossibile leggere il modello di stampa:\n%1").arg(QDir::toNativeSeparators(m_templatePath));
    return false;
  }
  m_source = f.readAll().toStdString();
  if (std::string err = TemplateError(m_source); !err.empty()) {
    *message = QStringLiteral("Il modello di stampa %1 non è valido:\n%2")
                   .arg(QDir::toNativeSeparators(m_templatePath), QString::fromStdString(err));
    return false;
  }
  return true;
}

std::unique_ptr<PreparedReport> ReportSession::Prepare(const std::string& text, std::string* error,
                                                       ReportProgress* progress) {
  return PrepareReport(text, m_snapshot, m_values, m_images, error, progress);
}

Status ReportSession::SaveTemplate(const std::string& text) {
  QSaveFile f(m_templatePath);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.data(), qint64(text.size())) != qint64(text.size()) ||
      !f.commit()) {
    return Status::IOError("Impossibile salvare il modello di stampa " +
                           QDir::toNativeSeparators(m_templatePath).toStdString() + ": " + f.errorString().toStdString());
  }
  m_source = text;
  return Status::OK();
}

Status ReportSession::WritePdf(const PreparedReport& report, ReportProgress* progress) {
  if (m_request.pdfFile.empty()) return Status::OK();
  // Copies go under the program folder's PDF tree and nowhere else: the
  // windows build names from race and trophy names, which are user text.
  std::string relative;
  if (!IsPdfCopyPath(m_request.pdfFile, &relative))
    return Status::InvalidArgument("Nome del file PDF non valido: " + m_request.pdfFile);
  const QString target = ProgramFile(m_ctx.programDir, relative);
  const std::string targetName = QDir::toNativeSeparators(target).toStdString();
  // The installation provides the PDF folders; one that is missing is made,
  // inside the PDF tree only.
  if (!QDir().mkpath(QFileInfo(target).absolutePath()))
    return Status::IOError("Impossibile creare la cartella del file PDF " + targetName);
  const QString drawn = target + QStringLiteral(".tmp-pagine");
  const QString finished = target + QStringLiteral(".tmp-info");
  auto cleanup = [&] {
    QFile::remove(drawn);
    QFile::remove(finished);
  };
  // The pages, drawn by Qt's PDF writer; then the document information
  // Qt does not write, in an update appended to its file.
  Status st;
  {
    QPdfWriter writer(drawn);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    writer.setResolution(kPdfResolution);
    writer.setTitle(QString::fromStdString(m_request.pdfTitle));
    writer.setCreator(QString::fromStdString(kProgram));
    if (!report.PrintTo(&writer, progress, StagePdf())) {
      st = Stopped(progress) ? Status::InvalidArgument("Scrittura del file PDF annullata: " + targetName)
                             : Status::IOError("Impossibile scrivere il file PDF " + targetName);
    }
  }
  std::string result;
  if (st.ok())
    st = WritePdfInfo(drawn.toStdString(), finished.toStdString(),
                      PdfInfo{m_request.pdfTitle, m_request.pdfSubject, kProgram, kProgram}, &result);
  if (st.ok()) {
    // The bytes reach the disk before the name does.
    std::unique_ptr<File> written;
    st = Env::Default()->Open(result, Env::OpenMode::kReadWrite, &written);
    if (st.ok()) st = written->Sync();
  }
  if (st.ok()) {
    // Through Env, which takes the UTF-8 names as they are (a narrow
    // std::filesystem name is read in the system's code page on Windows).
    st = Env::Default()->Rename(result, target.toStdString());
    if (!st.ok()) st = Status::IOError("Impossibile scrivere il file PDF " + targetName + ": " + st.message());
    // The rename reaches the disk with its folder.
    if (st.ok()) st = Env::Default()->SyncDir(FolderOf(target.toStdString()));
  }
  cleanup();
  return st;
}

Status ReportSession::PrintFromDesigner(QWidget* parent, const std::string& text) {
  std::string error;
  std::unique_ptr<PreparedReport> report = Prepare(text, &error);
  if (!report) return Status::InvalidArgument("Il modello di stampa non è valido:\n" + error);
  m_ui.Preview(parent, *report, nullptr);
  m_printed = true;
  return Status::OK();
}

}  // namespace cm::report
