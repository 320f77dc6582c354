/*
 * Converts between RTF bytes, a small paragraph-and-run model, plain text and HTML. Read skips
 * leading bytes and whitespace, then hands input that starts with "{\rtf" to Reader; anything else
 * goes to ReadPlain. Reader makes one pass with a stack of State, one entry per open group. Body
 * characters collect as UTF-8 in m_pending, which becomes a run whenever the character format
 * changes and a paragraph at \par. Write gathers the fonts and colours in use, emits those tables,
 * then one \pard line per paragraph and one braced group per run, escaping text through WriteText
 * so that Read gives back the Normalized document.
 */
#include "formats/rtf.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace cm::rtf {

namespace {

// ---------------------------------------------------------------- text encodings

// Windows-1252 bytes 0x80..0x9F; the five bytes the code page leaves
// undefined keep their Latin-1 value, as Windows itself converts them.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Bytes outside 0x80..0x9F are their own code point (ASCII and Latin-1), so only those 32 bytes
// need the table; e.g. 0xE9 gives U+00E9.
char32_t FromCp1252(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return kCp1252High[b - 0x80];
  return b;
}

// The Windows-1252 byte of a code point, or -1 when the code page lacks it.
int ToCp1252(char32_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return int(c);
  for (int i = 0; i < 32; ++i)
    if (kCp1252High[i] == c) return 0x80 + i;
  return -1;
}

// Surrogates and values past U+10FFFF become U+FFFD, so the output is always well-formed UTF-8.
// Example: U+00E9 takes the two-byte branch, giving 0xC0|(0xE9>>6) = 0xC3, then 0x80|(0xE9&0x3F) =
// 0xA9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at s[*i]; malformed bytes are taken as
// Windows-1252 so that no byte is lost.
char32_t NextUtf8(std::string_view s, size_t* i) {
  const auto b0 = static_cast<unsigned char>(s[*i]);
  // The length comes from the lead byte's high bits: 110xxxxx gives 2, 1110xxxx gives 3, 11110xxx
  // gives 4. A continuation byte or 0xF8..0xFF gives 0 and takes the fallback.
  int len = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (len == 1) {
    ++*i;
    return b0;
  }
  // A sequence cut off by the end of the string also falls back; only the lead byte is consumed,
  // so the bytes after it are decoded on their own.
  if (len == 0 || *i + len > s.size()) {
    ++*i;
    return FromCp1252(b0);
  }
  // 0x7F>>len keeps the lead byte's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
  // four.
  char32_t c = b0 & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[*i + k]);
    if ((b & 0xC0) != 0x80) {
      ++*i;
      return FromCp1252(b0);
    }
    c = (c << 6) | (b & 0x3F);
  }
  // Minimum values reject overlong forms: C0 80 decodes to 0, which is below 0x80, so the result
  // is FromCp1252(0xC0) and only one byte is consumed.
  static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
  if (c < kMin[len] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
    ++*i;
    return FromCp1252(b0);
  }
  *i += len;
  return c;
}

// ReadPlain uses this to choose between keeping the bytes as they are and reading every byte as
// Windows-1252.
bool ValidUtf8(std::string_view s) {
  size_t i = 0;
  while (i < s.size()) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    size_t before = i;
    char32_t c = NextUtf8(s, &i);
    // A byte taken as Windows-1252 advances by one although it began a longer form.
    if (b0 >= 0x80 && i - before == 1) return false;
    (void)c;
  }
  return true;
}

bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
// Returns -1 for a non-hex character, which lets \'hh stop at a half escape.
int HexValue(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ---------------------------------------------------------------- reader

enum class Dest {
  kBody,        // document text
  kSkip,        // a destination whose text is not part of the document
  kFontTable,   // \fonttbl
  kColorTable,  // \colortbl
  kMarker,      // \pntext, \listtext: the bullet or number drawn before a list paragraph
  kPn,          // \pn: paragraph numbering properties
};

// Each '{' pushes a copy of the top entry and each '}' pops it, so properties set inside a group
// end with it. The destination is inherited as well, so every group nested inside a skipped
// destination stays skipped.
struct State {
  Dest dest = Dest::kBody;
  // character properties
  bool bold = false, italic = false, underline = false;
  int font = -1;  // -1: the default font (\deff)
  int halfPoints = 24;
  int color = 0;  // index in the colour table; 0 = automatic
  // paragraph properties (group-scoped, as RTF defines them)
  Align align = Align::kLeft;
  bool list = false;
  // Unicode fallback length
  int uc = 1;
};

// Groups deeper than kMaxDepth are not pushed. They are counted in m_overflow so that their '}' is
// consumed without a pop. kMaxParam bounds the numeric parameter so that the cast to int in
// ControlSequence keeps its value.
constexpr size_t kMaxDepth = 1000;
constexpr long long kMaxParam = 1000000000;

class Reader {
 public:
  explicit Reader(std::string_view in) : m_in(in) {}

  // The bottom stack entry stands for text outside any group; a stack of size 2 means inside
  // {\rtf1 ...}. The loop stops when that outer group closes, which marks the file complete, or
  // when the input runs out.
  Document Parse(ReadInfo* info) {
    size_t start = 0;
    while (start < m_in.size() && (m_in[start] == ' ' || m_in[start] == '\r' || m_in[start] == '\n' ||
                                   m_in[start] == '\t'))
      ++start;
    m_pos = start;
    m_stack.push_back(State{});
    bool complete = false;
    while (m_pos < m_in.size()) {
      char c = m_in[m_pos];
      if (c == '{') {
        ++m_pos;
        OpenGroup();
      } else if (c == '}') {
        ++m_pos;
        if (CloseGroup()) {
          complete = true;
          break;
        }
      } else if (c == '\\') {
        ControlSequence();
      } else if (c == '\r' || c == '\n') {
        ++m_pos;
      } else {
        ++m_pos;
        if (m_skipFallback > 0) {
          --m_skipFallback;
          continue;
        }
        const auto b = static_cast<unsigned char>(c);
        // Raw control bytes other than tab are not text; CR and LF were already passed over above.
        if (b < 0x20 && c != '\t') continue;
        Char(FromCp1252(b));
      }
    }
    // A truncated file still keeps its gathered text and last paragraph; only info->complete stays
    // false.
    FlushPending();
    if (!m_para.runs.empty()) EndParagraph();
    if (info) {
      info->rtf = true;
      info->complete = complete;
    }
    return Normalized(std::move(m_doc));
  }

 private:
  State& St() { return m_stack.back(); }

  // Text gathered so far is flushed first so that it keeps the format of the enclosing group.
  // m_groupStart lets the next word be recognised as a destination.
  void OpenGroup() {
    FlushPending();
    m_skipFallback = 0;
    m_starred = false;
    // Past the limit nothing is pushed, so properties set in such a group change the deepest
    // pushed State and are not undone at its '}'.
    if (m_stack.size() >= kMaxDepth) {
      ++m_overflow;
      return;
    }
    m_stack.push_back(m_stack.back());
    m_groupStart = true;
  }

  // Returns true when the outermost group closed.
  bool CloseGroup() {
    // Pending text takes the inner group's format before that group's State is popped.
    FlushPending();
    m_skipFallback = 0;
    m_groupStart = false;
    m_starred = false;
    if (m_overflow > 0) {
      --m_overflow;
      return false;
    }
    Dest closing = St().dest;
    // A font entry group closed without its ';' is still committed, as long as it has a number and
    // a name.
    if (closing == Dest::kFontTable && m_fontNumber >= 0 && !m_fontName.empty()) CommitFont();
    // With one entry on the stack, a stray '}' outside any group is ignored. With two, the outer
    // RTF group is closing.
    if (m_stack.size() <= 2) {
      // The group {\rtf1 ...} itself: the document ends here, and a last
      // paragraph without \par keeps the properties it had.
      if (m_stack.size() == 2) {
        if (!m_para.runs.empty()) EndParagraph();
        m_stack.pop_back();
        return true;
      }
      return false;
    }
    m_stack.pop_back();
    return false;
  }

  // Control words and control symbols are both consumed here. A backslash at the very end of the
  // input does nothing.
  void ControlSequence() {
    ++m_pos;  // the backslash
    if (m_pos >= m_in.size()) return;
    char c = m_in[m_pos];
    if (IsLetter(c)) {
      size_t begin = m_pos;
      while (m_pos < m_in.size() && IsLetter(m_in[m_pos])) ++m_pos;
      // RTF words have at most 32 letters: a longer one is no word we know.
      std::string_view word = m_pos - begin <= 32 ? m_in.substr(begin, m_pos - begin) : std::string_view("?");
      bool hasParam = false;
      bool negative = false;
      long long param = 0;
      // '-' is a sign only when a digit follows; otherwise the word has no parameter and the '-'
      // is read as text.
      if (m_pos < m_in.size() && m_in[m_pos] == '-' && m_pos + 1 < m_in.size() && IsDigit(m_in[m_pos + 1])) {
        negative = true;
        ++m_pos;
      }
      int digits = 0;
      while (m_pos < m_in.size() && IsDigit(m_in[m_pos])) {
        hasParam = true;
        if (digits < 10) param = param * 10 + (m_in[m_pos] - '0');
        ++digits;
        ++m_pos;
      }
      if (param > kMaxParam) param = kMaxParam;
      if (negative) param = -param;
      // A single space after a control word is its delimiter, not text.
      if (m_pos < m_in.size() && m_in[m_pos] == ' ') ++m_pos;
      Word(word, hasParam, static_cast<int>(param));
      return;
    }
    ++m_pos;
    switch (c) {
      case '\'': {
        // If the character after \' is not hex, nothing more is consumed and the escape yields no
        // character.
        int hi = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
        if (hi < 0) return;
        ++m_pos;
        int lo = m_pos < m_in.size() ? HexValue(m_in[m_pos]) : -1;
        if (lo < 0) return;  // half an escape (a cut file): no character
        ++m_pos;
        if (m_skipFallback > 0) {
          --m_skipFallback;
          return;
        }
        Char(FromCp1252(static_cast<unsigned char>(hi * 16 + lo)));
        return;
      }
      case '\\':
      case '{':
      case '}':
        if (m_skipFallback > 0) {
          --m_skipFallback;
          return;
        }
        Char(static_cast<unsigned char>(c));
        return;
      // \~ becomes U+00A0 and \_ becomes a plain '-'; neither counts against a pending Unicode
      // fallback.
      case '~':
        Char(0x00A0);
        return;
      case '_':
        Char('-');
        return;
      case '*':
        // The \* flag lasts only for the next word, which Word treats as a destination.
        m_starred = true;
        return;
      case '\r':
      case '\n':
        // A backslash followed by CR or LF is read as \par.
        Word("par", false, 0);
        return;
      default:
        return;  // \- optional hyphen, \| \: index marks and unknown symbols
    }
  }

  // The star and group-start flags are cleared at once, so they apply to this word only.
  void Word(std::string_view w, bool hasParam, int param) {
    const bool starred = m_starred;
    const bool groupStart = m_groupStart;
    m_starred = false;
    m_groupStart = false;
    State& s = St();

    // \bin is handled before the skip test, so binary data is jumped over even inside skipped
    // destinations. Without that, its bytes could be read as braces and unbalance the stack.
    if (w == "bin") {
      // Binary data of param bytes follows; it is never text.
      size_t n = hasParam && param > 0 ? size_t(param) : 0;
      m_pos = std::min(m_in.size(), m_pos + n);
      return;
    }
    // Inside a skipped destination every other word is ignored; only braces and \bin still matter.
    if (s.dest == Dest::kSkip) return;

    // A control word other than \'hh ends a Unicode fallback.
    if (w != "u") m_skipFallback = 0;

    if (w == "u" && hasParam) {
      int unit = param < -32768 || param > 65535 ? 0xFFFD : param < 0 ? param + 65536 : param;
      m_skipFallback = s.uc;
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        FlushPending();
        m_highSurrogate = char32_t(unit);
        return;
      }
      if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (m_highSurrogate) {
          char32_t cp = 0x10000 + ((m_highSurrogate - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
          m_highSurrogate = 0;
          Char(cp);
        } else {
          Char(0xFFFD);
        }
        return;
      }
      Char(char32_t(unit & 0xFFFF));
      return;
    }

    // Destinations: recognised only as the first word of a group.
    if (groupStart || starred) {
      if (w == "fonttbl") {
        s.dest = Dest::kFontTable;
        return;
      }
      if (w == "colortbl") {
        s.dest = Dest::kColorTable;
        // Clearing the flag makes the empty entry before the table's first ';' record as nullopt
        // at index 0, which matches State::color 0 meaning automatic.
        m_colorStarted = false;
        return;
      }
      if (w == "pntext" || w == "listtext") {
        s.dest = Dest::kMarker;
        return;
      }
      if (w == "pn") {
        s.dest = Dest::kPn;
        return;
      }
      // An unknown starred destination is skipped. An unknown unstarred word at a group's start
      // falls through and is handled as an ordinary word.
      if (starred || IsSkippedDestination(w)) {
        // Also \*\falt and \*\panose inside a font entry: the entry keeps the name read so far.
        s.dest = Dest::kSkip;
        return;
      }
    }

    switch (s.dest) {
      case Dest::kFontTable:
        FontTableWord(w, hasParam, param);
        return;
      case Dest::kColorTable:
        ColorTableWord(w, param);
        return;
      case Dest::kMarker:
        // Inside a list marker only \tab and \bullet add text; font or other words there change
        // nothing.
        if (w == "tab") Char('\t');
        if (w == "bullet") Char(0x2022);
        return;
      case Dest::kPn:
        if (w == "pnlvlblt" || w == "pnlvlbody" || w == "pnlvlcont") {
          // \pn describes the paragraph that encloses it.
          if (m_stack.size() >= 2) m_stack[m_stack.size() - 2].list = true;
        }
        return;
      default:
        break;
    }

    // \row ends a paragraph too, so a table row becomes one paragraph whose cells \cell separates
    // with spaces.
    if (w == "par" || w == "row") {
      EndParagraph();
    } else if (w == "sect" || w == "page") {
      // \sect and \page end a paragraph only when it has text, so they add no empty paragraph
      // right after a \par.
      if (!m_para.runs.empty() || !m_pending.empty()) EndParagraph();
    } else if (w == "line") {
      Char('\n');
    } else if (w == "tab") {
      Char('\t');
    } else if (w == "cell" || w == "nestcell") {
      Char(' ');
    } else if (w == "emdash") {
      Char(0x2014);
    } else if (w == "endash") {
      Char(0x2013);
    } else if (w == "bullet") {
      Char(0x2022);
    } else if (w == "lquote") {
      Char(0x2018);
    } else if (w == "rquote") {
      Char(0x2019);
    } else if (w == "ldblquote") {
      Char(0x201C);
    } else if (w == "rdblquote") {
      Char(0x201D);
    } else if (w == "emspace" || w == "enspace" || w == "qmspace") {
      Char(' ');
    } else if (w == "uc") {
      s.uc = hasParam ? std::clamp(param, 0, 10) : 1;
    } else if (w == "deff") {
      m_defaultFont = param;
    } else if (w == "plain") {
      FlushPending();
      s.bold = s.italic = s.underline = false;
      s.font = -1;
      s.halfPoints = 24;
      s.color = 0;
    } else if (w == "pard") {
      s.align = Align::kLeft;
      s.list = false;
    } else if (w == "b") {
      // Each character-property word flushes first so that text already gathered keeps the old
      // format; \b0 turns bold off, while \b and \b1 turn it on.
      FlushPending();
      s.bold = !hasParam || param != 0;
    } else if (w == "i") {
      FlushPending();
      s.italic = !hasParam || param != 0;
    } else if (w == "ulnone") {
      FlushPending();
      s.underline = false;
    } else if (w.size() >= 2 && w.substr(0, 2) == "ul" && w != "ulc") {
      FlushPending();
      s.underline = !hasParam || param != 0;
    } else if (w == "f") {
      FlushPending();
      s.font = hasParam ? param : -1;
    } else if (w == "fs") {
      FlushPending();
      // A missing or non-positive size gives the default 24; a larger one is capped at 3276 half
      // points, the same cap Write uses.
      s.halfPoints = hasParam && param > 0 ? std::min(param, 3276) : 24;
    } else if (w == "cf") {
      FlushPending();
      s.color = hasParam && param > 0 ? param : 0;
    } else if (w == "ql") {
      s.align = Align::kLeft;
    } else if (w == "qc") {
      s.align = Align::kCenter;
    } else if (w == "qr") {
      s.align = Align::kRight;
    } else if (w == "qj" || w == "qd") {
      s.align = Align::kJustify;
    } else if (w == "ls") {
      // \ls0 or a bare \ls marks no list.
      s.list = hasParam && param > 0;
    } else if (w == "pnlvlblt" || w == "pnlvlbody" || w == "pnlvlcont") {
      s.list = true;
    }
  }

  // A linear scan over the names of destinations whose content is not document text.
  static bool IsSkippedDestination(std::string_view w) {
    static const char* const kSkipped[] = {
        "stylesheet", "info",     "pict",       "object",     "header",      "headerl",     "headerr",
        "headerf",    "footer",   "footerl",    "footerr",    "footerf",     "footnote",    "annotation",
        "xe",         "tc",       "txe",        "fldinst",    "themedata",   "colorschememapping",
        "datastore",  "latentstyles", "listtable", "listoverridetable", "rsidtbl", "generator",
        "xmlnstbl",   "filetbl",  "revtbl",     "userprops",  "docvar",      "template",    "pntxta",
        "pntxtb",     "shp",      "shpinst",    "nonshppict", "shppict",     "bkmkstart",   "bkmkend",
        "pgdsctbl",   "atnid",    "atnauthor",  "atrfstart",  "atrfend",     "mmathPr",     "falt",
        "panose",     "leveltext", "levelnumbers", "author",  "operator",    "title",       "subject",
        "keywords",   "comment",  "company",    "doccomm",    "ftnsep",      "ftnsepc",     "aftnsep",
        "aftnsepc",   "objdata",  "result"};
    for (const char* k : kSkipped)
      if (w == k) return true;
    return false;
  }

  // \fN starts a new entry, committing a previous one that has a name but no ';'. Other words such
  // as \fnil and \fcharset are ignored.
  void FontTableWord(std::string_view w, bool hasParam, int param) {
    if (w == "f" && hasParam) {
      if (m_fontNumber >= 0 && !m_fontName.empty()) CommitFont();
      m_fontNumber = param;
      m_fontName.clear();
    }
  }

  void ColorTableWord(std::string_view w, int param) {
    // A colour word without a parameter sets its component to 0; values are clamped to 0..255.
    int v = std::clamp(param, 0, 255);
    if (w == "red") {
      m_colorEntry.r = uint8_t(v);
      m_colorStarted = true;
    } else if (w == "green") {
      m_colorEntry.g = uint8_t(v);
      m_colorStarted = true;
    } else if (w == "blue") {
      m_colorEntry.b = uint8_t(v);
      m_colorStarted = true;
    }
  }

  // Trailing spaces and ';' are trimmed, then leading spaces. Once 4096 font numbers are stored,
  // any later entry is dropped, even one for a number already stored.
  void CommitFont() {
    std::string name = m_fontName;
    while (!name.empty() && (name.back() == ' ' || name.back() == ';')) name.pop_back();
    size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first);
    if (m_fonts.size() < 4096) m_fonts[m_fontNumber] = name;
    m_fontNumber = -1;
    m_fontName.clear();
  }

  // One character of text in the current destination.
  void Char(char32_t c) {
    // Text counts as the group's first content, so a later word in the same group is no longer
    // taken as a destination.
    m_groupStart = false;
    // m_highSurrogate is cleared before the recursive call, so that call adds the U+FFFD and
    // returns without looping.
    if (m_highSurrogate) {
      // A high surrogate not followed by its low half.
      m_highSurrogate = 0;
      Char(0xFFFD);
    }
    // Control characters have no place in a paragraph ('\n' is \line).
    if (c < 0x20 && c != '\t' && c != '\n') return;
    State& s = St();
    switch (s.dest) {
      case Dest::kBody:
        AppendUtf8(m_pending, c);
        return;
      case Dest::kMarker:
        AppendUtf8(m_marker, c);
        return;
      case Dest::kFontTable:
        // ';' closes a font entry; names stop growing at 256 bytes.
        if (c == ';') {
          if (m_fontNumber >= 0) CommitFont();
        } else if (m_fontName.size() < 256 && c >= 0x20 && c != '{' && c != '}' && c != '\\') {
          // A name holds none of the characters RTF gives a meaning to there.
          AppendUtf8(m_fontName, c);
        }
        return;
      case Dest::kColorTable:
        // Every ';' appends one entry, so a colour's index is the count of ';' before it; \cf
        // indexes into this vector.
        if (c == ';') {
          if (m_colors.size() < 4096)
            m_colors.push_back(m_colorStarted ? std::optional<Color>(m_colorEntry) : std::nullopt);
          m_colorEntry = {};
          m_colorStarted = false;
        }
        return;
      default:
        return;
    }
  }

  // Font -1 takes \deff. A font number not in the table gives an empty name, and a colour index
  // outside the table or 0 gives nullopt.
  CharFormat Format(const State& s) const {
    CharFormat f;
    f.bold = s.bold;
    f.italic = s.italic;
    f.underline = s.underline;
    f.halfPoints = s.halfPoints;
    int font = s.font >= 0 ? s.font : m_defaultFont;
    if (auto it = m_fonts.find(font); it != m_fonts.end()) f.font = it->second;
    if (s.color > 0 && size_t(s.color) < m_colors.size()) f.color = m_colors[s.color];
    return f;
  }

  // Text gathered since the last change of character format becomes a run.
  void FlushPending() {
    if (m_pending.empty()) return;
    CharFormat f = Format(St());
    // Text is merged into the last run when its effective format is equal, so property words that
    // change nothing do not split runs.
    if (!m_para.runs.empty() && m_para.runs.back().format == f) {
      m_para.runs.back().text += m_pending;
    } else {
      m_para.runs.push_back(Run{m_pending, std::move(f)});
    }
    m_pending.clear();
  }

  // Alignment and list state come from the State current at \par time. A marker holding any ASCII
  // letter or digit is taken as a numbering.
  void EndParagraph() {
    FlushPending();
    const State& s = St();
    m_para.align = s.align;
    bool numbered = false;
    for (char ch : m_marker)
      if (IsLetter(ch) || IsDigit(ch)) numbered = true;
    if (numbered) {
      // A numbered list: its number stays as text, which keeps the meaning.
      std::string mark = m_marker;
      for (auto& ch : mark)
        if (ch == '\t') ch = ' ';
      while (!mark.empty() && mark.back() == ' ') mark.pop_back();
      mark += ' ';
      // The number run takes the format of the paragraph's first run, or the current format when
      // the paragraph has no text.
      CharFormat f = m_para.runs.empty() ? Format(s) : m_para.runs.front().format;
      m_para.runs.insert(m_para.runs.begin(), Run{mark, f});
      m_para.bullet = false;
    } else {
      // Otherwise the paragraph is a bullet if it was marked as a list or had a marker without
      // letters or digits.
      m_para.bullet = s.list || !m_marker.empty();
    }
    m_doc.paragraphs.push_back(std::move(m_para));
    m_para = Paragraph{};
    // The marker is cleared so that the next paragraph's \pntext starts empty.
    m_marker.clear();
  }

  std::string_view m_in;
  size_t m_pos = 0;
  std::vector<State> m_stack;
  // The number of open groups not pushed because of kMaxDepth.
  size_t m_overflow = 0;
  bool m_starred = false;
  bool m_groupStart = false;
  int m_skipFallback = 0;
  char32_t m_highSurrogate = 0;

  std::map<int, std::string> m_fonts;
  int m_defaultFont = -1;
  // The number of the font entry being read; -1 means no entry is open.
  int m_fontNumber = -1;
  std::string m_fontName;
  std::vector<std::optional<Color>> m_colors;
  Color m_colorEntry;
  // Tells whether the current colour entry had any \red, \green or \blue, as opposed to the empty
  // automatic entry.
  bool m_colorStarted = false;

  Document m_doc;
  Paragraph m_para;
  // UTF-8 body text not yet turned into a run.
  std::string m_pending;
  std::string m_marker;
};

// After the three checked leading bytes are dropped, valid UTF-8 is kept as it is and anything
// else is converted byte by byte from Windows-1252.
Document ReadPlain(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::string text;
  if (ValidUtf8(bytes)) {
    text.assign(bytes);
  } else {
    for (char c : bytes) AppendUtf8(text, FromCp1252(static_cast<unsigned char>(c)));
  }
  Document doc;
  std::string line;
  auto endLine = [&] {
    Paragraph p;
    if (!line.empty()) p.runs.push_back(Run{line, CharFormat{}});
    doc.paragraphs.push_back(std::move(p));
    line.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // CR LF counts as one break, and a lone CR or LF as one each: "a\r\n\r\nb" gives the
    // paragraphs "a", an empty one, and "b".
    if (c == '\r' || c == '\n') {
      endLine();
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (static_cast<unsigned char>(c) >= 0x20 || c == '\t') {
      line += c;
    }
  }
  // A final line break adds no empty paragraph, and empty input gives no paragraphs at all.
  if (!line.empty()) endLine();
  return doc;
}

// ---------------------------------------------------------------- writer

void WriteText(std::string& out, std::string_view utf8) {
  // Text is decoded with NextUtf8, so malformed bytes in the model are written as Windows-1252
  // characters.
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextUtf8(utf8, &i);
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += char(c);
    } else if (c == '\t') {
      out += "\\tab ";
    } else if (c == '\n') {
      out += "\\line ";
    } else if (c < 0x20) {
      // other control characters have no place in a paragraph
    } else if (c < 0x80) {
      out += char(c);
    } else if (int b = ToCp1252(c); b >= 0) {
      char buf[8];
      // A character present in Windows-1252 is written as two lower-case hex digits, e.g. U+00E9
      // as \'e9.
      std::snprintf(buf, sizeof buf, "\\'%02x", b);
      out += buf;
    } else {
      auto unit = [&out](unsigned u) {
        out += "\\u" + std::to_string(u > 32767 ? int(u) - 65536 : int(u)) + "?";
      };
      if (c > 0xFFFF) {
        char32_t v = c - 0x10000;
        unit(0xD800 + (v >> 10));
        unit(0xDC00 + (v & 0x3FF));
      } else {
        unit(unsigned(c));
      }
    }
  }
}

// Font names go into the table as plain text: the characters RTF gives a
// meaning to there are left out.
std::string FontTableName(const std::string& name) {
  // Leaving out ';' keeps a name from ending its table entry early.
  std::string clean;
  for (char c : name)
    if (c != ';' && c != '{' && c != '}' && c != '\\') clean += c;
  return clean;
}

}  // namespace

// Reader is given the input from "{\rtf" onwards. For plain text, info is reset so that rtf reads
// false.
Document Read(std::string_view bytes, ReadInfo* info) {
  size_t i = 0;
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
  while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\r' || bytes[i] == '\n' || bytes[i] == '\t')) ++i;
  // substr with fewer than 5 bytes left just compares a shorter view.
  if (bytes.substr(i, 5) == "{\\rtf") return Reader(bytes.substr(i)).Parse(info);
  if (info) *info = ReadInfo{};
  return ReadPlain(bytes);
}

// Empty runs are dropped before the comparison, so two equal runs around an empty one merge into
// one.
Document Normalized(Document doc) {
  for (auto& p : doc.paragraphs) {
    std::vector<Run> runs;
    for (auto& r : p.runs) {
      if (r.text.empty()) continue;
      if (!runs.empty() && runs.back().format == r.format) {
        runs.back().text += r.text;
      } else {
        runs.push_back(std::move(r));
      }
    }
    p.runs = std::move(runs);
  }
  return doc;
}

// Fonts and colours are numbered in order of first use. The symbol font takes the number after the
// last document font and is declared only when some paragraph is a bullet.
std::string Write(const Document& doc) {
  std::vector<std::string> fonts;
  std::vector<Color> colors;
  bool bullets = false;
  for (const auto& p : doc.paragraphs) {
    bullets = bullets || p.bullet;
    for (const auto& r : p.runs) {
      if (!r.format.font.empty() && std::find(fonts.begin(), fonts.end(), r.format.font) == fonts.end())
        fonts.push_back(r.format.font);
      if (r.format.color && std::find(colors.begin(), colors.end(), *r.format.color) == colors.end())
        colors.push_back(*r.format.color);
    }
  }
  // Word processors expect a font table with at least one entry.
  if (fonts.empty()) fonts.push_back("Arial");
  const int symbolFont = int(fonts.size());

  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\r\n{\\fonttbl";
  for (size_t i = 0; i < fonts.size(); ++i) {
    out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset0 ";
    WriteText(out, FontTableName(fonts[i]));
    out += ";}";
  }
  if (bullets) out += "{\\f" + std::to_string(symbolFont) + "\\fnil\\fcharset2 Symbol;}";
  // The table opens with an empty entry, so document colours are 1-based; this is why \cf adds 1
  // below.
  out += "}\r\n{\\colortbl ;";
  for (const auto& c : colors)
    out += "\\red" + std::to_string(c.r) + "\\green" + std::to_string(c.g) + "\\blue" + std::to_string(c.b) + ";";
  out += "}\r\n{\\*\\generator Corrimeta;}\\viewkind4\r\n";

  for (const auto& p : doc.paragraphs) {
    // Every paragraph starts with \pard, so alignment and bullets from the previous one do not
    // carry over.
    out += "\\pard";
    switch (p.align) {
      case Align::kLeft: break;
      case Align::kCenter: out += "\\qc"; break;
      case Align::kRight: out += "\\qr"; break;
      case Align::kJustify: out += "\\qj"; break;
    }
    if (p.bullet) {
      const std::string f = std::to_string(symbolFont);
      // Reader reads \pntext as a marker whose escaped byte decodes above 0x7F, so EndParagraph
      // finds no letter or digit and sets bullet. \pnlvlblt inside \pn also sets the list flag.
      out += "{\\pntext\\f" + f + "\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf" + f + "\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li720";
    }
    for (const auto& r : p.runs) {
      // Empty runs are skipped, as Reader would produce nothing for them.
      if (r.text.empty()) continue;
      out += "{";
      if (!r.format.font.empty()) {
        auto it = std::find(fonts.begin(), fonts.end(), r.format.font);
        out += "\\f" + std::to_string(it - fonts.begin());
      }
      // \fs is always written, clamped to the same 3276 cap Reader applies.
      out += "\\fs" + std::to_string(std::clamp(r.format.halfPoints, 1, 3276));
      if (r.format.bold) out += "\\b";
      if (r.format.italic) out += "\\i";
      if (r.format.underline) out += "\\ul";
      if (r.format.color) {
        auto it = std::find(colors.begin(), colors.end(), *r.format.color);
        out += "\\cf" + std::to_string(it - colors.begin() + 1);
      }
      // The space ends the last control word, so text starting with a letter or digit is not read
      // as part of it.
      out += " ";
      WriteText(out, r.text);
      out += "}";
    }
    out += "\\par\r\n";
  }
  out += "}\r\n";
  return out;
}

// n paragraphs give n-1 separators; an empty document gives an empty string.
std::string PlainText(const Document& doc) {
  std::string out;
  for (size_t i = 0; i < doc.paragraphs.size(); ++i) {
    if (i) out += '\n';
    for (const auto& r : doc.paragraphs[i].runs) out += r.text;
  }
  return out;
}

namespace {

// Bytes pass through unchanged apart from the five HTML-special characters, line breaks and tabs,
// so UTF-8 stays intact.
void HtmlEscape(std::string& out, std::string_view text) {
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      case '\n': out += "<br/>"; break;
      case '\t': out += "&nbsp;&nbsp;&nbsp;&nbsp;"; break;
      default: out += c;
    }
  }
}

// Only letters, digits, space, '-', '_', '.' and non-ASCII bytes are kept, so a name cannot end
// the quoted CSS string or the style attribute.
std::string CssFontName(const std::string& name) {
  std::string clean;
  for (char c : name)
    if (IsLetter(c) || IsDigit(c) || c == ' ' || c == '-' || c == '_' || c == '.' ||
        static_cast<unsigned char>(c) >= 0x80)
      clean += c;
  return clean;
}

const char* AlignName(Align a) {
  switch (a) {
    case Align::kCenter: return "center";
    case Align::kRight: return "right";
    case Align::kJustify: return "justify";
    default: return "left";
  }
}

void ParagraphContent(std::string& out, const Paragraph& p) {
  // An empty paragraph gets &nbsp; so that its element is not empty.
  if (p.runs.empty()) {
    out += "&nbsp;";
    return;
  }
  for (const auto& r : p.runs) {
    const CharFormat& f = r.format;
    out += "<span style=\"";
    std::string font = CssFontName(f.font);
    if (!font.empty()) out += "font-family:'" + font + "'; ";
    char size[32];
    // %g drops a needless fraction: 24 half points give "12", 21 give "10.5".
    std::snprintf(size, sizeof size, "font-size:%g", f.halfPoints / 2.0);
    out += size;
    out += "pt;";
    if (f.bold) out += " font-weight:bold;";
    if (f.italic) out += " font-style:italic;";
    if (f.underline) out += " text-decoration:underline;";
    if (f.color) {
      char color[32];
      std::snprintf(color, sizeof color, " color:#%02x%02x%02x;", f.color->r, f.color->g, f.color->b);
      out += color;
    }
    out += "\">";
    HtmlEscape(out, r.text);
    out += "</span>";
  }
}

}  // namespace

// Consecutive bullet paragraphs share one <ul>, which closes at the first non-bullet paragraph or
// at the end.
std::string ToHtml(const Document& doc) {
  std::string out;
  bool inList = false;
  for (const auto& p : doc.paragraphs) {
    if (p.bullet && !inList) {
      out += "<ul style=\"margin-top:0px; margin-bottom:0px;\">\n";
      inList = true;
    } else if (!p.bullet && inList) {
      out += "</ul>\n";
      inList = false;
    }
    const std::string style = std::string("margin-top:0px; margin-bottom:0px; white-space:pre-wrap; text-align:") +
                              AlignName(p.align) + ";";
    if (p.bullet) {
      out += "<li align=\"" + std::string(AlignName(p.align)) + "\" style=\"" + style + "\">";
      ParagraphContent(out, p);
      out += "</li>\n";
    } else {
      out += "<p align=\"" + std::string(AlignName(p.align)) + "\" style=\"" + style + "\">";
      ParagraphContent(out, p);
      out += "</p>\n";
    }
  }
  if (inList) out += "</ul>\n";
  return out;
}

}  // namespace cm::rtf
