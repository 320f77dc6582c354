#pragma once
// The window "Premiazioni": who is called to the podium at one race. The
// race is chosen by its identifier (the chooser shows the names in
// identifier order and keeps each entry's ID_GARA); choosing it builds the
// eighteen prize lists (trophies/prizes.h), writes the prize texts into the
// race's arrivals, fills the summary and shows every list in its tab, with
// a medal on the tabs that gave prizes. "Stampa" prints the ceremony's list
// (grouped as the speaker calls the prizes) and the summary as
// ElencoPremiati with its PDF copy under PDF/Premiazioni and offers the
// mail; "Esporta" writes the ceremony's list to a spreadsheet.
//
// Lists show prizes and categories as people read them ("1° assoluto
// uomini, 1° M40"; the race's bracket names), never the stored codes. The
// tick "Premi cumulabili" is the race's own setting (trophies/prizes.h):
// changing it builds the race again. A complete build also replaces the
// archive's Riepilogo with the race's winners, in one step under its lock,
// for the workstations and programs that read it.
//
// A build that stops (a record that stays locked, a disk that refuses the
// write) says what was not stored, and nothing is printed until the race
// is chosen again and built in full. The summary table lives in a work
// folder of this window, removed when it closes.

#include <QDialog>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "reporting/reportengine.h"
#include "registry/categoryname.h"
#include "trophies/prizes.h"
#include "trophies/workfolder.h"
#include "ui/appcontext.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace cm::ui {
class DBBrowse;
}

namespace cm {

class Premi : public QDialog {
  Q_OBJECT

 public:
  // With no race in the archive the window says "Non esistono gare" when
  // shown and closes at once (HasRaces() is false).
  explicit Premi(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~Premi() override;

  bool HasRaces() const { return !m_races.empty(); }
  // The identifier of the race the chooser shows (0 when none).
  long long SelectedRaceId() const;
  // Whether the last build of the chosen race completed (printing needs it).
  bool IsBuilt() const { return m_built; }
  // The eighteen lists' views and grids, by list position (trophies/prizes.h).
  Dataset& PrizeList(int list) { return *m_prizeViews[list]; }

  // Made first and removed last: the summary table lives in it.
  WorkFolder m_workFolder;

  QGroupBox* m_raceBox;      // Selezionare la gara
  QComboBox* m_raceChooser;
  QCheckBox* m_filterCheck;  // Attiva filtri: the eighteen lists
  QCheckBox* m_cumulativeCheck;  // Premi cumulabili: the race's own setting
  QTabWidget* m_tabs;        // Riepilogo, Uomini, Donne
  QCheckBox* m_summaryFilterCheck;  // Filtri: the summary
  QPushButton* m_printButton;       // Stampa
  QPushButton* m_exportButton;      // Esporta: the ceremony's list
  ui::DBBrowse* m_summaryList;
  QTabWidget* m_menTabs;    // Assoluti and the eight men's categories
  QTabWidget* m_womenTabs;  // Assolute and the eight women's categories
  std::array<ui::DBBrowse*, kPrizeLists> m_prizeLists{};
  ui::DBBrowse* m_ceremonyList;  // tab Cerimonia: every prize in calling order
  QLabel* m_summaryNote;         // what became of the archive's Riepilogo

  Dataset oDbfGare;       // ElencoGare by identifier, restricted to the chosen race
  Dataset oDbfRiepilogo;  // the summary (work folder)
  Dataset oDbfAtleti;     // by identifier: the mails' recipients
  Dataset oDbfCerimonia;  // the ceremony's list (work folder)
  bool lDesignRep = false;

  // Selects race id and builds its prize lists.
  void SelectRace(long long id);
  void OnRaceChosen();
  void OnFilterToggled();
  void OnSummaryFilterToggled();
  // Stores the race's setting and builds the race again.
  void OnCumulativeToggled(bool cumulative);
  void OnPrint();
  void OnExport();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct RaceEntry {
    long long id;
    std::string nome;
  };
  void BuildPrizeLists(long long id);
  void ShowTabs(const PrizePlan* plan);
  std::vector<ReportSource> Sources();
  std::vector<ui::DBBrowse*> AllLists() const;

  ui::AppContext& m_ctx;
  // The eighteen views of Arrivi, by list position. The men's absolute
  // view also reads and writes every arrival of the race while a build runs.
  std::array<std::unique_ptr<Dataset>, kPrizeLists> m_prizeViews;
  std::vector<RaceEntry> m_races;  // identifier order
  PrizeListSpecs m_specs;
  BracketNames m_brackets;  // the chosen race's, for the category names shown
  bool m_workReady = false;
  bool m_built = false;
  bool m_closed = false;
};

}  // namespace cm
