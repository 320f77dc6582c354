// The operating-system layer on Windows: the same files, locks and renames
// as on Linux, so a Windows and a Linux workstation sharing a folder keep
// each other out of the same records.
//
// Paths are UTF-8 inside the program and wide on the system; long ones
// (260 characters and more) go through the "\\?\" form. Files are opened
// with sharing for read, write and delete, as every workstation holds the
// tables open at once. Byte-range locks are LockFileEx locks at the same
// offsets and lengths as the Linux ones; they belong to the handle, as
// open-file-description locks do on Linux.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <winsock2.h>
#include <mstcpip.h>
#include <shellapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/env.h"
#include "archive/process.h"

namespace cm {

namespace {

std::wstring Wide(const std::string& s) {
  if (s.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n);
  return out;
}

std::string Narrow(const std::wstring& s) {
  if (s.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), int(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The wide path the system takes: separators as '\', and the "\\?\" form
// for a path too long for the classic limit (it needs a full path).
std::wstring SystemPath(const std::string& path) {
  std::wstring w = Wide(path);
  for (auto& c : w)
    if (c == L'/') c = L'\\';
  if (w.size() < MAX_PATH - 12 || w.rfind(L"\\\\?\\", 0) == 0) return w;
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  full.resize(got);
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

// The system's own text for err.
std::string SystemMessage(DWORD err) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : "errore " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return message;
}

std::string ErrText(const std::string& what, const std::string& path, DWORD err) {
  return what + " " + path + ": " + SystemMessage(err);
}

// The final path of an existing file or folder, or empty.
std::wstring FinalName(const std::wstring& path) {
  HANDLE h = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return {};
  std::wstring buf(1024, L'\0');
  DWORD n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
  if (n >= buf.size()) {
    buf.resize(n + 1);
    n = GetFinalPathNameByHandleW(h, buf.data(), DWORD(buf.size()), FILE_NAME_NORMALIZED);
  }
  CloseHandle(h);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return buf;
}

bool IsMissing(DWORD err) { return err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND; }

// Windows counts file times in 100 ns steps from 1601-01-01 UTC.
int64_t UnixSeconds(const FILETIME& ft) {
  const uint64_t ticks = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return int64_t(ticks / 10000000u) - 11644473600LL;
}

// The length LockFileEx takes for a lock of len bytes at off: len 0 is
// everything from off to the largest offset there is.
uint64_t LockLength(uint64_t off, uint64_t len) { return len != 0 ? len : ~uint64_t(0) - off; }

OVERLAPPED At(uint64_t off) {
  OVERLAPPED ov = {};
  ov.Offset = DWORD(off & 0xFFFFFFFFu);
  ov.OffsetHigh = DWORD(off >> 32);
  return ov;
}

class WinFile : public File {
 public:
  WinFile(HANDLE h, std::string path) : m_h(h), m_path(std::move(path)) {}
  ~WinFile() override { CloseHandle(m_h); }

  Status ReadAt(uint64_t off, size_t n, char* buf, size_t* got) override {
    size_t done = 0;
    while (done < n) {
      OVERLAPPED ov = At(off + done);
      DWORD want = DWORD(std::min<size_t>(n - done, 1u << 30));
      DWORD r = 0;
      if (!ReadFile(m_h, buf + done, want, &r, &ov)) {
        const DWORD err = GetLastError();
        if (err == ERROR_HANDLE_EOF) break;
        *got = done;
        return Status::IOError(ErrText("Errore di lettura", m_path, err));
      }
      if (r == 0) break;
      done += r;
    }
    *got = done;
    return Status::OK();
  }

  Status WriteAt(uint64_t off, std::string_view data) override {
    size_t done = 0;
    while (done < data.size()) {
      OVERLAPPED ov = At(off + done);
      DWORD want = DWORD(std::min<size_t>(data.size() - done, 1u << 30));
      DWORD w = 0;
      if (!WriteFile(m_h, data.data() + done, want, &w, &ov))
        return Status::IOError(ErrText("Errore di scrittura", m_path, GetLastError()));
      done += w;
    }
    return Status::OK();
  }

  Status Size(uint64_t* size) override {
    LARGE_INTEGER li;
    if (!GetFileSizeEx(m_h, &li)) return Status::IOError(ErrText("Errore di lettura", m_path, GetLastError()));
    *size = uint64_t(li.QuadPart);
    return Status::OK();
  }

  Status Info(FileInfo* info) override {
    BY_HANDLE_FILE_INFORMATION fi;
    if (!GetFileInformationByHandle(m_h, &fi)) {
      const DWORD err = GetLastError();
      // A pipe or device has no such information: it is no regular file.
      if (GetFileType(m_h) != FILE_TYPE_DISK) {
        *info = FileInfo{};
        return Status::OK();
      }
      return Status::IOError(ErrText("Errore di lettura", m_path, err));
    }
    info->size = (uint64_t(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow;
    info->modified = UnixSeconds(fi.ftLastWriteTime);
    info->regular = GetFileType(m_h) == FILE_TYPE_DISK &&
                    (fi.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
    info->readOnly = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    info->permissions = info->readOnly ? 0444 : 0644;
    return Status::OK();
  }

  Status Truncate(uint64_t size) override {
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = LONGLONG(size);
    if (!SetFileInformationByHandle(m_h, FileEndOfFileInfo, &info, sizeof info))
      return Status::IOError(ErrText("Errore di scrittura", m_path, GetLastError()));
    return Status::OK();
  }

  Status Sync() override {
    if (!FlushFileBuffers(m_h)) {
      const DWORD err = GetLastError();
      // A handle opened for reading only (a read-only share) has nothing to flush.
      if (err != ERROR_ACCESS_DENIED) return Status::IOError(ErrText("Errore di scrittura", m_path, err));
    }
    return Status::OK();
  }

  Status TryLock(uint64_t off, uint64_t len, bool exclusive) override {
    OVERLAPPED ov = At(off);
    len = LockLength(off, len);
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (!LockFileEx(m_h, flags, 0, DWORD(len & 0xFFFFFFFFu), DWORD(len >> 32), &ov)) {
      const DWORD err = GetLastError();
      if (err == ERROR_LOCK_VIOLATION || err == ERROR_SHARING_VIOLATION || err == ERROR_IO_PENDING)
        return Status::LockConflict("Record bloccato da altro utente: " + m_path);
      return Status::IOError(ErrText("Blocco non riuscito", m_path, err));
    }
    return Status::OK();
  }

  Status Unlock(uint64_t off, uint64_t len) override {
    OVERLAPPED ov = At(off);
    len = LockLength(off, len);
    if (!UnlockFileEx(m_h, 0, DWORD(len & 0xFFFFFFFFu), DWORD(len >> 32), &ov))
      return Status::IOError(ErrText("Sblocco non riuscito", m_path, GetLastError()));
    return Status::OK();
  }

 private:
  HANDLE m_h;
  std::string m_path;
};

class WinEnv : public Env {
 public:
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    const std::wstring w = SystemPath(path);
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const DWORD disposition = mode == OpenMode::kCreateTruncate ? CREATE_ALWAYS
                              : mode == OpenMode::kCreateNew    ? CREATE_NEW
                                                                : OPEN_EXISTING;
    HANDLE h;
    if (mode == OpenMode::kReadOnly) {
      // Backup semantics: a folder opens too, and Info says it is no regular file.
      h = CreateFileW(w.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    } else {
      h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                      nullptr);
    }
    if (h == INVALID_HANDLE_VALUE && mode == OpenMode::kReadWrite && GetLastError() == ERROR_ACCESS_DENIED)
      h = CreateFileW(w.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD err = GetLastError();
      if (IsMissing(err)) return Status::NotFound("File non trovato: " + path);
      return Status::IOError(ErrText("Impossibile aprire", path, err));
    }
    out->reset(new WinFile(h, path));
    return Status::OK();
  }

  Status Rename(const std::string& from, const std::string& to) override {
    // Replaces the target in one step and returns once the rename is on
    // the disk. Windows refuses to replace a file another process holds
    // open without delete sharing: the caller is told and both files stay
    // whole.
    if (!MoveFileExW(SystemPath(from).c_str(), SystemPath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      return Status::IOError(ErrText("Impossibile rinominare", from, GetLastError()));
    return Status::OK();
  }

  bool RenameReplacesOpenFiles() const override { return false; }

  // MoveFileEx with write-through has already made the rename durable;
  // Windows offers no flush of a folder.
  Status SyncDir(const std::string&) override { return Status::OK(); }

  Status Remove(const std::string& path) override {
    if (!DeleteFileW(SystemPath(path).c_str())) {
      const DWORD err = GetLastError();
      if (!IsMissing(err)) return Status::IOError(ErrText("Impossibile cancellare", path, err));
    }
    return Status::OK();
  }

  bool Exists(const std::string& path) override {
    return GetFileAttributesW(SystemPath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  std::string Canonical(const std::string& path) override {
    // The file's final name from its handle; where the system cannot give
    // it, the full path with "." and ".." resolved. Letter case does not
    // tell files apart on Windows.
    std::wstring name = FinalName(SystemPath(path));
    if (name.empty()) {
      const std::wstring w = Wide(path);
      const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
      if (n == 0) return path;
      name.assign(n, L'\0');
      name.resize(GetFullPathNameW(w.c_str(), n, name.data(), nullptr));
      for (auto& c : name)
        if (c == L'/') c = L'\\';
    }
    if (name.rfind(L"\\\\?\\", 0) == 0) name = name.substr(4);
    CharUpperBuffW(name.data(), DWORD(name.size()));
    return Narrow(name);
  }

  void SleepMillis(int ms) override { Sleep(DWORD(ms < 0 ? 0 : ms)); }
};

}  // namespace

Env* Env::Default() {
  static WinEnv env;
  return &env;
}

long long CurrentProcessId() { return static_cast<long long>(GetCurrentProcessId()); }

long long UnacknowledgedSocketBytes(long long socket) {
#if defined(SIO_TCP_INFO)
  // What is sent and not acknowledged; what Winsock still buffers is not told.
  DWORD version = 0, returned = 0;
  TCP_INFO_v0 info{};
  if (WSAIoctl(static_cast<SOCKET>(socket), SIO_TCP_INFO, &version, sizeof version, &info, sizeof info, &returned,
               nullptr, nullptr) == 0)
    return static_cast<long long>(info.BytesInFlight);
#else
  (void)socket;
#endif
  return -1;
}

// ------------------------------------------------------------------ processes

namespace {

HANDLE AsHandle(long long h) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(h)); }
long long FromHandle(HANDLE h) { return static_cast<long long>(reinterpret_cast<intptr_t>(h)); }

void CloseEnd(long long* h) {
  if (*h != -1) CloseHandle(AsHandle(*h));
  *h = -1;
}

std::string SystemText(const std::string& what, DWORD err) { return what + ": " + SystemMessage(err); }

Status WriteAll(HANDLE h, std::string_view data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD w = 0;
    const DWORD want = DWORD(std::min<size_t>(data.size() - done, 1u << 30));
    if (!WriteFile(h, data.data() + done, want, &w, nullptr))
      return Status::IOError(SystemText("Scrittura su pipe non riuscita", GetLastError()));
    done += w;
  }
  return Status::OK();
}

Status ReadSome(HANDLE h, char* buf, size_t n, size_t* got) {
  *got = 0;
  DWORD r = 0;
  if (!ReadFile(h, buf, DWORD(std::min<size_t>(n, 1u << 30)), &r, nullptr)) {
    const DWORD err = GetLastError();
    if (err == ERROR_BROKEN_PIPE || err == ERROR_HANDLE_EOF) return Status::OK();  // every writer is gone
    return Status::IOError(SystemText("Lettura da pipe non riuscita", err));
  }
  *got = r;
  return Status::OK();
}

// One argument as the C runtime's command-line parser gives it back:
// quoted when it holds blanks or quotes, with the backslashes before a
// quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') out.append(2 * backslashes + 1, L'\\');
    else out.append(backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

// This process's environment with options' variables set, as the block
// CreateProcessW takes: "NAME=value" strings sorted by name, each ended by
// a null, the block by another.
std::wstring EnvironmentBlock(const std::vector<std::pair<std::string, std::string>>& set) {
  std::vector<std::wstring> entries;
  if (wchar_t* env = GetEnvironmentStringsW()) {
    for (const wchar_t* e = env; *e; e += wcslen(e) + 1) entries.emplace_back(e);
    FreeEnvironmentStringsW(env);
  }
  auto nameOf = [](const std::wstring& entry) {
    // Entries such as "=C:=C:\\" begin with '=': their name runs to the second one.
    const size_t eq = entry.find(L'=', 1);
    std::wstring name = entry.substr(0, eq);
    CharUpperBuffW(name.data(), DWORD(name.size()));
    return name;
  };
  for (const auto& [name, value] : set) {
    std::wstring n = Wide(name);
    CharUpperBuffW(n.data(), DWORD(n.size()));
    entries.erase(std::remove_if(entries.begin(), entries.end(), [&](const std::wstring& e) { return nameOf(e) == n; }),
                  entries.end());
    entries.push_back(Wide(name) + L"=" + Wide(value));
  }
  std::sort(entries.begin(), entries.end(),
            [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
  std::wstring block;
  for (const auto& e : entries) {
    block += e;
    block += L'\0';
  }
  block += L'\0';
  return block;
}

class WinChild : public ChildProcess {
 public:
  WinChild(HANDLE process, DWORD id, long long input, long long output)
      : m_process(process), m_id(id), m_input(input), m_output(output) {}
  ~WinChild() override {
    CloseInput();
    CloseEnd(&m_output);
    if (!m_waited) {
      TerminateProcess(m_process, 1);
      ChildExit ignored;
      (void)Wait(&ignored);
    }
    CloseHandle(m_process);
  }

  long long Id() const override { return m_id; }

  Status Wait(ChildExit* exit) override {
    if (!m_waited) {
      if (WaitForSingleObject(m_process, INFINITE) != WAIT_OBJECT_0)
        return Status::IOError(SystemText("Attesa del processo non riuscita", GetLastError()));
      DWORD code = 0;
      if (!GetExitCodeProcess(m_process, &code))
        return Status::IOError(SystemText("Attesa del processo non riuscita", GetLastError()));
      m_waited = true;
      m_exit.killed = m_killed;
      m_exit.exited = !m_killed;
      m_exit.code = m_killed ? -1 : int(code);
    }
    *exit = m_exit;
    return Status::OK();
  }

  Status Kill() override {
    if (m_waited) return Status::OK();
    if (!TerminateProcess(m_process, 1)) {
      const DWORD err = GetLastError();
      // Already ended by itself: nothing to kill.
      if (WaitForSingleObject(m_process, 0) == WAIT_OBJECT_0) return Status::OK();
      return Status::IOError(SystemText("Impossibile terminare il processo", err));
    }
    m_killed = true;
    return Status::OK();
  }

  Status WriteInput(std::string_view data) override {
    if (m_input == -1) return Status::InvalidArgument("Il processo non ha un ingresso aperto");
    return WriteAll(AsHandle(m_input), data);
  }
  void CloseInput() override { CloseEnd(&m_input); }
  Status ReadOutput(char* buf, size_t n, size_t* got) override {
    if (m_output == -1) return Status::InvalidArgument("Il processo non ha un'uscita letta");
    return ReadSome(AsHandle(m_output), buf, n, got);
  }

 private:
  HANDLE m_process;
  DWORD m_id;
  long long m_input, m_output;
  bool m_waited = false, m_killed = false;
  ChildExit m_exit;
};

// A pipe whose one end (childEnd: 0 reading, 1 writing) a child inherits.
bool InheritablePipe(HANDLE* read, HANDLE* write, int childEnd) {
  SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
  if (!CreatePipe(read, write, &sa, 0)) return false;
  SetHandleInformation(childEnd == 0 ? *write : *read, HANDLE_FLAG_INHERIT, 0);
  return true;
}

HANDLE InheritableCopy(HANDLE h) {
  HANDLE copy = nullptr;
  if (h == nullptr || h == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
    return nullptr;
  return copy;
}

}  // namespace

Pipe::Pipe() {
  HANDLE r = nullptr, w = nullptr;
  if (!CreatePipe(&r, &w, nullptr, 0)) {
    m_status = Status::IOError(SystemText("Impossibile creare una pipe", GetLastError()));
    return;
  }
  m_read = FromHandle(r);
  m_write = FromHandle(w);
}

Pipe::~Pipe() {
  CloseReadEnd();
  CloseWriteEnd();
}

Status Pipe::Write(std::string_view data) {
  if (m_write == -1) return Status::InvalidArgument("Pipe chiusa in scrittura");
  return WriteAll(AsHandle(m_write), data);
}

Status Pipe::Read(char* buf, size_t n, size_t* got) {
  if (m_read == -1) {
    *got = 0;
    return Status::InvalidArgument("Pipe chiusa in lettura");
  }
  return ReadSome(AsHandle(m_read), buf, n, got);
}

void Pipe::CloseReadEnd() { CloseEnd(&m_read); }
void Pipe::CloseWriteEnd() { CloseEnd(&m_write); }

Status StartProcess(const ProcessOptions& options, std::unique_ptr<ChildProcess>* out) {
  if (options.argv.empty()) return Status::InvalidArgument("Nessun programma da avviare");
  std::wstring commandLine;
  for (const auto& a : options.argv) {
    if (!commandLine.empty()) commandLine += L' ';
    commandLine += Quoted(Wide(a));
  }
  std::wstring environment;
  if (!options.environment.empty()) environment = EnvironmentBlock(options.environment);
  const std::wstring dir = Wide(options.workingDir);

  // The child's ends are inheritable copies; ours are not, so the child
  // never holds our end of its own pipe (its input would never end).
  HANDLE inRead = nullptr, inWrite = nullptr, outRead = nullptr, outWrite = nullptr, errWrite = nullptr;
  auto closeAll = [&] {
    for (HANDLE h : {inRead, inWrite, outRead, outWrite, errWrite})
      if (h) CloseHandle(h);
  };
  bool made = true;
  if (options.pipeInput) {
    made = InheritablePipe(&inRead, &inWrite, 0);
  } else {
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    inRead = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    if (inRead == INVALID_HANDLE_VALUE) inRead = nullptr;
  }
  if (made && options.pipeOutput) {
    made = InheritablePipe(&outRead, &outWrite, 1);
    if (made) errWrite = InheritableCopy(outWrite);
  } else if (made) {
    outWrite = InheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    errWrite = InheritableCopy(GetStdHandle(STD_ERROR_HANDLE));
  }
  if (!made) {
    const DWORD err = GetLastError();
    closeAll();
    return Status::IOError(SystemText("Impossibile creare una pipe", err));
  }

  STARTUPINFOW si = {};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = inRead;
  si.hStdOutput = outWrite;
  si.hStdError = errWrite;
  PROCESS_INFORMATION pi = {};
  const BOOL started =
      CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                     environment.empty() ? nullptr : environment.data(), dir.empty() ? nullptr : dir.c_str(), &si, &pi);
  const DWORD err = GetLastError();
  // The child holds its own copies now; ours would keep its pipes open.
  for (HANDLE* h : {&inRead, &outWrite, &errWrite}) {
    if (*h) CloseHandle(*h);
    *h = nullptr;
  }
  if (!started) {
    closeAll();
    return Status::IOError(SystemText("Impossibile avviare " + options.argv[0], err));
  }
  CloseHandle(pi.hThread);
  *out = std::make_unique<WinChild>(pi.hProcess, pi.dwProcessId, inWrite ? FromHandle(inWrite) : -1,
                                    outRead ? FromHandle(outRead) : -1);
  return Status::OK();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  int n = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
  if (!wide || n != argc) {  // not the command line main was given: take main's as they are
    if (wide) LocalFree(wide);
    return std::vector<std::string>(argv, argv + argc);
  }
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Narrow(wide[i]));
  LocalFree(wide);
  return out;
}

Status RunInChild(const std::function<bool()>&, std::unique_ptr<ChildProcess>*) {
  return Status::NotSupported("Windows non crea copie di un processo: avviare un programma (StartProcess)");
}

}  // namespace cm
