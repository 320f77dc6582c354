#include "exporting/arrivalsheet.h"

#include <cstdio>

#include "archive/dbf.h"

namespace cm::exporting {

namespace {

// Seconds since midnight of "HH:MM:SS"; -1 when it is not such a time.
int Seconds(std::string_view t) {
  while (!t.empty() && t.back() == ' ') t.remove_suffix(1);
  if (t.size() != 8 || t[2] != ':' || t[5] != ':') return -1;
  for (size_t i : {0, 1, 3, 4, 6, 7})
    if (t[i] < '0' || t[i] > '9') return -1;
  const int h = (t[0] - '0') * 10 + (t[1] - '0');
  const int m = (t[3] - '0') * 10 + (t[4] - '0');
  const int s = (t[6] - '0') * 10 + (t[7] - '0');
  if (h > 23 || m > 59 || s > 59) return -1;
  return h * 3600 + m * 60 + s;
}

}  // namespace

std::string Elapsed(std::string_view start, std::string_view end) {
  const int s = Seconds(start);
  const int e = Seconds(end);
  if (s <= 0 || e < 0 || e < s) return {};
  const int d = e - s;
  char buf[16];
  std::snprintf(buf, sizeof buf, "%d:%02d:%02d", d / 3600, (d / 60) % 60, d % 60);
  return buf;
}

Sheet ArrivalsSheet(const Table& table, std::vector<uint32_t> recnos, ArrivalNames names, const std::string& name) {
  Sheet sheet;
  sheet.name = name;
  sheet.table = &table;
  sheet.recnos = std::move(recnos);
  auto field = [&table](const char* f) { return table.FindField(f); };
  const Field* sesso = field("SESSO");
  const Field* categoria = field("CATEGORIA");
  const Field* idGara = field("ID_GARA");
  const Field* idGruppo = field("ID_GRUPPO");
  const Field* start = field("ORA_START");
  const Field* end = field("ORA_END");
  const Field* iscritto = field("ISCRITTO");
  const Field* punteggio = field("PUNTEGGIO");
  auto shown = [&](const char* heading, const char* f, CellKind kind = CellKind::kAsStored) {
    if (const Field* fd = field(f)) sheet.columns.push_back(Column{heading, fd, nullptr, kind});
  };
  shown("Ordine arrivo generale", "ORD_ARRIVO");
  shown("Ordine arrivo uomini", "ORD_ARR_U");
  shown("Ordine arrivo donne", "ORD_ARR_D");
  shown("Nominativo atleta", "NOME_ATLET");
  shown("Sesso", "SESSO");
  if (sesso && categoria && idGara)
    sheet.columns.push_back(Column{"Categoria", nullptr, [=](uint32_t, std::string_view rec) {
                                     if (!names.category) return std::string();
                                     return names.category(DecodeField(*idGara, rec).integer(), RawText(*sesso, rec),
                                                           RawText(*categoria, rec));
                                   }});
  if (idGruppo)
    sheet.columns.push_back(Column{"Gruppo", nullptr, [=](uint32_t, std::string_view rec) {
                                     const long long id = DecodeField(*idGruppo, rec).integer();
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
                                     if (!DecodeLogical(*iscritto, rec)) return std::string();
                                     return std::to_string(DecodeField(*punteggio, rec).integer());
                                   },
                                   CellKind::kNumber});
  shown("Premio", "PREMIO");
  shown("Note", "NOTE");
  return sheet;
}

}  // namespace cm::exporting
