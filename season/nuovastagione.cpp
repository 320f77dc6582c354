/*
 * Runs the new-season window. It works out the closing season's year from the dated races and
 * proposes a new year and a folder beside the current one. On "Crea" it checks the folder, names
 * the backup ZIP and hands a NewSeasonRequest to MakeNewSeason on a thread of its own. The thread
 * sends progress and the outcome back as queued calls on the window's thread, guarded by a
 * QPointer, and OnDone joins it and shows the result. While m_running holds, Crea, Annulla,
 * closing and Escape all do nothing, so the window stays until the work ends.
 */
#include "season/nuovastagione.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVBoxLayout>

#include "backup/backupnames.h"
#include "ui/focus.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

// The closing year is replaced in the folder's own name only where it stands alone as a number,
// and each such occurrence is replaced. With 2026 to 2027, "Corrimeta 2026" gives "Corrimeta
// 2027", but "Gare20261" has no match and becomes "Gare20261 2027". The result stays in the same
// parent folder.
QString NuovaStagione::ProposedFolder(const QString& programDir, int fromYear, int toYear) {
  const QFileInfo here(QDir::cleanPath(QDir(programDir).absolutePath()));
  QString name = here.fileName();
  const QString from = QString::number(fromYear);
  const QRegularExpression year(QStringLiteral("(?<!\\d)%1(?!\\d)").arg(from));
  if (name.contains(year)) name.replace(year, QString::number(toYear));
  else name += QStringLiteral(" ") + QString::number(toYear);
  return QDir(here.absolutePath()).filePath(name);
}

NuovaStagione::NuovaStagione(ui::AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Nuova stagione"));
  setObjectName(QStringLiteral("NuovaStagione"));
  // The closing season is the year most races are dated in, or today's year when no race has a
  // date; the range of years, the proposed folder and the intro text all count from it.
  m_fromYear = season::SeasonYear(*ctx.archive, ctx.programDir, ctx.clock->Today().year);

  auto* intro = new QLabel(
      QStringLiteral("Crea la cartella della stagione %1 da questa (%2).\n\n"
                     "Passano alla nuova stagione: l'anagrafica degli atleti (con le categorie dell'anno nuovo), "
                     "i gruppi, le categorie, i tipi di gara, i trofei (con l'anno del nome aggiornato), "
                     "le impostazioni della mail e i modelli di stampa.\n"
                     "Restano in questa stagione: gare, iscrizioni, arrivi, premi, copie PDF e regolamenti.\n\n"
                     "Prima di tutto questa stagione viene salvata in un backup; non viene cambiata.")
          .arg(m_fromYear + 1)
          .arg(m_fromYear),
      this);
  intro->setObjectName(QStringLiteral("introLabel"));
  intro->setWordWrap(true);

  m_yearBox = new QSpinBox(this);
  m_yearBox->setObjectName(QStringLiteral("yearBox"));
  m_yearBox->setAccessibleName(QStringLiteral("Anno della nuova stagione"));
  m_yearBox->setRange(m_fromYear + 1, m_fromYear + 10);
  m_yearBox->setValue(m_fromYear + 1);
  m_folderEdit = new QLineEdit(this);
  m_folderEdit->setObjectName(QStringLiteral("folderEdit"));
  m_folderEdit->setAccessibleName(QStringLiteral("Cartella della nuova stagione"));
  // Set by hand here because the valueChanged connection is made only below, so setValue above
  // proposed no folder.
  m_folderEdit->setText(QDir::toNativeSeparators(ProposedFolder(QString::fromStdString(ctx.programDir), m_fromYear, m_fromYear + 1)));
  m_keepBibsCheck = ui::NamedCheckBox(this, "keepBibsCheck", QStringLiteral("Mantieni i pettorali degli atleti"));
  m_keepBibsCheck->setToolTip(QStringLiteral("Tolto il segno, i pettorali vengono cancellati e si assegnano di nuovo. "
                                             "I codici dei bracciali restano agli atleti."));

  auto* form = new QFormLayout;
  form->addRow(ui::BuddyLabel(this, QStringLiteral("Anno della nuova stagione:"), m_yearBox), m_yearBox);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("Cartella della nuova stagione:"), m_folderEdit), m_folderEdit);
  form->addRow(QString(), m_keepBibsCheck);

  m_statusLabel = new QLabel(this);
  m_statusLabel->setObjectName(QStringLiteral("statusLabel"));
  m_statusLabel->setWordWrap(true);
  m_createButton = ui::NamedButton(this, "createButton", QStringLiteral("Crea"), QStringLiteral("Aggiungi"));
  m_createButton->setDefault(true);
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_statusLabel, 1);
  buttons->addWidget(m_createButton);
  buttons->addWidget(m_cancelButton);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addStretch();
  layout->addLayout(buttons);
  ui::SizeToScreen(this, QSize(560, 330));

  // Each change of year proposes the folder again, replacing whatever the user typed in the folder
  // field.
  connect(m_yearBox, &QSpinBox::valueChanged, this, [this](int y) { OnYearChanged(y); });
  connect(m_createButton, &QPushButton::clicked, this, [this] { OnCreate(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  ui::GiveFocus(m_yearBox);
}

// Waits for a running thread, so m_worker is never destroyed while still joinable, which would end
// the program.
NuovaStagione::~NuovaStagione() {
  if (m_worker.joinable()) m_worker.join();
}

void NuovaStagione::OnYearChanged(int year) {
  m_folderEdit->setText(
      QDir::toNativeSeparators(ProposedFolder(QString::fromStdString(m_ctx.programDir), m_fromYear, year)));
}

// The folder is checked first: empty text or an existing path gives an alert and puts focus back
// on the field, and no work starts. Trimming, forward separators and cleanPath make "D:\Gare
// 2027\" and "D:/Gare 2027" the same target.
void NuovaStagione::OnCreate() {
  if (m_running) return;
  const QString target = QDir::cleanPath(QDir::fromNativeSeparators(m_folderEdit->text().trimmed()));
  if (target.isEmpty()) {
    m_ctx.messages->Alert(this, QStringLiteral("Scrivi la cartella della nuova stagione."));
    ui::GiveFocus(m_folderEdit);
    return;
  }
  if (QFileInfo::exists(target)) {
    m_ctx.messages->Alert(this, QStringLiteral("La cartella %1 esiste già: scegline una nuova.").arg(QDir::toNativeSeparators(target)));
    ui::GiveFocus(m_folderEdit);
    return;
  }
  season::NewSeasonRequest request;
  request.source = m_ctx.programDir;
  request.target = target.toStdString();
  request.fromYear = m_fromYear;
  request.toYear = m_yearBox->value();
  request.keepBibs = m_keepBibsCheck->isChecked();
  // The backup goes into the folder the Backup window uses, made here if missing; passing the
  // error code keeps create_directories from throwing.
  const std::filesystem::path backupDir = backup::BackupFolderFor(std::filesystem::path(m_ctx.programDir));
  std::error_code ec;
  std::filesystem::create_directories(backupDir, ec);
  // The closing year goes in front of the Backup window's usual name for today, for example
  // "Stagione2026-" followed by it, so the ZIP tells which season it holds.
  const std::string backupName = "Stagione" + std::to_string(m_fromYear) + "-" +
                                 backup::ProposedArchiveName(m_ctx.clock->Today());
  request.backupZip = (backupDir / backupName).string();

  // From here until OnDone, m_running is true and both buttons are off, so nothing can start a
  // second thread or close the window under the first.
  m_running = true;
  m_createButton->setEnabled(false);
  m_cancelButton->setEnabled(false);
  m_statusLabel->setText(QStringLiteral("Backup della stagione in corso..."));
  setCursor(Qt::BusyCursor);
  // The work reads and writes through an archive of its own: the window's
  // archive belongs to the user-interface thread.
  Env* env = m_ctx.archive->env();
  const Clock* clock = &m_ctx.archive->clock();
  QPointer<NuovaStagione> self(this);
  // The lambda copies request and target and takes env and clock as plain pointers, so these must
  // outlive the thread. The window is reached only through self, checked on the window's thread
  // before each use.
  m_worker = std::thread([self, env, clock, request, target] {
    Archive archive(env, clock);
    season::NewSeasonOutcome outcome;
    Status st = season::MakeNewSeason(archive, request,
                                      [self](const std::string& what) {
                                        const QString text = QString::fromStdString(what);
                                        QMetaObject::invokeMethod(
                                            self, [self, text] { if (self) self->m_statusLabel->setText(text); },
                                            Qt::QueuedConnection);
                                      },
                                      &outcome);
    // The result returns the same way. OnDone runs on the window's thread and joins this thread,
    // which by then only has to return.
    QMetaObject::invokeMethod(self, [self, st, outcome, target] { if (self) self->OnDone(st, outcome, target); },
                              Qt::QueuedConnection);
  });
}

// Joining first leaves m_worker empty, so a later Crea can start a new thread. On failure the
// window stays open with its fields as they were; on success it reports the counts and closes with
// accept.
void NuovaStagione::OnDone(const Status& st, const season::NewSeasonOutcome& outcome, const QString& target) {
  if (m_worker.joinable()) m_worker.join();
  m_running = false;
  unsetCursor();
  m_createButton->setEnabled(true);
  m_cancelButton->setEnabled(true);
  if (!st.ok()) {
    m_statusLabel->setText(QStringLiteral("Nuova stagione non creata."));
    m_ctx.messages->Alert(this, QStringLiteral("Nuova stagione non creata:\n%1").arg(QString::fromStdString(st.message())));
    emit Finished(false);
    return;
  }
  m_statusLabel->setText(QStringLiteral("Nuova stagione creata."));
  m_ctx.messages->Info(this, QStringLiteral("Nuova stagione %1 creata in\n%2\n\natleti: %3 (categoria cambiata: %4)\ntrofei: %5\n\n"
                                            "Per lavorarci, avvia Corrimeta in quella cartella.")
                                 .arg(m_yearBox->value())
                                 .arg(QDir::toNativeSeparators(target))
                                 .arg(outcome.athletes)
                                 .arg(outcome.categoriesChanged)
                                 .arg(outcome.trophies));
  emit Finished(true);
  accept();
}

// Ignoring the event keeps the window open while the work runs; otherwise the dialog closes as
// usual.
void NuovaStagione::closeEvent(QCloseEvent* event) {
  if (m_running) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Annulla and Escape both end here.
void NuovaStagione::reject() {
  if (m_running) return;  // Escape while the work runs
  QDialog::reject();
}

}  // namespace cm
