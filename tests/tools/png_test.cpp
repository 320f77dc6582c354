// The demo's PNG writer read back by Python's zlib (pixels compared one by
// one), and the Italian tax codes of the demo athletes.

#include "tools/png.h"

#include <gtest/gtest.h>

#include "tests/archive/testutil.h"
#include "tools/codicefiscale.h"

namespace cm {
namespace {

using test::TempDir;

TEST(PngTest, PixelsReadBackByAnIndependentDecoder) {
  using Rgb = install::Picture::Rgb;
  install::Picture p(3, 2, Rgb{1, 2, 3});
  p.Set(0, 0, Rgb{255, 0, 0});
  p.Set(2, 1, Rgb{0, 0, 255});
  p.Set(5, 5, Rgb{9, 9, 9});  // outside: ignored
  TempDir dir;
  test::WriteFile(dir / "p.png", install::EncodePng(p));
  std::string out;
  int rc = test::RunPython(dir.path(), R"PY(
import struct, sys, zlib
data = open(sys.argv[0].replace('check.py', 'p.png'), 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, chunks, idat = 8, [], b''
while pos < len(data):
    n, kind = struct.unpack('>I4s', data[pos:pos + 8])
    body = data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0], kind
    chunks.append(kind.decode())
    if kind == b'IHDR':
        print('IHDR', *struct.unpack('>IIBBBBB', body))
    if kind == b'IDAT':
        idat += body
    pos += 12 + n
print(*chunks)
raw = zlib.decompress(idat)
for y in range(2):
    row = raw[y * 10:(y + 1) * 10]
    print('row', row[0], list(row[1:]))
)PY",
                          &out);
  ASSERT_EQ(rc, 0) << out;
  EXPECT_EQ(out,
            "IHDR 3 2 8 2 0 0 0\n"
            "IHDR IDAT IEND\n"
            "row 0 [255, 0, 0, 1, 2, 3, 1, 2, 3]\n"
            "row 0 [1, 2, 3, 1, 2, 3, 0, 0, 255]\n");
}

TEST(CodiceFiscaleTest, CodesOfTheDemoAthletes) {
  // The tax office's own example.
  EXPECT_EQ(install::CodiceFiscale("Rossi", "Mario", "M", Date{1980, 1, 1}, "H501"), "RSSMRA80A01H501U");
  struct {
    const char* surname;
    const char* name;
    const char* sesso;
    Date birth;
    const char* first15;
  } cases[] = {
      // Four or more consonants in the name: the 1st, 3rd and 4th.
      {"Bianchi", "Gianfranco", "M", {1975, 12, 3}, "BNCGFR75T03F205"},
      // Women: day plus 40; short names padded with vowels, then X.
      {"Fo", "Ada", "F", {2001, 5, 9}, "FOXDAA01E49I726"},
      // Apostrophes and blanks skipped, accents folded.
      {"D'Angelo", "Niccolò", "M", {1962, 8, 30}, "DNGNCL62M30A944"},
      {"De Luca", "Noemi", "F", {1990, 10, 31}, "DLCNMO90R71H501"},
  };
  for (const auto& c : cases) {
    std::string code = install::CodiceFiscale(c.surname, c.name, c.sesso, c.birth, c.first15 + 11);
    EXPECT_EQ(code.substr(0, 15), c.first15) << c.surname << " " << c.name;
    ASSERT_EQ(code.size(), 16u);
    EXPECT_EQ(code[15], install::CodiceFiscaleCheck(code.substr(0, 15)));
  }
  EXPECT_EQ(install::FoldLetters("D'Angelo Niccolò è"), "DANGELONICCOLOE");
}

}  // namespace
}  // namespace cm
