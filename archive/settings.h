#pragma once
// The settings file Corrimeta.Ini: sections of key=value lines. Section and
// key names match without regard to letter case. Every read goes to the
// file; every write reaches the file at once (through a temporary file and a
// rename, so a crash never leaves half a file).

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "archive/env.h"
#include "archive/status.h"

namespace cm {

class Settings {
 public:
  // REQUIRES: env outlives the settings object.
  explicit Settings(std::string path, Env* env = Env::Default());

  const std::string& path() const { return m_path; }

  // The key's value as written; false when the file, section or key is missing.
  bool ReadRaw(std::string_view section, std::string_view key, std::string* value) const;
  // Number: the leading digits of the value (0 when there are none); def when missing.
  long long ReadNumber(std::string_view section, std::string_view key, long long def) const;
  // Logical: true when the upper-cased value is contained in ".T." (so .T., T,
  // "." and "" read true); def when missing.
  bool ReadLogical(std::string_view section, std::string_view key, bool def) const;
  std::string ReadText(std::string_view section, std::string_view key, std::string_view def) const;

  // Replaces the key's value where it stands, or adds the key at the end of
  // its section (creating the section and the file when missing); every
  // other line is kept as it was.
  Status WriteText(std::string_view section, std::string_view key, std::string_view value);
  Status WriteNumber(std::string_view section, std::string_view key, long long value);
  Status WriteLogical(std::string_view section, std::string_view key, bool value);

  // The lock that serialises identifier issuing between workstations:
  // a byte-range lock on a lock file beside the settings file, retried
  // every retryMs for up to timeoutMs.
  Status LockCounters(int retryMs = 5, int timeoutMs = 5000);
  void UnlockCounters();

 private:
  std::string m_path;
  Env* m_env;
  std::unique_ptr<File> m_lockFile;
};

// A window's working copy of one identifier counter of section CODICI.
//
// A single workstation with a sound file gets exactly counter + 1,
// consecutive within one opening, 2 for the first record when the key is
// missing. Issuing also locks the settings file, rereads the counter and never
// issues an identifier at or below the highest already in the table, so two
// workstations, a deleted settings file or a damaged counter cannot hand out
// an identifier that exists.
class IdCounter {
 public:
  // Reads the counter now (default 1). REQUIRES: settings outlives the counter.
  IdCounter(Settings& settings, std::string key);

  const std::string& key() const { return m_key; }
  // The working copy: the last identifier issued (or read).
  long long last() const { return m_last; }
  // Rereads the working copy from the file.
  void Reload();
  // Issues the next identifier into *id and writes it back as the counter.
  // highestInTable: the largest identifier already stored (0 for none).
  Status Issue(long long highestInTable, long long* id);
  // Issues count consecutive identifiers at once, the same way, with one
  // write of the counter: *first gets the lowest, the counter the highest.
  // REQUIRES: count >= 1.
  Status IssueRange(long long highestInTable, long long count, long long* first);
  // Writes the working copy as the counter.
  Status WriteBack();

 private:
  Settings& m_settings;
  std::string m_key;
  long long m_last;
};

inline constexpr std::string_view kCodici = "CODICI";

}  // namespace cm
