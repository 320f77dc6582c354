#pragma once
// The athletes window "Anagrafica atleti": the registry list on the left,
// the selected athlete's card on the right; new, edit, save, cancel and
// delete; the group chooser; the photo; the bib and wristband checks, the
// only way to give or take back a bib number or a wristband code, so that
// each belongs to at most one athlete.

#include <QDialog>
#include <map>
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
  QCheckBox* m_filterCheck;
  ui::DBBrowse* m_athleteList;
  QPushButton* m_newButton;  // Nuovo
  QPushButton* m_editButton;  // Modifica
  QPushButton* m_printButton;  // Stampa
  QPushButton* m_importButton;  // Importa atleti
  QPushButton* m_exportButton;  // Esporta
  // The card.
  QGroupBox* m_cardBox;
  QLineEdit* m_nameEdit;
  QLineEdit* m_birthYearEdit;
  QLineEdit* m_taxCodeEdit;
  QComboBox* m_sexCombo;
  QComboBox* m_categoryCombo;
  QLineEdit* m_bibEdit;
  QLineEdit* m_wristbandEdit;
  QCheckBox* m_fitnessCheck;
  QLineEdit* m_groupEdit;
  QToolButton* m_groupButton;
  QLineEdit* m_emailEdit;
  QLineEdit* m_membershipEdit;
  QLabel* m_photo;
  QPushButton* m_saveButton;  // Salva
  QPushButton* m_cancelButton;  // Annulla
  // The checks under the card.
  QLineEdit* m_bibCheckEdit;  // bib
  QLineEdit* m_wristbandCheckEdit;  // wristband
  // The group chooser.
  QGroupBox* m_groupChooserBox;
  ui::DBBrowse* m_groupChooserList;
  QPushButton* m_closeChooserButton;  // Chiudi

  Dataset oDbfAtleti;
  Dataset oDbfGruppi;       // by ID_GRUPPO, scoped to the athlete's group
  Dataset oDbfListaGruppi;  // by NOME_GRUPP, for the chooser
  Dataset oDbfCategorie;    // the general brackets (plain), also read by the print

  long long nUltimoAtleta = 1;
  bool lAppend = false;
  bool lEdit = false;
  uint32_t nRecord = 0;
  std::vector<std::string> aCategorieM, aCategorieF;

  void FormInitialize();
  void OnFilterToggled();
  void OnAthleteChanged();
  void OnListKeyDown(int key);
  void OnNew();  // Nuovo
  void OnEdit();  // Modifica
  void OnSave();  // Salva
  void OnCancel();  // Annulla
  void OnPrint();  // Stampa
  void OnImport();  // Importa atleti
  void OnExport();  // Esporta
  void OnChooseGroup();
  void OnGroupChosen();
  void OnCloseGroupChooser();  // Chiudi
  void OnClearGroup();
  void OnPhotoClick();
  void OnRemovePhoto();
  void OnBibCheck();  // bib check
  void OnWristbandCheck();  // wristband check
  // Recomputes the category of the athlete on the card.
  void Categoria();
  void OnSexLeave();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The groups' names by number, for the list's group column; read when
  // the window opens.
  void ReadGroupNames();
  std::map<long long, QString> m_groupNames;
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
