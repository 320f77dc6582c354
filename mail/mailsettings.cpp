/*
 * Keeps the mail password out of cfg.txt. At start-up and on save, PasswordKeeper hands the
 * password to the credential store, the records are written back with every pass field cleared,
 * and ApplyAccount fills the shared values from the account and this run's password.
 * PasswordKeeper's m_told is shared by all its calls, so the first notice of the run is the only
 * one shown, whichever text it is.
 */
#include "mail/mailsettings.h"

#include "mail/mailtext.h"

namespace cm::mail {

void ApplyAccount(const CfgRecord& record, const std::string& password, AppValues& values) {
  values.CSERVER = Trim(record.server);
  values.CFROM = Trim(record.from);
  values.CUSER = Trim(record.user);
  // The password is not trimmed here; both callers pass a trimmed one.
  values.CPASS = password;
  values.CPORT = Trim(record.port);
  values.LDESIGN = record.design;
}

std::string PasswordKeeper::NoticeOnce(const char* text) {
  // Once a notice has been given, every later call returns empty, for either text.
  if (m_told) return {};
  m_told = true;
  return text;
}

PasswordKeeper::Startup PasswordKeeper::AtStartup(const CfgRecord& record) {
  const std::string server = Trim(record.server);
  const std::string user = Trim(record.user);
  const std::string pass = Trim(record.pass);
  Startup out;
  // A password found in the file is used for this run even when the store write fails; in that
  // case the notice is added.
  if (!pass.empty()) {
    out.password = pass;
    if (m_store.Write(server, user, pass) != CredentialStore::Status::Ok)
      out.notice = NoticeOnce(kPasswordThisRunOnly);
    return out;
  }
  // Without a user there is no login: the store is not asked and no notice is given.
  if (user.empty()) return out;
  std::string stored;
  switch (m_store.Read(server, user, &stored)) {
    case CredentialStore::Status::Ok:
      out.password = stored;
      break;
    case CredentialStore::Status::NotFound:
      break;
    case CredentialStore::Status::Unavailable:
      out.notice = NoticeOnce(kPasswordUnavailable);
      break;
  }
  return out;
}

std::string PasswordKeeper::Save(const std::string& server, const std::string& user,
                                 const std::string& password) {
  const std::string s = Trim(server), u = Trim(user), p = Trim(password);
  // The result of Remove is ignored, and an empty password never gives a notice.
  if (p.empty()) {
    // Nothing to keep; a store that does not answer holds nothing of ours.
    m_store.Remove(s, u);
    return {};
  }
  if (m_store.Write(s, u, p) == CredentialStore::Status::Ok) return {};
  return NoticeOnce(kPasswordThisRunOnly);
}

LoadedMailSettings LoadMailSettings(const std::filesystem::path& workDir, PasswordKeeper& keeper,
                                    AppValues& values) {
  const std::filesystem::path file = workDir / kCfgTxt;
  LoadedMailSettings out;
  out.records = ReadCfgTxt(file);
  const CfgRecord last = LastCfgRecord(out.records);
  // Only the last record's password reaches the store; passwords in the other records are cleared
  // below without being kept.
  const PasswordKeeper::Startup startup = keeper.AtStartup(last);
  out.notice = startup.notice;

  bool anyPassword = false;
  for (CfgRecord& r : out.records) {
    if (!r.pass.empty()) anyPassword = true;
    r.pass.clear();
  }
  // A failed rewrite leaves the password in the file; the next start tries
  // again (writing the same password to the store twice is harmless).
  if (anyPassword) WriteCfgTxt(file, out.records);

  ApplyAccount(last, startup.password, values);
  return out;
}

SavedMailSettings SaveMailSettings(const std::filesystem::path& workDir,
                                   std::vector<CfgRecord> records, const CfgRecord& current,
                                   PasswordKeeper& keeper, AppValues& values) {
  SavedMailSettings out;
  out.notice = keeper.Save(current.server, current.user, current.pass);
  for (CfgRecord& r : records) r.pass.clear();
  out.written = WriteCfgTxt(workDir / kCfgTxt, records);
  // Trimmed just as Save stores it, so the shared values match the store.
  ApplyAccount(current, Trim(current.pass), values);
  return out;
}

}  // namespace cm::mail
