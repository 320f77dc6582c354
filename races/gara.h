#pragma once
// The race editor "Anagrafica gara": shows and edits the race that is
// current in the race list, through the list's own view of ElencoGare (the
// editor has no view of the races of its own). Five pages: the race card,
// the rules document, the brackets and prizes, the trophy list and the
// sponsor pictures. View mode shows the race; edit mode ("Nuova" or
// "Modifica") holds it in the view's edit buffer until "Salva" stores it or
// "Annulla" drops it. New races get their identifier from the counter
// UltimaGara at "Salva".

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <array>
#include <map>
#include <memory>

#include "archive/dataset.h"
#include "archive/settings.h"
#include "reporting/printmessages.h"
#include "ui/appcontext.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;
class QTextEdit;
class QToolButton;

namespace cm::ui {
class DateField;
class DBBrowse;
class TimeField;
class FormBinding;
}  // namespace cm::ui

namespace cm {

class Gara : public QDialog {
  Q_OBJECT

 public:
  // oDbfElencoGare: the race list's view, on the race to show; listRows: the
  // rows the list shows (0: an empty list, where only "Nuova" works).
  // REQUIRES: ctx and oDbfElencoGare outlive the window.
  Gara(ui::AppContext& ctx, Dataset& oDbfElencoGare, int listRows, QWidget* parent = nullptr);
  // Closing the window while a race is being edited drops the edit.
  ~Gara() override;

  // ---- the buttons on the right
  QPushButton* m_newButton;     // Nuova
  QPushButton* m_editButton;    // Modifica
  QPushButton* m_deleteButton;  // Cancella
  QPushButton* m_cancelButton;  // Annulla
  QPushButton* m_saveButton;    // Salva
  QPushButton* m_flyerButton;   // Stampa / Volantino

  QTabWidget* m_pages;
  QWidget* m_racePage;      // Scheda gara
  QWidget* m_rulesPage;     // Regolamento
  QWidget* m_bracketsPage;  // Categorie e Premi
  QWidget* m_trophyPage;    // Trofei
  QWidget* m_sponsorPage;   // Immagini sponsor

  // ---- "Scheda gara"
  QGroupBox* m_raceBox;
  QLineEdit* m_nameEdit;
  QComboBox* m_typeCombo;
  QPushButton* m_raceTypesButton;  // Tipo gara
  QLineEdit* m_placeEdit;
  QLineEdit* m_lengthEdit;
  ui::DateField* m_dateEdit;
  ui::TimeField* m_meetingTimeEdit;
  ui::TimeField* m_startTimeEdit;
  QPlainTextEdit* m_meetingPlaceEdit;
  QLineEdit* m_codeEdit;  // Codice: never editable
  QLineEdit* m_feeEdit;
  QLineEdit* m_trophyEdit;
  QToolButton* m_trophyPickButton;  // "..."
  QPushButton* m_trophiesButton;    // Trofei
  QButtonGroup* m_idModeGroup;      // 1 Pettorale, 2 Bracciale
  QRadioButton* m_bibRadio;
  QRadioButton* m_wristbandRadio;
  QLabel* m_routePicture;  // Percorso
  QCheckBox* m_fitRouteCheck;  // Adatta immagine persorso
  std::array<QLabel*, 3> m_routeLinks;

  // ---- "Regolamento"
  QGroupBox* m_rulesBox;
  QTextEdit* m_rulesEdit;

  // ---- "Categorie e Premi"
  QGroupBox* m_menBox;
  QGroupBox* m_womenBox;
  QGroupBox* m_groupsBox;
  // The edit of a bracket, prize or points field (N_CAT1U, ETA3D, ASSOLUTI_U,
  // GRUPPI, ...): objectName is the field followed by "Edit".
  QLineEdit* FieldEdit(const QString& field) const;

  // ---- "Trofei"
  QGroupBox* m_trophyBox;
  QCheckBox* m_trophyFilterCheck;
  ui::DBBrowse* m_trophyList;

  // ---- "Immagini sponsor"
  QLabel* m_flyerTopPicture;        // IMG_TOP
  QLabel* m_flyerBottomPicture;     // IMG_BOTTOM
  QLabel* m_cardBackgroundPicture;  // IMG_CART
  QLabel* m_bibTopPicture;          // IMG_TOP_P
  QLabel* m_bibBackgroundPicture;   // IMG_SFON_P
  // The right-button menus of the pictures' groups.
  QMenu* m_routeMenu;
  QMenu* m_flyerMenu;
  QMenu* m_cardMenu;

  Dataset& oDbfElencoGare;
  Dataset oDbfTipoGara;  // the type names, in record order
  Dataset oDbfTrofeo;    // by ID_TROFEO: the race's trophy
  Dataset oDbfTrofei;    // by TROFEO: the page "Trofei"
  Dataset oDbfAtleti;    // the flyer's recipients
  Dataset oDbfIscritti;  // by ID_GARA: registrations that forbid deleting

  long long nUltimaGara = 1;  // the last race identifier in use (the counter's working copy)
  bool lNuovaGara = false;    // a new race is being created
  bool lDesignRep = false;    // report design mode (LDESIGN)

  void FormInitialize();
  void OnNew();     // Nuova
  void OnEdit();    // Modifica
  void OnDelete();  // Cancella
  void OnCancel();  // Annulla
  void OnSave();    // Salva
  void OnPrintFlyer();
  void OnRaceTypes();   // Tipo gara
  void OnTrophies();    // Trofei
  void OnPickTrophy();  // "..."
  void OnTrophyChosen();
  void OnTrophyFilterToggled();
  void OnFitRouteToggled();
  // A double click on a picture: the file dialog, starting in Percorsi.
  void OnPictureDoubleClick(QLabel* frame);
  // A menu item: empties the field and the frame that shows it.
  void OnRemovePicture(const QString& field);

  // Whether a race is held in the edit buffer.
  bool IsEditing() const;
  // The file a picture frame shows ("" for none) and the field it stands for.
  QString PictureFile(QLabel* frame) const;
  static QString PictureField(QLabel* frame);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  // Closing the window while a filled form is being edited asks first.
  void closeEvent(QCloseEvent* event) override;

 private:
  struct Picture {
    QLabel* frame;
    const char* field;
    QMenu* menu;
  };
  void BuildRacePage();
  void BuildBracketsPage();
  void BuildTrophyPage();
  void BuildSponsorPage();
  QLabel* MakePicture(QWidget* parent, const char* name, const char* field, QMenu* menu);
  QLineEdit* MakeNumberEdit(QWidget* parent, const QString& field, int digits);

  void SetEditMode(bool editing);
  // View mode's buttons: "Modifica", "Cancella" and the flyer follow hasRows.
  void SetViewButtons(bool hasRows);
  // Shows the current record (or the buffer) in every control but the rules page.
  void ShowRecord();
  void ShowTrophyName();
  void ShowPicture(QLabel* frame, const QString& stored);
  void ShowPictures();
  void RenderRoute();
  void FillTypes();
  // The rules page from the race's file; an empty page without one.
  void LoadRules(long long id);
  Status SaveRules(long long id);
  int ListRows();

  ui::AppContext& m_ctx;
  Settings m_settings;
  std::unique_ptr<IdCounter> m_counter;
  std::unique_ptr<ui::FormBinding> m_form;
  std::map<QString, QLineEdit*> m_fieldEdits;
  std::array<Picture, 6> m_pictures{};
  QPixmap m_routePixmap;  // the route map at its own size
  // An identifier issued for the new race whose storing failed: the next
  // "Salva" of the same race uses it rather than wasting another.
  long long m_issuedId = 0;
  // What every control showed when editing began, to tell whether
  // "Annulla" would throw away something typed.
  QString FormSnapshot() const;
  // True when nothing was typed since editing began, or the user agrees to drop it.
  bool MayDropEdit();
  QString m_shownAtEdit;
};

}  // namespace cm
