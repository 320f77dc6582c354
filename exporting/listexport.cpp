/*
 * Produces CSV bytes or an xlsx workbook from sheets whose cells come from raw table records.
 * ForEachRecord reads the records of a sheet's row list in large pieces and hands each one to a
 * visitor. On the CSV side, CsvBytes writes each row into the buffer of Output, reserving once per
 * row a size bounded by CellBound. PutFieldCell copies plain field bytes directly and sends
 * anything needing conversion, quoting or a guard through AppendTextCell. On the workbook side,
 * WriteXlsxFile writes the same rows through libxlsxwriter, top to bottom. Write puts either
 * format into a temporary file, syncs it and renames it onto the target.
 */
#include "exporting/listexport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "archive/codepage.h"
#include "exporting/csv.h"

namespace cm::exporting {

namespace {

// The same separator also feeds kPlainByte, so a text field holding ';' is never copied raw but
// quoted.
constexpr char kSep = ';';
// Records read from the table at once while the rows are in file order.
constexpr uint32_t kChunk = 4096;

// Only spaces are removed; tabs and other blanks stay.
std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

// Only the first byte is looked at, so a text such as "-3" also counts and gets the guard.
bool LooksLikeFormula(std::string_view s) {
  return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@');
}

// Appends Windows-1252 text as UTF-8 (plain ASCII copied as it is).
void AppendCp1252(std::string* out, std::string_view cp) {
  // A text with no byte at 0x80 or above is the same in Windows-1252 and UTF-8, so it is appended
  // without conversion.
  bool ascii = true;
  for (char c : cp)
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) out->append(cp);
  else out->append(Cp1252ToUtf8(cp));
}

// Hands the records of recnos, in that order, to visit, reading the table
// in large pieces: streamed while the rows go forward through the file, in
// one read of the span they cover otherwise.
Status ForEachRecord(const Table& table, const std::vector<uint32_t>& recnos,
                     const std::function<void(uint32_t, std::string_view)>& visit) {
  if (recnos.empty()) return Status::OK();
  const size_t len = table.header().recordLength;
  const uint32_t count = table.RecordCount();
  // Every row number is checked before anything is read, so one bad number fails the whole sheet
  // before any visit.
  for (uint32_t r : recnos)
    if (r == 0 || r > count) return Status::InvalidArgument("riga fuori dalla tabella " + table.path());
  // Non-decreasing order counts as forward, so repeated row numbers are served from the same
  // buffer.
  const bool forward = std::is_sorted(recnos.begin(), recnos.end());
  std::string buf;
  if (!forward) {
    // For rows 5, 2, 9 this reads records 2 to 9 in one piece and finds record 5 at (5 - 2) *
    // recordLength; the buffer grows with the span, not with the number of rows.
    const auto [lo, hi] = std::minmax_element(recnos.begin(), recnos.end());
    CM_RETURN_IF_ERROR(table.ReadRecords(*lo, *hi - *lo + 1, &buf));
    for (uint32_t r : recnos) visit(r, std::string_view(buf).substr(size_t(r - *lo) * len, len));
    return Status::OK();
  }
  size_t i = 0;
  while (i < recnos.size()) {
    const uint32_t first = recnos[i];
    // Each read starts at the next wanted row; for rows 1, 10, 5000 the first read covers 1 to
    // 4096 (rows 1 and 10), the next starts at 5000 and is cut at the record count.
    const uint32_t last = std::min<uint32_t>(count, first + kChunk - 1);
    CM_RETURN_IF_ERROR(table.ReadRecords(first, last - first + 1, &buf));
    for (; i < recnos.size() && recnos[i] <= last; ++i)
      visit(recnos[i], std::string_view(buf).substr(size_t(recnos[i] - first) * len, len));
  }
  return Status::OK();
}

void AppendTextCell(std::string* out, std::string_view utf8) {
  // The guard goes in before quoting, so the apostrophe ends up inside the quotes when the field
  // also needs them.
  if (LooksLikeFormula(utf8)) {
    std::string guarded = "'";
    guarded.append(utf8);
    csv::AppendField(out, guarded, kSep);
  } else {
    csv::AppendField(out, utf8, kSep);
  }
}

// The CSV bytes as they are made: a plain buffer written through a pointer,
// without a check per character, handed on to a sink (a string, a file)
// every megabyte or so, so it stays small and warm in the cache.
class Output {
 public:
  using Sink = std::function<Status(std::string_view)>;
  explicit Output(Sink sink) : m_sink(std::move(sink)) {}
  // Room for at least n more bytes at the returned pointer.
  char* Reserve(size_t n) {
    // From empty, a request for 100 bytes gives a buffer of 100 bytes plus one megabyte; the
    // buffer never shrinks. A pointer returned earlier is stale after a Reserve or Append that
    // grows the buffer.
    if (m_cap - m_size < n) {
      size_t cap = std::max(m_cap * 2, m_size + n + kFlushAt);
      std::unique_ptr<char[]> grown(new char[cap]);
      if (m_size) std::memcpy(grown.get(), m_data.get(), m_size);
      m_data = std::move(grown);
      m_cap = cap;
    }
    return m_data.get() + m_size;
  }
  // The bytes up to end are written; a full buffer goes to the sink.
  Status Commit(char* end) {
    // end must lie in the room given by the latest Reserve; everything before it counts as
    // written.
    m_size = static_cast<size_t>(end - m_data.get());
    return m_size >= kFlushAt ? Flush() : Status::OK();
  }
  Status Append(std::string_view s) {
    char* p = Reserve(s.size());
    std::memcpy(p, s.data(), s.size());
    return Commit(p + s.size());
  }
  Status Flush() {
    // The size is reset even when the sink fails, so bytes that failed to go out are dropped, and
    // the failure is returned.
    Status st = m_size ? m_sink(std::string_view(m_data.get(), m_size)) : Status::OK();
    m_size = 0;
    return st;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 20;
  Sink m_sink;
  std::unique_ptr<char[]> m_data;
  size_t m_size = 0, m_cap = 0;
};

// The most bytes a field's cell can take: a text doubles its quotes and
// grows to three bytes a character in UTF-8, plus its quotes and guard.
size_t CellBound(const Column& col) {
  // A drawn column's text goes out through Append, which reserves its own room, so it needs no
  // share of the row's bound.
  if (!col.field) return 0;
  switch (col.field->type) {
    // A 10-byte text field can take 10 * 3 + 4 = 34 bytes: up to three UTF-8 bytes per character
    // (a doubled quote takes two), two quotes and a guard.
    case 'C': return size_t(col.field->length) * 3 + 4;
    case 'N': return size_t(col.field->length);
    // Digits copy one for one; a date is "dd/mm/yyyy", ten bytes; a logical is "Si" or "No".
    case 'D': return 10;
    case 'L': return 2;
    default: return 0;
  }
}

// The length of a text field without its trailing blanks. Wide fields are
// mostly blanks: they are skipped eight at a time.
size_t TrimmedLength(const char* raw, size_t n) {
  constexpr uint64_t kBlanks = 0x2020202020202020ull;
  // A 40-byte field holding "ROSSI": the first pass drops 16 blanks (40 to 24) and then 16 more
  // (24 to 8), the 8-byte word "ROSSI   " stops the second loop, and the byte loop ends at 5.
  while (n >= 16) {
    uint64_t a, b;
    std::memcpy(&a, raw + n - 16, 8);
    std::memcpy(&b, raw + n - 8, 8);
    if (((a ^ kBlanks) | (b ^ kBlanks)) != 0) break;
    n -= 16;
  }
  while (n >= 8) {
    uint64_t word;
    std::memcpy(&word, raw + n - 8, 8);
    if (word != kBlanks) break;
    n -= 8;
  }
  while (n > 0 && raw[n - 1] == ' ') --n;
  return n;
}

// Writes a field's cell at p and returns the end. REQUIRES: room for CellBound.
char* PutFieldCell(char* p, const Field& f, std::string_view rec, std::string* scratch) {
  // The record must cover the field's offset and length; nothing here checks it.
  const char* raw = rec.data() + f.offset;
  switch (f.type) {
    case 'N': {
      // Digits as stored, with the decimal comma.
      const char* b = raw;
      const char* e = raw + f.length;
      // Right-aligned: the leading blanks are skipped eight at a time.
      for (uint64_t word; b + 8 <= e && (std::memcpy(&word, b, 8), word == 0x2020202020202020ull);) b += 8;
      while (b < e && *b == ' ') ++b;
      while (e > b && e[-1] == ' ') --e;
      // "   12.50" gives "12,50"; every other byte, sign included, is copied as stored.
      for (; b < e; ++b) *p++ = *b == '.' ? ',' : *b;
      return p;
    }
    case 'D': {
      // Stored as yyyymmdd, the date is reordered to dd/mm/yyyy; a blank first byte means an empty
      // cell.
      if (raw[0] == ' ') return p;  // empty date
      p[0] = raw[6], p[1] = raw[7], p[2] = '/', p[3] = raw[4], p[4] = raw[5], p[5] = '/';
      std::memcpy(p + 6, raw, 4);
      return p + 10;
    }
    case 'L': {
      const bool t = DecodeLogical(f, rec);
      p[0] = t ? 'S' : 'N';
      p[1] = t ? 'i' : 'o';
      return p + 2;
    }
    case 'C': {
      const size_t n = TrimmedLength(raw, size_t(f.length));
      // An empty text is plain; otherwise a first byte that would read as a formula rules out the
      // raw copy.
      bool plain = n == 0 || !LooksLikeFormula(std::string_view(raw, 1));  // nothing to quote, convert or guard
      static const std::array<bool, 256> kPlainByte = [] {
        std::array<bool, 256> t{};
        // Only ASCII bytes other than the separator, a quote and line breaks are plain; any byte
        // of 0x80 or above needs conversion to UTF-8.
        for (int c = 0; c < 0x80; ++c) t[c] = c != kSep && c != '"' && c != '\n' && c != '\r';
        return t;
      }();
      for (size_t i = 0; i < n; ++i) plain &= kPlainByte[static_cast<unsigned char>(raw[i])];
      if (plain) {
        // Names are short in wide fields: one fixed-size copy, room allowing.
        if (n <= 32 && f.length >= 32) std::memcpy(p, raw, 32);
        else std::memcpy(p, raw, n);
        return p + n;
      }
      // Conversion, guard and quoting go through strings, and the finished cell is copied into the
      // reserved room.
      scratch->clear();
      AppendCp1252(scratch, std::string_view(raw, n));
      std::string cell;
      AppendTextCell(&cell, *scratch);
      std::memcpy(p, cell.data(), cell.size());
      return p + cell.size();
    }
    default:
      return p;  // memo fields are not shown in lists
  }
}

// The tables a file holds: each sheet its own, or all sheets stacked into one.
std::vector<std::vector<const Sheet*>> Tables(const std::vector<Sheet>& sheets, bool stacked) {
  // Unstacked, each sheet gets its own group; stacked, every sheet joins the first group; no
  // sheets give no groups.
  std::vector<std::vector<const Sheet*>> out;
  for (const Sheet& s : sheets) {
    if (!stacked || out.empty()) out.emplace_back();
    out.back().push_back(&s);
  }
  return out;
}

Status CheckStackable(const std::vector<Sheet>& sheets) {
  for (const Sheet& s : sheets) {
    // Every sheet, the first included, is compared with the first sheet by column count and then
    // heading by heading, in order.
    bool same = s.columns.size() == sheets.front().columns.size();
    for (size_t c = 0; same && c < s.columns.size(); ++c) same = s.columns[c].heading == sheets.front().columns[c].heading;
    if (!same) return Status::InvalidArgument("liste con colonne diverse: " + sheets.front().name + ", " + s.name);
  }
  return Status::OK();
}

// A number as C writes it ("-3.5") with the decimal comma.
std::string DecimalComma(std::string text) {
  for (char& c : text)
    if (c == '.') c = ',';
  return text;
}

Status CsvBytes(const std::vector<Sheet>& sheets, Output* out, const std::string& stackHeading) {
  const bool stacked = !stackHeading.empty();
  // The check runs before the byte-order mark, so mismatched lists produce no output at all.
  if (stacked && !sheets.empty()) CM_RETURN_IF_ERROR(CheckStackable(sheets));
  CM_RETURN_IF_ERROR(out->Append(csv::kUtf8Bom));
  std::string scratch, text;
  const auto tables = Tables(sheets, stacked);
  for (size_t t = 0; t < tables.size(); ++t) {
    const Sheet& first = *tables[t].front();
    std::string head;
    // A title line appears only when the file holds more than one table, with an empty line before
    // every title but the first.
    if (tables.size() > 1) {
      if (t > 0) head.append("\r\n");
      AppendTextCell(&head, first.name);
      head.append("\r\n");
    }
    if (stacked) {
      AppendTextCell(&head, stackHeading);
      // The separator after the key heading is written only when columns follow.
      if (!first.columns.empty()) head.push_back(kSep);
    }
    for (size_t c = 0; c < first.columns.size(); ++c) {
      if (c) head.push_back(kSep);
      AppendTextCell(&head, first.columns[c].heading);
    }
    head.append("\r\n");
    CM_RETURN_IF_ERROR(out->Append(head));
    for (const Sheet* sheetp : tables[t]) {
      const Sheet& sheet = *sheetp;
      std::string keyCell;
      if (stacked) {
        AppendTextCell(&keyCell, sheet.key);
        if (!sheet.columns.empty()) keyCell.push_back(kSep);
      }
      // Two bytes for CRLF, one per column for separators (one more than needed), the key cell and
      // each field's bound; key "M;" with a 10-byte text column and a date column gives 2 + 2 + 2
      // + 34 + 10 = 50.
      size_t rowBound = 2 + sheet.columns.size() + keyCell.size();
      for (const Column& col : sheet.columns) rowBound += CellBound(col);
      Status written;
      // The visitor cannot return a status, so the first failure is kept, later rows are skipped,
      // and it is returned once ForEachRecord is done.
      auto keep = [&written](Status st) {
        if (written.ok()) written = std::move(st);
      };
      CM_RETURN_IF_ERROR(ForEachRecord(*sheet.table, sheet.recnos, [&](uint32_t recno, std::string_view rec) {
        if (!written.ok()) return;
        // One reservation covers every field cell of the row, which is why the bounds above must
        // never fall short.
        char* p = out->Reserve(rowBound);
        std::memcpy(p, keyCell.data(), keyCell.size());
        p += keyCell.size();
        for (size_t c = 0; c < sheet.columns.size(); ++c) {
          const Column& col = sheet.columns[c];
          if (c) *p++ = kSep;
          if (col.field) {
            p = PutFieldCell(p, *col.field, rec, &scratch);
          } else {
            // A drawn column: its text may be of any length. The row so far
            // goes out first (the sink takes a stream of bytes).
            text.clear();
            const std::string cell = col.text ? col.text(recno, rec) : std::string();
            // A number is written with a decimal comma, unquoted and unguarded; time and
            // stored-text columns go through the formula guard and quoting.
            if (col.kind == CellKind::kNumber) text = DecimalComma(cell);
            else AppendTextCell(&text, cell);
            // The pointer from Reserve is stale once Append grows the buffer, so the row so far is
            // committed first and room is reserved again afterwards.
            keep(out->Commit(p));
            keep(out->Append(text));
            p = out->Reserve(rowBound);
          }
        }
        p[0] = '\r';
        p[1] = '\n';
        keep(out->Commit(p + 2));
      }));
      CM_RETURN_IF_ERROR(written);
    }
  }
  // The last partial megabyte reaches the sink only here.
  return out->Flush();
}

// Seconds of "H:MM:SS" (hours of any length); -1 when it is no such time.
long long TimeSeconds(std::string_view t) {
  t = Trim(t);
  const size_t c1 = t.find(':');
  // The string must be exactly two digits, a colon and two digits after the first colon:
  // "12:05:30" has its colon at 2 and length 8.
  if (c1 == std::string_view::npos || c1 == 0 || t.size() != c1 + 6 || t[c1 + 3] != ':') return -1;
  long long h = 0;
  for (size_t i = 0; i < c1; ++i) {
    // At most seven hour digits are accepted.
    if (t[i] < '0' || t[i] > '9' || i > 6) return -1;
    h = h * 10 + (t[i] - '0');
  }
  int ms[4];
  const size_t at[4] = {c1 + 1, c1 + 2, c1 + 4, c1 + 5};
  for (int i = 0; i < 4; ++i) {
    const char ch = t[at[i]];
    if (ch < '0' || ch > '9') return -1;
    ms[i] = ch - '0';
  }
  const int m = ms[0] * 10 + ms[1], s = ms[2] * 10 + ms[3];
  if (m > 59 || s > 59) return -1;
  // "12:05:30" gives 12 * 3600 + 5 * 60 + 30 = 43530; "125:00:00" gives 450000.
  return h * 3600 + m * 60 + s;
}

// ---- workbook

// Excel's rules for a worksheet name: at most 31 characters, none of []:*?/\.
std::string SheetName(const std::string& name, int index) {
  std::string s;
  for (char c : name) s.push_back(std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : ' ');
  // At most 31 characters, cut at a character boundary.
  size_t chars = 0, cut = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
    // Characters are counted by bytes that do not continue a UTF-8 sequence, so a 40-letter ASCII
    // name is cut to 31 bytes and a multi-byte letter is never split.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (chars == 31) {
        cut = i;
        break;
      }
      ++chars;
    }
  }
  s.resize(cut);
  s = std::string(Trim(s));
  // A name that is empty after cutting and trimming becomes "Foglio" with the index plus one, e.g.
  // "Foglio1" for the first table.
  if (s.empty()) s = "Foglio" + std::to_string(index + 1);
  return s;
}

double ColumnWidth(const Column& col) {
  // The heading length is in bytes; heading "Cognome" (7) over a 30-byte text field gives 30 + 2 =
  // 32; any width is capped at 50 before the 2 is added.
  size_t w = col.heading.size();
  if (col.field) {
    switch (col.field->type) {
      case 'D': w = std::max<size_t>(w, 11); break;
      case 'L': w = std::max<size_t>(w, 3); break;
      default: w = std::max<size_t>(w, std::min(col.field->length, 40)); break;
    }
  } else {
    w = std::max<size_t>(w, 12);
  }
  return static_cast<double>(std::min<size_t>(w, 50)) + 2;
}

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    // The closer lets every early return still close the workbook handle.
    if (wb) workbook_close(wb);
  }
};

Status XlsxError(lxw_error err, const std::string& path) {
  return Status::IOError(std::string("file Excel non scritto (") + lxw_strerror(err) + "): " + path);
}

Status WriteXlsxFile(const std::vector<Sheet>& sheets, const std::string& path, const std::string& stackHeading) {
  const bool stacked = !stackHeading.empty();
  if (stacked && !sheets.empty()) CM_RETURN_IF_ERROR(CheckStackable(sheets));
  lxw_workbook_options options{};
  // In this mode rows must be written top to bottom, as the row counter below does.
  options.constant_memory = 1;  // rows go to the file as they are written
  lxw_workbook* wb = workbook_new_opt(path.c_str(), &options);
  if (!wb) return Status::IOError("file Excel non creato: " + path);
  std::unique_ptr<lxw_workbook, WorkbookCloser> guard(wb);
  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* date = workbook_add_format(wb);
  format_set_num_format(date, "dd/mm/yyyy");
  lxw_format* decimals = workbook_add_format(wb);
  format_set_num_format(decimals, "#,##0.00");
  lxw_format* time = workbook_add_format(wb);
  format_set_num_format(time, "[h]:mm:ss");
  std::vector<std::string> used;
  const auto tables = Tables(sheets, stacked);
  for (size_t s = 0; s < tables.size(); ++s) {
    const Sheet& sheet = *tables[s].front();
    std::string name = SheetName(sheet.name, int(s));
    // Names differ within a workbook, letter case aside.
    for (int k = 2; std::any_of(used.begin(), used.end(), [&](const std::string& u) { return SameName(u, name); }); ++k)
      name = SheetName(sheet.name, int(s)).substr(0, 27) + " (" + std::to_string(k) + ")";
    used.push_back(name);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) return Status::IOError("foglio non creato: " + name);
    const auto& cols = sheet.columns;
    // The stack's key takes the first column; the lists' columns follow.
    const lxw_col_t shift = stacked ? 1 : 0;
    if (stacked) {
      // The key column is as wide as its heading, at least 6, plus 2.
      worksheet_set_column(ws, 0, 0, static_cast<double>(std::max<size_t>(stackHeading.size(), 6) + 2), nullptr);
      if (lxw_error e = worksheet_write_string(ws, 0, 0, stackHeading.c_str(), bold); e != LXW_NO_ERROR)
        return XlsxError(e, path);
    }
    for (size_t c = 0; c < cols.size(); ++c) {
      lxw_format* colFormat = nullptr;
      if (cols[c].field && cols[c].field->type == 'D') colFormat = date;
      // A time column takes the time format even when its field is a date.
      if (cols[c].kind == CellKind::kTime) colFormat = time;
      worksheet_set_column(ws, lxw_col_t(c) + shift, lxw_col_t(c) + shift, ColumnWidth(cols[c]), colFormat);
    }
    // The header row stays in view while scrolling.
    if (!cols.empty()) worksheet_freeze_panes(ws, 1, 0);
    for (size_t c = 0; c < cols.size(); ++c)
      if (lxw_error e = worksheet_write_string(ws, 0, lxw_col_t(c) + shift, cols[c].heading.c_str(), bold);
          e != LXW_NO_ERROR)
        return XlsxError(e, path);
    size_t rows = 0;
    for (const Sheet* part : tables[s]) rows += part->recnos.size();
    // Row 0 holds the header, so all the table's rows together must stay below the library's
    // limit.
    if (rows >= LXW_ROW_MAX) return Status::InvalidArgument("troppe righe per un foglio Excel");
    lxw_row_t row = 0;
    lxw_error failed = LXW_NO_ERROR;
    std::string text;
    auto writeTime = [&](lxw_row_t r, lxw_col_t cc, std::string_view t) {
      const long long secs = TimeSeconds(t);
      // 43530 seconds give 43530 / 86400, about 0.5038 of a day, shown through the time format;
      // text that is no time goes out trimmed, and a blank writes nothing.
      if (secs >= 0) return worksheet_write_number(ws, r, cc, double(secs) / 86400.0, time);
      const std::string raw(Trim(t));
      return raw.empty() ? LXW_NO_ERROR : worksheet_write_string(ws, r, cc, raw.c_str(), nullptr);
    };
    for (const Sheet* partp : tables[s]) {
    const Sheet& part = *partp;
    Status st = ForEachRecord(*part.table, part.recnos, [&](uint32_t recno, std::string_view rec) {
      // The row advances before writing, so data starts under the header, and it keeps advancing
      // after a failure.
      ++row;
      if (stacked && failed == LXW_NO_ERROR) failed = worksheet_write_string(ws, row, 0, part.key.c_str(), nullptr);
      for (size_t c = 0; c < cols.size() && failed == LXW_NO_ERROR; ++c) {
        // Columns are taken from each part, while the count comes from the first sheet; the stack
        // check makes them equal.
        const Column& col = part.columns[c];
        const lxw_col_t cc = lxw_col_t(c) + shift;
        lxw_error e = LXW_NO_ERROR;
        if (!col.field) {
          text = col.text ? col.text(recno, rec) : std::string();
          if (col.kind == CellKind::kTime) {
            e = writeTime(row, cc, text);
          } else if (col.kind == CellKind::kNumber) {
            char* end = nullptr;
            const double v = std::strtod(text.c_str(), &end);
            // strtod must consume the whole text to give a number; "12,5" stays text.
            if (!text.empty() && end && *end == '\0') e = worksheet_write_number(ws, row, cc, v, nullptr);
            else if (!text.empty()) e = worksheet_write_string(ws, row, cc, text.c_str(), nullptr);
          } else if (!text.empty()) {
            e = worksheet_write_string(ws, row, cc, text.c_str(), nullptr);
          }
        } else if (col.kind == CellKind::kTime && col.field->type == 'C') {
          e = writeTime(row, cc, RawText(*col.field, rec));
        } else {
          const Field& f = *col.field;
          const std::string_view raw = Trim(rec.substr(f.offset, f.length));
          switch (f.type) {
            case 'N':
              if (!raw.empty())
                e = worksheet_write_number(ws, row, cc, DecodeNumber(f, rec), f.decimals > 0 ? decimals : nullptr);
              break;
            case 'D':
              if (raw.size() == 8) {
                lxw_datetime dt{};
                dt.year = std::atoi(std::string(raw.substr(0, 4)).c_str());
                dt.month = std::atoi(std::string(raw.substr(4, 2)).c_str());
                dt.day = std::atoi(std::string(raw.substr(6, 2)).c_str());
                // Only a plausible year, month and day are written; anything else leaves the cell
                // empty.
                if (dt.year > 0 && dt.month >= 1 && dt.month <= 12 && dt.day >= 1 && dt.day <= 31)
                  e = worksheet_write_datetime(ws, row, cc, &dt, date);
              }
              break;
            case 'L':
              e = worksheet_write_string(ws, row, cc, DecodeLogical(f, rec) ? "Si" : "No", nullptr);
              break;
            case 'C': {
              const std::string_view cp = RawText(f, rec);
              if (!cp.empty()) {
                text.clear();
                AppendCp1252(&text, cp);
                e = worksheet_write_string(ws, row, cc, text.c_str(), nullptr);
              }
              break;
            }
            default:
              break;
          }
        }
        // The last cell's result decides whether the column loop goes on, and a failure stops
        // further writes while the rows are still visited.
        failed = e;
      }
    });
    if (!st.ok()) return st;
    }
    if (failed != LXW_NO_ERROR) return XlsxError(failed, path);
    // The filter covers the header and every row written, keys included.
    if (!cols.empty()) worksheet_autofilter(ws, 0, 0, row, lxw_col_t(cols.size() - 1) + shift);
  }
  // With no sheets, one default-named worksheet is added so the workbook has a sheet.
  if (sheets.empty()) workbook_add_worksheet(wb, nullptr);
  // Closing writes the file; the guard is released first so the workbook is not closed twice.
  lxw_error e = workbook_close(guard.release());
  if (e != LXW_NO_ERROR) return XlsxError(e, path);
  return Status::OK();
}

}  // namespace

Format FormatOf(std::string_view path) {
  if (path.size() >= 5) {
    // Only the last five characters are compared, lowercased.
    std::string ext(path.substr(path.size() - 5));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".xlsx") return Format::kXlsx;
  }
  return Format::kCsv;
}

Status ToCsv(const std::vector<Sheet>& sheets, std::string* out, const std::string& stackHeading) {
  out->clear();
  // The string sink cannot fail, so every error comes from the sheets or their reads.
  Output bytes([out](std::string_view chunk) {
    out->append(chunk);
    return Status::OK();
  });
  return CsvBytes(sheets, &bytes, stackHeading);
}

Status Write(const std::vector<Sheet>& sheets, Format format, Env* env, const std::string& path,
             const std::string& stackHeading) {
  // A sheet without a table fails before any file is touched.
  for (const auto& s : sheets)
    if (!s.table) return Status::InvalidArgument("lista senza tabella");
  // A temporary file beside the target, flushed, then renamed over it.
  const std::string temp = path + ".tmp-export";
  (void)env->Remove(temp);
  Status st;
  if (format == Format::kCsv) {
    std::unique_ptr<File> f;
    st = env->Open(temp, Env::OpenMode::kCreateTruncate, &f);
    if (st.ok()) {
      uint64_t offset = 0;
      // Chunks are written at a running offset, so the file is filled in order from the start.
      Output bytes([&](std::string_view chunk) {
        Status w = f->WriteAt(offset, chunk);
        offset += chunk.size();
        return w;
      });
      st = CsvBytes(sheets, &bytes, stackHeading);
      if (st.ok()) st = f->Sync();
    }
  } else {
    // The workbook library writes to a file name of its own.
    st = WriteXlsxFile(sheets, temp, stackHeading);
    if (st.ok()) {
      std::unique_ptr<File> f;
      // The workbook is reopened only so that it can be synced before the rename.
      st = env->Open(temp, Env::OpenMode::kReadWrite, &f);
      if (st.ok()) st = f->Sync();
    }
  }
  // Rename, then sync of the folder; any failure along the way removes the temporary file and
  // leaves the target untouched.
  if (st.ok()) st = env->Rename(temp, path);
  if (st.ok()) st = env->SyncDir(FolderOf(path));
  if (!st.ok()) (void)env->Remove(temp);
  return st;
}

}  // namespace cm::exporting
