#pragma once
// The structure of every table of the archive, defined once. The installer
// creates the tables from here; the windows address fields by these names.

#include <string>
#include <string_view>
#include <vector>

#include "archive/dbf.h"

namespace cm {

struct TableSchema {
  std::string name;  // table name, e.g. "Atleti"
  std::string file;  // file name in its folder, e.g. "Atleti.dbf"
  std::vector<FieldDef> fields;
};

// Every table of the folder Archivi (including the work tables that exist
// from installation on: ClassificaU, ClassificaD, Riepilogo, tempU1, tempD1).
const std::vector<TableSchema>& ArchiveSchemas();
// The mail settings table cfg.dbf of the program folder.
const TableSchema& CfgSchema();
// The schema of the named table (case-insensitive), or nullptr.
const TableSchema* FindSchema(std::string_view name);

// The field that identifies a record of the named table (case-insensitive):
// ID_GARA for ElencoGare, ID_ATLETA for Atleti, ID_GRUPPO for Gruppi,
// ID_TROFEO for Trofei, ID_ISCRIZI for Iscritti; empty for the tables that
// have no identifier of their own.
std::string_view IdentifierField(std::string_view tableName);

// The seven tables the main window packs, in packing order.
const std::vector<std::string>& PackedTables();

inline constexpr std::string_view kArchiveFolder = "Archivi";

}  // namespace cm
