#pragma once
// The trophy list: adds trophies with identifiers from the counter
// UltimoTrofeo, renames them in place, deletes those no race uses.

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

class GestioneTrofei : public QDialog {
  Q_OBJECT

 public:
  GestioneTrofei(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~GestioneTrofei() override;

  QCheckBox* m_filterCheck;
  QPushButton* m_newButton;
  ui::DBBrowse* m_trophyList;
  Dataset oDbfTrofei;
  Dataset oDbfGare;
  long long nUltimoTrofeo = 1;
  bool lEdit = false;
  bool lAppend = false;

  void FormInitialize();
  void OnFilterToggled();
  void OnNew();
  void OnAppendStarted();
  void OnEditStarted();
  void OnCellEditStarted();
  void OnPostEdit(bool stored);
  void OnListKeyDown(int key);

 private:
  ui::AppContext& m_ctx;
  Settings m_settings;
  std::unique_ptr<IdCounter> m_counter;
};

}  // namespace cm
