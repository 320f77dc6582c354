#include "mail/mailer.h"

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

std::optional<int> Mailer::InviaMail(std::string_view subject, std::string_view to,
                                     std::string_view bodyFile, std::string_view bodyText,
                                     std::string_view closingFile, std::string_view attachment,
                                     QWidget* parent) {
  const std::vector<std::string> recipients = SplitRecipients(to);
  if (recipients.empty()) return std::nullopt;

  const SmtpAccount account{m_values.CSERVER, m_values.CPORT, m_values.CUSER, m_values.CPASS};
  int code = kMailSent;
  std::string reason;  // our own words, shown and logged
  std::string detail;  // the transport's words, logged only
  if (ComposeResult check = CheckAccount(account); check.code != 0) {
    code = check.code;
    reason = check.reason;
  } else if (ComposeResult composed = ComposeMail(m_values.CFROM, subject, recipients, bodyFile,
                                                  bodyText, closingFile, attachment, m_workDir);
             composed.code != 0) {
    code = composed.code;
    reason = composed.reason;
  } else {
    SendResult sent = m_transport.Send(account, composed.mail);
    code = sent.code;
    detail = sent.detail;
    if (code == kCurlTlsRequiredNotOffered && (!account.user.empty() || !account.password.empty()))
      reason = kTlsRefusedText;
  }

  MailLogEntry entry;
  entry.subject = ToUtf8(subject);
  entry.recipients = recipients.size();
  entry.code = code;
  entry.detail = reason.empty() ? detail : (detail.empty() ? reason : reason + " (" + detail + ")");
  AppendMailLog(m_workDir / kMailLogName, FormatMailLogLine(m_clock, entry, account.password));

  if (m_values.LMAILCHECKERROR) m_messages.Info(parent, OutcomeText(code, reason), ui::kAppTitle);
  return code;
}

}  // namespace cm::mail
