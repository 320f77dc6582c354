// What every operating-system layer shares: whole-file reads and the
// temporary-file-and-rename write, in terms of Env alone.

#include <atomic>
#include <cstdio>
#include <random>

#include "archive/env.h"

namespace cm {

namespace {

class UnflushedFile : public File {
 public:
  explicit UnflushedFile(std::unique_ptr<File> f) : m_f(std::move(f)) {}
  Status ReadAt(uint64_t off, size_t n, char* buf, size_t* got) override { return m_f->ReadAt(off, n, buf, got); }
  Status WriteAt(uint64_t off, std::string_view data) override { return m_f->WriteAt(off, data); }
  Status Size(uint64_t* size) override { return m_f->Size(size); }
  Status Info(FileInfo* info) override { return m_f->Info(info); }
  Status Truncate(uint64_t size) override { return m_f->Truncate(size); }
  Status Sync() override { return Status::OK(); }
  Status TryLock(uint64_t off, uint64_t len, bool exclusive) override { return m_f->TryLock(off, len, exclusive); }
  Status Unlock(uint64_t off, uint64_t len) override { return m_f->Unlock(off, len); }

 private:
  std::unique_ptr<File> m_f;
};

}  // namespace

Status UnflushedEnv::Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) {
  std::unique_ptr<File> f;
  CM_RETURN_IF_ERROR(m_base->Open(path, mode, &f));
  *out = std::make_unique<UnflushedFile>(std::move(f));
  return Status::OK();
}

Status CreateUniqueFile(Env* env, const std::string& prefix, const std::string& suffix, std::string* path,
                        std::unique_ptr<File>* out) {
  std::random_device random;
  Status st;
  // A name taken meanwhile by someone else is tried again with another
  // random part; any other refusal is the answer.
  for (int attempt = 0; attempt < 100; ++attempt) {
    char part[32];
    snprintf(part, sizeof part, "%08x%08x", random(), random());
    const std::string name = prefix + part + suffix;
    st = env->Open(name, Env::OpenMode::kCreateNew, out);
    if (st.ok()) {
      *path = name;
      return st;
    }
    if (!env->Exists(name)) return st;
  }
  return st;
}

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
