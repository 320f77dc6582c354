#pragma once
// The reads of a chip-timing system, as its software exports them: a text
// file with one read per line holding the tag's code (or the bib), the
// time of day of the read and often the reader or antenna that made it.
// Makers differ in the separator, the order of the columns, header lines
// and the form of the time ("10:01:02", "10:01:02.345", "2026-05-17
// 10:01:02,3"), so the file is read with a format the user confirms (the
// columns guessed from the file, or the ones remembered for files of the
// same shape). Standard C++ only; the reader takes any bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "archive/settings.h"
#include "archive/status.h"

namespace cm {

struct ChipFormat {
  char separator = ';';  // ';', ',', '\t', or ' ' (runs of blanks)
  int codeColumn = 1;    // 1-based
  int timeColumn = 2;    // 1-based
  int readerColumn = 0;  // 1-based; 0: none
  int headerLines = 0;   // lines skipped at the top of the file
  bool operator==(const ChipFormat&) const = default;
};

struct ChipRead {
  std::string code;    // the tag's code or the bib, trimmed, quotes removed
  int millis = 0;      // time of day of the read, milliseconds since midnight
  std::string reader;  // the reader or antenna, when the format names its column
  int line = 0;        // 1-based line of the file
  // "HH:MM:SS" of the read (the fraction of the second cut off).
  std::string Time() const;
};

struct ChipFile {
  std::vector<ChipRead> reads;  // in file order
  int unreadable = 0;           // lines (after the header) without a code or a time
};

// Every line of bytes read with format. A last line without its line end
// is read too (the timing software may be writing it: its read comes again
// complete at the next import, and the first read of a tag is what counts).
ChipFile ParseChipReads(std::string_view bytes, const ChipFormat& format);

// The milliseconds since midnight of the last time of day in text
// ("H:MM:SS" or "HH:MM:SS", optionally followed by '.' or ',' and a
// fraction), or -1 when it holds none.
int ChipTimeMillis(std::string_view text);

// The format guessed from the first lines: the separator that splits them
// most evenly, header lines (those before the first line with a time), the
// first column holding times, and the first other column with text.
ChipFormat GuessChipFormat(std::string_view bytes);

// The shape of a file, by which its format is remembered: the header line
// when there is one, else the separator and the count of columns.
std::string ChipFileShape(std::string_view bytes, const ChipFormat& format);
// The format remembered for files of that shape (section "LettureChip" of
// the settings file), or guess when there is none.
ChipFormat RememberedChipFormat(const Settings& settings, const std::string& shape, const ChipFormat& guess);
Status RememberChipFormat(Settings& settings, const std::string& shape, const ChipFormat& format);
// The text form kept in the settings and its reading back.
std::string ChipFormatText(const ChipFormat& format);
bool ParseChipFormatText(std::string_view text, ChipFormat* out);

// The arrivals a file gives: of the reads at least minGapSeconds after the
// race's start (those before are the crossing of the start line, a tag
// tried at the desk, or an earlier race), the first of each code; its
// later reads are repeats. In the order of their times (file order among
// equal times).
struct ChipSelection {
  std::vector<ChipRead> firsts;
  int beforeStart = 0;  // reads before the start plus the gap
  int repeats = 0;      // later reads of a code already kept
};
ChipSelection FirstReads(const std::vector<ChipRead>& reads, int startMillis, int minGapSeconds);

}  // namespace cm
