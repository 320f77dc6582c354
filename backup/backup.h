#pragma once
// Window Backup ("Backup archivi"): packs the whole program folder into one
// ZIP archive in the folder CorrimetaBackUp beside it. Opened modally from
// "Manutenzione" > "Backup" of the main window; a new instance each time:
//
//   cm::backup::Backup dlg(this, programFolder, messages, fileDialogs, clock);
//   dlg.exec();
//
// The window closes itself after the result message; it refuses to close
// while the archive is being written (lAnnullaZip false).

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace cm {
class Clock;
namespace ui {
class FileDialogs;
class Messages;
}  // namespace ui
}  // namespace cm

namespace cm::backup {

class Backup : public QDialog {
  Q_OBJECT

 public:
  // `programFolder`: the folder to back up (the program's working folder).
  // The three seams are borrowed and must outlive the window.
  Backup(QWidget* parent, const QString& programFolder, ui::Messages& messages,
         ui::FileDialogs& fileDialogs, const Clock& clock);

  // "Avvia backup": list the files, ask for the archive's name, write it,
  // report, and close the window (unless the save dialog was cancelled).
  void OnStart();
  // "Ripristina backup": choose an archive, check it whole, then restore it
  // into a new folder beside this one or, asked again, in place of this one
  // after a safety copy (the program then closes: its tables were replaced).
  void OnRestore();

  // Whether closing is allowed: false while the archive is being written.
  bool AnnullaZip() const { return lAnnullaZip; }
  // The folder CorrimetaBackUp beside the program folder (absolute).
  QString BackupFolder() const { return m_backupFolder; }

  // Controls, owned by the window; each also carries its name as objectName.
  QLineEdit* m_currentFileBox;          // the entry being compressed
  QProgressBar* m_progressBar;  // bytes read so far, of the total of all files
  QLabel* m_statusLabel;              // "Compressione e salvataggio in corso..."
  QLabel* m_countLabel;              // "<n> Files da trattare"
  QPushButton* m_startButton;       // "Avvia backup"
  QPushButton* m_restoreButton;     // "Ripristina backup..."

 signals:
  // A backup was restored in place of the program folder: the program must
  // start again on the restored tables.
  void RestoredInPlace();

 public slots:
  // Esc and the title-bar close button come through here; refused while
  // the archive is being written.
  void reject() override;

 private:
  ui::Messages& m_messages;
  ui::FileDialogs& m_fileDialogs;
  const Clock& m_clock;
  QString m_programFolder;
  QString m_backupFolder;
  bool lAnnullaZip = true;
};

}  // namespace cm::backup
