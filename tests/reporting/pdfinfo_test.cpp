// The document information of the PDF copy, read back by poppler: an update
// appended to a PDF as Qt writes it, and a rewrite of any other PDF.
#include "reporting/pdfinfo.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <filesystem>
#include <fstream>

// This file uses only the std::shared_ptr forms of the qpdf API.
#define POINTERHOLDER_TRANSITION 4
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include "tests/archive/testutil.h"
#include "tests/reporting/pdfcheck.h"

namespace cm::report {
namespace {

// Two pages of text, as the print action's PDF writer makes them.
void WriteQtPdf(const std::string& path) {
  QPdfWriter writer(QString::fromStdString(path));
  writer.setTitle(QStringLiteral("Titolo di Qt"));
  writer.setCreator(QStringLiteral("Qt"));
  QPainter p(&writer);
  p.drawText(QPointF(200, 400), QStringLiteral("Prima pagina"));
  writer.newPage();
  p.drawText(QPointF(200, 400), QStringLiteral("Seconda pagina"));
}

const PdfInfo kInfo{"Classifica \u00abgenerale\u00bb", "Societ\u00e0 & <sportive>", "Corrimeta", "Corrimeta"};

void ExpectInfo(const std::string& file) {
  const auto info = test::PdfInfo(file);
  ASSERT_FALSE(info.empty()) << file;
  EXPECT_EQ(info.at("Title"), kInfo.title);
  EXPECT_EQ(info.at("Subject"), kInfo.subject);
  EXPECT_EQ(info.at("Author"), "Corrimeta");
  EXPECT_EQ(info.at("Creator"), "Corrimeta");
  EXPECT_EQ(info.at("Pages"), "2");
  const std::string text = test::PdfText(file);
  EXPECT_NE(text.find("Prima pagina"), std::string::npos);
  EXPECT_NE(text.find("Seconda pagina"), std::string::npos);
}

TEST(PdfInfoTest, QtsPdfGetsAnUpdateAppendedAndKeepsItsBytes) {
  test::TempDir dir;
  const std::string in = dir / "pagine.pdf", out = dir / "riscritto.pdf";
  WriteQtPdf(in);
  const std::string before = test::ReadFile(in);
  std::string result;
  ASSERT_TRUE(WritePdfInfo(in, out, kInfo, &result).ok());
  EXPECT_EQ(result, in);
  EXPECT_FALSE(std::filesystem::exists(out));
  const std::string after = test::ReadFile(in);
  EXPECT_EQ(after.compare(0, before.size(), before), 0) << "the pages as Qt wrote them";
  EXPECT_GT(after.size(), before.size());
  ExpectInfo(in);
  // Read strictly, the file needs no repair: the update's table points at
  // its objects and back at Qt's table (poppler would rebuild a broken one
  // without a word).
  QPDF strict;
  strict.setSuppressWarnings(true);
  strict.processFile(in.c_str());
  EXPECT_EQ(QPDFPageDocumentHelper(strict).getAllPages().size(), 2u);
  for (auto& o : strict.getAllObjects()) (void)o.isNull();
  EXPECT_FALSE(strict.anyWarnings());
}

TEST(PdfInfoTest, AnyOtherPdfIsRewritten) {
  test::TempDir dir;
  const std::string in = dir / "pagine.pdf", out = dir / "riscritto.pdf";
  WriteQtPdf(in);
  // The cross-reference table no longer where startxref says.
  const std::string bytes = test::MisplaceCrossReference(in);
  ASSERT_FALSE(bytes.empty());
  std::string result;
  ASSERT_TRUE(WritePdfInfo(in, out, kInfo, &result).ok());
  EXPECT_EQ(result, out);
  EXPECT_EQ(test::ReadFile(in), bytes) << "the input left alone";
  ExpectInfo(out);
}

TEST(PdfInfoTest, AMissingFileIsAnError) {
  test::TempDir dir;
  std::string result;
  EXPECT_FALSE(WritePdfInfo(dir / "assente.pdf", dir / "riscritto.pdf", kInfo, &result).ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "assente.pdf"));
}

}  // namespace
}  // namespace cm::report
