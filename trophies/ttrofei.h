#pragma once
// The standings window "Trofei": for the trophy chosen in the trophy list,
// the men's and the women's standings of one race of the trophy ("Gara") or
// the general standings over all its races ("Generale"), recomputed from
// Arrivi on opening, on every change of trophy and on "Generale"/"Gara";
// the race standings ordered by name or by points; both printed with a PDF
// copy under PDF/Classifiche and mailed to every athlete.
//
// Beside the athletes' standings, a tab "Gruppi" holds the clubs'
// standings of the trophy, printed and exported as well. Every list shows
// positions with ties, the club, the category by name and, in the general
// standings, the races run (with those counted and discarded when the
// trophy counts only the best results); "Regole del trofeo" edits the
// trophy's rules (trophies/regoletrofeo.h), and a note under the lists says
// them with the tie rule.
//
// The work tables (ClassificaU, ClassificaD, tempU1, tempD1, GruppiTrofeo,
// RegoleTrofeo) live in a work folder of this window, made when it opens
// and removed when it closes, so several workstations look at standings at
// the same time.

#include <QDialog>
#include <vector>

#include "archive/dataset.h"
#include "reporting/reportengine.h"
#include "trophies/ranking.h"
#include "trophies/workfolder.h"
#include "ui/appcontext.h"

class QPushButton;
class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenuBar;
class QSplitter;
class QTabWidget;

namespace cm::ui {
class DBBrowse;
}

namespace cm {

class TTrofei : public QDialog {
  Q_OBJECT

 public:
  TTrofei(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~TTrofei() override;

  // Made first and removed last: the work tables below live in it.
  WorkFolder m_workFolder;

  QMenuBar* m_menuBar;
  QAction* m_generalAction;       // Classifica > Generale
  QAction* m_raceAction;          // Classifica > Gara
  QAction* m_byNameAction;        // Ordina > Nominativo atleta
  QAction* m_byPointsAction;      // Ordina > Punteggio
  QAction* m_trophyRulesAction;   // Classifica > Regole del trofeo...
  QAction* m_printGeneralAction;  // Stampa > Classifica generale
  QAction* m_printRaceAction;     // Stampa > Classifica gara
  QAction* m_printClubsAction;    // Stampa > Classifica gruppi
  QPushButton* m_exportButton;    // Esporta: both standings as shown
  QSplitter* m_panels;            // left: trophies and races; right: the standings
  QGroupBox* m_trophyGroup;       // Elenco trofei
  QCheckBox* m_trophyFilterCheck;
  ui::DBBrowse* m_trophyList;
  QGroupBox* m_raceGroup;         // Elenco gare trofeo
  QCheckBox* m_raceFilterCheck;
  ui::DBBrowse* m_raceList;
  QGroupBox* m_menGroup;          // Classifica uomini
  QCheckBox* m_menFilterCheck;
  ui::DBBrowse* m_menList;
  QGroupBox* m_womenGroup;        // Classifica donne
  QCheckBox* m_womenFilterCheck;
  ui::DBBrowse* m_womenList;
  QTabWidget* m_standingsTabs;    // Atleti (the two lists above), Gruppi
  QGroupBox* m_clubGroup;         // the clubs' standings of the trophy
  QCheckBox* m_clubFilterCheck;
  ui::DBBrowse* m_clubStandingsList;
  QLabel* m_rulesNote;            // the tie rule and the trophy's rules

  // In the order the templates' aliases follow: CLASSIFICA, CLASSIFIC1,
  // TEMPU1, TEMPD1, TROFEI, ELENCOGARE, ARRIVI, ARRIV1, ATLETI, GRUPPITROF,
  // REGOLETROF.
  Dataset oDbfClassificaU;  // the men's qualifying records of the trophy (work folder)
  Dataset oDbfClassificaD;
  Dataset oDbfGeneraleU;    // tempU1: the men's totals (work folder)
  Dataset oDbfGeneraleD;    // tempD1
  Dataset oDbfTrofei;       // by name
  Dataset oDbfGare;         // by trophy, restricted to the chosen one
  Dataset oDbfArrivi_U;     // Arrivi, the men's qualifying records of the trophy (for the templates)
  Dataset oDbfArrivi_D;
  Dataset oDbfAtleti;       // by name: the mails' recipients
  Dataset oDbfGruppiTrofeo;  // the clubs' standings (work folder)
  Dataset oDbfRegole;        // the rules the standings were computed under (work folder)
  bool lDesignRep = false;

  bool IsGeneral() const;
  bool ByName() const;
  // The chosen trophy's identifier (0 when the list shows none).
  long long TrophyId() const;
  // The rules the standings on screen were computed under.
  const TrophyRules& Rules() const { return m_rules; }

  void FormInitialize();
  // The computation for the current trophy (and then the race-row step).
  void Compute();
  void OnTrophyChanged();
  void OnRaceChanged();
  void OnGeneral();
  void OnRace();
  void OnByName();
  void OnByPoints();
  void OnPrintGeneral();
  void OnPrintRace();
  void OnPrintClubs();
  void OnTrophyRules();
  // Esporta: the clubs' standings when their tab is shown, otherwise the
  // men's and women's standings as one table with a column "Sesso".
  void OnExport();

 private:
  bool HasTrophy() const;
  bool HasRace() const;
  // Filters the standings to the current race ("Gara") or shows every race
  // ("Generale"), and captions the two groups.
  void RaceRowStep();
  // The race lists after "Ordina".
  void ShowReordered();
  enum class Print { kGeneral, kRace, kClubs };
  void PrintStandings(Print kind);
  // Which standings columns show: the race's or the general ones, the
  // counted and discarded results only under "best N".
  void ShowColumns(bool general);
  std::vector<ReportSource> Sources();
  // Recomputes when a filter typed in the trophy list made another trophy
  // current; redoes the race-row step for the race list.
  void TrophyFilterApplied();
  void RaceFilterApplied();

  ui::AppContext& m_ctx;
  bool m_workReady = false;
  uint32_t m_computedFor = 0;  // the record of Trofei the standings were computed for
  uint32_t m_raceShown = 0;    // the record of ElencoGare the race-row step last saw
  TrophyRules m_rules;
};

}  // namespace cm
