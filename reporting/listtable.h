#pragma once
// The tables of a list (one row per athlete, registration or arrival) laid
// out and painted by the report itself instead of QTextDocument, whose table
// layout grows too slow for lists of thousands of rows.
//
// A table qualifies when its cells hold text only: inline markup (b, i, u,
// span, font, small, br ...) and entities, no pictures, nested tables,
// blocks, row spans or captions. Anything else stays with QTextDocument.
// The look comes from Qt's own reading of the markup and the template's
// style sheet: each distinct cell markup (its row, its tag, its inline tags)
// is laid out once by QTextDocument with a marker for each text, and the
// fonts, colours, alignment, padding, background, borders and column width
// it gets there are applied to every cell with that markup.

#include <QColor>
#include <QRawFont>
#include <QString>
#include <QTextLength>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "reporting/reportdocuments.h"

class QPaintDevice;
class QPainter;

namespace cm::report {

// The style of one run of text in a cell.
struct RunStyle {
  QRawFont font;
  QColor color;
  bool underline = false;
  bool strikeOut = false;
  qreal ascent = 0, descent = 0;  // of a line, leading included when Qt includes it
  qreal underlinePos = 0, strikeOutPos = 0, lineWidth = 1;
};

struct CellStyle {
  QColor background;  // invalid: none
  qreal padLeft = 0, padTop = 0, padRight = 0, padBottom = 0;
  Qt::Alignment align = Qt::AlignLeft;
  int valign = 0;  // 0 top, 1 middle, 2 bottom
  bool noWrap = false;  // kept on one line where the column can be made wide enough
  QTextLength width;      // the column width this cell's markup asks for
  std::vector<int> runs;  // style of each run; -1 for a line break
  int emptyStyle = -1;    // the style whose line an empty cell keeps
};

struct TableStyle {
  qreal border = 0, spacing = 0;
  qreal topMargin = 0, bottomMargin = 0, leftMargin = 0, rightMargin = 0;
  QColor borderColor, background;
  QTextLength width;
  Qt::Alignment align = Qt::AlignLeft;
  bool breakBefore = false, breakAfter = false;  // page-break-before/after: always
};

// The styles of one report's tables, resolved once per distinct markup.
class ListStyles {
 public:
  // The styles are read from sample documents made by documents (the
  // template's style sheet, parsed once for the whole print); bodyTag: the
  // body's opening tag (its attributes reach the cells). REQUIRES:
  // documents outlives this.
  ListStyles(ReportDocuments& documents, QString bodyTag);

  // The index of the table's style, or -1 when Qt does not read it as a table.
  int Table(const std::string& tableTag);
  // The index of the cell's style, or -1. cellHtml is the cell's markup with
  // each text run replaced by its marker (MarkerOf).
  int Cell(const std::string& tableTag, bool header, const std::string& rowTag, const std::string& cellHtml,
           size_t runCount);

  const TableStyle& table(int i) const { return m_tables[i]; }
  const CellStyle& cell(int i) const { return m_cells[i]; }
  const RunStyle& run(int i) const { return m_runs[i]; }

 private:
  int RunStyleOf(const class QTextCharFormat& format, qreal lineHeight);

  ReportDocuments& m_documents;
  QString m_bodyTag;
  QPaintDevice* m_device;
  std::unordered_map<std::string, int> m_tableIndex, m_cellIndex;
  std::vector<TableStyle> m_tables;
  std::vector<CellStyle> m_cells;
  std::vector<RunStyle> m_runs;
  std::vector<QString> m_runKeys;  // font key + colour + decorations, parallel to m_runs
};

struct ListCell {
  int style = 0;     // into ListStyles
  int colspan = 1;
  QString text;      // runs separated by U+001F; a line break is a run of "\n"
  float natural = -1;  // set by Layout: the width on one line; -1 with a line break
};

struct ListRow {
  std::vector<ListCell> cells;
  bool header = false;  // repeated at the top of each page the table continues on
  float height = 0;     // set by Layout
};

// The body's markup cut at its top-level tables (those inside no other
// element): pieces in order, each a table (from "<table" to its "</table>")
// or the flowing markup between two. *bodyTag is the body's opening tag, or
// "<body>".
struct BodyPiece {
  bool table;
  std::string_view html;
};
std::vector<BodyPiece> SplitAtTables(std::string_view html, std::string* bodyTag);
// Whether markup shows nothing: comments, white space and the document's
// own structure (html, head, body) only.
bool ShowsNothing(std::string_view html);

class ListTable {
 public:
  // The table whose markup html is (from "<table" to its "</table>"), or null
  // when it holds anything but text cells.
  static std::unique_ptr<ListTable> Parse(std::string_view html, ListStyles& styles);

  // Column widths and row heights for a body width. False when some text has
  // a character the fonts cannot draw by themselves (Qt's fallback fonts
  // are then needed, and the table goes back to QTextDocument).
  bool Layout(qreal availableWidth);

  const std::vector<ListRow>& rows() const { return m_rows; }
  int headerRows() const { return m_headerRows; }
  const TableStyle& style() const { return m_styles->table(m_tableStyle); }
  qreal width() const { return m_width; }
  // The plain text, a cell per line.
  QString PlainText() const;

  // Paints rows [first, last) with the top of the first at y, the table's
  // left edge at the body's left plus its alignment; the header rows first
  // when withHeader. Returns the height painted (FragmentHeight).
  qreal Paint(QPainter& painter, qreal y, size_t first, size_t last, bool withHeader) const;
  // The height of a piece of the table holding rows [first, last), and the
  // header rows when withHeader.
  qreal FragmentHeight(size_t first, size_t last, bool withHeader) const;

 private:
  ListStyles* m_styles = nullptr;
  int m_tableStyle = -1;
  std::vector<ListRow> m_rows;
  int m_headerRows = 0;  // the leading rows that are header rows
  int m_columns = 0;
  std::vector<qreal> m_columnX, m_columnWidth;
  qreal m_width = 0, m_left = 0;
};

}  // namespace cm::report
