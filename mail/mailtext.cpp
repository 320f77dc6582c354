/*
 * Text helpers for the mail code. ToUtf8 keeps well-formed UTF-8 whole; only otherwise does it
 * decode byte by byte as Windows-1252, writing through AppendUtf8.
 */
#include "mail/mailtext.h"

#include <array>
#include <cstdint>

namespace cm::mail {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Windows-1252 0x80..0x9F; 0 marks the five bytes the code page leaves
// undefined, which we carry over as the C1 control of the same value.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Three bytes at most are enough here: every value passed is a char16_t table entry or a single
// byte, so below 0x10000.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && s[e - 1] == ' ') --e;
  return std::string(s.substr(0, e));
}

std::string ToUtf8(std::string_view bytes) {
  while (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);  // editors may repeat the mark
  if (IsValidUtf8(bytes)) return std::string(bytes);
  std::string out;
  // A quarter extra, since each byte from 0x80 up grows to two or three bytes.
  out.reserve(bytes.size() + bytes.size() / 4);
  // For example, a lone 0xE8 is not valid UTF-8, so it falls to the Latin-1 branch and becomes C3
  // A8.
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += ch;
    } else if (c < 0xA0) {
      char16_t mapped = kCp1252High[c - 0x80];
      AppendUtf8(out, mapped ? mapped : c);
    } else {
      AppendUtf8(out, c);  // 0xA0..0xFF are Latin-1 in Windows-1252
    }
  }
  return out;
}

std::string ToCrlf(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    // A CR LF pair is consumed as one line end, so "a\r\nb" stays as it is, while "a\rb" and
    // "a\nb" both become "a\r\nb".
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

bool HasLineBreak(std::string_view s) {
  return s.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace cm::mail
