#pragma once
// The program's report engine: HTML templates with Mustache tags in
// Reports/<Name>.html, rendered by QTextDocument on A4 pages, previewed with
// Qt's print preview in Italian, designed in ReportDesigner, and copied to a
// PDF carrying Title, Subject, Author and Creator.

#include <memory>

#include "reporting/reportengine.h"
#include "ui/appcontext.h"

namespace cm::report {
class ReportUi;
}

namespace cm {

class QtReportEngine : public ReportEngine {
 public:
  // ui: the preview and designer windows; null for the real dialogs.
  // REQUIRES: ctx (and ui) outlive the engine.
  explicit QtReportEngine(const ui::AppContext& ctx, report::ReportUi* ui = nullptr);
  ~QtReportEngine() override;

  // The steps, in order: a report manager (ReportSession) for this action;
  // Qt's Italian translations installed for its duration; the template
  // loaded (missing or not parsable: an alert, nothing printed or written);
  // the PDF options; the report prepared over the sources; the designer
  // when LDESIGN is on (the PDF only when printed from it), otherwise the
  // preview, not maximised; after it closes the PDF copy, with no dialog;
  // the manager destroyed.
  bool Print(QWidget* parent, const ReportRequest& request) override;

 private:
  const ui::AppContext& m_ctx;
  std::unique_ptr<report::ReportUi> m_ownUi;
  report::ReportUi* m_ui;
};

// Qt's own Italian translations (qtbase_it.qm from the program folder's
// Lingua, else from Qt's translations folder), installed while it lives.
class LanguageResource {
 public:
  explicit LanguageResource(const std::string& programDir);
  ~LanguageResource();
  bool loaded() const { return m_installed; }

 private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
  bool m_installed = false;
};

}  // namespace cm
