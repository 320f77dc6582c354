#pragma once
// The race list "Elenco Gare": the season's calendar in record order, the
// gateway to the race editor (double click), the trophy standings, the
// trophy list and the race types, and the prints of the calendar and of one
// race's flyer, each with its PDF copy and the mail to every athlete.

#include <QDialog>

#include "archive/dataset.h"
#include "ui/appcontext.h"

class QCheckBox;
class QToolBar;
class QToolButton;

namespace cm::ui {
class DBBrowse;
}

namespace cm {

class ElencoGare : public QDialog {
  Q_OBJECT

 public:
  ElencoGare(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~ElencoGare() override;

  QToolBar* m_toolBar;
  QToolButton* m_standingsButton;  // Classifiche
  QToolButton* m_trophiesButton;   // Elenco trofei
  QToolButton* m_raceTypesButton;  // Elenco tipi gare
  QToolButton* m_calendarButton;   // Stampa calendario
  QToolButton* m_flyerButton;      // Stampa volantino
  QCheckBox* m_filterCheck;        // Attiva filtri
  QCheckBox* m_toRunCheck;         // Solo gare da correre
  ui::DBBrowse* m_raceList;

  // The races, in record order; the race editor edits its current record.
  Dataset oDbfElencoGare;
  Dataset oDbfAtleti;  // the mails' recipients
  bool lDesignRep = false;

  void OnOpenRace();  // double click: the race editor on the current race
  void OnRaceChanged();
  void OnFilterToggled();
  void OnToRunToggled();
  void OnStandings();
  void OnTrophies();
  void OnRaceTypes();
  void OnPrintCalendar();
  void OnPrintFlyer();

 private:
  // IPERCORSO follows the race the list shows as current.
  void SyncRoute();
  ui::AppContext& m_ctx;
};

}  // namespace cm
