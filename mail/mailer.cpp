#include "mail/mailer.h"

#include <algorithm>

#include "archive/settings.h"

#include "mail/compose.h"
#include "mail/mailerror.h"
#include "mail/maillog.h"
#include "mail/mailtext.h"

namespace cm::mail {

Mailer::Mailer(const AppValues& values, MailTransport& transport, ui::Messages& messages,
               const Clock& clock, std::filesystem::path workDir)
    : m_values(values),
      m_transport(transport),
      m_messages(messages),
      m_clock(clock),
      m_workDir(std::move(workDir)) {}

QString OutcomeText(int code, const std::string& reason) {
  if (code == kMailSent) return QString::fromUtf8(kMailSentText);
  QString text = QString::fromUtf8(kMailNotSentText) + QString::number(code);
  if (!reason.empty()) text += QChar('\n') + QString::fromStdString(reason);
  return text;
}

namespace {

bool HasLineBreakIn(const std::string& s) { return s.find_first_of("\r\n") != std::string::npos; }

}  // namespace

int Mailer::RecipientsPerMessage() const {
  const long long n = Settings((m_workDir / kSettingsFile).string()).ReadNumber("Settaggi", kMaxRecipientsKey,
                                                                                 kDefaultRecipientsPerMessage);
  return static_cast<int>(std::clamp<long long>(n <= 0 ? kDefaultRecipientsPerMessage : n, 1, 1000));
}

std::optional<int> Mailer::InviaMail(std::string_view subject, std::string_view to,
                                     std::string_view bodyFile, std::string_view bodyText,
                                     std::string_view closingFile, std::string_view attachment,
                                     QWidget* parent) {
  const std::vector<std::string> recipients = SplitRecipients(to);
  if (recipients.empty()) return std::nullopt;

  // A malformed address (a typo in the registry) is skipped and logged; the
  // others still get the mail. An address holding a line break is no typo:
  // it stays in, and composing refuses the whole mail.
  std::vector<std::string> valid, skipped;
  for (const std::string& r : recipients) (IsMailAddress(r) || HasLineBreakIn(r) ? valid : skipped).push_back(r);

  const SmtpAccount account{m_values.CSERVER, m_values.CPORT, m_values.CUSER, m_values.CPASS};
  int code = kMailSent;
  std::string reason;  // our own words, shown and logged
  std::string detail;  // the transport's words, logged only
  std::vector<std::string> refused;
  size_t delivered = 0, messages = 0;
  if (valid.empty()) {
    code = kMailBadRecipient;
    reason = "Nessun indirizzo valido tra i destinatari.";
  } else if (ComposeResult check = CheckAccount(account); check.code != 0) {
    code = check.code;
    reason = check.reason;
  } else if (ComposeResult composed = ComposeMail(m_values.CFROM, subject, valid, bodyFile, bodyText,
                                                  closingFile, attachment, m_workDir);
             composed.code != 0) {
    code = composed.code;
    reason = composed.reason;
  } else {
    // Providers cap the recipients of one message: the same mail goes out as
    // several messages, each recipient in exactly one of them.
    const size_t per = static_cast<size_t>(RecipientsPerMessage());
    for (size_t first = 0; first < valid.size(); first += per) {
      const size_t last = std::min(valid.size(), first + per);
      composed.mail.recipients.assign(valid.begin() + long(first), valid.begin() + long(last));
      SendResult sent = m_transport.Send(account, composed.mail);
      refused.insert(refused.end(), sent.refused.begin(), sent.refused.end());
      if (sent.code != 0) {
        // The next messages would meet the same server the same way; what
        // went out is said, so nobody sends the whole mail again blindly.
        code = sent.code;
        detail = sent.detail;
        if (code == kCurlTlsRequiredNotOffered && (!account.user.empty() || !account.password.empty()))
          reason = kTlsRefusedText;
        break;
      }
      ++messages;
      delivered += (last - first) - std::min(last - first, sent.refused.size());
    }
  }

  const std::filesystem::path log = m_workDir / kMailLogName;
  const std::string subjectText = ToUtf8(subject);
  for (const std::string& a : skipped)
    AppendMailLog(log, FormatMailLogAddressLine(m_clock, subjectText, ToUtf8(a), "indirizzo non valido", account.password));
  for (const std::string& a : refused)
    AppendMailLog(log, FormatMailLogAddressLine(m_clock, subjectText, ToUtf8(a), "rifiutato dal server", account.password));
  MailLogEntry entry;
  entry.subject = subjectText;
  entry.recipients = code == kMailSent ? delivered : valid.size();
  entry.messages = messages;
  entry.skipped = skipped.size() + refused.size();
  entry.code = code;
  entry.detail = reason.empty() ? detail : (detail.empty() ? reason : reason + " (" + detail + ")");
  AppendMailLog(log, FormatMailLogLine(m_clock, entry, account.password));

  if (m_values.LMAILCHECKERROR) {
    QString text = OutcomeText(code, reason);
    if (code != kMailSent && messages > 0)
      text += QStringLiteral("\nLa mail era già stata inviata a %1 destinatari.").arg(delivered);
    if (const size_t n = skipped.size() + refused.size(); n > 0)
      text += QStringLiteral("\nIndirizzi scartati: %1 (elencati in blat.log).").arg(n);
    m_messages.Info(parent, text, ui::kAppTitle);
  }
  return code;
}

}  // namespace cm::mail
