/*
 * Collects what a page painter draws (glyph runs and filled or stroked rectangles) into per-page
 * lists, then turns them into PDF objects to be written into an existing Qt-made file. Add and
 * AddRects scale device pixels to points and append runs to m_pages[m_page], remembering each face
 * and the glyphs it used. MakeObjects then embeds one subset TrueType font per face (font file,
 * descriptor, CID font, ToUnicode map, Type0 font), reads each page and its resources through the
 * read callback, and rewrites them so a new text stream is drawn after Qt's own content. Object
 * numbers are taken from *next, and *next and out change only when every step succeeds.
 */
#include "reporting/pdftext.h"

#include <QByteArray>
#include <algorithm>
#include <cmath>
#include <charconv>
#include <cstdio>
#include <set>

#include <zlib.h>

namespace cm::report {

// Positions are in device pixels at m_resolution; 72 / m_resolution turns them into points, so at
// 300 dpi a 12 px size becomes 2.88 pt. positions must be at least as long as glyphs; chars may be
// shorter, and glyphs past its end are recorded with u'\0', which ToUnicode leaves out.
void PdfText::Add(const QRawFont& font, qreal pixelSize, const QColor& color, const QList<quint32>& glyphs,
                  const QList<QPointF>& positions, const std::vector<char16_t>& chars) {
  if (glyphs.isEmpty()) return;
  // One non-opaque run marks the whole collection, and MakeObjects then refuses to produce
  // anything.
  if (color.alpha() != 255) m_translucent = true;
  // Faces are matched by family and style, so two QRawFont objects of the same face share one
  // embedded font.
  const QString key = font.familyName() + QLatin1Char('|') + font.styleName();
  int face = -1;
  for (size_t i = 0; i < m_faces.size(); ++i)
    if (m_faces[i].raw.familyName() + QLatin1Char('|') + m_faces[i].raw.styleName() == key) face = int(i);
  if (face < 0) {
    m_faces.push_back(Face{font, {}});
    face = int(m_faces.size()) - 1;
  }
  const double scale = 72.0 / m_resolution;
  Run run{face, pixelSize * scale, color.rgb(), {}, {}, {}, false, 0};
  run.glyphs.reserve(size_t(glyphs.size()));
  run.points.reserve(size_t(glyphs.size()));
  for (qsizetype i = 0; i < glyphs.size(); ++i) {
    run.glyphs.push_back(glyphs[i]);
    run.points.push_back(positions[i] * scale);
    // emplace keeps the first character seen for a glyph; later runs cannot change its ToUnicode
    // entry.
    m_faces[size_t(face)].used.emplace(glyphs[i], size_t(i) < chars.size() ? chars[size_t(i)] : u'\0');
  }
  m_pages[m_page].push_back(std::move(run));
}

// Rectangle runs carry font -1, which MakeObjects uses to tell them from text; invalid or fully
// transparent colors add nothing.
void PdfText::AddRects(const QColor& color, const std::vector<QRectF>& rects, bool stroke, qreal lineWidth) {
  if (rects.empty() || !color.isValid() || color.alpha() == 0) return;
  if (color.alpha() != 255) m_translucent = true;
  const double scale = 72.0 / m_resolution;
  Run run{-1, 0, color.rgb(), {}, {}, {}, stroke, lineWidth * scale};
  run.rects.reserve(rects.size());
  for (const QRectF& r : rects)
    run.rects.push_back(QRectF(r.x() * scale, r.y() * scale, r.width() * scale, r.height() * scale));
  m_pages[m_page].push_back(std::move(run));
}

namespace {

// ---------------------------------------------------------------- TrueType

uint32_t U16(const QByteArray& b, qsizetype at) {
  // Big-endian read that yields 0 past the end, so a short table reads zeros instead of running
  // off the array.
  return at + 2 <= b.size() ? (uint32_t(uint8_t(b[at])) << 8) | uint8_t(b[at + 1]) : 0;
}
int32_t S16(const QByteArray& b, qsizetype at) { return int16_t(uint16_t(U16(b, at))); }
uint32_t U32(const QByteArray& b, qsizetype at) { return (U16(b, at) << 16) | U16(b, at + 2); }
void Put16(QByteArray* b, uint32_t v) {
  b->append(char(v >> 8));
  b->append(char(v));
}
void Put32(QByteArray* b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
void Set16(QByteArray* b, qsizetype at, uint32_t v) {
  (*b)[at] = char(v >> 8);
  (*b)[at + 1] = char(v);
}
void Set32(QByteArray* b, qsizetype at, uint32_t v) {
  Set16(b, at, v >> 16);
  Set16(b, at + 2, v & 0xFFFF);
}
// Sum of big-endian 32-bit words, the last one zero-padded, wrapping modulo 2^32.
uint32_t CheckSum(const QByteArray& b) {
  uint32_t sum = 0;
  for (qsizetype i = 0; i < b.size(); i += 4) {
    uint32_t word = 0;
    for (int k = 0; k < 4; ++k) word = (word << 8) | (i + k < b.size() ? uint8_t(b[i + k]) : 0);
    sum += word;
  }
  return sum;
}

// Besides unitsPerEm, every value is in thousandths of the em.
struct Metrics {
  int unitsPerEm = 1000;
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int ascent = 0, descent = 0;
  double italicAngle = 0;
  std::vector<int> widths;  // by glyph (the used ones): advance, in thousandths of the size
};

// The face's TrueType outlines with every glyph but the used ones (and the
// parts composite glyphs are made of) left empty. False for faces without
// TrueType outlines.
bool Subset(const QRawFont& font, const std::map<quint32, char16_t>& used, QByteArray* out, Metrics* m) {
  QByteArray head = font.fontTable("head");
  const QByteArray hhea = font.fontTable("hhea"), maxp = font.fontTable("maxp"), hmtx = font.fontTable("hmtx"),
                   loca = font.fontTable("loca"), glyf = font.fontTable("glyf");
  // head must reach byte 54 because indexToLocFormat sits at 50; hhea must reach numberOfHMetrics
  // at 34.
  if (head.size() < 54 || hhea.size() < 36 || maxp.size() < 6 || hmtx.isEmpty() || loca.isEmpty() || glyf.isEmpty())
    return false;
  const uint32_t glyphs = U16(maxp, 4);
  // indexToLocFormat 1 means 32-bit loca offsets; otherwise 16-bit entries hold half the offset,
  // hence the * 2 in offset.
  const bool longLoca = S16(head, 50) == 1;
  // loca holds one entry more than there are glyphs, the last one ending the final glyph.
  if (loca.size() < qsizetype(glyphs + 1) * (longLoca ? 4 : 2)) return false;
  auto offset = [&](uint32_t g) -> uint32_t { return longLoca ? U32(loca, qsizetype(g) * 4) : U16(loca, qsizetype(g) * 2) * 2; };
  auto data = [&](uint32_t g) -> QByteArray {
    const uint32_t a = offset(g), b = offset(g + 1);
    // A zero-length or out-of-range glyph yields no data, which also stops the composite walk for
    // it.
    if (b <= a || b > uint32_t(glyf.size())) return {};
    return glyf.mid(a, b - a);
  };
  // The glyphs kept, with the parts of composite glyphs.
  std::set<quint32> keep{0};
  // Work list of glyphs still to examine; glyph 0 is already in keep, so it is always kept.
  std::vector<quint32> todo;
  for (const auto& [g, c] : used) todo.push_back(g);
  while (!todo.empty()) {
    const quint32 g = todo.back();
    todo.pop_back();
    // Glyphs already kept are skipped, so a composite that refers back to itself cannot loop.
    if (g >= glyphs || !keep.insert(g).second) continue;
    const QByteArray d = data(g);
    // A negative contour count marks a composite glyph; its components start after the 10-byte
    // header.
    if (d.size() < 10 || S16(d, 0) >= 0) continue;
    qsizetype at = 10;
    while (at + 4 <= d.size()) {
      // Each component: flags, glyph index, two arguments (words when 0x0001 is set, else bytes),
      // then an optional scale of one, two or four words (0x0008, 0x0040, 0x0080); 0x0020 says
      // another component follows.
      const uint32_t flags = U16(d, at), part = U16(d, at + 2);
      todo.push_back(part);
      at += 4 + ((flags & 0x0001) ? 4 : 2);
      if (flags & 0x0008) at += 2;
      else if (flags & 0x0040) at += 4;
      else if (flags & 0x0080) at += 8;
      if (!(flags & 0x0020)) break;
    }
  }
  QByteArray newGlyf, newLoca;
  // Every glyph keeps its loca entry; a dropped glyph gets the same offset as the next one, i.e.
  // zero length, so glyph ids stay unchanged.
  for (uint32_t g = 0; g < glyphs; ++g) {
    Put32(&newLoca, uint32_t(newGlyf.size()));
    if (keep.count(g)) {
      newGlyf += data(g);
      while (newGlyf.size() % 4) newGlyf.append('\0');
    }
  }
  Put32(&newLoca, uint32_t(newGlyf.size()));
  // The new loca is written with 32-bit offsets, so head must say so.
  Set16(&head, 50, 1);  // long offsets
  // The adjustment must be zero while the head table and file checksums are taken.
  Set32(&head, 8, 0);   // checkSumAdjustment, set below

  std::map<std::string, QByteArray> tables{{"head", head}, {"hhea", hhea}, {"maxp", maxp}, {"hmtx", hmtx},
                                           {"loca", newLoca}, {"glyf", newGlyf}};
  // Hinting tables are copied as they are when the face has them.
  for (const char* tag : {"cvt ", "fpgm", "prep"}) {
    const QByteArray t = font.fontTable(tag);
    if (!t.isEmpty()) tables[tag] = t;
  }
  // Directory search fields: with 9 tables power is 8 and log 3, so searchRange 128, entrySelector
  // 3, rangeShift 16.
  const uint32_t n = uint32_t(tables.size());
  uint32_t power = 1, log = 0;
  while (power * 2 <= n) {
    power *= 2;
    ++log;
  }
  QByteArray file;
  Put32(&file, 0x00010000);
  Put16(&file, n);
  Put16(&file, power * 16);
  Put16(&file, log);
  Put16(&file, n * 16 - power * 16);
  // Table data starts after the 12-byte header and one 16-byte record per table.
  uint32_t at = 12 + 16 * n;
  qsizetype headAt = 0;
  QByteArray body;
  for (const auto& [tag, t] : tables) {  // a std::map: in tag order
    file.append(tag.data(), 4);
    Put32(&file, CheckSum(t));
    Put32(&file, at);
    Put32(&file, uint32_t(t.size()));
    if (tag == "head") headAt = qsizetype(at);
    body += t;
    while (body.size() % 4) body.append('\0');
    at = 12 + 16 * n + uint32_t(body.size());
  }
  file += body;
  // Whole-file checksum with the adjustment still zero, subtracted from the TrueType constant and
  // stored in head at offset 8.
  Set32(&file, headAt + 8, 0xB1B0AFBAu - CheckSum(file));
  *out = file;

  // unitsPerEm is floored at 16, so scaled never divides by zero.
  m->unitsPerEm = std::max<int>(16, int(U16(head, 18)));
  // With 2048 units per em, a width of 1229 becomes lround(600.1) = 600.
  auto scaled = [&](int v) { return int(std::lround(v * 1000.0 / m->unitsPerEm)); };
  m->xMin = scaled(S16(head, 36));
  m->yMin = scaled(S16(head, 38));
  m->xMax = scaled(S16(head, 40));
  m->yMax = scaled(S16(head, 42));
  m->ascent = scaled(S16(hhea, 4));
  m->descent = scaled(S16(hhea, 6));
  const QByteArray post = font.fontTable("post");
  // italicAngle is a 16.16 fixed-point number at post offset 4.
  if (post.size() >= 8) m->italicAngle = int32_t(U32(post, 4)) / 65536.0;
  // Glyphs past numberOfHMetrics repeat the last advance, so the hmtx index is clamped to metrics
  // - 1; each entry is 4 bytes, the advance first.
  const uint32_t metrics = std::max<uint32_t>(1, U16(hhea, 34));
  // Indexed by glyph id, sized to the highest used glyph plus one; unused ids stay 0.
  m->widths.assign(used.empty() ? 0 : size_t(used.rbegin()->first) + 1, 0);
  for (const auto& [g, c] : used) m->widths[g] = scaled(int(U16(hmtx, qsizetype(std::min(g, metrics - 1)) * 4)));
  return true;
}

// ---------------------------------------------------------------- PDF text

// A number with at most two decimals, as short as it goes.
void AppendNum(std::string* s, double v) {
  // Rounds to hundredths, then writes the integer part and the decimals without trailing zeros:
  // 3.1 gives "3.1", 1.05 gives "1.05", and -0.004 rounds to 0 and gives "0".
  long long hundredths = std::llround(v * 100);
  if (hundredths < 0) {
    s->push_back('-');
    hundredths = -hundredths;
  }
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
  s->append(buf, r.ptr);
  const int frac = int(hundredths % 100);
  if (frac) {
    s->push_back('.');
    s->push_back(char('0' + frac / 10));
    if (frac % 10) s->push_back(char('0' + frac % 10));
  }
}

std::string Num(double v) {
  std::string s;
  AppendNum(&s, v);
  return s;
}

// Only the low 16 bits are written, as four uppercase hex digits.
void AppendHex4(std::string* s, uint32_t v) {
  static const char kDigits[] = "0123456789ABCDEF";
  const char out[4] = {kDigits[(v >> 12) & 15], kDigits[(v >> 8) & 15], kDigits[(v >> 4) & 15], kDigits[v & 15]};
  s->append(out, 4);
}

std::string Hex4(uint32_t v) {
  std::string s;
  AppendHex4(&s, v);
  return s;
}

// Deflates stream after stream with one zlib state: setting one up costs
// more than a page's text.
class Deflater {
 public:
  // m_ok records whether zlib set up; when it did not, every Stream call returns empty.
  Deflater() { m_ok = deflateInit(&m_z, Z_BEST_SPEED) == Z_OK; }
  ~Deflater() {
    if (m_ok) deflateEnd(&m_z);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // A stream object's body with data deflated; empty when zlib fails.
  std::string Stream(std::string_view data, const std::string& extra = {}) {
    // deflateReset reuses the allocated state for each new stream.
    if (!m_ok || deflateReset(&m_z) != Z_OK) return {};
    // deflateBound sizes the buffer so one deflate call with Z_FINISH always completes.
    m_out.resize(deflateBound(&m_z, uLong(data.size())));
    m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    m_z.avail_in = uInt(data.size());
    m_z.next_out = reinterpret_cast<Bytef*>(m_out.data());
    m_z.avail_out = uInt(m_out.size());
    if (deflate(&m_z, Z_FINISH) != Z_STREAM_END) return {};
    const size_t n = m_out.size() - m_z.avail_out;
    // extra goes inside the stream dictionary, as with the font file's /Length1.
    std::string body = "<< /Length " + std::to_string(n) + " /Filter /FlateDecode" + extra + " >>\nstream\n";
    body.append(m_out.data(), n);
    body += "\nendstream";
    return body;
  }

 private:
  z_stream m_z{};
  bool m_ok = false;
  std::string m_out;
};

// Glyph ids map to single UTF-16 units; control characters (the u'\0' placeholder among them) and
// lone surrogates get no entry.
std::string ToUnicode(const std::map<quint32, char16_t>& used) {
  std::vector<std::pair<quint32, char16_t>> pairs;
  for (const auto& [g, c] : used)
    if (c >= 0x20 && (c < 0xD800 || c > 0xDFFF)) pairs.emplace_back(g, c);
  std::string s =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  // Entries go out in bfchar blocks of at most 100: 250 pairs give blocks of 100, 100 and 50.
  for (size_t i = 0; i < pairs.size(); i += 100) {
    const size_t n = std::min<size_t>(100, pairs.size() - i);
    s += std::to_string(n) + " beginbfchar\n";
    for (size_t k = i; k < i + n; ++k) s += "<" + Hex4(pairs[k].first) + "> <" + Hex4(pairs[k].second) + ">\n";
    s += "endbfchar\n";
  }
  s += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return s;
}

// What follows "N 0 obj" in an object's text.
std::string BodyOf(const std::string& text) {
  const size_t obj = text.find("obj");
  return obj == std::string::npos ? std::string() : text.substr(obj + 3);
}

// "/Key N 0 R": N, with where the reference starts and ends; false without one.
bool Reference(const std::string& dict, const std::string& key, long long* n, size_t* from, size_t* to) {
  // Takes the first "key " in the dictionary and needs generation 0; from and to span the whole
  // "/Contents 12 0 R", which MakeObjects replaces.
  const size_t at = dict.find(key + " ");
  if (at == std::string::npos) return false;
  size_t p = at + key.size();
  while (p < dict.size() && dict[p] == ' ') ++p;
  const size_t digits = p;
  while (p < dict.size() && dict[p] >= '0' && dict[p] <= '9') ++p;
  if (p == digits || dict.compare(p, 4, " 0 R") != 0) return false;
  *n = std::atoll(dict.substr(digits, p - digits).c_str());
  *from = at;
  *to = p + 4;
  return true;
}

}  // namespace

// read must give the text of object n, as ReadObject does; pages gives the page object numbers by
// page index.
bool PdfText::MakeObjects(const std::vector<long long>& pages,
                          const std::function<bool(long long, std::string*)>& read, long long* next,
                          std::vector<Object>* out) const {
  if (m_translucent) return false;
  std::vector<Object> objects;
  long long number = *next;
  Deflater zip;
  // The faces.
  std::string fontEntries;
  std::vector<std::vector<int>> widths(m_faces.size());  // by glyph, in thousandths of the size
  for (size_t f = 0; f < m_faces.size(); ++f) {
    const Face& face = m_faces[f];
    QByteArray file;
    Metrics m;
    if (!Subset(face.raw, face.used, &file, &m)) return false;
    widths[f] = m.widths;
    std::string name;
    for (QChar c : face.raw.familyName() + face.raw.styleName())
      if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
          (c >= QLatin1Char('0') && c <= QLatin1Char('9')))
        name += char(c.unicode());
    // Face 0 of a bold face named from "Arial" and "Bold" gets "CMTABA+ArialBold"; the letter
    // cycles with the face index.
    name = "CMTAB" + std::string(1, char('A' + f % 26)) + "+" + (name.empty() ? std::string("Font") : name);
    // Five consecutive object numbers per face, assigned before their bodies are built.
    const long long fontFile = number++, descriptor = number++, cid = number++, toUnicode = number++,
                    type0 = number++;
    objects.push_back({fontFile, zip.Stream(std::string_view(file.constData(), size_t(file.size())),
                                            " /Length1 " + std::to_string(file.size()))});
    objects.push_back({descriptor, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [" +
                                       std::to_string(m.xMin) + " " + std::to_string(m.yMin) + " " +
                                       std::to_string(m.xMax) + " " + std::to_string(m.yMax) + "] /ItalicAngle " +
                                       Num(m.italicAngle) + " /Ascent " + std::to_string(m.ascent) + " /Descent " +
                                       std::to_string(m.descent) + " /CapHeight " + std::to_string(m.ascent) +
                                       " /StemV 80 /FontFile2 " + std::to_string(fontFile) + " 0 R >>"});
    std::string w = "[";
    // Each used glyph gets its own width entry; others fall back to /DW 1000.
    for (const auto& [g, c] : face.used) w += " " + std::to_string(g) + " [" + std::to_string(m.widths[g]) + "]";
    w += " ]";
    objects.push_back({cid, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                                " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>"
                                " /FontDescriptor " + std::to_string(descriptor) + " 0 R /DW 1000 /W " + w +
                                " /CIDToGIDMap /Identity >>"});
    objects.push_back({toUnicode, zip.Stream(ToUnicode(face.used))});
    objects.push_back({type0, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                                  " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cid) +
                                  " 0 R] /ToUnicode " + std::to_string(toUnicode) + " 0 R >>"});
    // /CMT followed by the face index, as the Tf operators in the text streams name it.
    fontEntries += "\n/CMT" + std::to_string(f) + " " + std::to_string(type0) + " 0 R";
  }
  // Qt's page content leaves its own coordinates in force: each page's
  // contents start with this "q", and the text's stream with its "Q".
  const long long save = number++;
  objects.push_back({save, zip.Stream("q\n")});
  // Pages that share one resource dictionary get it rewritten and emitted only once.
  std::set<long long> redone;  // resource dictionaries already given the faces

  for (const auto& [page, runs] : m_pages) {
    if (page < 0 || size_t(page) >= pages.size()) return false;
    std::string pageText, resources;
    if (!read(pages[size_t(page)], &pageText)) return false;
    std::string dict = BodyOf(pageText);
    long long contents = 0, res = 0;
    size_t cFrom, cTo, rFrom, rTo;
    // Only an indirect /Contents and an indirect /Resources are handled; anything else refuses the
    // whole document.
    if (!Reference(dict, "/Contents", &contents, &cFrom, &cTo) || !Reference(dict, "/Resources", &res, &rFrom, &rTo))
      return false;
    const size_t box = dict.find("/MediaBox [");
    if (box == std::string::npos) return false;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The MediaBox top is needed to turn Qt's downward y into PDF's upward y.
    if (std::sscanf(dict.c_str() + box + 11, "%lf %lf %lf %lf", &x0, &y0, &x1, &y1) != 4 || y1 <= y0) return false;
    if (!read(res, &resources)) return false;
    std::string resDict = BodyOf(resources);
    const size_t fonts = resDict.find("/Font <<");
    if (fonts == std::string::npos) return false;
    // The faces go right after "<<" of the existing /Font dictionary, keeping Qt's own fonts.
    resDict.insert(fonts + 8, fontEntries);

    // Rectangles, and text line by line: a TJ array per baseline.
    std::string s = "Q\n";
    for (const Run& run : runs) {
      const QColor c = QColor::fromRgb(run.color);
      const std::string rgb = Num(c.redF()) + " " + Num(c.greenF()) + " " + Num(c.blueF());
      // A rectangle's PDF origin is its lower-left corner, hence y1 - y - height.
      if (run.font < 0) {
        if (run.stroke) {
          s += rgb + " RG ";
          AppendNum(&s, run.lineWidth);
          s += " w\n";
        } else {
          s += rgb + " rg\n";
        }
        for (const QRectF& r : run.rects) {
          AppendNum(&s, r.x());
          s += ' ';
          AppendNum(&s, y1 - r.y() - r.height());
          s += ' ';
          AppendNum(&s, r.width());
          s += ' ';
          AppendNum(&s, r.height());
          s += " re\n";
        }
        s += run.stroke ? "S\n" : "f\n";
        continue;
      }
      const auto& w = widths[size_t(run.font)];
      s += "BT\n/CMT" + std::to_string(run.font) + " " + Num(run.size) + " Tf\n" + rgb + " rg\n";
      double pen = 0, lineY = -1e9;
      bool open = false, inString = false;
      // Ends the current TJ array, closing an open hex string first.
      auto closeLine = [&] {
        if (!open) return;
        if (inString) s += ">";
        s += "] TJ\n";
        open = inString = false;
      };
      for (size_t k = 0; k < run.glyphs.size(); ++k) {
        const double x = run.points[k].x(), y = y1 - run.points[k].y();
        // A new line starts when the baseline moves by more than 0.01 pt: a fresh Tm at the
        // glyph's position resets the pen there.
        if (!open || std::abs(y - lineY) > 0.01) {
          closeLine();
          s += "1 0 0 1 ";
          AppendNum(&s, x);
          s += ' ';
          AppendNum(&s, y);
          s += " Tm [";
          open = true;
          pen = x;
          lineY = y;
        }
        // Gap between the pen and Qt's position in thousandths of the size; TJ moves left for
        // positive numbers, hence pen - x. Size 10, pen 50, x 51.2 gives -120, and the pen moves
        // to 51.2.
        const long adjust = std::lround((pen - x) * 1000.0 / run.size);
        if (adjust != 0) {
          if (inString) s += '>';
          char buf[24];
          s.append(buf, std::to_chars(buf, buf + sizeof buf, adjust).ptr);
          inString = false;
          // The pen moves by the rounded adjustment, so rounding left over is corrected at the
          // next glyph.
          pen -= adjust * run.size / 1000.0;
        }
        if (!inString) s += '<';
        inString = true;
        AppendHex4(&s, run.glyphs[k]);
        // Advances by the subset's width for the glyph; a glyph without one advances nothing.
        pen += (run.glyphs[k] < w.size() ? w[run.glyphs[k]] : 0) * run.size / 1000.0;
      }
      closeLine();
      s += "ET\n";
    }
    const long long text = number++;
    objects.push_back({text, zip.Stream(s)});
    // Qt's content is wrapped: the shared "q" first, then the original stream, then the text
    // stream that begins with "Q".
    dict.replace(cFrom, cTo - cFrom,
                 "/Contents [" + std::to_string(save) + " 0 R " + std::to_string(contents) + " 0 R " +
                     std::to_string(text) + " 0 R]");
    // The page is emitted again under its own number with the new /Contents.
    objects.push_back({pages[size_t(page)], dict});
    if (redone.insert(res).second) objects.push_back({res, resDict});
  }
  // An empty body means Deflater failed on some stream.
  for (const Object& o : objects)
    if (o.body.empty()) return false;  // zlib failed
  *next = number;
  out->insert(out->end(), objects.begin(), objects.end());
  return true;
}

}  // namespace cm::report
