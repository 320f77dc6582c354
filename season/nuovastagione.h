#pragma once
// The window that makes the next season's program folder from the current
// one (season/newseason.h does the work, in a thread of its own so the
// window keeps drawing; it cannot be closed while the work runs).

#include <QDialog>

#include <atomic>
#include <thread>

#include "season/newseason.h"
#include "ui/appcontext.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace cm {

class NuovaStagione : public QDialog {
  Q_OBJECT
 public:
  explicit NuovaStagione(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~NuovaStagione() override;

  QSpinBox* YearBox() const { return m_yearBox; }
  QLineEdit* FolderEdit() const { return m_folderEdit; }
  QCheckBox* KeepBibsCheck() const { return m_keepBibsCheck; }
  QPushButton* CreateButton() const { return m_createButton; }
  QLabel* StatusLabel() const { return m_statusLabel; }
  bool Running() const { return m_running; }

  // The folder proposed for a season: beside the current one, named as it
  // is with its year moved on ("Corrimeta 2026" -> "Corrimeta 2027"), or
  // with the year added.
  static QString ProposedFolder(const QString& programDir, int fromYear, int toYear);

 signals:
  // Emitted when the work has finished and its result was shown.
  void Finished(bool ok);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void OnYearChanged(int year);
  void OnCreate();
  void OnDone(const Status& st, const season::NewSeasonOutcome& outcome, const QString& target);

  ui::AppContext& m_ctx;
  int m_fromYear;
  QSpinBox* m_yearBox;
  QLineEdit* m_folderEdit;
  QCheckBox* m_keepBibsCheck;
  QLabel* m_statusLabel;
  QPushButton* m_createButton;
  QPushButton* m_cancelButton;
  bool m_running = false;
  std::thread m_worker;
};

}  // namespace cm
