#pragma once
// The main window: a column of buttons, one per working area, each opening
// its window modally; archive maintenance (packing, backup), the mail
// configuration, the live results on the local network ("Risultati in
// rete": one server for the program, up until it is stopped here or the
// program ends), the help and the version banner. Closing it ends the program.

#include <QMainWindow>
#include <functional>
#include <memory>

#include "ui/appcontext.h"
#include "ui/windowregistry.h"

class QLabel;
class QPushButton;
class QToolButton;
class QAction;

namespace cm {

class Start : public QMainWindow {
  Q_OBJECT

 public:
  explicit Start(ui::AppContext& ctx, QWidget* parent = nullptr);
  ~Start() override;

  QPushButton* m_racesButton;
  QPushButton* m_athletesButton;
  QPushButton* m_groupsButton;
  QPushButton* m_registrationsButton;
  QPushButton* m_arrivalsButton;
  QPushButton* m_prizesButton;
  QToolButton* m_maintenanceButton;
  QAction* m_packAction;
  QAction* m_backupAction;
  QAction* m_newSeasonAction;
  QPushButton* m_mailButton;
  QPushButton* m_liveButton;     // Risultati in rete (pressed while the pages are up)
  QLabel* m_liveAddress;         // the address a phone types, while they are up
  QPushButton* m_liveQrButton;   // Codice QR
  QLabel* m_banner;
  QLabel* m_helpPanel;
  QLabel* m_webLink;

  // Start-up step 5: banner, caption, mail settings.
  void FormInitialize();
  void OnRaces();
  void OnAthletes();
  void OnGroups();
  void OnRegistrations();
  void OnArrivals();
  void OnPrizes();
  void OnPack();
  void OnBackup();
  void OnNewSeason();
  void OnMailSettings();
  void OnHelp();
  void OnLive();    // Risultati in rete: start, or stop after asking
  void OnLiveQr();  // Codice QR
  // The button and the address in line with the publisher (a window may
  // have started or stopped it).
  void ShowLive();

  // How documents are opened with the desktop's viewer (tests replace it).
  std::function<void(const QString&)> openDocument;
  // The help file, relative to the program folder.
  static const QString kHelpFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ui::AppContext& m_ctx;
  // The windows rooms open from one another by name, registered here when
  // the context brings no registry of its own.
  std::unique_ptr<ui::WindowRegistry> m_windows;
  // The program's live results, a child of this window; null when the
  // registry makes none.
  ui::ResultsPublisher* m_publisher = nullptr;
};

// "Corrimeta - Ver." and the version, as the banner shows it.
QString BannerText();

}  // namespace cm
