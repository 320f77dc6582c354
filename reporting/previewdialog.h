#pragma once
// The print preview: the prepared report's pages one under the other, drawn
// only when they come into view (a list of hundreds of pages opens at once),
// zoom, page navigation and "Stampa" to a printer the user picks.

#include <QAbstractScrollArea>
#include <QDialog>
#include <QImage>
#include <list>
#include <utility>

class QAction;
class QLabel;
class QSpinBox;
class QToolBar;

namespace cm::report {

class PreparedReport;

// The pages, drawn into pictures at the current zoom as they are shown; a
// few stay cached for scrolling back.
class PageView : public QAbstractScrollArea {
  Q_OBJECT
 public:
  PageView(const PreparedReport& report, QWidget* parent = nullptr);

  // 1.0 shows the page at its printed size.
  double zoom() const { return m_zoom; }
  void SetZoom(double zoom);
  void FitWidth();
  void FitPage();
  // The page (0-based) most in view; ShowPage scrolls to a page's top.
  int CurrentPage() const;
  void ShowPage(int page);
  // How many pages have been drawn so far (pages are drawn on demand).
  int PagesDrawn() const { return m_drawn; }

 signals:
  void CurrentPageChanged(int page);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QSize PageSize() const;  // in device-independent pixels
  int PageTop(int page) const;
  const QImage& PageImage(int page);
  void UpdateScrollBars();

  const PreparedReport& m_report;
  double m_zoom = 1.0;
  int m_drawn = 0;
  int m_lastCurrent = -1;
  std::list<std::pair<int, QImage>> m_cache;  // most recent first
};

class PreviewDialog : public QDialog {
  Q_OBJECT
 public:
  PreviewDialog(const PreparedReport& report, QWidget* parent = nullptr);

  PageView* m_pageView;
  QToolBar* m_toolBar;
  QAction* m_printAction;
  QAction* m_zoomInAction;
  QAction* m_zoomOutAction;
  QAction* m_fitWidthAction;
  QAction* m_fitPageAction;
  QAction* m_firstPageAction;
  QAction* m_previousPageAction;
  QAction* m_nextPageAction;
  QAction* m_lastPageAction;
  QAction* m_closeAction;
  QSpinBox* m_pageBox;
  QLabel* m_pageCountLabel;

 private:
  void OnPrint();
  void OnPageBoxChanged(int value);
  void OnCurrentPageChanged(int page);

  const PreparedReport& m_report;
};

}  // namespace cm::report
