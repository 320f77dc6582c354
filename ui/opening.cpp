/*
 * Wraps the data layer's open calls and change results so each failure reaches the user as alert
 * boxes through Messages.
 */
#include "ui/opening.h"

#include "ui/messages.h"

namespace cm::ui {

bool OpenDataset(Dataset& ds, const std::vector<TagSpec>& tags, int activeOrder, Messages& messages,
                 QWidget* parent) {
  Status st = ds.Open(tags, activeOrder);
  if (st.ok()) return true;
  // Two alerts in this order: the data layer's own text, then the fixed in-use warning.
  messages.Alert(parent, QString::fromStdString(st.message()));
  messages.Alert(parent, kArchivioInUso);
  return false;
}

bool OpenDatasets(const std::vector<Dataset::Opening>& views, Messages& messages, QWidget* parent) {
  Status st = Dataset::OpenTogether(views);
  if (st.ok()) return true;
  messages.Alert(parent, QString::fromStdString(st.message()));
  messages.Alert(parent, kArchivioInUso);
  return false;
}

void ReportFailure(const Status& st, Messages& messages, QWidget* parent) {
  if (!st.ok()) messages.Alert(parent, QString::fromStdString(st.message()));
}

}  // namespace cm::ui
