// The list tables' text in the PDF copy, written by our own PDF writer into
// the file Qt wrote, read back by poppler (pdffonts, pdftotext, pdftoppm),
// which nobody here wrote: the faces embedded, the text searchable as
// printed, the page looking as the preview draws it.

#include "reporting/pdftext.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPageSize>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

// This file uses only the std::shared_ptr forms of the qpdf API.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "reporting/pdfinfo.h"
#include "reporting/preparedreport.h"
#include "tests/archive/testutil.h"
#include "tests/reporting/pdfcheck.h"

namespace cm::report {
namespace {

const char kTemplate[] =
    "<html><head><style>body { font-family: Arial; font-size: 10pt; } th { font-weight: bold; "
    "background-color: #dde6f0; color: #1d4e89; } td.num { text-align: right; }</style></head><body>"
    "<!--INTESTAZIONE--><p>Classifica</p><!--/INTESTAZIONE-->"
    "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\"><thead><tr><th>N.</th>"
    "<th>Atleta</th><th>Societ&agrave;</th></tr></thead>{{ROWS}}</table>"
    "<!--PIEDE--><p>pagina {{PAGINA}} di {{PAGINE}}</p><!--/PIEDE--></body></html>";

std::string Rows(int n) {
  std::string out;
  for (int i = 1; i <= n; ++i)
    out += "<tr><td class=\"num\">" + std::to_string(i) + "</td><td>Niccol\u00f2 D'Ambrosio " + std::to_string(i) +
           "</td><td>Atletica Citt\u00e0 di Cant\u00f9</td></tr>";
  return out;
}

struct Copy {
  QTemporaryDir dir;
  std::unique_ptr<PreparedReport> report;
  std::string pdf, result;
  Status status;

  explicit Copy(int rows) {
    std::string text = kTemplate;
    text.replace(text.find("{{ROWS}}"), 8, Rows(rows));
    ReportSnapshot snapshot(std::vector<ReportSource>{});
    std::string error;
    report = PrepareReport(text, snapshot, SharedValues{}, std::make_shared<ImageStore>(dir.path()), &error);
    EXPECT_NE(report, nullptr) << error;
    pdf = (dir.path() + QStringLiteral("/copia.pdf")).toStdString();
    PdfText listText(1200);
    {
      QPdfWriter writer(QString::fromStdString(pdf));
      writer.setPageSize(QPageSize(QPageSize::A4));
      writer.setResolution(1200);
      writer.setPageMargins(QMarginsF(0, 0, 0, 0));
      if (report) {
        EXPECT_TRUE(report->PrintTo(&writer, nullptr, {}, 1, 0, &listText));
      }
    }
    EXPECT_FALSE(listText.empty());
    status = WritePdfInfo(pdf, pdf + ".riscritto", PdfInfo{"Titolo", "Soggetto", "Corrimeta", "Corrimeta"},
                          &listText, &result);
  }
};

// Dark pixels of an image: how many, the box they fill, and how many in
// each pixel row and column.
struct Ink {
  long dark = 0;
  QRect box;
  std::vector<long> rows, columns;
};
Ink InkOf(const QImage& image) {
  Ink ink;
  ink.rows.assign(size_t(image.height()), 0);
  ink.columns.assign(size_t(image.width()), 0);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) {
        ++ink.dark;
        ink.box |= QRect(x, y, 1, 1);
        ++ink.rows[size_t(y)];
        ++ink.columns[size_t(x)];
      }
  return ink;
}
// How far apart two profiles are: the ink in different places, as a share
// of all of it.
double Apart(const std::vector<long>& a, const std::vector<long>& b) {
  long diff = 0, total = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    diff += std::abs(a[i] - b[i]);
    total += b[i];
  }
  return total ? double(diff) / double(total) : 1.0;
}

TEST(PdfTextTest, TheTextIsEmbeddedSearchableAndLooksAsThePreviewDrawsIt) {
  Copy copy(120);
  ASSERT_TRUE(copy.status.ok()) << copy.status.message();
  EXPECT_EQ(copy.result, copy.pdf) << "an update appended, not a rewrite";
  ASSERT_GE(copy.report->PageCount(), 2);

  // Read strictly, the file needs no repair: every object is where the
  // tables say, the page count is the report's.
  {
    QPDF strict;
    strict.setSuppressWarnings(true);
    strict.processFile(copy.pdf.c_str());
    EXPECT_EQ(int(QPDFPageDocumentHelper(strict).getAllPages().size()), copy.report->PageCount());
    for (auto& o : strict.getAllObjects()) (void)o.isNull();
    EXPECT_FALSE(strict.anyWarnings());
  }

  // Our faces, embedded as subsets with a map back to the characters.
  std::string fonts;
  ASSERT_EQ(test::Run("pdffonts '" + copy.pdf + "' 2>&1", &fonts), 0);
  size_t ours = 0;
  for (size_t at = fonts.find("CMTAB"); at != std::string::npos; at = fonts.find("CMTAB", at + 1)) {
    const std::string line = fonts.substr(at, fonts.find('\n', at) - at);
    EXPECT_NE(line.find("CID TrueType"), std::string::npos) << line;
    EXPECT_NE(line.find("yes yes yes"), std::string::npos) << line;  // embedded, subset, ToUnicode
    ++ours;
  }
  EXPECT_EQ(ours, 2u) << fonts;  // the header's bold face and the rows' regular one

  // Every row once, in order, with its accents; the header on every page.
  std::string all;
  for (int page = 1; page <= copy.report->PageCount(); ++page) {
    const std::string text = test::PdfText(copy.pdf, page, page);
    EXPECT_NE(text.find("Societ\u00e0"), std::string::npos) << "page " << page;
    EXPECT_NE(text.find("pagina " + std::to_string(page) + " di"), std::string::npos) << "page " << page;
    all += text;
  }
  size_t from = 0;
  for (int i = 1; i <= 120; ++i) {
    const std::string row = "Niccol\u00f2 D'Ambrosio " + std::to_string(i) + "\n";
    const size_t at = all.find(row, from);
    ASSERT_NE(at, std::string::npos) << row;
    EXPECT_EQ(all.find(row, at + 1), std::string::npos) << row;
    from = at;
  }
  EXPECT_NE(all.find("Atletica Citt\u00e0 di Cant\u00f9"), std::string::npos);

  // The first page as poppler draws it, against the preview's drawing: the
  // same ink in the same place, glyph outlines, sizes and positions alike.
  const std::string png = copy.dir.path().toStdString() + "/pagina";
  std::string out;
  ASSERT_EQ(test::Run("pdftoppm -f 1 -l 1 -r 100 -png '" + copy.pdf + "' '" + png + "' 2>&1", &out), 0) << out;
  std::string file;
  for (const auto& e : std::filesystem::directory_iterator(copy.dir.path().toStdString()))
    if (e.path().extension() == ".png") file = e.path().string();
  const QImage printed(QString::fromStdString(file));
  ASSERT_FALSE(printed.isNull());
  const QImage preview = copy.report->PageImage(0, 100);
  const Ink a = InkOf(printed), b = InkOf(preview);
  ASSERT_GT(b.dark, 1000);
  EXPECT_NEAR(double(a.dark) / double(b.dark), 1.0, 0.12) << a.dark << " against " << b.dark;
  for (const auto& [x, y] : {std::pair{a.box.left(), b.box.left()}, {a.box.right(), b.box.right()},
                             {a.box.top(), b.box.top()}, {a.box.bottom(), b.box.bottom()}})
    EXPECT_NEAR(x, y, 3);
  // Thin rules fall a pixel row apart between the two drawings; text moved
  // by a quarter of its height puts the profiles over 100% apart.
  EXPECT_LT(Apart(a.rows, b.rows), 0.6);
  EXPECT_LT(Apart(a.columns, b.columns), 0.3);
}

TEST(PdfTextTest, AFileNotLaidOutAsQtWritesItIsLeftAloneAndSaysSo) {
  Copy copy(5);
  ASSERT_TRUE(copy.status.ok());
  // The same pages again, into a file whose cross-reference table is not
  // where startxref says.
  QTemporaryDir dir;
  const std::string in = dir.path().toStdString() + "/pagine.pdf";
  PdfText text(1200);
  {
    QPdfWriter writer(QString::fromStdString(in));
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(1200);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    ASSERT_TRUE(copy.report->PrintTo(&writer, nullptr, {}, 1, 0, &text));
  }
  const std::string bytes = test::MisplaceCrossReference(in);
  ASSERT_FALSE(bytes.empty());
  std::string result;
  const Status st = WritePdfInfo(in, in + ".riscritto", PdfInfo{"t", "s", "a", "c"}, &text, &result);
  EXPECT_TRUE(st.IsNotSupported()) << st.message();
  EXPECT_EQ(test::ReadFile(in), bytes);
  EXPECT_FALSE(std::filesystem::exists(in + ".riscritto"));

  // Pages that are not as Qt writes them give no objects.
  long long next = 100;
  std::vector<PdfText::Object> objects;
  auto read = [](long long n, std::string* out) {
    *out = std::to_string(n) + " 0 obj\n<< /Type /Page /Contents 9 0 R /MediaBox [0 0 595 842] >>\n";
    return true;
  };
  EXPECT_FALSE(text.MakeObjects({5}, read, &next, &objects));
  EXPECT_EQ(next, 100);
  EXPECT_TRUE(objects.empty());
}

}  // namespace
}  // namespace cm::report
