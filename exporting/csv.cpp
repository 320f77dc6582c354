#include "exporting/csv.h"

#include <algorithm>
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

enum class LineKind { kAscii, kUtf8, kNotUtf8 };

LineKind KindOf(std::string_view line) {
  if (std::all_of(line.begin(), line.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return LineKind::kAscii;
  return IsValidUtf8(line) ? LineKind::kUtf8 : LineKind::kNotUtf8;
}

// Calls f(line, end) for each line of bytes, end being its line end ("\r\n",
// "\n", "\r", or empty for a last line without one): lines as the reader
// counts them, also inside quoted fields. Line ends are ASCII bytes, which no
// multi-byte character of UTF-8 holds, so the bytes can be cut there before
// they are decoded.
template <class F>
void ForEachLine(std::string_view bytes, F f) {
  size_t start = 0;
  while (start < bytes.size()) {
    size_t end = bytes.find_first_of("\r\n", start);
    if (end == std::string_view::npos) {
      f(bytes.substr(start), std::string_view());
      return;
    }
    const size_t endLength = bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n' ? 2 : 1;
    f(bytes.substr(start, end - start), bytes.substr(end, endLength));
    start = end + endLength;
  }
}

// Windows-1252 bytes in UTF-8, U+FFFD for the bytes it leaves undefined.
std::string Cp1252Text(std::string_view line) {
  std::string out;
  size_t from = 0;
  for (size_t i = 0; i <= line.size(); ++i) {
    if (i < line.size() && !IsCp1252Undefined(line[i])) continue;
    out += Cp1252ToUtf8(line.substr(from, i - from));
    if (i < line.size()) out += "\xEF\xBF\xBD";
    from = i + 1;
  }
  return out;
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
  if (bytes.substr(0, kUtf8Bom.size()) == kUtf8Bom) {
    doc.encoding = Encoding::kUtf8Bom;
    bytes.remove_prefix(kUtf8Bom.size());
  }
  // The evidence, line by line: a line that is UTF-8 and holds a multi-byte
  // character reads only as UTF-8 (Windows-1252 text almost never forms
  // one); a line that is no UTF-8 is some single-byte text.
  std::vector<LineKind> kinds;
  size_t utf8Lines = 0, otherLines = 0;
  ForEachLine(bytes, [&](std::string_view line, std::string_view) {
    const LineKind k = KindOf(line);
    kinds.push_back(k);
    utf8Lines += k == LineKind::kUtf8;
    otherLines += k == LineKind::kNotUtf8;
  });
  const bool utf8 = utf8Lines >= otherLines;
  if (!utf8) doc.encoding = Encoding::kCp1252;
  // Each line decoded as it reads best, and marked when it does not read in
  // the file's encoding.
  std::string converted;
  std::vector<Record::Reading> readings;  // by line, 0-based
  converted.reserve(bytes.size() + bytes.size() / 8);
  size_t index = 0;
  ForEachLine(bytes, [&](std::string_view line, std::string_view end) {
    const LineKind k = kinds[index++];
    Record::Reading r = Record::Reading::kReadable;
    if (k == LineKind::kNotUtf8) {
      converted += Cp1252Text(line);
      if (utf8 || std::any_of(line.begin(), line.end(), IsCp1252Undefined)) r = Record::Reading::kUnreadable;
    } else {
      converted.append(line);
      if (!utf8 && k == LineKind::kUtf8) r = Record::Reading::kOtherEncoding;
    }
    converted.append(end);
    readings.push_back(r);
  });
  std::string_view text = converted;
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
    // The record's lines: from its first to the one it ended on.
    const int last = endOfRecord ? line - 1 : line;
    for (int l = rec.line; l <= last && size_t(l - 1) < readings.size(); ++l)
      if (readings[l - 1] != Record::Reading::kReadable && rec.reading != Record::Reading::kUnreadable)
        rec.reading = readings[l - 1];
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
