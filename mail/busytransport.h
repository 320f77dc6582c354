#pragma once
// Keeps the window alive while a mail goes out. Sending stays synchronous
// for the caller, but the wrapped transport runs on a worker thread while
// the GUI thread keeps processing paint and timer events under the wait
// cursor; keyboard and mouse input wait until the send is over. Without a
// Qt application, or off the GUI thread, it simply calls the wrapped
// transport.

#include "mail/mailmessage.h"

namespace cm::mail {

class BusyTransport : public MailTransport {
 public:
  // `inner` must outlive this object and be safe to call from another thread.
  explicit BusyTransport(MailTransport& inner) : m_inner(inner) {}
  SendResult Send(const SmtpAccount& account, const OutgoingMail& mail) override;

 private:
  MailTransport& m_inner;
};

}  // namespace cm::mail
