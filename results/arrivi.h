#pragma once
// The window "Inserimento arrivi": the finish line of one race. The race is
// chosen by its identifier (the chooser shows the names in alphabetical
// order and keeps each entry's ID_GARA) and locked for entry; then every bib
// or wristband typed (a wristband reader types ten characters and Enter) is
// recorded by the finish-line station (finishline.h): the athlete, the
// registration, the duplicate check, the numbers, the journal line and the
// record, and the new row joins the list without the list being read again.
// Placing mails go to the application's background queue. Unlocked, the
// list can be corrected (each correction journalled), recomputed, printed
// as the order of arrival with its PDF copy and mailed, and the race's
// arrivals rebuilt from the journal.
//
// LMAILCHECKERROR is false while the window is open and true again however
// it closes; closing recomputes the race chosen at that moment.

#include <QDialog>
#include <memory>
#include <string>

#include "archive/dataset.h"
#include "results/finishline.h"
#include "results/journal.h"
#include "ui/appcontext.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTableWidget;
class QTimeEdit;
class QTimer;

namespace cm::ui {
class DBBrowse;
class ResultsPublisher;
}

namespace cm {

class Arrivi : public QDialog {
  Q_OBJECT

 public:
  // With no race in the archive the window says "Non esistono gare" when
  // shown and closes at once (HasRaces() is false).
  explicit Arrivi(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~Arrivi() override;

  bool HasRaces() const { return !m_races.empty(); }
  // The identifier of the race the chooser shows (0 when none).
  long long SelectedRaceId() const;
  bool IsLocked() const;

  // ---- "Gara selezionata"
  QGroupBox* m_raceBox;
  QComboBox* m_raceCombo;
  QGroupBox* m_modeBox;
  QRadioButton* m_bibModeRadio;        // Pettorale
  QRadioButton* m_wristbandModeRadio;  // Bracciale
  QCheckBox* m_autoIncrementCheck;     // Autoincremento
  // ---- beside it
  QCheckBox* m_lockRaceCheck;   // Blocca selezione gara
  QCheckBox* m_editTableCheck;  // Abilita modifica tabella
  QPushButton* m_recalcButton;  // Ricalcola punteggio
  QPushButton* m_printButton;   // Stampa
  QPushButton* m_restoreButton; // Ripristina dal giornale
  QPushButton* m_publishButton; // Pubblica risultati (on while the results server runs)
  QPushButton* m_exportButton;  // Esporta
  QPushButton* m_importReadsButton;  // Importa letture (also while the race is locked)
  // ---- the entry group
  QGroupBox* m_entryBox;
  QLabel* m_bibLabel;
  QLineEdit* m_bibEdit;
  QLabel* m_wristbandLabel;
  QLineEdit* m_wristbandEdit;
  QLineEdit* m_overallNumberEdit;  // Ordine arrivo gara
  QLineEdit* m_menNumberEdit;      // Ordine arrivo uomini
  QLineEdit* m_womenNumberEdit;    // Ordine arrivo donne
  QTimeEdit* m_startTimeEdit;      // Orario partenza
  QTimeEdit* m_arrivalTimeEdit;    // Orario arrivo
  QCheckBox* m_placingMailCheck;   // Invia mail piazzamento
  QPushButton* m_recordButton;     // Inserisci arrivo atleta
  // ---- the entries still to be assigned (pending.h)
  QGroupBox* m_pendingBox;       // Da assegnare
  QTableWidget* m_pendingList;   // Ordine arrivo, Pettorale/Bracciale, Ora arrivo, Tempo
  QPushButton* m_assignButton;   // Assegna atleta
  QPushButton* m_dropButton;     // Scarta
  QLabel* m_pendingNotice;       // the last entry kept, said without stopping the operator
  // ---- the list
  QCheckBox* m_filterCheck;  // Attiva filtri
  ui::DBBrowse* m_arrivalList;
  // ---- the status bar: the results' address and QR code while published;
  // made by the shell's registry (null without one: nothing to publish)
  ui::ResultsPublisher* m_publisher;
  bool m_sharedPublisher = false;  // m_publisher is the program's (the main window's), not this window's
  QLabel* m_liveAddress;           // the program's address while it publishes

  Dataset oDbfGare;      // ElencoGare, ID_GARA order, restricted to the selected race
  Dataset oDbfArrivi;    // the list: the selected race's arrivals in overall order
  Dataset oDbfAtleti;
  Dataset oDbfIscritti;
  Dataset oDbfGruppi;
  Dataset oDbfArriviCerca;  // Arrivi again: the station's lookups, never shown
  bool lDesignRep = false;

  // Scoring of the selected race.
  long long CalcolaPunteggio(long long ordArrU, long long ordArrD, const std::string& sesso,
                             const std::string& categoria, bool iscritto) const;
  long long CalcolaBonus(const std::string& sesso, const std::string& categoria) const;
  // Recomputes the selected race's scores (RescoreRace): only those that
  // change are journalled and written, in one batch, under the race's lock
  // held for that write alone; when none changes (a window only browsed)
  // nothing is locked or written. Tells the user which race was not
  // recomputed and why when it stops. True when done.
  bool Ricalcola();

  // The handlers, each bound to its control.
  void OnRaceChosen();
  void OnLockToggled();
  void OnEditTableToggled();
  void OnAutoIncrementToggled();
  void OnIdentifierEdited();
  void OnRecord();
  void OnRecalc();
  void OnPrint();
  void OnRestore();
  void OnPublishToggled();
  // The publish button and the address in line with the publisher.
  void ShowPublishing();
  // "Nuovo atleta..." for an entry still to be assigned: the runner added
  // and registered for this race; his ID_ATLETA, or 0 when nothing was added.
  long long AddOnTheSpot(const PendingLine& entry);
  void OnExport();
  void OnAssign();
  void OnDrop();
  void OnImportReads();
  void OnFilterToggled();
  void OnListKey(int key);
  void OnCellEditStarted();
  void OnPostEdit(bool stored);
  void OnPostDone(bool ok);
  // What other stations recorded since the last look (a timer while locked).
  void OnCatchUp();

  // The PDF copy of the order of arrival, relative to the program folder:
  // "PDF\Arrivi\<name>.pdf" with the name made safe for a file name, and
  // "_<ID_GARA>" after it when another race has the same name.
  static std::string OrderPdfFile(const std::string& nome, long long idGara, bool nameShared);

  // The race the window opens on: the first (in identifier order) dated
  // today, else the first of those dated soonest after today, else 0 (the
  // chooser's first name then).
  struct RaceDate {
    long long id;
    Date data;
  };
  static long long RaceOfTheDay(const std::vector<RaceDate>& races, Date today);

  // The entries of the selected race still to be assigned, as listed.
  const std::vector<PendingLine>& Pending() const { return m_pending; }

 protected:
  void showEvent(QShowEvent* event) override;
  void done(int result) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct RaceEntry {
    long long id;
    std::string nome;
    Date data;
  };
  void ReadRaces();
  void SelectRace(long long id);
  NextArrivalNumbers PanelNumbers() const;
  void ShowNumbers(const NextArrivalNumbers& n);
  QLineEdit* IdentifierEdit() const;
  void UpdateRecordButton();
  void SetBrowsingControls(bool enabled);
  void SendPlacingMail(const FinishLine::Result& result);
  // The selected race's open entries read again into the list.
  void RefreshPending();
  // The station to resolve or drop with: the locked race's, or one opened
  // for the purpose on the race as it is now.
  FinishLine* LineForPending(std::unique_ptr<FinishLine>* temporary);
  // The work table of the entries still to be assigned, for the print.
  bool FillPendingTable(Archive& archive, const std::string& folder, Dataset* out);
  void Closing();

  ui::AppContext& m_ctx;
  std::vector<RaceEntry> m_races;  // identifier order
  FinishRace m_race;               // the selected race
  std::unique_ptr<RaceJournal> m_journal;
  std::unique_ptr<FinishLine> m_line;  // while the race is locked
  QTimer* m_catchUpTimer;
  bool m_wristbandMode = false;
  bool m_menColumnEditable = false;
  bool m_journalHeld = false;      // the race's lock, held from PostEdit to PostDone
  ArrivalRecord m_editedBefore;    // the row being corrected, as it was
  std::vector<PendingLine> m_pending;
  bool m_closed = false;
  bool m_mailCheckTurnedOff = false;
};

}  // namespace cm
