#pragma once
// The two modal windows of a print action, behind a seam: the program shows
// Qt's print preview and the template designer; tests install a
// ScriptedReportUi that records which was asked for and runs what the test
// wants in its place, so no modal loop blocks.

#include <QString>
#include <functional>

class QWidget;

namespace cm::report {

class PreparedReport;
class ReportSession;

class ReportUi {
 public:
  virtual ~ReportUi() = default;
  // Shows the prepared report (the user prints from there); returns when closed.
  virtual void Preview(QWidget* parent, const PreparedReport& report) = 0;
  // Opens the designer on the session; returns when closed.
  virtual void Design(QWidget* parent, ReportSession& session) = 0;
};

// QPrintPreviewDialog on an A4 printer, not maximised; the ReportDesigner dialog.
class DialogReportUi : public ReportUi {
 public:
  void Preview(QWidget* parent, const PreparedReport& report) override;
  void Design(QWidget* parent, ReportSession& session) override;
};

// Counts the calls and runs the given actions in place of the windows.
class ScriptedReportUi : public ReportUi {
 public:
  void Preview(QWidget*, const PreparedReport& report) override {
    ++previews;
    if (onPreview) onPreview(report);
  }
  void Design(QWidget* parent, ReportSession& session) override {
    ++designs;
    if (onDesign) onDesign(parent, session);
  }
  int previews = 0;
  int designs = 0;
  std::function<void(const PreparedReport&)> onPreview;
  std::function<void(QWidget*, ReportSession&)> onDesign;
};

}  // namespace cm::report
