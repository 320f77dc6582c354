#pragma once
// The text of list tables in a PDF copy, written by us instead of by Qt's
// PDF writer. Qt positions every glyph on its own ("x y Td <g> Tj"); a list
// of 20,000 rows is millions of glyphs, and writing and compressing them
// was most of the time the copy took. Here each line is one TJ array whose
// numbers are only the kerning and the gaps between cells.
//
// While Qt paints the rest of each page (headers, footers, text between
// tables, cell backgrounds and borders), the list tables hand their glyphs
// to a PdfText; the glyphs then go into the file Qt wrote as an incremental
// update: per page a content stream of its own, and per font face a
// Type 0 font with the face's TrueType outlines cut down to the glyphs used
// (the others left empty, so glyph numbers stay the font's own), their
// widths, and a ToUnicode map so that the text can be searched and copied.

#include <QColor>
#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QRectF>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace cm::report {

class PdfText {
 public:
  // resolution: the PDF writer's dots per inch, in which positions come.
  explicit PdfText(qreal resolution) : m_resolution(resolution) {}

  // The page (0-based, in the file's page order) glyphs go to from now on.
  void SetPage(int page) { m_page = page; }
  // Glyphs of one face at pixelSize device pixels, in one colour, with
  // their baseline positions in device pixels and the character each shows.
  // A colour that is not opaque makes MakeObjects refuse: Qt, which blends
  // it, then draws the pages.
  void Add(const QRawFont& font, qreal pixelSize, const QColor& color, const QList<quint32>& glyphs,
           const QList<QPointF>& positions, const std::vector<char16_t>& chars);
  // Rectangles (device pixels) filled, or stroked with a line lineWidth
  // device pixels wide, in one colour: the cells' backgrounds and borders.
  void AddRects(const QColor& color, const std::vector<QRectF>& rects, bool stroke, qreal lineWidth = 0);
  bool empty() const { return m_pages.empty() && !m_translucent; }

  // A PDF object of the update: its number and what follows "N 0 obj".
  struct Object {
    long long number;
    std::string body;
  };
  // The update's objects for the pages whose page objects are pages (in
  // page order): new objects numbered from *next on, and the page objects
  // and their resource dictionaries again with the text added. read gives
  // an object of the file as written (its text up to "endobj"). False when
  // the file's pages are not as Qt writes them or a face cannot be embedded.
  bool MakeObjects(const std::vector<long long>& pages, const std::function<bool(long long, std::string*)>& read,
                   long long* next, std::vector<Object>* out) const;

 private:
  // Glyphs of one face (font >= 0), or rectangles (font < 0), in page order.
  struct Run {
    int font;
    double size;  // points
    QRgb color;
    std::vector<quint32> glyphs;
    std::vector<QPointF> points;  // baselines, in points from the page's top-left corner
    std::vector<QRectF> rects;    // in points from the page's top-left corner
    bool stroke = false;
    double lineWidth = 0;  // points
  };
  struct Face {
    QRawFont raw;
    std::map<quint32, char16_t> used;  // glyph -> character
  };

  qreal m_resolution;
  int m_page = 0;
  bool m_translucent = false;  // a colour that is not opaque: left to Qt, which blends it
  std::vector<Face> m_faces;
  std::map<int, std::vector<Run>> m_pages;
};

}  // namespace cm::report
