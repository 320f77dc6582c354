#include "exporting/csv.h"

#include <array>
#include <cstring>

#include "archive/codepage.h"

namespace cm::csv {

namespace {

// A file holding NUL bytes is no text file (a workbook, a picture, ...).
bool LooksBinary(std::string_view s) { return s.find('\0') != std::string_view::npos; }

char DetectSeparator(std::string_view text) {
  std::array<size_t, 3> counts{};  // ';' ',' '\t'
  bool quoted = false;
  for (char c : text) {
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted) {
      if (c == '\n' || c == '\r') break;
      if (c == ';') ++counts[0];
      else if (c == ',') ++counts[1];
      else if (c == '\t') ++counts[2];
    }
  }
  // Ties go to ';', the separator of Italian spreadsheets, then tab.
  char best = ';';
  size_t most = counts[0];
  if (counts[2] > most) best = '\t', most = counts[2];
  if (counts[1] > most) best = ',';
  return best;
}

}  // namespace

Document Read(std::string_view bytes) {
  Document doc;
  if (bytes.empty()) {
    doc.problem = Document::Problem::kEmpty;
    return doc;
  }
  if (LooksBinary(bytes)) {
    doc.problem = Document::Problem::kNotText;
    return doc;
  }
  std::string converted;
  std::string_view text;
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom && IsValidUtf8(bytes.substr(kUtf8Bom.size()))) {
    doc.encoding = Encoding::kUtf8Bom;
    text = bytes.substr(kUtf8Bom.size());
  } else if (IsValidUtf8(bytes)) {
    doc.encoding = Encoding::kUtf8;
    text = bytes;
  } else {
    // A mark before bytes that are not UTF-8: a damaged file; the mark is no text.
    if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) bytes.remove_prefix(kUtf8Bom.size());
    doc.encoding = Encoding::kCp1252;
    converted = Cp1252ToUtf8(bytes);
    text = converted;
  }
  doc.separator = DetectSeparator(text);
  const char sep = doc.separator;

  int line = 1;
  size_t i = 0;
  const size_t n = text.size();
  while (i < n) {
    Record rec;
    rec.line = line;
    std::string field;
    bool endOfRecord = false;
    bool anything = false;  // the record has a character other than its line end
    while (i < n && !endOfRecord) {
      char c = text[i];
      if (c == '"' && field.empty()) {
        // A quoted field: up to the quote not followed by another.
        anything = true;
        ++i;
        bool closed = false;
        while (i < n) {
          c = text[i];
          if (c == '"') {
            if (i + 1 < n && text[i + 1] == '"') {
              field.push_back('"');
              i += 2;
              continue;
            }
            ++i;
            closed = true;
            break;
          }
          if (c == '\n' || (c == '\r' && !(i + 1 < n && text[i + 1] == '\n'))) ++line;
          field.push_back(c);
          ++i;
        }
        if (!closed) {
          rec.unterminated = true;
          break;
        }
        // Whatever follows the closing quote up to the separator belongs to
        // the field, as spreadsheets read it.
        continue;
      }
      if (c == sep) {
        anything = true;
        rec.fields.push_back(std::move(field));
        field.clear();
        ++i;
        continue;
      }
      if (c == '\r' || c == '\n') {
        ++i;
        if (c == '\r' && i < n && text[i] == '\n') ++i;
        ++line;
        endOfRecord = true;
        continue;
      }
      anything = true;
      field.push_back(c);
      ++i;
    }
    if (!anything) continue;  // an empty line
    rec.fields.push_back(std::move(field));
    doc.records.push_back(std::move(rec));
  }
  return doc;
}

void AppendField(std::string* out, std::string_view field, char separator) {
  bool quote = false;
  for (char c : field) {
    if (c == separator || c == '"' || c == '\n' || c == '\r') {
      quote = true;
      break;
    }
  }
  if (!quote) {
    out->append(field);
    return;
  }
  out->push_back('"');
  for (char c : field) {
    if (c == '"') out->push_back('"');
    out->push_back(c);
  }
  out->push_back('"');
}

}  // namespace cm::csv
