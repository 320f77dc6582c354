#pragma once
// PDFs read by poppler's pdfinfo and pdftotext, which nobody here wrote.

#include <fstream>
#include <map>
#include <string>

#include "tests/archive/testutil.h"

namespace cm::test {

// pdfinfo's "Key: value" lines (values trimmed); empty when pdfinfo fails.
inline std::map<std::string, std::string> PdfInfo(const std::string& file) {
  std::string out;
  std::map<std::string, std::string> info;
  if (Run("pdfinfo -enc UTF-8 '" + file + "' 2>/dev/null", &out) != 0) return info;
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    const std::string line = out.substr(pos, end - pos);
    pos = end + 1;
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = line.find_first_not_of(' ', colon + 1);
    info[line.substr(0, colon)] = v == std::string::npos ? std::string() : line.substr(v);
  }
  return info;
}

// The text of the PDF (pages first..last, 0 = all), as pdftotext reads it.
inline std::string PdfText(const std::string& file, int first = 0, int last = 0) {
  std::string out;
  std::string range = first > 0 ? " -f " + std::to_string(first) + " -l " + std::to_string(last) : std::string();
  if (Run("pdftotext -enc UTF-8" + range + " '" + file + "' - 2>/dev/null", &out) != 0) return {};
  return out;
}

// The text of the PDF in the order its content streams draw it
// (pdftotext -raw): what a screen reader or a copy of the page gives.
inline std::string PdfRawText(const std::string& file) {
  std::string out;
  if (Run("pdftotext -raw -enc UTF-8 '" + file + "' - 2>/dev/null", &out) != 0) return {};
  return out;
}

// Points the file's startxref at the wrong place, so that the file is no
// longer laid out as Qt writes a PDF (readers rebuild the table); the
// file's new bytes, or empty when it has no startxref.
inline std::string MisplaceCrossReference(const std::string& file) {
  std::string bytes = ReadFile(file);
  const size_t at = bytes.rfind("startxref\n");
  if (at == std::string::npos) return {};
  bytes.replace(at + 10, bytes.find('\n', at + 10) - (at + 10), "12");
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
  return bytes;
}

}  // namespace cm::test
