#pragma once
// The SMTP transport over libcurl. The mail is built with libcurl's MIME
// API (a multipart/mixed message: the text as UTF-8 quoted-printable, the
// attachment as base64), the recipients go in the envelope only, and the
// sender is both From and To.
//
// Security: port 465 speaks TLS from the first byte; any other port
// upgrades with STARTTLS when the server offers it, and when a user or a
// password is set TLS is required, so credentials never travel in clear
// (the send then fails with libcurl's 64). Certificates are always checked.

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mailmessage.h"

namespace cm::mail {

struct CurlTransportOptions {
  // Bound on reaching the server and hearing its greeting.
  std::chrono::milliseconds connectTimeout{30000};
  // A send gives up (libcurl's 28, timed out) when nothing moves for this
  // long: no byte handed to the connection, none leaving this computer
  // (the system's send queue does not shrink), no byte of an answer coming
  // back. The whole send has no bound of its own: a large attachment on a
  // slow line takes as long as it takes, the data the line still holds after
  // the last byte was handed over counts as moving while it drains, and the
  // server's final answer is waited for this long after all of it has left.
  std::chrono::milliseconds stallTimeout{60000};
  // A PEM file of the certificate authorities to trust instead of the
  // system's; empty for the system's. Tests point it at their own
  // self-signed certificate.
  std::string caFile;
};

class CurlTransport : public MailTransport {
 public:
  explicit CurlTransport(CurlTransportOptions options = {});
  SendResult Send(const SmtpAccount& account, const OutgoingMail& mail) override;

 private:
  CurlTransportOptions m_options;
};

// Follows the SMTP dialogue as libcurl logs it (the commands it sends and
// the server's answers, one line each) to learn what the result code alone
// does not tell: which recipients the server refused, and whether the server
// had already given its final answer to the message when the transfer ended.
class SmtpDialogue {
 public:
  void Sent(std::string_view line);
  void Received(std::string_view line);
  const std::vector<std::string>& refused() const { return m_refused; }
  // The server answered the end of the message with a 2xx code: it has taken
  // responsibility for delivering it.
  bool accepted() const { return m_accepted; }

 private:
  std::string m_pendingRcpt;
  bool m_inData = false;     // DATA sent and answered 354: waiting for the final answer
  bool m_dataSent = false;   // DATA sent, its 354 not yet heard
  bool m_accepted = false;
  std::vector<std::string> m_refused;
};

// The header lines of the top-level message (From, To, Subject, Date,
// Message-ID), as the transport hands them to libcurl. `date` is an
// RFC 5322 date; `messageId` the bracketed identifier.
std::vector<std::string> TopLevelHeaders(const OutgoingMail& mail, const std::string& date,
                                         const std::string& messageId);

}  // namespace cm::mail
