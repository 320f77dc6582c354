/*
 * Turns a chip-timing export into reads, guesses its column layout, remembers confirmed layouts
 * and picks each tag's first read after the start. Lines splits the bytes and Fields splits a line
 * by the separator; ChipTimeMillis finds a time of day inside a field. ParseChipReads and
 * GuessChipFormat both build on these three. A confirmed format is saved under a settings key
 * hashed from ChipFileShape, written by ChipFormatText and read back by ParseChipFormatText.
 * FirstReads orders the parsed reads by time and keeps one per code.
 */
#include "results/chipreads.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_map>

namespace cm {

namespace {

// The same section as the import dialog's; the keys written here are "F" followed by sixteen hex
// digits of a shape's hash.
constexpr const char* kSection = "LettureChip";

// Returns a narrower view into the caller's bytes, which must outlive it; nothing is copied.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The lines of bytes without their ends; a byte-order mark is dropped.
std::vector<std::string_view> Lines(std::string_view bytes) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < bytes.size()) {
    size_t lf = bytes.find('\n', pos);
    // A last line without '\n' is still taken, and a final '\n' adds no empty line: "a\nb" gives
    // {"a","b"}, "a\n" gives {"a"}, "a\n\n" gives {"a",""}.
    if (lf == std::string_view::npos) lf = bytes.size();
    std::string_view line = bytes.substr(pos, lf - pos);
    // Drops the '\r' of CRLF ends; a '\r' elsewhere in the line stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    pos = lf + 1;
  }
  return out;
}

// The fields of a line, trimmed, a field's surrounding quotes removed. With
// ' ' as separator any run of blanks or tabs separates.
std::vector<std::string_view> Fields(std::string_view line, char sep) {
  std::vector<std::string_view> out;
  // Blank mode never yields an empty field: "  a \t b " gives {"a","b"}, and a blank line gives no
  // field at all.
  if (sep == ' ') {
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= line.size()) break;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
      out.push_back(line.substr(i, j - i));
      i = j;
    }
  } else {
    // The other separators keep empty fields: "a;;b" gives {"a","","b"}, and an empty line gives
    // one empty field. A separator inside quotes still splits.
    size_t i = 0;
    while (true) {
      const size_t j = line.find(sep, i);
      out.push_back(line.substr(i, (j == std::string_view::npos ? line.size() : j) - i));
      if (j == std::string_view::npos) break;
      i = j + 1;
    }
  }
  for (auto& f : out) {
    f = TrimView(f);
    // Quotes come off only when the field both starts and ends with one, and the inside is trimmed
    // again: "\" 12 \"" gives "12"; a lone '"' stays.
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = TrimView(f.substr(1, f.size() - 2));
  }
  return out;
}

std::string_view FieldAt(const std::vector<std::string_view>& f, int column) {
  // Columns are 1-based: 0, negatives and columns past the end give an empty view. That makes
  // reader column 0 an empty reader, and a missing code column an unreadable line.
  return column >= 1 && size_t(column) <= f.size() ? f[column - 1] : std::string_view();
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct Named {
  char c;
  const char* name;
};
// These names are what ChipFormatText writes, what ParseChipFormatText accepts and what
// ChipFileShape puts in shapes, so renaming one loses the formats saved with it.
constexpr Named kSeparators[] = {{';', "puntoevirgola"}, {',', "virgola"}, {'\t', "tab"}, {' ', "spazio"}};

// Hashes the shape text into the settings key. Each byte is XORed in and the result multiplied;
// changing a constant or the order of the two steps changes every key, and formats saved before
// are no longer found.
uint64_t Fnv1a(std::string_view s) {
  uint64_t h = 1469598103934665603ull;
  for (unsigned char c : s) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

}  // namespace

std::string ChipRead::Time() const {
  // The milliseconds are dropped by integer division and hours wrap at 24. Example: 37,262,345 ms
  // is 37,262 s, shown as "10:21:02".
  const int s = millis / 1000;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", (s / 3600) % 24, (s / 60) % 60, s % 60);
  return buf;
}

int ChipTimeMillis(std::string_view t) {
  // The last "H:MM:SS" or "HH:MM:SS" of the text; j is its first colon.
  for (size_t j = t.size(); j-- > 0;) {
    // j + 5 must be inside the text for "MM:SS", and j == 0 leaves no digit for the hour.
    if (t[j] != ':' || j + 5 >= t.size() || j == 0) continue;
    if (!IsDigit(t[j + 1]) || !IsDigit(t[j + 2]) || t[j + 3] != ':' || !IsDigit(t[j + 4]) || !IsDigit(t[j + 5]))
      continue;
    // A sixth digit right after the seconds, as in "10:01:023", rejects this colon; the scan goes
    // on leftward.
    if (j + 6 < t.size() && IsDigit(t[j + 6])) continue;
    if (!IsDigit(t[j - 1])) continue;
    int hours = t[j - 1] - '0';
    if (j >= 2 && IsDigit(t[j - 2])) {
      if (j >= 3 && IsDigit(t[j - 3])) continue;  // three digits are no hour
      hours += (t[j - 2] - '0') * 10;
    }
    const int minutes = (t[j + 1] - '0') * 10 + (t[j + 2] - '0');
    const int seconds = (t[j + 4] - '0') * 10 + (t[j + 5] - '0');
    // Out-of-range values such as "25:00:00" are skipped rather than ending the search.
    if (hours > 23 || minutes > 59 || seconds > 59) continue;
    int millis = 0;
    // The fraction is read to millisecond precision at most: ",3" gives 300, ".345" gives 345, and
    // ".3456" also gives 345, since the scale reaches 0 and stops the loop.
    if (j + 7 < t.size() && (t[j + 6] == '.' || t[j + 6] == ',') && IsDigit(t[j + 7])) {
      int scale = 100;
      for (size_t k = j + 7; k < t.size() && IsDigit(t[k]) && scale > 0; ++k) {
        millis += (t[k] - '0') * scale;
        scale /= 10;
      }
    }
    // Example: "10:01:02.345" gives ((10 * 60 + 1) * 60 + 2) * 1000 + 345 = 36,062,345.
    return ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
  }
  return -1;
}

ChipFile ParseChipReads(std::string_view bytes, const ChipFormat& format) {
  ChipFile out;
  const std::vector<std::string_view> lines = Lines(bytes);
  // A negative header count is read as 0. n counts the header lines too, so ChipRead::line is the
  // line's number in the file.
  for (size_t n = size_t(std::max(0, format.headerLines)); n < lines.size(); ++n) {
    // Blank lines are neither reads nor unreadable lines.
    if (TrimView(lines[n]).empty()) continue;
    const auto f = Fields(lines[n], format.separator);
    const std::string_view code = FieldAt(f, format.codeColumn);
    const int millis = ChipTimeMillis(FieldAt(f, format.timeColumn));
    // A line counts as unreadable when its code field is empty or its time field holds no valid
    // time. Extra or missing other columns do not matter.
    if (code.empty() || millis < 0) {
      ++out.unreadable;
      continue;
    }
    ChipRead r;
    r.code = std::string(code);
    r.millis = millis;
    // An absent reader column gives an empty reader, not an unreadable line.
    r.reader = std::string(FieldAt(f, format.readerColumn));
    r.line = int(n + 1);
    out.reads.push_back(std::move(r));
  }
  return out;
}

ChipFormat GuessChipFormat(std::string_view bytes) {
  ChipFormat best;
  std::vector<std::string_view> lines = Lines(bytes);
  // Only the first 50 lines are looked at, however long the file is.
  if (lines.size() > 50) lines.resize(50);
  int bestScore = -1;
  // Separators are tried in kSeparators order. A later one wins only with a strictly higher score,
  // so ties go to the earlier. When none finds both a time and a code, the default ChipFormat is
  // returned.
  for (const Named& sep : kSeparators) {
    ChipFormat f;
    f.separator = sep.c;
    // Header lines: those before the first line with a time in a field.
    int first = -1, timeColumn = 0;
    for (size_t n = 0; n < lines.size() && first < 0; ++n) {
      const auto fields = Fields(lines[n], sep.c);
      // A line with fewer than two fields cannot hold both a code and a time, so title lines like
      // this end up among the header lines.
      if (fields.size() < 2) continue;
      for (size_t c = 0; c < fields.size(); ++c)
        if (ChipTimeMillis(fields[c]) >= 0) {
          first = int(n);
          timeColumn = int(c + 1);
          break;
        }
    }
    if (first < 0) continue;
    f.headerLines = first;
    f.timeColumn = timeColumn;
    const auto fields = Fields(lines[first], sep.c);
    f.codeColumn = 0;
    for (size_t c = 0; c < fields.size() && f.codeColumn == 0; ++c)
      if (int(c + 1) != timeColumn && !fields[c].empty() && ChipTimeMillis(fields[c]) < 0) f.codeColumn = int(c + 1);
    if (f.codeColumn == 0) continue;
    // A third column after both, short, is taken for the reader.
    for (size_t c = 0; c < fields.size() && f.readerColumn == 0; ++c)
      if (int(c + 1) != timeColumn && int(c + 1) != f.codeColumn && !fields[c].empty() && fields[c].size() <= 4 &&
          ChipTimeMillis(fields[c]) < 0)
        f.readerColumn = int(c + 1);
    // The separator that reads the most lines, each into the same count of fields.
    int score = 0;
    // The field count of the first timed line is the target. For example, 40 lines of
    // "123;10:01:02;A1" score 40 with ';', while ',' finds no line of two fields and is skipped.
    const size_t want = fields.size();
    for (size_t n = size_t(first); n < lines.size(); ++n)
      if (Fields(lines[n], sep.c).size() == want) ++score;
    if (score > bestScore) {
      bestScore = score;
      best = f;
    }
  }
  return best;
}

std::string ChipFileShape(std::string_view bytes, const ChipFormat& format) {
  const std::vector<std::string_view> lines = Lines(bytes);
  // "?" names a separator outside kSeparators.
  std::string name = "?";
  for (const Named& s : kSeparators)
    if (s.c == format.separator) name = s.name;
  // With header lines, the shape is the file's first line, trimmed, however many header lines
  // there are, so exports with the same header share a format.
  if (format.headerLines > 0 && !lines.empty()) return std::string(TrimView(lines[0]));
  size_t columns = 0;
  for (auto line : lines)
    if (!TrimView(line).empty()) {
      columns = Fields(line, format.separator).size();
      break;
    }
  // Example: a header-less file of "123;10:01:02;A1" lines has the shape "puntoevirgola:3".
  return name + ":" + std::to_string(columns);
}

std::string ChipFormatText(const ChipFormat& f) {
  // An unknown separator is written as ';'. A format with ';', columns 1 and 2 and no reader or
  // header reads "separatore=puntoevirgola codice=1 ora=2 lettore=0 intestazione=0".
  std::string sep = "puntoevirgola";
  for (const Named& s : kSeparators)
    if (s.c == f.separator) sep = s.name;
  return "separatore=" + sep + " codice=" + std::to_string(f.codeColumn) + " ora=" + std::to_string(f.timeColumn) +
         " lettore=" + std::to_string(f.readerColumn) + " intestazione=" + std::to_string(f.headerLines);
}

bool ParseChipFormatText(std::string_view text, ChipFormat* out) {
  ChipFormat f;
  int seen = 0;
  // Words are split on runs of blanks, and each must be key=value; any other word rejects the
  // whole text, so *out stays untouched.
  for (auto word : Fields(text, ' ')) {
    const size_t eq = word.find('=');
    if (eq == std::string_view::npos) return false;
    const std::string_view key = word.substr(0, eq), value = word.substr(eq + 1);
    if (key == "separatore") {
      bool known = false;
      for (const Named& s : kSeparators)
        if (value == s.name) {
          f.separator = s.c;
          known = true;
        }
      if (!known) return false;
      ++seen;
      continue;
    }
    // At most six digits, so std::stoi cannot overflow and signs are refused.
    if (value.empty() || value.size() > 6 || !std::all_of(value.begin(), value.end(), IsDigit)) return false;
    const int n = std::stoi(std::string(value));
    if (key == "codice") f.codeColumn = n;
    else if (key == "ora") f.timeColumn = n;
    else if (key == "lettore") f.readerColumn = n;
    else if (key == "intestazione") f.headerLines = n;
    else return false;
    ++seen;
  }
  // An empty or partial entry fails here and the caller falls back to its guess. Code and time
  // must be real, distinct columns; reader and header counts are not checked.
  if (seen != 5 || f.codeColumn < 1 || f.timeColumn < 1 || f.codeColumn == f.timeColumn) return false;
  *out = f;
  return true;
}

ChipFormat RememberedChipFormat(const Settings& settings, const std::string& shape, const ChipFormat& guess) {
  char key[32];
  // "F" plus sixteen hex digits is 17 characters, within the 32 of key.
  std::snprintf(key, sizeof key, "F%016llx", static_cast<unsigned long long>(Fnv1a(shape)));
  ChipFormat f;
  return ParseChipFormatText(settings.ReadText(kSection, key, ""), &f) ? f : guess;
}

Status RememberChipFormat(Settings& settings, const std::string& shape, const ChipFormat& format) {
  char key[32];
  std::snprintf(key, sizeof key, "F%016llx", static_cast<unsigned long long>(Fnv1a(shape)));
  // The write's status is returned; the import dialog ignores it.
  return settings.WriteText(kSection, key, ChipFormatText(format));
}

ChipSelection FirstReads(const std::vector<ChipRead>& reads, int startMillis, int minGapSeconds) {
  ChipSelection out;
  // A negative gap counts as none, and the sum is taken in long long.
  const long long from = static_cast<long long>(startMillis) + static_cast<long long>(std::max(0, minGapSeconds)) * 1000;
  std::vector<size_t> order(reads.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted rather than the reads, so the reads are not copied; a stable sort keeps
  // file order among equal times, so the earlier line wins a tie.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return reads[a].millis < reads[b].millis; });
  std::unordered_map<std::string, size_t> kept;
  kept.reserve(reads.size());
  for (size_t i : order) {
    const ChipRead& r = reads[i];
    // Early reads are dropped before the code is looked at, so a tag read at the start and again
    // at the finish keeps its finish read. Example: with a start of 09:30:00 and a 60 s gap,
    // 09:30:05 is before the start and 10:15:00 is kept.
    if (r.millis < from) {
      ++out.beforeStart;
      continue;
    }
    // emplace fails when the code is already in kept; that read is a repeat.
    if (!kept.emplace(r.code, out.firsts.size()).second) {
      ++out.repeats;
      continue;
    }
    out.firsts.push_back(r);
  }
  return out;
}

}  // namespace cm
