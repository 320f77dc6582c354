#pragma once
// An Env for kill tests: the process it runs in is killed (SIGKILL) part way
// through its writes, at a chosen byte, as a crash or a power cut ends a
// workstation in the middle of a write: between a record's bytes and its
// end-of-file mark, between the record and the header count, in the middle
// of a journal line. For a copy of the test process (RunInChild) only:
// nothing after the stop runs (no destructor, no unlock, no report); the
// system closes the files and drops the locks.
//
// Linux only, as the copies of the test process are.

#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <string_view>

#include "archive/env.h"

namespace cm::test {

class StoppingEnv : public Env {
 public:
  explicit StoppingEnv(Env* base = Env::Default()) : m_base(base) {}
  // Once `bytes` bytes have been written in all (every file, in the order of
  // the writes), the write that would pass that point puts only the bytes
  // before it and the process is killed; a write that ends exactly there
  // goes through and the process dies at the next write. -1: never.
  void StopAfter(long bytes) { m_budget = bytes; }
  // The same at one step of the writes to one file: the write number
  // `index` (from 0) to a file whose name ends with `name` puts only its
  // first `bytes` bytes (all of them when it has fewer) and the process is
  // killed, before the next write when the whole write went through.
  void StopAtWrite(std::string name, long index, long bytes) {
    m_name = std::move(name);
    m_index = index;
    m_bytes = bytes;
  }
  // Bytes written so far through this Env.
  long written() const { return m_written; }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(m_base->Open(path, mode, &f));
    const bool named = !m_name.empty() && path.size() >= m_name.size() &&
                       path.compare(path.size() - m_name.size(), m_name.size(), m_name) == 0;
    out->reset(new StoppingFile(std::move(f), this, named));
    return Status::OK();
  }
  Status Rename(const std::string& a, const std::string& b) override { return m_base->Rename(a, b); }
  bool RenameReplacesOpenFiles() const override { return m_base->RenameReplacesOpenFiles(); }
  Status SyncDir(const std::string& dir) override { return m_base->SyncDir(dir); }
  Status SyncFileSystem(const std::string& folder) override { return m_base->SyncFileSystem(folder); }
  Status Remove(const std::string& p) override { return m_base->Remove(p); }
  bool Exists(const std::string& p) override { return m_base->Exists(p); }
  std::string Canonical(const std::string& p) override { return m_base->Canonical(p); }
  void SleepMillis(int ms) override { m_base->SleepMillis(ms); }

 private:
  class StoppingFile : public File {
   public:
    StoppingFile(std::unique_ptr<File> f, StoppingEnv* env, bool named)
        : m_f(std::move(f)), m_env(env), m_named(named) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t off, std::string_view data) override {
      if (m_named && m_env->m_index >= 0 && m_env->m_seen++ == m_env->m_index) {
        const size_t fits = std::min(data.size(), static_cast<size_t>(std::max(0L, m_env->m_bytes)));
        if (fits > 0) (void)m_f->WriteAt(off, data.substr(0, fits));
        if (fits < data.size()) std::raise(SIGKILL);
        m_env->m_dieAtNextWrite = true;
        return Status::OK();
      }
      if (m_env->m_dieAtNextWrite) std::raise(SIGKILL);
      const long budget = m_env->m_budget;
      if (budget >= 0 && m_env->m_written + static_cast<long>(data.size()) > budget) {
        const size_t fits = static_cast<size_t>(budget > m_env->m_written ? budget - m_env->m_written : 0);
        if (fits > 0) (void)m_f->WriteAt(off, data.substr(0, fits));
        std::raise(SIGKILL);
      }
      m_env->m_written += static_cast<long>(data.size());
      return m_f->WriteAt(off, data);
    }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Info(FileInfo* i) override { return m_f->Info(i); }
    Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    Status Sync() override { return m_f->Sync(); }
    Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    Status Unlock(uint64_t o, uint64_t l) override { return m_f->Unlock(o, l); }

   private:
    std::unique_ptr<File> m_f;
    StoppingEnv* m_env;
    bool m_named;
  };

  Env* m_base;
  long m_budget = -1;
  long m_written = 0;
  std::string m_name;
  long m_index = -1, m_bytes = 0, m_seen = 0;
  bool m_dieAtNextWrite = false;
};

}  // namespace cm::test
