/*
 * Builds RGB pictures in memory, draws simple filled shapes on them and encodes them as PNG bytes.
 * Picture keeps three bytes per pixel, row by row. Every shape call (Gradient, Ellipse, Disc,
 * Line) draws through Set, which drops any pixel outside the picture. EncodePng puts filter byte 0
 * before each row, deflates all the rows in one zlib call, and wraps the result in IHDR, IDAT and
 * IEND chunks. Chunk writes each of them with a big-endian length and a CRC.
 */
#include "tools/png.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>

namespace cm::install {

namespace {

// Writes the most significant byte first, as PNG lengths and sizes require: 0x0000010A gives the
// bytes 00 00 01 0A.
void PutBe32(std::string* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<char>((v >> shift) & 0xFF));
}

// length, type, data, CRC over type and data.
void Chunk(std::string* out, const char type[4], const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  std::string body(type, 4);
  body += data;
  out->append(body);
  // The CRC covers the four type bytes and the data but not the length, which is why the type and
  // data are joined into body first.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
  PutBe32(out, static_cast<uint32_t>(crc));
}

}  // namespace

Picture::Picture(int width, int height, Rgb bg)
    : m_width(width), m_height(height), m_px(static_cast<size_t>(width) * height * 3) {
  for (size_t i = 0; i < m_px.size(); i += 3) {
    m_px[i] = bg.r;
    m_px[i + 1] = bg.g;
    m_px[i + 2] = bg.b;
  }
}

void Picture::Set(int x, int y, Rgb c) {
  if (x < 0 || y < 0 || x >= m_width || y >= m_height) return;
  // Offset of the pixel's red byte: in a 10-pixel-wide picture, (3, 2) gives (2*10 + 3)*3 = 69.
  size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
  m_px[i] = c.r;
  m_px[i + 1] = c.g;
  m_px[i + 2] = c.b;
}

Picture::Rgb Picture::At(int x, int y) const {
  // At has no bounds check, so x and y must lie inside the picture.
  size_t i = (static_cast<size_t>(y) * m_width + x) * 3;
  return {m_px[i], m_px[i + 1], m_px[i + 2]};
}

void Picture::Gradient(Rgb top, Rgb bottom) {
  for (int y = 0; y < m_height; ++y) {
    // t runs from 0 on the top row to 1 on the bottom row, and a one-row picture takes the top
    // colour. With height 5, row 2 gets t = 0.5, so a channel blended from 0 to 200 becomes 100.
    double t = m_height > 1 ? double(y) / (m_height - 1) : 0.0;
    auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(std::lround(a + (b - a) * t)); };
    Rgb c{mix(top.r, bottom.r), mix(top.g, bottom.g), mix(top.b, bottom.b)};
    for (int x = 0; x < m_width; ++x) Set(x, y, c);
  }
}

void Picture::Disc(double cx, double cy, double radius, Rgb c) { Ellipse(cx, cy, radius, radius, c); }

void Picture::Ellipse(double cx, double cy, double rx, double ry, Rgb c) {
  if (rx <= 0 || ry <= 0) return;
  // The ellipse's bounding box is clamped to the picture, so only pixels that can be both inside
  // the ellipse and on the picture are tested.
  int y0 = std::max(0, static_cast<int>(std::floor(cy - ry)));
  int y1 = std::min(m_height - 1, static_cast<int>(std::ceil(cy + ry)));
  int x0 = std::max(0, static_cast<int>(std::floor(cx - rx)));
  int x1 = std::min(m_width - 1, static_cast<int>(std::ceil(cx + rx)));
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      // Offsets are scaled by the radii, so a pixel is inside when the scaled distance from the
      // centre is at most 1.
      double dx = (x - cx) / rx, dy = (y - cy) / ry;
      if (dx * dx + dy * dy <= 1.0) Set(x, y, c);
    }
}

void Picture::Line(double x0, double y0, double x1, double y1, double thickness, Rgb c) {
  double len = std::hypot(x1 - x0, y1 - y0);
  // One disc per pixel of length, and never fewer than one step. A length of 3.2 gives 4 steps and
  // discs at t = 0, 0.25, 0.5, 0.75 and 1, so a zero-length line still leaves a dot.
  int steps = std::max(1, static_cast<int>(std::ceil(len)));
  for (int i = 0; i <= steps; ++i) {
    double t = double(i) / steps;
    Disc(x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, thickness / 2, c);
  }
}

std::string EncodePng(const Picture& p) {
  // Each row: filter byte 0 (none), then the row's RGB bytes.
  std::string raw;
  const size_t row = static_cast<size_t>(p.width()) * 3;
  raw.reserve((row + 1) * p.height());
  for (int y = 0; y < p.height(); ++y) {
    raw.push_back('\0');
    raw.append(reinterpret_cast<const char*>(p.pixels().data()) + y * row, row);
  }
  // compressBound gives zlib's worst-case output size. compress2 then writes the real size back
  // into packedSize, and the buffer is cut to that size.
  uLongf packedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(packedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), Z_BEST_COMPRESSION) != Z_OK)
    return {};
  packed.resize(packedSize);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBe32(&ihdr, static_cast<uint32_t>(p.width()));
  PutBe32(&ihdr, static_cast<uint32_t>(p.height()));
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // depth 8, RGB, deflate, filter 0, no interlace
  Chunk(&out, "IHDR", ihdr);
  Chunk(&out, "IDAT", packed);
  Chunk(&out, "IEND", "");
  return out;
}

}  // namespace cm::install
