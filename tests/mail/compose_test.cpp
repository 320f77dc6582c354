/*
 * Checks how a mail is built before it is handed to a transport: splitting and validating
 * recipient addresses, the refusals ComposeMail gives, and how it puts the body together from a
 * file or text plus a closing file. It also covers the account checks that turn server and port
 * into an SMTP URL, how header text is encoded and folded, and how an attachment's name and type
 * are written. ComposeMail resolves relative body, closing and attachment paths against the folder
 * passed as its last argument, so the file tests use a fresh temporary folder per test.
 */
#include "mail/compose.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "mail/curltransport.h"
#include "mail/mailerror.h"
#include "mail/mailtext.h"

namespace cm::mail {
namespace {

using Strings = std::vector<std::string>;

// A small base64 decoder used to check the encoded words. Each character adds 6 bits to the
// buffer, and a byte is emitted whenever 8 bits are pending. For example, "Q2k=" gives Q=16, 2=54,
// k=36, that is 010000 110110 100100, which yields 0x43 'C' and then 0x69 'i'.
std::string FromBase64(const std::string& in) {
  const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned buffer = 0;
  int bits = 0;
  for (char c : in) {
    // Padding ends the data, and any fewer than 8 leftover bits are dropped.
    if (c == '=') break;
    buffer = (buffer << 6) | static_cast<unsigned>(alphabet.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      // Once bits is reduced, the oldest 8 pending bits sit just above position bits, so a shift
      // and mask take them out.
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

// Only commas separate addresses. Blanks around an entry are trimmed, entries left empty are
// dropped, and a semicolon stays inside the address.
TEST(Compose, RecipientsSplitAtCommasWithoutEmptyEntries) {
  struct Case {
    const char* to;
    Strings expected;
  } cases[] = {
      {"a@x,,b@y,", {"a@x", "b@y"}},
      {"a@x", {"a@x"}},
      {"", {}},
      {",", {}},
      {" , ,\t,", {}},
      {"  a@x  , b@y", {"a@x", "b@y"}},
      {"a@x;b@y", {"a@x;b@y"}},  // only commas separate
  };
  for (const Case& c : cases) EXPECT_EQ(SplitRecipients(c.to), c.expected) << c.to;
}

TEST(Compose, AddressCheck) {
  for (const char* good : {"a@x", "mario.rossi@example.it", "a+gare@x-y.example.it",
                           "o'neil@x.ie", "UPPER@EXAMPLE.IT", "1@2.3"}) {
    EXPECT_TRUE(IsMailAddress(good)) << good;
  }
  // The local part is 65 characters. The second address is 2 + 4×63 + 3 = 257 characters in all,
  // with every label at 63.
  const std::string longLocal = std::string(65, 'a') + "@x.it";
  const std::string longTotal = "a@" + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(63, 'd') + "." + std::string(63, 'e');
  for (const std::string& bad :
       {std::string(""), std::string("a"), std::string("@x"), std::string("a@"),
        std::string("a@@x"), std::string("a b@x"), std::string(".a@x"), std::string("a.@x"),
        std::string("a..b@x"), std::string("a@-x"), std::string("a@x-"), std::string("a@x..it"),
        std::string("a@x_y.it"), std::string("a@.x"), std::string("\xC3\xA8@x.it"),
        std::string("<a@x>"), std::string("Mario <a@x>"), std::string("a@x\r\n"),
        std::string("a@x,b@y"), std::string("\"a b\"@x"), longLocal, longTotal}) {
    EXPECT_FALSE(IsMailAddress(bad)) << bad;
  }
}

// Body, closing and attachment names are relative to dir, and the Testi subfolder is there for
// path and folder cases.
class ComposeFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() /
          (std::string("corrimeta-compose-") +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Testi");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
  }
  ComposeResult Compose(const char* subject, const Strings& to, const char* bodyFile,
                        const char* bodyText, const char* closing, const char* attachment,
                        const char* from = "org@x.it") {
    return ComposeMail(from, subject, to, bodyFile, bodyText, closing, attachment, dir);
  }
  std::filesystem::path dir;
};

// Each case carries one flaw: a line break in subject, recipient or sender, a missing or bad
// sender, a bad recipient, or an unreadable body, closing or attachment file.
TEST_F(ComposeFiles, RefusalsComeBeforeAnythingIsRead) {
  struct Case {
    const char* subject;
    Strings to;
    const char* from;
    const char* bodyFile;
    const char* closing;
    const char* attachment;
    int code;
    const char* reason;
  } cases[] = {
      {"Prova\r\nBcc: z@z", {"a@x"}, "org@x.it", "", "", "", kMailLineBreak, ""},
      {"Prova\r", {"a@x"}, "org@x.it", "", "", "", kMailLineBreak, ""},
      {"Prova", {"a@x", "b@y\nBcc: z@z"}, "org@x.it", "", "", "", kMailLineBreak, ""},
      {"Prova", {"a@x"}, "org@x.it\r\nBcc: z@z", "", "", "", kMailLineBreak, ""},
      {"Prova", {"a@x"}, "", "", "", "", kMailBadSender, "Mittente non configurato."},
      {"Prova", {"a@x"}, "organizzazione", "", "", "", kMailBadSender,
       "Indirizzo del mittente non valido: organizzazione"},
      {"Prova", {"a@x", "mario rossi"}, "org@x.it", "", "", "", kMailBadRecipient,
       "Indirizzo non valido: mario rossi"},
      {"Prova", {"a@x"}, "org@x.it", "manca.txt", "", "", kMailBodyFileUnreadable,
       "File del testo non leggibile: manca.txt"},
      {"Prova", {"a@x"}, "org@x.it", "", "manca.txt", "", kMailClosingFileUnreadable,
       "File di chiusura non leggibile: manca.txt"},
      {"Prova", {"a@x"}, "org@x.it", "", "", "manca.pdf", kMailAttachmentUnreadable,
       "Allegato non leggibile: manca.pdf"},
      {"Prova", {"a@x"}, "org@x.it", "", "", "Testi", kMailAttachmentUnreadable,
       "Allegato non leggibile: Testi"},  // a folder is not a file
  };
  for (const Case& c : cases) {
    const ComposeResult r =
        Compose(c.subject, c.to, c.bodyFile, "Testo", c.closing, c.attachment, c.from);
    EXPECT_EQ(r.code, c.code) << c.subject << " " << c.from;
    // An empty expected reason means only that some reason must be given, which the next check
    // enforces.
    if (*c.reason) {
      EXPECT_EQ(r.reason, c.reason);
    }
    EXPECT_FALSE(r.reason.empty());
  }
}

// A body file, when set, replaces the text, and a blank name counts as no file. Backslash paths
// work. LF becomes CRLF, the closing file follows on a new line, and Windows-1252 bytes are turned
// into UTF-8.
TEST_F(ComposeFiles, BodyIsTheFileOrTheTextThenTheClosingFile) {
  Write("Testi/corpo.txt", "Dal file\nseconda riga\n");
  Write("chiusura.txt", "Saluti\r\n");
  // The byte 0xE9 is not valid UTF-8 on its own, so the reader must take the file as Windows-1252.
  Write("vecchio.txt", "Perch\xE9 no");  // Windows-1252
  struct Case {
    const char* bodyFile;
    const char* bodyText;
    const char* closing;
    const char* body;
  } cases[] = {
      {"", "Testo\ncomposto", "", "Testo\r\ncomposto"},
      {"Testi/corpo.txt", "Testo composto", "", "Dal file\r\nseconda riga\r\n"},
      {"  ", "Testo composto", "", "Testo composto"},  // a blank setting means none
      {"Testi\\corpo.txt", "ignorato", "", "Dal file\r\nseconda riga\r\n"},
      {"", "Testo", "chiusura.txt", "Testo\r\nSaluti\r\n"},
      {"", "Testo\n", "chiusura.txt", "Testo\r\nSaluti\r\n"},
      {"", "", "chiusura.txt", "Saluti\r\n"},
      {"Testi/corpo.txt", "x", "vecchio.txt", "Dal file\r\nseconda riga\r\nPerch\xC3\xA9 no"},
      {"", "caff\xE8", "", "caff\xC3\xA8"},
  };
  for (const Case& c : cases) {
    const ComposeResult r = Compose("Prova", {"a@x"}, c.bodyFile, c.bodyText, c.closing, "");
    ASSERT_EQ(r.code, 0) << r.reason;
    EXPECT_EQ(r.mail.body, c.body) << c.bodyFile << "|" << c.bodyText << "|" << c.closing;
  }
}

TEST_F(ComposeFiles, MailCarriesSenderRecipientsSubjectAndAttachment) {
  // The length argument keeps the embedded NUL, so all 12 bytes are written. They include a
  // CRLF-dot-CRLF sequence and 0xFF, which must come back untouched.
  const std::string bytes("%PDF\0\r\n.\r\n\xFF", 12);
  Write("Testi/Ordine arrivo.pdf", bytes);
  // The attachment is named with backslashes and a blank; only the last path part becomes the file
  // name.
  const ComposeResult r = Compose("Città", {"a@x", "b@y"}, "", "T", "", "Testi\\Ordine arrivo.pdf");
  ASSERT_EQ(r.code, 0) << r.reason;
  EXPECT_EQ(r.mail.from, "org@x.it");
  EXPECT_EQ(r.mail.recipients, (Strings{"a@x", "b@y"}));
  EXPECT_EQ(r.mail.subject, "Città");
  ASSERT_TRUE(r.mail.attachment.has_value());
  EXPECT_EQ(r.mail.attachment->fileName, "Ordine arrivo.pdf");
  EXPECT_EQ(r.mail.attachment->contentType, "application/pdf");
  EXPECT_EQ(r.mail.attachment->bytes, bytes);
}

// An empty port means 25, and 465 (even written 0465) means smtps with implicit TLS. Ports 0 and
// 65536, signs, blanks and letters are refused. A server holding a port, scheme, path, user or an
// unclosed bracket is refused too.
TEST(Compose, AccountGivesTheServerUrl) {
  struct Case {
    const char* server;
    const char* port;
    int code;
    const char* url;
    bool implicitTls;
  } cases[] = {
      {"smtp.x.it", "", 0, "smtp://smtp.x.it:25", false},
      {"smtp.x.it", "587", 0, "smtp://smtp.x.it:587", false},
      {"smtp.x.it", "465", 0, "smtps://smtp.x.it:465", true},
      {"smtp.x.it", "0465", 0, "smtps://smtp.x.it:465", true},
      {"127.0.0.1", "2525", 0, "smtp://127.0.0.1:2525", false},
      {"[::1]", "25", 0, "smtp://[::1]:25", false},
      {"smtp.x.it", "0", kMailBadPort, "", false},
      {"smtp.x.it", "65536", kMailBadPort, "", false},
      {"smtp.x.it", "58a", kMailBadPort, "", false},
      {"smtp.x.it", "-25", kMailBadPort, "", false},
      {"smtp.x.it", " 25", kMailBadPort, "", false},
      {"", "25", kMailBadServer, "", false},
      {"smtp.x.it:587", "", kMailBadServer, "", false},
      {"smtp x.it", "", kMailBadServer, "", false},
      {"smtp://smtp.x.it", "", kMailBadServer, "", false},
      {"smtp.x.it/a", "", kMailBadServer, "", false},
      {"user@smtp.x.it", "", kMailBadServer, "", false},
      {"[::1", "", kMailBadServer, "", false},
  };
  for (const Case& c : cases) {
    const SmtpAccount a{c.server, c.port, "", ""};
    const ComposeResult check = CheckAccount(a);
    EXPECT_EQ(check.code, c.code) << c.server << ":" << c.port;
    // The URL is only checked when the account was both expected and found valid.
    if (c.code != 0 || check.code != 0) continue;
    EXPECT_EQ(SmtpUrl(a), c.url);
    EXPECT_EQ(UsesImplicitTls(a), c.implicitTls);
  }
}

// Plain ASCII is left as it is. Non-ASCII text, or text containing "=?", becomes a base64 UTF-8
// encoded word.
TEST(Compose, HeaderTextIsEncodedOnlyWhenItMustBe) {
  EXPECT_EQ(EncodeHeaderText("Calendario gare al 05-03-2015"), "Calendario gare al 05-03-2015");
  EXPECT_EQ(EncodeHeaderText("Citt\xC3\xA0"), "=?UTF-8?B?Q2l0dMOg?=");
  EXPECT_EQ(EncodeHeaderText("a =?x?= b"), "=?UTF-8?B?YSA9P3g/PSBi?=");
  // Long text is folded into short words, each of whole characters (a
  // decoder may take every word on its own), together the whole text.
  for (const char* unit : {"\xC3\xA8", "\xE2\x82\xAC", "\xF0\x9F\x8F\x83", "a\xC3\xA8"}) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += unit;
    const std::string folded = EncodeHeaderText(text);
    std::string joined;
    size_t start = 0;
    for (;;) {
      // Folded lines are joined by CRLF followed by a blank.
      const size_t end = folded.find("\r\n ", start);
      const std::string line = folded.substr(start, end == std::string::npos ? end : end - start);
      // 9 is the length of "Subject: ", so each folded line may hold at most 69 characters.
      EXPECT_LE(line.size() + 9, 78u) << line;  // with "Subject: " in front
      ASSERT_EQ(line.rfind("=?UTF-8?B?", 0), 0u) << line;
      ASSERT_EQ(line.substr(line.size() - 2), "?=") << line;
      // 10 is the length of "=?UTF-8?B?" and 12 adds the closing "?=", leaving only the base64
      // part.
      const std::string word = FromBase64(line.substr(10, line.size() - 12));
      EXPECT_TRUE(IsValidUtf8(word)) << unit << " " << line;
      joined += word;
      if (end == std::string::npos) break;
      // The start moves past the three characters of CRLF and blank.
      start = end + 3;
    }
    EXPECT_EQ(joined, text);
  }
}

// ASCII names are quoted, with quote and backslash escaped by a backslash. A non-ASCII name uses
// filename* with percent-encoded UTF-8, where a blank becomes %20 and % becomes %25. A tab becomes
// an underscore.
TEST(Compose, AttachmentNameInTheDisposition) {
  struct Case {
    const char* name;
    const char* disposition;
  } cases[] = {
      {"ordine.pdf", "attachment; filename=\"ordine.pdf\""},
      {"Elenco premi.pdf", "attachment; filename=\"Elenco premi.pdf\""},
      {"a\"b\\c.pdf", "attachment; filename=\"a\\\"b\\\\c.pdf\""},
      {"citt\xC3\xA0 50%.pdf", "attachment; filename*=UTF-8''citt%C3%A0%2050%25.pdf"},
      {"a\tb.pdf", "attachment; filename=\"a_b.pdf\""},
  };
  for (const Case& c : cases) EXPECT_EQ(AttachmentDisposition(c.name), c.disposition);
  // The extension is matched without regard to case, and a name with no extension gets
  // application/octet-stream.
  EXPECT_EQ(ContentTypeFor("x.PDF"), "application/pdf");
  EXPECT_EQ(ContentTypeFor("x.jpeg"), "image/jpeg");
  EXPECT_EQ(ContentTypeFor("x"), "application/octet-stream");
  EXPECT_EQ(FileNameOf("PDF\\Arrivi\\a.pdf"), "a.pdf");
  EXPECT_EQ(FileNameOf("/tmp/x/b.pdf"), "b.pdf");
  EXPECT_EQ(FileNameOf("c.pdf"), "c.pdf");
}

// The To header names the sender rather than the recipients, so no recipient sees the others. The
// order is Date, From, To, Subject, Message-ID.
TEST(Compose, HeadersNameOnlyTheSender) {
  OutgoingMail mail;
  mail.from = "org@x.it";
  mail.recipients = {"a@x", "b@y"};
  mail.subject = "Classifica";
  const Strings headers = TopLevelHeaders(mail, "Thu, 05 Mar 2015 10:11:12 +0100", "<id@x.it>");
  EXPECT_EQ(headers, (Strings{"Date: Thu, 05 Mar 2015 10:11:12 +0100", "From: <org@x.it>",
                              "To: <org@x.it>", "Subject: Classifica", "Message-ID: <id@x.it>"}));
}

}  // namespace
}  // namespace cm::mail
