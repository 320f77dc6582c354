// What the transport learns from the SMTP dialogue beyond libcurl's result
// code: which recipients were refused, and whether the server had taken the
// message before anything failed.

#include <gtest/gtest.h>

#include "mail/curltransport.h"

namespace cm::mail {
namespace {

struct Line {
  bool sent;
  const char* text;
};

SmtpDialogue Play(std::initializer_list<Line> lines) {
  SmtpDialogue d;
  for (const Line& l : lines) l.sent ? d.Sent(l.text) : d.Received(l.text);
  return d;
}

TEST(SmtpDialogue, RefusedRecipientsAndTheFinalAnswer) {
  SmtpDialogue whole = Play({{false, "220 localhost ESMTP"},
                             {true, "EHLO corrimeta"},
                             {false, "250-localhost"},
                             {false, "250 HELP"},
                             {true, "MAIL FROM:<org@x.it>"},
                             {false, "250 OK"},
                             {true, "RCPT TO:<a@x.it>"},
                             {false, "250 OK"},
                             {true, "RCPT TO:<chiuso@x.it>"},
                             {false, "550 5.1.1 Mailbox unavailable"},
                             {true, "RCPT TO:<pieno@x.it>"},
                             {false, "452 4.2.2 Mailbox full"},
                             {true, "RCPT TO:<b@x.it>"},
                             {false, "250 OK"},
                             {true, "DATA"},
                             {false, "354 End data with <CR><LF>.<CR><LF>"},
                             {false, "250 OK queued"}});
  EXPECT_EQ(whole.refused(), (std::vector<std::string>{"chiuso@x.it", "pieno@x.it"}));
  EXPECT_TRUE(whole.accepted());

  // The transfer ended before the final answer: not taken.
  SmtpDialogue cut = Play({{true, "MAIL FROM:<org@x.it>"},
                           {false, "250 OK"},
                           {true, "RCPT TO:<a@x.it>"},
                           {false, "250 OK"},
                           {true, "DATA"},
                           {false, "354 go ahead"}});
  EXPECT_FALSE(cut.accepted());
  EXPECT_TRUE(cut.refused().empty());

  // The message itself refused at the end, or DATA refused.
  EXPECT_FALSE(Play({{true, "DATA"}, {false, "354 go"}, {false, "554 5.6.0 rejected"}}).accepted());
  EXPECT_FALSE(Play({{true, "DATA"}, {false, "503 5.5.1 no valid recipients"}}).accepted());
  // A multi-line answer counts at its last line only.
  EXPECT_TRUE(Play({{true, "DATA"}, {false, "354 go"}, {false, "250-queued as 12"}, {false, "250 OK"}}).accepted());
}

}  // namespace
}  // namespace cm::mail
