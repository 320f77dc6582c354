#pragma once
// A window test's mail through the real path: the SMTP test server of
// tests/mail on 127.0.0.1, the account of the shared values pointed at it,
// and a Mailer sending through libcurl, ready for AppContext::mailer.
// The test target compiles tests/mail/testsupport.cpp.

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "archive/clock.h"
#include "common/appvalues.h"
#include "mail/curltransport.h"
#include "mail/mailer.h"
#include "tests/mail/testsupport.h"
#include "ui/messages.h"

namespace cm::test {

class ServerMail {
 public:
  // Starts the server and sets CSERVER and CPORT (and CFROM when empty).
  // REQUIRES: values, messages and clock outlive this object.
  ServerMail(AppValues& values, ui::Messages& messages, const Clock& clock, const std::string& workDir)
      : m_curl(Options()) {
    m_started = m_server.Start(m_dir.Path() / "ricevute", {});
    values.CSERVER = "127.0.0.1";
    values.CPORT = std::to_string(m_server.Port());
    if (values.CFROM.empty()) values.CFROM = "organizzazione@corrimeta.test";
    m_mailer = std::make_unique<mail::Mailer>(values, m_curl, messages, clock, workDir);
  }

  bool Started() const { return m_started; }
  mail::Mailer& mailer() { return *m_mailer; }
  std::vector<mail::test::ReceivedMail> Received() const { return m_server.Received(); }

 private:
  static mail::CurlTransportOptions Options() {
    mail::CurlTransportOptions o;
    o.connectTimeout = std::chrono::seconds(5);
    o.stallTimeout = std::chrono::seconds(20);
    return o;
  }
  mail::test::TempDir m_dir;
  mail::test::TestSmtpServer m_server;
  mail::CurlTransport m_curl;
  std::unique_ptr<mail::Mailer> m_mailer;
  bool m_started = false;
};

}  // namespace cm::test
