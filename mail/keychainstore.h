#pragma once
// The credential store of the operating system (Windows Credential
// Manager, macOS Keychain, the Secret Service or KWallet on Linux) through
// QtKeychain, under the service name "Corrimeta". QtKeychain works
// asynchronously; each call here waits for its job in a local event loop,
// bounded in time, so a store that never answers counts as Unavailable.
// Needs a QCoreApplication; without one every call is Unavailable.

#include <QString>

#include <chrono>

#include "mail/credentialstore.h"

namespace cm::mail {

class KeychainStore : public CredentialStore {
 public:
  explicit KeychainStore(QString service = QStringLiteral("Corrimeta"),
                         std::chrono::milliseconds timeout = std::chrono::seconds(10));

  Status Read(const std::string& server, const std::string& user, std::string* password) override;
  Status Write(const std::string& server, const std::string& user,
               const std::string& password) override;
  Status Remove(const std::string& server, const std::string& user) override;

 private:
  QString m_service;
  std::chrono::milliseconds m_timeout;
};

}  // namespace cm::mail
