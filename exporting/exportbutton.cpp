/*
 * Turns the lists a window shows into export sheets and runs the save-and-report flow around
 * Write. SheetOf maps each visible column of one list to either a field of its open dataset or a
 * text callback that redraws the list's cell, and collects the shown rows as record numbers.
 * ExportLists does this for every list with an open dataset and tags each sheet with its key.
 * ExportSheets then checks that some row exists, asks for a path, picks the format from the chosen
 * file name and reports success or failure through the context's message service.
 */
#include "exporting/exportbutton.h"

#include <QDir>
#include <QPushButton>

#include <map>

#include "ui/dbbrowse.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"
#include "ui/widgets.h"

namespace cm::exporting {

Sheet SheetOf(const ui::DBBrowse& list, const QString& name) {
  Sheet sheet;
  sheet.name = name.toStdString();
  Dataset* ds = list.dataset();
  if (!ds || !ds->IsOpen()) return sheet;
  sheet.table = ds->table();
  for (const ui::BrowseColumn& bc : list.columns()) {
    if (bc.hidden) continue;
    Column col;
    col.heading = bc.heading.simplified().toStdString();  // two-line headings on one line
    col.field = bc.field.isEmpty() ? nullptr : ds->FindField(bc.field.toStdString());
    // A memo field is not exported as a field; the column then stays only if the list draws text
    // for it.
    if (col.field && col.field->type == 'M') col.field = nullptr;
    if (!col.field) {
      if (!bc.text) continue;  // a picture-only column
      auto draw = bc.text;
      // The callback keeps the dataset pointer and its own copy of the draw function, so the
      // dataset must stay alive until the export has run.
      col.text = [ds, draw](uint32_t recno, std::string_view rec) {
        return draw(ui::BrowseRow(*ds, rec, recno)).toStdString();
      };
    }
    sheet.columns.push_back(std::move(col));
  }
  // Record number 0 is not a row of the table, and ForEachRecord would reject it, so such rows are
  // dropped here.
  const int rows = list.RowCount();
  sheet.recnos.reserve(rows);
  for (int r = 0; r < rows; ++r)
    if (uint32_t recno = list.RecNoAt(r); recno != 0) sheet.recnos.push_back(recno);
  return sheet;
}

bool ExportLists(QWidget* parent, ui::AppContext& ctx, const std::vector<ShownList>& lists, const QString& proposedName,
                 const QString& stackHeading) {
  std::vector<Sheet> sheets;
  for (const ShownList& l : lists) {
    // Lists without an open dataset are skipped before SheetOf is called, since SheetOf requires
    // one.
    if (!l.list || !l.list->dataset() || !l.list->dataset()->IsOpen()) continue;
    sheets.push_back(SheetOf(*l.list, l.name));
    sheets.back().key = l.key.toStdString();
  }
  return ExportSheets(parent, ctx, sheets, proposedName, stackHeading);
}

bool ExportSheets(QWidget* parent, ui::AppContext& ctx, const std::vector<Sheet>& sheets, const QString& proposedName,
                  const QString& stackHeading) {
  size_t rows = 0;
  // Rows are summed over all sheets, so the message and early return happen only when every sheet
  // is empty.
  for (const Sheet& s : sheets) rows += s.recnos.size();
  if (rows == 0) {
    ctx.messages->Info(parent, QStringLiteral("Nessun dato da esportare"));
    return false;
  }
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Esporta");
  req.folder = QString::fromStdString(ctx.programDir);
  req.proposedName = proposedName + QStringLiteral(".csv");
  req.filter = QStringLiteral("File CSV (*.csv);;Cartella di lavoro Excel (*.xlsx)");
  req.defaultSuffix = QStringLiteral("csv");
  const QString path = ctx.files->SaveFile(parent, req);
  if (path.isEmpty()) return false;
  // The native form of the path is what Write and FormatOf receive; the message at the end still
  // shows the path as the dialog returned it.
  const std::string target = QDir::toNativeSeparators(path).toStdString();
  Status st = Write(sheets, FormatOf(target), ctx.archive->env(), target, stackHeading.toStdString());
  if (!st.ok()) {
    ctx.messages->Alert(parent, QStringLiteral("Esportazione non riuscita:\n%1").arg(QString::fromStdString(st.message())));
    return false;
  }
  ctx.messages->Info(parent, QStringLiteral("Esportazione completata:\n%1").arg(path));
  return true;
}

QPushButton* NewExportButton(QWidget* parent) {
  return ui::NamedButton(parent, "exportButton", QStringLiteral("Esporta"), QStringLiteral("Esporta"));
}

}  // namespace cm::exporting
