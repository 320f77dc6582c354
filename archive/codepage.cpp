/*
 * Converts between Windows-1252 and UTF-8, and compares or lower-cases names in that code page.
 * Bytes 0x80..0x9F go through kHigh, and other bytes map to the same code point. Undefined bytes
 * travel as U+0080..U+009F and come back as the same byte. Utf8ToCp1252 keeps malformed bytes as
 * they are and writes '?' for characters the code page lacks.
 */
#include "archive/codepage.h"

#include <cctype>

#include <cstdint>

namespace cm {

namespace {

// Unicode code points of Windows-1252 bytes 0x80..0x9F; 0 = undefined.
constexpr uint16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Writes one to three bytes only: callers in this file pass a byte value or a kHigh entry, all
// below 0x10000. For example, 0xE9 gives C3 A9.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Returns the Windows-1252 byte for a code point, or '?' when the code page has none.
char FromCodePoint(uint32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<char>(cp);
  // The five bytes the code page leaves undefined read as U+0081 etc.: they go back as they came.
  if (cp < 0xA0 && kHigh[cp - 0x80] == 0) return static_cast<char>(cp);
  // Reverse lookup: the entry found at index i is byte 0x80 + i.
  for (int i = 0; i < 32; ++i)
    if (kHigh[i] == cp && cp != 0) return static_cast<char>(0x80 + i);
  return '?';
}

}  // namespace

std::string Cp1252ToUtf8(std::string_view cp) {
  std::string out;
  out.reserve(cp.size());
  for (unsigned char c : cp) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0xA0) {
      uint16_t u = kHigh[c - 0x80];
      // An undefined byte's zero entry falls back to the byte itself as code point.
      AppendUtf8(&out, u ? u : c);
    } else {
      AppendUtf8(&out, c);
    }
  }
  return out;
}

std::string Utf8ToCp1252(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    // Lead bytes C2..F4 only; C0, C1 and F5..FF start no well-formed sequence.
    int len = (c >= 0xF0 && c <= 0xF4) ? 4 : (c >= 0xE0 && c < 0xF0) ? 3 : (c >= 0xC2 && c < 0xE0) ? 2 : 0;
    bool ok = len > 0 && i + len <= s.size();
    uint32_t cp = 0;
    if (ok) {
      // Keeps the lead byte's payload bits: 0x7F >> 2 is 0x1F, >> 3 is 0x0F, >> 4 is 0x07. For
      // example, C3 A8 gives 0x03, then (0x03 << 6) | 0x28 = 0xE8, written back as byte 0xE8.
      cp = c & (0x7F >> len);
      for (int k = 1; k < len; ++k) {
        unsigned char cc = static_cast<unsigned char>(s[i + k]);
        if ((cc & 0xC0) != 0x80) {
          ok = false;
          break;
        }
        cp = (cp << 6) | (cc & 0x3F);
      }
      // Overlong forms, UTF-16 surrogates and code points past U+10FFFF are malformed too.
      static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (ok && (cp < kMin[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
    }
    if (!ok) {  // not UTF-8: take the byte as Latin-1
      out.push_back(static_cast<char>(c));
      // Only the lead byte is consumed; any continuation bytes after it are then taken one by one
      // as Latin-1 too.
      ++i;
      continue;
    }
    out.push_back(FromCodePoint(cp));
    i += len;
  }
  return out;
}

// Equal length and, byte by byte, either identical or ASCII letters differing only in case; bytes
// from 0x80 up must match exactly.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 0x80 && y < 0x80 && tolower(x) == tolower(y))) return false;
  }
  return true;
}

// Lower-cases ASCII and the code page's upper letters by fixed offsets, e.g. 0xC8 gives 0xE8 and
// 0x8A gives 0x9A; other bytes come back unchanged.
char Cp1252Lower(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c + 32);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char>(c + 32);
  if (c == 0x8A || c == 0x8C || c == 0x8E) return static_cast<char>(c + 16);
  if (c == 0x9F) return static_cast<char>(0xFF);
  return ch;
}

bool IsCp1252Undefined(char ch) {
  const unsigned char c = static_cast<unsigned char>(ch);
  return c >= 0x80 && c < 0xA0 && kHigh[c - 0x80] == 0;
}

// Strict check: C0, C1 and F5..FF leads, truncated sequences, overlong three- and four-byte forms,
// surrogates and code points past U+10FFFF all fail; the C2 minimum already excludes two-byte
// overlongs.
bool IsValidUtf8(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    int len;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (n - i < static_cast<size_t>(len)) return false;
    for (int k = 1; k < len; ++k) {
      const auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace cm
