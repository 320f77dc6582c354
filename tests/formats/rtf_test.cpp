// Rules documents: what word processors write is read with its text and
// formatting, what we write reads back identically (and unrtf, which nobody
// here wrote, finds the same text in it), damaged or foreign bytes never stop
// the reader, and the HTML for the flyer escapes every text.

#include "formats/rtf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/archive/testutil.h"
#include "tests/formats/unrtf.h"

namespace cm::rtf {

// Readable failures: a document printed paragraph by paragraph.
void PrintTo(const Document& d, std::ostream* os) {
  // Google Test finds this PrintTo through Document's namespace and uses it for failed
  // comparisons: each paragraph shows its alignment as a number and its bullet flag, then each run
  // as text|font,halfPoints with b, i, u and the colour only when present.
  for (const auto& p : d.paragraphs) {
    *os << "\n  [align " << int(p.align) << (p.bullet ? " bullet" : "") << "]";
    for (const auto& r : p.runs) {
      *os << " {" << r.text << "|" << r.format.font << "," << r.format.halfPoints << (r.format.bold ? ",b" : "")
          << (r.format.italic ? ",i" : "") << (r.format.underline ? ",u" : "");
      // Colour parts are cast to int so they print as numbers rather than as characters.
      if (r.format.color) *os << ",#" << int(r.format.color->r) << "." << int(r.format.color->g) << "." << int(r.format.color->b);
      *os << "}";
    }
  }
}

namespace {

// Builds a CharFormat in one call; halfPoints counts half points, as RTF's \fs does, so the
// default 24 is 12 points, and plain written text reads back as F(): no font, no colour.
CharFormat F(std::string font = "", int half = 24, bool b = false, bool i = false, bool u = false,
             std::optional<Color> c = std::nullopt) {
  CharFormat f;
  f.font = std::move(font);
  f.halfPoints = half;
  f.bold = b;
  f.italic = i;
  f.underline = u;
  f.color = c;
  return f;
}

// Members in order: alignment, bullet flag, runs; left and unbulleted unless given.
Paragraph P(std::vector<Run> runs, Align a = Align::kLeft, bool bullet = false) {
  return Paragraph{a, bullet, std::move(runs)};
}

// ---------------------------------------------------------------- word processors' files

// What WordPad (Windows 10, RichEdit 20) saves for a short rules text:
// toggling control words, \pn bullets with \pntext, \'hh in code page 1252,
// a \u escape with its fallback, raw line breaks between paragraphs.
const char* const kWordPad =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang1040{\\fonttbl{\\f0\\fnil\\fcharset0 Calibri;}"
    "{\\f1\\fnil\\fcharset2 Symbol;}{\\f2\\fswiss\\fcharset0 Arial;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green77\\blue187;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\qc\\b\\f0\\fs32\\lang16 Regolamento della gara\\par\r\n"
    "\r\n"
    "\\pard\\sa200\\sl276\\slmult1\\b0\\fs22 La corsa si svolge a Verona, partenza alle \\i 9:30\\i0 . "
    "Quota d'iscrizione \\'80 10,00 per citt\\'e0 e dintorni.\\par\r\n"
    "\\cf1\\ul Attenzione\\ulnone\\cf0 : \\f2 certificato medico obbligatorio.\\f0\\par\r\n"
    "\r\n"
    "\\pard{\\pntext\\f1\\'B7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720\\sa200\\sl276"
    "\\slmult1 Ristoro al 5\\'b0 km\\par\r\n"
    "{\\pntext\\f1\\'B7\\tab}Pacco gara\\par\r\n"
    "\r\n"
    "\\pard\\sa200\\sl276\\slmult1\\qr\\cf2\\fs20 Il comitato \\u8212? Verona\\par\r\n"
    "}\r\n";

// What LibreOffice Writer 7 saves: style sheet, list tables, \info, page
// styles, \plain-reset paragraphs with \loch/\hich noise, list paragraphs
// with \ls and \listtext (one bulleted, one numbered), \uN followed by its
// \'hh fallback, a font entry with \*\falt, an empty paragraph and a field.
const char* const kLibreOffice =
    "{\\rtf1\\ansi\\deff3\\adeflang1025\n"
    "{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Times New Roman;}{\\f1\\froman\\fprq2\\fcharset2 Symbol;}"
    "{\\f2\\fswiss\\fprq2\\fcharset0 Arial;}{\\f3\\froman\\fprq2\\fcharset0 Liberation Serif{\\*\\falt Times New Roman};}"
    "{\\f4\\fswiss\\fprq2\\fcharset0 Liberation Sans{\\*\\falt Arial};}{\\f5\\fnil\\fprq2\\fcharset0 OpenSymbol"
    "{\\*\\falt Arial Unicode MS};}}\n"
    "{\\colortbl;\\red0\\green0\\blue0;\\red201\\green33\\blue30;\\red255\\green255\\blue255;}\n"
    "{\\stylesheet{\\s0\\snext0\\rtlch\\af5\\afs24\\alang1081 \\ltrch\\lang1040\\langfe2052\\hich\\af3\\loch\\ql"
    "\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040\\kerning1\\dbch\\af7\\langfe2052 Normal;}\n"
    "{\\*\\cs15\\snext15 Bullets;}\n"
    "}{\\*\\listtable{\\list\\listtemplateid1\n"
    "{\\listlevel\\levelnfc23\\leveljc0\\levelstartat1\\levelfollow0{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}"
    "\\f5\\fi-360\\li720}\n"
    "\\listid1}\n"
    "{\\list\\listtemplateid2\n"
    "{\\listlevel\\levelnfc0\\leveljc0\\levelstartat1\\levelfollow0{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}"
    "\\fi-360\\li720}\n"
    "\\listid2}\n"
    "}{\\*\\listoverridetable{\\listoverride\\listid1\\listoverridecount0\\ls1}{\\listoverride\\listid2"
    "\\listoverridecount0\\ls2}}{\\*\\generator LibreOffice/7.4.7.2$Linux_X86_64 LibreOffice_project/40$Build-2}"
    "{\\info{\\creatim\\yr2024\\mo3\\dy5\\hr10\\min2}{\\revtim\\yr2024\\mo3\\dy5\\hr10\\min7}{\\printim\\yr0\\mo0"
    "\\dy0\\hr0\\min0}}{\\*\\userprops}\\deftab709\n"
    "\\hyphauto1\\viewscale100\n"
    "{\\*\\pgdsctbl\n"
    "{\\pgdsc0\\pgdscuse451\\pgwsxn11906\\pghsxn16838\\marglsxn1134\\margrsxn1134\\margtsxn1134\\margbsxn1134"
    "\\pgdscnxt0 Default Page Style;}}\n"
    "\\formshade\\paperh16838\\paperw11906\\margl1134\\margr1134\\margt1134\\margb1134\\sectd\\sbknone\\pgndec"
    "\\pard\\plain \\s0\\qc\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040{\\rtlch \\ltrch\\loch\\fs32\\b\n"
    "Regolamento 2024}\n"
    "\\par \\pard\\plain \\s0\\qj\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040{\\rtlch \\ltrch\\loch\n"
    "Partenza da Piazza Bra, arrivo in citt\\u224\\'e0 alta. }{\\i\\rtlch \\ltrch\\loch\n"
    "Percorso}{\\rtlch \\ltrch\\loch\n"
    " di 10 km.}\n"
    "\\par \\pard\\plain \\s0\\ql\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040\\ilvl0\\ls1 \\li720\\ri0"
    "\\lin720\\rin0\\fi-360{\\listtext\\pard\\plain \\rtlch \\ltrch\\loch\\f5 \\u8226\\'95\\tab}{\\rtlch \\ltrch\\loch\n"
    "Maglia tecnica}\n"
    "\\par \\pard\\plain \\s0\\ql\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040\\ilvl0\\ls2 \\li720\\ri0"
    "\\lin720\\rin0\\fi-360{\\listtext\\pard\\plain \\rtlch \\ltrch\\loch 1.\\tab}{\\rtlch \\ltrch\\loch\n"
    "Premi ai primi tre}\n"
    "\\par \\pard\\plain \\s0\\ql\\widctlpar\\hyphpar0\\ltrpar\\cf0\\f3\\fs24\\lang1040{\\rtlch \\ltrch\\loch\n"
    "\n"
    "}\n"
    "\\par \\pard\\plain \\s0\\qr\\widctlpar\\hyphpar0\\ltrpar\\cf2\\f4\\fs20\\lang1040{\\ul\\ulc0\\rtlch \\ltrch\\loch\n"
    "Info: \\u8364\\'80 5 \\u8212\\'97 }{\\field{\\*\\fldinst HYPERLINK \"mailto:gare@example.it\" }{\\fldrslt "
    "{\\cf2 gare@example.it}}}\n"
    "\\par }";

TEST(RtfReadTest, WordProcessorFiles) {
  // Colour numbers come from the colour tables, whose first entry is empty in both fixtures: \cf1
  // picks the first colour listed, and \cf0 leaves a run with no colour.
  const Color red{255, 0, 0}, blue{0, 77, 187}, libreRed{201, 33, 30};
  struct Case {
    const char* name;
    const char* rtf;
    Document expected;
  } cases[] = {
      {"WordPad",
       kWordPad,
       {{P({{"Regolamento della gara", F("Calibri", 32, true)}}, Align::kCenter),
         P({{"La corsa si svolge a Verona, partenza alle ", F("Calibri", 22)},
            {"9:30", F("Calibri", 22, false, true)},
            {". Quota d'iscrizione \u20ac 10,00 per citt\u00e0 e dintorni.", F("Calibri", 22)}}),
         P({{"Attenzione", F("Calibri", 22, false, false, true, red)},
            {": ", F("Calibri", 22)},
            {"certificato medico obbligatorio.", F("Arial", 22)}}),
         P({{"Ristoro al 5\u00b0 km", F("Calibri", 22)}}, Align::kLeft, true),
         P({{"Pacco gara", F("Calibri", 22)}}, Align::kLeft, true),
         P({{"Il comitato \u2014 Verona", F("Calibri", 20, false, false, false, blue)}}, Align::kRight)}}},
      {"LibreOffice",
       kLibreOffice,
       {{P({{"Regolamento 2024", F("Liberation Serif", 32, true)}}, Align::kCenter),
         P({{"Partenza da Piazza Bra, arrivo in citt\u00e0 alta. ", F("Liberation Serif")},
            {"Percorso", F("Liberation Serif", 24, false, true)},
            {" di 10 km.", F("Liberation Serif")}},
           Align::kJustify),
         P({{"Maglia tecnica", F("Liberation Serif")}}, Align::kLeft, true),
         // A numbered list keeps its number as text.
         P({{"1. Premi ai primi tre", F("Liberation Serif")}}),
         P({}),
         P({{"Info: \u20ac 5 \u2014 ", F("Liberation Sans", 20, false, false, true, libreRed)},
            {"gare@example.it", F("Liberation Sans", 20, false, false, false, libreRed)}},
           Align::kRight)}}},
  };
  for (const auto& c : cases) {
    ReadInfo info;
    Document d = Read(c.rtf, &info);
    // info.rtf means the input was taken as RTF; info.complete, as the damage test shows, holds
    // once the last closing brace has been read.
    EXPECT_TRUE(info.rtf) << c.name;
    EXPECT_TRUE(info.complete) << c.name;
    EXPECT_EQ(d, c.expected) << c.name;
  }
}

TEST(RtfReadTest, EscapesAndDestinations) {
  struct Case {
    const char* name;
    const char* rtf;
    // After \bin the given count of bytes past the delimiter is data: in the objdata case those
    // four bytes hold braces that open and close nothing, and in text \bin3 takes "{}" and the
    // backslash of \b, leaving "b b" as text.
    const char* text;
  } cases[] = {
      {"code page bytes", "{\\rtf1\\ansi\\ansicpg1252 \\'e0\\'e8\\'e9\\'80\\'93x\\'94\\par}", "\u00e0\u00e8\u00e9\u20ac\u201cx\u201d"},
      {"\\u with \\uc1 fallback", "{\\rtf1 a\\u8364?b\\par}", "a\u20acb"},
      {"\\uc2 skips two fallback bytes", "{\\rtf1\\uc2 a\\u8364\\'80\\'80b\\par}", "a\u20acb"},
      {"\\uc0 has no fallback", "{\\rtf1\\uc0 a\\u8364 b\\par}", "a\u20acb"},
      {"negative \\u", "{\\rtf1 \\u-3913?\\par}", "\uf0b7"},
      {"surrogate pair", "{\\rtf1 \\u-10180?\\u-8253?\\par}", "\U0001F3C3"},
      {"lone surrogate", "{\\rtf1 \\u-10179?x\\par}", "\ufffdx"},
      {"fallback stops at a group", "{\\rtf1\\uc3 \\u8364{\\b x}\\par}", "\u20acx"},
      {"escaped symbols", "{\\rtf1 a\\\\b\\{c\\}d\\~e\\-f\\_g\\par}", "a\\b{c}d\u00a0ef-g"},
      {"tab, line and named characters", "{\\rtf1 a\\tab b\\line c\\emdash\\endash\\lquote\\rquote\\ldblquote\\rdblquote\\bullet\\par}",
       "a\tb\nc\u2014\u2013\u2018\u2019\u201c\u201d\u2022"},
      {"unknown starred destination", "{\\rtf1 a{\\*\\unknowndest secret {\\nested too}}b\\par}", "ab"},
      {"pictures and headers skipped", "{\\rtf1 {\\pict\\pngblip 89504e47}{\\header Intestazione}x\\par}", "x"},
      {"binary data skipped", "{\\rtf1 x{\\*\\objdata \\bin4 {}}{}y\\par}", "xy"},
      {"\\bin in text", "{\\rtf1 a\\bin3 {}\\b b\\par}", "ab b"},
      {"field result kept, instruction dropped", "{\\rtf1 {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}\\par}", "7"},
      {"raw line breaks ignored", "{\\rtf1 a\r\nb\nc\\\nd}", "abc\nd"},
      {"table cells", "{\\rtf1 \\trowd\\cellx1000\\cellx2000 A\\cell B\\cell\\row}", "A B "},
      {"control word delimiter", "{\\rtf1 \\b bold\\b0  space\\par}", "bold space"},
      {"text after the document", "{\\rtf1 in\\par}out", "in"},
      {"unicode in font table", "{\\rtf1{\\fonttbl{\\f0 Caf\\'e9;}}\\f0 x\\par}", "x"},
  };
  // PlainText shows paragraph breaks as line feeds, and a final \par adds no trailing one.
  for (const auto& c : cases) EXPECT_EQ(PlainText(Read(c.rtf)), c.text) << c.name;
  // Code page escapes are decoded in font names too, although the font table adds nothing to the
  // text.
  EXPECT_EQ(Read("{\\rtf1{\\fonttbl{\\f0 Caf\\'e9;}}\\f0 x\\par}").paragraphs[0].runs[0].format.font, "Caf\u00e9");
}

TEST(RtfReadTest, FormattingScopeAndResets) {
  Document d = Read(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}{\\colortbl;\\red1\\green2\\blue3;}"
      "\\deff0 a{\\b\\i\\ul\\f1\\fs40\\cf1 b}c\\b d\\plain e\\ul f\\ul0 g\\uldb h\\ulnone i\\par"
      "{\\pard\\qc centred\\par}after\\par"
      "\\qr right\\par\\pard left\\par}");
  ASSERT_EQ(d.paragraphs.size(), 5u);
  const Document first{{P({{"a", F("Arial")},
                            {"b", F("Courier New", 40, true, true, true, Color{1, 2, 3})},
                            {"c", F("Arial")},
                            {"d", F("Arial", 24, true)},
                            {"e", F("Arial")},  // \plain: back to the default font, plain
                            {"f", F("Arial", 24, false, false, true)},
                            {"g", F("Arial")},
                            {"h", F("Arial", 24, false, false, true)},  // \uldb is an underline too
                            {"i", F("Arial")}})}};
  EXPECT_EQ(Document{{d.paragraphs[0]}}, first);
  EXPECT_EQ(d.paragraphs[1].align, Align::kCenter);
  EXPECT_EQ(d.paragraphs[2].align, Align::kLeft);  // the group's \qc ended with it
  EXPECT_EQ(d.paragraphs[3].align, Align::kRight);
  EXPECT_EQ(d.paragraphs[4].align, Align::kLeft);
}

// ---------------------------------------------------------------- round trip

std::vector<std::pair<const char*, Document>> RoundTripDocuments() {
  // Each fixture is in normal form and holds something the trip could lose: empty paragraphs with
  // their alignment, 21 half points, a colour with no font, characters RTF must escape, a
  // character beyond 16 bits, and font names beyond ASCII.
  const Color red{200, 0, 0}, green{0, 128, 0};
  return {
      {"empty document", {}},
      {"one empty paragraph", {{P({})}}},
      {"plain text", {{P({{"Ciao", F()}})}}},
      {"alignments and empty lines",
       {{P({{"Sinistra", F("Arial")}}), P({{"Centro", F("Arial")}}, Align::kCenter), P({}, Align::kCenter),
         P({{"Destra", F("Arial")}}, Align::kRight), P({{"Giustificato", F("Arial")}}, Align::kJustify), P({})}}},
      {"character formats",
       {{P({{"grassetto", F("Arial", 24, true)},
            {" corsivo", F("Arial", 24, false, true)},
            {" sottolineato", F("Arial", 24, false, false, true)},
            {" tutto", F("Times New Roman", 36, true, true, true, red)},
            {" verde piccolo", F("DejaVu Sans", 16, false, false, false, green)},
            {" rosso", F("", 24, false, false, false, red)},
            {" mezzo punto", F("Arial", 21)}})}}},
      {"bullets between paragraphs",
       {{P({{"Cosa portare:", F()}}), P({{"maglia", F()}}, Align::kLeft, true),
         P({{"pettorale", F("Arial", 24, true)}}, Align::kLeft, true), P({{"Fine", F()}}),
         P({{"centrato", F()}}, Align::kCenter, true)}}},
      {"characters RTF escapes",
       {{P({{"a\\b {graffe} \ttab\nriga", F("Arial")}}),
         P({{"citt\u00e0 perch\u00e9 pi\u00f9 \u20ac 10 \u201cvirgolette\u201d \u2026 5\u00b0", F()}}),
         P({{"\u03a9 \u4e2d\u6587 \U0001F3C3 \u2014 \u2192", F()}})}}},
      {"unusual font names", {{P({{"x", F("Caf\u00e9 Sans")}, {"y", F("\u6977\u4f53")}})}}},
  };
}

TEST(RtfRoundTripTest, WrittenFilesReadBackIdentically) {
  for (const auto& [name, doc] : RoundTripDocuments()) {
    // Write then Read yields the normalized document, as the next test shows, so a fixture not in
    // normal form could never come back equal.
    ASSERT_EQ(Normalized(doc), doc) << name << " (fixture not in normal form)";
    const std::string bytes = Write(doc);
    ReadInfo info;
    // The written bytes are printed with a failure to show what the reader was given.
    EXPECT_EQ(Read(bytes, &info), doc) << name << "\n" << bytes;
    EXPECT_TRUE(info.complete) << name;
    // Only 7-bit bytes: the file survives any transfer.
    for (char c : bytes) ASSERT_LT(static_cast<unsigned char>(c), 0x80u) << name;
  }
}

TEST(RtfRoundTripTest, NormalizedMergesRunsAndDropsEmptyOnes) {
  // Traced: the empty Arial run is dropped, which leaves the default-format runs "a" and "b" side
  // by side, so they merge into "ab"; "c" keeps its own run because its font differs.
  Document d{{P({{"a", F()}, {"", F("Arial")}, {"b", F()}, {"c", F("Arial")}})}};
  EXPECT_EQ(Normalized(d), (Document{{P({{"ab", F()}, {"c", F("Arial")}})}}));
  // The trip gives the normalized document, not the one written.
  EXPECT_EQ(Read(Write(d)), Normalized(d));
}


// Splits text at line feeds, keeping empty lines inside and dropping trailing ones: "a\n\nb\n"
// gives a, an empty line and b, and empty text gives no lines at all.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  for (char c : text) {
    if (c == '\n') {
      lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  lines.push_back(line);
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TEST(RtfRoundTripTest, UnrtfReadsTheSameText) {
#ifdef _WIN32
  GTEST_SKIP() << "the independent reader (unrtf) runs on the Linux side";
#endif
  // unrtf's text output speaks Latin-1 only (it prints the fallback of every
  // \u escape) and turns tabs into spaces and a line feed, so these documents
  // keep to what it can print; the round trip above covers the rest.
  test::TempDir dir;
  const Color red{200, 0, 0};
  // The first document keeps to Latin-1 characters and puts braces and a backslash into its text,
  // which the writer must escape.
  Document docs[] = {
      {{P({{"Regolamento della Corsa dei Colli", F("Arial", 32, true)}}, Align::kCenter), P({}),
        P({{"La gara si svolge domenica a Verona, con partenza alle 9:30 da Piazza Bra.", F("Arial")}},
          Align::kJustify),
        P({{"Citt\u00e0, perch\u00e9, pi\u00f9, gi\u00e0, cos\u00ec: ", F("Arial")},
           {"iscrizioni", F("Arial", 24, true, false, true, red)},
           {" entro venerd\u00ec {ore 18} \\ ufficio.", F("Times New Roman", 20, false, true)}}),
        P({{"Il comitato organizzatore", F("Arial", 20)}}, Align::kRight)}},
      {{P({{"Una riga", F()}})}},
  };
  int n = 0;
  for (const auto& doc : docs) {
    // Files are numbered doc0.rtf, doc1.rtf in the temporary directory.
    const std::string file = dir / ("doc" + std::to_string(n++) + ".rtf");
    test::WriteFile(file, Write(doc));
    // The document's own text, split into lines, must match unrtf's lines for the written file;
    // the empty paragraph shows as an empty line after the heading.
    EXPECT_EQ(test::UnrtfLines(file), Lines(PlainText(doc))) << file;
  }
}

// ---------------------------------------------------------------- bad input

TEST(RtfDamageTest, TruncatedFilesGiveTheTextUpToTheDamage) {
  for (const char* rtf : {kWordPad, kLibreOffice}) {
    const std::string full(rtf);
    // The text of the whole file is what every cut is measured against.
    const std::string text = PlainText(Read(full));
    // Only a cut that keeps this last '}' closes the document's outer group.
    const size_t lastBrace = full.rfind('}');
    // From "{\rtf" on: shorter cuts are not RTF yet and read as plain text.
    for (size_t n = 5; n < full.size(); ++n) {
      const std::string cut = full.substr(0, n);
      ReadInfo info;
      const std::string got = PlainText(Read(cut, &info));
      EXPECT_EQ(info.complete, n > lastBrace) << n;
      // The text read is the start of the whole text, except where the cut
      // falls inside \uN (a shorter number is another character), after a
      // word's '-' (which a missing digit turns into text) or inside the
      // LibreOffice file's list number.
      const size_t u = cut.rfind("\\u");
      const bool inUnicode = u != std::string::npos && u + 2 < cut.size() &&
                             cut.find_first_not_of("-0123456789", u + 2) == std::string::npos;
      const bool afterMinus = !cut.empty() && cut.back() == '-';
      if (rtf == kWordPad && !inUnicode && !afterMinus) {
        // compare returns zero when got is a prefix of the full text; for the second fixture only
        // completeness is checked.
        EXPECT_EQ(text.compare(0, got.size(), got), 0) << "cut at " << n << ": " << got;
      }
    }
  }
}

TEST(RtfDamageTest, ForeignAndBrokenBytes) {
  // text is the expected PlainText, and rtf whether Read took the bytes as RTF.
  struct Case {
    const char* name;
    std::string bytes;
    std::string text;
    bool rtf;
  } cases[] = {
      {"plain UTF-8 text", "Prima riga\r\nSeconda \u00e0\n\nQuarta\n", "Prima riga\nSeconda \u00e0\n\nQuarta", false},
      {"Windows-1252 text", "Citt\xe0 \x80 5\r\n", "Citt\u00e0 \u20ac 5", false},
      {"byte order mark", "\xEF\xBB\xBFTesto", "Testo", false},
      {"empty file", "", "", false},
      {"binary", std::string("\x00\x01\xff{\\rtf", 8), "\u00ff{\\rtf", false},
      {"leading blanks before RTF", "  \r\n{\\rtf1 x\\par}", "x", true},
      {"unbalanced closing braces", "{\\rtf1 a}}}}b", "a", true},
      {"unclosed groups", "{\\rtf1 a{\\b b{\\i c", "abc", true},
      {"dangling backslash", "{\\rtf1 a\\", "a", true},
      {"bad hex escape", "{\\rtf1 a\\'zzb\\'4", "azzb", true},
      {"huge parameters", "{\\rtf1\\fs99999999999999 a\\cf-5\\f-7 b\\bin-4 c}", "abc", true},
      {"\\u out of range", "{\\rtf1\\uc99999999 \\u99999999999 xxxxxxxxxxyz}", "\ufffdyz", true},
      {"overlong control word", "{\\rtf1 \\" + std::string(100, 'a') + " x}", "x", true},
  };
  for (const auto& c : cases) {
    ReadInfo info;
    EXPECT_EQ(PlainText(Read(c.bytes, &info)), c.text) << c.name;
    EXPECT_EQ(info.rtf, c.rtf) << c.name;
  }
}

// The text lies 100000 groups deep, each opening with bold; it must still come out, and the closes
// must bring the reader back to the outer group so " end" follows.
TEST(RtfDamageTest, DeepNestingIsBounded) {
  std::string rtf = "{\\rtf1 ";
  for (int i = 0; i < 100000; ++i) rtf += "{\\b ";
  rtf += "deep";
  for (int i = 0; i < 100000; ++i) rtf += "}";
  rtf += " end\\par}";
  EXPECT_EQ(PlainText(Read(rtf)), "deep end");
}

// ---------------------------------------------------------------- HTML

TEST(RtfHtmlTest, ParagraphsListsAndEscaping) {
  // The second run's text holds markup and quotes, its font name a quote and a semicolon, and its
  // colour 255, 0, 16, which must become #ff0010.
  Document d{{P({{"Titolo", F("Arial", 28, true)}}, Align::kCenter),
              P({{"<script>alert('x')</script> & \"co\"", F("Bad'; font-family:x", 24, false, true, true, Color{255, 0, 16})}}),
              P({{"uno", F()}}, Align::kLeft, true), P({{"due", F()}}, Align::kLeft, true), P({}),
              P({{"a\tb\nc", F()}}, Align::kRight)}};
  const std::string html = ToHtml(d);
  EXPECT_NE(html.find("align=\"center\""), std::string::npos);
  // Points are half the half points: 28 gives 14pt.
  EXPECT_NE(html.find("font-family:'Arial'; font-size:14pt; font-weight:bold;\">Titolo</span>"), std::string::npos) << html;
  EXPECT_NE(html.find("&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt; &amp; &quot;co&quot;"), std::string::npos);
  // No raw tag survives: the markup in the text comes out escaped.
  EXPECT_EQ(html.find("<script"), std::string::npos);
  EXPECT_EQ(html.find("Bad'"), std::string::npos);  // a font name cannot close the style
  EXPECT_NE(html.find("font-style:italic; text-decoration:underline; color:#ff0010;"), std::string::npos) << html;
  // One list around the two bullet paragraphs.
  const size_t ul = html.find("<ul");
  ASSERT_NE(ul, std::string::npos);
  EXPECT_EQ(html.find("<ul", ul + 1), std::string::npos);
  // The list closes only after both items, the second included.
  EXPECT_LT(html.find("<li"), html.find("</ul>"));
  EXPECT_LT(html.find(">due<"), html.find("</ul>"));
  EXPECT_NE(html.find("&nbsp;</p>"), std::string::npos);  // the empty paragraph keeps its line
  // A tab becomes four no-break spaces and a line feed inside a run becomes <br/>, both within the
  // same paragraph.
  EXPECT_NE(html.find("a&nbsp;&nbsp;&nbsp;&nbsp;b<br/>c"), std::string::npos);
  EXPECT_NE(html.find("align=\"right\""), std::string::npos);
}

}  // namespace
}  // namespace cm::rtf
