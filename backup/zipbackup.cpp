#include "backup/zipbackup.h"

#include "backup/zipstream.h"

#include <zlib.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <minizip/zip.h>

#include "archive/codepage.h"
#include "archive/env.h"
#include "archive/utf8path.h"

namespace cm::backup {

namespace fs = std::filesystem;

namespace {

// "Version made by": host 3 (Unix), so tools read the mode from the high
// 16 bits of the external attributes; ZIP version 6.3 (UTF-8 names).
constexpr uLong kVersionMadeBy = (3u << 8) | 63u;
constexpr uLong kFlagUtf8Name = 1u << 11;
constexpr uLong kDosReadOnly = 0x01;
// The Unix file type of a regular file, beside its permission bits.
constexpr std::uint32_t kUnixRegularFile = 0100000;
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
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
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

// The text of a minizip failure: the system's words when the failure was
// in our file, otherwise minizip's code.
std::string MinizipReason(int rc, const std::string& fileError) {
  if (!fileError.empty()) return fileError;
  return "minizip error " + std::to_string(rc);
}

// The archive being written under its temporary name. Unless Commit()
// succeeds, the destructor closes the archive and removes the file.
class TempArchive {
 public:
  explicit TempArchive(Env* env) : m_env(env) {}
  ~TempArchive() {
    if (m_zip) zipClose(m_zip, nullptr);
    m_file.reset();
    if (!m_tmp.empty()) (void)m_env->Remove(m_tmp);
  }

  BackupStatus Create(const fs::path& target) {
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Hidden and ending in ".part": a leftover after a crash is not taken for a backup.
    const std::string prefix = Utf8FromPath(dir) + "/." + Utf8FromPath(target.filename()) + ".";
    Status st = CreateUniqueFile(m_env, prefix, ".part", &m_tmp, &m_file);
    if (!st.ok()) return BackupStatus::Fail(BackupError::kCreateFailed, Utf8FromPath(target), st.message());
    m_stream.file = m_file.get();
    zlib_filefunc64_def io = ZipStreamFunctions(&m_stream);
    m_zip = zipOpen2_64(m_tmp.c_str(), APPEND_STATUS_CREATE, nullptr, &io);
    if (!m_zip)
      return BackupStatus::Fail(BackupError::kCreateFailed, m_tmp, MinizipReason(ZIP_ERRNO, m_stream.error));
    return BackupStatus::Ok();
  }

  zipFile zip() const { return m_zip; }
  const std::string& tmpPath() const { return m_tmp; }
  // Why the archive file failed, when it did: the system's words.
  const std::string& fileError() const { return m_stream.error; }

  // Writes the central directory, flushes the file to disk and renames it
  // to `target`, then flushes the folder so the rename itself is durable.
  BackupStatus Commit(const fs::path& target) {
    const int rc = zipClose(m_zip, nullptr);
    m_zip = nullptr;
    if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, m_tmp, MinizipReason(rc, m_stream.error));
    Status st = m_file->Sync();
    if (!st.ok()) return BackupStatus::Fail(BackupError::kCommitFailed, m_tmp, st.message());
    // Closed before the rename: Windows does not rename over or from a file held open.
    m_file.reset();
    st = m_env->Rename(m_tmp, Utf8FromPath(target));
    if (!st.ok()) return BackupStatus::Fail(BackupError::kCommitFailed, Utf8FromPath(target), st.message());
    m_tmp.clear();
    fs::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    (void)m_env->SyncDir(Utf8FromPath(dir));  // the archive is in place; a failure here changes nothing we can act on
    return BackupStatus::Ok();
  }

 private:
  Env* m_env;
  std::unique_ptr<File> m_file;
  ZipStream m_stream;
  zipFile m_zip = nullptr;
  std::string m_tmp;
};

// Copies one file into a new entry of `zip`, in pieces of kPieceBytes.
BackupStatus AddFile(Env* env, const TempArchive& archive, const SourceFile& file, std::vector<unsigned char>& buf,
                     std::uint64_t& bytesDone, const BackupProgress& progress) {
  const std::string path = Utf8FromPath(file.path);
  const std::string& tmpPath = archive.tmpPath();
  zipFile zip = archive.zip();
  std::unique_ptr<File> in;
  Status st = env->Open(path, Env::OpenMode::kReadOnly, &in);
  if (!st.ok()) return BackupStatus::Fail(BackupError::kOpenFailed, path, st.message());

  // A shared lock from byte 0 to the end and beyond: it covers the lock
  // bytes far past the end of a table too. Closing the file releases it.
  st = in->TryLock(0, 0, false);
  if (st.IsLockConflict()) return BackupStatus::Fail(BackupError::kHeldByOther, path, st.message());
  // No such locks on this file system: the copy could not be made safe.
  if (!st.ok()) return BackupStatus::Fail(BackupError::kOpenFailed, path, st.message());

  FileInfo info;
  st = in->Info(&info);
  if (!st.ok()) return BackupStatus::Fail(BackupError::kReadFailed, path, st.message());
  if (!info.regular) return BackupStatus::Fail(BackupError::kReadFailed, path, "non è un file ordinario");

  zip_fileinfo zi{};
  const std::time_t modified = static_cast<std::time_t>(info.modified);
  zi.tmz_date = DosTime(modified);
  zi.dosDate = 0;  // use tmz_date
  zi.internal_fa = 0;
  zi.external_fa = (static_cast<uLong>(kUnixRegularFile | (info.permissions & 07777)) << 16) |
                   (info.readOnly ? kDosReadOnly : 0);
  const std::string extra = ExtendedTimestamp(modified);
  const uLong flags = (!IsAscii(file.entryName) && IsValidUtf8(file.entryName)) ? kFlagUtf8Name : 0;
  const int zip64 = (info.size >= kZip64Threshold || file.size >= kZip64Threshold) ? 1 : 0;

  int rc = zipOpenNewFileInZip4_64(
      zip, file.entryName.c_str(), &zi,
      extra.empty() ? nullptr : extra.data(), static_cast<uInt>(extra.size()),
      extra.empty() ? nullptr : extra.data(), static_cast<uInt>(extra.size()),
      nullptr, Z_DEFLATED, kDeflateLevel, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
      nullptr, 0, kVersionMadeBy, flags, zip64);
  if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, MinizipReason(rc, archive.fileError()));

  for (std::uint64_t offset = 0;;) {
    size_t n = 0;
    st = in->ReadAt(offset, buf.size(), reinterpret_cast<char*>(buf.data()), &n);
    if (!st.ok()) return BackupStatus::Fail(BackupError::kReadFailed, path, st.message());
    if (n == 0) break;
    rc = zipWriteInFileInZip(zip, buf.data(), static_cast<unsigned>(n));
    if (rc < 0) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, MinizipReason(rc, archive.fileError()));
    offset += n;
    bytesDone += static_cast<std::uint64_t>(n);
    if (progress.bytesWritten) progress.bytesWritten(bytesDone);
    if (n < buf.size()) break;  // end of file
  }
  rc = zipCloseFileInZip(zip);
  if (rc != ZIP_OK) return BackupStatus::Fail(BackupError::kWriteFailed, tmpPath, MinizipReason(rc, archive.fileError()));
  return BackupStatus::Ok();
}

}  // namespace

BackupStatus WriteBackupArchive(const SourceList& list, const fs::path& target,
                                const BackupProgress& progress) {
  Env* env = Env::Default();
  TempArchive archive(env);
  if (BackupStatus st = archive.Create(target); !st.ok()) return st;

  std::vector<unsigned char> buf(kPieceBytes);
  std::uint64_t bytesDone = 0;
  for (std::size_t i = 0; i < list.files.size(); ++i) {
    if (progress.fileStarted) progress.fileStarted(i, list.files[i]);
    BackupStatus st = AddFile(env, archive, list.files[i], buf, bytesDone, progress);
    if (!st.ok()) return st;
  }
  return archive.Commit(target);
}

}  // namespace cm::backup
