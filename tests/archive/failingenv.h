#pragma once
// An Env for fault tests: writes that fail after a byte budget, a log of
// every write, flush and rename in the order they happen, and hooks around
// renames where another workstation can act.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/env.h"

namespace cm::test {

// Lets the first `budget` bytes of writes through, then fails every write
// (the first failing write still puts its first bytes on disk, as a full disk does).
class FailingEnv : public Env {
 public:
  explicit FailingEnv(Env* base) : m_base(base) {}
  // once: only the write that exhausts the budget fails (a passing I/O
  // error); the writes after it go through again.
  void FailAfter(long bytes, bool once = false) {
    m_budget = bytes;
    m_once = once;
  }
  // A disk with room for `bytes` more bytes: a write that grows a file past
  // its end takes from that room, and once it is used up puts only what
  // fits and fails; a write within the file as it stands always goes
  // through, as a full disk still lets a file be rewritten in place. -1:
  // room without end.
  void DiskFullAfter(long bytes) { m_room = bytes; }
  // Folder flushes fail (IOError) while set.
  void FailSyncDir(bool fail) { m_failSyncDir = fail; }
  // What happened, one line each: "write FILE OFFSET LENGTH", "sync FILE",
  // "truncate FILE SIZE", "rename FROM TO", "syncdir FOLDER"; FILE is the
  // file name without its folder.
  const std::vector<std::string>& log() const { return m_log; }
  void ClearLog() { m_log.clear(); }
  // Run right before every rename and right after every rename that
  // succeeds (another workstation acting at the worst moment).
  void BeforeRename(std::function<void(const std::string& to)> f) { m_beforeRename = std::move(f); }
  void AfterRename(std::function<void(const std::string& to)> f) { m_afterRename = std::move(f); }

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(m_base->Open(path, mode, &f));
    out->reset(new FailingFile(std::move(f), this, path.substr(path.find_last_of('/') + 1)));
    return Status::OK();
  }
  bool RenameReplacesOpenFiles() const override { return m_base->RenameReplacesOpenFiles(); }
  Status Rename(const std::string& a, const std::string& b) override {
    if (m_beforeRename) m_beforeRename(b);
    Status st = m_base->Rename(a, b);
    if (st.ok()) m_log.push_back("rename " + a + " " + b);
    if (st.ok() && m_afterRename) m_afterRename(b);
    return st;
  }
  Status SyncDir(const std::string& dir) override {
    if (m_failSyncDir) return Status::IOError("cartella non scritta: " + dir);
    m_log.push_back("syncdir " + dir);
    return m_base->SyncDir(dir);
  }
  Status Remove(const std::string& p) override { return m_base->Remove(p); }
  bool Exists(const std::string& p) override { return m_base->Exists(p); }
  std::string Canonical(const std::string& p) override { return m_base->Canonical(p); }
  void SleepMillis(int) override {}

 private:
  class FailingFile : public File {
   public:
    FailingFile(std::unique_ptr<File> f, FailingEnv* env, std::string name)
        : m_f(std::move(f)), m_env(env), m_name(std::move(name)) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t off, std::string_view data) override {
      m_env->m_log.push_back("write " + m_name + " " + std::to_string(off) + " " + std::to_string(data.size()));
      if (m_env->m_room >= 0) {
        uint64_t size = 0;
        CM_RETURN_IF_ERROR(m_f->Size(&size));
        const uint64_t inPlace = size > off ? std::min<uint64_t>(size - off, data.size()) : 0;
        const uint64_t grows = data.size() - inPlace;
        if (grows > static_cast<uint64_t>(m_env->m_room)) {
          (void)m_f->WriteAt(off, data.substr(0, static_cast<size_t>(inPlace + m_env->m_room)));
          m_env->m_room = 0;
          return Status::IOError("disco pieno");
        }
        m_env->m_room -= static_cast<long>(grows);
      }
      if (m_env->m_budget < 0) return m_f->WriteAt(off, data);
      if (static_cast<long>(data.size()) <= m_env->m_budget) {
        m_env->m_budget -= static_cast<long>(data.size());
        return m_f->WriteAt(off, data);
      }
      (void)m_f->WriteAt(off, data.substr(0, static_cast<size_t>(m_env->m_budget)));
      m_env->m_budget = m_env->m_once ? -1 : 0;
      return Status::IOError("disco pieno");
    }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Info(FileInfo* i) override { return m_f->Info(i); }
    Status Truncate(uint64_t s) override {
      m_env->m_log.push_back("truncate " + m_name + " " + std::to_string(s));
      return m_f->Truncate(s);
    }
    Status Sync() override {
      m_env->m_log.push_back("sync " + m_name);
      return m_f->Sync();
    }
    Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    Status Unlock(uint64_t o, uint64_t l) override { return m_f->Unlock(o, l); }

   private:
    std::unique_ptr<File> m_f;
    FailingEnv* m_env;
    std::string m_name;
  };
  Env* m_base;
  long m_budget = -1;
  long m_room = -1;
  bool m_once = false;
  bool m_failSyncDir = false;
  std::vector<std::string> m_log;
  std::function<void(const std::string&)> m_beforeRename, m_afterRename;
};

}  // namespace cm::test
