// The background mail queue: the caller never waits, mails go out in order
// one at a time with the account they were handed, failures and mails
// dropped at the end go to blat.log, the notice at exit; and the queue's
// mails received by the SMTP test server.

#include "mail/mailqueue.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonArray>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "mail/curltransport.h"
#include "mail/mailerror.h"
#include "testsupport.h"

namespace cm::mail {
namespace {

using test::TempDir;

// Holds every send until the test lets it go; counts how many run at once.
class GateTransport : public MailTransport {
 public:
  SendResult Send(const SmtpAccount& account, const OutgoingMail& mail) override {
    const int now = ++m_running;
    m_most = std::max(m_most.load(), now);
    std::unique_lock<std::mutex> lock(m_mutex);
    m_subjects.push_back(mail.subject);
    m_servers.push_back(account.server);
    m_arrived.notify_all();
    m_open.wait(lock, [this] { return m_released > 0; });
    --m_released;
    --m_running;
    SendResult r;
    r.code = result;
    if (result) r.detail = "rifiutata";
    return r;
  }
  void Release(int n = 1) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_released += n;
    m_open.notify_all();
  }
  // Waits until n sends have begun.
  bool WaitStarted(size_t n) {
    std::unique_lock<std::mutex> lock(m_mutex);
    return m_arrived.wait_for(lock, std::chrono::seconds(5), [&] { return m_subjects.size() >= n; });
  }
  std::vector<std::string> Subjects() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_subjects;
  }
  std::vector<std::string> Servers() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_servers;
  }
  int Most() const { return m_most; }
  int result = 0;

 private:
  std::mutex m_mutex;
  std::condition_variable m_open, m_arrived;
  int m_released = 0;
  std::atomic<int> m_running{0};
  std::atomic<int> m_most{0};
  std::vector<std::string> m_subjects, m_servers;
};

class MailQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    values.CSERVER = "smtp.corrimeta.test";
    values.CFROM = "organizzazione@corrimeta.test";
  }
  QueuedMail Mail(const std::string& subject) { return {subject, "atleta@corrimeta.test", "", "Testo", "", ""}; }
  std::string Log() const { return test::ReadFile(dir.Path() / "blat.log"); }

  TempDir dir;
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  AppValues values;
  GateTransport gate;
};

TEST_F(MailQueueTest, InOrderOneAtATimeWhileTheCallerGoesOn) {
  MailQueue queue(gate, clock, dir.Path());
  for (int i = 1; i <= 5; ++i) queue.Enqueue(values, Mail("Arrivo " + std::to_string(i)));
  // The first send is held: the caller handed over all five and went on.
  ASSERT_TRUE(gate.WaitStarted(1));
  EXPECT_EQ(queue.Pending(), 5u);
  EXPECT_FALSE(queue.WaitIdle(std::chrono::milliseconds(20)));
  gate.Release(5);
  ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(queue.Pending(), 0u);
  EXPECT_EQ(queue.Sent(), 5u);
  EXPECT_EQ(gate.Subjects(), (std::vector<std::string>{"Arrivo 1", "Arrivo 2", "Arrivo 3", "Arrivo 4", "Arrivo 5"}));
  EXPECT_EQ(gate.Most(), 1);
}

TEST_F(MailQueueTest, EachMailKeepsTheAccountItWasHandedWith) {
  MailQueue queue(gate, clock, dir.Path());
  values.LMAILCHECKERROR = true;  // the window's value does not reach the worker
  queue.Enqueue(values, Mail("Prima"));
  ASSERT_TRUE(gate.WaitStarted(1));
  values.CSERVER = "altro.corrimeta.test";  // the mail window saves another account meanwhile
  queue.Enqueue(values, Mail("Seconda"));
  gate.Release(2);
  ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(5)));
  EXPECT_EQ(gate.Servers(), (std::vector<std::string>{"smtp.corrimeta.test", "altro.corrimeta.test"}));
}

TEST_F(MailQueueTest, FailuresAndDroppedMailsGoToTheMailLog) {
  gate.result = 7;
  {
    MailQueue queue(gate, clock, dir.Path());
    queue.Enqueue(values, Mail("Non parte"));
    gate.Release();
    ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(5)));
    EXPECT_EQ(queue.Failed(), 1u);
    EXPECT_EQ(queue.Sent(), 0u);
    gate.result = 0;
    queue.Enqueue(values, Mail("In corso"));
    ASSERT_TRUE(gate.WaitStarted(2));
    queue.Enqueue(values, Mail("Lasciata 1"));
    queue.Enqueue(values, Mail("Lasciata 2"));
    EXPECT_EQ(queue.DropWaiting(), 2u);
    EXPECT_EQ(queue.Pending(), 1u) << "the mail being sent goes on";
    gate.Release();
  }  // the destructor waits for it
  const std::string log = Log();
  EXPECT_NE(log.find("Oggetto: Non parte | Destinatari: 1 | Esito: 7"), std::string::npos) << log;
  EXPECT_NE(log.find("Oggetto: In corso | Destinatari: 1 | Esito: 0"), std::string::npos) << log;
  for (const char* s : {"Lasciata 1", "Lasciata 2"})
    EXPECT_NE(log.find(std::string("Oggetto: ") + s + " | Destinatari: 1 | Esito: 1010"), std::string::npos) << log;
  EXPECT_EQ(gate.Subjects(), (std::vector<std::string>{"Non parte", "In corso"}));
}

// At the end of the program the notice says how many mails are left and
// goes when they are sent; "Esci senza attendere" drops the rest.
TEST_F(MailQueueTest, TheNoticeAtExit) {
  MailQueue queue(gate, clock, dir.Path());
  WaitForMailQueue(queue);  // nothing pending: returns at once
  queue.Enqueue(values, Mail("Uno"));
  queue.Enqueue(values, Mail("Due"));
  ASSERT_TRUE(gate.WaitStarted(1));
  QString seen;
  QTimer::singleShot(150, [&] {
    if (auto* notice = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) seen = notice->labelText();
    gate.Release(2);
  });
  WaitForMailQueue(queue);
  EXPECT_EQ(seen, "Invio in corso delle mail rimaste: 2...");
  EXPECT_EQ(queue.Sent(), 2u);

  queue.Enqueue(values, Mail("Tre"));
  queue.Enqueue(values, Mail("Quattro"));
  queue.Enqueue(values, Mail("Cinque"));
  ASSERT_TRUE(gate.WaitStarted(3));
  QTimer::singleShot(150, [&] {
    if (auto* notice = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget())) {
      for (auto* b : notice->findChildren<QPushButton*>())
        if (b->text() == "Esci senza attendere") b->click();
    }
    gate.Release();
  });
  WaitForMailQueue(queue);
  EXPECT_EQ(queue.Sent(), 3u);
  EXPECT_EQ(queue.Failed(), 2u);
  EXPECT_EQ(gate.Subjects().back(), "Tre");
}

// The queue's mails as a real server receives them, in order.
TEST_F(MailQueueTest, ReceivedByTheSmtpServerInOrder) {
  test::TestSmtpServer server;
  ASSERT_TRUE(server.Start(dir.Path() / "received", {}));
  values.CSERVER = "127.0.0.1";
  values.CPORT = std::to_string(server.Port());
  CurlTransportOptions options;
  options.connectTimeout = std::chrono::seconds(5);
  options.stallTimeout = std::chrono::seconds(10);
  CurlTransport curl(options);
  MailQueue queue(curl, clock, dir.Path());
  for (const char* to : {"primo@corrimeta.test", "secondo@corrimeta.test", "terzo@corrimeta.test"})
    queue.Enqueue(values, {std::string("Piazzamento di ") + to, to, "", "Ordine arrivo generale : 1", "", ""});
  ASSERT_TRUE(queue.WaitIdle(std::chrono::seconds(30)));
  EXPECT_EQ(queue.Sent(), 3u);
  const auto got = server.Received();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].json["subject"].toString(), "Piazzamento di primo@corrimeta.test");
  EXPECT_EQ(got[2].json["subject"].toString(), "Piazzamento di terzo@corrimeta.test");
  EXPECT_EQ(got[1].json["rcpt_tos"].toArray().at(0).toString(), "secondo@corrimeta.test");
}

}  // namespace
}  // namespace cm::mail
