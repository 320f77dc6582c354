#pragma once
// The finish-line journal: one CSV file per race in the folder Giornale of
// the program folder (Giornale/Gara_<ID_GARA>.csv), beside the table and
// independent of it. Every arrival confirmed in the entry window, every
// correction and deletion made in its list, every score rewritten by a
// recomputation and every arrival put back from the journal adds one line
// holding the whole arrival as it is after that action. The line is on the
// disk (flushed) before the table is written, so an arrival the operator saw
// recorded can always be rebuilt, whatever happens to the table afterwards.
//
// The file is UTF-8 with a byte-order mark, fields separated by ';', lines
// ended by CR LF, so a spreadsheet opens it as it is. Texts holding ';' or
// '"' are quoted (quotes doubled); a line break inside a text is written as
// a blank; a text beginning with = + - @ or ' gets a leading ' so that no
// spreadsheet takes it for a formula (the reader removes it again).
//
// Several stations may record the same race over the shared folder: the
// race's finish-line lock (RaceJournal::Lock, a byte-range lock of the lock
// file Giornale/Giornale.lck at the race's identifier) is held while an
// arrival is checked, numbered, journalled and stored, so the journal and the
// table see the stations' actions one at a time and in the same order.
// Standard C++ over the engine's file layer.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/status.h"
#include "results/arrivo.h"

namespace cm {

enum class JournalAction {
  kArrivo,         // "Arrivo": recorded at the finish line
  kCorrezione,     // "Correzione": a value corrected in the list
  kPunteggio,      // "Punteggio": the score rewritten by a recomputation
  kCancellazione,  // "Cancellazione": deleted from the list
  kRipristino,     // "Ripristino": put back into the table from the journal
};

std::string_view JournalActionText(JournalAction a);

struct JournalLine {
  std::string data;  // "dd-mm-yyyy" of the action
  std::string ora;   // "HH:MM:SS" of the action
  JournalAction action = JournalAction::kArrivo;
  ArrivalRecord record;  // the arrival as it is after the action
  bool operator==(const JournalLine&) const = default;
};

// The journal's file name for a race: "Gara_<id>.csv".
std::string JournalFileName(long long idGara);
// The first line of every journal (the column names), without its line end.
std::string JournalHeader();
// One line of the file, without its line end.
std::string FormatJournalLine(const JournalLine& line);

struct JournalContents {
  std::vector<JournalLine> lines;  // in the order they were written
  int unreadable = 0;  // lines that are not journal lines (edited by hand, damaged)
};

// Parses the bytes of a journal file. A last line without its line end (cut
// by a crash while it was written) is not a line and is not counted.
JournalContents ParseJournal(std::string_view bytes);

class RaceJournal {
 public:
  // The journal of race idGara in folder. Waits for the lock as the archive
  // says for records (its retry, its timeout, its clock); the dates and times
  // of the lines come from the archive's clock.
  // REQUIRES: archive outlives the journal.
  RaceJournal(Archive& archive, std::string folder, long long idGara);
  ~RaceJournal();
  RaceJournal(const RaceJournal&) = delete;
  RaceJournal& operator=(const RaceJournal&) = delete;

  long long idGara() const { return m_idGara; }
  const std::string& path() const { return m_path; }
  Archive& archive() const { return m_archive; }

  // The race's finish-line lock, shared by every station and process.
  // LockConflict when another station keeps it past the timeout.
  Status Lock();
  void Unlock();
  bool locked() const { return m_locked; }

  // A line for the action on record, dated now.
  JournalLine Line(JournalAction action, const ArrivalRecord& record) const;

  // REQUIRES: Lock(). Appends the lines (creating the file with its header
  // when it is missing) and flushes them to the disk before returning.
  // *sizeBefore (optional) gets the file's size before them, for CutBack.
  // On failure the file is cut back to that size.
  Status Append(const std::vector<JournalLine>& lines, uint64_t* sizeBefore = nullptr);
  // REQUIRES: Lock(). Cuts the file back to size (the lines of an action
  // whose table write failed), flushed.
  Status CutBack(uint64_t size);

  // The race's arrivals still to be assigned (pending.h) live in a file of
  // their own beside the journal, written under the same lock.
  const std::string& pendingPath() const { return m_pendingPath; }
  // REQUIRES: Lock(). As Append, for lines already formatted (each ended
  // by CR LF) of the file at path, created with header when missing.
  Status AppendText(const std::string& path, std::string_view header, const std::string& lines,
                    uint64_t* sizeBefore = nullptr);
  // REQUIRES: Lock(). As CutBack, for the file at path.
  Status CutBackFile(const std::string& path, uint64_t size);

  // Every complete line of the file; NotFound when there is no journal.
  Status Read(JournalContents* out) const;

 private:
  Archive& m_archive;
  std::string m_folder;
  long long m_idGara;
  std::string m_path;
  std::string m_pendingPath;
  std::unique_ptr<File> m_lockFile;
  bool m_locked = false;
};

// The journal folder of a program folder: "<programDir>/Giornale".
std::string JournalFolder(std::string_view programDir);

// The pieces of the journal's file format, shared with the file of the
// arrivals still to be assigned: a text field as written (guarded, quoted)
// and read back, and every complete line of a file split into its fields.
std::string JournalTextField(std::string_view s);
std::string JournalUnguard(std::string s);
std::vector<std::vector<std::string>> JournalRecords(std::string_view bytes);
bool JournalInteger(std::string_view s, long long* out);

}  // namespace cm
