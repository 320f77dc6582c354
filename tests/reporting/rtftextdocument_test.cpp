// Rules documents through Qt's rich text, as the race editor's page will
// load and save them: the model into a QTextDocument and back is the same
// document, and what Qt's own editing produces becomes RTF word processors read.

#include "reporting/rtftextdocument.h"

#include <gtest/gtest.h>

#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

namespace cm::report {
namespace {

rtf::CharFormat F(std::string font, int half, bool b = false, bool i = false, bool u = false,
                  std::optional<rtf::Color> c = std::nullopt) {
  rtf::CharFormat f;
  f.font = std::move(font);
  f.halfPoints = half;
  f.bold = b;
  f.italic = i;
  f.underline = u;
  f.color = c;
  return f;
}

TEST(RtfTextDocumentTest, ModelThroughQTextDocumentAndBack) {
  using rtf::Align;
  // (One empty paragraph alone is an empty QTextDocument: it reads back as no paragraph.)
  const rtf::Document docs[] = {
      {},
      {{{Align::kCenter, false, {{"Regolamento", F("Arial", 32, true)}}},
        {Align::kJustify, false,
         {{"La gara ", F("Times New Roman", 24)},
          {"si corre", F("Times New Roman", 24, false, true)},
          {" con ogni tempo", F("Times New Roman", 24, false, false, true, rtf::Color{200, 0, 0})},
          {": riga\nnuova", F("", 21)}}},
        {Align::kLeft, true, {{"uno", F("Arial", 24)}}},
        {Align::kLeft, true, {{"due", F("Arial", 24, true)}}},
        {Align::kRight, false, {}},
        {Align::kRight, true, {{"tre, a destra", F("Arial", 20)}}},
        {Align::kLeft, false, {{"citt\u00e0 \u20ac \U0001F3C3", F("DejaVu Sans", 24)}}}}},
  };
  for (const auto& d : docs) {
    QTextDocument qt;
    ToTextDocument(d, &qt);
    EXPECT_EQ(FromTextDocument(qt), d) << rtf::Write(d);
    // And the same through RTF text.
    EXPECT_EQ(rtf::Read(rtf::Write(FromTextDocument(qt))), d);
  }
}

TEST(RtfTextDocumentTest, WhatTheEditorTypesBecomesTheModel) {
  QTextDocument qt;
  QTextCursor c(&qt);
  QTextCharFormat bold;
  bold.setFontWeight(QFont::Bold);
  bold.setFontPointSize(14);
  c.insertText(QStringLiteral("Titolo"), bold);
  QTextBlockFormat centred;
  centred.setAlignment(Qt::AlignHCenter);
  c.setBlockFormat(centred);
  c.insertBlock(QTextBlockFormat());
  c.insertText(QStringLiteral("testo"), QTextCharFormat());
  c.createList(QTextListFormat::ListDisc);
  c.insertText(QStringLiteral(" in elenco"));
  const rtf::Document d = FromTextDocument(qt);
  ASSERT_EQ(d.paragraphs.size(), 2u);
  EXPECT_EQ(d.paragraphs[0].align, rtf::Align::kCenter);
  EXPECT_EQ(d.paragraphs[0].runs, (std::vector<rtf::Run>{{"Titolo", F("", 28, true)}}));
  EXPECT_TRUE(d.paragraphs[1].bullet);
  EXPECT_EQ(rtf::PlainText(d), "Titolo\ntesto in elenco");
}

}  // namespace
}  // namespace cm::report
