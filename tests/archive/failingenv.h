#pragma once
// An Env for fault tests: writes that fail after a byte budget, and hooks
// around renames where another workstation can act.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/env.h"

namespace cm::test {

// Lets the first `budget` bytes of writes through, then fails every write
// (the first failing write still puts its first bytes on disk, as a full disk does).
class FailingEnv : public Env {
 public:
  explicit FailingEnv(Env* base) : m_base(base) {}
  void FailAfter(long bytes) { m_budget = bytes; }
  // Run right before every rename and right after every rename that
  // succeeds (another workstation acting at the worst moment).
  void BeforeRename(std::function<void(const std::string& to)> f) { m_beforeRename = std::move(f); }
  void AfterRename(std::function<void(const std::string& to)> f) { m_afterRename = std::move(f); }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(m_base->Open(path, mode, &f));
    out->reset(new FailingFile(std::move(f), this));
    return Status::OK();
  }
  Status Rename(const std::string& a, const std::string& b) override {
    if (m_beforeRename) m_beforeRename(b);
    Status st = m_base->Rename(a, b);
    if (st.ok() && m_afterRename) m_afterRename(b);
    return st;
  }
  Status Remove(const std::string& p) override { return m_base->Remove(p); }
  bool Exists(const std::string& p) override { return m_base->Exists(p); }
  std::string Canonical(const std::string& p) override { return m_base->Canonical(p); }
  void SleepMillis(int) override {}

 private:
  class FailingFile : public File {
   public:
    FailingFile(std::unique_ptr<File> f, FailingEnv* env) : m_f(std::move(f)), m_env(env) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t off, std::string_view data) override {
      if (m_env->m_budget < 0) return m_f->WriteAt(off, data);
      if (static_cast<long>(data.size()) <= m_env->m_budget) {
        m_env->m_budget -= static_cast<long>(data.size());
        return m_f->WriteAt(off, data);
      }
      (void)m_f->WriteAt(off, data.substr(0, static_cast<size_t>(m_env->m_budget)));
      m_env->m_budget = 0;
      return Status::IOError("disco pieno");
    }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    Status Sync() override { return m_f->Sync(); }
    Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    Status Unlock(uint64_t o, uint64_t l) override { return m_f->Unlock(o, l); }

   private:
    std::unique_ptr<File> m_f;
    FailingEnv* m_env;
  };
  Env* m_base;
  long m_budget = -1;
  std::function<void(const std::string&)> m_beforeRename, m_afterRename;
};

}  // namespace cm::test
