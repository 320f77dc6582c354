#pragma once
// A report rendered from its template and laid out on A4 pages: the body's
// list tables laid out by ListTable and the text around them by
// QTextDocument, paginated here (a body without list tables is one
// QTextDocument that paginates itself), a running header and footer rendered
// for each page (with its number and the page count), page backgrounds,
// pictures. One layout serves the preview, the printer, the PDF and the
// designer.
//
// Template conventions beyond the data contract (reportdata.h):
//   <!--INTESTAZIONE-->...<!--/INTESTAZIONE-->  running header, top of each page
//   <!--PIEDE-->...<!--/PIEDE-->                running footer, bottom of each page
//   <!--SFONDO:path-->                          a picture drawn behind the
//                                               page on which the marker falls,
//                                               scaled to the page's text area
//   <img src="path" width=".." height="..">     a picture from a file; sizes
//                                               in CSS pixels (96 per inch)
// Font sizes belong in points (pt): pixel sizes would follow the layout's
// 600 dots per inch.

#include <QImage>
#include <QHash>
#include <QString>
#include <QTextDocument>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "reporting/listtable.h"
#include "reporting/reportdocuments.h"
#include "reporting/reportdata.h"
#include "reporting/reportprogress.h"

class QPagedPaintDevice;
class QPainter;

namespace cm::report {

// Pictures named by path in a report: read from local files only (nothing
// is run or fetched), each once per print action. A path that cannot be
// read as a picture gives an empty frame instead of an error.
class ImageStore {
 public:
  // Relative paths are taken from programDir.
  explicit ImageStore(QString programDir);
  // The picture, or EmptyFrame() when the file is missing or unreadable.
  QImage Load(const QString& path);
  // Whether path names a readable picture.
  bool Readable(const QString& path);
  // A light grey frame, 300 x 100 CSS pixels, transparent inside.
  static QImage EmptyFrame();
  QString Resolve(const QString& path) const;

 private:
  QString m_dir;
  QHash<QString, QImage> m_cache;  // resolved path -> picture (null: unreadable)
};

class PreparedReport {
 public:
  static constexpr qreal kLayoutDpi = 600;

  PreparedReport(std::shared_ptr<ImageStore> images);
  ~PreparedReport();
  PreparedReport(const PreparedReport&) = delete;
  PreparedReport& operator=(const PreparedReport&) = delete;

  int PageCount() const { return m_pages; }
  // How many times the template's style sheet was parsed for this report
  // (once: every document of the report is made from it, see
  // reportdocuments.h).
  int StyleSheetParses() const { return m_documents ? m_documents->StyleSheetParses() : 0; }
  // Names the template used that resolve to nothing, and directives it could
  // not apply, sorted.
  const std::vector<std::string>& Problems() const { return m_problems; }
  // The body's text, for checks.
  QString BodyText() const;
  // The header (or footer) HTML rendered for page (0-based).
  const std::string& HeaderHtml(int page) const { return m_headers[page]; }
  const std::string& FooterHtml(int page) const { return m_footers[page]; }

  // Paints page (0-based) with the page's top-left corner at the painter's
  // origin, on a device of dpi dots per inch.
  void PaintPage(QPainter& painter, int page, qreal dpi) const;
  // Every page (or pages from..to, counted from 1) onto a paged device
  // (printer, PDF writer) whose origin is the paper's corner, reporting each
  // page to progress (may be null) under stage. False when the device cannot
  // be painted on or progress was asked to stop.
  bool PrintTo(QPagedPaintDevice* device, ReportProgress* progress = nullptr, const QString& stage = {}, int from = 1,
               int to = 0) const;
  // A page as a picture (the designer's live view).
  QImage PageImage(int page, qreal dpi) const;

 private:
  friend std::unique_ptr<PreparedReport> PrepareReport(const std::string&, ReportSnapshot&, const SharedValues&,
                                                       std::shared_ptr<ImageStore>, std::string*, ReportProgress*);
  // A running part whose pages differ only in their number: laid out once
  // with a marker where the number stands, the number put in for each page.
  struct NumberedPart {
    std::string marked;  // the part's HTML with the marker for PAGINA; empty: not numbered so
    std::unique_ptr<QTextDocument> doc;
    std::vector<int> at, length;  // where the numbers stand in doc
  };
  void PaintPart(QPainter& painter, const std::string& html, NumberedPart& numbered, int page, qreal top,
                 qreal height) const;
  QTextDocument* NumberedDocument(NumberedPart& part, int number) const;
  qreal PartHeight(const std::string& html) const;
  // Lays the body out as a run of flowing pieces (QTextDocument) and list
  // tables (ListTable), paginated here. False when the body has no list
  // table; the whole body is then one QTextDocument that paginates itself.
  bool LayOutPieces(const std::string& html, const std::vector<QString>& backgrounds, ReportProgress* progress);
  void Paginate(ReportProgress* progress);

  // A piece of the body: flowing text or a list table.
  struct Piece {
    std::unique_ptr<QTextDocument> flow;
    std::unique_ptr<ListTable> table;
    qreal height = 0;  // of a flow
    std::vector<std::pair<qreal, qreal>> lines;  // a flow's lines (top, bottom), by top
    std::vector<qreal> bottomsUpTo;              // the lowest bottom among lines[0..i]
    std::vector<qreal> breaks;                   // a flow's forced page breaks, by position
  };
  // What a page shows of a piece, at y from the body's top.
  struct Placement {
    size_t piece;
    qreal y;
    qreal top = 0, height = 0;            // a flow's slice
    size_t first = 0, last = 0;           // a table's rows
  };
  qreal CutBefore(const Piece& piece, qreal from, qreal limit) const;

  std::shared_ptr<ImageStore> m_images;
  std::unique_ptr<QImage> m_layoutDevice;  // declared before the documents laid out on it
  std::unique_ptr<ReportDocuments> m_documents;  // declared before the documents made by it
  std::unique_ptr<QTextDocument> m_body;
  std::unique_ptr<ListStyles> m_listStyles;  // declared before the tables that use it
  std::vector<Piece> m_pieces;
  std::vector<std::vector<Placement>> m_placements;  // per page, when the body is in pieces
  std::vector<std::string> m_headers, m_footers;
  mutable std::map<std::string, std::unique_ptr<QTextDocument>> m_partDocuments;  // html -> laid out
  mutable NumberedPart m_numberedHeader, m_numberedFooter;
  std::map<int, QString> m_backgrounds;  // page -> picture path
  qreal m_headerHeight = 0, m_footerHeight = 0, m_bodyTop = 0, m_bodyHeight = 0;
  int m_pages = 1;
  std::vector<std::string> m_problems;
};

// Renders templateText over the snapshot and lays it out, reporting its
// stages to progress (may be null). Null (with the parser's message in
// *error) when the template does not parse, and null with *error empty when
// progress was asked to stop.
std::unique_ptr<PreparedReport> PrepareReport(const std::string& templateText, ReportSnapshot& snapshot,
                                              const SharedValues& values, std::shared_ptr<ImageStore> images,
                                              std::string* error, ReportProgress* progress = nullptr);

}  // namespace cm::report
