/*
 * Derives the proposed archive name from a date, and the backup folder from the program folder's
 * absolute, normalised path.
 */
#include "backup/backupnames.h"

#include <cstdio>

namespace cm::backup {

std::string ProposedArchiveName(const Date& today) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "BkL%02d%02d%04d.zip", today.day, today.month, today.year);
  return buf;
}

std::filesystem::path BackupFolderFor(const std::filesystem::path& programFolder) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(programFolder, ec);  // "." is the working folder
  if (ec) p = programFolder;
  p = p.lexically_normal();
  // Without this second step, the parent of "/x/Prog/" would be "/x/Prog", and the backup folder
  // would land inside the program folder.
  if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();  // "/x/Prog/" -> "/x/Prog"
  return p.parent_path() / kBackupFolderName;
}

}  // namespace cm::backup
