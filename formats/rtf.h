#pragma once
// Rules documents: the RTF files a race's rich-text page loads and saves
// (Regolamenti/<ID_GARA>.rtf), read into a small document model and written
// back, and the model turned into HTML for the printed flyer.
//
// The model holds what the race editor offers: paragraphs with alignment and
// bullet marks, and runs of text with bold, italic, underline, font family,
// size and colour. Reading never fails: RTF from other word processors keeps
// its text and these properties, everything else (pictures, tables as such,
// fields' instructions, styles, unknown destinations) is passed over; bytes
// that are not RTF at all are read as plain text. Standard C++ only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cm::rtf {

enum class Align { kLeft, kCenter, kRight, kJustify };

struct Color {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

struct CharFormat {
  bool bold = false;
  bool italic = false;
  bool underline = false;
  std::string font;               // family name; empty = the reader's default
  int halfPoints = 24;            // size in half points (RTF's unit; 24 = 12 pt)
  std::optional<Color> color;     // nullopt = automatic (black)
  bool operator==(const CharFormat&) const = default;
};

// Text in UTF-8. '\t' is a tab, '\n' a line break inside the paragraph.
struct Run {
  std::string text;
  CharFormat format;
  bool operator==(const Run&) const = default;
};

struct Paragraph {
  Align align = Align::kLeft;
  bool bullet = false;
  std::vector<Run> runs;
  bool operator==(const Paragraph&) const = default;
};

struct Document {
  std::vector<Paragraph> paragraphs;
  bool operator==(const Document&) const = default;
};

// What Read found, for callers that tell the user about damaged files.
struct ReadInfo {
  bool rtf = false;       // the bytes began as RTF ("{\rtf")
  bool complete = false;  // RTF whose outer group was closed
};

// Reads RTF (or, when the bytes do not start as RTF, plain text: UTF-8 when
// valid, Windows-1252 otherwise, one paragraph per line). Never fails; a
// damaged file gives the text read up to the damage. \ansicpg code page 1252
// (and its ASCII/Latin-1 subset for any other code page), \'hh and \uN
// escapes with \ucN fallbacks, and UTF-16 surrogate pairs are decoded.
Document Read(std::string_view bytes, ReadInfo* info = nullptr);

// Writes RTF 1.9 that word processors read: \ansi\ansicpg1252, a font and a
// colour table of what the document uses, one group per run, \par after
// every paragraph, bullets in the \pn form WordPad writes (which LibreOffice
// and Word read too), Windows-1252 characters as \'hh and the rest as \uN?.
std::string Write(const Document& doc);

// Merges neighbouring runs of the same format and drops empty runs: the
// form Read returns, so Read(Write(Normalized(d))) == Normalized(d).
Document Normalized(Document doc);

// The text alone: paragraphs joined by '\n' (line breaks inside a
// paragraph are '\n' too).
std::string PlainText(const Document& doc);

// An HTML fragment (no <html>/<body>) for QTextDocument and browsers:
// <p> per paragraph with its alignment, <ul><li> around bullet runs of
// paragraphs, <span style> per run. Every text is escaped; nothing from the
// document becomes markup.
std::string ToHtml(const Document& doc);

}  // namespace cm::rtf
