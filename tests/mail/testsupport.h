#pragma once
// What the mail tests share: a temporary folder, small file helpers, the
// aiosmtpd server of smtp_server.py run as a child process, and sockets
// that refuse or never answer.

#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace cm::mail::test {

// A fresh folder under the system's temporary folder, removed with all it
// holds when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

void WriteFile(const std::filesystem::path& file, const std::string& bytes);
// The whole file, or "" when it cannot be read.
std::string ReadFile(const std::filesystem::path& file);

// Writes a self-signed certificate for 127.0.0.1 and its key (PEM).
bool MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key);

struct ReceivedMail {
  QJsonObject json;  // see smtp_server.py
  std::string raw;   // the bytes as the server received them
};

class TestSmtpServer {
 public:
  struct Options {
    std::filesystem::path certFile;  // with keyFile: offer STARTTLS
    std::filesystem::path keyFile;
    std::string user;  // with password: offer and require AUTH
    std::string password;
    std::vector<std::string> refuse;  // answered 550 at RCPT TO
    bool hangData = false;             // never answers the end of the message
    // Above 0: instead, a plain server (no TLS, no AUTH) that reads the
    // message's data no faster than this many bytes a second, as a slow
    // line lets it through; with stopReadingAfter >= 0 it stops reading the
    // data after that many bytes and never answers.
    double readRate = 0;
    long long stopReadingAfter = -1;
  };

  // Starts the server storing into `outDir`; false when it did not come up.
  bool Start(const std::filesystem::path& outDir, const Options& options);
  ~TestSmtpServer();
  void Stop();
  int Port() const { return m_port; }

  std::vector<ReceivedMail> Received() const;
  std::vector<QJsonObject> AuthAttempts() const;

 private:
  std::unique_ptr<QProcess> m_process;
  std::filesystem::path m_outDir;
  int m_port = 0;
};

// A port of 127.0.0.1 on which nothing listens (bound, then released).
int UnusedPort();

// Listens on 127.0.0.1 and never accepts or answers: connections complete
// in the kernel's backlog and then hear nothing.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int Port() const { return m_port; }

 private:
  std::unique_ptr<QTcpServer> m_server;
  int m_port = 0;
};

}  // namespace cm::mail::test
