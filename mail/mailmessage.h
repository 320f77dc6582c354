#pragma once
// One outgoing mail as the transport receives it, and the transport seam.
// Standard library only.

#include <optional>
#include <string>
#include <vector>

namespace cm::mail {

// The server side of one send, from the shared mail values.
struct SmtpAccount {
  std::string server;    // host name or address, no scheme, no port
  std::string port;      // digits, or empty for 25
  std::string user;      // empty: no login
  std::string password;  // never logged, never sent without TLS
};

struct MailAttachment {
  std::string fileName;     // the name shown to the recipient, no folder
  std::string contentType;  // e.g. "application/pdf"
  std::string bytes;        // the file's exact contents
};

// A composed mail. Every text is UTF-8; the subject and addresses hold no
// CR or LF; the body's lines end in CR LF.
struct OutgoingMail {
  std::string from;                     // envelope sender, From and To header
  std::vector<std::string> recipients;  // envelope only: never in a header
  std::string subject;
  std::string body;
  std::optional<MailAttachment> attachment;
};

struct SendResult {
  int code = 0;        // 0 sent; otherwise an error number (see mailerror.h)
  std::string detail;  // the transport's own words on a failure, for the log
  // Recipients the server refused while taking the others: they did not
  // get the mail, everybody else did (code 0). When the server refuses
  // every recipient the send fails instead.
  std::vector<std::string> refused;
};

// Hands a composed mail to a server. Implementations must not log or keep
// the password, and must bound the time a send can take.
class MailTransport {
 public:
  virtual ~MailTransport() = default;
  virtual SendResult Send(const SmtpAccount& account, const OutgoingMail& mail) = 0;
};

}  // namespace cm::mail
