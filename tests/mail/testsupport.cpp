/*
 * Implements the shared mail test helpers. TempDir claims a randomly named folder under the system
 * temporary folder and deletes it on destruction. TestSmtpServer runs the Python helper as a child
 * process and learns its port from the first line the helper prints. Afterwards it reads back what
 * the helper stored in the output folder: numbered .json and .eml pairs, one per received mail,
 * and one JSON line per login attempt in auth.jsonl. UnusedPort and SilentListener give ports that
 * refuse connections or accept them without answering.
 */
#include "testsupport.h"

#include <QJsonDocument>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace cm::mail::test {

namespace {

const char* kHelper = CORRIMETA_SOURCE_DIR "/tests/mail/smtp_server.py";

}  // namespace

TempDir::TempDir() {
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  std::random_device random;
  // create_directory returns false for a name that already exists, so a clash only costs another
  // try; after 100 clashes the process aborts rather than hand back a folder it did not create.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "corrimeta-mail-%08x", random());
    // false when the name was there already: not ours.
    if (std::filesystem::create_directory(base / name)) {
      m_path = base / name;
      return;
    }
  }
  std::abort();
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(m_path, ec);
}

void WriteFile(const std::filesystem::path& file, const std::string& bytes) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  // Reads the stream to its end; a file that cannot be opened gives an empty string, because the
  // stream starts in a failed state.
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool MakeCertificate(const std::filesystem::path& cert, const std::filesystem::path& key) {
  QProcess p;
  p.start(QStringLiteral(CORRIMETA_PYTHON),
          {QString::fromUtf8(kHelper), QStringLiteral("make-cert"),
           QString::fromStdString(cert.string()), QString::fromStdString(key.string())});
  // True only when the helper exited normally with code 0 within 30 seconds and both files now
  // exist.
  return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 &&
         std::filesystem::exists(cert) && std::filesystem::exists(key);
}

bool TestSmtpServer::Start(const std::filesystem::path& outDir, const Options& options) {
  m_outDir = outDir;
  std::filesystem::create_directories(outDir);
  QStringList args = {QString::fromUtf8(kHelper), QStringLiteral("serve"),
                      QString::fromStdString(outDir.string())};
  // A positive rate switches the helper to its serve-slow command. --refuse and --hang-data are
  // passed only in the plain serve mode, as the later check on readRate shows.
  if (options.readRate > 0) {
    args = QStringList{QString::fromUtf8(kHelper), QStringLiteral("serve-slow"),
                       QString::fromStdString(outDir.string()), QStringLiteral("--rate"),
                       QString::number(options.readRate)};
    if (options.stopReadingAfter >= 0) args << QStringLiteral("--stop-after") << QString::number(options.stopReadingAfter);
  }
  if (!options.certFile.empty())
    args << QStringLiteral("--starttls") << QString::fromStdString(options.certFile.string())
         << QString::fromStdString(options.keyFile.string());
  if (!options.user.empty())
    args << QStringLiteral("--auth") << QString::fromStdString(options.user)
         << QString::fromStdString(options.password);
  m_process = std::make_unique<QProcess>();
  m_process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
  if (options.readRate <= 0) {
    for (const std::string& r : options.refuse) args << QStringLiteral("--refuse") << QString::fromStdString(r);
    if (options.hangData) args << QStringLiteral("--hang-data");
  }
  m_process->start(QStringLiteral(CORRIMETA_PYTHON), args);
  if (!m_process->waitForStarted(10000)) return false;
  QByteArray out;
  // Output can arrive in pieces, so reading repeats until a newline is seen; each wait gives up
  // after 30 seconds.
  while (!out.contains('\n')) {
    if (!m_process->waitForReadyRead(30000)) return false;
    out += m_process->readAllStandardOutput();
  }
  const QByteArray line = out.left(out.indexOf('\n')).trimmed();
  if (!line.startsWith("PORT ")) return false;
  // For "PORT 2525", mid(5) leaves "2525". Text that is not a number gives 0 from toInt, and Start
  // then reports failure.
  m_port = line.mid(5).toInt();
  return m_port > 0;
}

TestSmtpServer::~TestSmtpServer() { Stop(); }

void TestSmtpServer::Stop() {
  if (!m_process) return;
  m_process->terminate();
  if (!m_process->waitForFinished(5000)) {
    m_process->kill();
    m_process->waitForFinished(5000);
  }
  m_process.reset();
}

std::vector<ReceivedMail> TestSmtpServer::Received() const {
  std::vector<ReceivedMail> out;
  // Mails are numbered from 1, and the scan stops at the first missing .json file; a .json without
  // its .eml yields an empty raw text.
  for (int n = 1;; ++n) {
    const auto json = m_outDir / (std::to_string(n) + ".json");
    if (!std::filesystem::exists(json)) break;
    const std::string text = ReadFile(json);
    ReceivedMail mail;
    mail.json = QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
    mail.raw = ReadFile(m_outDir / (std::to_string(n) + ".eml"));
    out.push_back(std::move(mail));
  }
  return out;
}

std::vector<QJsonObject> TestSmtpServer::AuthAttempts() const {
  std::vector<QJsonObject> out;
  const std::string text = ReadFile(m_outDir / "auth.jsonl");
  for (const QByteArray& line : QByteArray::fromStdString(text).split('\n'))
    if (!line.trimmed().isEmpty()) out.push_back(QJsonDocument::fromJson(line).object());
  return out;
}

int UnusedPort() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();  // released when server goes
}

SilentListener::SilentListener() : m_server(std::make_unique<QTcpServer>()) {
  // Paused: the system completes connections in its backlog, and nobody
  // ever takes them from there.
  if (m_server->listen(QHostAddress::LocalHost, 0)) {
    m_server->pauseAccepting();
    m_port = m_server->serverPort();
  }
}

SilentListener::~SilentListener() = default;

}  // namespace cm::mail::test
