/*
 * Builds the spreadsheet export of arrivals. A column is added for each listed field the table
 * has, in a fixed order. The derived columns (category, club, elapsed time and points) are
 * computed for each record from raw field values, through lambdas that capture the looked-up
 * fields by value.
 */
#include "exporting/arrivalsheet.h"

#include "archive/dbf.h"
#include "common/elapsed.h"

namespace cm::exporting {

// Forwards to ElapsedTime so the export applies the same rule as every other place that shows a
// time taken.
std::string Elapsed(std::string_view start, std::string_view end) { return ElapsedTime(start, end); }

Sheet ArrivalsSheet(const Table& table, std::vector<uint32_t> recnos, ArrivalNames names, const std::string& name) {
  Sheet sheet;
  sheet.name = name;
  sheet.table = &table;
  sheet.recnos = std::move(recnos);
  // The lambdas keep Field pointers taken from table, and the sheet keeps &table, so both are
  // valid only while table lives.
  auto field = [&table](const char* f) { return table.FindField(f); };
  const Field* sesso = field("SESSO");
  const Field* categoria = field("CATEGORIA");
  const Field* idGara = field("ID_GARA");
  const Field* idGruppo = field("ID_GRUPPO");
  const Field* start = field("ORA_START");
  const Field* end = field("ORA_END");
  const Field* iscritto = field("ISCRITTO");
  const Field* punteggio = field("PUNTEGGIO");
  // A field absent from the table simply gets no column, so the heading order follows the calls
  // below, minus the missing fields.
  auto shown = [&](const char* heading, const char* f, CellKind kind = CellKind::kAsStored) {
    if (const Field* fd = field(f)) sheet.columns.push_back(Column{heading, fd, nullptr, kind});
  };
  shown("Ordine arrivo generale", "ORD_ARRIVO");
  shown("Ordine arrivo uomini", "ORD_ARR_U");
  shown("Ordine arrivo donne", "ORD_ARR_D");
  shown("Nominativo atleta", "NOME_ATLET");
  shown("Sesso", "SESSO");
  // The category column needs all three fields; without a category callback it is empty on every
  // row.
  if (sesso && categoria && idGara)
    sheet.columns.push_back(Column{"Categoria", nullptr, [=](uint32_t, std::string_view rec) {
                                     if (!names.category) return std::string();
                                     return names.category(DecodeField(*idGara, rec).integer(), RawText(*sesso, rec),
                                                           RawText(*categoria, rec));
                                   }});
  if (idGruppo)
    sheet.columns.push_back(Column{"Gruppo", nullptr, [=](uint32_t, std::string_view rec) {
                                     const long long id = DecodeField(*idGruppo, rec).integer();
                                     // Club id 0 means no club and gives an empty cell without
                                     // calling the callback.
                                     return id != 0 && names.club ? names.club(id) : std::string();
                                   }});
  shown("Pettorale", "PETTORALE");
  shown("Bracciale", "BRACCIALE");
  shown("Ora partenza", "ORA_START", CellKind::kTime);
  shown("Ora arrivo", "ORA_END", CellKind::kTime);
  if (start && end)
    sheet.columns.push_back(Column{"Tempo", nullptr,
                                   [=](uint32_t, std::string_view rec) {
                                     return Elapsed(RawText(*start, rec), RawText(*end, rec));
                                   },
                                   CellKind::kTime});
  shown("Iscritto", "ISCRITTO");
  if (iscritto && punteggio)
    sheet.columns.push_back(Column{"Punteggio", nullptr,
                                   [=](uint32_t, std::string_view rec) {
                                     // A finisher whose ISCRITTO is false gets an empty points
                                     // cell, so whatever PUNTEGGIO holds for him never shows as a
                                     // number.
                                     if (!DecodeLogical(*iscritto, rec)) return std::string();
                                     return std::to_string(DecodeField(*punteggio, rec).integer());
                                   },
                                   CellKind::kNumber});
  shown("Premio", "PREMIO");
  shown("Note", "NOTE");
  return sheet;
}

}  // namespace cm::exporting
