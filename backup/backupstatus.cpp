/*
 * Turns a BackupStatus into diagnostic text: the error kind's fixed name, then the path and the
 * reason.
 */
#include "backup/backupstatus.h"

namespace cm::backup {

const char* BackupErrorName(BackupError e) {
  switch (e) {
    case BackupError::kNone: return "ok";
    case BackupError::kListFailed: return "list failed";
    case BackupError::kCreateFailed: return "create failed";
    case BackupError::kOpenFailed: return "open failed";
    case BackupError::kHeldByOther: return "held by another program";
    case BackupError::kReadFailed: return "read failed";
    case BackupError::kWriteFailed: return "write failed";
    case BackupError::kCommitFailed: return "commit failed";
  }
  return "unknown";
}

// Each part is appended after ": " only when it is not empty: kOpenFailed with path "a.dbf" and no
// reason gives "open failed: a.dbf".
std::string BackupStatus::ToString() const {
  std::string s = BackupErrorName(error);
  if (!path.empty()) s += ": " + path;
  if (!reason.empty()) s += ": " + reason;
  return s;
}

}  // namespace cm::backup
