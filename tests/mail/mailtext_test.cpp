/*
 * Checks the mail text helpers in table form: conversion to UTF-8, the UTF-8 validator, line-end
 * normalisation and trimming. In the conversion table, a string that validates as UTF-8 keeps its
 * bytes. A string that fails validation is re-encoded byte by byte, so each of its bytes becomes
 * one or more output bytes.
 */
#include "mail/mailtext.h"

#include <gtest/gtest.h>

namespace cm::mail {
namespace {

TEST(MailText, ToUtf8KeepsUtf8AndConvertsWindows1252) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain ASCII", "plain ASCII"},
      {"gi\xC3\xA0 \xE2\x82\xAC", "gi\xC3\xA0 \xE2\x82\xAC"},          // UTF-8 stays
      {"\xEF\xBB\xBFinizio", "inizio"},                                  // BOM dropped
      {"perch\xE9 caff\xE8", "perch\xC3\xA9 caff\xC3\xA8"},              // Latin-1 range
      {"\x80 \x93x\x94 \x85", "\xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D \xE2\x80\xA6"},
      {"\x81", "\xC2\x81"},                                              // undefined in 1252
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                                  // overlong: not UTF-8
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xE2\x82\xAC"},                  // surrogate: not UTF-8
      {"ok\xE2\x82", "ok\xC3\xA2\xE2\x80\x9A"},                          // cut sequence
  };
  // Streaming c.in after the check names the failing input in the test output.
  for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.in), c.out) << c.in;
}

TEST(MailText, IsValidUtf8) {
  EXPECT_TRUE(IsValidUtf8(""));
  EXPECT_TRUE(IsValidUtf8("\xF0\x9F\x8F\x83"));   // U+1F3C3 runner
  EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));   // U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));  // above U+10FFFF
  EXPECT_FALSE(IsValidUtf8("\xE0\x80\xAF"));      // overlong
  EXPECT_FALSE(IsValidUtf8("\xC3"));
  EXPECT_FALSE(IsValidUtf8("\xFF"));
}

TEST(MailText, ToCrlfTurnsEveryLineEndIntoCrLf) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\nb", "a\r\nb"},   {"a\r\nb", "a\r\nb"},     {"a\rb", "a\r\nb"},
      {"a\n\nb", "a\r\n\r\nb"}, {"\r\n\n\r", "\r\n\r\n\r\n"}, {"no end", "no end"},
  };
  // Worked case: "\r\n\n\r" gives three CRLFs, because a CR directly followed by LF counts as one
  // line end, and a lone LF or a lone CR each count as one.
  for (const Case& c : cases) EXPECT_EQ(ToCrlf(c.in), c.out) << c.in;
}

TEST(MailText, TrimDropsBlanksAndTabsAtBothEnds) {
  EXPECT_EQ(Trim(" \t a b \t "), "a b");
  EXPECT_EQ(Trim("   "), "");
  EXPECT_EQ(TrimRight("  a  "), "  a");
  EXPECT_EQ(TrimRight("a\t"), "a\t");  // a dBASE field pads with spaces only
}

}  // namespace
}  // namespace cm::mail
