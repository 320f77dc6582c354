#pragma once
// The template designer, opened instead of the preview when report design
// is on: the template's source, editable, beside a live rendering of the
// report over the tables the window passed, the names the template uses
// that resolve to nothing, and "Salva" (writes the template) and "Stampa"
// (preview, printing and the PDF copy of what is shown).

#include <QDialog>

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace cm::report {

class ReportSession;

class ReportDesigner : public QDialog {
  Q_OBJECT

 public:
  // REQUIRES: session outlives the dialog.
  explicit ReportDesigner(ReportSession& session, QWidget* parent = nullptr);

  QPlainTextEdit* m_sourceEdit;
  QScrollArea* m_previewArea;
  QLabel* m_messageLabel;      // the parser's message while the source does not parse
  QListWidget* m_problemList;  // unknown names and directives not applied
  QPushButton* m_saveButton;
  QPushButton* m_printButton;
  QPushButton* m_closeButton;

  // Renders the source now (edits do so on their own after a short pause).
  void Refresh();
  int ShownPages() const { return m_shownPages; }
  void OnSave();
  void OnPrint();

 protected:
  void reject() override;

 private:
  bool m_modified = false;
  int m_shownPages = 0;
  ReportSession& m_session;
  QTimer* m_timer;
  QWidget* m_pages;
  QVBoxLayout* m_pagesLayout;
};

}  // namespace cm::report
