// The busy wrapper keeps the GUI thread's events flowing, under the wait
// cursor, while the wrapped transport works on another thread.

#include "mail/busytransport.h"

#include <gtest/gtest.h>

#include <QCursor>
#include <QGuiApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

namespace cm::mail {
namespace {

// Finishes only once the GUI thread has run a timer event (or after 5 s,
// reporting failure): a wrapper that blocks the event loop cannot pass.
class WaitsForTheGuiThread : public MailTransport {
 public:
  std::atomic<bool> guiTicked{false};
  std::atomic<bool> ranOffGuiThread{false};

  SendResult Send(const SmtpAccount&, const OutgoingMail& mail) override {
    ranOffGuiThread = QThread::currentThread() != qApp->thread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!guiTicked && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return guiTicked ? SendResult{0, mail.subject} : SendResult{99, "GUI thread was blocked"};
  }
};

TEST(BusyTransport, GuiThreadRunsEventsUnderTheWaitCursorWhileSending) {
  WaitsForTheGuiThread inner;
  BusyTransport busy(inner);
  bool waitCursorSeen = false;
  QTimer::singleShot(0, [&] {
    const QCursor* c = QGuiApplication::overrideCursor();
    waitCursorSeen = c && c->shape() == Qt::WaitCursor;
    inner.guiTicked = true;
  });

  OutgoingMail mail;
  mail.subject = "passed through";
  const SendResult r = busy.Send({}, mail);

  EXPECT_EQ(r.code, 0) << r.detail;
  EXPECT_EQ(r.detail, "passed through");
  EXPECT_TRUE(inner.ranOffGuiThread);
  EXPECT_TRUE(waitCursorSeen);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST(BusyTransport, OffTheGuiThreadCallsStraightThrough) {
  class Recording : public MailTransport {
   public:
    std::thread::id calledOn;
    SendResult Send(const SmtpAccount&, const OutgoingMail&) override {
      calledOn = std::this_thread::get_id();
      return {7, "x"};
    }
  } inner;
  BusyTransport busy(inner);
  SendResult r;
  std::thread::id worker;
  std::thread t([&] {
    worker = std::this_thread::get_id();
    r = busy.Send({}, {});
  });
  t.join();
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(inner.calledOn, worker);
}

}  // namespace
}  // namespace cm::mail
