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

#include <algorithm>
#include <string>

#include "archive/env.h"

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

std::string ErrText(const std::string& what, const std::string& path, DWORD err) {
  wchar_t* text = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                 err, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = text ? Narrow(text) : "errore " + std::to_string(err);
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
    message.pop_back();
  return what + " " + path + ": " + message;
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
    const DWORD disposition = mode == OpenMode::kCreateTruncate ? CREATE_ALWAYS : OPEN_EXISTING;
    HANDLE h = CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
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

}  // namespace cm
