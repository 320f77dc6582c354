#pragma once
// The mail account at start-up and on "Salva" of the mail window: cfg.txt
// holds everything but the password, which lives in the credential store.
// Standard library only; the window and the start-up code show the notices
// these functions return.

#include <filesystem>
#include <string>
#include <vector>

#include "common/appvalues.h"
#include "mail/cfgtext.h"
#include "mail/credentialstore.h"

namespace cm::mail {

// Told when the password cannot be kept beyond this run.
inline constexpr const char* kPasswordThisRunOnly =
    "Nessun archivio delle password del sistema risponde: la password della posta "
    "sarà usata solo fino alla chiusura del programma.";
// Told at start-up when an account user is set but no store answers.
inline constexpr const char* kPasswordUnavailable =
    "Nessun archivio delle password del sistema risponde: per inviare mail "
    "reinserire la password in \"Configura mail\".";

// Forms the shared mail values from a record and this run's password:
// CSERVER, CFROM, CUSER, CPORT trimmed, CPASS the password, LDESIGN as stored.
void ApplyAccount(const CfgRecord& record, const std::string& password, AppValues& values);

// Moves passwords into the store and remembers, for the whole run, whether
// the user has already been told that the store does not answer, so the
// notice comes once. Holds a reference: the store must outlive the keeper.
class PasswordKeeper {
 public:
  explicit PasswordKeeper(CredentialStore& store) : m_store(store) {}

  struct Startup {
    std::string password;  // the password for this run
    std::string notice;    // to show the user, or empty
  };
  // The password for the account of `record` (read from cfg.txt). A
  // password in the record is moved into the store; when no store answers it
  // is kept for this run only. Otherwise the store is asked.
  Startup AtStartup(const CfgRecord& record);

  // The password typed in the mail window for this server and user: kept
  // in the store (an empty one removes the entry). Returns the notice to
  // show, or empty.
  std::string Save(const std::string& server, const std::string& user, const std::string& password);

  bool Told() const { return m_told; }

 private:
  std::string NoticeOnce(const char* text);

  CredentialStore& m_store;
  bool m_told = false;
};

struct LoadedMailSettings {
  std::vector<CfgRecord> records;  // what cfg.txt holds, passwords removed
  std::string notice;              // to show the user, or empty
};

// Start-up loader: reads cfg.txt in `workDir` (missing: empty account,
// design off), moves a password found there to the store and writes the
// file again without it, and forms the shared mail values from the last
// record. The returned records are what the cfg table is refilled with.
LoadedMailSettings LoadMailSettings(const std::filesystem::path& workDir, PasswordKeeper& keeper,
                                    AppValues& values);

struct SavedMailSettings {
  bool written = false;  // cfg.txt was written
  std::string notice;    // to show the user, or empty
};

// "Salva": `records` is the whole cfg table as stored and `current` the
// record just saved, with the password typed in the window. Keeps the
// password in the store, writes cfg.txt anew without any password and forms
// the shared mail values from `current`.
SavedMailSettings SaveMailSettings(const std::filesystem::path& workDir,
                                   std::vector<CfgRecord> records, const CfgRecord& current,
                                   PasswordKeeper& keeper, AppValues& values);

// The name of the account file in the working directory.
inline constexpr const char* kCfgTxt = "cfg.txt";

}  // namespace cm::mail
