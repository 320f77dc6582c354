#pragma once
// What the backup tests share: a scratch folder, a small program folder built
// in code, a second process that holds a lock, the outside checkers (unzip and
// Python's zipfile) run as child processes.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/process.h"

namespace cm::backup::test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder (under Wine, Linux's
// /tmp as drive Z: sees it, so the outside checkers find it too), removed
// with everything in it when the object dies.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return m_path; }

 private:
  fs::path m_path;
};

void WriteBytes(const fs::path& p, const std::string& bytes);  // creates parent folders
std::string ReadBytes(const fs::path& p);
// Deterministic bytes: text that compresses like table records, or noise
// that does not compress (like a photo).
std::string TableLikeText(std::size_t size, unsigned seed);
std::string NoiseBytes(std::size_t size, unsigned seed);
// Seconds since the epoch of a local date and time.
std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second);
void SetMtime(const fs::path& p, std::time_t t);

struct FixtureFile {
  std::string rel;      // path relative to the program folder, '/' separated
  std::string content;
  std::time_t mtime;
  unsigned mode;        // permission bits
};

// A small program folder in `root` (created): tables, settings, a template,
// a read-only file, an accented file name, an empty file, a file of exactly
// two pieces, a photo larger than three pieces, and empty folders (one of
// them nested). Returns the files written; the empty folders are in
// EmptyFolders().
std::vector<FixtureFile> MakeProgramFolder(const fs::path& root);
std::vector<std::string> EmptyFolders();

// A path as the outside checkers (unzip, Python, mkfifo) name it. They are
// the Linux programs also when the tests run under Wine, which shows the
// Linux root as drive Z: ("Z:\\tmp\\x" is "/tmp/x"); elsewhere the path as it is.
std::string OutsidePath(const fs::path& p);

struct RunResult {
  int exitCode = -1;   // -1 when the program could not be run or did not exit normally
  std::string output;  // stdout and stderr together
};
// Runs argv[0] (searched on PATH; under Wine, the Linux program) with the
// other arguments, in `cwd` when given, with LC_ALL=C.UTF-8 so file names
// pass through as UTF-8. Paths among the arguments go through OutsidePath.
RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd = {});

// One line of zipcheck.py: the archive as Python's zipfile reads it.
struct ZipRow {
  std::string name;
  std::uint64_t size = 0;
  std::string crc, diskCrc;
  int method = -1;
  std::string dateTime;  // "yyyy-mm-dd hh:mm:ss", the DOS fields
  unsigned unixMode = 0;
  unsigned dosAttr = 0;
  unsigned flags = 0;
  std::string content;   // same / differs / missing
  std::uint64_t compressedSize = 0;
  long long level5Size = -1;
};
// Runs zipcheck.py over `archive`; entries in archive order. Fails the
// current test (and returns what it got) when Python reports an error.
std::vector<ZipRow> ReadWithPython(const fs::path& archive, const fs::path& programFolder);

// The DOS date and time a ZIP stores for `t`: local time, even seconds.
std::string DosDateTime(std::time_t t);

// The regular files under `root`, relative with '/', and their contents.
std::map<std::string, std::string> FilesUnder(const fs::path& root);
// Every name (files and folders) directly in `dir`.
std::vector<std::string> NamesIn(const fs::path& dir);

// Another process (the program lock_holder) that opens a file
// read-write and takes a lock on it through the operating-system layer, as
// another copy of the program does on a table, and keeps it until this
// object dies.
class LockHolder {
 public:
  // len 0: from start to the end and beyond. Returns null if the process
  // could not start; otherwise granted() says whether the lock was obtained.
  static std::unique_ptr<LockHolder> Start(const fs::path& file, bool exclusive, std::uint64_t start,
                                           std::uint64_t len);
  ~LockHolder();
  bool granted() const { return m_granted; }

 private:
  LockHolder() = default;
  std::unique_ptr<ChildProcess> m_process;  // its input closed lets it exit
  bool m_granted = false;
};

// Offsets our table engine locks (the Clipper scheme).
inline constexpr std::uint64_t kExclusiveOpenByte = 0x7FFFFFFE;
inline constexpr std::uint64_t kRecordLockBase = 1000000000;

}  // namespace cm::backup::test
