#pragma once
// Where the mail account password lives between runs: the operating
// system's credential store, behind a seam so tests use a map in memory.
// An entry is found by the mail server and the account user together.

#include <map>
#include <string>
#include <utility>

namespace cm::mail {

class CredentialStore {
 public:
  enum class Status {
    Ok,           // done (for Read: the password was found)
    NotFound,     // Read/Remove: no entry for this server and user
    Unavailable,  // no store answered, or it refused; nothing was kept
  };

  virtual ~CredentialStore() = default;
  // REQUIRES: password != nullptr. Sets *password only when Ok.
  virtual Status Read(const std::string& server, const std::string& user,
                      std::string* password) = 0;
  virtual Status Write(const std::string& server, const std::string& user,
                       const std::string& password) = 0;
  virtual Status Remove(const std::string& server, const std::string& user) = 0;
};

// The name of one entry: the server and the user joined by a slash (a
// server name never holds one), e.g. "smtp.example.it/mario".
std::string CredentialKey(const std::string& server, const std::string& user);

// Passwords in a map; can play a store that does not answer.
class MemoryCredentialStore : public CredentialStore {
 public:
  Status Read(const std::string& server, const std::string& user, std::string* password) override {
    if (!m_available) return Status::Unavailable;
    auto it = m_entries.find(CredentialKey(server, user));
    if (it == m_entries.end()) return Status::NotFound;
    *password = it->second;
    return Status::Ok;
  }
  Status Write(const std::string& server, const std::string& user,
               const std::string& password) override {
    if (!m_available) return Status::Unavailable;
    m_entries[CredentialKey(server, user)] = password;
    return Status::Ok;
  }
  Status Remove(const std::string& server, const std::string& user) override {
    if (!m_available) return Status::Unavailable;
    return m_entries.erase(CredentialKey(server, user)) ? Status::Ok : Status::NotFound;
  }

  void SetAvailable(bool available) { m_available = available; }
  const std::map<std::string, std::string>& Entries() const { return m_entries; }

 private:
  bool m_available = true;
  std::map<std::string, std::string> m_entries;
};

inline std::string CredentialKey(const std::string& server, const std::string& user) {
  return server + "/" + user;
}

}  // namespace cm::mail
