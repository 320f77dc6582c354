#pragma once
// Mail that goes out in the background: one worker thread sends the mails
// handed to it in the order they came, one at a time, through InviaMail's
// logic (Mailer) with LMAILCHECKERROR off, so a finish-line operator never
// waits for a server and never sees a box about it; every outcome goes to
// blat.log as for any mail.
//
// Each mail carries its own copy of the account values, taken when it is
// handed over on the GUI thread: the worker never reads the application's
// shared values, which the GUI thread may be writing meanwhile.
//
// The entry point owns the queue (reachable through AppContext::mailQueue),
// so mails still waiting when a window closes go out all the same; when the
// program ends it waits for them with a short notice (WaitForMailQueue).

#include <QString>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include "archive/clock.h"
#include "common/appvalues.h"
#include "mail/mailmessage.h"

class QWidget;

namespace cm::mail {

// InviaMail's six arguments.
struct QueuedMail {
  std::string subject;
  std::string to;
  std::string bodyFile;
  std::string bodyText;
  std::string closingFile;
  std::string attachment;
};

class MailQueue {
 public:
  // transport: called from the worker thread only, safe there (CurlTransport
  // makes one libcurl handle per send); clock: safe to read from the worker.
  // Both outlive the queue. workDir: the program folder (blat.log, the
  // settings file, relative file names).
  MailQueue(MailTransport& transport, const Clock& clock, std::filesystem::path workDir);
  // Drops the mails still waiting (each logged as not sent) and waits for the
  // one being sent.
  ~MailQueue();
  MailQueue(const MailQueue&) = delete;
  MailQueue& operator=(const MailQueue&) = delete;

  // Hands a mail over; the account is copied from values now.
  void Enqueue(const AppValues& values, QueuedMail mail);
  // Mails waiting or being sent.
  size_t Pending() const;
  // Mails sent (result 0) and not sent since the queue started.
  size_t Sent() const;
  size_t Failed() const;
  // Waits until nothing is pending or the time is up; true when nothing is.
  bool WaitIdle(std::chrono::milliseconds timeout);
  // Drops the mails still waiting, each logged in blat.log as not sent;
  // returns how many. The mail being sent goes on.
  size_t DropWaiting();

 private:
  struct Job {
    AppValues values;
    QueuedMail mail;
  };
  void Run();
  void LogDropped(const Job& job);

  MailTransport& m_transport;
  const Clock& m_clock;
  std::filesystem::path m_workDir;
  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_idle;
  std::deque<Job> m_waiting;
  bool m_sending = false;
  bool m_stop = false;
  size_t m_sent = 0;
  size_t m_failed = 0;
  std::thread m_worker;
};

// The text of the notice while the program waits for the queue.
QString MailQueueNotice(size_t pending);

// At the end of the program: while mails are pending, a small window says
// how many and waits for them; its button "Esci senza attendere" drops the
// mails still waiting (logged) and waits only for the one being sent.
// Returns at once when nothing is pending.
void WaitForMailQueue(MailQueue& queue, QWidget* parent = nullptr);

}  // namespace cm::mail
