#pragma once
// Restoring a backup archive written by the backup window, without widgets.
//
// Checking reads the whole archive before anything is written: every entry
// is read to its end (the deflate stream and its CRC checked), every name
// is a plain relative path ('/' between parts; no absolute path, drive,
// "..", ".", backslash or empty part), no entry is a link, no name comes
// twice, and the archive holds the archive folder's tables. A name that
// could reach outside the folder refuses the whole archive: a restore
// never writes anywhere but under its target.
//
// Restoring extracts into a folder built under a temporary name beside the
// target, opens every table of its archive folder (a table that does not
// open refuses the restore), and only then puts it in place:
//   - into a new folder: renamed to the target, which must not exist;
//   - in place of the current program folder: a safety copy of the current
//     folder is written first (a ZIP in the backup folder), the current
//     folder is renamed aside, the restored one renamed to its name, and the
//     one aside removed. Refused while another program or workstation has a
//     table of the current folder open exclusively or is writing it (the
//     same locks the backup takes).
// A failure at any step leaves the target as it was and no temporary folder.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive/status.h"

namespace cm::backup {

struct RestoreCheck {
  std::vector<std::string> entries;  // the files of the archive, in its order
  uint64_t bytes = 0;                // their size once extracted
  int tables = 0;                    // tables of the archive folder
};

// Whether an entry name is a plain relative path that stays inside the folder.
bool SafeEntryName(const std::string& name);

Status CheckBackupArchive(const std::filesystem::path& zip, RestoreCheck* out);

// Extracts the archive into target, which must not exist (its parent must).
Status RestoreIntoNewFolder(const std::filesystem::path& zip, const std::filesystem::path& target);

// Puts the archive's folder in place of programFolder, after a safety copy
// of it to safetyZip.
Status RestoreInPlace(const std::filesystem::path& zip, const std::filesystem::path& programFolder,
                      const std::filesystem::path& safetyZip);

}  // namespace cm::backup
