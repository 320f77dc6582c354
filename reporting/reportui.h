#pragma once
// The modal windows of a print action, behind a seam: the program shows a
// progress window on long prints, Qt's print preview and the template
// designer; tests install a ScriptedReportUi that records which was asked
// for and runs what the test wants in its place, so no modal loop blocks.

#include <QString>
#include <functional>
#include <memory>

#include "reporting/reportprogress.h"

class QWidget;

namespace cm::report {

class PreparedReport;
class ReportSession;

class ReportUi {
 public:
  virtual ~ReportUi() = default;
  // The progress of one print action, modal on parent; null: none shown.
  virtual std::unique_ptr<ReportProgress> StartProgress(QWidget* parent) = 0;
  // Shows the prepared report (the user prints from there); returns when
  // closed. The preview's pages are drawn reporting to progress (may be
  // null); once it is asked to stop, the preview closes.
  virtual void Preview(QWidget* parent, const PreparedReport& report, ReportProgress* progress) = 0;
  // Opens the designer on the session; returns when closed.
  virtual void Design(QWidget* parent, ReportSession& session) = 0;
};

// A progress window shown once an action has run for about a second, with
// the stage, the pages so far and "Annulla"; QPrintPreviewDialog on an A4
// printer, not maximised; the ReportDesigner dialog.
class DialogReportUi : public ReportUi {
 public:
  // progressDelayMs: how long an action runs before its progress shows.
  explicit DialogReportUi(int progressDelayMs = 1000) : m_progressDelayMs(progressDelayMs) {}
  std::unique_ptr<ReportProgress> StartProgress(QWidget* parent) override;
  void Preview(QWidget* parent, const PreparedReport& report, ReportProgress* progress) override;
  void Design(QWidget* parent, ReportSession& session) override;

 private:
  int m_progressDelayMs;
};

// Progress whose answers come from a function: false stops the action.
class ScriptedProgress : public ReportProgress {
 public:
  explicit ScriptedProgress(std::function<bool(const QString&, int)> answer) : m_answer(std::move(answer)) {}
  bool Step(const QString& stage, int pages) override {
    if (!m_cancelled && m_answer && !m_answer(stage, pages)) m_cancelled = true;
    return !m_cancelled;
  }
  bool Cancelled() const override { return m_cancelled; }

 private:
  std::function<bool(const QString&, int)> m_answer;
  bool m_cancelled = false;
};

// Counts the calls and runs the given actions in place of the windows.
class ScriptedReportUi : public ReportUi {
 public:
  std::unique_ptr<ReportProgress> StartProgress(QWidget*) override {
    return std::make_unique<ScriptedProgress>(onProgress);
  }
  void Preview(QWidget*, const PreparedReport& report, ReportProgress* progress) override {
    ++previews;
    if (progress && !progress->Step(StagePreview(), 0)) return;
    if (onPreview) onPreview(report);
  }
  void Design(QWidget* parent, ReportSession& session) override {
    ++designs;
    if (onDesign) onDesign(parent, session);
  }
  int previews = 0;
  int designs = 0;
  // Each progress step (stage, pages); false asks the action to stop.
  std::function<bool(const QString&, int)> onProgress;
  std::function<void(const PreparedReport&)> onPreview;
  std::function<void(QWidget*, ReportSession&)> onDesign;
};

}  // namespace cm::report
