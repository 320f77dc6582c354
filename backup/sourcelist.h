#pragma once
// The list of files a backup copies: every file of the program folder and,
// recursively, of its subfolders. The list is taken once, before the archive
// is created, so an archive saved inside the program folder never contains
// itself, and the count shown to the user is the count written.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "backup/backupstatus.h"

namespace cm::backup {

struct SourceFile {
  std::filesystem::path path;  // the file on disk
  std::string entryName;       // path relative to the program folder, '/' between parts,
                               // the file name's bytes as on disk (UTF-8 on our systems)
  std::uint64_t size = 0;      // size when listed; the copy takes what is there when read
};

struct SourceList {
  std::vector<SourceFile> files;  // ordered by entryName (byte order)
  std::uint64_t totalBytes = 0;   // sum of the listed sizes
};

// Lists `folder` recursively into *out (replacing its contents).
// Taken: regular files, and symbolic links to regular files (their content).
// Left out: folders themselves (an empty folder adds nothing), links to
// folders (not followed, so a link cannot loop or leave the program folder),
// broken links and special files (a FIFO would block the copy).
// A folder that cannot be read fails the whole listing (kListFailed): a backup
// that silently skips a folder would look complete and is not.
BackupStatus ListSourceFiles(const std::filesystem::path& folder, SourceList* out);

}  // namespace cm::backup
