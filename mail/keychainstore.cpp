/*
 * Turns QtKeychain's asynchronous password jobs into the blocking Read, Write and Remove of
 * CredentialStore. Each method builds a job for the service name, keyed by CredentialKey(server,
 * user), and hands it to RunJob. RunJob starts the job and spins a local event loop until the job
 * finishes or the timeout passes. A finished job's error decides Ok or NotFound; a timeout or a
 * missing application object gives Unavailable.
 */
#include "mail/keychainstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <qt6keychain/keychain.h>

namespace cm::mail {

namespace {

// Any other error, such as a locked or refused store, becomes Unavailable, so callers only ever
// tell three outcomes apart.
CredentialStore::Status StatusOf(QKeychain::Error error) {
  switch (error) {
    case QKeychain::NoError:
      return CredentialStore::Status::Ok;
    case QKeychain::EntryNotFound:
      return CredentialStore::Status::NotFound;
    default:
      return CredentialStore::Status::Unavailable;
  }
}

// Starts the job and waits for it. The job deletes itself once finished,
// also when we stopped waiting: the connection dies with the local loop.
// `onDone` runs only when the job finished in time.
template <typename OnDone>
CredentialStore::Status RunJob(QKeychain::Job* job, std::chrono::milliseconds timeout,
                               OnDone onDone) {
  if (!QCoreApplication::instance()) {
    // The job was never started, so it would never delete itself; it is freed here instead.
    delete job;
    return CredentialStore::Status::Unavailable;
  }
  job->setAutoDelete(true);
  QEventLoop loop;
  bool finished = false;
  CredentialStore::Status status = CredentialStore::Status::Unavailable;
  // The loop is the connection's context, so a finished signal arriving after RunJob returned no
  // longer reaches the stack variables captured by reference.
  QObject::connect(job, &QKeychain::Job::finished, &loop, [&](QKeychain::Job* j) {
    finished = true;
    status = StatusOf(j->error());
    if (status == CredentialStore::Status::Ok) onDone(j);
    loop.quit();
  });
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  job->start();
  // A job that finishes inside start() has already called quit; exec would then block until the
  // timeout.
  if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return finished ? status : CredentialStore::Status::Unavailable;
}

}  // namespace

KeychainStore::KeychainStore(QString service, std::chrono::milliseconds timeout)
    : m_service(std::move(service)), m_timeout(timeout) {}

CredentialStore::Status KeychainStore::Read(const std::string& server, const std::string& user,
                                            std::string* password) {
  auto* job = new QKeychain::ReadPasswordJob(m_service);
  job->setKey(QString::fromStdString(CredentialKey(server, user)));
  // The password is written only on Ok; otherwise it is left as it was.
  return RunJob(job, m_timeout, [password](QKeychain::Job* j) {
    *password = static_cast<QKeychain::ReadPasswordJob*>(j)->textData().toStdString();
  });
}

CredentialStore::Status KeychainStore::Write(const std::string& server, const std::string& user,
                                             const std::string& password) {
  auto* job = new QKeychain::WritePasswordJob(m_service);
  job->setKey(QString::fromStdString(CredentialKey(server, user)));
  job->setTextData(QString::fromStdString(password));
  return RunJob(job, m_timeout, [](QKeychain::Job*) {});
}

CredentialStore::Status KeychainStore::Remove(const std::string& server, const std::string& user) {
  auto* job = new QKeychain::DeletePasswordJob(m_service);
  job->setKey(QString::fromStdString(CredentialKey(server, user)));
  return RunJob(job, m_timeout, [](QKeychain::Job*) {});
}

}  // namespace cm::mail
