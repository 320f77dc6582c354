#pragma once
// Writes what a list shows (its columns, its rows in its order) to a file
// others open in a spreadsheet: CSV (UTF-8 with byte-order mark, ';',
// decimal comma, dates dd/mm/yyyy, as Italian spreadsheets open it) or an
// Excel workbook (.xlsx: a bold header row, column widths, numbers as
// numbers, dates as dates, one worksheet per list).
//
// Cells come from the records' bytes as stored: text fields without their
// trailing blanks, numbers, dates, logicals as "Si"/"No"; a column the list
// draws itself gives its text through a callback. A text cell that a
// spreadsheet would take for a formula (beginning with = + - or @) gets a
// leading ' in CSV; the workbook stores every text as text.
//
// The file is written through a temporary file renamed over the target, so
// a failed export leaves no half-written file and an older file of the same
// name stays as it was. Standard C++ (and libxlsxwriter).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dbf.h"
#include "archive/env.h"
#include "archive/status.h"
#include "archive/table.h"

namespace cm::exporting {

enum class Format { kCsv, kXlsx };

// The format a file name asks for: .xlsx (any letter case) is a workbook,
// anything else CSV.
Format FormatOf(std::string_view path);

// What a cell is to a spreadsheet, beyond what its field's type says.
enum class CellKind {
  kAsStored,  // a field's type decides; text from a callback is text
  kNumber,    // a number ("12", "-3.5"): a number in a workbook, decimal comma in CSV; empty: no value
  kTime,      // a time or a duration "H:MM:SS": a time value in a workbook ([h]:mm:ss), as it is in CSV
};

struct Column {
  std::string heading;
  // The table's field the column shows; nullptr for a column whose text
  // comes from text.
  const Field* field = nullptr;
  // The text of the cell for a record (recno, bytes), when field is null.
  std::function<std::string(uint32_t recno, std::string_view rec)> text;
  // kTime on a text field ("HH:MM:SS") or on a column's text; kNumber on a
  // column's text.
  CellKind kind = CellKind::kAsStored;
};

struct Sheet {
  // The worksheet's name (a workbook) or the title line above the list
  // (CSV, only when the file holds more than one list).
  std::string name;
  const Table* table = nullptr;  // REQUIRES: outlives the export
  std::vector<Column> columns;
  std::vector<uint32_t> recnos;  // the rows, in the list's order
  // With a stack heading: the value of the first column on this sheet's rows.
  std::string key = {};
};

// stackHeading empty: the CSV holds the lists one after another with a
// blank line between when there are several, a workbook one worksheet per
// list. stackHeading given: the lists (which must have the same column
// headings) are one table, sortable as a whole: one header with
// stackHeading first, then every list's rows with its key in that column
// ("Sesso": M, F); a workbook holds it in one worksheet, named after the
// first list.

// The CSV bytes of the sheets (byte-order mark first).
Status ToCsv(const std::vector<Sheet>& sheets, std::string* out, const std::string& stackHeading = {});

// Writes the sheets to path in the format given.
Status Write(const std::vector<Sheet>& sheets, Format format, Env* env, const std::string& path,
             const std::string& stackHeading = {});

}  // namespace cm::exporting
