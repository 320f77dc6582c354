/*
 * Runs the backup window. The constructor makes the program folder absolute, derives the backup
 * folder beside it and builds the controls. OnStart lists the files, asks for an archive name and
 * writes it through WriteBackupArchive; its progress callbacks repaint through processEvents, then
 * it reports and closes. OnRestore checks a chosen archive whole, then restores it into a new
 * sibling folder or, after a second question and a safety archive, in place. lAnnullaZip is the
 * busy flag they share: both actions clear it while working and set it again at the end, and
 * reject() refuses to close while it is false.
 */
#include "backup/backup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "archive/clock.h"
#include "backup/backupnames.h"
#include "backup/progressscale.h"
#include "backup/restore.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace cm::backup {

namespace {

const QString kCaption = QStringLiteral("Backup archivi");
const QString kBusy = QStringLiteral("Compressione e salvataggio in corso...");
const QString kToDo = QStringLiteral(" Files da trattare");
const QString kDone = QStringLiteral("Backup eseguito correttamente\r\nTotale file compressi ");
const QString kFailed = QStringLiteral("Backup non eseguito");

// Converts a Qt string to a path through Qt's local 8-bit file-name encoding; FromPath does the
// reverse, so the folder from BackupFolderFor comes back as a QString.
std::filesystem::path ToPath(const QString& s) {
  return std::filesystem::path(QFile::encodeName(s).toStdString());
}

QString FromPath(const std::filesystem::path& p) { return QFile::decodeName(QByteArray::fromStdString(p.string())); }

}  // namespace

Backup::Backup(QWidget* parent, const QString& programFolder, ui::Messages& messages,
               ui::FileDialogs& fileDialogs, const Clock& clock)
    : QDialog(parent),
      m_messages(messages),
      m_fileDialogs(fileDialogs),
      m_clock(clock),
      m_programFolder(QDir(programFolder).absolutePath()),
      m_backupFolder(FromPath(BackupFolderFor(ToPath(m_programFolder)))) {
  setObjectName(QStringLiteral("Backup"));
  setWindowTitle(kCaption);
  setModal(true);
  setFixedSize(396, 200);

  m_currentFileBox = new QLineEdit(this);
  m_currentFileBox->setObjectName(QStringLiteral("currentFileBox"));
  m_currentFileBox->setReadOnly(true);
  m_currentFileBox->setAccessibleName(QStringLiteral("File in copia"));
  m_currentFileBox->setFocusPolicy(Qt::NoFocus);
  QPalette pal = m_currentFileBox->palette();
  pal.setColor(QPalette::Base, QColor(204, 255, 204));  // light green
  m_currentFileBox->setPalette(pal);

  m_progressBar = new QProgressBar(this);
  m_progressBar->setObjectName(QStringLiteral("progressBar"));
  // A range of 0..1 at value 0 shows an empty bar until OnStart sets the real range from the total
  // bytes.
  m_progressBar->setRange(0, 1);
  m_progressBar->setValue(0);

  m_statusLabel = new QLabel(this);
  m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
  m_countLabel = new QLabel(this);
  m_countLabel->setObjectName(QStringLiteral("countLabel"));

  m_startButton = new QPushButton(QStringLiteral("Avvia backup"), this);
  m_startButton->setObjectName(QStringLiteral("startButton"));
  // With autoDefault off, a focused button in the dialog does not become the default, so Enter
  // does not start a backup or a restore.
  m_startButton->setAutoDefault(false);
  connect(m_startButton, &QPushButton::clicked, this, &Backup::OnStart);
  m_restoreButton = new QPushButton(QStringLiteral("Ripristina backup..."), this);
  m_restoreButton->setObjectName(QStringLiteral("restoreButton"));
  m_restoreButton->setAutoDefault(false);
  connect(m_restoreButton, &QPushButton::clicked, this, &Backup::OnRestore);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_startButton);
  buttons->addWidget(m_restoreButton);
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_currentFileBox);
  layout->addWidget(m_progressBar);
  layout->addWidget(m_statusLabel);
  layout->addWidget(m_countLabel);
  layout->addStretch();
  layout->addLayout(buttons);
}

void Backup::OnStart() {
  // 1. The file list, taken now and used for the whole run: the count shown
  //    is the count written, and an archive saved inside the program folder
  //    is not in it.
  SourceList list;
  // A listing failure ends the run before any dialog is shown or any file is made, and only the
  // generic failure text is shown.
  if (!ListSourceFiles(ToPath(m_programFolder), &list).ok()) {
    m_messages.Alert(this, kFailed);
    return;
  }
  // With 120 files listed, the label reads "120 Files da trattare"; it is cleared again if the
  // save dialog is cancelled.
  m_countLabel->setText(QString::number(list.files.size()) + kToDo);

  // 2. The backup folder; if it cannot be made the dialog still lets the user
  //    choose another place.
  QDir().mkpath(m_backupFolder);

  // 3. The archive's name.
  ui::FileDialogRequest req;
  req.caption = kCaption;
  req.folder = m_backupFolder;
  // The proposed name depends only on the clock's date, and the dialog opens in the backup folder.
  req.proposedName = QString::fromStdString(ProposedArchiveName(m_clock.Today()));
  req.filter = QStringLiteral("ZIP (*.zip)");
  req.defaultSuffix = QStringLiteral("zip");
  req.confirmOverwrite = false;  // the dialog does not check the name
  const QString chosen = m_fileDialogs.SaveFile(this, req);
  // An empty result means the dialog was cancelled: the window stays open, unlike after a
  // completed run.
  if (chosen.isEmpty()) {
    m_countLabel->clear();
    return;
  }

  // 4.-6. Write it; the window repaints between files and pieces but takes no
  //       other action: the button is disabled and closing is refused.
  lAnnullaZip = false;
  // Disabled so that a click handled during processEvents cannot start a second run inside this
  // one.
  m_startButton->setEnabled(false);
  const ProgressScale scale(list.totalBytes);
  // A total of 0 bytes (only empty files) would give a 0..0 range, which QProgressBar draws as a
  // busy indicator, so 1 is used instead.
  m_progressBar->setRange(0, scale.Maximum() > 0 ? scale.Maximum() : 1);
  m_progressBar->setValue(0);

  BackupProgress progress;
  // Called as each file starts: it shows the entry name, decoded from UTF-8, and lets the window
  // repaint.
  progress.fileStarted = [this](std::size_t, const SourceFile& f) {
    m_statusLabel->setText(kBusy);
    m_currentFileBox->setText(QString::fromUtf8(f.entryName.data(), static_cast<qsizetype>(f.entryName.size())));
    QCoreApplication::processEvents();
  };
  // Each count passes through scale.Value: for a 6 GiB folder the shift is 2, so the bar's maximum
  // is 1610612736 and stays within int.
  progress.bytesWritten = [this, &scale](std::uint64_t bytes) {
    m_progressBar->setValue(scale.Value(bytes));
    QCoreApplication::processEvents();
  };
  // The write runs inside this call on the window's thread; the two callbacks are the only points
  // at which the window repaints.
  const BackupStatus st = WriteBackupArchive(list, ToPath(chosen), progress);

  // 7. The result. The reason of a failure is not shown.
  if (st.ok()) {
    // On success the bar is filled even when the reported byte counts did not reach the listed
    // total.
    m_progressBar->setValue(m_progressBar->maximum());
    m_messages.Info(this, kDone + QString::number(list.files.size()));
  } else {
    m_messages.Alert(this, kFailed);
  }

  // 8. Back to idle, then close.
  lAnnullaZip = true;
  m_startButton->setEnabled(true);
  done(st.ok() ? QDialog::Accepted : QDialog::Rejected);
}

void Backup::OnRestore() {
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("Ripristina backup");
  req.folder = m_backupFolder;
  req.filter = QStringLiteral("ZIP (*.zip)");
  const QString chosen = m_fileDialogs.OpenFile(this, req);
  if (chosen.isEmpty()) return;
  const std::filesystem::path zip = ToPath(chosen);

  // From here both buttons stay disabled and closing is refused until idle() runs on one of the
  // exits below.
  lAnnullaZip = false;
  m_startButton->setEnabled(false);
  m_restoreButton->setEnabled(false);
  m_statusLabel->setText(QStringLiteral("Controllo dell'archivio in corso..."));
  QCoreApplication::processEvents();
  // Every later exit calls idle() before showing its message, so the window is usable again when
  // the message appears.
  auto idle = [this] {
    lAnnullaZip = true;
    m_startButton->setEnabled(true);
    m_restoreButton->setEnabled(true);
    m_statusLabel->clear();
  };
  RestoreCheck check;
  // The whole archive is read once here, so a damaged or foreign archive is refused before any
  // question and the summary has its counts.
  Status st = CheckBackupArchive(zip, &check);
  if (!st.ok()) {
    idle();
    m_messages.Alert(this, QStringLiteral("Backup non ripristinabile:\n%1").arg(QString::fromStdString(st.message())));
    return;
  }
  const QFileInfo here(m_programFolder);
  // The new folder sits beside the program folder and joins both names: /x/Prog with copia.zip
  // gives /x/Prog - copia.
  const QString newFolder =
      QDir(here.absolutePath()).filePath(here.fileName() + QStringLiteral(" - ") + QFileInfo(chosen).completeBaseName());
  const QString summary = QStringLiteral("L'archivio %1 è integro: %2 file, %3 tabelle.")
                              .arg(QFileInfo(chosen).fileName())
                              .arg(check.entries.size())
                              .arg(check.tables);
  // The new-folder offer is made only when that folder does not exist yet; if it exists, or the
  // answer is No, the flow goes on to the in-place question.
  if (!QFileInfo::exists(newFolder) &&
      m_messages.Confirm(this, summary + QStringLiteral("\n\nRipristinarlo in una nuova cartella?\n%1\n\n"
                                                        "(No: per ripristinarlo al posto della cartella attuale)")
                                   .arg(QDir::toNativeSeparators(newFolder)))) {
    m_statusLabel->setText(QStringLiteral("Ripristino in corso..."));
    QCoreApplication::processEvents();
    st = RestoreIntoNewFolder(zip, ToPath(newFolder));
    idle();
    if (!st.ok()) {
      m_messages.Alert(this, QStringLiteral("Backup non ripristinato:\n%1").arg(QString::fromStdString(st.message())));
      return;
    }
    m_messages.Info(this, QStringLiteral("Backup ripristinato in\n%1\n\nPer lavorarci, avvia Corrimeta in quella cartella.")
                              .arg(QDir::toNativeSeparators(newFolder)));
    return;
  }
  // In place: asked again, with No as the default, as it replaces every table.
  if (!m_messages.Question(this, summary + QStringLiteral("\n\nRipristinarlo AL POSTO della cartella attuale?\n"
                                                          "Prima ne viene fatta una copia di sicurezza in %1; "
                                                          "poi Corrimeta si chiude e va avviato di nuovo.")
                                               .arg(QDir::toNativeSeparators(m_backupFolder)))) {
    idle();
    return;
  }
  // The safety archive is named PrimaDelRipristino- followed by the proposed name with ".zip"
  // removed, and then ".zip".
  QDir().mkpath(m_backupFolder);
  const QString safety = QDir(m_backupFolder).filePath(
      QStringLiteral("PrimaDelRipristino-%1.zip")
          .arg(QString::fromStdString(ProposedArchiveName(m_clock.Today())).remove(QStringLiteral(".zip"))));
  m_statusLabel->setText(QStringLiteral("Copia di sicurezza e ripristino in corso..."));
  QCoreApplication::processEvents();
  st = RestoreInPlace(zip, ToPath(m_programFolder), ToPath(safety));
  idle();
  if (!st.ok()) {
    m_messages.Alert(this, QStringLiteral("Backup non ripristinato:\n%1").arg(QString::fromStdString(st.message())));
    return;
  }
  m_messages.Info(this, QStringLiteral("Backup ripristinato.\nCopia di sicurezza della cartella precedente:\n%1\n\n"
                                       "Corrimeta ora si chiude: avvialo di nuovo.")
                            .arg(QDir::toNativeSeparators(safety)));
  // Emitted only after the success message is dismissed, so whatever is connected can restart the
  // program on the restored tables; accept() then closes the window.
  emit RestoredInPlace();
  accept();
}

void Backup::reject() {
  // QDialog routes Esc and the title-bar close (closeEvent) through reject();
  // refusing here refuses every way of closing while the archive is written.
  if (!lAnnullaZip) return;
  QDialog::reject();
}

}  // namespace cm::backup
