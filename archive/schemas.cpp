/*
 * Builds the field layout of every archive table once, keeps it in function-local statics, and
 * answers lookups by table name. The helpers C, N, D and L each make a FieldDef of one type
 * letter. ElencoGare and Arrivi generate the longer layouts, and Build assembles the list that
 * ArchiveSchemas then holds for the rest of the run. FindSchema searches that list and then the
 * cfg schema, matching names through SameName; the pointers it returns stay valid because the
 * static vectors are never changed.
 */
#include "archive/schemas.h"

#include "archive/codepage.h"

#include <cctype>
#include <utility>

namespace cm {

namespace {

// A character field: type 'C', the given width and no decimals.
FieldDef C(std::string n, int len) { return {std::move(n), 'C', len, 0}; }
// A numeric field; dec counts the decimals within len, so N("COSTOISCR", 9, 2) has 9 characters, 2
// of them decimals.
FieldDef N(std::string n, int len, int dec = 0) { return {std::move(n), 'N', len, dec}; }
// A date field, always 8 characters wide with no decimals.
FieldDef D(std::string n) { return {std::move(n), 'D', 8, 0}; }
// A logical field, one character wide.
FieldDef L(std::string n) { return {std::move(n), 'L', 1, 0}; }

// Widths chosen for real data: names and addresses up to 100 characters,
// identifiers and positions 10 digits, points and totals 10 digits with sign
// (a season's totals cannot overflow), prize texts for several prizes.
constexpr int kName = 100;
// The width of every path and image field of ElencoGare.
constexpr int kPath = 254;
constexpr int kId = 10;

std::vector<FieldDef> ElencoGare() {
  std::vector<FieldDef> f = {
      N("ID_GARA", kId), C("NOME", kName), C("TIPO", 50), C("LOCALITA", kName), C("LUNGHEZZA", 20),
      D("DATA"), C("ORA_RITRO", 8), C("ORA_PART", 8), C("RITROVO", kName), N("COSTOISCR", 9, 2),
      N("TIPO_ID", 1), N("ID_TROFEO", kId), C("TROFEO", kName), C("N_ASSOL_U", 10), C("N_ASSOL_D", 10),
      N("ASSOLUTI_U", 2), N("ASSOLUTI_D", 2), N("PUNTI_AU", 3), N("PUNTI_AD", 3)};
  // Adds four fields for each of 8 categories, all "U" categories before any "D", 64 fields in
  // all: n = 3 with s = "D" gives N_CAT3D, ETA3D, PREMICAT3D and PUNTICAT3D.
  for (const char* s : {"U", "D"}) {
    for (int n = 1; n <= 8; ++n) {
      std::string k = std::to_string(n) + s;
      f.push_back(C("N_CAT" + k, 10));
      f.push_back(N("ETA" + k, 3));
      f.push_back(N("PREMICAT" + k, 2));
      f.push_back(N("PUNTICAT" + k, 3));
    }
  }
  // These ten fields come after the 64 category fields, so their position in the record depends on
  // the loop above.
  for (auto&& x : {N("GRUPPI", 3), N("P_GRUPPI", 2), N("PUNTI_GR", 3), C("PERCORSO", kPath), C("IMG_TOP", kPath),
                   C("IMG_BOTTOM", kPath), C("IMG_CART", kPath), C("IMG_TOP_P", kPath), C("IMG_SFON_P", kPath),
                   L("S")})
    f.push_back(x);
  return f;
}

// Called once for each table that carries these fields, so every such schema gets its own vector.
std::vector<FieldDef> Arrivi() {
  return {N("ID_GARA", kId),    C("GARA", kName),     N("ID_TROFEO", kId),  C("TROFEO", kName),
          N("ID_ATLETA", kId),  C("NOME_ATLET", kName), C("SESSO", 1),      C("CATEGORIA", 3),
          N("ID_GRUPPO", kId),  C("EMAIL", kName),    C("PETTORALE", 5),    C("BRACCIALE", 20),
          N("ORD_ARRIVO", kId), N("ORD_ARR_U", kId),  N("ORD_ARR_D", kId),  C("ORA_START", 8),
          C("ORA_END", 8),      L("ISCRITTO"),        N("PUNTEGGIO", 10),   C("PREMIO", 150),
          L("ASSOLUTO"),        C("NOTE", kName)};
}

// The order of the push_back calls is the order ArchiveSchemas returns and the order FindSchema
// searches.
std::vector<TableSchema> Build() {
  std::vector<TableSchema> s;
  s.push_back({"ElencoGare", "ElencoGare.Dbf", ElencoGare()});
  s.push_back({"Atleti", "Atleti.dbf",
               {N("ID_ATLETA", kId), C("NOMINATIVO", kName), C("ANNO_NASC", 4), C("CF", 16), C("SESSO", 1),
                C("CATEGORIA", 3), C("PETTORALE", 5), C("BRACCIALE", 20), L("IDONEITA"), C("FOTO", kName),
                C("EMAIL", kName), C("TESSERATO", kName), N("ID_GRUPPO", kId), L("S")}});
  s.push_back({"Gruppi", "Gruppi.dbf", {N("ID_GRUPPO", kId), C("NOME_GRUPP", kName)}});
  s.push_back({"TipoGara", "TipoGara.Dbf", {C("TIPOGARA", 50)}});
  s.push_back({"Trofei", "Trofei.Dbf", {N("ID_TROFEO", kId), C("TROFEO", kName)}});
  s.push_back({"Iscritti", "Iscritti.Dbf",
               {N("ID_ISCRIZI", kId), N("ID_GARA", kId), C("NOMEGARA", kName), N("ID_ATLETA", kId),
                C("NOMEATLETA", kName), C("CATEGORIA", 3), N("ID_GRUPPO", kId), D("DATAISCR"), C("ORAISCR", 8),
                C("TIPOISCR", 10), N("QUOTAISCR", 9, 2), L("PAGATOISCR"), C("PETTORALE", 5), C("BRACCIALE", 20)}});
  s.push_back({"Arrivi", "Arrivi.Dbf", Arrivi()});
  std::vector<FieldDef> cat;
  // Categorie holds only the 16 ETA fields, with the same names and order as ElencoGare's ETA
  // fields.
  for (const char* x : {"U", "D"})
    for (int n = 1; n <= 8; ++n) cat.push_back(N("ETA" + std::to_string(n) + x, 3));
  s.push_back({"Categorie", "Categorie.Dbf", cat});
  // Work tables carry every field of Arrivi.
  s.push_back({"ClassificaU", "ClassificaU.dbf", Arrivi()});
  s.push_back({"ClassificaD", "ClassificaD.dbf", Arrivi()});
  s.push_back({"Riepilogo", "Riepilogo.dbf", Arrivi()});
  s.push_back({"tempU1", "tempU1.dbf", Arrivi()});
  s.push_back({"tempD1", "tempD1.dbf", Arrivi()});
  return s;
}

}  // namespace

// The list is built on the first call only; later calls return the same vector.
const std::vector<TableSchema>& ArchiveSchemas() {
  static const std::vector<TableSchema> schemas = Build();
  return schemas;
}

const TableSchema& CfgSchema() {
  static const TableSchema cfg{"cfg", "cfg.dbf",
                               {C("SERVER", 100), C("FROM", 100), C("USER", 100), C("PASS", 100), C("PORT", 3),
                                L("LDESIGN")}};
  return cfg;
}

// cfg is not in ArchiveSchemas, so it is checked separately after the archive tables.
const TableSchema* FindSchema(std::string_view name) {
  for (const auto& s : ArchiveSchemas())
    if (SameName(s.name, name)) return &s;
  if (SameName(name, "cfg")) return &CfgSchema();
  return nullptr;
}

// The views point at string literals, so the returned field name outlives the call; a table not
// listed, such as "Arrivi", gets an empty view.
std::string_view IdentifierField(std::string_view tableName) {
  static constexpr std::pair<std::string_view, std::string_view> kIds[] = {
      {"ElencoGare", "ID_GARA"}, {"Atleti", "ID_ATLETA"}, {"Gruppi", "ID_GRUPPO"},
      {"Trofei", "ID_TROFEO"},   {"Iscritti", "ID_ISCRIZI"}};
  for (const auto& [table, field] : kIds)
    if (SameName(table, tableName)) return field;
  return {};
}

// Names as listed, which is the packing order.
const std::vector<std::string>& PackedTables() {
  static const std::vector<std::string> names = {"Arrivi", "Atleti", "ElencoGare", "Gruppi",
                                                 "Iscritti", "TipoGara", "Trofei"};
  return names;
}

}  // namespace cm
