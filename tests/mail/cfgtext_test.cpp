#include "mail/cfgtext.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "mail/mailtext.h"

namespace cm::mail {
namespace {

CfgRecord R(std::string server, std::string from, std::string user, std::string pass,
            std::string port, bool design) {
  return {std::move(server), std::move(from), std::move(user), std::move(pass), std::move(port),
          design};
}

std::string Show(const CfgRecord& r) {
  return "[" + r.server + "|" + r.from + "|" + r.user + "|" + r.pass + "|" + r.port + "|" +
         (r.design ? "T" : "F") + "]";
}

TEST(CfgText, WritesTheBlankDelimitedForm) {
  struct Case {
    CfgRecord record;
    const char* line;
  } cases[] = {
      {R("smtp.x.it", "a@x.it", "mario", "pw", "587", true), "smtp.x.it a@x.it mario pw 587 T\r\n"},
      // Empty values show as two blanks in a row.
      {R("S", "A", "", "", "", false), "S A    F\r\n"},
      {R("", "", "", "", "", false), "     F\r\n"},
      // Trailing blanks of a padded field are not written.
      {R("smtp.x.it   ", "a@x.it ", "", "", "25 ", false), "smtp.x.it a@x.it   25 F\r\n"},
      // A value holding a blank goes between double quotes...
      {R("S", "A", "mario rossi", "p w", "", false), "S A \"mario rossi\" \"p w\"  F\r\n"},
      {R("S", "A", " lead", "", "", false), "S A \" lead\"   F\r\n"},
      // ...with its own quotes doubled; so does one that starts with a quote.
      {R("S", "A", "say \"hi\"", "\"q", "", false), "S A \"say \"\"hi\"\"\" \"\"\"q\"  F\r\n"},
      // Any other quote is an ordinary character, written bare.
      {R("S", "A", "a\"b", "", "", false), "S A a\"b   F\r\n"},
      // A line break cannot live in a line.
      {R("S", "A", "one\r\ntwo", "", "", false), "S A \"one  two\"   F\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatCfgText({c.record}), c.line) << Show(c.record);
  EXPECT_EQ(FormatCfgText({}), "");
  EXPECT_EQ(FormatCfgText({R("a", "", "", "", "", false), R("b", "", "", "", "", true)}),
            "a     F\r\nb     T\r\n");
}

TEST(CfgText, ReadsLinesAsTheLoaderDoes) {
  struct Case {
    const char* text;
    CfgRecord expected;  // the last record
  } cases[] = {
      {"smtp.x.it a@x.it mario pw 587 T\r\n", R("smtp.x.it", "a@x.it", "mario", "pw", "587", true)},
      {"S A  P  F\r\n", R("S", "A", "", "P", "", false)},
      {"S A U P 25 T", R("S", "A", "U", "P", "25", true)},   // no final line end
      {"S A U P 25 T\n", R("S", "A", "U", "P", "25", true)},  // LF only
      {"S\r\n", R("S", "", "", "", "", false)},                // missing fields
      {"S A U P 25 T extra words\r\n", R("S", "A", "U", "P", "25", true)},
      {"S A U P 25 t\r\n", R("S", "A", "U", "P", "25", true)},
      {"S A U P 25 Y\r\n", R("S", "A", "U", "P", "25", true)},
      {"S A U P 25 .T.\r\n", R("S", "A", "U", "P", "25", false)},
      {"S A U P 25 \r\n", R("S", "A", "U", "P", "25", false)},
      // The last line read is the record the loader takes; empty lines are skipped.
      {"old A U P 25 T\r\nnew B V Q 26 F\r\n\r\n\r\n", R("new", "B", "V", "Q", "26", false)},
      // Quoted values read back whole, doubled quotes undone.
      {"S A \"mario rossi\" \"p w\"  F\r\n", R("S", "A", "mario rossi", "p w", "", false)},
      {"S A \"say \"\"hi\"\"\" \"\"\"q\"  F\r\n", R("S", "A", "say \"hi\"", "\"q", "", false)},
      {"S A \"\" P 25 T\r\n", R("S", "A", "", "P", "25", true)},
      // A quote that does not close properly is an ordinary character.
      {"S \"A U P\r\n", R("S", "\"A", "U", "P", "", false)},
      {"S \"ab\"c d\r\n", R("S", "\"ab\"c", "d", "", "", false)},
      {"S a\"b\" U\r\n", R("S", "a\"b\"", "U", "", "", false)},
      // A file written by the old program with a blank in a value: the
      // rest of the line shifts, as it always did.
      {"S A mario rossi pw 25 F\r\n", R("S", "A", "mario", "rossi", "pw", false)},
      // Windows-1252 bytes become UTF-8; a byte order mark is dropped.
      {"S A Nicol\xF2 P 25 F\r\n", R("S", "A", "Nicol\xC3\xB2", "P", "25", false)},
      {"\xEF\xBB\xBFS A U P 25 T\r\n", R("S", "A", "U", "P", "25", true)},
  };
  for (const Case& c : cases) {
    const std::vector<CfgRecord> records = ParseCfgText(c.text);
    ASSERT_FALSE(records.empty()) << c.text;
    EXPECT_EQ(Show(records.back()), Show(c.expected)) << c.text;
  }
  EXPECT_EQ(ParseCfgText("a     F\r\n\r\nb     T\r\n").size(), 2u);
  EXPECT_TRUE(ParseCfgText("").empty());
  EXPECT_TRUE(ParseCfgText("\r\n\n").empty());
  EXPECT_EQ(Show(LastCfgRecord({})), Show(R("", "", "", "", "", false)));
}

// Any record we write reads back as written (texts without trailing
// blanks), whatever blanks, quotes and accents it holds.
TEST(CfgText, EveryWrittenRecordReadsBackWhole) {
  const std::string alphabet[] = {"a", "b", " ", "\"", "\xC3\xA8", "\t", "@", ".", "'", "T",
                                  "\xEF\xBB\xBF"};  // a byte-order mark inside a value
  std::mt19937 rng(20150305);
  auto value = [&] {
    std::string v;
    for (int n = std::uniform_int_distribution<int>(0, 8)(rng); n > 0; --n)
      v += alphabet[std::uniform_int_distribution<size_t>(0, std::size(alphabet) - 1)(rng)];
    return v;
  };
  for (int i = 0; i < 3000; ++i) {
    std::vector<CfgRecord> records;
    for (int n = std::uniform_int_distribution<int>(1, 3)(rng); n > 0; --n)
      records.push_back(R(value(), value(), value(), value(), value(), rng() % 2 == 0));
    const std::string text = FormatCfgText(records);
    const std::vector<CfgRecord> back = ParseCfgText(text);
    ASSERT_EQ(back.size(), records.size()) << text;
    for (size_t k = 0; k < records.size(); ++k) {
      CfgRecord expected = records[k];
      for (std::string* s : {&expected.server, &expected.from, &expected.user, &expected.pass,
                             &expected.port})
        *s = TrimRight(*s);
      ASSERT_EQ(Show(back[k]), Show(expected)) << text;
    }
  }
}

// Whatever bytes a damaged or hand-edited file holds, reading gives
// records of valid UTF-8, and writing them reads back the same (up to the
// writer's own rule: no trailing blanks, no line breaks inside a value).
TEST(CfgText, GarbageNeverBreaksTheReader) {
  std::mt19937 rng(4242);
  const char specials[] = {' ', ' ', ' ', '"', '"', '\r', '\n', '\0', 'T', 'x', '\xE8', '\xC3'};
  for (int i = 0; i < 5000; ++i) {
    std::string text;
    for (int n = std::uniform_int_distribution<int>(0, 60)(rng); n > 0; --n) {
      text += rng() % 3 == 0 ? static_cast<char>(rng() & 0xFF)
                             : specials[std::uniform_int_distribution<size_t>(0, std::size(specials) - 1)(rng)];
    }
    const std::vector<CfgRecord> records = ParseCfgText(text);
    for (const CfgRecord& r : records)
      for (const std::string* s : {&r.server, &r.from, &r.user, &r.pass, &r.port})
        ASSERT_TRUE(IsValidUtf8(*s));
    const std::vector<CfgRecord> again = ParseCfgText(FormatCfgText(records));
    ASSERT_EQ(again.size(), records.size());
    for (size_t k = 0; k < records.size(); ++k) {
      CfgRecord expected = records[k];
      for (std::string* s : {&expected.server, &expected.from, &expected.user, &expected.pass,
                             &expected.port}) {
        for (char& c : *s)
          if (c == '\r' || c == '\n') c = ' ';
        *s = TrimRight(*s);
      }
      ASSERT_EQ(Show(again[k]), Show(expected));
    }
  }
}

class CfgFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          ("corrimeta-cfgtext-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string Bytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir;
};

TEST_F(CfgFileTest, MissingFileIsAnEmptyAccountWithDesignOff) {
  const std::vector<CfgRecord> records = ReadCfgTxt(dir / "cfg.txt");
  EXPECT_TRUE(records.empty());
  EXPECT_EQ(Show(LastCfgRecord(records)), Show(R("", "", "", "", "", false)));
}

TEST_F(CfgFileTest, WriteReplacesTheFileAndReadsBack) {
  const auto file = dir / "cfg.txt";
  ASSERT_TRUE(WriteCfgTxt(file, {R("old", "", "", "", "", true)}));
  const std::vector<CfgRecord> records = {R("smtp.x.it", "a@x.it", "mario rossi", "", "587", false)};
  ASSERT_TRUE(WriteCfgTxt(file, records));
  EXPECT_EQ(Bytes(file), "smtp.x.it a@x.it \"mario rossi\"  587 F\r\n");
  EXPECT_EQ(ReadCfgTxt(file), records);
  EXPECT_FALSE(std::filesystem::exists(dir / "cfg.txt.tmp"));
}

TEST_F(CfgFileTest, FailedWriteReportsAndLeavesNothing) {
  EXPECT_FALSE(WriteCfgTxt(dir / "missing" / "cfg.txt", {R("S", "", "", "", "", false)}));
  EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

}  // namespace
}  // namespace cm::mail
