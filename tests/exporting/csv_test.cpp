// Reading CSV as spreadsheets write it: separators, encodings, quotes, line
// ends, and files that are no CSV at all.

#include <gtest/gtest.h>

#include "exporting/csv.h"

namespace cm::csv {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// Keeps only each record's fields, in record order, so a whole read can be compared with one
// EXPECT_EQ; separator, encoding, line numbers and reading marks are checked apart.
Rows Fields(const Document& d) {
  Rows r;
  for (const auto& rec : d.records) r.push_back(rec.fields);
  return r;
}

TEST(CsvReadTest, SeparatorsEncodingsAndQuotes) {
  // Each case holds raw bytes and what Read must find in them unaided: the separator, the encoding
  // and the unquoted fields.
  struct Case {
    const char* what;
    std::string bytes;
    char separator;
    Encoding encoding;
    Rows rows;
  };
  // Worked separator vote: in "a,b,c;d" ',' appears twice and ';' once per line, so ',' wins and
  // "c;d" stays one field; in the quoted-heading case the ';' sits inside quotes and is not
  // counted, leaving ',' alone.
  const std::vector<Case> cases = {
      {"LibreOffice, ';', Windows-1252", "Nome;Citt\xE0\r\nNiccol\xF2;Forl\xEC\r\n", ';', Encoding::kCp1252,
       {{"Nome", "Città"}, {"Niccolò", "Forlì"}}},
      {"Excel, UTF-8 with byte-order mark, ','", "\xEF\xBB\xBFNome,Citt\xC3\xA0\r\nNiccol\xC3\xB2,Forl\xC3\xAC\r\n", ',',
       Encoding::kUtf8Bom, {{"Nome", "Città"}, {"Niccolò", "Forlì"}}},
      {"UTF-8 without mark, tab, LF", "a\tb\n1\t2\n", '\t', Encoding::kUtf8, {{"a", "b"}, {"1", "2"}}},
      {"separators, quotes and a line break inside quotes", "a;b;c\n\"x;y\";\"say \"\"hi\"\"\";\"two\nlines\"\n", ';',
       Encoding::kUtf8, {{"a", "b", "c"}, {"x;y", "say \"hi\"", "two\nlines"}}},
      {"the most frequent separator wins", "a,b,c;d\n1,2,3;4\n", ',', Encoding::kUtf8, {{"a", "b", "c;d"}, {"1", "2", "3;4"}}},
      {"a separator inside a quoted heading does not count", "\"a;b\",c\n1,2\n", ',', Encoding::kUtf8,
       {{"a;b", "c"}, {"1", "2"}}},
      {"empty fields, a last line without its end, empty lines skipped", "a;;c\r\n\r\n;;\n1;2;3", ';', Encoding::kUtf8,
       {{"a", "", "c"}, {"", "", ""}, {"1", "2", "3"}}},
      {"old Mac line ends", "a;b\r1;2\r", ';', Encoding::kUtf8, {{"a", "b"}, {"1", "2"}}},
      {"a mark followed by bytes that are not UTF-8 is Windows-1252", "\xEF\xBB\xBFN\xE9", ';', Encoding::kCp1252,
       {{"Né"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = Read(c.bytes);
    // Every input here is text, so no problem is reported even when a mark is followed by bytes
    // that are not UTF-8.
    EXPECT_EQ(d.problem, Document::Problem::kNone);
    EXPECT_EQ(d.separator, c.separator);
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(Fields(d), c.rows);
  }
}

// One encoding for the whole file, chosen on the evidence of all its lines
// (lines that read only as UTF-8 against lines that cannot be UTF-8); a
// record holding a line that the chosen encoding cannot read, or a UTF-8
// line in a Windows-1252 file, is marked, and its fields are read as its own
// bytes read best, with U+FFFD for a byte no encoding defines.
TEST(CsvReadTest, MixedEncodingsAreDecidedOnTheWholeFileAndForeignRecordsMarked) {
  using R = Record::Reading;
  // readings runs parallel to rows: one mark per record, in record order.
  struct Case {
    const char* what;
    std::string bytes;
    Encoding encoding;
    Rows rows;
    std::vector<R> readings;
  };
  // Traced: two lines that read only as UTF-8 against one that cannot be UTF-8 make UTF-8 win and
  // the odd line kUnreadable; with the counts reversed Windows-1252 wins and the UTF-8 line is
  // kOtherEncoding. The record spanning three lines is marked because its last line is foreign.
  // With no UTF-8 evidence at all, the one high-byte line decides Windows-1252 and nothing is
  // marked.
  const std::vector<Case> cases = {
      {"UTF-8 with one Windows-1252 line", "Nome\nNICOL\xC3\x92\nNICOL\xD2\nFORL\xC3\x8C\n", Encoding::kUtf8,
       {{"Nome"}, {"NICOLÒ"}, {"NICOLÒ"}, {"FORLÌ"}}, {R::kReadable, R::kReadable, R::kUnreadable, R::kReadable}},
      {"UTF-8 with a mark and one Windows-1252 line", "\xEF\xBB\xBFNome\nJos\xC3\xA9\nJos\xE9\nZo\xC3\xAB\n",
       Encoding::kUtf8Bom, {{"Nome"}, {"José"}, {"José"}, {"Zoë"}},
       {R::kReadable, R::kReadable, R::kUnreadable, R::kReadable}},
      {"Windows-1252 with one UTF-8 line", "Nome\nNICOL\xD2\nNICOL\xC3\x92\nFORL\xCC\n", Encoding::kCp1252,
       {{"Nome"}, {"NICOLÒ"}, {"NICOLÒ"}, {"FORLÌ"}}, {R::kReadable, R::kReadable, R::kOtherEncoding, R::kReadable}},
      {"Windows-1252 with its undefined bytes", "Nome\nA\x81" "B\nC\x8D\x8F\x90\x9D\nCitt\xE0\n", Encoding::kCp1252,
       {{"Nome"}, {"A\xEF\xBF\xBD" "B"}, {"C\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}, {"Città"}},
       {R::kReadable, R::kUnreadable, R::kUnreadable, R::kReadable}},
      {"a quoted field over three lines, the last one foreign", "a;b\n\"x\ny\nNICOL\xD2\";1\nNICOL\xC3\x92;2\nZ\xC3\xB2;3\n",
       Encoding::kUtf8, {{"a", "b"}, {"x\ny\nNICOLÒ", "1"}, {"NICOLÒ", "2"}, {"Zò", "3"}},
       {R::kReadable, R::kUnreadable, R::kReadable, R::kReadable}},
      {"only ASCII and one Windows-1252 line", "Nome\nRossi\nNICOL\xD2\n", Encoding::kCp1252,
       {{"Nome"}, {"Rossi"}, {"NICOLÒ"}}, {R::kReadable, R::kReadable, R::kReadable}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Document d = Read(c.bytes);
    EXPECT_EQ(d.problem, Document::Problem::kNone);
    EXPECT_EQ(d.encoding, c.encoding);
    EXPECT_EQ(Fields(d), c.rows);
    std::vector<R> readings;
    for (const auto& r : d.records) readings.push_back(r.reading);
    EXPECT_EQ(readings, c.readings);
  }
}

TEST(CsvReadTest, LineNumbersCountTheLinesInsideQuotes) {
  Document d = Read("h1;h2\n\"a\nb\nc\";x\n\ny;z\n");
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_EQ(d.records[0].line, 1);
  EXPECT_EQ(d.records[1].line, 2);
  EXPECT_EQ(d.records[2].line, 6);  // after the three-line field and an empty line
}

TEST(CsvReadTest, AQuoteLeftOpenMarksTheLastRecordOnly) {
  Document d = Read("a;b\n1;2\n3;\"open\nto the end");
  ASSERT_EQ(d.records.size(), 3u);
  EXPECT_FALSE(d.records[1].unterminated);
  EXPECT_TRUE(d.records[2].unterminated);
  EXPECT_EQ(d.records[2].line, 3);
  EXPECT_EQ(d.records[2].fields, (std::vector<std::string>{"3", "open\nto the end"}));
}

TEST(CsvReadTest, FilesThatAreNoText) {
  // Empty input has its own problem, unlike input holding only line ends, which is text with no
  // records.
  EXPECT_EQ(Read("").problem, Document::Problem::kEmpty);
  // These six bytes, zero bytes among them, are read as not text, and such a read yields no
  // records.
  EXPECT_EQ(Read(std::string("PK\x03\x04\0\0", 6)).problem, Document::Problem::kNotText);
  EXPECT_TRUE(Read(std::string("PK\x03\x04\0\0", 6)).records.empty());
  // Only line ends: text, but nothing in it.
  Document blank = Read("\r\n\n");
  EXPECT_EQ(blank.problem, Document::Problem::kNone);
  EXPECT_TRUE(blank.records.empty());
}

TEST(CsvWriteTest, FieldsAreQuotedOnlyWhenTheyNeedItAndReadBackTheSame) {
  // Quoting is needed for a field holding the separator, a quote or a line break; the empty field
  // and "a,b" need none when ';' is the separator.
  const std::vector<std::string> fields = {"plain", "a;b", "say \"hi\"", "two\r\nlines", "", "a,b"};
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i) {
    // AppendField writes one field only; putting the separator between fields is the caller's job.
    if (i) line.push_back(';');
    AppendField(&line, fields[i], ';');
  }
  EXPECT_EQ(line, "plain;\"a;b\";\"say \"\"hi\"\"\";\"two\r\nlines\";;a,b");
  // A six-field heading with only ';' in it lets Read choose ';' as the separator before it
  // reaches the quoted fields.
  Document d = Read("x;x;x;x;x;x\n" + line + "\n");
  ASSERT_EQ(d.records.size(), 2u);
  // The record read back equals the input exactly: doubled quotes undone, the CRLF inside quotes
  // kept, the empty field present.
  EXPECT_EQ(d.records[1].fields, fields);
}

}  // namespace
}  // namespace cm::csv
