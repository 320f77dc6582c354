#pragma once
// The opening step every window runs for each table it opens at creation.

#include <QString>
#include <vector>

#include "archive/dataset.h"

class QWidget;

namespace cm::ui {

class Messages;

inline const QString kArchivioInUso = QStringLiteral("Archivio in uso da altro Utente");

// Opens ds with its tags and active order. On failure the data layer's
// report (naming the file) is shown, then the warning "Archivio in uso da
// altro Utente"; the view stays closed and every list on it shows nothing.
// Returns whether the table opened.
bool OpenDataset(Dataset& ds, const std::vector<TagSpec>& tags, int activeOrder, Messages& messages,
                 QWidget* parent);

// Opens several views at once (Dataset::OpenTogether: the orders they
// share built once, in one pass), with OpenDataset's messages on failure,
// after which every view of the list stays closed.
bool OpenDatasets(const std::vector<Dataset::Opening>& views, Messages& messages, QWidget* parent);

// Shows a failed change (a record that stayed locked, a value that does not fit).
void ReportFailure(const Status& st, Messages& messages, QWidget* parent);

}  // namespace cm::ui
