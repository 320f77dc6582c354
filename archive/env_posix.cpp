#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "archive/env.h"

namespace cm {

namespace {

std::string ErrText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + strerror(err);
}

class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  ~PosixFile() override { ::close(m_fd); }

  Status ReadAt(uint64_t off, size_t n, char* buf, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(m_fd, buf + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return Status::IOError(ErrText("Errore di lettura", m_path, errno));
      }
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::OK();
  }

  Status WriteAt(uint64_t off, std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      ssize_t r = ::pwrite(m_fd, data.data() + done, data.size() - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        return Status::IOError(ErrText("Errore di scrittura", m_path, errno));
      }
      done += static_cast<size_t>(r);
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return Status::IOError(ErrText("Errore di lettura", m_path, errno));
    *size = static_cast<uint64_t>(st.st_size);
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    if (::ftruncate(m_fd, static_cast<off_t>(size)) != 0)
      return Status::IOError(ErrText("Errore di scrittura", m_path, errno));
    return Status::OK();
  }

  Status Sync() override {
    if (::fdatasync(m_fd) != 0) return Status::IOError(ErrText("Errore di scrittura", m_path, errno));
    return Status::OK();
  }

  Status TryLock(uint64_t off, uint64_t len, bool exclusive) override {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = exclusive ? F_WRLCK : F_RDLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    // Open-file-description locks belong to this descriptor, not to the
    // process, so closing another descriptor of the file never drops them.
    while (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EACCES)
        return Status::LockConflict("Record bloccato da altro utente: " + m_path);
      return Status::IOError(ErrText("Blocco non riuscito", m_path, errno));
    }
    return Status::OK();
  }

  Status Unlock(uint64_t off, uint64_t len) override {
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fl.l_start = static_cast<off_t>(off);
    fl.l_len = static_cast<off_t>(len);
    if (::fcntl(m_fd, F_OFD_SETLK, &fl) != 0)
      return Status::IOError(ErrText("Sblocco non riuscito", m_path, errno));
    return Status::OK();
  }

 private:
  int m_fd;
  std::string m_path;
};

class PosixEnv : public Env {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    int fd;
    if (mode == OpenMode::kCreateTruncate) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      if (err == ENOENT) return Status::NotFound("File non trovato: " + path);
      return Status::IOError(ErrText("Impossibile aprire", path, err));
    }
    out->reset(new PosixFile(fd, path));
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    if (::rename(from.c_str(), to.c_str()) != 0)
      return Status::IOError(ErrText("Impossibile rinominare", from, errno));
    return Status::OK();
  }

  Status SyncDir(const std::string& dir) override {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::IOError(ErrText("Impossibile aprire la cartella", dir, errno));
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // A file system that cannot flush a folder (some network shares) says
    // so with EINVAL; there is nothing more this program can do for it.
    if (rc != 0 && err != EINVAL && err != ENOTSUP && err != EROFS)
      return Status::IOError(ErrText("Errore di scrittura della cartella", dir, err));
    return Status::OK();
  }

  Status SyncFileSystem(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::IOError(ErrText("Impossibile aprire la cartella", folder, errno));
    int rc = ::syncfs(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return Status::IOError(ErrText("Scrittura su disco non riuscita in", folder, err));
    return Status::OK();
  }

  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Status::IOError(ErrText("Impossibile cancellare", path, errno));
    return Status::OK();
  }

  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  std::string Canonical(const std::string& path) override {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) return buf;
    return path;
  }

  void SleepMillis(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

long long CurrentProcessId() { return static_cast<long long>(::getpid()); }

}  // namespace cm
