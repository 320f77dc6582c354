#pragma once
// Where backups go and what they are called.

#include <filesystem>
#include <string>

#include "archive/date.h"

namespace cm::backup {

// The backup folder's name; it sits beside the program folder.
inline constexpr const char* kBackupFolderName = "CorrimetaBackUp";

// "BkL" + day (2 digits) + month (2 digits) + year (4 digits) + ".zip":
// 5 March 2016 gives "BkL05032016.zip". REQUIRES: !today.empty().
std::string ProposedArchiveName(const Date& today);

// The folder CorrimetaBackUp next to `programFolder` (that is
// programFolder/../CorrimetaBackUp, made absolute against the
// working folder and lexically normal).
std::filesystem::path BackupFolderFor(const std::filesystem::path& programFolder);

}  // namespace cm::backup
