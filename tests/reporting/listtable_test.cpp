// List tables: which tables the report lays out itself, the text of their
// cells, and the pages they make (read back from the PDF by pdftotext):
// no row lost or repeated, the header at the top of every page a table
// continues on, a heading kept with its table, forced page breaks kept.
// The preview draws only the pages in view.

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>
#include <QLabel>
#include <QSpinBox>
#include <QPdfWriter>
#include <QPageSize>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "reporting/listtable.h"
#include "reporting/preparedreport.h"
#include "reporting/previewdialog.h"
#include "tests/reporting/pdfcheck.h"

namespace cm::report {
namespace {

const char kCss[] = "body { font-family: Arial; font-size: 10pt; } th { font-weight: bold; } td.num { text-align: right; }";

struct Styles {
  QImage device{1, 1, QImage::Format_ARGB32};
  ReportDocuments documents{&device, QString::fromLatin1(kCss)};
  ListStyles styles;
  Styles() : styles(documents, QStringLiteral("<body>")) {
    const int dpm = qRound(PreparedReport::kLayoutDpi / 0.0254);
    device.setDotsPerMeterX(dpm);
    device.setDotsPerMeterY(dpm);
  }
};

TEST(ListTableTest, TablesOfTextCellsQualifyAndOthersStayWithTheDocument) {
  struct Case {
    const char* html;
    bool listTable;
  } cases[] = {
      {"<table border=1><thead><tr><th>N.</th><th>Atleta</th></tr></thead><tr><td>1</td><td>Rossi</td></tr></table>", true},
      {"<table><tr><td>a <b>b</b><br/>c &amp; d &#39;e&#x27;</td><td></td></tr></table>", true},
      {"<table><tr><td colspan=\"2\">x</td></tr><tr><td>1</td><td>2</td></tr></table>", true},
      {"<table><tr><td><img src=\"a.png\"></td></tr></table>", false},
      {"<table><tr><td><table><tr><td>x</td></tr></table></td></tr></table>", false},
      {"<table><tr><td rowspan=\"2\">x</td><td>y</td></tr><tr><td>z</td></tr></table>", false},
      {"<table><caption>c</caption><tr><td>x</td></tr></table>", false},
      {"<table><tr><td>&bogus;</td></tr></table>", false},
      {"<table><tr>stray<td>x</td></tr></table>", false},
      {"<table><tr><td><p>x</p></td></tr></table>", false},
      {"<table></table>", false},
  };
  Styles s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    auto table = ListTable::Parse(c.html, s.styles);
    EXPECT_EQ(table != nullptr, c.listTable);
    if (table) {
      EXPECT_TRUE(table->Layout(5000));
    }
  }
}

TEST(ListTableTest, CellTextFollowsHtmlWhiteSpaceAndEntities) {
  Styles s;
  auto table = ListTable::Parse(
      "<table><tr><td>  Rossi \n  <b>Mario</b>  </td><td>D&#39;Angelo &amp; C.</td><td>a<br> b</td><td>"
      "&nbsp;x</td></tr></table>",
      s.styles);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->PlainText(), QString::fromUtf8("Rossi Mario\nD'Angelo & C.\na\nb\n\u00A0x\n"));
}

TEST(ListTableTest, ColumnsTakeTheirShareOfTheWidthAndLongTextWraps) {
  Styles s;
  auto table = ListTable::Parse(
      "<table width=\"100%\"><tr><td width=\"20%\">a</td><td width=\"80%\">b</td></tr>"
      "<tr><td>una frase lunga che non sta in una colonna stretta</td><td>c</td></tr></table>",
      s.styles);
  ASSERT_NE(table, nullptr);
  ASSERT_TRUE(table->Layout(4000));
  EXPECT_NEAR(table->width(), 4000, 1);
  // The long text wraps in its 20% column: its row is several lines high.
  EXPECT_GT(table->rows()[1].height, 2.5 * table->rows()[0].height);
}

// A report from markup alone (no tables of the archive), its PDF written.
struct Printed {
  QTemporaryDir dir;
  std::unique_ptr<PreparedReport> report;
  std::string pdf;

  explicit Printed(const std::string& body, const std::string& moreCss = {}) {
    ReportSnapshot snapshot(std::vector<ReportSource>{});
    SharedValues values;
    std::string error;
    const std::string text = "<html><head><style>" + std::string(kCss) + moreCss + "</style></head><body>" + body +
                             "<!--PIEDE--><p>pagina {{PAGINA}}</p><!--/PIEDE--></body></html>";
    report = PrepareReport(text, snapshot, values, std::make_shared<ImageStore>(dir.path()), &error);
    EXPECT_NE(report, nullptr) << error;
    pdf = (dir.path() + QStringLiteral("/out.pdf")).toStdString();
    QPdfWriter writer(QString::fromStdString(pdf));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    if (report) {
      EXPECT_TRUE(report->PrintTo(&writer));
    }
  }
  std::string Page(int page) const { return test::PdfText(pdf, page, page); }
};

std::string Rows(const std::string& prefix, int from, int to) {
  std::string out;
  for (int i = from; i <= to; ++i)
    out += "<tr><td class=\"num\">" + std::to_string(i) + "</td><td>" + prefix + std::to_string(i) + "</td></tr>\n";
  return out;
}

TEST(ListTableTest, ALongTableRunsOverPagesWithItsHeaderOnEachAndNoRowLostOrRepeated) {
  const int n = 400;
  Printed p("<h1>Elenco</h1><table border=\"1\" width=\"100%\"><thead><tr><th>N.</th><th>Atleta</th></tr></thead>" +
            Rows("Atleta-", 1, n) + "</table><p>Fine elenco</p>");
  ASSERT_NE(p.report, nullptr);
  ASSERT_GE(p.report->PageCount(), 4);
  int next = 1;
  for (int page = 1; page <= p.report->PageCount(); ++page) {
    const std::string text = p.Page(page);
    EXPECT_NE(text.find("Atleta\n"), std::string::npos) << "no header on page " << page;
    EXPECT_NE(text.find("pagina " + std::to_string(page)), std::string::npos);
    size_t pos = 0;
    while ((pos = text.find("Atleta-", pos)) != std::string::npos) {
      const size_t end = text.find_first_not_of("0123456789", pos + 7);
      const int row = std::stoi(text.substr(pos + 7, end - pos - 7));
      EXPECT_EQ(row, next) << "page " << page;
      next = row + 1;
      pos = end;
    }
  }
  EXPECT_EQ(next, n + 1);
  EXPECT_NE(p.Page(p.report->PageCount()).find("Fine elenco"), std::string::npos);
}

TEST(ListTableTest, AHeadingStaysWithItsTableAndForcedBreaksAreKept) {
  constexpr int kTables = 40;
  std::string body;
  // Tables of many lengths, so that some heading falls at a page's foot.
  for (int t = 1; t <= kTables; ++t)
    body += "<h3>Tabella " + std::to_string(t) + "</h3><table><thead><tr><th>Atleta</th></tr></thead>" +
            Rows("T" + std::to_string(t) + "-", 1, 1 + t * 7 % 11) + "</table>";
  body += "<p style=\"page-break-before: always\">Dopo l'interruzione</p><table>" + Rows("Z-", 1, 2) + "</table>";
  Printed p(body);
  ASSERT_NE(p.report, nullptr);
  const int pages = p.report->PageCount();
  ASSERT_GE(pages, 3);
  std::vector<std::string> texts(pages + 1);
  for (int page = 1; page <= pages; ++page) texts[page] = p.Page(page);
  for (int t = 1; t <= kTables; ++t) {
    const std::string heading = "Tabella " + std::to_string(t) + "\n", first = "T" + std::to_string(t) + "-1\n";
    int headingPage = 0, rowPage = 0;
    for (int page = 1; page <= pages; ++page) {
      const std::string& text = texts[page];
      if (!headingPage && text.find(heading) != std::string::npos) headingPage = page;
      if (!rowPage && text.find(first) != std::string::npos) rowPage = page;
    }
    EXPECT_NE(headingPage, 0) << heading;
    EXPECT_EQ(headingPage, rowPage) << heading;
  }
  const std::string& last = texts[pages];
  EXPECT_EQ(last.find("Tabella"), std::string::npos);
  EXPECT_NE(last.find("Dopo l'interruzione"), std::string::npos);
  EXPECT_NE(last.find("Z-2"), std::string::npos);
}

TEST(ListTableTest, ATableThatDoesNotQualifyIsStillPrintedWithItsText) {
  Printed p("<table><tr><td><img src=\"manca.png\" width=\"10\" height=\"10\"> Rossi</td></tr></table>"
            "<table><tr><td>Bianchi</td></tr></table>");
  ASSERT_NE(p.report, nullptr);
  const QString body = p.report->BodyText();
  EXPECT_TRUE(body.contains(QStringLiteral("Rossi")));
  EXPECT_TRUE(body.contains(QStringLiteral("Bianchi")));
  const std::string text = p.Page(1);
  EXPECT_NE(text.find("Rossi"), std::string::npos);
  EXPECT_NE(text.find("Bianchi"), std::string::npos);
}

// The lines a cell's text is broken into, as poppler reads them from the
// PDF (one page): a table of one column, 120 CSS pixels wide, one case per row, each
// row opened by a marker line.
TEST(ListTableTest, TextWiderThanItsCellBreaksWhereUnicodeAllowsThenAtTheCellsEdge) {
  const std::string longWord(70, 'W');
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::string> lines;  // empty: cut into pieces that together give text
  } cases[] = {
      {"after each hyphen", "L\u00fcdenscheidt-Castiglione-Montepulciano",
       {"L\u00fcdenscheidt-", "Castiglione-", "Montepulciano"}},
      {"at blanks first", "Maria Montepulciano", {"Maria", "Montepulciano"}},
      {"after slashes", "Montepulciano/Castiglione", {"Montepulciano/", "Castiglione"}},
      {"fits as it is", "Rossi Mario", {"Rossi Mario"}},
      {"no opportunity: at the edge", longWord, {}},
      {"no opportunity, in a nowrap cell", "nowrap:" + longWord, {}},
  };
  std::string rows;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string text = cases[i].text;
    std::string td = "<td>";
    if (text.rfind("nowrap:", 0) == 0) {
      text = text.substr(7);
      td = "<td nowrap>";
    }
    rows += "<tr><td>caso" + std::to_string(i) + "</td></tr><tr>" + td + text + "</td></tr>";
  }
  Printed p("<table width=\"120\" cellspacing=\"0\" cellpadding=\"2\">" + rows + "</table>");
  ASSERT_NE(p.report, nullptr);
  // Read as drawn: poppler's reading order would join a line that ends in
  // a hyphen to the next.
  std::string page = test::PdfRawText(p.pdf);
  page.erase(std::remove(page.begin(), page.end(), '\f'), page.end());
  std::vector<std::string> lines;
  for (size_t at = 0; at < page.size();) {
    size_t end = page.find('\n', at);
    if (end == std::string::npos) end = page.size();
    if (end > at) lines.push_back(page.substr(at, end - at));
    at = end + 1;
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].what);
    const auto marker = std::find(lines.begin(), lines.end(), "caso" + std::to_string(i));
    ASSERT_NE(marker, lines.end()) << page;
    auto next = std::find_if(marker + 1, lines.end(), [](const std::string& l) { return l.rfind("caso", 0) == 0; });
    std::vector<std::string> got(marker + 1, next);
    if (got.size() > 0 && got.back().find("pagina") != std::string::npos) got.pop_back();
    if (!cases[i].lines.empty()) {
      EXPECT_EQ(got, cases[i].lines);
    } else {
      std::string whole;
      for (const auto& l : got) whole += l;
      EXPECT_EQ(whole, longWord);
      EXPECT_GE(got.size(), 3u);
    }
  }
}

// Dark pixels (text) and red ones (the borders) of a rendered page.
bool IsInk(QRgb c) { return qRed(c) < 140 && qGreen(c) < 140 && qBlue(c) < 140; }
bool IsBorder(QRgb c) { return qRed(c) > 160 && qGreen(c) < 120 && qBlue(c) < 120; }

// A list whose words do not fit their columns, rendered as the preview
// draws it: no text touches a cell's border, so nothing runs from one cell
// into the next (nor out of the table).
TEST(ListTableTest, OnTheRenderedPageNoTextCrossesACellBorder) {
  const std::string longWord = "Supercalifragilistichespiralidosoeancoraunpochinopiulungodicosipiulungo";
  std::string rows;
  const char* const names[] = {"L\u00fcdenscheidt-Castiglione-Montepulciano", "Maria Rossi",
                               "Montepulciano/Castiglione/Lüdenscheidt"};
  for (int i = 0; i < 12; ++i) {
    rows += "<tr><td>" + std::to_string(1000000000 + i) + "</td><td>" + std::string(names[i % 3]) + "</td><td>" +
            (i % 2 ? longWord : std::string("1975")) + "</td><td nowrap>" + longWord.substr(0, 20 + i) +
            "</td><td>Atletica Valpolicella e dintorni</td></tr>";
  }
  Printed p(
      "<table class=\"griglia\" width=\"100%\" border=\"1\" cellspacing=\"0\" cellpadding=\"5\"><thead><tr>"
      "<th width=\"6%\">N.</th><th width=\"22%\">Atleta</th><th width=\"9%\">Anno</th><th width=\"13%\">Codice</th>"
      "<th>Gruppo</th></tr></thead>" + rows + "</table>",
      " table.griglia { border-color: #ff0000; }");
  ASSERT_NE(p.report, nullptr);
  const QImage page = p.report->PageImage(0, 150).convertToFormat(QImage::Format_RGB32);
  // The table's rows of pixels: those with border pixels in them.
  int top = -1, bottom = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x)
      if (IsBorder(page.pixel(x, y))) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  ASSERT_GT(bottom - top, 100) << "no table found";
  // The vertical borders: columns of pixels that are border along most of the table.
  std::vector<std::pair<int, int>> borders;  // first and last x of each
  for (int x = 0; x < page.width(); ++x) {
    int count = 0;
    for (int y = top; y <= bottom; ++y) count += IsBorder(page.pixel(x, y));
    if (count < (bottom - top) * 3 / 4) continue;
    if (!borders.empty() && borders.back().second >= x - 1)
      borders.back().second = x;
    else
      borders.push_back({x, x});
  }
  ASSERT_EQ(borders.size(), 6u) << "the five columns' borders";
  // Around each border, as wide as part of the cells' padding, no text.
  for (const auto& [first, last] : borders) {
    int ink = 0;
    for (int y = top; y <= bottom; ++y)
      for (int x = first - 3; x <= last + 3; ++x) ink += IsInk(page.pixel(x, y));
    EXPECT_EQ(ink, 0) << "text across the border at x " << first;
  }
  // And the text is there: the rows are drawn, with every letter of the long words.
  int inked = 0;
  for (int y = top; y <= bottom; ++y)
    for (int x = borders.front().second; x < borders.back().first; ++x) inked += IsInk(page.pixel(x, y));
  EXPECT_GT(inked, 5000);
}

// Whether the picture has a pixel of exactly that colour.
bool HasColour(const QImage& image, QRgb colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
  return false;
}

// A body of many pieces (a heading before each of many list tables), with a
// running header and footer: the template's style block is parsed once for
// the whole print, not once for each piece, and still styles every piece.
TEST(ListTableTest, TheStyleBlockIsParsedOncePerPrintAndStylesEveryPiece) {
  std::string body = "<!--INTESTAZIONE--><p class=\"testa\">Elenco per gruppo</p><!--/INTESTAZIONE-->";
  const int groups = 60;
  for (int g = 1; g <= groups; ++g)
    body += "<h2>Gruppo " + std::to_string(g) + "</h2><table width=\"100%\">" +
            Rows("G" + std::to_string(g) + "-", 1, 8) + "</table>";
  // Many rules, as a template with a large style block has: none of them
  // matches, and every one is read.
  std::string rules;
  for (int i = 0; i < 500; ++i) rules += " .nessuna" + std::to_string(i) + " { color: #123456; }";
  Printed p(body, " h2 { color: #ff0000; } .testa { color: #0000ff; } td.num { color: #00ff00; }" + rules);
  ASSERT_NE(p.report, nullptr);
  const int pages = p.report->PageCount();
  ASSERT_GE(pages, 3);
  EXPECT_EQ(p.report->StyleSheetParses(), 1);
  // The last page's headings, header and numbered cells are in their colours.
  const QImage last = p.report->PageImage(pages - 1, 100);
  EXPECT_TRUE(HasColour(last, qRgb(255, 0, 0))) << "heading";
  EXPECT_TRUE(HasColour(last, qRgb(0, 0, 255))) << "header";
  EXPECT_TRUE(HasColour(last, qRgb(0, 255, 0))) << "list table cell";
  EXPECT_NE(p.Page(pages).find("Gruppo " + std::to_string(groups)), std::string::npos);
}

TEST(PreviewDialogTest, OpensDrawingOnlyThePagesInViewAndMovesAmongPages) {
  Printed p("<table><thead><tr><th>Atleta</th></tr></thead>" + Rows("A-", 1, 600) + "</table>");
  ASSERT_NE(p.report, nullptr);
  const int pages = p.report->PageCount();
  ASSERT_GE(pages, 8);
  PreviewDialog dialog(*p.report);
  dialog.resize(900, 800);
  (void)dialog.grab();
  EXPECT_GE(dialog.m_pageView->PagesDrawn(), 1);
  EXPECT_LE(dialog.m_pageView->PagesDrawn(), 3);
  EXPECT_EQ(dialog.m_pageCountLabel->text().trimmed(), QStringLiteral("di %1").arg(pages));
  dialog.m_lastPageAction->trigger();
  EXPECT_EQ(dialog.m_pageView->CurrentPage(), pages - 1);
  EXPECT_EQ(dialog.m_pageBox->value(), pages);
  dialog.m_pageBox->setValue(3);
  EXPECT_EQ(dialog.m_pageView->CurrentPage(), 2);
  const double zoom = dialog.m_pageView->zoom();
  dialog.m_zoomInAction->trigger();
  EXPECT_GT(dialog.m_pageView->zoom(), zoom);
  EXPECT_EQ(dialog.m_pageView->CurrentPage(), 2);
}

}  // namespace
}  // namespace cm::report
