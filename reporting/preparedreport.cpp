/*
 * Lays a report out from a template and its data, and paints the pages to a paged device or an
 * image. PrepareReport renders the template's body, turns page-background markers into anchors,
 * and measures the header and footer to fix the body's area. It then either cuts the body into
 * flowing text pieces and list tables that Paginate places page by page, or lets one QTextDocument
 * paginate itself. PaintPage draws a page's background, header, body slice or placements, and
 * footer, scaled from the layout resolution to the device's. ImageStore finds pictures, caches
 * every load including failures, and hands back an empty frame for those it cannot read.
 */
#include "reporting/preparedreport.h"

#include "common/picturepath.h"

#include <QAbstractTextDocumentLayout>
#include <QFileInfo>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QRegularExpression>
#include <cstring>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QUrl>

namespace cm::report {

namespace {

// Every layout length is in pixels at kDpi; Mm converts millimetres, so Mm(25.4) is exactly kDpi
// pixels and the page is the A4 sheet.
constexpr qreal kDpi = PreparedReport::kLayoutDpi;
constexpr qreal Mm(qreal mm) { return mm * kDpi / 25.4; }
constexpr qreal kPageWidth = Mm(210);
constexpr qreal kPageHeight = Mm(297);
constexpr qreal kMargin = Mm(12);
constexpr qreal kGap = Mm(3);
constexpr qreal kBodyWidth = kPageWidth - 2 * kMargin;
// 64 << 20 bytes is 64 MiB, the largest picture file read.
constexpr qint64 kMaxPictureBytes = 64 << 20;
// A background anchor is named this prefix followed by the marker's index, e.g. "cmsfondo0".
const QString kBackgroundAnchor = QStringLiteral("cmsfondo");
// Where a running part's page number goes until the page is painted: two
// private-use characters no table or template holds.
const QString kPageMarker = QString(QChar(0xE000)) + QChar(0xE001);

// "&amp;" goes last so that an escaped entity stays one level escaped: "&amp;lt;" becomes "&lt;",
// not "<".
QString Unescape(QString s) {
  s.replace(QLatin1String("&quot;"), QLatin1String("\""));
  s.replace(QLatin1String("&#39;"), QLatin1String("'"));
  s.replace(QLatin1String("&apos;"), QLatin1String("'"));
  s.replace(QLatin1String("&lt;"), QLatin1String("<"));
  s.replace(QLatin1String("&gt;"), QLatin1String(">"));
  s.replace(QLatin1String("&amp;"), QLatin1String("&"));
  return s;
}

// A 1×1 image serves only as the layout paint device; its dots per metre (kDpi / 0.0254) make text
// measure at kDpi.
std::unique_ptr<QImage> LayoutDevice() {
  auto img = std::make_unique<QImage>(1, 1, QImage::Format_ARGB32);
  const int dpm = qRound(kDpi / 0.0254);
  img->setDotsPerMeterX(dpm);
  img->setDotsPerMeterY(dpm);
  return img;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Calls found(n, y) for each page-background anchor n in doc, y the top of
// its line in the document.
template <class F>
void ForEachBackgroundAnchor(QTextDocument& doc, size_t count, F found) {
  // y is the block's top plus the line's offset within the block; names with no number, or a
  // number outside 0..count-1, are skipped.
  QAbstractTextDocumentLayout* layout = doc.documentLayout();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto f = b.begin(); !f.atEnd(); ++f) {
      const QTextFragment frag = f.fragment();
      for (const QString& name : frag.charFormat().anchorNames()) {
        if (!name.startsWith(kBackgroundAnchor)) continue;
        bool ok = false;
        const int n = name.mid(kBackgroundAnchor.size()).toInt(&ok);
        if (!ok || n < 0 || n >= int(count)) continue;
        qreal y = layout->blockBoundingRect(b).top();
        if (QTextLayout* tl = b.layout()) {
          const QTextLine line = tl->lineForTextPosition(frag.position() - b.position());
          if (line.isValid()) y += line.y();
        }
        found(n, y);
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------- pictures

ImageStore::ImageStore(QString programDir) : m_dir(std::move(programDir)) {}

// Returns an empty string only when FindPictureFile finds nothing and there are no candidates;
// otherwise the first candidate is used even if no file is there.
QString ImageStore::Resolve(const QString& path) const {
  // The same places the race editor looks in: relative to the program
  // folder, and a value from the root first inside the program folder, then
  // as the absolute path it spells.
  const std::string stored = path.toStdString();
  const std::string dir = m_dir.toStdString();
  std::string file = FindPictureFile(stored, dir);
  if (file.empty()) {
    const std::vector<std::string> candidates = PictureCandidates(stored, dir);
    if (candidates.empty()) return {};
    file = candidates.front();
  }
  return QString::fromStdString(file);
}

// Load returns the empty frame for failures, which is not null, so readability is read from the
// cache entry that Load just filled.
bool ImageStore::Readable(const QString& path) {
  (void)Load(path);
  return !m_cache.value(Resolve(path)).isNull();
}

// Results are cached by resolved path, null images included, so a missing or oversized file is
// checked once.
QImage ImageStore::Load(const QString& path) {
  const QString file = Resolve(path);
  auto it = m_cache.find(file);
  if (it == m_cache.end()) {
    QImage img;
    const QFileInfo info(file);
    // Only regular files: a device or a folder named in a table is not read.
    if (!file.isEmpty() && info.isFile() && info.size() <= kMaxPictureBytes) {
      QImageReader reader(file);
      reader.setAutoTransform(true);
      img = reader.read();
    }
    it = m_cache.insert(file, img);
  }
  return it->isNull() ? EmptyFrame() : *it;
}

// A 300×100 grey-outlined placeholder drawn in place of any picture that cannot be read.
QImage ImageStore::EmptyFrame() {
  // A clear margin around the line: scaled up, the picture's edge pixels
  // bleed, and a clear edge bleeds nothing onto the next page or line.
  QImage img(300, 100, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setPen(QPen(QColor(170, 170, 170), 2));
  p.drawRect(QRectF(4, 4, 292, 92));
  return img;
}

// ---------------------------------------------------------------- the prepared report

PreparedReport::PreparedReport(std::shared_ptr<ImageStore> images)
    : m_images(std::move(images)), m_layoutDevice(LayoutDevice()) {}

PreparedReport::~PreparedReport() = default;

// With one document its plain text; with pieces, each piece's text joined by a newline where the
// previous one does not already end in one.
QString PreparedReport::BodyText() const {
  if (m_body) return m_body->toPlainText();
  QString text;
  for (const Piece& p : m_pieces) {
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) text += QLatin1Char('\n');
    text += p.flow ? p.flow->toPlainText() : p.table->PlainText();
  }
  return text;
}

// An empty part measures 0, which later means no gap is reserved for it.
qreal PreparedReport::PartHeight(const std::string& html) const {
  if (html.empty()) return 0;
  const std::unique_ptr<QTextDocument> doc = m_documents->Make(Q(html));
  doc->setTextWidth(kBodyWidth);
  return doc->documentLayout()->documentSize().height();
}

// The first call builds the document and records where each marker is; each call then overwrites
// the text at those places with the number. Example: markers at 10 and 30, length 2, number "123":
// the first becomes length 3 and the second moves to 31.
QTextDocument* PreparedReport::NumberedDocument(NumberedPart& part, int number) const {
  if (!part.doc) {
    part.doc = m_documents->Make(Q(part.marked));
    part.doc->setTextWidth(kBodyWidth);
    for (QTextCursor c = part.doc->find(kPageMarker); !c.isNull(); c = part.doc->find(kPageMarker, c)) {
      part.at.push_back(c.selectionStart());
      part.length.push_back(c.selectionEnd() - c.selectionStart());
    }
  }
  const QString text = QString::number(number);
  int shift = 0;
  for (size_t k = 0; k < part.at.size(); ++k) {
    part.at[k] += shift;
    QTextCursor c(part.doc.get());
    // A cursor's charFormat is that of the character before it, so position at + 1 gives the
    // format of the marker's first character.
    c.setPosition(part.at[k] + 1);
    const QTextCharFormat format = c.charFormat();  // the number's own, not the text's before it
    c.setPosition(part.at[k]);
    c.setPosition(part.at[k] + part.length[k], QTextCursor::KeepAnchor);
    c.insertText(text, format);
    shift += int(text.size()) - part.length[k];
    part.length[k] = int(text.size());
  }
  return part.doc.get();
}

void PreparedReport::PaintPart(QPainter& painter, const std::string& html, NumberedPart& numbered, int page,
                               qreal top, qreal height) const {
  // An empty part or a part with no height draws nothing.
  if (html.empty() || height <= 0) return;
  QTextDocument* doc = nullptr;
  if (!numbered.marked.empty()) {
    doc = NumberedDocument(numbered, page + 1);
  } else {
    // A running part the same on every page is laid out once and kept (a
    // few, for parts that change otherwise).
    auto it = m_partDocuments.find(html);
    if (it == m_partDocuments.end()) {
      // At most 8 laid-out parts are kept; the cache is emptied as a whole when full.
      if (m_partDocuments.size() >= 8) m_partDocuments.clear();
      std::unique_ptr<QTextDocument> made = m_documents->Make(Q(html));
      made->setTextWidth(kBodyWidth);
      it = m_partDocuments.emplace(html, std::move(made)).first;
    }
    doc = it->second.get();
  }
  painter.save();
  painter.translate(kMargin, top);
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = QRectF(0, 0, kBodyWidth, height);
  ctx.palette.setColor(QPalette::Text, Qt::black);
  painter.setClipRect(ctx.clip);
  doc->documentLayout()->draw(&painter, ctx);
  painter.restore();
}

// Pages outside 0..m_pages-1 are ignored; the scale maps layout pixels to device pixels, so a dpi
// of twice kDpi draws everything twice as large.
void PreparedReport::PaintPage(QPainter& painter, int page, qreal dpi) const {
  if (page < 0 || page >= m_pages) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.scale(dpi / kDpi, dpi / kDpi);

  // The picture fits the body area keeping its aspect ratio, centred across and aligned to the
  // area's top.
  if (auto bg = m_backgrounds.find(page); bg != m_backgrounds.end() && m_images->Readable(bg->second)) {
    const QImage img = m_images->Load(bg->second);
    const QRectF area(kMargin, kMargin, kBodyWidth, kPageHeight - 2 * kMargin);
    QSizeF size = QSizeF(img.size()).scaled(area.size(), Qt::KeepAspectRatio);
    painter.drawImage(QRectF(QPointF(area.left() + (area.width() - size.width()) / 2, area.top()), size), img);
  }

  PaintPart(painter, m_headers[page], m_numberedHeader, page, kMargin, m_headerHeight);

  if (m_body) {
    painter.save();
    // Page n shows the document band n*m_bodyHeight..(n+1)*m_bodyHeight; shifting up by that
    // offset puts the band's top at m_bodyTop, and the clip drops the rest.
    painter.translate(kMargin, m_bodyTop - page * m_bodyHeight);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(0, page * m_bodyHeight, kBodyWidth, m_bodyHeight);
    ctx.palette.setColor(QPalette::Text, Qt::black);
    painter.setClipRect(ctx.clip);
    m_body->documentLayout()->draw(&painter, ctx);
    painter.restore();
  }

  if (!m_placements.empty()) {
    painter.save();
    painter.setClipRect(QRectF(kMargin, m_bodyTop, kBodyWidth, m_bodyHeight));
    for (const Placement& at : m_placements[page]) {
      const Piece& piece = m_pieces[at.piece];
      painter.save();
      if (piece.flow) {
        // Shifted so that document y at.top lands at m_bodyTop + at.y; the clip keeps only
        // at.height of it.
        painter.translate(kMargin, m_bodyTop + at.y - at.top);
        QAbstractTextDocumentLayout::PaintContext ctx;
        ctx.clip = QRectF(0, at.top, kBodyWidth, at.height);
        ctx.palette.setColor(QPalette::Text, Qt::black);
        painter.setClipRect(ctx.clip, Qt::IntersectClip);
        piece.flow->documentLayout()->draw(&painter, ctx);
      } else {
        painter.translate(kMargin, m_bodyTop);
        (void)piece.table->Paint(painter, at.y, at.first, at.last, true);
      }
      painter.restore();
    }
    painter.restore();
  }

  PaintPart(painter, m_footers[page], m_numberedFooter, page, kPageHeight - kMargin - m_footerHeight,
            m_footerHeight);
  painter.restore();
}

// Returns false when no table in the body qualifies, leaving the caller to lay the body out as one
// document; returns true also when progress asks to stop.
bool PreparedReport::LayOutPieces(const std::string& text, const std::vector<QString>& backgrounds,
                                  ReportProgress* progress) {
  std::string bodyTag;
  const std::vector<BodyPiece> split = SplitAtTables(text, &bodyTag);
  if (std::none_of(split.begin(), split.end(), [](const BodyPiece& p) { return p.table; })) return false;
  m_listStyles = std::make_unique<ListStyles>(*m_documents, Q(bodyTag));

  // Tables that do not qualify flow with the text around them.
  std::vector<Piece> pieces;
  std::string flow;
  bool firstFlow = true;
  // Empty flow makes no piece, and flow that ShowsNothing is dropped; firstFlow still turns false
  // either way.
  auto flushFlow = [&] {
    if (flow.empty()) return;
    if (!ShowsNothing(flow)) {
      Piece p;
      // The body's own tag carries its attributes into every piece after the first.
      const QString prefix = firstFlow ? QString() : QStringLiteral("<html>") + Q(bodyTag);
      p.flow = m_documents->Make(prefix + Q(flow));
      p.flow->setTextWidth(kBodyWidth);
      p.height = p.flow->documentLayout()->documentSize().height();
      QAbstractTextDocumentLayout* layout = p.flow->documentLayout();
      // Its lines, where it may be cut, and its forced page breaks.
      for (QTextBlock b = p.flow->begin(); b.isValid(); b = b.next()) {
        const QRectF r = layout->blockBoundingRect(b);
        if (QTextLayout* tl = b.layout())
          for (int k = 0; k < tl->lineCount(); ++k) {
            const QTextLine line = tl->lineAt(k);
            p.lines.push_back({r.top() + line.y(), r.top() + line.y() + line.height()});
          }
        const auto policy = b.blockFormat().pageBreakPolicy();
        if (policy & QTextFormat::PageBreak_AlwaysBefore) p.breaks.push_back(r.top());
        if (policy & QTextFormat::PageBreak_AlwaysAfter) p.breaks.push_back(r.bottom());
      }
      // Frames are walked as a stack, so nested frames' breaks are collected too.
      QList<QTextFrame*> frames = p.flow->rootFrame()->childFrames();
      while (!frames.isEmpty()) {
        QTextFrame* f = frames.takeLast();
        const auto policy = f->frameFormat().pageBreakPolicy();
        const QRectF r = layout->frameBoundingRect(f);
        if (policy & QTextFormat::PageBreak_AlwaysBefore) p.breaks.push_back(r.top());
        if (policy & QTextFormat::PageBreak_AlwaysAfter) p.breaks.push_back(r.bottom());
        frames.append(f->childFrames());
      }
      std::sort(p.breaks.begin(), p.breaks.end());
      std::sort(p.lines.begin(), p.lines.end());
      qreal lowest = 0;
      for (const auto& l : p.lines) p.bottomsUpTo.push_back(lowest = std::max(lowest, l.second));
      pieces.push_back(std::move(p));
    }
    firstFlow = false;
    flow.clear();
  };
  size_t tables = 0;
  for (const BodyPiece& bp : split) {
    if (bp.table) {
      // A table that fails to parse or lay out at body width is appended to the surrounding flow
      // as plain HTML.
      std::unique_ptr<ListTable> table = ListTable::Parse(bp.html, *m_listStyles);
      if (table && table->Layout(kBodyWidth)) {
        flushFlow();
        Piece p;
        p.table = std::move(table);
        pieces.push_back(std::move(p));
        // Progress is reported every 64 tables; a stop returns true at once.
        if (++tables % 64 == 0 && progress && !progress->Step(StageLayout(), 0)) return true;
        continue;
      }
    }
    flow.append(bp.html);
  }
  flushFlow();
  // Every table fell back to flow: the styles are dropped and the caller lays out one document.
  if (tables == 0) {
    m_listStyles.reset();
    return false;
  }
  m_pieces = std::move(pieces);
  Paginate(progress);
  if (Stopped(progress)) return true;
  m_pages = int(m_placements.size());

  // Page backgrounds: the page on which each marker's anchor falls.
  if (!backgrounds.empty()) {
    // A marker belongs to every page whose placement of its piece covers y, allowing 1 pixel above
    // and a height of at least 1; emplace keeps the first background a page gets.
    for (size_t pi = 0; pi < m_pieces.size(); ++pi) {
      const Piece& piece = m_pieces[pi];
      if (!piece.flow) continue;
      ForEachBackgroundAnchor(*piece.flow, backgrounds.size(), [&](int n, qreal y) {
        for (int page = 0; page < m_pages; ++page)
          for (const Placement& at : m_placements[page])
            if (at.piece == pi && y + 1 >= at.top && y < at.top + std::max<qreal>(at.height, 1))
              m_backgrounds.emplace(page, backgrounds[n]);
      });
    }
  }
  return true;
}

// Returns from when no clean cut exists. Example with lines (0,10),(5,30),(12,20), from 0, limit
// 25: bottom 30 is past the limit, cut 20 is crossed by the line ending at 30, cut 10 likewise, so
// 0 is returned.
qreal PreparedReport::CutBefore(const Piece& piece, qreal from, qreal limit) const {
  // The lowest line bottom at or above limit that no line crosses.
  const auto& lines = piece.lines;
  for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
    const qreal cut = it->second;
    if (cut > limit + 0.5) continue;
    if (cut <= from + 0.5) break;
    // Every line starting above the cut must end by it.
    const auto first = std::lower_bound(lines.begin(), lines.end(), std::make_pair(cut, qreal(-1e18)));
    // first is the first line starting at or below cut; every line before it must end by cut,
    // checked via bottomsUpTo in one lookup.
    if (first == lines.begin() || piece.bottomsUpTo[size_t(first - lines.begin()) - 1] <= cut + 0.5) return cut;
  }
  return from;
}

// y is the height already used on the last page; m_placements holds one list of placements per
// page and starts with one empty page.
void PreparedReport::Paginate(ReportProgress* progress) {
  m_placements.assign(1, {});
  qreal y = 0;
  const qreal page = m_bodyHeight;
  auto newPage = [&] {
    m_placements.emplace_back();
    y = 0;
    if (m_placements.size() % 32 == 0 && progress) (void)progress->Step(StageLayout(), int(m_placements.size()));
  };
  for (size_t pi = 0; pi < m_pieces.size() && !Stopped(progress); ++pi) {
    Piece& piece = m_pieces[pi];
    if (piece.flow) {
      qreal top = 0;
      const qreal h = piece.height;
      // A heading that would end a page keeps with the first rows of its table.
      if (pi + 1 < m_pieces.size() && m_pieces[pi + 1].table && y > 0) {
        const ListTable& t = *m_pieces[pi + 1].table;
        const size_t firstRow = size_t(t.headerRows());
        const qreal need = h + t.style().topMargin + t.FragmentHeight(firstRow, firstRow + 1, true);
        if (y + h <= page && y + need > page && need <= page) newPage();
      }
      size_t nextBreak = 0;
      while (top < h - 0.5) {
        // A forced break: what comes before it ends this page.
        while (nextBreak < piece.breaks.size() && piece.breaks[nextBreak] <= top + 0.5) {
          if (y > 0 || !m_placements.back().empty()) newPage();
          ++nextBreak;
        }
        // A break that falls within the room left: the text up to it fills this page and the rest
        // goes on.
        if (nextBreak < piece.breaks.size() && piece.breaks[nextBreak] - top <= page - y) {
          const qreal cut = piece.breaks[nextBreak++];
          m_placements.back().push_back(Placement{pi, y, top, cut - top});
          top = cut;
          newPage();
          continue;
        }
        const qreal rest = h - top;
        const qreal room = page - y;
        if (rest <= room) {
          m_placements.back().push_back(Placement{pi, y, top, rest});
          y += rest;
          break;
        }
        // A short piece moves whole to the next page; a long one is cut
        // between lines.
        if (y > 0 && rest <= page / 3) {
          newPage();
          continue;
        }
        qreal cut = CutBefore(piece, top, top + room);
        // No clean cut: try a fresh page; on a page already empty the line is cut at the page's
        // height.
        if (cut <= top + 0.5) {
          if (y > 0) {
            newPage();
            continue;
          }
          cut = top + room;  // a line taller than the page
        }
        m_placements.back().push_back(Placement{pi, y, top, cut - top});
        top = cut;
        newPage();
      }
      continue;
    }
    const ListTable& t = *piece.table;
    const size_t headers = size_t(t.headerRows()), rows = t.rows().size();
    // A table's own top margin is only added below something already on the page.
    if (t.style().breakBefore && (y > 0 || !m_placements.back().empty())) newPage();
    if (y > 0) y += t.style().topMargin;
    size_t next = headers;
    // do/while gives a table with no body rows one placement too.
    do {
      size_t last = next;
      qreal h = t.FragmentHeight(next, last, true);
      while (last < rows) {
        const qreal more = t.rows()[last].height + t.style().spacing;
        // Rows are added while they fit; on an empty page the first row is taken even if taller
        // than the page, so it stands alone.
        if (y + h + more > page && (last > next || y > 0)) break;
        h += more;
        ++last;
      }
      // Nothing fits below what is already on the page: start a fresh page and try again.
      if (last == next && next < rows) {  // not even one row fits below what is there
        newPage();
        continue;
      }
      m_placements.back().push_back(Placement{pi, y, 0, 0, next, last});
      y += h;
      next = last;
      if (next < rows) newPage();
    } while (next < rows && !Stopped(progress));
    y += t.style().bottomMargin;
    if (t.style().breakAfter && pi + 1 < m_pieces.size()) newPage();
  }
}

// from and to are 1-based and inclusive; to <= 0 means the last page. Example: from 3, to 2 gives
// first 2, last 3, so only page 3 prints.
bool PreparedReport::PrintTo(QPagedPaintDevice* device, ReportProgress* progress, const QString& stage, int from,
                             int to) const {
  if (progress && !progress->Step(stage, 0)) return false;
  const int first = std::clamp(from, 1, m_pages) - 1;
  const int last = to <= 0 ? m_pages : std::clamp(to, first + 1, m_pages);
  QPainter painter;
  if (!painter.begin(device)) return false;
  // The X resolution is used for both axes.
  const qreal dpi = device->logicalDpiX();
  for (int i = first; i < last; ++i) {
    if (i > first && !device->newPage()) return false;
    PaintPage(painter, i, dpi);
    if (progress && !progress->Step(stage, i - first + 1)) {
      painter.end();
      return false;
    }
  }
  return painter.end();
}

// A white image of the whole page at dpi, its size the page's scaled from kDpi.
QImage PreparedReport::PageImage(int page, qreal dpi) const {
  const QSize size(qRound(kPageWidth * dpi / kDpi), qRound(kPageHeight * dpi / kDpi));
  QImage img(size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::white);
  QPainter painter(&img);
  PaintPage(painter, page, dpi);
  return img;
}

// Returns nullptr with *error set when the template or its body is faulty, and nullptr with *error
// empty when progress asks to stop.
std::unique_ptr<PreparedReport> PrepareReport(const std::string& templateText, ReportSnapshot& snapshot,
                                              const SharedValues& values, std::shared_ptr<ImageStore> images,
                                              std::string* error, ReportProgress* progress) {
  auto stopped = [&](const QString& stage, int pages) {
    if (!progress || progress->Step(stage, pages)) return false;
    error->clear();
    return true;
  };
  if (stopped(StageReading(), 0)) return nullptr;
  if (std::string err = TemplateError(templateText); !err.empty()) {
    *error = err;
    return nullptr;
  }
  const TemplateParts parts = SplitTemplate(templateText);

  std::set<std::string> problems;
  const Directives directives = ParseDirectives(templateText);
  const Data root = BuildData(templateText, snapshot, values, directives, &problems);

  if (stopped(StageLayout(), 0)) return nullptr;
  auto report = std::make_unique<PreparedReport>(images);
  // m_documents must exist before any part is measured or laid out; it measures on the layout
  // device.
  report->m_documents = std::make_unique<ReportDocuments>(report->m_layoutDevice.get(), Q(parts.style), images);

  std::string body;
  std::string err;
  if (!Render(parts.body, {&root}, &body, &problems, &err)) {
    *error = err;
    return nullptr;
  }
  // Page backgrounds: each marker "<!-- SFONDO:file -->" (letter case and
  // blanks aside) becomes an anchor whose page is found after layout.
  std::vector<QString> backgrounds;
  {
    std::string out;
    size_t last = 0;
    // Blanks after "<!--" are skipped and the next 7 bytes compared ignoring case. Example: "<!--
    // sfondo: a&amp;b.png -->" becomes anchor cmsfondo0, and backgrounds[0] is "a&b.png".
    for (size_t at = body.find("<!--"); at != std::string::npos; at = body.find("<!--", at + 1)) {
      size_t p = at + 4;
      while (p < body.size() && std::strchr(" \t\r\n\f\v", body[p]) && body[p]) ++p;
      if (body.size() - p < 7 || QByteArray(body.data() + p, 7).toUpper() != "SFONDO:") continue;
      const size_t end = body.find("-->", p + 7);
      if (end == std::string::npos) break;
      out.append(body, last, at - last);
      // The zero-width space gives the anchor a character, hence a line and a position in the
      // layout.
      out += "<a name=\"" + kBackgroundAnchor.toStdString() + std::to_string(backgrounds.size()) + "\">&#8203;</a>";
      backgrounds.push_back(Unescape(Q(body.substr(p + 7, end - p - 7)).trimmed()));
      last = end + 3;
      // The next search starts right after this marker's "-->", so markers never overlap.
      at = end + 2;
    }
    // Only when a marker was found is the body rebuilt; otherwise it stays as rendered.
    if (!backgrounds.empty()) {
      out.append(body, last, std::string::npos);
      body = std::move(out);
    }
  }

  // The header and footer are measured with the widest page numbers they can show.
  auto renderPart = [&](const std::string& part, const std::string& page, const std::string& pages,
                        std::set<std::string>* unknown) {
    // PAGINA and PAGINE are looked up before the report's data.
    Data numbers;
    numbers.Set("PAGINA", page);
    numbers.Set("PAGINE", pages);
    std::string out;
    std::string e;
    (void)Render(part, {&numbers, &root}, &out, unknown, &e);
    return out;
  };
  // Measured with 9999 in both places so that no real page number needs more room.
  report->m_headerHeight = report->PartHeight(renderPart(parts.header, "9999", "9999", &problems));
  report->m_footerHeight = report->PartHeight(renderPart(parts.footer, "9999", "9999", &problems));
  // The body starts below the margin, plus the header and a gap only when the header has height.
  report->m_bodyTop = kMargin + (report->m_headerHeight > 0 ? report->m_headerHeight + kGap : 0);
  const qreal bodyBottom = kPageHeight - kMargin - (report->m_footerHeight > 0 ? report->m_footerHeight + kGap : 0);
  // A header and footer that leave almost no room still leave a quarter of the page.
  report->m_bodyHeight = std::max(bodyBottom - report->m_bodyTop, kPageHeight / 4);

  if (report->LayOutPieces(body, backgrounds, progress)) {
    if (stopped(StageLayout(), report->m_pages)) return nullptr;
  } else {
    // No list table qualified: the whole body is one document that paginates itself at the body's
    // size.
    report->m_body = report->m_documents->Make(Q(body));
    if (stopped(StageLayout(), 0)) return nullptr;
    report->m_body->setPageSize(QSizeF(kBodyWidth, report->m_bodyHeight));
    report->m_pages = std::max(1, report->m_body->pageCount());
    if (stopped(StageLayout(), report->m_pages)) return nullptr;

    if (!backgrounds.empty()) {
      ForEachBackgroundAnchor(*report->m_body, backgrounds.size(), [&](int n, qreal y) {
        // The layout keeps positions in 1/64 units: a page's first line may
        // sit a hair above the page's exact top.
        const int page = std::clamp(int((y + 1) / report->m_bodyHeight), 0, report->m_pages - 1);
        report->m_backgrounds.emplace(page, backgrounds[n]);
      });
    }
  }

  const std::string pages = std::to_string(report->m_pages);
  // Each page's header and footer are rendered with its real number and the total.
  for (int i = 0; i < report->m_pages; ++i) {
    report->m_headers.push_back(renderPart(parts.header, std::to_string(i + 1), pages, nullptr));
    report->m_footers.push_back(renderPart(parts.footer, std::to_string(i + 1), pages, nullptr));
  }
  // A part that differs from page to page only where PAGINA stands is laid
  // out once and numbered page by page.
  auto numbered = [&](const std::string& part, const std::vector<std::string>& perPage, PreparedReport::NumberedPart* out) {
    const std::string marker = kPageMarker.toStdString();
    const std::string marked = renderPart(part, marker, pages, nullptr);
    if (marked.find(marker) == std::string::npos) return;
    for (size_t i = 0; i < perPage.size(); ++i) {
      std::string page = marked;
      const std::string number = std::to_string(i + 1);
      // The search resumes after the number just written in.
      for (size_t at = page.find(marker); at != std::string::npos; at = page.find(marker, at + number.size()))
        page.replace(at, marker.size(), number);
      if (page != perPage[i]) return;
    }
    out->marked = marked;
  };
  numbered(parts.header, report->m_headers, &report->m_numberedHeader);
  numbered(parts.footer, report->m_footers, &report->m_numberedFooter);
  // The problems come out sorted and without duplicates, since they were gathered in a set.
  report->m_problems.assign(problems.begin(), problems.end());
  return report;
}

}  // namespace cm::report
