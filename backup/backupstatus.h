#pragma once
// The outcome of listing a program folder or writing its backup archive.
// Nothing in the backup code throws; every step that can fail returns a
// BackupStatus that the caller must look at. The window shows only "Backup
// non eseguito" to the user; the category, the path and the system error are
// there for tests and for whoever reads a diagnostic.

#include <string>

namespace cm::backup {

enum class BackupError {
  kNone,
  kListFailed,    // the program folder or one of its subfolders could not be listed
  kCreateFailed,  // the temporary archive could not be created beside the chosen name
  kOpenFailed,    // a listed file could not be opened (gone, no permission)
  kHeldByOther,   // a listed file is locked by another program (a table being written)
  kReadFailed,    // reading a listed file failed
  kWriteFailed,   // writing the archive failed (disk full, I/O error)
  kCommitFailed,  // the finished archive could not be flushed or renamed to the chosen name
};

struct BackupStatus {
  BackupError error = BackupError::kNone;
  std::string path;    // the file or folder concerned, empty when none
  std::string reason;  // why, in the system's words (or minizip's code), empty when none

  bool ok() const { return error == BackupError::kNone; }
  // "kind: path: reason", for diagnostics and test failure output.
  std::string ToString() const;

  static BackupStatus Ok() { return {}; }
  static BackupStatus Fail(BackupError e, std::string path, std::string reason) {
    return {e, std::move(path), std::move(reason)};
  }
};

const char* BackupErrorName(BackupError e);

}  // namespace cm::backup
