#pragma once
// The "Esporta" of a window: what its lists show now (visible columns, the
// rows as the list last read them, in its order, under its filter) written
// to a CSV file or an Excel workbook chosen in the save dialog, with the
// outcome told in a message box.

#include <QString>
#include <vector>

#include "exporting/listexport.h"
#include "ui/appcontext.h"

class QPushButton;
class QWidget;

namespace cm::ui {
class DBBrowse;
}

namespace cm::exporting {

struct ShownList {
  ShownList(QString name, const ui::DBBrowse* list, QString key = {})
      : name(std::move(name)), list(list), key(std::move(key)) {}
  QString name;  // the worksheet's name
  const ui::DBBrowse* list = nullptr;
  QString key;   // with a stack heading: the value of its first column on this list's rows
};

// The sheet of what list shows. A column with a field of the list's table
// gives that field's values (numbers as numbers, dates as dates); a column
// the list draws itself gives the text it draws. REQUIRES: the list has a
// dataset, open.
Sheet SheetOf(const ui::DBBrowse& list, const QString& name);

// Asks where to write (proposedName offered, .csv unless the user chooses
// .xlsx), writes and tells the outcome. Returns whether a file was written.
// Lists that show no table or no row add nothing; with no row at all the
// user is told "Nessun dato da esportare" and no dialog opens.
// stackHeading given: the lists go out as one table with that column first
// (exporting/listexport.h), each row keyed by its list's key.
bool ExportLists(QWidget* parent, ui::AppContext& ctx, const std::vector<ShownList>& lists, const QString& proposedName,
                 const QString& stackHeading = {});

// The same for sheets already made (exporting/arrivalsheet.h, ...).
bool ExportSheets(QWidget* parent, ui::AppContext& ctx, const std::vector<Sheet>& sheets, const QString& proposedName,
                  const QString& stackHeading = {});

// The button every window adds: "Esporta", its objectName "exportButton".
QPushButton* NewExportButton(QWidget* parent);

}  // namespace cm::exporting
