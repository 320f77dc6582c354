#pragma once
// The race types window: the list of TipoGara texts, edited in place.

#include <QDialog>

#include "archive/dataset.h"
#include "ui/appcontext.h"

class QCheckBox;
class QPushButton;

namespace cm::ui {
class DBBrowse;
}

namespace cm {

class TipoGara : public QDialog {
  Q_OBJECT

 public:
  TipoGara(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~TipoGara() override;

  QCheckBox* m_filterCheck;
  QPushButton* m_newButton;
  ui::DBBrowse* m_typeList;
  Dataset oDbfTipoGara;
  bool lEdit = false;
  bool lAppend = false;

  void OnFilterToggled();
  void OnNew();
  void OnEditStarted();
  void OnAppendStarted();
  void OnCellEditStarted();
  void OnPostEdit(bool stored);
  void OnListKeyDown(int key);

 private:
  ui::AppContext& m_ctx;
};

}  // namespace cm
