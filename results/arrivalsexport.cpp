/*
 * Exports the arrivals that a finish-order list shows, in the list's own order, through the
 * arrivals sheet. The race brackets from ElencoGare and the club names from Gruppi are first read
 * into maps keyed by their identifiers. The sheet then receives the list's record numbers and two
 * lookups over those maps, one for category names and one for club names.
 */
#include "results/arrivalsexport.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "exporting/arrivalsheet.h"
#include "exporting/exportbutton.h"
#include "registry/categoryname.h"
#include "ui/appcontext.h"
#include "ui/dbbrowse.h"
#include "ui/messages.h"

namespace cm {

bool ExportArrivals(QWidget* parent, ui::AppContext& ctx, const ui::DBBrowse& list, const QString& proposedName) {
  Dataset* ds = list.dataset();
  // No dataset, a closed one or an empty list: the user is told, and nothing is written.
  if (!ds || !ds->IsOpen() || list.RowCount() == 0) {
    ctx.messages->Info(parent, QStringLiteral("Nessun dato da esportare"));
    return false;
  }
  // The names as they are now; a table that cannot be read leaves its
  // names empty rather than stop the export.
  std::map<long long, BracketNames> brackets;
  std::map<long long, std::string> clubs;
  {
    Dataset gare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf"));
    if (gare.Open().ok())
      for (gare.GoTop(); !gare.Eof(); gare.Skip())
        brackets.emplace(gare.Integer("ID_GARA"), BracketNames::FromRecord(gare));
    Dataset gruppi(*ctx.archive, ctx.ArchivePath("Gruppi.dbf"));
    if (gruppi.Open().ok())
      for (gruppi.GoTop(); !gruppi.Eof(); gruppi.Skip()) {
        std::string nome = gruppi.Text("NOME_GRUPP");
        while (!nome.empty() && nome.front() == ' ') nome.erase(0, 1);
        clubs.emplace(gruppi.Integer("ID_GRUPPO"), nome);
      }
  }
  std::vector<uint32_t> recnos;
  for (int r = 0; r < list.RowCount(); ++r)
    if (uint32_t recno = list.RecNoAt(r); recno != 0) recnos.push_back(recno);
  exporting::ArrivalNames names;
  // Both lookups hold the maps by reference, so they are valid only while this function runs. A
  // race missing from the map gives CategoryName a null bracket, and an unknown club gives an
  // empty name.
  names.category = [&brackets](long long id, std::string_view sesso, std::string_view code) {
    auto it = brackets.find(id);
    return CategoryName(sesso, code, it == brackets.end() ? nullptr : &it->second);
  };
  names.club = [&clubs](long long id) {
    auto it = clubs.find(id);
    return it == clubs.end() ? std::string() : it->second;
  };
  return exporting::ExportSheets(parent, ctx, {exporting::ArrivalsSheet(*ds->table(), std::move(recnos), names)}, proposedName);
}

}  // namespace cm
