#pragma once
// CSV as spreadsheets write and read it.
//
// Reading: the separator (';', ',' or tab) is the one that occurs most often
// outside quotes in the first line; fields may be quoted, holding
// separators, doubled quotes and line breaks. What comes back is always
// UTF-8. Nothing here limits the size of a field or of the file: callers
// check what they take.
//
// The encoding is one for the whole file, chosen on the evidence of all its
// lines: UTF-8 (with or without a byte-order mark) unless more lines cannot
// be UTF-8 than lines read as UTF-8 only (they hold its multi-byte
// characters), then Windows-1252. A file saved by pieces from different
// programs can mix the two: a record with a line the chosen encoding cannot
// read (bytes that are no UTF-8; bytes Windows-1252 leaves undefined), or
// with a UTF-8 line in a Windows-1252 file, is marked so that a caller
// refuses it rather than store it garbled. Its fields are still given, read
// as that line's own bytes read best, with U+FFFD for a byte no encoding
// defines, to show the user what was refused.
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
  enum class Reading {
    kReadable,
    kUnreadable,     // a line holds bytes the file's encoding cannot read
    kOtherEncoding,  // a line is UTF-8 in a Windows-1252 file
  };
  Reading reading = Reading::kReadable;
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
