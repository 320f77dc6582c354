#pragma once
// Athletes from a spreadsheet's CSV file into Atleti, without widgets.
//
// The file's first record names its columns; a mapping says which column
// feeds which athlete field. Planning works out, against the athletes and
// groups as they are in the files now, what each row would do:
//   - a row whose fiscal code, or else name and birth year, matches an
//     athlete already present updates that athlete: only the fields mapped
//     and not empty in the row, and only where they differ (a row that
//     differs nowhere changes nothing). Two different fiscal codes are two
//     people, whatever their names;
//   - any other row adds an athlete;
//   - a row that cannot be imported (wrong number of columns, no name, a
//     birth year that is not a year, a sex other than M/F, a bib or
//     wristband held by another athlete or given twice in the file, a value
//     too long for its field or with characters the archive cannot hold,
//     a row in another encoding than the rest of the file (csv.h), the same
//     athlete as an earlier row) is refused with its reason and nothing of
//     it is written.
// A group named in the file that does not exist is created. The category is
// computed as the athletes window does, for every athlete added or changed.
//
// Applying writes a plan: the new groups, then every change (all or none,
// under the records' locks), then every new athlete in one append, with
// identifiers issued from the counters under their lock. A bib or wristband
// is checked again when the plan is applied, under the athletes table's
// lock held until the last athlete is written (the athletes window gives
// codes under the same lock): a row whose code another athlete was given
// since planning is refused then, and the rest is written.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "archive/env.h"
#include "archive/settings.h"
#include "archive/status.h"
#include "exporting/csv.h"
#include "registry/categoria.h"

namespace cm {

// The athlete fields a column can feed, in the order the dialog shows them.
// The last three are what federation files give instead of a name and a
// birth year: surname and given name (stored joined as "Cognome Nome", the
// registry's order) and the birth date (stored as its year). A row's name or
// birth year column, when mapped and not empty, wins over them.
enum class ImportField {
  kNominativo, kAnnoNasc, kCf, kSesso, kPettorale, kBracciale, kEmail, kTesserato, kGruppo,
  kCognome, kNome, kDataNascita
};
inline constexpr int kImportFields = 12;

struct ImportFieldInfo {
  ImportField field;
  const char* caption;   // what the dialog calls it
  const char* key;       // the table field (NOME_GRUPP for the group) and the settings key
  int width;             // the longest value the archive holds, in characters
  bool stored = true;    // false: read to make a stored field, never stored itself
};
const std::array<ImportFieldInfo, kImportFields>& ImportFieldInfos();

// Which column of the file feeds each field (-1: none).
struct ImportMapping {
  std::array<int, kImportFields> column;
  ImportMapping() { column.fill(-1); }
  int& operator[](ImportField f) { return column[static_cast<int>(f)]; }
  int operator[](ImportField f) const { return column[static_cast<int>(f)]; }
};

// A file read for importing: its header and its records, or why it cannot be.
struct ImportFile {
  std::string problem;  // the message for the user; empty when the file can be used
  csv::Document doc;
  std::vector<std::string> headers;  // the first record, trimmed
};

// Files above this size are refused before they are read.
inline constexpr uint64_t kMaxImportBytes = 64ull << 20;

ImportFile ReadImportFile(Env* env, const std::string& path);
// The same from bytes already read.
ImportFile ParseImportFile(std::string_view bytes);

// The mapping remembered from an earlier import (section "ImportaAtleti" of
// the settings file: each field's key holds the heading of its column), and
// for the fields it does not cover, headings that plainly name them
// ("Nominativo", "Anno", "Codice fiscale", "Sesso", ...). Letter case and
// surrounding blanks of headings do not count.
ImportMapping GuessMapping(const std::vector<std::string>& headers, const Settings& settings);
// Whether the mapping says where the athletes' names are: a name column, or
// a surname column.
bool MapsTheName(const ImportMapping& mapping);

// The birth year of a birth date as federation files write it: 03/07/1975,
// 3-7-1975, 03.07.1975, 1975-07-03 (a time after a blank is ignored). A
// two-digit year is of this century up to currentYear, of the last one
// above it (03/07/75 is 1975, 03/07/12 is 2012 in 2026); *twoDigits says it
// was one. False for anything else, or a day that is not in its month.
bool BirthYearOfDate(std::string_view text, int currentYear, int* year, bool* twoDigits);

// Remembers the headings of the mapped columns for the next import.
Status RememberMapping(const std::vector<std::string>& headers, const ImportMapping& mapping, Settings& settings);

struct ImportRow {
  enum class Action { kAdd, kUpdate, kUnchanged, kRefused };
  int line = 0;  // the file's line where the row begins
  Action action = Action::kRefused;
  std::string name;    // the athlete's name as in the row
  std::string detail;  // refused: the reason; update: the fields that change
  // Imported as it is, but to be read before importing: how a two-digit
  // birth year was read, a new athlete named as one already present.
  std::string warning;
  uint32_t recno = 0;  // update/unchanged: the athlete's record
  long long idAtleta = 0;
  // The values to store (UTF-8), by table field; a new athlete's include every mapped one.
  std::vector<std::pair<std::string, std::string>> values;
  std::string group;   // the group's name when the row sets it
};

struct ImportPlan {
  std::vector<ImportRow> rows;
  std::vector<std::string> newGroups;  // groups to create, in order of first use
  int added = 0, changed = 0, unchanged = 0, refused = 0;
  int warned = 0;  // rows added or changed with a warning
};

// What planning reads: Atleti and Gruppi as they are on disk now, the
// general brackets and the current year for the categories.
// REQUIRES: atleti and gruppi open; MapsTheName(mapping).
Status PlanImport(const ImportFile& file, const ImportMapping& mapping, Dataset& atleti, Dataset& gruppi,
                  const CategoryBounds& bounds, int currentYear, ImportPlan* plan);

struct ImportOutcome {
  int groupsCreated = 0;
  int changed = 0;
  int added = 0;
  // Rows to add or change that were refused when the plan was applied (a
  // bib or wristband given to another athlete since planning), with the
  // reason in detail; nothing of them was written.
  std::vector<ImportRow> refused;
};

// Writes plan. Refused and unchanged rows write nothing. A failure stops
// what follows it (changes not stored: no athlete added) and *outcome says
// what was stored before it. An athlete to change that was deleted or
// replaced since planning stops the import before anything is written.
// Bibs and wristbands are checked again under the athletes table's header
// lock (Table::LockHeader), held from the check to the last write, so no
// other workstation gives a code in between; rows whose code another
// athlete holds now are left out and listed in outcome->refused.
Status ApplyImport(const ImportPlan& plan, Dataset& atleti, Dataset& gruppi, Settings& settings,
                   ImportOutcome* outcome);

}  // namespace cm
