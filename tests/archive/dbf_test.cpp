// The file format: exact bytes of what we write, values through the API,
// damaged files, and tables checked by readers nobody here wrote.

#include <gtest/gtest.h>
#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <random>

#include "archive/archive.h"
#include "archive/codepage.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

const std::vector<FieldDef> kFields = {
    {"NOME", 'C', 20, 0}, {"NUM", 'N', 6, 0}, {"QUOTA", 'N', 9, 2}, {"DATA", 'D', 8, 0}, {"OK", 'L', 1, 0}};

class DbfTest : public ::testing::Test {
 protected:
  FixedClock clock{Date{2026, 5, 17}};
  Archive archive{Env::Default(), &clock};
  TempDir dir;
  std::string path = dir / "T.dbf";
};

TEST_F(DbfTest, EmptyTableHasExactLayout) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  std::string b = test::ReadFile(path);
  // 32 header + 5 * 32 descriptors + terminator + EOF marker.
  ASSERT_EQ(b.size(), 32u + 5 * 32 + 1 + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[0]), 0x03);
  EXPECT_EQ(b[1], 126);  // year - 1900
  EXPECT_EQ(b[2], 5);
  EXPECT_EQ(b[3], 17);
  EXPECT_EQ(b.substr(4, 4), std::string(4, '\0'));
  EXPECT_EQ(static_cast<unsigned char>(b[8]) | (static_cast<unsigned char>(b[9]) << 8), 32 + 5 * 32 + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[10]), 1 + 20 + 6 + 9 + 8 + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[29]), 0x03);  // Windows-1252
  EXPECT_EQ(b.substr(32, 4), std::string("NOME"));
  EXPECT_EQ(b[32 + 11], 'C');
  EXPECT_EQ(static_cast<unsigned char>(b[32 + 32 * 2 + 16]), 9);  // QUOTA width
  EXPECT_EQ(static_cast<unsigned char>(b[32 + 32 * 2 + 17]), 2);  // QUOTA decimals
  EXPECT_EQ(b[32 + 5 * 32], 0x0D);
  EXPECT_EQ(b.back(), 0x1A);
}

TEST_F(DbfTest, RecordBytesAndValuesRoundTrip) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("nome", Value("Niccolò Rossi")).ok());
    ASSERT_TRUE(ds.Set("NUM", Value(-42)).ok());
    ASSERT_TRUE(ds.Set("QUOTA", Value(1234.5)).ok());
    ASSERT_TRUE(ds.Set("DATA", Value(Date{2016, 3, 5})).ok());
    ASSERT_TRUE(ds.Set("OK", Value(true)).ok());
    ASSERT_TRUE(ds.Post().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Post().ok());  // all blank
  }
  std::string b = test::ReadFile(path);
  size_t hl = 32 + 5 * 32 + 1, rl = 45;
  ASSERT_EQ(b.size(), hl + 2 * rl + 1);
  EXPECT_EQ(static_cast<unsigned char>(b[4]), 2);
  std::string r1 = b.substr(hl, rl);
  EXPECT_EQ(r1, std::string(" Niccol\xF2 Rossi       ") + "   -42" + "  1234.50" + "20160305" + "T");
  std::string r2 = b.substr(hl + rl, rl);
  EXPECT_EQ(r2, std::string(rl, ' '));
  EXPECT_EQ(b.back(), 0x1A);

  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Text("NOME"), "Niccolò Rossi");
  EXPECT_EQ(ds.Integer("NUM"), -42);
  EXPECT_DOUBLE_EQ(ds.Number("QUOTA"), 1234.5);
  EXPECT_EQ(ds.DateOf("DATA"), (Date{2016, 3, 5}));
  EXPECT_TRUE(ds.Logical("OK"));
  ds.Skip();
  EXPECT_EQ(ds.Text("NOME"), "");
  EXPECT_EQ(ds.Integer("NUM"), 0);
  EXPECT_TRUE(ds.DateOf("DATA").empty());
  EXPECT_FALSE(ds.Logical("OK"));
}

TEST_F(DbfTest, NumbersAreWrittenAsXBaseWritesThem) {
  // Right aligned, '.' decimals, halves rounded away from zero on the decimal
  // value the number stands for, no sign on a zero, refused when too wide.
  struct Case {
    double v;
    int width, dec;
    const char* want;  // nullptr: does not fit
  } cases[] = {
      {-42, 6, 0, "   -42"},        {1234.5, 9, 2, "  1234.50"},  {0, 5, 2, " 0.00"},
      {2.5, 3, 0, "  3"},           {-2.5, 4, 0, "  -3"},         {0.5, 1, 0, "1"},
      {0.125, 5, 2, " 0.13"},       {12.345, 6, 2, " 12.35"},     {1.005, 5, 2, " 1.01"},
      {-1.005, 5, 2, "-1.01"},      {-0.004, 5, 2, " 0.00"},      {-0.4, 3, 0, "  0"},
      {9.996, 5, 2, "10.00"},       {99.5, 3, 0, "100"},          {999.5, 3, 0, nullptr},
      {99999, 5, 0, "99999"},       {100000, 5, 0, nullptr},      {-9999, 5, 0, "-9999"},
      {-10000, 5, 0, nullptr},      {0.001, 8, 3, "   0.001"},    {1e-7, 5, 2, " 0.00"},
      {123456789012.0, 12, 0, "123456789012"},                    {9007199254740993.0, 20, 0, "    9007199254740992"},
      {1e300, 20, 0, nullptr},      {1.0 / 0.0, 10, 0, nullptr},  {7, 10, 3, "     7.000"},
  };
  for (const auto& c : cases) {
    auto s = FormatNumber(c.v, c.width, c.dec);
    if (c.want == nullptr) {
      EXPECT_FALSE(s.has_value()) << c.v << " in " << c.width << "," << c.dec << ": " << s.value_or("");
    } else {
      EXPECT_EQ(s.value_or("<none>"), c.want) << c.v << " in " << c.width << "," << c.dec;
    }
  }
}

TEST_F(DbfTest, NumbersAreReadAsStored) {
  Field f;
  f.name = "N";
  f.type = 'N';
  f.length = 20;
  f.offset = 1;
  auto read = [&](const std::string& text) {
    std::string rec = " " + std::string(20 - std::min<size_t>(20, text.size()), ' ') + text.substr(0, 20);
    return DecodeField(f, rec).number();
  };
  struct Case {
    const char* text;
    double want;
  } cases[] = {
      {"1234.50", 1234.5}, {"-0.10", -0.1}, {"12,5", 12.5},  {"+7", 7},      {".5", 0.5},
      {"5.", 5},           {"0.1", 0.1},    {"1e3", 1000},   {"12abc", 12},  {"*****", 0},
      {"", 0},             {"-", 0},        {"1.2.3", 1.2},  {"nan", 0},     {"999999999999999", 999999999999999.0},
      {"12345678901234567", 12345678901234567.0},            {"-123456.789012345", -123456.789012345},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.want) << c.text;
  // Every decimal of up to 15 digits reads as the double nearest to it.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + static_cast<int>(rng() % 15), dec = static_cast<int>(rng() % (digits + 1));
    std::string t = std::to_string(rng() % 1000000000000000ULL).substr(0, digits);
    if (dec) t.insert(t.size() - std::min<size_t>(dec, t.size()), ".");
    if (rng() % 2) t.insert(0, "-");
    double want = 0;
    std::from_chars(t.data(), t.data() + t.size(), want);
    ASSERT_EQ(read(t), want) << t;
  }
}

// Makes a locale whose decimal point is a comma (as the Italian one the
// windows' toolkit puts in force at start-up) and makes it the process's
// LC_NUMERIC for the life of the object.
class CommaLocale {
 public:
  explicit CommaLocale(const std::string& dir) {
#ifdef _WIN32
    // Windows has the Italian locale built in.
    (void)dir;
    m_ok = setlocale(LC_NUMERIC, "Italian_Italy.1252") != nullptr || setlocale(LC_NUMERIC, "it-IT") != nullptr;
  }
  ~CommaLocale() { setlocale(LC_NUMERIC, "C"); }
#else
    std::string charmap = "<code_set_name> COMMATEST\n<comment_char> %\n<escape_char> /\n<mb_cur_min> 1\n"
                          "<mb_cur_max> 1\nCHARMAP\n";
    char line[32];
    for (int c = 0; c < 0x80; ++c) {
      std::snprintf(line, sizeof line, "<U%04X> /x%02x\n", c, c);
      charmap += line;
    }
    charmap += "END CHARMAP\n";
    test::WriteFile(dir + "/cm", charmap);
    test::WriteFile(dir + "/src", "comment_char %\nescape_char /\nLC_NUMERIC\ndecimal_point \",\"\n"
                                  "thousands_sep \".\"\ngrouping 3;3\nEND LC_NUMERIC\n");
    std::string out;
    test::Run("localedef -c -i " + dir + "/src -f " + dir + "/cm " + dir + "/comma 2>&1", &out);
    setenv("LOCPATH", dir.c_str(), 1);
    m_ok = setlocale(LC_NUMERIC, "comma") != nullptr;
  }
  ~CommaLocale() {
    setlocale(LC_NUMERIC, "C");
    unsetenv("LOCPATH");
  }
#endif
  bool ok() const { return m_ok; }

 private:
  bool m_ok = false;
};

TEST_F(DbfTest, NumbersIgnoreTheProcessLocale) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  TempDir locDir;
  CommaLocale comma(locDir.path());
  ASSERT_TRUE(comma.ok());
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  ASSERT_STREQ(probe, "1,5");  // the C library now writes decimal commas
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"QT", "STR(QUOTA,10,2)"}, {"Q", "QUOTA"}}).ok());
  for (double q : {1234.5, 2.25, -7.75}) {
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("QUOTA", Value(q)).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  const size_t hl = 32 + 5 * 32 + 1, rl = 45;
  EXPECT_EQ(test::ReadFile(path).substr(hl + 1 + 20 + 6, 9), "  1234.50");
  ASSERT_TRUE(ds.GoTo(1).ok());
  EXPECT_DOUBLE_EQ(ds.Number("QUOTA"), 1234.5);
  ASSERT_TRUE(ds.SetFilter("QUOTA = 2.25 .OR. QUOTA < -7.5").ok());
  EXPECT_EQ(ds.Count(), 2u);
  ASSERT_TRUE(ds.SetFilter("").ok());
  EXPECT_TRUE(ds.Seek(Value("2.25")));  // numeric order, value given as text
  EXPECT_EQ(ds.RecNo(), 2u);
  ASSERT_TRUE(ds.SetOrder("QT").ok());
  EXPECT_TRUE(ds.Seek(Value(-7.75)));
  EXPECT_EQ(ds.RecNo(), 3u);
  EXPECT_TRUE(ds.Seek(Value("   1234.50")));
  EXPECT_EQ(ds.RecNo(), 1u);
  EXPECT_EQ(test::ReadFile(path).size(), hl + 3 * rl + 1);
}

TEST_F(DbfTest, CodePageConversionBothWays) {
  struct Case {
    std::string utf8;
    std::string cp;
  } cases[] = {
      {"Niccolò Città €", "Niccol\xF2 Citt\xE0 \x80"},
      {"Œuvre “x” — ½", "\x8Cuvre \x93x\x94 \x97 \xBD"},
      {"Żuk 中", "?uk ?"},            // characters the code page lacks
      {"Citt\xE0", "Citt\xE0"},      // Latin-1 bytes, not UTF-8: kept as they are
      {"pi\xF9 \xE8", "pi\xF9 \xE8"},
      {"\xF9\x80\x80", "\xF9\x80\x80"},  // no UTF-8 sequence starts with F9
      {"\xC0\xAF", "\xC0\xAF"},          // overlong form of '/'
      {"\xE0\x80\x80x", "\xE0\x80\x80x"},  // overlong form of NUL
      {"\xED\xA0\x80", "\xED\xA0\x80"},    // a UTF-16 surrogate
      {"\xF4\x90\x80\x80", "\xF4\x90\x80\x80"},  // past U+10FFFF
      {"\xC3", "\xC3"},                    // cut short
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp) << c.utf8;
  // Every byte survives the trip to UTF-8 and back, the five bytes
  // Windows-1252 leaves undefined included.
  std::string all;
  for (int b = 1; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
}

TEST_F(DbfTest, RefusedValuesLeaveTheRecordAlone) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NUM", Value(7)).ok());
  ASSERT_TRUE(ds.Post().ok());
  struct Case {
    const char* field;
    Value v;
  } cases[] = {{"NUM", Value(1234567)}, {"NUM", Value("x")}, {"DATA", Value(3)}, {"OK", Value("T")},
               {"NOME", Value(5)},      {"NOPE", Value(1)}};
  for (const auto& c : cases) {
    Status st = ds.Replace({{"NOME", Value("changed")}, {c.field, c.v}});
    EXPECT_FALSE(st.ok()) << c.field;
  }
  EXPECT_EQ(ds.Text("NOME"), "");
  EXPECT_EQ(ds.Integer("NUM"), 7);
  // Text longer than the field is cut to its width, never spilling into the next field.
  ASSERT_TRUE(ds.Replace({{"NOME", Value(std::string(30, 'x'))}}).ok());
  EXPECT_EQ(ds.Text("NOME"), std::string(20, 'x'));
  EXPECT_EQ(ds.Integer("NUM"), 7);
}

TEST_F(DbfTest, DamagedFilesGiveAStatusNeverACrash) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("NUM", Value(i + 1)).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
  }
  const std::string good = test::ReadFile(path);
  const size_t hl = 32 + 5 * 32 + 1;
  struct Case {
    const char* what;
    std::string bytes;
    bool opens;
    uint32_t count;  // when it opens
  };
  auto with = [&](size_t off, char c) {
    std::string b = good;
    b[off] = c;
    return b;
  };
  std::string noTerm = good;
  noTerm[32 + 5 * 32] = 'X';
  std::string bigCount = good;
  bigCount[4] = 100;
  std::string torn = good.substr(0, hl + 45 * 2 + 20);  // two whole records and part of the third
  Case cases[] = {
      {"shorter than a header", good.substr(0, 20), false, 0},
      {"header length past the end", with(9, 0x7F), false, 0},
      {"header length too small", with(8, 10), false, 0},
      {"unknown field type", with(32 + 11, 'Q'), false, 0},
      {"unknown version", with(0, 0x77), false, 0},
      {"descriptor without terminator", noTerm, false, 0},
      {"record length shorter than the fields", with(10, 5), false, 0},
      {"record length longer than the data behind the header", with(10, char(200)), false, 0},
      {"record length longer than the fields", with(10, 46), false, 0},
      {"record count larger than the file", bigCount, true, 3},
      {"torn last record", torn, true, 2},
      {"empty file", std::string(), false, 0},
  };
  for (const auto& c : cases) {
    test::WriteFile(path, c.bytes);
    Dataset ds(archive, path);
    Status st = ds.Open();
    EXPECT_EQ(st.ok(), c.opens) << c.what << ": " << st.message();
    if (st.ok()) {
      EXPECT_EQ(ds.Count(), c.count) << c.what;
    } else {
      EXPECT_NE(st.message().find(path), std::string::npos) << c.what << ": " << st.message();
      EXPECT_EQ(test::ReadFile(path), c.bytes) << c.what << ": a failed open must not write";
    }
  }
}

// A table as another program might lay it out: fields of any width, the
// records given as bytes.
std::string ForeignTable(const std::vector<FieldDef>& defs, const std::vector<std::string>& records) {
  DbfHeader h;
  int offset = 1;
  for (const auto& d : defs) {
    Field f;
    static_cast<FieldDef&>(f) = d;
    f.offset = offset;
    offset += d.length;
    h.fields.push_back(f);
  }
  h.version = h.hasMemo() ? 0xF5 : 0x03;
  h.recordLength = static_cast<uint16_t>(offset);
  h.headerLength = static_cast<uint16_t>(32 + 32 * defs.size() + 1);
  h.recordCount = static_cast<uint32_t>(records.size());
  std::string b = SerializeHeader(h, 2026, 5, 17);
  for (const auto& r : records) b += r;
  return b + '\x1A';
}

// An empty FoxPro memo file: next free block 8, blocks of 64 bytes.
std::string EmptyMemoFile() {
  std::string m(512, '\0');
  m[3] = 8;
  m[7] = 64;
  return m;
}

TEST_F(DbfTest, FieldWidthsNoValueFitsAreRefusedAtOpen) {
  // Dates are 8 bytes and memo pointers 10 digits or 4 binary bytes: a table
  // of another program with other widths would have values written past
  // their field (into the next field, or past the record when last).
  struct Case {
    const char* what;
    std::vector<FieldDef> defs;
    const char* field;
  } cases[] = {
      {"date 6 wide, last", {{"NOME", 'C', 10, 0}, {"DATA", 'D', 6, 0}}, "DATA"},
      {"date 10 wide, before another field", {{"DATA", 'D', 10, 0}, {"NOME", 'C', 10, 0}}, "DATA"},
      {"memo 6 wide", {{"ID", 'N', 5, 0}, {"TESTO", 'M', 6, 0}}, "TESTO"},
      {"memo 1 wide, last", {{"ID", 'N', 5, 0}, {"TESTO", 'M', 1, 0}}, "TESTO"},
  };
  for (const auto& c : cases) {
    int rl = 1;
    for (const auto& d : c.defs) rl += d.length;
    const std::string bytes = ForeignTable(c.defs, {std::string(rl, ' ')});
    test::WriteFile(path, bytes);
    test::WriteFile(dir / "T.fpt", EmptyMemoFile());
    Dataset ds(archive, path);
    Status st = ds.Open();
    EXPECT_TRUE(st.IsNotSupported()) << c.what << ": " << st.message();
    EXPECT_NE(st.message().find(c.field), std::string::npos) << c.what << ": " << st.message();
    EXPECT_NE(st.message().find(path), std::string::npos) << c.what << ": " << st.message();
    EXPECT_EQ(test::ReadFile(path), bytes) << c.what;
  }
  // The encoder itself never writes a date past a field of another width.
  Field narrow;
  narrow.name = "DATA";
  narrow.type = 'D';
  narrow.length = 6;
  narrow.offset = 1;
  std::string rec = " ......XYZ";
  EXPECT_TRUE(EncodeField(narrow, Value(Date{2026, 5, 17}), rec.data()).IsInvalidArgument());
  EXPECT_EQ(rec, " ......XYZ");
}

TEST_F(DbfTest, ATableCutOrReplacedWhileOpenGivesAStatus) {
  // Another workstation cuts the file or copies another table over it while
  // this one has it open: every later read and write reports it, nothing
  // aborts, allocates by a count the file cannot hold, or writes.
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    for (int i = 0; i < 3; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("NUM", Value(i + 1)).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
  }
  const std::string good = test::ReadFile(path);
  const size_t hl = 32 + 5 * 32 + 1, rl = 45;
  std::string belowHeader = good.substr(0, 40);
  belowHeader.replace(4, 4, EncodeCount(0x7FFFFFF0));  // and a huge count
  std::string oneRecordLeft = good.substr(0, hl + rl);
  const std::string other = ForeignTable({{"X", 'C', 5, 0}}, {" abcde"});
  std::string otherHugeCount = other;
  otherHugeCount.replace(4, 4, EncodeCount(0x7FFFFFF0));
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"cut below its header, huge count", belowHeader},
      {"cut to one record", oneRecordLeft},
      {"another table copied over it", other},
      {"another table with a huge count", otherHugeCount},
  };
  for (const auto& c : cases) {
    test::WriteFile(path, good);
    Dataset ds(archive, path, OpenMode::kStandard, true);
    ASSERT_TRUE(ds.Open({{"NUM", "NUM"}}).ok()) << c.what;
    ds.GoBottom();
    ASSERT_EQ(ds.Integer("NUM"), 3) << c.what;
    test::WriteFile(path, c.bytes);  // the same file, cut and rewritten in place
    EXPECT_TRUE(ds.table()->Refresh().IsCorruption()) << c.what;
    ds.GoTop();
    (void)ds.Count();
    (void)ds.Values({"NUM"});
    (void)ds.HighestValue("NUM");
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NUM", Value(9)).ok());
    Status st = ds.Post();
    EXPECT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.message().find(path), std::string::npos) << c.what << ": " << st.message();
    ds.Cancel();
    if (ds.GoTo(3).ok()) {
      EXPECT_FALSE(ds.Replace({{"NUM", Value(8)}}).ok()) << c.what;
      EXPECT_FALSE(ds.Delete().ok()) << c.what;
    }
    EXPECT_EQ(test::ReadFile(path), c.bytes) << c.what << ": nothing written";
  }
}

TEST_F(DbfTest, DamagedMemoFileIsReportedNotGrown) {
  std::vector<FieldDef> f = {{"ID", 'N', 5, 0}, {"TESTO", 'M', 10, 0}};
  ASSERT_TRUE(archive.CreateTable(path, f).ok());
  const std::string memo = dir / "T.fpt";
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("TESTO", Value("testo")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  // The next free block far past the end of the memo file.
  std::string m = test::ReadFile(memo);
  m.replace(0, 4, std::string("\x0F\xFF\xFF\xFF", 4));
  test::WriteFile(memo, m);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Text("TESTO"), "testo");
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("TESTO", Value("altro")).ok());
  Status st = ds.Post();
  EXPECT_TRUE(st.IsCorruption()) << st.message();
  EXPECT_EQ(test::ReadFile(memo), m);
  EXPECT_EQ(ds.Count(), 1u);
  // A text length past the end of the file reads as damage, not as text.
  m.replace(8 * 64 + 4, 4, std::string("\x00\x10\x00\x00", 4));
  test::WriteFile(memo, m);
  Dataset again(archive, path);
  ASSERT_TRUE(again.Open().ok());
  EXPECT_EQ(again.Text("TESTO"), "");
}

TEST_F(DbfTest, AppendAfterTornTailKeepsTheFileWhole) {
  ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NUM", Value(1)).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  const size_t hl = 32 + 5 * 32 + 1, rl = 45;
  // A crash during an append: half a record, no header update, no EOF marker.
  std::string b = test::ReadFile(path).substr(0, hl + rl);
  b += std::string(" garbage");
  test::WriteFile(path, b);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Count(), 1u);
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NUM", Value(2)).ok());
  ASSERT_TRUE(ds.Post().ok());
  std::string after = test::ReadFile(path);
  EXPECT_EQ(after.size(), hl + 2 * rl + 1);
  EXPECT_EQ(static_cast<unsigned char>(after[4]), 2);
  EXPECT_EQ(after.back(), 0x1A);
  EXPECT_EQ(ds.Integer("NUM"), 2);
}

TEST_F(DbfTest, MemoFieldsRoundTripAndSurvivePack) {
  std::vector<FieldDef> f = {{"ID", 'N', 5, 0}, {"TESTO", 'M', 10, 0}};
  ASSERT_TRUE(archive.CreateTable(path, f).ok());
  EXPECT_EQ(static_cast<unsigned char>(test::ReadFile(path)[0]), 0xF5);
  std::string longText(1000, 'a');
  longText += " è fine";
  {
    Dataset ds(archive, path, OpenMode::kExclusive);
    ASSERT_TRUE(ds.Open().ok());
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("ID", Value(i)).ok());
      ASSERT_TRUE(ds.Set("TESTO", Value(i == 3 ? longText : "memo " + std::to_string(i))).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
    ds.GoTop();
    ASSERT_TRUE(ds.Delete().ok());
    ASSERT_TRUE(ds.Pack().ok());
  }
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Count(), 2u);
  EXPECT_EQ(ds.Text("TESTO"), "memo 2");
  ds.Skip();
  EXPECT_EQ(ds.Text("TESTO"), longText);
}

TEST_F(DbfTest, MemoFieldsSurviveZap) {
  std::vector<FieldDef> f = {{"ID", 'N', 5, 0}, {"TESTO", 'M', 10, 0}};
  ASSERT_TRUE(archive.CreateTable(path, f).ok());
  const std::string memo = dir / "T.fpt";
  const std::string emptyMemo = test::ReadFile(memo);
  {
    Dataset ds(archive, path, OpenMode::kExclusive);
    ASSERT_TRUE(ds.Open({{"ID", "ID"}}).ok());
    for (int i = 1; i <= 3; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("ID", Value(i)).ok());
      ASSERT_TRUE(ds.Set("TESTO", Value(std::string(100 * i, 'm'))).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
    ASSERT_TRUE(ds.Zap().ok());
    EXPECT_EQ(ds.Count(), 0u);
    EXPECT_EQ(test::ReadFile(memo), emptyMemo);
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(7)).ok());
    ASSERT_TRUE(ds.Set("TESTO", Value("dopo")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  EXPECT_EQ(test::ReadFile(path).size(), 32u + 2 * 32 + 1 + 16 + 1);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  EXPECT_EQ(ds.Count(), 1u);
  EXPECT_EQ(ds.Integer("ID"), 7);
  EXPECT_EQ(ds.Text("TESTO"), "dopo");
}

TEST_F(DbfTest, EveryArchiveTableIsCreatedWithItsSchema) {
  for (const auto& s : ArchiveSchemas()) {
    std::string p = dir / s.file;
    ASSERT_TRUE(archive.CreateTable(p, s.fields).ok()) << s.name;
    Dataset ds(archive, p);
    ASSERT_TRUE(ds.Open().ok()) << s.name;
    ASSERT_EQ(ds.fields().size(), s.fields.size()) << s.name;
    for (size_t i = 0; i < s.fields.size(); ++i) {
      EXPECT_EQ(ds.fields()[i].name, s.fields[i].name);
      EXPECT_LE(ds.fields()[i].name.size(), 10u);
    }
    EXPECT_EQ(ds.Count(), 0u);
  }
  // Keys that the windows look up by fixed width.
  EXPECT_EQ(FindSchema("Atleti")->fields[6].length, 5);   // PETTORALE
  EXPECT_EQ(FindSchema("atleti")->fields[7].length, 20);  // BRACCIALE
}

}  // namespace
}  // namespace cm
