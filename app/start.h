#pragma once
// The main window: a column of buttons, one per working area, each opening
// its window modally; archive maintenance (packing, backup), the mail
// configuration, the help and the version banner. Closing it ends the program.

#include <QMainWindow>
#include <functional>

#include "ui/appcontext.h"

class QLabel;
class QPushButton;
class QToolButton;
class QAction;

namespace cm {

class Start : public QMainWindow {
  Q_OBJECT

 public:
  explicit Start(ui::AppContext& ctx, QWidget* parent = nullptr);

  QPushButton* oBtnGare;
  QPushButton* oBtnAtleti;
  QPushButton* oBtnGruppi;
  QPushButton* oBtnIscrizioni;
  QPushButton* oBtnArrivi;
  QPushButton* oBtnPremiazioni;
  QToolButton* oBtnManutenzione;
  QAction* oMenuCompatta;
  QAction* oMenuBackup;
  QPushButton* oBtnMail;
  QLabel* oBanner;
  QLabel* oHelp;
  QLabel* oLink;

  // Start-up step 5: banner, caption, mail settings.
  void FormInitialize();
  void BtnAtletiClick();
  void BtnGruppiClick();
  void MenuCompattaClick();
  void MenuBackupClick();
  void BtnMailClick();
  void HelpClick();

  // How documents are opened with the desktop's viewer (tests replace it).
  std::function<void(const QString&)> openDocument;
  // The help file, relative to the program folder.
  static const QString kHelpFile;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  ui::AppContext& m_ctx;
};

// "Corrimeta - Ver." and the version, as the banner shows it.
QString BannerText();

}  // namespace cm
