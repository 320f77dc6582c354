#pragma once
// CSV as spreadsheets write and read it.
//
// Reading: the separator (';', ',' or tab) is the one that occurs most often
// outside quotes in the first line; the text is UTF-8 (with or without a
// byte-order mark) when it is valid UTF-8, otherwise Windows-1252; fields
// may be quoted, holding separators, doubled quotes and line breaks. What
// comes back is always UTF-8. Nothing here limits the size of a field or of
// the file: callers check what they take.
//
// Writing: fields are quoted only when they need it.
// Standard C++ only.

#include <string>
#include <string_view>
#include <vector>

namespace cm::csv {

enum class Encoding { kUtf8, kUtf8Bom, kCp1252 };

struct Record {
  int line = 0;                     // the file's line (1-based) where the record begins
  std::vector<std::string> fields;  // UTF-8
  bool unterminated = false;        // the file ended inside a quoted field
};

struct Document {
  // Set when the bytes are no CSV text at all; records is then empty.
  enum class Problem { kNone, kEmpty, kNotText };
  Problem problem = Problem::kNone;
  Encoding encoding = Encoding::kUtf8;
  char separator = ';';
  // Every record in file order (the first is normally the header). Lines
  // with nothing on them are left out.
  std::vector<Record> records;
};

Document Read(std::string_view bytes);

// Appends field to *out, quoted (quotes doubled) when it holds the
// separator, a quote or a line break.
void AppendField(std::string* out, std::string_view field, char separator);

// The byte-order mark written at the start of a UTF-8 file.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

}  // namespace cm::csv
