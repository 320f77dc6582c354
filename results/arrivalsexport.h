#pragma once
// "Esporta" of the finish-order window: the arrivals its list shows, in its
// order, as the exporting room's arrivals sheet writes them, with club names
// from Gruppi and category names from each race's brackets in ElencoGare,
// read from the archive now. Here, beside the window, because the names
// come from the registry, which the exporting room does not look into.

#include <QString>

class QWidget;

namespace cm::ui {
struct AppContext;
class DBBrowse;
}  // namespace cm::ui

namespace cm {

// Tells the user what came of it (nothing to export, written, failed);
// true when the file was written.
bool ExportArrivals(QWidget* parent, ui::AppContext& ctx, const ui::DBBrowse& list, const QString& proposedName);

}  // namespace cm
