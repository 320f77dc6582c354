#include "backup/zipbackup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <minizip/zip.h>

#include "archive/codepage.h"

namespace cm::backup {

namespace fs = std::filesystem;

namespace {

// "Version made by": host 3 (Unix), so tools read the mode from the high
// 16 bits of the external attributes; ZIP version 6.3 (UTF-8 names).
constexpr uLong kVersionMadeBy = (3u << 8) | 63u;
constexpr uLong kFlagUtf8Name = 1u << 11;
constexpr uLong kDosReadOnly = 0x01;
// Above this size an entry gets Zip64 fields (deflate can make incompressible
// data slightly larger, so stay well below 4 GiB).
constexpr std::uint64_t kZip64Threshold = 0xF0000000u;

bool IsAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c >= 0x80) return false;
  return true;
}

// The DOS date fields minizip encodes: local time, years 1980..2107.
tm_zip DosTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  tm_zip z{};
  const int year = tm.tm_year + 1900;
  if (year < 1980) {
    z.tm_year = 1980; z.tm_mon = 0; z.tm_mday = 1;  // the earliest time a ZIP can hold
  } else if (year > 2107) {
    z.tm_year = 2107; z.tm_mon = 11; z.tm_mday = 31; z.tm_hour = 23; z.tm_min = 59; z.tm_sec = 58;
  } else {
    z.tm_year = static_cast<uInt>(year);
    z.tm_mon = static_cast<uInt>(tm.tm_mon);
    z.tm_mday = static_cast<uInt>(tm.tm_mday);
    z.tm_hour = static_cast<uInt>(tm.tm_hour);
    z.tm_min = static_cast<uInt>(tm.tm_min);
    z.tm_sec = static_cast<uInt>(tm.tm_sec);
  }
  return z;
}

// Info-ZIP "extended timestamp" extra field (0x5455) with the modification
// time in UTC seconds; the same 9 bytes serve the local and central headers
// when only the modification time is given. Empty when the time does not fit
// its signed 32 bits.
std::string ExtendedTimestamp(std::time_t t) {
  if (t < 0 || t > 0x7FFFFFFF) return {};
  const auto u = static_cast<std::uint32_t>(t);
  std::string x;
  x += '\x55'; x += '\x54';  // tag "UT"
  x += '\x05'; x += '\x00';  // data size
  x += '\x01';               // flags: modification time present
  for (int k = 0; k < 4; ++k) x += static_cast<char>((u >> (8 * k)) & 0xFF);
  return x;
}

ssize_t ReadFull(int fd, unsigned char* buf, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    const ssize_t n = ::read(fd, buf + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// A descriptor closed on every way out; closing it drops our OFD lock.
class Fd {
 public:
  explicit Fd(int fd) : m_fd(fd) {}
  ~Fd() { if (m_fd >= 0) ::close(m_fd); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// The archive being written under its temporary name. Unless Commit()
// succeeds, the destructor closes the archive and removes the file.
class TempArchive {
 public:
  ~TempArchive() {
    if (m_zip) zipClose(m_zip, nullptr);
    if (!m_tmp.empty()) ::unlink(m_tmp.c_str());
  }

  BackupStatus Create(const fs::path& target) {
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden and ending in ".part": a leftover after a crash is not taken for a backup.
    std::string pattern = (dir / ("." + target.filename().string() + ".XXXXXX.part")).string();
    const int fd = ::mkstemps(pattern.data(), 5);
    if (fd < 0) return BackupStatus::Fail(BackupError::kCreateFailed, target.string(), errno);
    m_tmp = pattern;
    ::fchmod(fd, 0644);  // mkstemp's 0600 would make the archive private to its creator
    ::close(fd);
    m_zip = zipOpen64(m_tmp.c_str(), APPEND_STATUS_CREATE);
    if (!m_zip) return BackupStatus::Fail(BackupError::kCreateFailed, m_tmp, errno ? errno : EIO);
    return BackupStatus::Ok();
  }

  zipFile zip() const { return m_zip; }
  const std::string& tmpPath() const { return m_tmp; }

  // Writes the central directory, flushes the file to disk and renames it
  // to `target`, then flushes the folder so the rename itself is durable.
  BackupStatus Commit(const fs::path& target) {
    const int rc = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, m_tmp, rc);
    {
      Fd fd(::open(m_tmp.c_str(), O_RDONLY | O_CLOEXEC));
      if (fd.get() < 0 || ::fsync(fd.get()) != 0)
        return BackupStatus::Fail(BackupError::kCommitFailed, m_tmp, errno);
    }
    if (::rename(m_tmp.c_str(), target.c_str()) != 0)
      return BackupStatus::Fail(BackupError::kCommitFailed, target.string(), errno);
    m_tmp.clear();
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    Fd dfd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.get() >= 0) ::fsync(dfd.get());  // the archive is in place; a failure here changes nothing we can act on
    return BackupStatus::Ok();
  }

 private:
  zipFile m_zip = nullptr;
  std::string m_tmp;
};

// Copies one file into a new entry of `zip`, in pieces of kPieceBytes.
BackupStatus AddFile(zipFile zip, const std::string& tmpPath, const SourceFile& file,
                     std::vector<unsigned char>& buf, std::uint64_t& bytesDone,
                     const BackupProgress& progress) {
  const std::string path = file.path.string();
  // O_NONBLOCK: if the name has meanwhile become a FIFO, open must not hang.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return BackupStatus::Fail(BackupError::kOpenFailed, path, errno);

  struct flock lk {};
  lk.l_type = F_RDLCK;
  lk.l_whence = SEEK_SET;
  lk.l_start = 0;
  lk.l_len = 0;  // to the end of the file and beyond: covers the lock bytes far past it
  if (::fcntl(fd.get(), F_OFD_SETLK, &lk) != 0) {
    const int e = errno;
    if (e == EAGAIN || e == EACCES) return BackupStatus::Fail(BackupError::kHeldByOther, path, e);
    // No OFD locks on this file system: the copy could not be made safe.
    return BackupStatus::Fail(BackupError::kOpenFailed, path, e);
  }

  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return BackupStatus::Fail(BackupError::kReadFailed, path, errno);
  if (!S_ISREG(st.st_mode)) return BackupStatus::Fail(BackupError::kReadFailed, path, EINVAL);

  zip_fileinfo zi{};
  zi.tmz_date = DosTime(st.st_mtime);
  zi.dosDate = 0;  // use tmz_date
  zi.internal_fa = 0;
  zi.external_fa = (static_cast<uLong>(st.st_mode & 0xFFFF) << 16) |
                   ((st.st_mode & S_IWUSR) ? 0 : kDosReadOnly);
  const std::string extra = ExtendedTimestamp(st.st_mtime);
  const uLong flags = (!IsAscii(file.entryName) && IsValidUtf8(file.entryName)) ? kFlagUtf8Name : 0;
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  const int zip64 = (size >= kZip64Threshold || file.size >= kZip64Threshold) ? 1 : 0;

  int rc = zipOpenNewFileInZip4_64(
      zip, file.entryName.c_str(), &zi,
      extra.empty() ? nullptr : extra.data(), static_cast<uInt>(extra.size()),
      extra.empty() ? nullptr : extra.data(), static_cast<uInt>(extra.size()),
      nullptr, Z_DEFLATED, kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
      nullptr, 0, kVersionMadeBy, flags, zip64);
  if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, rc);

  for (;;) {
    const ssize_t n = ReadFull(fd.get(), buf.data(), buf.size());
    if (n < 0) return BackupStatus::Fail(BackupError::kReadFailed, path, errno);
    if (n == 0) break;
    rc = zipWriteInFileInZip(zip, buf.data(), static_cast<unsigned>(n));
    if (rc < 0) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, rc == Z_ERRNO ? errno : rc);
    bytesDone += static_cast<std::uint64_t>(n);
    if (progress.bytesWritten) progress.bytesWritten(bytesDone);
    if (static_cast<std::size_t>(n) < buf.size()) break;  // end of file
  }
  rc = zipCloseFileInZip(zip);
  if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, rc == Z_ERRNO ? errno : rc);
  return BackupStatus::Ok();
}

}  // namespace

BackupStatus WriteBackupArchive(const SourceList& list, const fs::path& target,
                                const BackupProgress& progress) {
  TempArchive archive;
  if (BackupStatus st = archive.Create(target); !st.ok()) return st;

  std::vector<unsigned char> buf(kPieceBytes);
  std::uint64_t bytesDone = 0;
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    if (progress.fileStarted) progress.fileStarted(i, list.files[i]);
    BackupStatus st = AddFile(archive.zip(), archive.tmpPath(), list.files[i], buf, bytesDone, progress);
    if (!st.ok()) return st;
  }
  return archive.Commit(target);
}

}  // namespace cm::backup
