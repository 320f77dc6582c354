#pragma once
// InviaMail's six text arguments turned into one structured mail, and the
// checks made before anything reaches the network. Standard library only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "mail/mailmessage.h"

namespace cm::mail {

// The recipient text split at its commas, each entry trimmed, the empty
// entries dropped (a list of all athletes ends with a comma and holds a
// lone comma for each athlete without an address).
std::vector<std::string> SplitRecipients(std::string_view to);

// Whether the text is a plain address local@domain fit for an envelope:
// an ASCII dot-atom local part of at most 64 characters, a domain of
// letters, digits and hyphens in dot-separated labels (one label is
// enough: "a@x"), at most 254 characters in all.
bool IsMailAddress(std::string_view address);

struct ComposeResult {
  int code = 0;        // 0 composed; otherwise a number of mailerror.h
  std::string reason;  // why not, in Italian, for the user and the log
  OutgoingMail mail;   // whole only when code is 0
};

// Composes one mail. `from` is the sender (CFROM); `recipients` come from
// SplitRecipients. The body is the body file's contents when `bodyFile`
// is not blank, `bodyText` otherwise; the closing file's contents follow on
// a new line; the attachment is read whole. Relative file names are taken
// from `workDir`; a name written with '\' separators that does not exist
// as written is also tried with '/'. Texts and files that are not UTF-8
// are read as Windows-1252. A CR or LF in the subject, the sender or a
// recipient refuses the mail (kMailLineBreak).
ComposeResult ComposeMail(std::string_view from, std::string_view subject,
                          const std::vector<std::string>& recipients, std::string_view bodyFile,
                          std::string_view bodyText, std::string_view closingFile,
                          std::string_view attachment, const std::filesystem::path& workDir);

// The account as a transport needs it: a host name (or IPv4 address, or
// bracketed IPv6 address) and a port of digits 1..65535 or nothing.
// Returns code 0 or kMailBadServer / kMailBadPort with the reason.
ComposeResult CheckAccount(const SmtpAccount& account);

// The port a send uses: 25 when none is set. REQUIRES: CheckAccount passed.
int PortOf(const SmtpAccount& account);
// Port 465 is SMTP over TLS from the first byte; every other port starts
// in clear and upgrades with STARTTLS.
bool UsesImplicitTls(const SmtpAccount& account);
// "smtps://host:465" or "smtp://host:port". REQUIRES: CheckAccount passed.
std::string SmtpUrl(const SmtpAccount& account);

// A header value as RFC 2047 encoded words (UTF-8, base64) when it holds
// anything but printable ASCII, looks like an encoded word itself or is
// too long for one line; the words are folded onto continuation lines.
// Plain ASCII text comes back unchanged. REQUIRES: no CR or LF.
std::string EncodeHeaderText(std::string_view utf8);

// The Content-Disposition value of an attachment: a quoted file name when
// it is printable ASCII, the RFC 2231 form filename*=UTF-8''... otherwise.
std::string AttachmentDisposition(std::string_view fileName);

// The media type guessed from the file name's extension.
std::string ContentTypeFor(std::string_view fileName);

// The last part of a path, after the last '/' or '\'.
std::string FileNameOf(std::string_view path);

}  // namespace cm::mail
