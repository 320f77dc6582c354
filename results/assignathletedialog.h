#pragma once
// "Assegna atleta": whose arrival an entry still to be assigned is. The
// operator types part of a name or a bib; the list keeps the athletes that
// match, the first of them current, and Enter (or "Assegna") takes the
// current one; "Nuovo atleta..." says the runner is not in the registry,
// and the window then adds him on the spot. The dialog only chooses: the
// finish line stores the arrival.

#include <QDialog>
#include <QString>
#include <vector>

#include "results/pending.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace cm {

class AssignAthleteDialog : public QDialog {
  Q_OBJECT

 public:
  struct Athlete {
    long long id = 0;
    QString nominativo;
    QString pettorale;
    QString bracciale;
    QString sesso;
    QString anno;
  };
  AssignAthleteDialog(const PendingLine& entry, bool wristbandMode, std::vector<Athlete> athletes,
                      QWidget* parent = nullptr);

  // The athlete of the current row when the dialog was accepted, else 0.
  long long ChosenId() const { return m_chosen; }
  // Accepted through "Nuovo atleta...": the runner is to be added.
  bool WantsNewAthlete() const { return m_wantsNew; }

  QLabel* m_entryLabel;
  QLineEdit* m_searchEdit;      // Cerca atleta (nome o pettorale)
  QTableWidget* m_athleteList;  // the athletes that match
  QPushButton* m_newAthleteButton;  // Nuovo atleta...
  QPushButton* m_assignButton;  // Assegna
  QPushButton* m_cancelButton;  // Annulla

  void OnSearch();
  void OnAssign();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<Athlete> m_athletes;
  std::vector<int> m_shown;  // indexes into m_athletes, by row
  long long m_chosen = 0;
  bool m_wantsNew = false;
};

}  // namespace cm
