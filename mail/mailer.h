#pragma once
// InviaMail: the one function through which the program mails. A window
// calls it on the Mailer the application hands it:
//
//   mailer.InviaMail(subject, recipients, bodyFile, bodyText, closingFile,
//                    attachment, this);
//
// with six UTF-8 texts in that order (file names may be empty). The result
// is 0 when the mail was sent, an error number otherwise (mailerror.h), and
// nothing (std::nullopt) when the recipient text holds no address: then
// nothing is sent, shown or logged.
//
// A malformed address among the recipients is skipped, an address the
// server refuses does not stop the others; both are written to blat.log,
// one line each. The mail goes out as several messages of at most
// RecipientsPerMessage() recipients each, every recipient in exactly one,
// all with the same content; the outcome is reported once for the whole
// mail. When LMAILCHECKERROR is true it is shown in an information box:
// "Mail inviata correttamente", or "Mail non inviata errore n." followed by
// the number (for our own refusals a second line says why), and a line
// with the number of skipped addresses when there are any. Every attempt
// adds one line to blat.log in the working directory.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/appvalues.h"
#include "archive/clock.h"
#include "mail/mailmessage.h"
#include "ui/messages.h"

class QWidget;

namespace cm::mail {

inline constexpr const char* kMailSentText = "Mail inviata correttamente";
inline constexpr const char* kMailNotSentText = "Mail non inviata errore n.";
inline constexpr const char* kSettingsFile = "Corrimeta.Ini";
inline constexpr const char* kMaxRecipientsKey = "MaxDestinatari";
inline constexpr int kDefaultRecipientsPerMessage = 50;
inline constexpr const char* kTlsRefusedText =
    "Il server non offre una connessione cifrata (TLS): utente e password non sono stati "
    "inviati.";

class Mailer {
 public:
  // Holds references to everything it uses; all must outlive the Mailer.
  // The account (CSERVER, CFROM, CUSER, CPASS, CPORT) and LMAILCHECKERROR
  // are read from `values` at every call, so a save in the mail window
  // takes effect at the next mail.
  Mailer(const AppValues& values, MailTransport& transport, ui::Messages& messages,
         const Clock& clock, std::filesystem::path workDir);

  // `parent` is the window the outcome box is modal on.
  std::optional<int> InviaMail(std::string_view subject, std::string_view to,
                               std::string_view bodyFile, std::string_view bodyText,
                               std::string_view closingFile, std::string_view attachment,
                               QWidget* parent = nullptr);

  const std::filesystem::path& WorkDir() const { return m_workDir; }

  // The most recipients one message carries: "MaxDestinatari" of section
  // Settaggi of the settings file in the working directory (default 50,
  // kept within 1..1000), read at every mail like every other setting.
  int RecipientsPerMessage() const;

 private:
  const AppValues& m_values;
  MailTransport& m_transport;
  ui::Messages& m_messages;
  const Clock& m_clock;
  std::filesystem::path m_workDir;
};

// The text of the outcome box for a result and, for a refusal, its reason.
QString OutcomeText(int code, const std::string& reason);

}  // namespace cm::mail
