#pragma once
// One print action's report manager: the template, the tables as the
// template reads them, the shared values, the pictures and the PDF copy.
// It lives from the first step of one print action to the last and is
// never kept: the next action reads the template and the tables afresh.

#include <QString>
#include <memory>
#include <string>

#include "archive/status.h"
#include "reporting/preparedreport.h"
#include "reporting/reportdata.h"
#include "reporting/reportengine.h"
#include "ui/appcontext.h"

class QWidget;

namespace cm::report {

class ReportUi;

class ReportSession {
 public:
  // REQUIRES: ctx (with values and clock), the request's views and ui
  // outlive the session.
  ReportSession(const ui::AppContext& ctx, const ReportRequest& request, ReportUi& ui);
  ~ReportSession();

  const ReportRequest& request() const { return m_request; }
  // Reports/<Name>.html in the program folder.
  const QString& templatePath() const { return m_templatePath; }
  // The template as loaded (or last saved from the designer).
  const std::string& source() const { return m_source; }

  // Reads the template. False, with the message for the user, when it is
  // missing, unreadable or not a template (Mustache that does not parse).
  bool LoadTemplate(QString* message);

  // Renders text over the tables and lays it out; null with the parser's
  // message when text does not parse.
  // progress (may be null) hears of each stage; once it is asked to stop,
  // the result is null with *error empty.
  std::unique_ptr<PreparedReport> Prepare(const std::string& text, std::string* error,
                                          ReportProgress* progress = nullptr);

  // Writes text as the template (through a temporary file and a rename).
  Status SaveTemplate(const std::string& text);

  // Writes the PDF copy of report at the requested path with its document
  // information, when the request asks for one (no dialog), each page
  // reported to progress (may be null). A failure, or a stop asked through
  // progress, leaves any earlier file of that name as it was.
  Status WritePdf(const PreparedReport& report, ReportProgress* progress = nullptr);

  // The designer's "Stampa": prepares text and shows the preview, from
  // which the user prints. The PDF copy is written once the designer has
  // closed, from the template as saved. Errors are returned for the
  // designer to show.
  Status PrintFromDesigner(QWidget* parent, const std::string& text);
  bool printedFromDesigner() const { return m_printed; }

  ReportUi& ui() { return m_ui; }
  const ui::AppContext& context() const { return m_ctx; }

 private:
  const ui::AppContext& m_ctx;
  ReportRequest m_request;
  ReportUi& m_ui;
  QString m_templatePath;
  std::string m_source;
  ReportSnapshot m_snapshot;
  SharedValues m_values;
  std::shared_ptr<ImageStore> m_images;
  bool m_printed = false;
};

// The absolute path of a program-folder-relative path ('\' or '/').
QString ProgramFile(const std::string& programDir, const std::string& relative);

}  // namespace cm::report
