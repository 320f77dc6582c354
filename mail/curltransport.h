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
#include <vector>

#include "mail/mailmessage.h"

namespace cm::mail {

struct CurlTransportOptions {
  // Bound on reaching the server and on the whole send.
  std::chrono::milliseconds connectTimeout{30000};
  std::chrono::milliseconds totalTimeout{30000};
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

// The header lines of the top-level message (From, To, Subject, Date,
// Message-ID), as the transport hands them to libcurl. `date` is an
// RFC 5322 date; `messageId` the bracketed identifier.
std::vector<std::string> TopLevelHeaders(const OutgoingMail& mail, const std::string& date,
                                         const std::string& messageId);

}  // namespace cm::mail
