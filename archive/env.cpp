// What every operating-system layer shares: whole-file reads and the
// temporary-file-and-rename write, in terms of Env alone.

#include <atomic>
#include <cstdio>
#include <random>

#include "archive/env.h"

namespace cm {

Status ReadWholeFile(Env* env, const std::string& path, std::string* out) {
  std::unique_ptr<File> f;
  CM_RETURN_IF_ERROR(env->Open(path, Env::OpenMode::kReadWrite, &f));
  uint64_t size = 0;
  CM_RETURN_IF_ERROR(f->Size(&size));
  out->resize(size);
  size_t got = 0;
  CM_RETURN_IF_ERROR(f->ReadAt(0, size, out->data(), &got));
  out->resize(got);
  return Status::OK();
}

Status WriteFileAtomically(Env* env, const std::string& path, std::string_view data) {
  // A temporary name of this write alone: two workstations writing the same
  // file at once must not truncate or remove each other's new file.
  // A random token drawn once per process stands in for the process id,
  // which each operating system spells its own way.
  static const unsigned long long process = (static_cast<unsigned long long>(std::random_device{}()) << 32) ^
                                            std::random_device{}();
  static std::atomic<unsigned> serial{0};
  char unique[64];
  snprintf(unique, sizeof unique, ".tmp~%llx-%u-%u", process, std::random_device{}(), serial++);
  std::string tmp = path + unique;
  {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(env->Open(tmp, Env::OpenMode::kCreateTruncate, &f));
    Status st = f->WriteAt(0, data);
    if (st.ok()) st = f->Sync();
    if (!st.ok()) {
      f.reset();
      (void)env->Remove(tmp);
      return st;
    }
  }
  Status st = env->Rename(tmp, path);
  if (!st.ok()) {
    (void)env->Remove(tmp);
    return st;
  }
  return env->SyncDir(FolderOf(path));
}

std::string FolderOf(const std::string& path) {
#ifdef _WIN32
  size_t slash = path.find_last_of("/\\");
#else
  size_t slash = path.find_last_of('/');
#endif
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace cm
