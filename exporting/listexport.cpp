#include "exporting/listexport.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "archive/codepage.h"
#include "exporting/csv.h"

namespace cm::exporting {

namespace {

constexpr char kSep = ';';
// Records read from the table at once while the rows are in file order.
constexpr uint32_t kChunk = 4096;

std::string_view Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

bool LooksLikeFormula(std::string_view s) {
  return !s.empty() && (s[0] == '=' || s[0] == '+' || s[0] == '-' || s[0] == '@');
}

// Appends Windows-1252 text as UTF-8 (plain ASCII copied as it is).
void AppendCp1252(std::string* out, std::string_view cp) {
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
  for (uint32_t r : recnos)
    if (r == 0 || r > count) return Status::InvalidArgument("riga fuori dalla tabella " + table.path());
  const bool forward = std::is_sorted(recnos.begin(), recnos.end());
  std::string buf;
  if (!forward) {
    const auto [lo, hi] = std::minmax_element(recnos.begin(), recnos.end());
    CM_RETURN_IF_ERROR(table.ReadRecords(*lo, *hi - *lo + 1, &buf));
    for (uint32_t r : recnos) visit(r, std::string_view(buf).substr(size_t(r - *lo) * len, len));
    return Status::OK();
  }
  size_t i = 0;
  while (i < recnos.size()) {
    const uint32_t first = recnos[i];
    const uint32_t last = std::min<uint32_t>(count, first + kChunk - 1);
    CM_RETURN_IF_ERROR(table.ReadRecords(first, last - first + 1, &buf));
    for (; i < recnos.size() && recnos[i] <= last; ++i)
      visit(recnos[i], std::string_view(buf).substr(size_t(recnos[i] - first) * len, len));
  }
  return Status::OK();
}

void AppendTextCell(std::string* out, std::string_view utf8) {
  if (LooksLikeFormula(utf8)) {
    std::string guarded = "'";
    guarded.append(utf8);
    csv::AppendField(out, guarded, kSep);
  } else {
    csv::AppendField(out, utf8, kSep);
  }
}

void AppendCsvCell(std::string* out, const Column& col, uint32_t recno, std::string_view rec, std::string* scratch) {
  if (!col.field) {
    AppendTextCell(out, col.text ? col.text(recno, rec) : std::string());
    return;
  }
  const Field& f = *col.field;
  const std::string_view raw = rec.substr(f.offset, f.length);
  switch (f.type) {
    case 'N': {
      // Digits as stored, with the decimal comma.
      for (char c : Trim(raw)) out->push_back(c == '.' ? ',' : c);
      return;
    }
    case 'D': {
      if (Trim(raw).size() != 8) return;  // empty date
      out->append(raw.substr(6, 2)).push_back('/');
      out->append(raw.substr(4, 2)).push_back('/');
      out->append(raw.substr(0, 4));
      return;
    }
    case 'L':
      out->append(DecodeLogical(f, rec) ? "Si" : "No");
      return;
    case 'C': {
      const std::string_view cp = RawText(f, rec);
      bool plain = true;  // nothing to quote, convert or guard
      for (char c : cp)
        if (c == kSep || c == '"' || c == '\n' || c == '\r' || static_cast<unsigned char>(c) >= 0x80) {
          plain = false;
          break;
        }
      if (plain && !LooksLikeFormula(cp)) {
        out->append(cp);
        return;
      }
      scratch->clear();
      AppendCp1252(scratch, cp);
      AppendTextCell(out, *scratch);
      return;
    }
    default:
      return;  // memo fields are not shown in lists
  }
}

// ---- workbook

// Excel's rules for a worksheet name: at most 31 characters, none of []:*?/\.
std::string SheetName(const std::string& name, int index) {
  std::string s;
  for (char c : name) s.push_back(std::string_view("[]:*?/\\").find(c) == std::string_view::npos ? c : ' ');
  // At most 31 characters, cut at a character boundary.
  size_t chars = 0, cut = s.size();
  for (size_t i = 0; i < s.size(); ++i) {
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
  if (s.empty()) s = "Foglio" + std::to_string(index + 1);
  return s;
}

double ColumnWidth(const Column& col) {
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
    if (wb) workbook_close(wb);
  }
};

Status XlsxError(lxw_error err, const std::string& path) {
  return Status::IOError(std::string("file Excel non scritto (") + lxw_strerror(err) + "): " + path);
}

Status WriteXlsxFile(const std::vector<Sheet>& sheets, const std::string& path) {
  lxw_workbook_options options{};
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
  std::vector<std::string> used;
  for (size_t s = 0; s < sheets.size(); ++s) {
    const Sheet& sheet = sheets[s];
    std::string name = SheetName(sheet.name, int(s));
    // Names differ within a workbook, letter case aside.
    for (int k = 2; std::any_of(used.begin(), used.end(), [&](const std::string& u) { return SameName(u, name); }); ++k)
      name = SheetName(sheet.name, int(s)).substr(0, 27) + " (" + std::to_string(k) + ")";
    used.push_back(name);
    lxw_worksheet* ws = workbook_add_worksheet(wb, name.c_str());
    if (!ws) return Status::IOError("foglio non creato: " + name);
    const auto& cols = sheet.columns;
    for (size_t c = 0; c < cols.size(); ++c) {
      lxw_format* colFormat = nullptr;
      if (cols[c].field && cols[c].field->type == 'D') colFormat = date;
      worksheet_set_column(ws, lxw_col_t(c), lxw_col_t(c), ColumnWidth(cols[c]), colFormat);
    }
    if (!cols.empty()) worksheet_freeze_panes(ws, 1, 0);
    for (size_t c = 0; c < cols.size(); ++c)
      if (lxw_error e = worksheet_write_string(ws, 0, lxw_col_t(c), cols[c].heading.c_str(), bold); e != LXW_NO_ERROR)
        return XlsxError(e, path);
    if (sheet.recnos.size() >= LXW_ROW_MAX) return Status::InvalidArgument("troppe righe per un foglio Excel");
    lxw_row_t row = 0;
    lxw_error failed = LXW_NO_ERROR;
    std::string text;
    Status st = ForEachRecord(*sheet.table, sheet.recnos, [&](uint32_t recno, std::string_view rec) {
      ++row;
      for (size_t c = 0; c < cols.size() && failed == LXW_NO_ERROR; ++c) {
        const Column& col = cols[c];
        const lxw_col_t cc = lxw_col_t(c);
        lxw_error e = LXW_NO_ERROR;
        if (!col.field) {
          text = col.text ? col.text(recno, rec) : std::string();
          if (!text.empty()) e = worksheet_write_string(ws, row, cc, text.c_str(), nullptr);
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
        failed = e;
      }
    });
    if (!st.ok()) return st;
    if (failed != LXW_NO_ERROR) return XlsxError(failed, path);
    if (!cols.empty()) worksheet_autofilter(ws, 0, 0, row, lxw_col_t(cols.size() - 1));
  }
  if (sheets.empty()) workbook_add_worksheet(wb, nullptr);
  lxw_error e = workbook_close(guard.release());
  if (e != LXW_NO_ERROR) return XlsxError(e, path);
  return Status::OK();
}

}  // namespace

Format FormatOf(std::string_view path) {
  if (path.size() >= 5) {
    std::string ext(path.substr(path.size() - 5));
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".xlsx") return Format::kXlsx;
  }
  return Format::kCsv;
}

Status ToCsv(const std::vector<Sheet>& sheets, std::string* out) {
  out->clear();
  size_t rows = 0;
  for (const auto& s : sheets) rows += s.recnos.size();
  out->reserve(64 + rows * 96);
  out->append(csv::kUtf8Bom);
  std::string scratch;
  for (size_t s = 0; s < sheets.size(); ++s) {
    const Sheet& sheet = sheets[s];
    if (sheets.size() > 1) {
      if (s > 0) out->append("\r\n");
      AppendTextCell(out, sheet.name);
      out->append("\r\n");
    }
    for (size_t c = 0; c < sheet.columns.size(); ++c) {
      if (c) out->push_back(kSep);
      AppendTextCell(out, sheet.columns[c].heading);
    }
    out->append("\r\n");
    CM_RETURN_IF_ERROR(ForEachRecord(*sheet.table, sheet.recnos, [&](uint32_t recno, std::string_view rec) {
      for (size_t c = 0; c < sheet.columns.size(); ++c) {
        if (c) out->push_back(kSep);
        AppendCsvCell(out, sheet.columns[c], recno, rec, &scratch);
      }
      out->append("\r\n");
    }));
  }
  return Status::OK();
}

Status Write(const std::vector<Sheet>& sheets, Format format, Env* env, const std::string& path) {
  for (const auto& s : sheets)
    if (!s.table) return Status::InvalidArgument("lista senza tabella");
  if (format == Format::kCsv) {
    std::string bytes;
    CM_RETURN_IF_ERROR(ToCsv(sheets, &bytes));
    return WriteFileAtomically(env, path, bytes);
  }
  // The workbook library writes to a file name of its own: a temporary
  // file beside the target, flushed, then renamed over it.
  const std::string temp = path + ".tmp-export";
  (void)env->Remove(temp);
  Status st = WriteXlsxFile(sheets, temp);
  if (st.ok()) {
    std::unique_ptr<File> f;
    st = env->Open(temp, Env::OpenMode::kReadWrite, &f);
    if (st.ok()) st = f->Sync();
  }
  if (st.ok()) st = env->Rename(temp, path);
  if (st.ok()) st = env->SyncDir(FolderOf(path));
  if (!st.ok()) (void)env->Remove(temp);
  return st;
}

}  // namespace cm::exporting
