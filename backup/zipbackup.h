#pragma once
// Writes the backup archive: one ZIP (PKWARE) file holding every listed file.
//
// Format: one entry per file, deflate at level 5, no password; the entry name
// is the file's path relative to the program folder with '/' between parts
// (what the ZIP format prescribes, so every unzip tool restores the folders),
// flagged UTF-8 when it is not plain ASCII; the entry carries the file's
// modification time (DOS local time, plus the UTC "extended timestamp" field
// that Info-ZIP tools restore exactly) and its attributes (the Unix mode in
// the high 16 bits, made by "Unix", and the DOS read-only bit). Entries come in
// the order of the list. Zip64 is used where a size needs it.
//
// Safety: the archive is written under a temporary name in the target's
// folder (created new, never over an existing name) and renamed over
// `target` only when every file was added and the data is flushed to
// disk. A failure removes the temporary file, so it leaves nothing that
// looks like a backup, and an older archive at `target` is kept as it was.
//
// Locks: before copying a file we take a shared (read) lock from byte 0 to
// the end and beyond (File::TryLock with length 0, no waiting: an
// open-file-description lock on Linux, LockFileEx on Windows) and hold it
// while copying. Our table engine write-locks byte 0x7FFFFFFE while a
// table is open exclusively and 1,000,000,000 + n while record n is written;
// either makes the read lock fail, and the file is then "held by another
// program" (kHeldByOther). While we hold the read lock, writers that use these
// locks wait, so the copy of a table is consistent.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "backup/backupstatus.h"
#include "backup/sourcelist.h"

namespace cm::backup {

inline constexpr std::size_t kPieceBytes = 262144;  // files are copied in pieces of 256 KiB
inline constexpr int kDeflateLevel = 5;

// Progress reports, called in the writer's thread. Either may be empty.
struct BackupProgress {
  // Before the file at `index` of the list is opened.
  std::function<void(std::size_t index, const SourceFile& file)> fileStarted;
  // After each piece of at most kPieceBytes was handed to the compressor:
  // the bytes of all files read so far (uncompressed).
  std::function<void(std::uint64_t bytesDone)> bytesWritten;
};

// Writes every file of `list` to a new archive and renames it to `target`
// (replacing a file of that name). The folder of `target` must exist.
// Returns the first failure; on failure `target` is untouched and no
// temporary file is left behind.
BackupStatus WriteBackupArchive(const SourceList& list, const std::filesystem::path& target,
                                const BackupProgress& progress = {});

}  // namespace cm::backup
