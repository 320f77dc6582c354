#pragma once
// "Nuovo atleta e iscrizione": the short form for a runner who is not in
// the registry. Name, sex, birth year, group, bib (and wristband), the race
// and whether he has paid: "Iscrivi" adds the athlete and registers him in
// one step (registrations/onthespot.h). The desk opens it for any race of
// today or later; the finish line opens it on its own race with the bib of
// an arrival still to be assigned already written. A refusal (a bib
// someone holds, a year mistyped) is said inside the form, which stays
// open on the field to put right.

#include <QDialog>
#include <QString>

#include "registrations/onthespot.h"
#include "ui/appcontext.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace cm {

class NuovoIscritto : public QDialog {
  Q_OBJECT

 public:
  struct Prefill {
    QString pettorale;
    QString bracciale;
    long long idGara = 0;     // the race chosen at first (0: the first of the list)
    bool onlyThisRace = false;  // the list holds idGara alone
  };
  // REQUIRES: ctx outlives the dialog.
  NuovoIscritto(ui::AppContext& ctx, const Prefill& prefill, QWidget* parent = nullptr);

  // What was written when the dialog was accepted.
  const OnTheSpotResult& Result() const { return m_result; }
  // Not ok when the athlete was added but his registration not written.
  const Status& Failure() const { return m_failure; }
  QString AthleteName() const;

  QLineEdit* m_nameEdit;
  QComboBox* m_sexCombo;
  QLineEdit* m_yearEdit;
  QComboBox* m_groupCombo;
  QLineEdit* m_bibEdit;
  QLineEdit* m_wristbandEdit;
  QComboBox* m_raceCombo;
  QCheckBox* m_paidCheck;  // Pagato
  QLabel* m_problemLabel;
  QPushButton* m_registerButton;  // Iscrivi
  QPushButton* m_cancelButton;    // Annulla

  void OnRegister();

 private:
  void LoadRaces(const Prefill& prefill);
  void LoadGroups();

  ui::AppContext& m_ctx;
  OnTheSpotResult m_result;
  Status m_failure;
};

}  // namespace cm
