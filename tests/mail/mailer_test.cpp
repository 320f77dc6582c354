// InviaMail end to end: composed by our code, sent by libcurl, received and
// parsed by aiosmtpd and Python's email package on 127.0.0.1.

#include "mail/mailer.h"

#include <gtest/gtest.h>

#include <QJsonArray>

#include <memory>
#include <set>
#include <sstream>

#include "archive/clock.h"
#include "mail/busytransport.h"
#include "mail/curltransport.h"
#include "mail/mailerror.h"
#include "testsupport.h"
#include "ui/messages.h"

namespace cm::mail {
namespace {

using test::ReceivedMail;
using test::TempDir;
using test::TestSmtpServer;

const std::string kSender = "organizzazione@corrimeta.test";

std::string Str(const QJsonValue& v) { return v.toString().toStdString(); }

// Python keeps the CR LF of the wire in the decoded text; compare in LF.
std::string Lf(std::string s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

std::vector<std::string> Strings(const QJsonArray& a) {
  std::vector<std::string> out;
  for (const QJsonValue& v : a) out.push_back(Str(v));
  return out;
}

class MailerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(Work());
    values.CSERVER = "127.0.0.1";
    values.CFROM = kSender;
    options.connectTimeout = std::chrono::seconds(5);
    options.stallTimeout = std::chrono::seconds(10);
  }

  std::filesystem::path Work() const { return dir.Path() / "work"; }
  std::filesystem::path Cert() const { return dir.Path() / "cert.pem"; }
  std::filesystem::path Key() const { return dir.Path() / "key.pem"; }

  // Starts the server and points the account at it.
  bool StartServer(TestSmtpServer::Options serverOptions = {}) {
    if (!server.Start(dir.Path() / "received", serverOptions)) return false;
    values.CPORT = std::to_string(server.Port());
    return true;
  }
  bool MakeTlsFiles() { return test::MakeCertificate(Cert(), Key()); }

  std::optional<int> Send(std::string_view subject, std::string_view to,
                          std::string_view bodyFile, std::string_view bodyText,
                          std::string_view closingFile, std::string_view attachment) {
    transport = std::make_unique<CurlTransport>(options);
    Mailer mailer(values, *transport, messages, clock, Work());
    return mailer.InviaMail(subject, to, bodyFile, bodyText, closingFile, attachment);
  }

  std::string Log() const { return test::ReadFile(Work() / "blat.log"); }

  TempDir dir;
  TestSmtpServer server;
  AppValues values;
  ui::ScriptedMessages messages;
  FixedClock clock{Date{2015, 3, 5}, "10:11:12"};
  CurlTransportOptions options;
  std::unique_ptr<CurlTransport> transport;
};

TEST_F(MailerTest, PlainMailArrivesWithSubjectBodyAndAccentsIntact) {
  ASSERT_TRUE(StartServer());
  // Long enough to be folded over several encoded words, with multi-byte
  // characters where a careless split would cut them.
  const std::string subject =
      "Città di Sant'Elpidio – Ordine arrivo: più è, meno è… €€€ "
      "àèìòù ÀÈÌÒÙ àèìòù ÀÈÌÒÙ àèìòù ÀÈÌÒÙ àèìòù";
  const std::string body = "Ciao Mattìa,\nsei arrivato 3°.\n\nPunteggio: 120 €\nà è ì ò ù";

  EXPECT_EQ(Send(subject, "mattia@example.it", "", body, "", ""), 0);

  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);
  const QJsonObject& m = got[0].json;
  EXPECT_EQ(Str(m["subject"]), subject);
  EXPECT_EQ(Lf(Str(m["body"])), body);
  EXPECT_EQ(Str(m["mail_from"]), kSender);
  EXPECT_EQ(Strings(m["rcpt_tos"].toArray()), std::vector<std::string>{"mattia@example.it"});
  EXPECT_EQ(Str(m["from"]), kSender);
  EXPECT_EQ(Str(m["to"]), kSender);
  EXPECT_TRUE(m["attachments"].toArray().isEmpty());

  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Info);
  EXPECT_EQ(messages.Boxes()[0].title, "Corrimeta");
  EXPECT_EQ(messages.Boxes()[0].text, "Mail inviata correttamente");
  EXPECT_EQ(Log(), "05-03-2015 10:11:12 | Oggetto: " + subject +
                       " | Destinatari: 1 | Esito: 0 inviata\n");
}

TEST_F(MailerTest, BodyFileReplacesBodyTextAndClosingFileIsAppended) {
  ASSERT_TRUE(StartServer());
  test::WriteFile(Work() / "corpo.txt", "Testo dal file,\r\nriga due è\r\n");
  // Written by an old Windows editor: Windows-1252, no final line end.
  test::WriteFile(Work() / "saluti.txt", "Il comitato ringrazia \xE8 saluta");

  struct Case {
    const char* bodyFile;
    const char* closingFile;
    const char* expected;
  } cases[] = {
      {"corpo.txt", "", "Testo dal file,\nriga due è\n"},
      {"", "saluti.txt", "Testo composto\nIl comitato ringrazia è saluta"},
      {"corpo.txt", "saluti.txt", "Testo dal file,\nriga due è\nIl comitato ringrazia è saluta"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send("Prova", "a@example.it", c.bodyFile, "Testo composto", c.closingFile, ""), 0)
        << c.bodyFile << "+" << c.closingFile;
  }
  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    const std::string received = Lf(Str(got[i].json["body"]));
    EXPECT_EQ(received, cases[i].expected) << i;
  }
}

TEST_F(MailerTest, AttachmentArrivesWithItsNameAndExactBytes) {
  ASSERT_TRUE(StartServer());
  // Every byte value, and the sequences SMTP treats specially (a lone dot
  // on a line ends the data; bare CR and LF).
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += static_cast<char>(i);
  bytes += "\r\n.\r\n..\n.\r\r\n";
  bytes += std::string(5000, 'x');

  struct Case {
    const char* argument;      // as the caller passes it
    const char* onDisk;        // where the file is, under the work folder
    const char* expectedName;  // the name the recipient sees
    const char* expectedType;
  } cases[] = {
      {"PDF/Arrivi/ordine.pdf", "PDF/Arrivi/ordine.pdf", "ordine.pdf", "application/pdf"},
      // A FILES setting written on Windows.
      {"PDF\\Premiazioni\\Elenco premi.pdf", "PDF/Premiazioni/Elenco premi.pdf",
       "Elenco premi.pdf", "application/pdf"},
      {"Classifica città.dat", "Classifica città.dat", "Classifica città.dat",
       "application/octet-stream"},
  };
  for (const Case& c : cases) {
    test::WriteFile(Work() / c.onDisk, bytes);
    EXPECT_EQ(Send("Allegato", "a@example.it", "", "Vedi allegato", "", c.argument), 0)
        << c.argument;
  }
  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), std::size(cases));
  for (size_t i = 0; i < got.size(); ++i) {
    const QJsonArray attachments = got[i].json["attachments"].toArray();
    ASSERT_EQ(attachments.size(), 1) << i;
    const QJsonObject a = attachments[0].toObject();
    EXPECT_EQ(Str(a["filename"]), cases[i].expectedName);
    EXPECT_EQ(Str(a["content_type"]), cases[i].expectedType);
    const QByteArray received = QByteArray::fromBase64(a["base64"].toString().toLatin1());
    EXPECT_EQ(received.toStdString(), bytes) << i;
    EXPECT_EQ(Lf(Str(got[i].json["body"])), "Vedi allegato");
  }
}

TEST_F(MailerTest, ListReachesEveryRecipientAndNoneSeesAnother) {
  ASSERT_TRUE(StartServer());
  EXPECT_EQ(Send("Calendario gare al 05-03-2015", "a@x,,b@y,", "", "Calendario\n\n", "", ""), 0);

  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);  // one transaction: both get the same bytes
  EXPECT_EQ(Strings(got[0].json["rcpt_tos"].toArray()), (std::vector<std::string>{"a@x", "b@y"}));
  const std::string headers = Str(got[0].json["header_block"]);
  ASSERT_FALSE(headers.empty());
  for (const char* address : {"a@x", "b@y"}) {
    EXPECT_EQ(headers.find(address), std::string::npos) << address;
    EXPECT_EQ(got[0].raw.find(address), std::string::npos) << address;
  }
  EXPECT_NE(Log().find("| Destinatari: 2 |"), std::string::npos) << Log();
}

TEST_F(MailerTest, StartTlsWithUserAndPasswordSucceeds) {
  ASSERT_TRUE(MakeTlsFiles());
  ASSERT_TRUE(StartServer({Cert(), Key(), "mario", "s3gr3to!"}));
  options.caFile = Cert().string();
  values.CUSER = "mario";
  values.CPASS = "s3gr3to!";

  EXPECT_EQ(Send("Prova s3gr3to!", "a@example.it", "", "Testo", "", ""), 0);

  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].json["tls"].toBool());
  EXPECT_EQ(Str(got[0].json["authenticated"]), "mario");
  const std::vector<QJsonObject> auth = server.AuthAttempts();
  ASSERT_EQ(auth.size(), 1u);
  EXPECT_TRUE(auth[0]["password_ok"].toBool());
  EXPECT_TRUE(auth[0]["tls"].toBool());
  // Not even a subject that happens to hold it puts the password in the log.
  EXPECT_EQ(Log().find("s3gr3to!"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Esito: 0 inviata"), std::string::npos) << Log();
}

TEST_F(MailerTest, StartTlsIsUsedWhenOfferedEvenWithoutLogin) {
  ASSERT_TRUE(MakeTlsFiles());
  ASSERT_TRUE(StartServer({Cert(), Key(), "", ""}));
  options.caFile = Cert().string();
  EXPECT_EQ(Send("Prova", "a@example.it", "", "Testo", "", ""), 0);
  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].json["tls"].toBool());
}

TEST_F(MailerTest, ServerWithoutTlsIsNeverSentThePassword) {
  // The server offers AUTH in clear; we must not take it.
  ASSERT_TRUE(StartServer({"", "", "mario", "s3gr3to!"}));
  values.CUSER = "mario";
  values.CPASS = "s3gr3to!";

  const std::optional<int> result = Send("Prova", "a@example.it", "", "Testo", "", "");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, kCurlTlsRequiredNotOffered);
  EXPECT_TRUE(server.AuthAttempts().empty());
  EXPECT_TRUE(server.Received().empty());
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text,
            QString("Mail non inviata errore n.64\n") + QString::fromUtf8(kTlsRefusedText));
  EXPECT_EQ(Log().find("s3gr3to!"), std::string::npos) << Log();
  EXPECT_NE(Log().find("Esito: 64 non inviata: Il server non offre"), std::string::npos) << Log();
}

TEST_F(MailerTest, UntrustedCertificateStopsTheSendBeforeAnyData) {
  ASSERT_TRUE(MakeTlsFiles());
  // Our certificate is not among the system's authorities.
  struct Case {
    const char* user;
    const char* password;
  } cases[] = {{"", ""}, {"mario", "s3gr3to!"}};
  for (const Case& c : cases) {
    TestSmtpServer tlsServer;
    ASSERT_TRUE(tlsServer.Start(dir.Path() / (std::string("untrusted-") + c.user),
                                {Cert(), Key(), c.user, c.password}));
    values.CPORT = std::to_string(tlsServer.Port());
    values.CUSER = c.user;
    values.CPASS = c.password;
    const std::optional<int> result = Send("Prova", "a@example.it", "", "Testo", "", "");
    ASSERT_TRUE(result.has_value());
    EXPECT_NE(*result, 0) << c.user;
    EXPECT_TRUE(tlsServer.Received().empty()) << c.user;
    EXPECT_TRUE(tlsServer.AuthAttempts().empty()) << c.user;
  }
}

TEST_F(MailerTest, StoppedServerGivesItsNumberInTheMessage) {
  values.CPORT = std::to_string(test::UnusedPort());
  const std::optional<int> result = Send("Prova", "a@example.it", "", "Testo", "", "");
  ASSERT_TRUE(result.has_value());
  EXPECT_NE(*result, 0);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Info);
  EXPECT_EQ(messages.Boxes()[0].title, "Corrimeta");
  EXPECT_EQ(messages.Boxes()[0].text, "Mail non inviata errore n." + QString::number(*result));
  EXPECT_NE(Log().find("| Esito: " + std::to_string(*result) + " non inviata"), std::string::npos)
      << Log();
}

TEST_F(MailerTest, ServerThatNeverAnswersGivesUpAfterTheBound) {
  test::SilentListener silent;
  ASSERT_GT(silent.Port(), 0);
  values.CPORT = std::to_string(silent.Port());
  // The connection completes but the greeting never comes.
  options.connectTimeout = std::chrono::milliseconds(300);
  const std::optional<int> result = Send("Prova", "a@example.it", "", "Testo", "", "");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 28);  // libcurl: operation timed out
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Mail non inviata errore n.28");
}

TEST_F(MailerTest, ServerThatStallsAfterTheMessageGivesUpAfterTheStallBound) {
  TestSmtpServer::Options stalling;
  stalling.hangData = true;
  ASSERT_TRUE(StartServer(stalling));
  options.stallTimeout = std::chrono::seconds(1);
  const std::optional<int> result = Send("Prova", "a@example.it", "", "Testo", "", "");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 28);  // libcurl: operation timed out
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Mail non inviata errore n.28");
}

// Bytes no pattern of the transport's encoders would make easy.
std::string Noise(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 2463534242u;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// A large attachment over a line slower than the stall bound allows for the
// end of the message: the server reads it bit by bit, and the end of the data
// reaches it well after the transport handed over its last byte. Bytes keep
// moving all along, so nothing is a stall: the mail is reported sent, and the
// server holds it once, whole (reported failed, it would be sent again and
// every athlete would have it twice).
TEST_F(MailerTest, ASlowLineIsNoStallAndTheMailIsSentOnce) {
  TestSmtpServer::Options slow;
  slow.readRate = 160 * 1024;
  ASSERT_TRUE(StartServer(slow));
  // The message needs about a second on this line; the stall bound is a
  // fraction of it.
  options.stallTimeout = std::chrono::milliseconds(300);
  const std::string bytes = Noise(120 * 1024);
  test::WriteFile(Work() / "PDF/Arrivi/ordine.pdf", bytes);
  const std::optional<int> result =
      Send("Ordine di arrivo", "a@example.it", "", "In allegato l'ordine di arrivo", "", "PDF/Arrivi/ordine.pdf");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 0);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Mail inviata correttamente");
  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 1u);
  const QJsonArray attachments = got[0].json["attachments"].toArray();
  ASSERT_EQ(attachments.size(), 1);
  EXPECT_EQ(QByteArray::fromBase64(attachments[0].toObject()["base64"].toString().toLatin1()).toStdString(), bytes);
}

// The same line stopping for good in the middle of the data: no byte moves
// for the stall bound, and the send fails with libcurl's "timed out".
TEST_F(MailerTest, ALineThatStopsInTheMiddleOfTheDataFailsAfterTheStallBound) {
  TestSmtpServer::Options stopping;
  stopping.readRate = 1024 * 1024;
  stopping.stopReadingAfter = 64 * 1024;
  ASSERT_TRUE(StartServer(stopping));
  options.stallTimeout = std::chrono::milliseconds(300);
  test::WriteFile(Work() / "PDF/Arrivi/ordine.pdf", Noise(1024 * 1024));
  const std::optional<int> result =
      Send("Ordine di arrivo", "a@example.it", "", "In allegato", "", "PDF/Arrivi/ordine.pdf");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 28);
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text, "Mail non inviata errore n.28");
  EXPECT_TRUE(server.Received().empty());
}

TEST_F(MailerTest, EmptyRecipientSendsNothingShowsNothingLogsNothing) {
  ASSERT_TRUE(StartServer());
  for (const char* to : {"", ",", " , ,", "   "}) {
    EXPECT_EQ(Send("Prova", to, "", "Testo", "", ""), std::nullopt) << '"' << to << '"';
  }
  EXPECT_TRUE(server.Received().empty());
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_FALSE(std::filesystem::exists(Work() / "blat.log"));
}

TEST_F(MailerTest, LineBreakInSubjectOrAddressIsRefusedBeforeTheServer) {
  ASSERT_TRUE(StartServer());
  struct Case {
    const char* subject;
    const char* to;
  } cases[] = {
      {"Prova\r\nBcc: spia@example.it", "a@example.it"},
      {"Prova\n", "a@example.it"},
      {"Prova", "a@example.it\r\nRCPT TO:<spia@example.it>"},
      {"Prova", "a@example.it,b@example.it\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Send(c.subject, c.to, "", "Testo", "", ""), kMailLineBreak) << c.to;
  }
  EXPECT_TRUE(server.Received().empty());
  ASSERT_EQ(messages.Boxes().size(), std::size(cases));
  for (const auto& box : messages.Boxes())
    EXPECT_TRUE(box.text.startsWith("Mail non inviata errore n.1001\n")) << box.text.toStdString();
  // One log line per attempt, each kept on its own line.
  const std::string log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), static_cast<long>(std::size(cases))) << log;
}

TEST_F(MailerTest, CheckErrorOffShowsNoBoxButStillLogs) {
  ASSERT_TRUE(StartServer());
  values.LMAILCHECKERROR = false;
  EXPECT_EQ(Send("Arrivo", "a@example.it", "", "Testo", "", ""), 0);
  EXPECT_EQ(Send("Arrivo", "not an address", "", "Testo", "", ""), kMailBadRecipient);
  EXPECT_TRUE(messages.Boxes().empty());
  EXPECT_EQ(server.Received().size(), 1u);
  const std::string log = Log();
  EXPECT_NE(log.find("Esito: 0 inviata"), std::string::npos) << log;
  EXPECT_NE(log.find("Indirizzo scartato: not an address | indirizzo non valido"), std::string::npos) << log;
  EXPECT_NE(log.find("Esito: 1002 non inviata: Nessun indirizzo valido"), std::string::npos) << log;
}

// The registry of a real circuit: two typos, one address the provider
// refuses, and more recipients than one message may carry.
TEST_F(MailerTest, ManyRecipientsGoInCappedMessagesPastTyposAndRefusals) {
  std::vector<std::string> all;
  for (int i = 1; i <= 117; ++i) all.push_back("atleta" + std::to_string(i) + "@example.it");
  all.insert(all.begin() + 10, "mario.rossi@");            // typo
  all.insert(all.begin() + 60, "anna bianchi@example.it");  // typo
  all.insert(all.begin() + 90, "chiuso@example.it");        // refused by the server
  ASSERT_EQ(all.size(), 120u);
  std::string to;
  for (const auto& a : all) to += a + ",";
  ASSERT_TRUE(StartServer({"", "", "", "", {"chiuso@example.it"}}));

  EXPECT_EQ(Send("Calendario gare", to, "", "Calendario\n", "", ""), 0);

  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 3u);  // 118 well-formed addresses: 50 + 50 + 18
  std::multiset<std::string> delivered;
  for (const ReceivedMail& m : got) {
    const std::vector<std::string> rcpt = Strings(m.json["rcpt_tos"].toArray());
    EXPECT_LE(rcpt.size(), 50u);
    delivered.insert(rcpt.begin(), rcpt.end());
    EXPECT_EQ(Lf(Str(m.json["body"])), "Calendario\n");
    // No recipient sees another: no address of the list appears in any message.
    for (const auto& a : all) EXPECT_EQ(m.raw.find(a), std::string::npos) << a;
  }
  EXPECT_EQ(delivered.size(), 117u);
  for (int i = 1; i <= 117; ++i) EXPECT_EQ(delivered.count("atleta" + std::to_string(i) + "@example.it"), 1u) << i;
  EXPECT_EQ(delivered.count("chiuso@example.it"), 0u);

  // One line per address that did not get it, one for the outcome.
  std::vector<std::string> lines;
  std::istringstream in(Log());
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 4u) << Log();
  EXPECT_NE(lines[0].find("Indirizzo scartato: mario.rossi@ | indirizzo non valido"), std::string::npos);
  EXPECT_NE(lines[1].find("Indirizzo scartato: anna bianchi@example.it | indirizzo non valido"), std::string::npos);
  EXPECT_NE(lines[2].find("Indirizzo scartato: chiuso@example.it | rifiutato dal server"), std::string::npos);
  EXPECT_NE(lines[3].find("| Destinatari: 117 | Messaggi: 3 | Scartati: 3 | Esito: 0 inviata"), std::string::npos)
      << lines[3];

  // Reported once, saying how many were left out.
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text,
            QStringLiteral("Mail inviata correttamente\nIndirizzi scartati: 3 (elencati in blat.log)."));
}

TEST_F(MailerTest, RecipientsPerMessageComeFromTheSettingsFile) {
  ASSERT_TRUE(StartServer());
  test::WriteFile(Work() / "Corrimeta.Ini", "[Settaggi]\r\nMaxDestinatari=2\r\n");
  EXPECT_EQ(Send("Prova", "a@x,b@x,c@x,d@x,e@x,", "", "Testo", "", ""), 0);
  const std::vector<ReceivedMail> got = server.Received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(Strings(got[0].json["rcpt_tos"].toArray()), (std::vector<std::string>{"a@x", "b@x"}));
  EXPECT_EQ(Strings(got[1].json["rcpt_tos"].toArray()), (std::vector<std::string>{"c@x", "d@x"}));
  EXPECT_EQ(Strings(got[2].json["rcpt_tos"].toArray()), (std::vector<std::string>{"e@x"}));
  // A value that is no count falls back to the default.
  for (const char* bad : {"0", "abc", "-4"}) {
    test::WriteFile(Work() / "Corrimeta.Ini", std::string("[Settaggi]\r\nMaxDestinatari=") + bad + "\r\n");
    CurlTransport t(options);
    EXPECT_EQ(Mailer(values, t, messages, clock, Work()).RecipientsPerMessage(), 50) << bad;
  }
}

TEST_F(MailerTest, AFailureHalfWayStopsAndSaysWhoAlreadyHasIt) {
  // The second message meets a server that is gone: the first stays sent.
  class FailSecond : public MailTransport {
   public:
    SendResult Send(const SmtpAccount&, const OutgoingMail& m) override {
      batches.push_back(m.recipients);
      if (batches.size() == 2) return {7, "Failed to connect", {}};
      return {};
    }
    std::vector<std::vector<std::string>> batches;
  } transport;
  test::WriteFile(Work() / "Corrimeta.Ini", "[Settaggi]\r\nMaxDestinatari=2\r\n");
  Mailer mailer(values, transport, messages, clock, Work());
  EXPECT_EQ(mailer.InviaMail("Prova", "a@x,b@x,c@x,d@x,e@x", "", "Testo", "", ""), 7);
  EXPECT_EQ(transport.batches.size(), 2u);  // the third is not tried
  ASSERT_EQ(messages.Boxes().size(), 1u);
  EXPECT_EQ(messages.Boxes()[0].text,
            QStringLiteral("Mail non inviata errore n.7\nLa mail era già stata inviata a 2 destinatari."));
}

TEST_F(MailerTest, SendsThroughTheBusyWrapperFromTheGuiThread) {
  ASSERT_TRUE(StartServer());
  CurlTransport curl(options);
  BusyTransport busy(curl);
  Mailer mailer(values, busy, messages, clock, Work());
  EXPECT_EQ(mailer.InviaMail("Prova", "a@example.it", "", "Testo", "", ""), 0);
  ASSERT_EQ(server.Received().size(), 1u);
  EXPECT_EQ(Lf(Str(server.Received()[0].json["body"])), "Testo");
}

}  // namespace
}  // namespace cm::mail
