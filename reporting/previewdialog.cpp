/*
 * Shows a prepared report's A4 pages one under another in a scroll area, wrapped in a dialog with
 * a toolbar. PageView sizes each page from the screen's logical dpi times the zoom and sets the
 * scroll ranges to the stacked pages and gaps. Its paintEvent draws only the pages overlapping the
 * viewport, each rendered through PreparedReport::PaintPage into a picture kept in a small
 * most-recent-first cache, which a zoom change empties. PreviewDialog keeps its page spin box and
 * the view's current page in step through two slots, and prints through the printer dialog to
 * PreparedReport::PrintTo.
 */
#include "reporting/previewdialog.h"

#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollBar>
#include <QSpinBox>
#include <QToolBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "reporting/preparedreport.h"

namespace cm::report {

namespace {

constexpr int kGap = 16;          // between pages and around them
// Showing a page beyond this many drops the least recently shown picture.
constexpr size_t kCachedPages = 8;
constexpr double kMinZoom = 0.1, kMaxZoom = 8.0;
constexpr double kMmPerInch = 25.4;

}  // namespace

// ---------------------------------------------------------------- pages

PageView::PageView(const PreparedReport& report, QWidget* parent) : QAbstractScrollArea(parent), m_report(report) {
  setObjectName(QStringLiteral("pageView"));
  viewport()->setBackgroundRole(QPalette::Dark);
  viewport()->setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);
  UpdateScrollBars();
}

QSize PageView::PageSize() const {
  const double dpi = logicalDpiX() * m_zoom;
  // At 96 logical dpi and zoom 1, 210 / 25.4 * 96 = 793.7, so a page is 794 by 1123 pixels.
  return QSize(qRound(210 / kMmPerInch * dpi), qRound(297 / kMmPerInch * dpi));
}

// With a page height of 1123 the pitch is 1139, so page 2's top is 16 + 2 * 1139 = 2294.
int PageView::PageTop(int page) const { return kGap + page * (PageSize().height() + kGap); }

void PageView::UpdateScrollBars() {
  const QSize page = PageSize();
  const int contentW = page.width() + 2 * kGap;
  // One leading gap, then each page with the gap after it; the ranges below fall to 0 when
  // everything fits.
  const int contentH = kGap + m_report.PageCount() * (page.height() + kGap);
  const QSize area = viewport()->size();
  horizontalScrollBar()->setRange(0, std::max(0, contentW - area.width()));
  horizontalScrollBar()->setPageStep(area.width());
  verticalScrollBar()->setRange(0, std::max(0, contentH - area.height()));
  verticalScrollBar()->setPageStep(area.height());
  // A wheel or arrow step moves a twentieth of a page, at least 20 pixels.
  verticalScrollBar()->setSingleStep(std::max(20, page.height() / 20));
}

void PageView::SetZoom(double zoom) {
  zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
  // A zoom clamped to the value already in use keeps the cached pictures.
  if (std::abs(zoom - m_zoom) < 1e-6) return;
  // Read before m_zoom changes, because CurrentPage works from the old page size; ShowPage then
  // brings the same page back at the new zoom.
  const int page = CurrentPage();
  m_zoom = zoom;
  // The cached pictures were drawn at the old size.
  m_cache.clear();
  UpdateScrollBars();
  ShowPage(page);
  viewport()->update();
}

void PageView::FitWidth() {
  const double pageWidth = 210 / kMmPerInch * logicalDpiX();
  // Zoom at which the page plus a gap on each side fills the viewport: a viewport 826 wide at 96
  // dpi gives (826 - 32) / 793.7, about 1.0.
  SetZoom((viewport()->width() - 2 * kGap) / pageWidth);
}

void PageView::FitPage() {
  const double pageWidth = 210 / kMmPerInch * logicalDpiX();
  const double pageHeight = 297 / kMmPerInch * logicalDpiX();
  // The smaller factor makes the whole page fit both ways.
  SetZoom(std::min((viewport()->width() - 2 * kGap) / pageWidth, (viewport()->height() - 2 * kGap) / pageHeight));
}

int PageView::CurrentPage() const {
  const int pitch = PageSize().height() + kGap;
  // The page under a point a third of the way down the viewport. With pitch 1139, scroll value
  // 2278 and a viewport 900 high, middle is 2578 and (2578 - 8) / 1139 gives page 2; max(1, pitch)
  // keeps the division off zero.
  const int middle = verticalScrollBar()->value() + viewport()->height() / 3;
  return std::clamp((middle - kGap / 2) / std::max(1, pitch), 0, std::max(0, m_report.PageCount() - 1));
}

void PageView::ShowPage(int page) {
  page = std::clamp(page, 0, std::max(0, m_report.PageCount() - 1));
  // Half a gap stays above the page; the scroll bar clamps the value, so the last pages may stop
  // short of the top.
  verticalScrollBar()->setValue(PageTop(page) - kGap / 2);
  viewport()->update();
}

const QImage& PageView::PageImage(int page) {
  // A linear search over at most kCachedPages entries; a hit moves to the front, so pop_back
  // always drops the oldest picture.
  for (auto it = m_cache.begin(); it != m_cache.end(); ++it)
    if (it->first == page) {
      m_cache.splice(m_cache.begin(), m_cache, it);
      return m_cache.front().second;
    }
  const qreal ratio = devicePixelRatioF();
  const QSize size = PageSize();
  // Allocated in physical pixels with the ratio set, so painting at the logical size fills it
  // sharply on high-dpi screens.
  QImage image(size * ratio, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(ratio);
  image.fill(Qt::white);
  {
    // The painter is scoped to end before the picture is moved into the cache.
    QPainter painter(&image);
    m_report.PaintPage(painter, page, logicalDpiX() * m_zoom);
  }
  // Counts every render, including those repeated after a zoom change.
  ++m_drawn;
  m_cache.emplace_front(page, std::move(image));
  if (m_cache.size() > kCachedPages) m_cache.pop_back();
  return m_cache.front().second;
}

void PageView::paintEvent(QPaintEvent*) {
  QPainter painter(viewport());
  const QSize page = PageSize();
  // The page is centred when the viewport is wider than it, otherwise placed a gap from the left
  // and scrolled sideways.
  const int x0 = std::max(kGap, (viewport()->width() - page.width()) / 2) - horizontalScrollBar()->value();
  const int top = verticalScrollBar()->value();
  const int pitch = page.height() + kGap;
  // The first page that can reach the viewport's top; the loop breaks at the first page starting
  // below its bottom, so only visible pages are rendered.
  const int first = std::max(0, (top - kGap) / std::max(1, pitch));
  for (int i = first; i < m_report.PageCount(); ++i) {
    const int y = PageTop(i) - top;
    if (y > viewport()->height()) break;
    const QRect rect(QPoint(x0, y), page);
    // A shadow offset by 3 pixels, drawn before the page so the page covers all but its edge.
    painter.fillRect(rect.translated(3, 3), QColor(0, 0, 0, 60));
    painter.drawImage(rect.topLeft(), PageImage(i));
  }
}

void PageView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // The ranges and page steps depend on the viewport's size.
  UpdateScrollBars();
}

void PageView::scrollContentsBy(int, int) {
  // The whole viewport is repainted, since pages are placed from the scroll values rather than
  // scrolled pixels.
  viewport()->update();
  const int current = CurrentPage();
  // m_lastCurrent starts at -1, so the first scroll always emits; later ones emit only when the
  // page changes.
  if (current != m_lastCurrent) {
    m_lastCurrent = current;
    emit CurrentPageChanged(current);
  }
}

void PageView::wheelEvent(QWheelEvent* event) {
  if (event->modifiers() & Qt::ControlModifier) {
    // The factors 1.25 and 0.8 are reciprocal, so one step in and one out return to the same zoom
    // unless clamped.
    SetZoom(m_zoom * (event->angleDelta().y() > 0 ? 1.25 : 0.8));
    event->accept();
    return;
  }
  QAbstractScrollArea::wheelEvent(event);
}

void PageView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    // ShowPage clamps, so paging past either end stays on the first or last page.
    case Qt::Key_PageDown: ShowPage(CurrentPage() + 1); break;
    case Qt::Key_PageUp: ShowPage(CurrentPage() - 1); break;
    case Qt::Key_Home: ShowPage(0); break;
    case Qt::Key_End: ShowPage(m_report.PageCount() - 1); break;
    default: QAbstractScrollArea::keyPressEvent(event); return;
  }
  event->accept();
}

// ---------------------------------------------------------------- the window

PreviewDialog::PreviewDialog(const PreparedReport& report, QWidget* parent) : QDialog(parent), m_report(report) {
  setWindowTitle(QStringLiteral("Anteprima di stampa"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(QStringLiteral("toolBar"));
  m_pageView = new PageView(report, this);
  layout->addWidget(m_toolBar);
  layout->addWidget(m_pageView, 1);

  // Tooltips append the shortcut in the platform's own notation; actions without a key get none.
  auto action = [&](const char* name, const QString& icon, const QString& text, const QKeySequence& key) {
    QAction* a = m_toolBar->addAction(QIcon(QStringLiteral(":/icons/") + icon + QStringLiteral(".png")), text);
    a->setObjectName(QString::fromLatin1(name));
    a->setToolTip(key.isEmpty() ? text : text + QStringLiteral(" (") + key.toString(QKeySequence::NativeText) + ')');
    if (!key.isEmpty()) a->setShortcut(key);
    return a;
  };
  m_printAction = action("printAction", QStringLiteral("printer"), QStringLiteral("Stampa"), QKeySequence::Print);
  m_toolBar->addSeparator();
  m_zoomInAction = action("zoomInAction", QStringLiteral("zoom_in"), QStringLiteral("Ingrandisci"), QKeySequence::ZoomIn);
  m_zoomOutAction = action("zoomOutAction", QStringLiteral("zoom_out"), QStringLiteral("Riduci"), QKeySequence::ZoomOut);
  m_fitWidthAction = action("fitWidthAction", QStringLiteral("page_white_width"), QStringLiteral("Adatta alla larghezza"), {});
  m_fitPageAction = action("fitPageAction", QStringLiteral("arrow_out"), QStringLiteral("Pagina intera"), {});
  m_toolBar->addSeparator();
  m_firstPageAction = action("firstPageAction", QStringLiteral("resultset_first"), QStringLiteral("Prima pagina"), {});
  m_previousPageAction =
      action("previousPageAction", QStringLiteral("resultset_previous"), QStringLiteral("Pagina precedente"), {});
  m_pageBox = new QSpinBox(this);
  m_pageBox->setObjectName(QStringLiteral("pageBox"));
  // The range stays at least 1 to 1 even for a report of no pages.
  m_pageBox->setRange(1, std::max(1, report.PageCount()));
  // valueChanged fires once typing ends, not at each digit.
  m_pageBox->setKeyboardTracking(false);
  m_toolBar->addWidget(m_pageBox);
  m_pageCountLabel = new QLabel(QStringLiteral(" di %1 ").arg(report.PageCount()), this);
  m_pageCountLabel->setObjectName(QStringLiteral("pageCountLabel"));
  m_toolBar->addWidget(m_pageCountLabel);
  m_nextPageAction = action("nextPageAction", QStringLiteral("resultset_next"), QStringLiteral("Pagina successiva"), {});
  m_lastPageAction = action("lastPageAction", QStringLiteral("resultset_last"), QStringLiteral("Ultima pagina"), {});
  m_toolBar->addSeparator();
  m_closeAction = action("closeAction", QStringLiteral("door_out"), QStringLiteral("Chiudi"), {});

  connect(m_printAction, &QAction::triggered, this, &PreviewDialog::OnPrint);
  connect(m_zoomInAction, &QAction::triggered, this, [this] { m_pageView->SetZoom(m_pageView->zoom() * 1.25); });
  connect(m_zoomOutAction, &QAction::triggered, this, [this] { m_pageView->SetZoom(m_pageView->zoom() * 0.8); });
  connect(m_fitWidthAction, &QAction::triggered, m_pageView, &PageView::FitWidth);
  connect(m_fitPageAction, &QAction::triggered, m_pageView, &PageView::FitPage);
  connect(m_firstPageAction, &QAction::triggered, this, [this] { m_pageView->ShowPage(0); });
  connect(m_previousPageAction, &QAction::triggered, this,
          [this] { m_pageView->ShowPage(m_pageView->CurrentPage() - 1); });
  connect(m_nextPageAction, &QAction::triggered, this, [this] { m_pageView->ShowPage(m_pageView->CurrentPage() + 1); });
  connect(m_lastPageAction, &QAction::triggered, this, [this] { m_pageView->ShowPage(m_report.PageCount() - 1); });
  connect(m_closeAction, &QAction::triggered, this, &QDialog::accept);
  connect(m_pageBox, &QSpinBox::valueChanged, this, &PreviewDialog::OnPageBoxChanged);
  connect(m_pageView, &PageView::CurrentPageChanged, this, &PreviewDialog::OnCurrentPageChanged);
  m_pageView->setFocus();
}

void PreviewDialog::OnPageBoxChanged(int value) {
  // A value naming the page already in view leaves the scroll position alone instead of snapping
  // to that page's top.
  if (m_pageView->CurrentPage() != value - 1) m_pageView->ShowPage(value - 1);
}

void PreviewDialog::OnCurrentPageChanged(int page) {
  // Blocked so that a page change from scrolling does not come back through OnPageBoxChanged and
  // snap the view.
  const QSignalBlocker block(m_pageBox);
  m_pageBox->setValue(page + 1);
}

void PreviewDialog::OnPrint() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);
  // Full page puts the painter's origin at the paper's corner, as PrintTo expects.
  printer.setFullPage(true);
  printer.setFromTo(1, m_report.PageCount());
  QPrintDialog dialog(&printer, this);
  dialog.setMinMax(1, m_report.PageCount());
  if (dialog.exec() != QDialog::Accepted) return;
  // Without a chosen range, 1 and 0 ask PrintTo for every page; the result is not checked and no
  // progress is reported.
  const bool range = printer.printRange() == QPrinter::PageRange;
  (void)m_report.PrintTo(&printer, nullptr, {}, range ? printer.fromPage() : 1, range ? printer.toPage() : 0);
}

}  // namespace cm::report
