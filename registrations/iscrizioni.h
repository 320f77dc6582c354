#pragma once
// The registrations window "Iscrizione alla gara": one athlete found by his
// wristband or bib ("Singoli") or the ticked members of a group ("Gruppi")
// registered for the races ticked on the race panel, each registration with
// its confirmation mail and bib card on request and the running total of
// the fees; the list of every registration ("Elenco Iscrizioni") with
// deletion, the bib card again (right button) and its print. A runner not
// in the registry is added and registered in one step ("Nuovo atleta...");
// a registration can be taken as still to pay ("Quota pagata" unticked)
// and marked paid later, and the list page keeps the cash of a race.
//
// The ticks of races and athletes are this window's own, kept in memory:
// two desks on one shared folder never see, clear or register for each
// other's choices, and the selection fields of the tables are never written.

#include <QDialog>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/dataset.h"
#include "registrations/registration.h"
#include "registrations/registrationmail.h"
#include "ui/appcontext.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace cm::ui {
class DBBrowse;
class FormBinding;
}  // namespace cm::ui

namespace cm {

struct Registration;

class Iscrizioni : public QDialog {
  Q_OBJECT

 public:
  Iscrizioni(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~Iscrizioni() override;

  QGroupBox* m_areaBox;  // Area iscrizioni
  QTabWidget* m_pages;
  QWidget* m_singlePage;  // Singoli
  QWidget* m_groupPage;   // Gruppi
  QWidget* m_listPage;    // Elenco Iscrizioni

  // ---- page "Singoli"
  QRadioButton* m_bibRadio;        // Pettorale
  QRadioButton* m_wristbandRadio;  // Bracciale
  QLineEdit* m_bibEdit;            // the bib lookup
  QLineEdit* m_wristbandEdit;      // the wristband lookup
  QCheckBox* m_singleMailCheck;    // Invia mail iscrizione
  QPushButton* m_newAthleteButton;  // Nuovo atleta... (not in the registry: added and registered)
  QLabel* m_deskStatus;             // what the last on-the-spot registration did
  QGroupBox* m_cardBox;            // Anagrafica atleta (read-only, shown while an athlete is chosen)
  QLineEdit* m_nameEdit;
  QLineEdit* m_birthYearEdit;
  QLineEdit* m_taxCodeEdit;
  QLineEdit* m_sexEdit;
  QLineEdit* m_categoryEdit;
  QLineEdit* m_cardBibEdit;
  QLineEdit* m_cardWristbandEdit;
  QCheckBox* m_fitnessCheck;
  QLineEdit* m_groupEdit;
  QLineEdit* m_emailEdit;
  QLineEdit* m_membershipEdit;
  QLabel* m_photo;

  // What became of the registration mails sent from this window: they go
  // out in the background and a failure is told here, never in a box that
  // stops the desk.
  QLabel* m_mailStatus;

  // ---- page "Gruppi"
  QCheckBox* m_groupFilterCheck;    // Attiva filtri (groups)
  ui::DBBrowse* m_groupList;
  QCheckBox* m_athleteFilterCheck;  // Attiva filtri (the group's athletes)
  ui::DBBrowse* m_groupAthleteList;
  QRadioButton* m_groupBibRadio;        // Pettorale
  QRadioButton* m_groupWristbandRadio;  // Bracciale
  QCheckBox* m_groupMailCheck;          // Invia mail iscrizione

  // ---- page "Elenco Iscrizioni"
  QCheckBox* m_listFilterCheck;  // Attiva filtri
  QPushButton* m_printButton;    // Stampa
  QPushButton* m_exportButton;   // Esporta
  ui::DBBrowse* m_registrationList;
  QPushButton* m_markPaidButton;    // Segna pagato (the selected rows)
  QPushButton* m_markUnpaidButton;  // Segna da pagare
  QGroupBox* m_cashBox;             // Cassa
  QComboBox* m_cashRaceCombo;       // the race whose cash is shown
  QLabel* m_cashLabel;              // its registrations and fees, paid and to pay
  QPushButton* m_cashPrintButton;   // Stampa cassa

  // ---- the race panel, shared by the first two pages
  QGroupBox* m_racePanel;  // Elenco gare
  ui::DBBrowse* m_raceList;
  QPushButton* m_registerButton;       // Iscrivi
  QPushButton* m_cancelButton;         // Annulla (single page)
  QPushButton* m_registerGroupButton;  // Iscrivi gruppo
  QPushButton* m_cancelGroupButton;    // Annulla (groups page)
  QCheckBox* m_paidCheck;  // Quota pagata: the run's registrations paid (ticked again after each run)

  // The tables, opened in this order (the aliases the templates read).
  Dataset oDbfIscrizioni;    // the list of registrations, by race
  Dataset oDbfElencoGare;    // races of today and later
  Dataset oDbfAtleti;        // the athlete of the single page
  Dataset oDbfGruppi;        // groups, by identifier
  Dataset oDbfAtletiGruppo;  // the selected group's athletes
  bool lDesignRep = false;

  // The column of the race and athlete lists that shows the tick.
  static constexpr int kSelectionColumn = 0;

  // The ticks (ID_GARA of races, ID_ATLETA of the group's athletes).
  const std::set<long long>& TickedRaces() const { return m_tickedRaces; }
  const std::set<long long>& TickedAthletes() const { return m_tickedAthletes; }

  void FormInitialize();
  void OnPageChanged();
  void OnSingleModeChanged();
  void OnBibLookup();
  void OnWristbandLookup();
  void OnRaceCellClicked(int row, int column);
  void OnRegister();  // Iscrivi
  void OnCancel();    // Annulla, single page
  void OnGroupChanged();
  void OnGroupAthleteCellClicked(int row, int column);
  void OnGroupAthleteHeaderClicked(int column);
  void OnRegisterGroup();  // Iscrivi gruppo
  void OnCancelGroup();    // Annulla, groups page
  void OnListKeyDown(int key);
  void OnListRightClicked(int row);  // the bib card of that registration
  void OnPrint();                    // Stampa
  void OnExport();                   // Esporta
  void OnNewAthlete();               // Nuovo atleta...
  void OnMarkPaid(bool paid);        // Segna pagato / Segna da pagare
  void OnCashRaceChosen();
  void OnCashPrint();                // Stampa cassa
  // The races in the cash chooser (every race, the latest first) and the
  // one shown: today's, else the next, else the latest.
  void LoadCashRaces();
  void RefreshCash();

 protected:
  void done(int result) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  class Desk;
  void Lookup(IdentifyBy by);
  IdentifyBy SingleMode() const;
  IdentifyBy GroupMode() const;
  void ShowCard(bool shown);
  void ShowButtonPair();
  // The single page back to waiting for a wristband or bib.
  void SingleWaiting();
  // The groups page in line with its athletes' ticks: busy while any is ticked.
  void GroupInLine();
  // The ticked races still in the race list, in its order, read as they
  // are now: the races of a run.
  std::vector<RaceCopy> RacesOfRun();
  void ClearRaceTicks();
  // Runs the plan, mail, cards and totals told as each registration is
  // written; then what a failed write left unregistered.
  void Run(const std::vector<RaceCopy>& races, const std::vector<AthleteCopy>& athletes, bool groupPage,
           const std::string& groupName);
  void SendMail(const Registration& reg, bool groupPage, const std::string& groupName);
  // The bib card of the registration at recno of Iscritti; during a run
  // Iscritti shows that registration alone.
  void PrintCard(uint32_t recno, long long idIscrizi, bool duringRun);
  void RefreshLists();
  std::string GroupNameOf(long long idGruppo);

  ui::AppContext& m_ctx;
  // New registrations go through a view of their own that always appends
  // at the end of the file, so deleted registrations (blanked by the list's
  // view) stay as they are until the archive is compacted.
  Dataset m_newRegistrations;
  std::unique_ptr<ui::FormBinding> m_card;
  std::set<long long> m_tickedRaces;
  std::set<long long> m_tickedAthletes;
  long long m_athleteId = 0;  // the athlete found on the single page
  RegistrationMailFiles m_mailFiles;  // read at the start of each run
  // No mail server is configured: the mail boxes start unticked and their
  // remembered settings are left as they were.
  bool m_noMailServer = false;
  // The mail queue's counts when this window opened, and the mails handed
  // to it since.
  size_t m_mailsSentBefore = 0, m_mailsFailedBefore = 0, m_mailsQueued = 0;
  void ShowMailStatus();
};

}  // namespace cm
