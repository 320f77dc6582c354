#include "reporting/pdfpath.h"

#include <vector>

namespace cm {

namespace {

bool Forbidden(unsigned char c) {
  return c < 0x20 || c == 0x7F || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' ||
         c == '<' || c == '>' || c == '|';
}

// Whether Windows takes a name as one of its devices: the part before the
// first dot, without the blanks before that dot, is CON, PRN, AUX, NUL,
// CONIN$, CONOUT$, or COM or LPT with one digit 0-9 or a superscript 1, 2, 3,
// in any letter case ("con.txt" and "Com1 .pdf" open the device too).
bool IsDeviceName(std::string_view name) {
  std::string_view base = name.substr(0, name.find('.'));
  while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
  std::string upper;
  for (char c : base) upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char* device : {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"})
    if (upper == device) return true;
  if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) return false;
  const std::string_view number = std::string_view(upper).substr(3);
  if (number.size() == 1) return number[0] >= '0' && number[0] <= '9';
  // The superscripts, in UTF-8.
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string SafeFileNamePart(std::string_view name) {
  name = Trim(name);
  std::string out;
  out.reserve(name.size());
  for (char c : name) out += Forbidden(static_cast<unsigned char>(c)) ? '_' : c;
  if (out.empty() || out == "." || out == "..") return "_";
  if (IsDeviceName(out)) return "_" + out;
  return out;
}

bool IsPdfCopyPath(std::string_view relative, std::string* normalized) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i == relative.size() || relative[i] == '\\' || relative[i] == '/') {
      parts.push_back(relative.substr(start, i - start));
      start = i + 1;
    }
  }
  if (parts.size() < 2) return false;
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    std::string_view p = parts[i];
    if (p.empty() || p == "." || p == ".." || IsDeviceName(p)) return false;
    for (char c : p) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u < 0x20 || u == 0x7F || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|')
        return false;
    }
    if (i == 0) {
      if (p.size() != 3 || (p[0] | 0x20) != 'p' || (p[1] | 0x20) != 'd' || (p[2] | 0x20) != 'f') return false;
      out = "PDF";
    } else {
      out += '/';
      out += p;
    }
  }
  if (normalized) *normalized = out;
  return true;
}

}  // namespace cm
