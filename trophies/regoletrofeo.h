#pragma once
// The window "Regole del trofeo": a trophy's own rules for its standings
// (trophies/ranking.h), opened from the standings window: how many of an
// athlete's best results count, how many races an athlete must run to be
// ranked, how many athletes of a club count in each race. "Salva" writes
// them to Corrimeta.Ini (section "Trofeo<ID_TROFEO>"); 0 in each box keeps
// the trophy as it always was.

#include <QDialog>

#include "trophies/ranking.h"
#include "ui/appcontext.h"

class QLabel;
class QPushButton;
class QSpinBox;

namespace cm {

class RegoleTrofeo : public QDialog {
  Q_OBJECT

 public:
  // The rules of trophy idTrofeo (named trofeo) as the settings file has them.
  RegoleTrofeo(ui::AppContext& ctx, long long idTrofeo, const QString& trofeo, QWidget* parent = nullptr);

  // What the boxes say.
  TrophyRules Rules() const;

  QLabel* m_trophyLabel;
  QSpinBox* m_bestResultsSpin;  // Migliori risultati che contano
  QSpinBox* m_minRacesSpin;     // Gare minime per essere in classifica
  QSpinBox* m_clubBestSpin;     // Atleti per gruppo che contano in ogni gara
  QPushButton* m_saveButton;    // Salva
  QPushButton* m_cancelButton;  // Annulla

  // Writes the rules and closes; a write that fails is told and the window stays.
  void OnSave();

 private:
  ui::AppContext& m_ctx;
  long long m_idTrofeo;
};

}  // namespace cm
