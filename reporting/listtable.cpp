#include "reporting/listtable.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QTextTable>
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

namespace cm::report {

namespace {

// ---------------------------------------------------------------- markup

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

struct Tag {
  std::string name;  // lower case
  bool closing = false;
  std::string_view raw;
  std::vector<std::pair<std::string, std::string>> attrs;  // names lower case, values as written
};

// Reads the tag starting at html[pos] == '<'; false when it is not a tag.
// *end is past its '>'.
bool ReadTag(std::string_view html, size_t pos, Tag* tag, size_t* end) {
  size_t i = pos + 1;
  tag->closing = i < html.size() && html[i] == '/';
  if (tag->closing) ++i;
  size_t nameStart = i;
  while (i < html.size() && (std::isalnum(static_cast<unsigned char>(html[i])))) ++i;
  if (i == nameStart) return false;
  tag->name.clear();
  for (size_t k = nameStart; k < i; ++k) tag->name += Lower(html[k]);
  tag->attrs.clear();
  while (i < html.size() && html[i] != '>') {
    if (IsSpace(html[i]) || html[i] == '/') {
      ++i;
      continue;
    }
    size_t an = i;
    while (i < html.size() && !IsSpace(html[i]) && html[i] != '=' && html[i] != '>' && html[i] != '/') ++i;
    std::string name;
    for (size_t k = an; k < i; ++k) name += Lower(html[k]);
    while (i < html.size() && IsSpace(html[i])) ++i;
    std::string value;
    if (i < html.size() && html[i] == '=') {
      ++i;
      while (i < html.size() && IsSpace(html[i])) ++i;
      if (i < html.size() && (html[i] == '"' || html[i] == '\'')) {
        const char q = html[i++];
        size_t vs = i;
        while (i < html.size() && html[i] != q) ++i;
        value = std::string(html.substr(vs, i - vs));
        if (i < html.size()) ++i;
      } else {
        size_t vs = i;
        while (i < html.size() && !IsSpace(html[i]) && html[i] != '>') ++i;
        value = std::string(html.substr(vs, i - vs));
      }
    }
    if (name.empty()) {
      ++i;
      continue;
    }
    tag->attrs.emplace_back(std::move(name), std::move(value));
  }
  if (i >= html.size()) return false;
  *end = i + 1;
  tag->raw = html.substr(pos, *end - pos);
  return true;
}

const std::string* Attr(const Tag& t, const char* name) {
  for (const auto& [n, v] : t.attrs)
    if (n == name) return &v;
  return nullptr;
}

// The tag as written, less the attributes that shape the grid (they do not
// style the cell and would break the one-cell sample).
std::string TagWithout(const Tag& t, std::initializer_list<const char*> names) {
  std::string out = "<" + t.name;
  for (const auto& [n, v] : t.attrs) {
    if (std::any_of(names.begin(), names.end(), [&](const char* x) { return n == x; })) continue;
    out += " " + n + "=\"";
    for (char c : v) out += c == '"' ? std::string("&quot;") : std::string(1, c);
    out += "\"";
  }
  return out + ">";
}

const std::map<std::string_view, char32_t>& NamedEntities() {
  static const std::map<std::string_view, char32_t> kNames = {
      {"amp", '&'},       {"lt", '<'},        {"gt", '>'},        {"quot", '"'},      {"apos", '\''},
      {"nbsp", 0xA0},     {"middot", 0xB7},   {"copy", 0xA9},     {"reg", 0xAE},      {"deg", 0xB0},
      {"euro", 0x20AC},   {"laquo", 0xAB},    {"raquo", 0xBB},    {"hellip", 0x2026}, {"ndash", 0x2013},
      {"mdash", 0x2014},  {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
      {"bull", 0x2022},   {"times", 0xD7},    {"divide", 0xF7},   {"agrave", 0xE0},   {"aacute", 0xE1},
      {"egrave", 0xE8},   {"eacute", 0xE9},   {"igrave", 0xEC},   {"iacute", 0xED},   {"ograve", 0xF2},
      {"oacute", 0xF3},   {"ugrave", 0xF9},   {"uacute", 0xFA},   {"Agrave", 0xC0},   {"Egrave", 0xC8},
      {"Eacute", 0xC9},   {"Igrave", 0xCC},   {"Ograve", 0xD2},   {"Ugrave", 0xD9},   {"ccedil", 0xE7},
      {"ntilde", 0xF1},   {"ordm", 0xBA},     {"ordf", 0xAA},     {"sect", 0xA7},     {"para", 0xB6},
      {"plusmn", 0xB1},   {"frac12", 0xBD},   {"iquest", 0xBF},   {"iexcl", 0xA1},    {"shy", 0xAD},
  };
  return kNames;
}

// Appends the text of html with its entities read; false on an entity this
// reader does not know (the table then stays with QTextDocument).
bool DecodeText(std::string_view text, QString* out) {
  if (text.find('&') == std::string_view::npos) {
    *out = QString::fromUtf8(text.data(), qsizetype(text.size()));
    return true;
  }
  std::string utf8;
  utf8.reserve(text.size());
  size_t i = 0;
  auto put = [&](char32_t c) {
    const QString s = QString::fromUcs4(&c, 1);
    utf8 += s.toStdString();
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c != '&') {
      utf8 += c;
      ++i;
      continue;
    }
    const size_t semi = text.find(';', i);
    if (semi == std::string_view::npos || semi - i > 12) return false;
    std::string_view name = text.substr(i + 1, semi - i - 1);
    char32_t code = 0;
    if (!name.empty() && name[0] == '#') {
      bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
      std::string digits(name.substr(hex ? 2 : 1));
      if (digits.empty()) return false;
      char* endp = nullptr;
      const unsigned long v = std::strtoul(digits.c_str(), &endp, hex ? 16 : 10);
      if (*endp || v == 0 || v > 0x10FFFF) return false;
      code = char32_t(v);
    } else {
      auto it = NamedEntities().find(name);
      if (it == NamedEntities().end()) return false;
      code = it->second;
    }
    put(code);
    i = semi + 1;
  }
  out->append(QString::fromStdString(utf8));
  return true;
}

bool IsInlineTag(const std::string& name) {
  static const char* const kInline[] = {"b", "strong", "i", "em", "u", "s", "strike", "span", "font",
                                        "small", "big", "a", "code", "tt", "nobr", "del", "ins"};
  return std::any_of(std::begin(kInline), std::end(kInline), [&](const char* n) { return name == n; });
}

// ---------------------------------------------------------------- text

constexpr char16_t kRunSeparator = 0x1F;
constexpr char16_t kBreak = '\n';

struct Glyph {
  quint32 index;
  float advance;
  int style;     // -1: a line break
  char16_t ch;
};

struct Line {
  size_t begin, end;  // glyphs
  qreal width, ascent, descent;
};

// The glyphs of a cell's runs in their styles, from the fonts' own tables:
// the lists' text is Latin, where a character is a glyph and kerning is the
// only shaping. False when a character needs another font.
bool ShapeCell(const ListCell& cell, const CellStyle& style, const ListStyles& styles, std::vector<Glyph>* out) {
  out->clear();
  if (style.runs.empty()) return true;  // an empty cell
  thread_local std::vector<quint32> indexes;
  thread_local std::vector<QPointF> advances;
  const QString& text = cell.text;
  size_t run = 0;
  qsizetype start = 0;
  while (start <= text.size()) {
    qsizetype end = text.indexOf(QChar(kRunSeparator), start);
    if (end < 0) end = text.size();
    if (run >= style.runs.size()) return false;
    const int s = style.runs[run];
    if (s < 0) {
      out->push_back(Glyph{0, 0, -1, kBreak});
    } else if (end > start) {
      const RunStyle& rs = styles.run(s);
      const int n = int(end - start);
      indexes.resize(n);
      advances.resize(n);
      int glyphs = n;
      if (!rs.font.glyphIndexesForChars(text.constData() + start, n, indexes.data(), &glyphs) || glyphs != n)
        return false;
      for (int k = 0; k < n; ++k) {
        const char16_t ch = text[start + k].unicode();
        if (indexes[k] == 0 && ch >= 0x20) return false;
      }
      if (!rs.font.advancesForGlyphIndexes(indexes.data(), advances.data(), n, QRawFont::KernedAdvances))
        return false;
      for (int k = 0; k < n; ++k)
        out->push_back(Glyph{indexes[k], float(advances[k].x()), s, text[start + k].unicode()});
    }
    ++run;
    start = end + 1;
  }
  return true;
}

// Where a line may start, by the Unicode line-breaking rules (after a
// blank, a hyphen, a slash...): (*starts)[k] is set when a line may start at
// glyph k. A line break glyph stands for a mandatory break.
void LineStarts(const std::vector<Glyph>& glyphs, std::vector<char>* starts) {
  const size_t n = glyphs.size();
  starts->assign(n + 1, 0);
  thread_local QString text;
  text.resize(qsizetype(n));
  for (size_t k = 0; k < n; ++k) text[qsizetype(k)] = glyphs[k].style < 0 ? QChar(QChar::LineSeparator) : QChar(glyphs[k].ch);
  QTextBoundaryFinder finder(QTextBoundaryFinder::Line, text);
  for (qsizetype at = finder.toNextBoundary(); at > 0 && at < qsizetype(n); at = finder.toNextBoundary())
    if (finder.boundaryReasons() & (QTextBoundaryFinder::BreakOpportunity | QTextBoundaryFinder::MandatoryBreak))
      (*starts)[size_t(at)] = 1;
}

// Breaks glyphs into lines no wider than width: at the line-breaking
// opportunities, and a word that alone is wider than the line at the
// line's edge, so no text goes past its cell. Blanks that end a line do
// not count in its width. A line holds at least one glyph, so a glyph wider
// than the line still gets one (a column narrower than one letter).
void BreakLines(const std::vector<Glyph>& glyphs, qreal width, const ListStyles& styles, int emptyStyle,
                std::vector<Line>* lines) {
  lines->clear();
  const size_t n = glyphs.size();
  auto finish = [&](size_t b, size_t e, qreal w) {
    qreal a = 0, d = 0;
    for (size_t k = b; k < e; ++k) {
      if (glyphs[k].style < 0) continue;
      const RunStyle& rs = styles.run(glyphs[k].style);
      a = std::max(a, rs.ascent);
      d = std::max(d, rs.descent);
    }
    if (a == 0 && d == 0) {
      int s = emptyStyle;
      if (b < n && glyphs[b].style >= 0) s = glyphs[b].style;
      if (s >= 0) {
        a = styles.run(s).ascent;
        d = styles.run(s).descent;
      }
    }
    lines->push_back(Line{b, e, w, a, d});
  };
  // Most cells fit on one line: no need to look for opportunities.
  {
    qreal total = 0;
    bool hard = false;
    for (const Glyph& g : glyphs) {
      hard = hard || g.style < 0;
      total += g.advance;
    }
    if (!hard && total <= width) {
      size_t e = n;
      while (e > 0 && glyphs[e - 1].ch == ' ') --e;
      qreal w = 0;
      for (size_t k = 0; k < e; ++k) w += glyphs[k].advance;
      finish(0, e, w);
      return;
    }
  }
  thread_local std::vector<char> starts;
  LineStarts(glyphs, &starts);
  size_t i = 0;
  while (true) {
    while (i < n && glyphs[i].ch == ' ') ++i;  // blanks that opened a wrapped line
    const size_t lineStart = i;
    size_t lineEnd = i;   // past the last glyph that is not a blank
    qreal lineWidth = 0;  // up to lineEnd
    qreal x = 0;          // up to i, blanks included
    bool hardBreak = false;
    while (i < n) {
      if (glyphs[i].style < 0) {
        hardBreak = true;
        break;
      }
      // The piece up to the next opportunity, and its width without the
      // blanks that end it.
      size_t e = i + 1;
      while (e < n && glyphs[e].style >= 0 && !starts[e]) ++e;
      qreal w = 0, inked = 0;
      size_t inkEnd = i;
      for (size_t k = i; k < e; ++k) {
        w += glyphs[k].advance;
        if (glyphs[k].ch != ' ') {
          inked = w;
          inkEnd = k + 1;
        }
      }
      if (inkEnd > i && x + inked > width) {
        if (lineEnd > lineStart) break;  // the piece starts the next line
        // The piece alone is wider than the line: cut at the line's edge.
        size_t k = i;
        qreal cut = x;
        while (k < inkEnd && (k == i || cut + glyphs[k].advance <= width)) cut += glyphs[k++].advance;
        lineEnd = k;
        lineWidth = cut;
        i = k;
        break;
      }
      if (inkEnd > i) {
        lineEnd = inkEnd;
        lineWidth = x + inked;
      }
      x += w;
      i = e;
    }
    finish(lineStart, lineEnd, lineWidth);
    if (hardBreak) {
      ++i;
      continue;
    }
    if (i >= n) break;
  }
}

// The height of a cell's text on one line: the tallest of the styles its
// runs show, as BreakLines measures a line.
qreal OneLineHeight(const ListCell& cell, const CellStyle& style, const ListStyles& styles) {
  qreal a = 0, d = 0;
  size_t run = 0;
  qsizetype start = 0;
  while (start <= cell.text.size() && run < style.runs.size()) {
    qsizetype end = cell.text.indexOf(QChar(kRunSeparator), start);
    if (end < 0) end = cell.text.size();
    if (end > start && style.runs[run] >= 0) {
      a = std::max(a, styles.run(style.runs[run]).ascent);
      d = std::max(d, styles.run(style.runs[run]).descent);
    }
    ++run;
    start = end + 1;
  }
  if (a == 0 && d == 0 && style.emptyStyle >= 0) {
    a = styles.run(style.emptyStyle).ascent;
    d = styles.run(style.emptyStyle).descent;
  }
  return a + d;
}

qreal LinesHeight(const std::vector<Line>& lines) {
  qreal h = 0;
  for (const Line& l : lines) h += l.ascent + l.descent;
  return h;
}

}  // namespace

// ---------------------------------------------------------------- styles

ListStyles::ListStyles(ReportDocuments& documents, QString bodyTag)
    : m_documents(documents), m_bodyTag(std::move(bodyTag)), m_device(documents.layoutDevice()) {}


namespace {

QTextTable* FirstTable(QTextDocument& doc) {
  for (QTextFrame* f : doc.rootFrame()->childFrames())
    if (auto* t = qobject_cast<QTextTable*>(f)) return t;
  return nullptr;
}

QColor BrushColor(const QBrush& b) { return b.style() == Qt::NoBrush ? QColor() : b.color(); }

// Device units per CSS pixel (96 to the inch).
qreal PixelScale(const QPaintDevice* device) { return device->logicalDpiY() / 96.0; }

QTextLength ScaledLength(const QTextLength& l, qreal px) {
  return l.type() == QTextLength::FixedLength ? QTextLength(QTextLength::FixedLength, l.rawValue() * px) : l;
}

}  // namespace

int ListStyles::Table(const std::string& tableTag) {
  auto it = m_tableIndex.find(tableTag);
  if (it != m_tableIndex.end()) return it->second;
  const std::unique_ptr<QTextDocument> sample =
      m_documents.Make(QStringLiteral("<html>") + m_bodyTag + QString::fromStdString(tableTag) +
                       QStringLiteral("<tr><td>X</td></tr></table></body></html>"));
  int index = -1;
  if (QTextTable* t = FirstTable(*sample)) {
    const QTextTableFormat f = t->format();
    TableStyle s;
    // Lengths in the markup are CSS pixels, scaled to the device as the
    // documents scale them.
    const qreal px = PixelScale(m_device);
    s.border = f.border() * px;
    s.spacing = std::max<qreal>(0, f.cellSpacing()) * px;
    s.topMargin = f.topMargin() * px;
    s.bottomMargin = f.bottomMargin() * px;
    s.leftMargin = f.leftMargin() * px;
    s.rightMargin = f.rightMargin() * px;
    s.borderColor = BrushColor(f.borderBrush());
    if (!s.borderColor.isValid()) s.borderColor = Qt::darkGray;
    s.background = BrushColor(f.background());
    s.width = ScaledLength(f.width(), px);
    s.align = f.alignment() & Qt::AlignHorizontal_Mask;
    s.breakBefore = f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore;
    s.breakAfter = f.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysAfter;
    m_tables.push_back(s);
    index = int(m_tables.size()) - 1;
  }
  m_tableIndex.emplace(tableTag, index);
  return index;
}

int ListStyles::RunStyleOf(const QTextCharFormat& format, qreal lineHeight) {
  QFont font = format.font();
  QFont device(font, m_device);
  RunStyle rs;
  rs.font = QRawFont::fromFont(device);
  if (!rs.font.isValid()) return -1;
  rs.color = format.foreground().style() == Qt::NoBrush ? QColor(Qt::black) : format.foreground().color();
  rs.underline = format.fontUnderline();
  rs.strikeOut = format.fontStrikeOut();
  const QFontMetricsF fm(device);
  rs.ascent = rs.font.ascent();
  rs.descent = rs.font.descent();
  // The documents' lines include the font's leading or not as Qt decides:
  // take whichever the sample line shows.
  const qreal leading = rs.font.leading();
  if (leading > 0 && std::abs(lineHeight - (rs.ascent + rs.descent + leading)) < std::abs(lineHeight - (rs.ascent + rs.descent)))
    rs.descent += leading;
  rs.underlinePos = fm.underlinePos();
  rs.strikeOutPos = fm.strikeOutPos();
  rs.lineWidth = std::max<qreal>(fm.lineWidth(), 1);
  const QString key = device.key() + QLatin1Char('|') + rs.color.name(QColor::HexArgb) + QLatin1Char('|') +
                      QString::number(rs.underline) + QString::number(rs.strikeOut) + QLatin1Char('|') +
                      QString::number(rs.descent);
  for (size_t i = 0; i < m_runKeys.size(); ++i)
    if (m_runKeys[i] == key) return int(i);
  m_runs.push_back(rs);
  m_runKeys.push_back(key);
  return int(m_runs.size()) - 1;
}

int ListStyles::Cell(const std::string& tableTag, bool header, const std::string& rowTag, const std::string& cellHtml,
                     size_t runCount) {
  std::string key = tableTag;
  key += '\x02';
  key += header ? 'h' : 'b';
  key += rowTag;
  key += '\x02';
  key += cellHtml;
  auto it = m_cellIndex.find(key);
  if (it != m_cellIndex.end()) return it->second;
  int index = -1;
  const QString section = header ? QStringLiteral("thead") : QStringLiteral("tbody");
  const std::unique_ptr<QTextDocument> sample = m_documents.Make(
      QStringLiteral("<html>") + m_bodyTag + QString::fromStdString(tableTag) + QLatin1Char('<') + section +
      QLatin1Char('>') + QString::fromStdString(rowTag) + QString::fromStdString(cellHtml) + QStringLiteral("</tr></") +
      section + QStringLiteral("></table></body></html>"));
  QTextDocument& doc = *sample;
  doc.setTextWidth(100000);
  (void)doc.documentLayout()->documentSize();
  QTextTable* t = FirstTable(doc);
  if (t && t->rows() == 1 && t->columns() >= 1) {
    const QTextTableCell cell = t->cellAt(0, 0);
    const QTextTableFormat tf = t->format();
    const QTextTableCellFormat cf = cell.format().toTableCellFormat();
    CellStyle s;
    s.background = BrushColor(cf.background());
    const qreal px = PixelScale(m_device);
    auto pad = [&](int property) {
      return (cf.hasProperty(property) ? cf.doubleProperty(property) : tf.cellPadding()) * px;
    };
    s.padLeft = pad(QTextFormat::TableCellLeftPadding);
    s.padRight = pad(QTextFormat::TableCellRightPadding);
    s.padTop = pad(QTextFormat::TableCellTopPadding);
    s.padBottom = pad(QTextFormat::TableCellBottomPadding);
    switch (cf.verticalAlignment()) {
      case QTextCharFormat::AlignMiddle: s.valign = 1; break;
      case QTextCharFormat::AlignBottom: s.valign = 2; break;
      default: s.valign = 0;
    }
    const auto widths = tf.columnWidthConstraints();
    if (!widths.isEmpty()) s.width = ScaledLength(widths.front(), px);
    // The runs: each text run is one marker character, in order; a line
    // break is Qt's line separator.
    std::vector<QTextCharFormat> formats;
    std::vector<qreal> heights;
    std::vector<int> order;  // per run: its text's index in formats, or -1 for a break
    bool first = true, ok = true;
    qreal blockLine = 0;
    for (QTextFrame::iterator fi = cell.begin(); !fi.atEnd() && ok; ++fi) {
      const QTextBlock b = fi.currentBlock();
      // A nested frame, or a second block: more than inline text.
      if (!b.isValid() || !first) {
        ok = false;
        break;
      }
      first = false;
      const QTextBlockFormat bf = b.blockFormat();
      const Qt::Alignment h = bf.alignment() & Qt::AlignHorizontal_Mask;
      s.align = (h & Qt::AlignRight) ? Qt::AlignRight : (h & Qt::AlignHCenter) ? Qt::AlignHCenter : Qt::AlignLeft;
      s.noWrap = bf.nonBreakableLines();
      QTextLayout* tl = b.layout();
      if (tl && tl->lineCount() > 0) blockLine = tl->lineAt(0).height();
      for (auto f = b.begin(); !f.atEnd(); ++f) {
        const QTextFragment frag = f.fragment();
        const QString text = frag.text();
        for (qsizetype k = 0; k < text.size(); ++k) {
          const QChar c = text[k];
          if (c == QChar::LineSeparator) {
            order.push_back(-1);
            continue;
          }
          if (c != QLatin1Char('X')) {
            ok = false;
            continue;
          }
          order.push_back(int(formats.size()));
          formats.push_back(frag.charFormat());
          qreal lh = 0;
          if (tl) {
            const QTextLine line = tl->lineForTextPosition(frag.position() - b.position() + int(k));
            if (line.isValid()) lh = line.height();
          }
          heights.push_back(lh);
        }
      }
    }
    if (ok && order.size() == runCount) {
      // An empty cell keeps one line in the cell's own character format.
      s.emptyStyle = RunStyleOf(cell.firstCursorPosition().charFormat(), blockLine);
      bool fontsOk = s.emptyStyle >= 0;
      for (int k : order) {
        if (k < 0) {
          s.runs.push_back(-1);
          continue;
        }
        const int rs = RunStyleOf(formats[k], heights[k]);
        if (rs < 0) fontsOk = false;
        s.runs.push_back(rs);
      }
      if (fontsOk) {
        m_cells.push_back(std::move(s));
        index = int(m_cells.size()) - 1;
      }
    }
  }
  m_cellIndex.emplace(std::move(key), index);
  return index;
}

}  // namespace cm::report

namespace cm::report {

// ---------------------------------------------------------------- the table

namespace {

bool IsWhite(QChar c) {
  return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') ||
         c == QLatin1Char('\f');
}

// HTML's white space: runs of it become one space, none at the cell's edges
// or around a line break. Other control characters are dropped.
QString CollapseRuns(std::vector<QString>& runs, const std::vector<bool>& isBreak) {
  // Most cells are one run of plain words, which stays as it is.
  if (runs.size() == 1 && !isBreak[0]) {
    const QString& only = runs[0];
    bool plain = !only.isEmpty() && only.front() != QLatin1Char(' ') && only.back() != QLatin1Char(' ');
    for (qsizetype k = 0; plain && k < only.size(); ++k) {
      const QChar c = only[k];
      plain = c.unicode() >= 0x20 && (c != QLatin1Char(' ') || only[k - 1] != QLatin1Char(' '));
    }
    if (plain) return only;
  }
  bool prevSpace = true;
  int lastText = -1;  // the run holding the last character kept
  auto trimLast = [&] {
    if (lastText >= 0 && runs[lastText].endsWith(QLatin1Char(' '))) runs[lastText].chop(1);
  };
  for (size_t r = 0; r < runs.size(); ++r) {
    if (isBreak[r]) {
      trimLast();
      lastText = -1;
      prevSpace = true;
      continue;
    }
    QString out;
    out.reserve(runs[r].size());
    for (QChar c : runs[r]) {
      if (IsWhite(c)) {
        if (!prevSpace) out += QLatin1Char(' ');
        prevSpace = true;
      } else if (c.unicode() >= 0x20) {
        out += c;
        prevSpace = false;
      }
    }
    runs[r] = out;
    if (!out.isEmpty()) lastText = int(r);
  }
  trimLast();
  QString text;
  for (size_t r = 0; r < runs.size(); ++r) {
    if (r) text += QChar(kRunSeparator);
    text += isBreak[r] ? QString(QChar(kBreak)) : runs[r];
  }
  return text;
}

}  // namespace

std::unique_ptr<ListTable> ListTable::Parse(std::string_view html, ListStyles& styles) {
  Tag tag;
  size_t i = 0;
  if (html.empty() || html[0] != '<' || !ReadTag(html, 0, &tag, &i) || tag.name != "table" || tag.closing)
    return nullptr;
  auto table = std::make_unique<ListTable>();
  table->m_styles = &styles;
  const std::string tableTag(tag.raw);
  table->m_tableStyle = styles.Table(tableTag);
  if (table->m_tableStyle < 0) return nullptr;

  bool header = false, inRow = false, inCell = false, closed = false;
  std::string rowTag, cellHtml, cellName, pendingText;
  std::vector<QString> runs;
  std::vector<bool> isBreak;
  int colspan = 1;
  ListRow row;
  size_t lastCells = 0;  // rows are mostly alike: room for as many cells as the last

  auto flushText = [&]() {
    if (pendingText.empty()) return true;
    QString t;
    if (!DecodeText(pendingText, &t)) return false;
    pendingText.clear();
    runs.push_back(t);
    isBreak.push_back(false);
    cellHtml += 'X';
    return true;
  };
  auto closeCell = [&]() {
    if (!inCell) return true;
    inCell = false;
    if (!flushText()) return false;
    cellHtml += "</" + cellName + ">";
    const int style = styles.Cell(tableTag, header, rowTag, cellHtml, runs.size());
    if (style < 0) return false;
    ListCell cell;
    cell.style = style;
    cell.colspan = colspan;
    cell.text = CollapseRuns(runs, isBreak);
    row.cells.push_back(std::move(cell));
    return true;
  };
  auto closeRow = [&]() {
    if (!closeCell()) return false;
    if (inRow) {
      lastCells = row.cells.size();
      table->m_rows.push_back(std::move(row));
    }
    inRow = false;
    row = ListRow{};
    return true;
  };
  auto openRow = [&](std::string tagText) {
    rowTag = std::move(tagText);
    row = ListRow{};
    row.cells.reserve(lastCells);
    row.header = header;
    inRow = true;
  };

  while (i < html.size()) {
    if (html[i] != '<') {
      size_t next = html.find('<', i);
      if (next == std::string_view::npos) next = html.size();
      const std::string_view text = html.substr(i, next - i);
      if (inCell) {
        pendingText += text;
      } else if (!std::all_of(text.begin(), text.end(), IsSpace)) {
        return nullptr;  // text between cells: the documents move it out of the table
      }
      i = next;
      continue;
    }
    if (html.compare(i, 4, "<!--") == 0) {
      const size_t e = html.find("-->", i + 4);
      if (e == std::string_view::npos) return nullptr;
      i = e + 3;
      continue;
    }
    Tag t;
    size_t te = 0;
    if (!ReadTag(html, i, &t, &te)) return nullptr;
    i = te;
    const std::string& n = t.name;
    if (n == "table") {
      if (!t.closing || !closeRow()) return nullptr;  // a nested table
      closed = true;
      break;
    }
    if (n == "thead" || n == "tbody") {
      if (!closeRow()) return nullptr;
      header = n == "thead" && !t.closing;
      continue;
    }
    if (n == "tr") {
      if (!closeRow()) return nullptr;
      if (!t.closing) openRow(std::string(t.raw));
      continue;
    }
    if (n == "td" || n == "th") {
      if (!closeCell()) return nullptr;
      if (t.closing) continue;
      if (!inRow) openRow("<tr>");
      if (const std::string* rs = Attr(t, "rowspan"); rs && std::atoi(rs->c_str()) > 1) return nullptr;
      colspan = 1;
      if (const std::string* cs = Attr(t, "colspan")) colspan = std::clamp(std::atoi(cs->c_str()), 1, 1000);
      cellName = n;
      cellHtml = TagWithout(t, {"colspan", "rowspan"});
      runs.clear();
      isBreak.clear();
      pendingText.clear();
      inCell = true;
      continue;
    }
    if (!inCell) return nullptr;  // captions, column groups, footers, anything outside a cell
    if (n == "br") {
      if (!flushText()) return nullptr;
      runs.emplace_back();
      isBreak.push_back(true);
      cellHtml += "<br>";
      continue;
    }
    if (!IsInlineTag(n)) return nullptr;
    if (!flushText()) return nullptr;
    cellHtml += t.closing ? "</" + n + ">" : std::string(t.raw);
  }
  if (!closed || table->m_rows.empty()) return nullptr;
  while (table->m_headerRows < int(table->m_rows.size()) && table->m_rows[table->m_headerRows].header)
    ++table->m_headerRows;
  for (auto& r : table->m_rows) {
    int cols = 0;
    for (const auto& c : r.cells) cols += c.colspan;
    table->m_columns = std::max(table->m_columns, cols);
  }
  if (table->m_columns == 0) return nullptr;
  return table;
}

namespace {

// The cell's widest line without wrapping, its widest word (from blank to
// blank) and its widest glyph.
void NaturalWidths(const std::vector<Glyph>& glyphs, qreal* natural, qreal* widestWord, qreal* widestGlyph) {
  qreal line = 0, word = 0;
  *natural = 0;
  *widestWord = 0;
  *widestGlyph = 0;
  for (const Glyph& g : glyphs) {
    if (g.style < 0) {
      *natural = std::max(*natural, line);
      line = 0;
      word = 0;
      continue;
    }
    line += g.advance;
    *widestGlyph = std::max<qreal>(*widestGlyph, g.advance);
    if (g.ch == ' ') {
      word = 0;
    } else {
      word += g.advance;
      *widestWord = std::max(*widestWord, word);
    }
  }
  *natural = std::max(*natural, line);
}

// The widest piece of the cell no line may break: from one line-breaking
// opportunity to the next, blanks at its end left out. At most the widest word.
qreal WidestPiece(const std::vector<Glyph>& glyphs) {
  thread_local std::vector<char> starts;
  LineStarts(glyphs, &starts);
  qreal widest = 0, piece = 0, pending = 0;  // pending: blanks not yet known to be inside the piece
  for (size_t k = 0; k < glyphs.size(); ++k) {
    const Glyph& g = glyphs[k];
    if (g.style < 0 || starts[k]) piece = pending = 0;
    if (g.style < 0) continue;
    if (g.ch == ' ') {
      pending += g.advance;
      continue;
    }
    piece += pending + g.advance;
    pending = 0;
    widest = std::max(widest, piece);
  }
  return widest;
}

}  // namespace

bool ListTable::Layout(qreal availableWidth) {
  const TableStyle& ts = style();
  const qreal b = ts.border, s = ts.spacing, cb = ts.border;
  const int n = m_columns;
  std::vector<Glyph> glyphs;
  // Per column: the width on one line, the widest piece no line may break
  // (below it words are cut at the cell's edge) and the widest glyph.
  std::vector<qreal> natural(n, 0), minimum(n, 0), glyphMinimum(n, 0);
  std::vector<QTextLength> constraint(n);
  for (auto& r : m_rows) {
    int c = 0;
    for (auto& cell : r.cells) {
      const CellStyle& cs = m_styles->cell(cell.style);
      if (!ShapeCell(cell, cs, *m_styles, &glyphs)) return false;
      qreal nat = 0, word = 0, glyph = 0;
      NaturalWidths(glyphs, &nat, &word, &glyph);
      const bool hasBreak = std::any_of(glyphs.begin(), glyphs.end(), [](const Glyph& g) { return g.style < 0; });
      cell.natural = hasBreak ? -1.f : float(nat);
      if (cell.colspan == 1 && c < n) {
        const qreal extra = cs.padLeft + cs.padRight + 2 * cb;
        natural[c] = std::max(natural[c], nat + extra);
        // Only a word wider than the column's minimum so far can widen it:
        // the others need no look at their breaking opportunities.
        const qreal least = cs.noWrap ? nat : word;
        if (least + extra > minimum[c])
          minimum[c] = std::max(minimum[c], (cs.noWrap ? nat : WidestPiece(glyphs)) + extra);
        glyphMinimum[c] = std::max(glyphMinimum[c], glyph + extra);
        if (constraint[c].type() == QTextLength::VariableLength && cs.width.type() != QTextLength::VariableLength)
          constraint[c] = cs.width;
      }
      c += cell.colspan;
    }
  }

  const qreal avail = std::max<qreal>(0, availableWidth - ts.leftMargin - ts.rightMargin);
  const qreal frame = 2 * b + (n + 1) * s;
  qreal tableWidth = -1;  // unknown: from the content
  if (ts.width.type() == QTextLength::PercentageLength) tableWidth = avail * ts.width.rawValue() / 100;
  if (ts.width.type() == QTextLength::FixedLength) tableWidth = ts.width.rawValue();
  const qreal inner = std::max<qreal>(0, (tableWidth >= 0 ? tableWidth : avail) - frame);

  m_columnWidth.assign(n, 0);
  qreal fixed = 0;
  std::vector<int> variable;
  for (int c = 0; c < n; ++c) {
    // A column the template sizes still holds its widest glyph.
    if (constraint[c].type() == QTextLength::PercentageLength)
      m_columnWidth[c] = std::max(glyphMinimum[c], inner * constraint[c].rawValue() / 100);
    else if (constraint[c].type() == QTextLength::FixedLength)
      m_columnWidth[c] = std::max(glyphMinimum[c], constraint[c].rawValue());
    else
      variable.push_back(c);
    fixed += m_columnWidth[c];
  }
  if (fixed > inner && fixed > 0) {
    for (int c = 0; c < n; ++c) m_columnWidth[c] = std::max(glyphMinimum[c], m_columnWidth[c] * inner / fixed);
    fixed = 0;
    for (int c = 0; c < n; ++c) fixed += m_columnWidth[c];
  }
  const qreal rest = std::max<qreal>(0, inner - fixed);
  qreal sumNatural = 0, sumMinimum = 0, sumGlyphs = 0;
  for (int c : variable) {
    sumNatural += natural[c];
    sumMinimum += minimum[c];
    sumGlyphs += glyphMinimum[c];
  }
  if (sumNatural <= rest) {
    for (int c : variable) m_columnWidth[c] = natural[c];
    // A table of a given width fills it: what is left goes to the columns
    // in proportion to what they have.
    if (tableWidth >= 0) {
      const qreal left = rest - sumNatural;
      qreal base = 0;
      std::vector<int> share = variable.empty() ? std::vector<int>() : variable;
      if (share.empty())
        for (int c = 0; c < n; ++c) share.push_back(c);
      for (int c : share) base += m_columnWidth[c];
      for (int c : share) m_columnWidth[c] += base > 0 ? left * m_columnWidth[c] / base : left / share.size();
    }
  } else if (sumGlyphs >= rest) {
    for (int c : variable) m_columnWidth[c] = glyphMinimum[c];
  } else if (sumMinimum >= rest) {
    // Words that do not fit even so are cut at the cells' edges: the
    // columns share the room in proportion to what their words lack.
    const qreal spread = sumMinimum - sumGlyphs;
    for (int c : variable)
      m_columnWidth[c] =
          glyphMinimum[c] + (spread > 0 ? (rest - sumGlyphs) * (minimum[c] - glyphMinimum[c]) / spread : 0);
  } else {
    const qreal spread = sumNatural - sumMinimum;
    for (int c : variable)
      m_columnWidth[c] = minimum[c] + (spread > 0 ? (rest - sumMinimum) * (natural[c] - minimum[c]) / spread : 0);
  }
  qreal columns = 0;
  for (qreal w : m_columnWidth) columns += w;
  m_width = columns + frame;
  m_left = ts.leftMargin;
  if (ts.align & Qt::AlignHCenter) m_left += std::max<qreal>(0, (avail - m_width) / 2);
  if (ts.align & Qt::AlignRight) m_left += std::max<qreal>(0, avail - m_width);
  m_columnX.assign(n, 0);
  qreal x = m_left + b + s;
  for (int c = 0; c < n; ++c) {
    m_columnX[c] = x;
    x += m_columnWidth[c] + s;
  }

  std::vector<Line> lines;
  for (auto& r : m_rows) {
    int c = 0;
    qreal height = 0;
    for (auto& cell : r.cells) {
      if (c >= n) break;
      const int span = std::min(cell.colspan, n - c);
      const qreal w = m_columnX[c + span - 1] + m_columnWidth[c + span - 1] - m_columnX[c];
      const CellStyle& cs = m_styles->cell(cell.style);
      const qreal content = w - cs.padLeft - cs.padRight - 2 * cb;
      qreal text = 0;
      // Most cells fit on one line with room to spare: no need to break
      // lines. The others are broken as Paint breaks them (a cell that does
      // not fit wraps even where its markup says nowrap: nothing is drawn
      // outside its cell).
      if (cell.natural >= 0 && cell.natural + 0.5f < content) {
        text = OneLineHeight(cell, cs, *m_styles);
      } else {
        (void)ShapeCell(cell, cs, *m_styles, &glyphs);
        BreakLines(glyphs, content, *m_styles, cs.emptyStyle, &lines);
        text = LinesHeight(lines);
      }
      height = std::max(height, text + cs.padTop + cs.padBottom + 2 * cb);
      c += span;
    }
    r.height = float(height);
  }
  return true;
}

qreal ListTable::FragmentHeight(size_t first, size_t last, bool withHeader) const {
  const qreal s = style().spacing;
  qreal h = 2 * style().border + s;
  if (withHeader)
    for (int i = 0; i < m_headerRows; ++i) h += m_rows[i].height + s;
  for (size_t i = first; i < last && i < m_rows.size(); ++i) h += m_rows[i].height + s;
  return h;
}

QString ListTable::PlainText() const {
  QString out;
  for (const auto& r : m_rows)
    for (const auto& c : r.cells) {
      QString t = c.text;
      t.remove(QChar(kRunSeparator));
      out += t + QLatin1Char('\n');
    }
  return out;
}

namespace {

struct GlyphBatch {
  QList<quint32> glyphs;
  QList<QPointF> positions;
};

}  // namespace

qreal ListTable::Paint(QPainter& painter, qreal y, size_t first, size_t last, bool withHeader) const {
  const TableStyle& ts = style();
  const qreal b = ts.border, s = ts.spacing, cb = ts.border;
  const int n = m_columns;
  std::vector<size_t> order;
  if (withHeader)
    for (int i = 0; i < m_headerRows; ++i) order.push_back(size_t(i));
  for (size_t i = first; i < last && i < m_rows.size(); ++i) order.push_back(i);

  const qreal total = FragmentHeight(first, last, withHeader);

  std::vector<std::pair<QColor, std::vector<QRectF>>> fills;
  auto fill = [&](const QColor& color, const QRectF& r) {
    for (auto& f : fills)
      if (f.first == color) {
        f.second.push_back(r);
        return;
      }
    fills.push_back({color, {r}});
  };
  std::vector<QRectF> borders;
  std::map<int, GlyphBatch> batches;
  std::map<int, std::vector<QLineF>> decorations;
  std::vector<Glyph> glyphs;
  std::vector<Line> lines;

  qreal cy = y + b + s;
  for (size_t ri : order) {
    const ListRow& r = m_rows[ri];
    int c = 0;
    for (const auto& cell : r.cells) {
      if (c >= n) break;
      const int span = std::min(cell.colspan, n - c);
      const qreal x = m_columnX[c];
      const qreal w = m_columnX[c + span - 1] + m_columnWidth[c + span - 1] - x;
      c += span;
      const QRectF rect(x, cy, w, r.height);
      const CellStyle& cs = m_styles->cell(cell.style);
      if (cs.background.isValid()) fill(cs.background, rect);
      if (cb > 0) borders.push_back(rect.adjusted(cb / 2, cb / 2, -cb / 2, -cb / 2));
      if (cell.text.isEmpty() || !ShapeCell(cell, cs, *m_styles, &glyphs)) continue;
      const qreal content = w - cs.padLeft - cs.padRight - 2 * cb;
      BreakLines(glyphs, content, *m_styles, cs.emptyStyle, &lines);
      const qreal room = r.height - cs.padTop - cs.padBottom - 2 * cb;
      qreal ly = cy + cb + cs.padTop;
      if (cs.valign == 1) ly += std::max<qreal>(0, (room - LinesHeight(lines)) / 2);
      if (cs.valign == 2) ly += std::max<qreal>(0, room - LinesHeight(lines));
      for (const Line& line : lines) {
        const qreal baseline = ly + line.ascent;
        qreal px = x + cb + cs.padLeft;
        if (cs.align & Qt::AlignRight) px += content - line.width;
        else if (cs.align & Qt::AlignHCenter) px += (content - line.width) / 2;
        for (size_t k = line.begin; k < line.end; ++k) {
          const Glyph& g = glyphs[k];
          if (g.style < 0) continue;
          if (g.ch != ' ' && g.ch != 0xA0) {
            GlyphBatch& batch = batches[g.style];
            batch.glyphs.push_back(g.index);
            batch.positions.push_back(QPointF(px, baseline));
          }
          const RunStyle& rs = m_styles->run(g.style);
          if (rs.underline || rs.strikeOut) {
            auto& lines2 = decorations[g.style];
            auto add = [&](qreal dy) {
              const QLineF seg(px, baseline + dy, px + g.advance, baseline + dy);
              if (!lines2.empty() && std::abs(lines2.back().p2().x() - seg.p1().x()) < 0.01 &&
                  lines2.back().p2().y() == seg.p1().y())
                lines2.back().setP2(seg.p2());
              else
                lines2.push_back(seg);
            };
            if (rs.underline) add(rs.underlinePos);
            if (rs.strikeOut) add(-rs.strikeOutPos);
          }
          px += g.advance;
        }
        ly += line.ascent + line.descent;
      }
    }
    cy += r.height + s;
  }

  painter.save();
  if (ts.background.isValid()) painter.fillRect(QRectF(m_left, y, m_width, total), ts.background);
  for (const auto& [color, rects] : fills)
    for (const QRectF& r : rects) painter.fillRect(r, color);
  if (b > 0) {
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ts.borderColor, b));
    painter.drawRects(borders.data(), int(borders.size()));
    painter.drawRect(QRectF(m_left + b / 2, y + b / 2, m_width - b, total - b));
  }
  // Glyphs stand on whole layout units (1/600 inch): a PDF writer then
  // records each glyph's offset from the last in a few digits.
  for (auto& [style, batch] : batches)
    for (QPointF& p : batch.positions) p = QPointF(std::round(p.x()), std::round(p.y()));
  for (auto& [style, batch] : batches) {
    const RunStyle& rs = m_styles->run(style);
    QGlyphRun run;
    run.setRawFont(rs.font);
    run.setGlyphIndexes(batch.glyphs);
    run.setPositions(batch.positions);
    painter.setPen(rs.color);
    painter.drawGlyphRun(QPointF(0, 0), run);
  }
  for (const auto& [style, segs] : decorations) {
    const RunStyle& rs = m_styles->run(style);
    painter.setPen(QPen(rs.color, rs.lineWidth));
    painter.drawLines(segs.data(), int(segs.size()));
  }
  painter.restore();
  return total;
}

}  // namespace cm::report

namespace cm::report {

namespace {

// Elements a top-level table may not sit in: anything that would move,
// indent or restyle it (paragraphs close before a table and do not count).
bool IsContainer(const std::string& name) {
  static const char* const kNames[] = {"div", "center", "blockquote", "ul", "ol", "li", "dl", "dd", "dt", "pre",
                                       "form", "span", "font", "b", "i", "u", "a", "strong", "em", "small", "big",
                                       "sub", "sup", "s", "strike", "code", "tt", "h1", "h2", "h3", "h4", "h5",
                                       "h6", "table", "tr", "td", "th", "thead", "tbody", "tfoot", "caption",
                                       "nobr", "del", "ins", "label", "q", "cite"};
  return std::any_of(std::begin(kNames), std::end(kNames), [&](const char* n) { return name == n; });
}

// The next tag at or after *i, comments and stray '<' passed over: *start
// is where it begins and *i is past it. False at the end of html.
bool NextTag(std::string_view html, size_t* i, Tag* tag, size_t* start) {
  while (*i < html.size()) {
    const size_t lt = html.find('<', *i);
    if (lt == std::string_view::npos) break;
    if (html.compare(lt, 4, "<!--") == 0) {
      const size_t e = html.find("-->", lt + 4);
      if (e == std::string_view::npos) break;
      *i = e + 3;
      continue;
    }
    size_t te = 0;
    if (!ReadTag(html, lt, tag, &te)) {
      *i = lt + 1;
      continue;
    }
    *start = lt;
    *i = te;
    return true;
  }
  *i = html.size();
  return false;
}

// Past the element whose opening tag ends at from and is called name
// (nested ones of the same name counted), or npos.
size_t SkipElement(std::string_view html, size_t from, const std::string& name) {
  int depth = 1;
  size_t i = from, start = 0;
  Tag t;
  while (NextTag(html, &i, &t, &start)) {
    if (t.name != name) continue;
    depth += t.closing ? -1 : 1;
    if (depth == 0) return i;
  }
  return std::string_view::npos;
}

}  // namespace

std::vector<BodyPiece> SplitAtTables(std::string_view html, std::string* bodyTag) {
  *bodyTag = "<body>";
  std::vector<BodyPiece> pieces;
  std::vector<std::string> open;
  size_t flowStart = 0, i = 0, lt = 0;
  Tag t;
  while (NextTag(html, &i, &t, &lt)) {
    const size_t te = i;
    if (!t.closing && (t.name == "style" || t.name == "script" || t.name == "title" || t.name == "textarea")) {
      const size_t e = SkipElement(html, te, t.name);
      if (e == std::string_view::npos) break;
      i = e;
      continue;
    }
    if (t.name == "body" && !t.closing) *bodyTag = std::string(t.raw);
    if (t.name == "table" && !t.closing && open.empty()) {
      const size_t e = SkipElement(html, te, "table");
      if (e == std::string_view::npos) break;
      if (lt > flowStart) pieces.push_back({false, html.substr(flowStart, lt - flowStart)});
      pieces.push_back({true, html.substr(lt, e - lt)});
      flowStart = i = e;
      continue;
    }
    if (!IsContainer(t.name)) continue;
    if (!t.closing) {
      open.push_back(t.name);
    } else if (auto it = std::find(open.rbegin(), open.rend(), t.name); it != open.rend()) {
      open.erase(std::next(it).base(), open.end());
    }
  }
  if (flowStart < html.size()) pieces.push_back({false, html.substr(flowStart)});
  return pieces;
}

bool ShowsNothing(std::string_view html) {
  size_t i = 0;
  while (i < html.size()) {
    if (IsSpace(html[i])) {
      ++i;
      continue;
    }
    if (html[i] != '<') return false;
    if (html.compare(i, 4, "<!--") == 0) {
      const size_t e = html.find("-->", i + 4);
      if (e == std::string_view::npos) return true;
      i = e + 3;
      continue;
    }
    if (html.compare(i, 2, "<!") == 0) {  // <!DOCTYPE html>
      const size_t e = html.find('>', i);
      if (e == std::string_view::npos) return true;
      i = e + 1;
      continue;
    }
    Tag t;
    size_t te = 0;
    if (!ReadTag(html, i, &t, &te)) return false;
    if (t.name == "head" && !t.closing) {
      const size_t e = SkipElement(html, te, "head");
      if (e == std::string_view::npos) return true;
      i = e;
      continue;
    }
    if (t.name != "html" && t.name != "body" && t.name != "head" && t.name != "meta") return false;
    i = te;
  }
  return true;
}

}  // namespace cm::report
