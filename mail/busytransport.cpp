#include "mail/busytransport.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QCursor>
#include <QGuiApplication>
#include <QThread>

#include <thread>

namespace cm::mail {

SendResult BusyTransport::Send(const SmtpAccount& account, const OutgoingMail& mail) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() != app->thread()) return m_inner.Send(account, mail);

  const bool gui = qobject_cast<QGuiApplication*>(app) != nullptr;
  if (gui) QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));

  SendResult result;
  QEventLoop loop;
  std::thread worker([&] {
    result = m_inner.Send(account, mail);
    // Queued to the GUI thread: if it arrives before exec() starts it waits
    // in the queue and ends the loop as soon as it runs.
    QMetaObject::invokeMethod(&loop, [&loop] { loop.quit(); }, Qt::QueuedConnection);
  });
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();

  if (gui) QGuiApplication::restoreOverrideCursor();
  return result;
}

}  // namespace cm::mail
