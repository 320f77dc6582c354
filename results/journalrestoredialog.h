#pragma once
// What "Ripristina dal giornale" will add, shown before anything is written:
// one row per arrival of the journal that the table lacks, each with a tick.
// Arrivals whose last journal line is a deletion made in the list start
// unticked and say when they were deleted; "Includi gli arrivi cancellati
// dall'elenco" ticks them all. "Ripristina" closes with the ticked ones.

#include <QDialog>
#include <vector>

#include "results/journalrestore.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace cm {

class JournalRestoreDialog : public QDialog {
  Q_OBJECT

 public:
  // unreadable: journal lines that could not be read (said above the list).
  JournalRestoreDialog(std::vector<JournalArrival> missing, int unreadable, QWidget* parent = nullptr);

  // The ticked arrivals, in the list's order.
  std::vector<ArrivalRecord> Chosen() const;
  // Ticks or unticks row.
  void SetTicked(int row, bool ticked);

  QLabel* m_summaryLabel;
  QTableWidget* m_arrivalTable;
  QCheckBox* m_includeDeletedCheck;  // Includi gli arrivi cancellati dall'elenco
  QPushButton* m_restoreButton;      // Ripristina
  QPushButton* m_cancelButton;       // Annulla

 private:
  void OnIncludeDeletedToggled();
  void UpdateRestoreButton();
  std::vector<JournalArrival> m_missing;
};

}  // namespace cm
