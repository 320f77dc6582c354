/*
 * Sends mails on one background thread. Enqueue copies the job into the deque under the mutex and
 * wakes the worker. Run takes jobs front first and sends each through a Mailer built from the
 * job's own values, outside the lock, then counts the result. m_sending marks a job that has left
 * the deque but not finished, so Pending and WaitIdle still count it. DropWaiting empties the
 * deque and logs each dropped mail. The destructor drops, sets m_stop and joins, so only a mail
 * already being sent can finish.
 */
#include "mail/mailqueue.h"

#include <QApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include "mail/compose.h"
#include "mail/mailerror.h"
#include "mail/mailer.h"
#include "mail/maillog.h"
#include "mail/mailtext.h"

namespace cm::mail {

namespace {

// The worker's mails never show a box (LMAILCHECKERROR is off in their
// values); this stands in for the message boxes all the same.
class NoMessages : public ui::Messages {
 public:
  void Info(QWidget*, const QString&, const QString&) override {}
  void Alert(QWidget*, const QString&, const QString&) override {}
  bool Question(QWidget*, const QString&, const QString&) override { return false; }
};

}  // namespace

MailQueue::MailQueue(MailTransport& transport, const Clock& clock, std::filesystem::path workDir)
    : m_transport(transport), m_clock(clock), m_workDir(std::move(workDir)) {
  // The thread starts once every member is initialised, since Run uses the mutex, the deque and
  // the condition variables at once.
  m_worker = std::thread([this] { Run(); });
}

MailQueue::~MailQueue() {
  // Dropping first leaves the deque empty, so the worker, woken by m_stop, returns instead of
  // sending the rest. The join then waits only for a send in progress.
  DropWaiting();
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
  }
  m_wake.notify_all();
  m_worker.join();
}

void MailQueue::Enqueue(const AppValues& values, QueuedMail mail) {
  Job job{values, std::move(mail)};
  // The flag is cleared in the job's copy only: the worker's Mailer shows no boxes, and the
  // caller's values are left as they were.
  job.values.LMAILCHECKERROR = false;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_waiting.push_back(std::move(job));
  }
  m_wake.notify_one();
}

size_t MailQueue::Pending() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waiting.size() + (m_sending ? 1 : 0);
}

size_t MailQueue::Sent() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sent;
}

size_t MailQueue::Failed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_failed;
}

bool MailQueue::WaitIdle(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(m_mutex);
  // The predicate is checked before waiting and on every wake, so a notify that came earlier
  // cannot make this hang. The result is true only when nothing waits and nothing is being sent.
  return m_idle.wait_for(lock, timeout, [this] { return m_waiting.empty() && !m_sending; });
}

size_t MailQueue::DropWaiting() {
  std::deque<Job> dropped;
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    dropped.swap(m_waiting);
    m_failed += dropped.size();
  }
  // The lines are logged after the lock is released, so file writes do not hold up Enqueue or the
  // worker.
  for (const Job& job : dropped) LogDropped(job);
  // Wakes WaitIdle callers; the queue is idle now unless a mail is being sent.
  m_idle.notify_all();
  return dropped.size();
}

void MailQueue::LogDropped(const Job& job) {
  MailLogEntry entry;
  entry.subject = ToUtf8(job.mail.subject);
  entry.recipients = SplitRecipients(job.mail.to).size();
  entry.code = kMailDroppedAtExit;
  entry.detail = "non inviata: programma chiuso prima dell'invio";
  AppendMailLog(m_workDir / kMailLogName, FormatMailLogLine(m_clock, entry, job.values.CPASS));
}

void MailQueue::Run() {
  NoMessages silent;
  std::unique_lock<std::mutex> lock(m_mutex);
  while (true) {
    m_wake.wait(lock, [this] { return m_stop || !m_waiting.empty(); });
    // A job is taken before m_stop is looked at, so a stop ends the loop only when the deque is
    // empty.
    if (m_waiting.empty()) {
      if (m_stop) return;
      continue;
    }
    Job job = std::move(m_waiting.front());
    m_waiting.pop_front();
    m_sending = true;
    // Unlocked for the whole send, so Enqueue, Pending and the GUI thread do not wait on a server.
    lock.unlock();
    // A Mailer of the job's own values: nothing shared is read here.
    Mailer mailer(job.values, m_transport, silent, m_clock, m_workDir);
    const std::optional<int> code = mailer.InviaMail(job.mail.subject, job.mail.to, job.mail.bodyFile,
                                                     job.mail.bodyText, job.mail.closingFile, job.mail.attachment);
    lock.lock();
    m_sending = false;
    // An empty optional from InviaMail is counted in neither Sent nor Failed.
    if (code) (*code == 0 ? m_sent : m_failed) += 1;
    // m_sending has just gone false, so an empty deque means idle.
    if (m_waiting.empty()) m_idle.notify_all();
  }
}

QString MailQueueNotice(size_t pending) {
  return pending == 1 ? QStringLiteral("Invio in corso dell'ultima mail...")
                      : QStringLiteral("Invio in corso delle mail rimaste: %1...").arg(pending);
}

void WaitForMailQueue(MailQueue& queue, QWidget* parent) {
  if (queue.Pending() == 0) return;
  QProgressDialog notice(MailQueueNotice(queue.Pending()), QStringLiteral("Esci senza attendere"), 0, 0, parent);
  notice.setObjectName(QStringLiteral("mailQueueNotice"));
  notice.setWindowTitle(QStringLiteral("Corrimeta"));
  notice.setWindowModality(Qt::ApplicationModal);
  notice.setMinimumDuration(0);
  QTimer poll;
  // Every 100 ms the label shows the current count; when nothing is pending the dialog is reset.
  QObject::connect(&poll, &QTimer::timeout, &notice, [&] {
    const size_t pending = queue.Pending();
    if (pending == 0) {
      notice.reset();
      return;
    }
    notice.setLabelText(MailQueueNotice(pending));
  });
  // Cancel drops only the waiting mails; the loop below still waits for the one being sent.
  QObject::connect(&notice, &QProgressDialog::canceled, &notice, [&] {
    queue.DropWaiting();
    notice.setLabelText(MailQueueNotice(queue.Pending()));
  });
  poll.start(100);
  notice.show();
  // Alternates up to 50 ms of event handling with up to 50 ms of WaitIdle, so the dialog stays
  // responsive while waiting. There is no time limit: it returns only when Pending reaches 0.
  while (queue.Pending() > 0) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    queue.WaitIdle(std::chrono::milliseconds(50));
  }
  poll.stop();
}

}  // namespace cm::mail
