#pragma once
// A minimal PNG writer for the pictures the installer puts into the demo
// program folder (route maps, flyer banners): 8-bit RGB, no interlace, one
// IDAT chunk compressed with zlib. Standard C++ and zlib only.

#include <cstdint>
#include <string>
#include <vector>

namespace cm::install {

// An RGB picture, row by row from the top, three bytes a pixel.
class Picture {
 public:
  struct Rgb {
    uint8_t r = 0, g = 0, b = 0;
  };

  Picture(int width, int height, Rgb background);
  int width() const { return m_width; }
  int height() const { return m_height; }
  const std::vector<uint8_t>& pixels() const { return m_px; }

  // Pixels outside the picture are ignored by every drawing call.
  void Set(int x, int y, Rgb c);
  Rgb At(int x, int y) const;
  // Vertical blend from top to bottom.
  void Gradient(Rgb top, Rgb bottom);
  void Disc(double cx, double cy, double radius, Rgb c);
  // A filled ellipse with its axes along x and y.
  void Ellipse(double cx, double cy, double rx, double ry, Rgb c);
  // A line of the given thickness, drawn as a row of discs.
  void Line(double x0, double y0, double x1, double y1, double thickness, Rgb c);

 private:
  int m_width;
  int m_height;
  std::vector<uint8_t> m_px;
};

// The bytes of a PNG file holding the picture; empty if zlib fails.
std::string EncodePng(const Picture& picture);

}  // namespace cm::install
