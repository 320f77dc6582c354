// Reads arbitrary bytes as a finish-line journal (a file a spreadsheet may
// have edited); what it reads must write and read back the same.
#include <string>

#include "results/journal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const cm::JournalContents first = cm::ParseJournal(bytes);
  // Written as the journal writes a file: byte-order mark and header first.
  std::string written = "\xEF\xBB\xBF" + cm::JournalHeader() + "\r\n";
  for (const auto& l : first.lines) written += cm::FormatJournalLine(l) + "\r\n";
  const cm::JournalContents again = cm::ParseJournal(written);
  if (again.unreadable != 0 || again.lines.size() != first.lines.size()) __builtin_trap();
  std::string rewritten = "\xEF\xBB\xBF" + cm::JournalHeader() + "\r\n";
  for (const auto& l : again.lines) rewritten += cm::FormatJournalLine(l) + "\r\n";
  if (rewritten != written) __builtin_trap();
  return 0;
}
