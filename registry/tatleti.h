#pragma once
// The athletes window "Anagrafica atleti": the registry list on the left,
// the selected athlete's card on the right; new, edit, save, cancel and
// delete; the group chooser; the photo; the bib and wristband checks, the
// only way to give or take back a bib number or a wristband code, so that
// each belongs to at most one athlete.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "registry/categoria.h"
#include "ui/appcontext.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace cm::ui {
class DBBrowse;
class FormBinding;
}  // namespace cm::ui

namespace cm {

class TAtleti : public QDialog {
  Q_OBJECT

 public:
  TAtleti(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~TAtleti() override;

  // The list side.
  QCheckBox* oCheckbox1;
  ui::DBBrowse* oDBBrowse1;
  QPushButton* oGlassBtn1;  // Nuovo
  QPushButton* oGlassBtn4;  // Modifica
  QPushButton* oGlassBtn6;  // Stampa
  // The card.
  QGroupBox* oGroupBox1;
  QLineEdit* oEditNominativo;
  QLineEdit* oEditAnnoNasc;
  QLineEdit* oEditCF;
  QComboBox* oCmbSesso;
  QComboBox* oCmbCategoria;
  QLineEdit* oEditPettorale;
  QLineEdit* oEditBracciale;
  QCheckBox* oChkIdoneita;
  QLineEdit* oEditGruppo;
  QToolButton* oBtnGruppo;
  QLineEdit* oEditEmail;
  QLineEdit* oEditTesserato;
  QLabel* oImgFoto;
  QPushButton* oGlassBtn2;  // Salva
  QPushButton* oGlassBtn3;  // Annulla
  // The checks under the card.
  QLineEdit* oEditBtn3;  // bib
  QLineEdit* oEditBtn1;  // wristband
  // The group chooser.
  QGroupBox* oGroupBox2;
  ui::DBBrowse* oDBBrowse2;
  QPushButton* oGlassBtn5;  // Chiudi

  Dataset oDbfAtleti;
  Dataset oDbfGruppi;       // by ID_GRUPPO, scoped to the athlete's group
  Dataset oDbfListaGruppi;  // by NOME_GRUPP, for the chooser

  long long nUltimoAtleta = 1;
  bool lAppend = false;
  bool lEdit = false;
  uint32_t nRecord = 0;
  std::vector<std::string> aCategorieM, aCategorieF;

  void FormInitialize();
  void Checkbox1Change();
  void DBBrowse1Change();
  void DBBrowse1KeyDown(int key);
  void GlassBtn1Click();  // Nuovo
  void GlassBtn4Click();  // Modifica
  void GlassBtn2Click();  // Salva
  void GlassBtn3Click();  // Annulla
  void GlassBtn6Click();  // Stampa
  void BtnGruppoClick();
  void DBBrowse2DblClick();
  void GlassBtn5Click();  // Chiudi
  void CancellaGruppo();
  void FotoClick();
  void EliminaFoto();
  void EditBtn3BtnClick();  // bib check
  void EditBtn1BtnClick();  // wristband check
  // Recomputes the category of the athlete on the card.
  void Categoria();
  void SessoLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowAthlete();
  void SetCardEnabled(bool enabled);
  void Browsing();
  void CheckCode(QLineEdit* edit, const char* field, int width, const QString& askRelease,
                 const QString& askAssign, const QString& alreadyHas);
  long long m_groupId = 0;  // the group on the card while adding or editing
  ui::AppContext& m_ctx;
  Settings m_settings;
  std::unique_ptr<IdCounter> m_counter;
  std::unique_ptr<ui::FormBinding> m_form;
  CategoryBounds m_bounds;
};

}  // namespace cm
