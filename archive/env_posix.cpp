/*
 * POSIX implementation of the operating-system layer: PosixEnv opens paths by mode into PosixFile
 * objects, which wrap one descriptor with pread/pwrite loops, fstat, fdatasync and
 * open-file-description byte-range locks. Every failure becomes a Status whose text joins an
 * Italian action, the path and strerror. The second half starts programs: StartProcess prepares
 * argv and the environment before fork, wires optional input and output pipes, and learns of a
 * failed exec through an error pipe. PosixChild then owns the pid and the parent's pipe ends, and
 * it reaps the child itself when the owner never waited.
 */
#include <errno.h>
#include <fcntl.h>
#if defined(__linux__)
#include <linux/sockios.h>
#endif
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#include <vector>

#include "archive/env.h"
#include "archive/process.h"

extern char** environ;

namespace cm {

namespace {

// Message as action, path, then the system's text for err, for example "Impossibile aprire" + path
// + the ENOENT text.
std::string ErrText(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + strerror(err);
}

// Owns the descriptor and closes it on destruction; the path is kept only for error messages.
class PosixFile : public File {
 public:
  PosixFile(int fd, std::string path) : m_fd(fd), m_path(std::move(path)) {}
  ~PosixFile() override { ::close(m_fd); }

  // pread neither uses nor moves the descriptor's shared offset, so reads at different offsets do
  // not disturb each other; short reads are repeated until n bytes arrive or the file ends. On an
  // error, *got still reports the bytes read so far.
  Status ReadAt(uint64_t off, size_t n, char* buf, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      ssize_t r = ::pread(m_fd, buf + done, n - done, static_cast<off_t>(off + done));
      if (r < 0) {
        if (errno == EINTR) continue;
        *got = done;
        return Status::IOError(ErrText("Errore di lettura", m_path, errno));
      }
      // Zero means end of file, the only case in which *got ends below n.
      if (r == 0) break;
      done += static_cast<size_t>(r);
    }
    *got = done;
    return Status::OK();
  }

  // A write that is interrupted or partial resumes at off + done, so data is written whole or an
  // error is returned.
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

  Status Info(FileInfo* info) override {
    struct stat st;
    if (::fstat(m_fd, &st) != 0) return Status::IOError(ErrText("Errore di lettura", m_path, errno));
    info->size = static_cast<uint64_t>(st.st_size);
    info->modified = static_cast<int64_t>(st.st_mtime);
    info->regular = S_ISREG(st.st_mode);
    // Only the owner's write bit counts; group and other bits are ignored here.
    info->readOnly = (st.st_mode & S_IWUSR) == 0;
    info->permissions = static_cast<uint32_t>(st.st_mode & 07777);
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

  // l_len 0 covers from off to any future end, as File::TryLock promises; a held conflicting lock
  // shows up as EAGAIN or EACCES.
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

  // Releases only the range given, so off and len must match the earlier TryLock.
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
    } else if (mode == OpenMode::kCreateNew) {
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    } else if (mode == OpenMode::kReadOnly) {
      // O_NONBLOCK: a name that has become a pipe must not hang the open.
      fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } else {
      fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
      // kReadWrite falls back to read only when writing is refused, so a read-only file still
      // opens and only its writes fail.
      if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    }
    if (fd < 0) {
      int err = errno;
      // A missing file is NotFound rather than IOError, so callers can tell absence from other
      // failures.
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

  // The folder's errno is saved before close, which could overwrite it.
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

  // Unlike SyncDir, every failure here is reported, including a file system that cannot flush.
  Status SyncFileSystem(const std::string& folder) override {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::IOError(ErrText("Impossibile aprire la cartella", folder, errno));
    int rc = ::syncfs(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0) return Status::IOError(ErrText("Scrittura su disco non riuscita in", folder, err));
    return Status::OK();
  }

  // A file that is already gone counts as removed, so cleanup after a failed write may call this
  // without checking.
  Status Remove(const std::string& path) override {
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
      return Status::IOError(ErrText("Impossibile cancellare", path, errno));
    return Status::OK();
  }

  // Any stat failure, a refused permission included, reads as absent.
  bool Exists(const std::string& path) override {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
  }

  // realpath resolves links, "." and ".."; when it fails, for example for a name that does not
  // exist yet, the path comes back unchanged.
  std::string Canonical(const std::string& path) override {
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) return buf;
    return path;
  }

  void SleepMillis(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
};

}  // namespace

// Built on first call and kept until the process exits.
Env* Env::Default() {
  static PosixEnv env;
  return &env;
}

long long CurrentProcessId() { return static_cast<long long>(::getpid()); }

// On Linux SIOCOUTQ gives the send-queue bytes not yet acknowledged; elsewhere, or for a negative
// socket or a failed ioctl, the answer is -1.
long long UnacknowledgedSocketBytes(long long socket) {
#if defined(__linux__)
  int queued = 0;
  if (socket >= 0 && ::ioctl(static_cast<int>(socket), SIOCOUTQ, &queued) == 0) return queued;
#else
  (void)socket;
#endif
  return -1;
}

// ------------------------------------------------------------------ processes

namespace {

std::string ErrnoText(const std::string& what, int err) { return what + ": " + strerror(err); }

// Sets *fd to -1 after closing, so a second call does nothing; the destructor and CloseInput may
// both call it.
void CloseFd(long long* fd) {
  if (*fd >= 0) ::close(static_cast<int>(*fd));
  *fd = -1;
}

// Loops over partial writes and retries on EINTR, so a full pipe makes it wait rather than write
// less.
Status WriteAll(int fd, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return Status::IOError(ErrnoText("Scrittura su pipe non riuscita", errno));
    }
    done += static_cast<size_t>(w);
  }
  return Status::OK();
}

// One read only: *got of 0 means every writer closed its end, and fewer than n bytes is normal for
// a pipe.
Status ReadSome(int fd, char* buf, size_t n, size_t* got) {
  *got = 0;
  for (;;) {
    const ssize_t r = ::read(fd, buf, n);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Status::IOError(ErrnoText("Lettura da pipe non riuscita", errno));
    }
    *got = static_cast<size_t>(r);
    return Status::OK();
  }
}

class PosixChild : public ChildProcess {
 public:
  // input and output are -1 when the child has no such pipe; the methods check that before using
  // them.
  PosixChild(pid_t pid, int input, int output) : m_pid(pid), m_input(input), m_output(output) {}
  // Input closes first, so a child waiting on its input sees the end; a child never waited for is
  // killed and reaped, so no zombie stays behind.
  ~PosixChild() override {
    CloseInput();
    CloseFd(&m_output);
    if (!m_waited) {
      ::kill(m_pid, SIGKILL);
      ChildExit ignored;
      (void)Wait(&ignored);
    }
  }

  long long Id() const override { return m_pid; }

  // The exit is read once and cached, so later calls return the same result; code is -1 when a
  // signal ended the child.
  Status Wait(ChildExit* exit) override {
    if (!m_waited) {
      int status = 0;
      while (::waitpid(m_pid, &status, 0) < 0) {
        if (errno != EINTR) return Status::IOError(ErrnoText("Attesa del processo non riuscita", errno));
      }
      m_waited = true;
      m_exit.exited = WIFEXITED(status);
      m_exit.killed = WIFSIGNALED(status);
      m_exit.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    *exit = m_exit;
    return Status::OK();
  }

  Status Kill() override {
    // After the reap the pid may belong to another process, so it is never signalled again; ESRCH
    // means the child has already ended.
    if (m_waited) return Status::OK();
    if (::kill(m_pid, SIGKILL) != 0 && errno != ESRCH)
      return Status::IOError(ErrnoText("Impossibile terminare il processo", errno));
    return Status::OK();
  }

  Status WriteInput(std::string_view data) override {
    if (m_input < 0) return Status::InvalidArgument("Il processo non ha un ingresso aperto");
    return WriteAll(static_cast<int>(m_input), data);
  }
  void CloseInput() override { CloseFd(&m_input); }
  Status ReadOutput(char* buf, size_t n, size_t* got) override {
    if (m_output < 0) return Status::InvalidArgument("Il processo non ha un'uscita letta");
    return ReadSome(static_cast<int>(m_output), buf, n, got);
  }

 private:
  pid_t m_pid;
  long long m_input, m_output;
  bool m_waited = false;
  ChildExit m_exit;
};

}  // namespace

// A failure is kept in m_status instead of being returned, since a constructor has no result.
Pipe::Pipe() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    m_status = Status::IOError(ErrnoText("Impossibile creare una pipe", errno));
    return;
  }
  m_read = fds[0];
  m_write = fds[1];
}

Pipe::~Pipe() {
  CloseReadEnd();
  CloseWriteEnd();
}

Status Pipe::Write(std::string_view data) {
  if (m_write < 0) return Status::InvalidArgument("Pipe chiusa in scrittura");
  return WriteAll(static_cast<int>(m_write), data);
}

Status Pipe::Read(char* buf, size_t n, size_t* got) {
  if (m_read < 0) {
    *got = 0;
    return Status::InvalidArgument("Pipe chiusa in lettura");
  }
  return ReadSome(static_cast<int>(m_read), buf, n, got);
}

void Pipe::CloseReadEnd() { CloseFd(&m_read); }
void Pipe::CloseWriteEnd() { CloseFd(&m_write); }

Status StartProcess(const ProcessOptions& options, std::unique_ptr<ChildProcess>* out) {
  if (options.argv.empty()) return Status::InvalidArgument("Nessun programma da avviare");
  // Everything the child needs is made before fork: after it, only calls
  // that are safe in a copy of a process with threads.
  std::vector<std::string> args = options.argv;
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> envStrings;
  // Inherited entries whose name is set in options.environment are dropped and appended later with
  // the new value: with PATH given, the inherited "PATH=..." is skipped and "PATH=" + value is
  // added at the end.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : options.environment)
      if (entry.size() > name.size() && entry.substr(0, name.size()) == name && entry[name.size()] == '=')
        replaced = true;
    if (!replaced) envStrings.emplace_back(entry);
  }
  for (const auto& [name, value] : options.environment) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& e : envStrings) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string dir = options.workingDir;

  // The error pipe always exists, while input and output pipes exist only when asked for;
  // O_CLOEXEC makes the child's exec close err[1] by itself.
  int in[2] = {-1, -1}, outp[2] = {-1, -1}, err[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {in[0], in[1], outp[0], outp[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
  };
  if ((options.pipeInput && ::pipe2(in, O_CLOEXEC) != 0) || (options.pipeOutput && ::pipe2(outp, O_CLOEXEC) != 0) ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    const int e = errno;
    closeAll();
    return Status::IOError(ErrnoText("Impossibile creare una pipe", e));
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int e = errno;
    closeAll();
    return Status::IOError(ErrnoText("Impossibile avviare " + options.argv[0], e));
  }
  if (pid == 0) {
    int input = in[0];
    // Without an input pipe, the child reads /dev/null and never waits on the terminal.
    if (!options.pipeInput) input = ::open("/dev/null", O_RDONLY);
    if (input >= 0) ::dup2(input, 0);
    // Standard output and standard error share one pipe, so the parent reads both in the order
    // they were written.
    if (options.pipeOutput) {
      ::dup2(outp[1], 1);
      ::dup2(outp[1], 2);
    }
    // A failed chdir skips the exec, and its errno is reported the same way as an exec failure.
    if (dir.empty() || ::chdir(dir.c_str()) == 0) ::execvpe(argv[0], argv.data(), envp.data());
    // The exec failed: the parent reads why on the error pipe (closed on a successful exec).
    const int e = errno;
    (void)!::write(err[1], &e, sizeof e);
    ::_exit(127);
  }
  // The parent closes the child's ends: reading output then sees the end when the child exits, and
  // the read below returns 0 once the exec succeeds.
  if (in[0] >= 0) ::close(in[0]);
  if (outp[1] >= 0) ::close(outp[1]);
  ::close(err[1]);
  int childErr = 0;
  ssize_t n;
  // Blocks until the exec closes the error pipe (0 bytes) or the child writes its errno there.
  while ((n = ::read(err[0], &childErr, sizeof childErr)) < 0 && errno == EINTR) {
  }
  ::close(err[0]);
  auto child = std::make_unique<PosixChild>(pid, in[1], outp[0]);
  // The exec failed: the child, which exits with 127, is reaped, and the errno it sent explains
  // the failure; the child object's destructor closes the pipes.
  if (n > 0) {
    ChildExit ignored;
    (void)child->Wait(&ignored);
    return Status::IOError(ErrnoText("Impossibile avviare " + options.argv[0], childErr));
  }
  *out = std::move(child);
  return Status::OK();
}

// Fork without exec: the child runs body on a copy of this process and exits with 0 when body
// returns true, 1 otherwise. _exit skips exit handlers and static destructors in the copy.
Status RunInChild(const std::function<bool()>& body, std::unique_ptr<ChildProcess>* out) {
  const pid_t pid = ::fork();
  if (pid < 0) return Status::IOError(ErrnoText("Impossibile creare un processo", errno));
  if (pid == 0) {
    const bool ok = body();
    ::_exit(ok ? 0 : 1);
  }
  *out = std::make_unique<PosixChild>(pid, -1, -1);
  return Status::OK();
}

// The arguments are copied as given, program name included.
std::vector<std::string> ProgramArguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

}  // namespace cm
