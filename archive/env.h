#pragma once
// The small operating-system layer under the engine: random-access files with
// byte-range locks, renames, folder flushes and sleeps. Tests substitute an
// Env that fails writes or tears files. This header and archive/process.h
// are the only way the rest of the program reaches the operating system:
// only their two implementations (env_posix.cpp, env_win.cpp) include a
// system header.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/status.h"

namespace cm {

// What the system tells of an open file.
struct FileInfo {
  uint64_t size = 0;
  int64_t modified = 0;      // last modification, seconds since 1970-01-01 UTC
  bool regular = false;      // a plain file, not a folder, pipe or device
  bool readOnly = false;     // no write bit for its owner (Windows: the read-only attribute)
  uint32_t permissions = 0;  // Unix permission bits (07777); on Windows 0644, or 0444 when read-only
};

class File {
 public:
  virtual ~File() = default;
  // Reads up to n bytes at off into buf; *got is less than n only at the end of the file.
  virtual Status ReadAt(uint64_t off, size_t n, char* buf, size_t* got) = 0;
  virtual Status WriteAt(uint64_t off, std::string_view data) = 0;
  virtual Status Size(uint64_t* size) = 0;
  virtual Status Info(FileInfo* info) = 0;
  virtual Status Truncate(uint64_t size) = 0;
  // Makes every write so far durable (fdatasync).
  virtual Status Sync() = 0;
  // Tries once to take a byte-range lock shared with other processes:
  // LockConflict when another open file holds a conflicting lock. len 0
  // covers everything from off on, however far the file grows (also the
  // lock bytes far past its end); Unlock takes the same off and len.
  virtual Status TryLock(uint64_t off, uint64_t len, bool exclusive) = 0;
  virtual Status Unlock(uint64_t off, uint64_t len) = 0;
};

class Env {
 public:
  enum class OpenMode {
    kReadWrite,      // an existing file, read and write (read only when writing is refused)
    kCreateTruncate,  // create or empty the file, read and write
    kCreateNew,       // create a file that must not exist yet, read and write
    kReadOnly         // an existing name, read only; a pipe or device opens without
                      // waiting (look at Info().regular before reading it)
  };

  virtual ~Env() = default;
  virtual Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) = 0;
  virtual Status Rename(const std::string& from, const std::string& to) = 0;
  // Whether Rename may replace a file this process (or another) holds
  // open. Linux allows it; Windows keeps the name of an open file in use
  // until its last handle closes, so a table's own handle closes first.
  virtual bool RenameReplacesOpenFiles() const { return true; }
  // Makes the folder's entries durable (fsync of the folder), so a rename in
  // it survives a power cut. Every rename of a finished file over another
  // is followed by this. An Env that wraps another forwards it; the default
  // does nothing, for an Env whose user flushes the whole file system itself.
  virtual Status SyncDir(const std::string& dir) { return Status::OK(); }
  // Makes everything written to the file system that holds folder durable
  // at once (syncfs), for a program that writes many files and flushes
  // them together. Where the system offers no such flush, nothing is done.
  virtual Status SyncFileSystem(const std::string& folder) { return Status::OK(); }
  virtual Status Remove(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // A name that is the same for every path naming the same file.
  virtual std::string Canonical(const std::string& path) = 0;
  virtual void SleepMillis(int ms) = 0;

  // The real operating system. Lives for the whole process.
  static Env* Default();
};

// The files of a base Env with every flush left out (Sync and SyncDir do
// nothing): for files whose loss in a power cut costs nothing (a window's
// work tables) or that are flushed all together at the end (the installer).
class UnflushedEnv : public Env {
 public:
  explicit UnflushedEnv(Env* base = Env::Default()) : m_base(base) {}
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override;
  Status Rename(const std::string& from, const std::string& to) override { return m_base->Rename(from, to); }
  bool RenameReplacesOpenFiles() const override { return m_base->RenameReplacesOpenFiles(); }
  Status SyncDir(const std::string&) override { return Status::OK(); }
  Status SyncFileSystem(const std::string& folder) override { return m_base->SyncFileSystem(folder); }
  Status Remove(const std::string& path) override { return m_base->Remove(path); }
  bool Exists(const std::string& path) override { return m_base->Exists(path); }
  std::string Canonical(const std::string& path) override { return m_base->Canonical(path); }
  void SleepMillis(int ms) override { m_base->SleepMillis(ms); }

 private:
  Env* m_base;
};

// This process's identifier, as the operating system numbers processes.
long long CurrentProcessId();

// The bytes of a connected socket (a system socket handle) that the peer
// has not acknowledged yet, sent or still queued in this computer; -1 where
// the system does not tell. They shrink while a slow line drains them.
long long UnacknowledgedSocketBytes(long long socket);

// Creates and opens a new empty file named prefix + a random part + suffix,
// never one that existed before; *path is its name. For a temporary file
// beside its final name.
Status CreateUniqueFile(Env* env, const std::string& prefix, const std::string& suffix, std::string* path,
                        std::unique_ptr<File>* out);

// Reads a whole file into *out.
Status ReadWholeFile(Env* env, const std::string& path, std::string* out);
// Writes data to path through a temporary file in the same folder, flushed
// and renamed over path, so path holds either the old or the new contents;
// then the folder is flushed, so the new name survives a power cut.
Status WriteFileAtomically(Env* env, const std::string& path, std::string_view data);
// The folder that holds path ("." for a bare file name).
std::string FolderOf(const std::string& path);

}  // namespace cm
