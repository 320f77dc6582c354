#pragma once
// The archive context: the operating-system layer, the clock, the lock retry
// policy and the tables this process has open. Windows share one Archive;
// tests make their own.

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "archive/clock.h"
#include "archive/dbf.h"
#include "archive/env.h"
#include "archive/status.h"

namespace cm {

class Table;

class Archive {
 public:
  // REQUIRES: env and clock outlive the archive.
  explicit Archive(Env* env = Env::Default(), const Clock* clock = &Clock::System());
  ~Archive();

  Env* env() const { return m_env; }
  const Clock& clock() const { return *m_clock; }

  // A lock not granted at once is tried again every retryMs for up to
  // timeoutMs, measured on the clock's MonotonicMillis (Env::SleepMillis
  // between attempts). The attempts are frequent (5 ms) rather than every half
  // second: another workstation appending without pause frees the header
  // lock only for microseconds between two appends, and rare attempts could
  // miss every one of those moments and give up while the table is merely busy.
  void SetLockRetry(int retryMs, int timeoutMs) { m_retryMs = retryMs; m_timeoutMs = timeoutMs; }
  int lockRetryMs() const { return m_retryMs; }
  int lockTimeoutMs() const { return m_timeoutMs; }

  // Opens the table at path, shared or exclusive, or returns the Table this
  // process already has open. A shared open fails (InUse) while anyone holds
  // the table exclusively; an exclusive open fails while anyone else has it open.
  Status OpenTable(const std::string& path, bool exclusive, std::shared_ptr<Table>* out);

  // Writes a new empty table (and its memo file when it has memo fields)
  // through a temporary file. Fails when the file is open anywhere.
  Status CreateTable(const std::string& path, const std::vector<FieldDef>& fields);
  // Writes a table with the given header layout and records through a
  // temporary file renamed over path. Fails when the file is open anywhere.
  Status WriteTableFile(const std::string& path, DbfHeader header, const std::vector<std::string>& records);

 private:
  Status CheckNotOpen(const std::string& path);
  Env* m_env;
  const Clock* m_clock;
  int m_retryMs = 5;
  int m_timeoutMs = 5000;
  std::map<std::string, std::weak_ptr<Table>> m_open;
};

}  // namespace cm
