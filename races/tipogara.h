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

  QCheckBox* oCheckbox1;
  QPushButton* oBtnBmp1;
  ui::DBBrowse* oDBBrowse1;
  Dataset oDbfTipoGara;
  bool lEdit = false;
  bool lAppend = false;

  void Checkbox1Change();
  void BtnBmp1Click();
  void DBBrowse1Edit();
  void DBBrowse1Append();
  void DBBrowse1Column1Edit();
  void DBBrowse1PostEdit(bool stored);
  void DBBrowse1KeyDown(int key);

 private:
  ui::AppContext& m_ctx;
};

}  // namespace cm
