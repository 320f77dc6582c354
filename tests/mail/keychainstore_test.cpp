// The OS credential store through QtKeychain. Where no store answers (a
// build machine without a desktop session) every call must say
// Unavailable promptly rather than hang or pretend; where one answers, an
// entry must round-trip and go away again.

#include "mail/keychainstore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>

namespace cm::mail {
namespace {

TEST(KeychainStore, RoundTripsOrReportsUnavailable) {
  using Status = CredentialStore::Status;
  KeychainStore store(QStringLiteral("Corrimeta-test"), std::chrono::seconds(5));
  const std::string server = "smtp.corrimeta.test";
  const std::string user = "prova-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());

  const Status written = store.Write(server, user, "p@ss è");
  if (written == Status::Unavailable) {
    std::string password = "unchanged";
    EXPECT_EQ(store.Read(server, user, &password), Status::Unavailable);
    EXPECT_EQ(password, "unchanged");
    // The test command also runs this inside a private keyring session,
    // where a store must answer.
    if (std::getenv("CORRIMETA_KEYCHAIN_REQUIRED")) FAIL() << "the private keyring session did not answer";
    GTEST_SKIP() << "no credential store answers on this machine";
  }
  ASSERT_EQ(written, Status::Ok);
  std::string password;
  EXPECT_EQ(store.Read(server, user, &password), Status::Ok);
  EXPECT_EQ(password, "p@ss è");
  EXPECT_EQ(store.Remove(server, user), Status::Ok);
  EXPECT_EQ(store.Read(server, user, &password), Status::NotFound);
}

}  // namespace
}  // namespace cm::mail
