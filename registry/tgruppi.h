#pragma once
// The groups window: the registry of groups (clubs, teams), with the
// athletes of the selected group listed read-only below it. New groups take
// identifiers from the counter UltimoGruppo; names are edited in place; the
// Delete key removes a group (its athletes keep their ID_GRUPPO); "Stampa"
// prints the list with the template ElencoGruppi.

#include <QDialog>
#include <memory>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "ui/appcontext.h"

class QCheckBox;
class QPushButton;

namespace cm::ui {
class DBBrowse;
}

namespace cm {

class TGruppi : public QDialog {
  Q_OBJECT

 public:
  TGruppi(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~TGruppi() override;

  QCheckBox* m_filterCheck;    // "Attiva filtri": the filter rows of both lists
  QPushButton* m_newButton;  // "Nuovo gruppo"
  QPushButton* m_printButton;  // "Stampa"
  ui::DBBrowse* m_groupList;  // Gruppi by name
  ui::DBBrowse* m_athleteList;  // Atleti of the selected group, read-only
  Dataset oDbfGruppi;
  Dataset oDbfAtleti;
  long long nUltimoGruppo = 1;
  bool lAppend = false;
  bool lEdit = false;
  bool lDesignRep = false;

  void FormInitialize();
  void OnGroupChanged();
  void OnAppendStarted();
  void OnEditStarted();
  void OnCellEditStarted();
  void OnPostEdit(bool stored);
  void OnListKeyDown(int key);
  void OnNew();
  void OnPrint();
  void OnFilterToggled();

 private:
  // Restricts the athletes to the group the list stands on; the athletes
  // list shows nothing while the group list is empty.
  void ScopeAtleti();
  void SetButtons(bool enabled);

  ui::AppContext& m_ctx;
  Settings m_settings;
  std::unique_ptr<IdCounter> m_counter;
};

}  // namespace cm
