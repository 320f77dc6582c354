/*
 * Loads a chip-timing export, lets the user adjust the separator, columns, header lines and
 * minimum gap after the start, and shows what each tag's first read would become. Load reads the
 * file into m_bytes, takes its shape and fills the controls with a remembered or guessed format.
 * While it does so, m_loading silences the controls' change signals. Preview parses m_bytes with
 * the format on screen, keeps the first reads after the race start plus the gap, and asks
 * FinishLine::PlanReads for each row's outcome into m_plan. OnImport saves the confirmed format,
 * the path and the gap in the settings and accepts; recording is left to the caller through
 * Plan().
 */
#include "results/chipimportdialog.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include "archive/env.h"
#include "ui/filedialogs.h"
#include "ui/focus.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

namespace {

// Same section name as chipreads.cpp uses for the remembered formats, so the last file, the gap
// and the formats sit together in the settings.
constexpr const char* kSection = "LettureChip";
// Files above this size are not a day's reads: refused before reading.
constexpr uint64_t kMaxChipFileBytes = 64ull << 20;

// The character is kept as each item's data, so FormatShown and ShowFormat translate between the
// combo and ChipFormat::separator; the first entry, ';', is also ShowFormat's fallback.
const std::pair<char, const char*> kSeparatorNames[] = {
    {';', "Punto e virgola (;)"}, {',', "Virgola (,)"}, {'\t', "Tabulazione"}, {' ', "Spazi"}};

// QSpinBox starts at 0, and setRange clamps that into [min, max], so the code and time spins start
// at 1 and the others at 0.
QSpinBox* Spin(QWidget* parent, const char* name, int min, int max) {
  auto* s = new QSpinBox(parent);
  s->setObjectName(QString::fromLatin1(name));
  s->setRange(min, max);
  return s;
}

}  // namespace

ChipImportDialog::ChipImportDialog(FinishLine& line, Settings& settings, ui::FileDialogs* files, QWidget* parent)
    : QDialog(parent), m_line(line), m_settings(settings), m_files(files) {
  setWindowTitle(QStringLiteral("Importa letture"));
  ui::SizeToScreen(this, QSize(900, 620));
  m_fileEdit = new QLineEdit(this);
  m_fileEdit->setObjectName(QStringLiteral("fileEdit"));
  m_browseButton = ui::NamedButton(this, "browseButton", QStringLiteral("Sfoglia..."));
  m_separatorCombo = new QComboBox(this);
  m_separatorCombo->setObjectName(QStringLiteral("separatorCombo"));
  m_separatorCombo->setAccessibleName(QStringLiteral("Separatore"));
  for (const auto& [c, name] : kSeparatorNames) m_separatorCombo->addItem(QString::fromUtf8(name), QVariant(int(c)));
  m_codeColumnSpin = Spin(this, "codeColumnSpin", 1, 99);
  m_timeColumnSpin = Spin(this, "timeColumnSpin", 1, 99);
  // The reader column alone may be 0, which FieldAt in chipreads.cpp turns into an empty reader
  // for every read.
  m_readerColumnSpin = Spin(this, "readerColumnSpin", 0, 99);
  m_headerLinesSpin = Spin(this, "headerLinesSpin", 0, 99);
  // Up to one day: 24 * 3600 = 86,400 seconds.
  m_gapSpin = Spin(this, "gapSpin", 0, 24 * 3600);
  // Set before the signals are connected further down, so this does not run a Preview; 60 seconds
  // when nothing was saved.
  m_gapSpin->setValue(int(m_settings.ReadNumber(kSection, "Intervallo", 60)));
  // Five columns, in the order Preview fills its cells array.
  m_previewList = new QTableWidget(0, 5, this);
  m_previewList->setObjectName(QStringLiteral("previewList"));
  m_previewList->setAccessibleName(QStringLiteral("Letture"));
  m_previewList->setHorizontalHeaderLabels({QStringLiteral("Ora"), QStringLiteral("Codice"), QStringLiteral("Lettore"),
                                            QStringLiteral("Atleta"), QStringLiteral("Esito")});
  m_previewList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_previewList->setSelectionBehavior(QAbstractItemView::SelectRows);
  // Tab leaves the table for the next control instead of walking its cells.
  m_previewList->setTabKeyNavigation(false);
  m_previewList->verticalHeader()->hide();
  // Column 3 is "Atleta", the one that takes the spare width.
  m_previewList->horizontalHeader()->setSectionResizeMode(3, QHeaderView::Stretch);
  m_summaryLabel = new QLabel(this);
  m_summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
  m_summaryLabel->setWordWrap(true);
  m_importButton = ui::NamedButton(this, "importButton", QStringLiteral("Importa"), QStringLiteral("Salva"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  m_importButton->setDefault(true);
  // Stays off until a Preview finds at least one read to record or to keep as to be assigned.
  m_importButton->setEnabled(false);

  auto* grid = new QGridLayout;
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("File delle letture:"), m_fileEdit), 0, 0);
  grid->addWidget(m_fileEdit, 0, 1, 1, 3);
  grid->addWidget(m_browseButton, 0, 4);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Separatore:"), m_separatorCombo), 1, 0);
  grid->addWidget(m_separatorCombo, 1, 1);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Righe di intestazione:"), m_headerLinesSpin), 1, 2);
  grid->addWidget(m_headerLinesSpin, 1, 3);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Colonna codice:"), m_codeColumnSpin), 2, 0);
  grid->addWidget(m_codeColumnSpin, 2, 1);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Colonna ora:"), m_timeColumnSpin), 2, 2);
  grid->addWidget(m_timeColumnSpin, 2, 3);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Colonna lettore (0 = nessuna):"), m_readerColumnSpin), 3, 0);
  grid->addWidget(m_readerColumnSpin, 3, 1);
  grid->addWidget(ui::BuddyLabel(this, QStringLiteral("Intervallo minimo dalla partenza (s):"), m_gapSpin), 3, 2);
  grid->addWidget(m_gapSpin, 3, 3);
  grid->setColumnStretch(1, 1);
  grid->setColumnStretch(3, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_summaryLabel, 1);
  buttons->addWidget(m_importButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(grid);
  layout->addWidget(m_previewList, 1);
  layout->addLayout(buttons);

  // Lets eventFilter see the field's key presses before the dialog turns Enter into a click on the
  // default button.
  m_fileEdit->installEventFilter(this);
  connect(m_browseButton, &QPushButton::clicked, this, [this] { OnBrowse(); });
  // Every format control re-runs Preview. During Load, m_loading turns these calls into no-ops, so
  // ShowFormat's several changes cost one preview instead of one each.
  connect(m_separatorCombo, &QComboBox::currentIndexChanged, this, [this] { Preview(); });
  for (QSpinBox* s : {m_codeColumnSpin, m_timeColumnSpin, m_readerColumnSpin, m_headerLinesSpin, m_gapSpin})
    connect(s, &QSpinBox::valueChanged, this, [this] { Preview(); });
  connect(m_importButton, &QPushButton::clicked, this, [this] { OnImport(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });

  // The file read last time, again: a file that grows during the race.
  m_fileEdit->setText(QString::fromStdString(m_settings.ReadText(kSection, "UltimoFile", "")));
  // With no remembered path the table stays empty and the summary blank until a file is chosen.
  if (!m_fileEdit->text().isEmpty()) Load();
  ui::GiveFocus(m_fileEdit);
}

bool ChipImportDialog::eventFilter(QObject* watched, QEvent* event) {
  // Enter in the file's field reads the file; it does not import yet.
  if (watched == m_fileEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Load();
      // Consuming the key keeps the same Enter from pressing Importa, the default button.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void ChipImportDialog::OnBrowse() {
  // Without a file-dialog service the button does nothing.
  if (!m_files) return;
  ui::FileDialogRequest req;
  req.caption = QStringLiteral("File delle letture");
  req.folder = QFileInfo(m_fileEdit->text()).absolutePath();
  req.filter = QStringLiteral("Letture (*.txt *.csv *.log *.tag);;Tutti i file (*)");
  const QString path = m_files->OpenFile(this, req);
  // A cancelled dialog returns an empty path; the current file and its preview are kept.
  if (path.isEmpty()) return;
  m_fileEdit->setText(path);
  Load();
}

ChipFormat ChipImportDialog::FormatShown() const {
  ChipFormat f;
  // The item data is stored as int and cut back to char here.
  f.separator = char(m_separatorCombo->currentData().toInt());
  f.codeColumn = m_codeColumnSpin->value();
  f.timeColumn = m_timeColumnSpin->value();
  f.readerColumn = m_readerColumnSpin->value();
  f.headerLines = m_headerLinesSpin->value();
  return f;
}

void ChipImportDialog::ShowFormat(const ChipFormat& f) {
  const int at = m_separatorCombo->findData(QVariant(int(f.separator)));
  // A separator the combo does not list shows as index 0, ';'. The spins clamp: a remembered
  // column of 120 shows as 99.
  m_separatorCombo->setCurrentIndex(at >= 0 ? at : 0);
  m_codeColumnSpin->setValue(f.codeColumn);
  m_timeColumnSpin->setValue(f.timeColumn);
  m_readerColumnSpin->setValue(f.readerColumn);
  m_headerLinesSpin->setValue(f.headerLines);
}

void ChipImportDialog::Load() {
  // Cleared first so a failed load leaves no bytes or shape of the file before; OnImport then
  // saves no format.
  m_bytes.clear();
  m_shape.clear();
  // The same trimmed text is what OnImport saves as the last file.
  const std::string path = m_fileEdit->text().trimmed().toStdString();
  uint64_t size = 0;
  // An empty field is reported like a missing file, and nothing is opened.
  Status st = path.empty() ? Status::NotFound("nessun file") : Status::OK();
  if (st.ok()) {
    std::unique_ptr<File> f;
    st = Env::Default()->Open(path, Env::OpenMode::kReadOnly, &f);
    FileInfo info;
    if (st.ok()) st = f->Info(&info);
    if (st.ok() && !info.regular) st = Status::InvalidArgument("non è un file");
    if (st.ok()) st = f->Size(&size);
    // Checked on the size before any byte is read, so a huge file is never loaded.
    if (st.ok() && size > kMaxChipFileBytes) st = Status::InvalidArgument("file troppo grande");
  }
  if (st.ok()) st = ReadWholeFile(Env::Default(), path, &m_bytes);
  if (!st.ok()) {
    m_bytes.clear();
    // Preview with no bytes empties the table and disables Importa; the error text is set after
    // it, so Preview's summary does not replace it.
    Preview();
    m_summaryLabel->setText(QStringLiteral("File non leggibile: %1").arg(QString::fromStdString(st.message())));
    return;
  }
  const ChipFormat guess = GuessChipFormat(m_bytes);
  // The shape is taken with the guessed separator and header lines, so a file keeps the same shape
  // whatever the user changes later.
  m_shape = ChipFileShape(m_bytes, guess);
  // ShowFormat's setValue and setCurrentIndex calls emit change signals; with the flag set, each
  // of them returns at once from Preview.
  m_loading = true;
  ShowFormat(RememberedChipFormat(m_settings, m_shape, guess));
  m_loading = false;
  Preview();
}

void ChipImportDialog::Preview() {
  // Skipped while Load fills the controls; Load calls it once afterwards.
  if (m_loading) return;
  // Cleared first, so Plan() never returns rows from a format or file no longer shown.
  m_plan.clear();
  ChipFile file;
  ChipSelection selection;
  if (!m_bytes.empty()) {
    file = ParseChipReads(m_bytes, FormatShown());
    // ChipTimeMillis gives -1 for a start without a time, clamped to midnight, so only the gap
    // filters. Example: start "09:30:00" and gap 60 give 34,260,000 ms; reads before 09:31:00
    // count as before the start.
    const int start = std::max(0, ChipTimeMillis(m_line.race().oraPart));
    selection = FirstReads(file.reads, start, m_gapSpin->value());
    // Each first read looked up as an athlete, an arrival or an entry kept before.
    m_plan = m_line.PlanReads(selection.firsts);
  }
  int fresh = 0, already = 0, unknown = 0;
  // With no bytes, m_plan is empty, the table drops to zero rows and every count below is 0.
  m_previewList->setRowCount(int(m_plan.size()));
  for (int r = 0; r < int(m_plan.size()); ++r) {
    const auto& p = m_plan[r];
    QString outcome;
    switch (p.kind) {
      case FinishLine::PlannedRead::Kind::kNew: outcome = QStringLiteral("nuovo arrivo"); ++fresh; break;
      case FinishLine::PlannedRead::Kind::kAlready: outcome = QStringLiteral("già inserito"); ++already; break;
      case FinishLine::PlannedRead::Kind::kUnknown: outcome = QStringLiteral("da assegnare"); ++unknown; break;
    }
    const QString cells[] = {QString::fromStdString(p.read.Time()), QString::fromStdString(p.read.code),
                             QString::fromStdString(p.read.reader), QString::fromStdString(p.nome), outcome};
    // The table takes ownership of each new item.
    for (int c = 0; c < 5; ++c) m_previewList->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  m_summaryLabel->setText(
      QStringLiteral("Letture: %1 - nuovi arrivi: %2, già inseriti: %3, da assegnare: %4 - ripetute: %5, prima "
                     "della partenza: %6, righe non lette: %7")
          .arg(file.reads.size())
          .arg(fresh)
          .arg(already)
          .arg(unknown)
          .arg(selection.repeats)
          .arg(selection.beforeStart)
          .arg(file.unreadable));
  // Only rows to record or to keep count; a file whose reads are all already in leaves Importa
  // off.
  m_importButton->setEnabled(fresh + unknown > 0);
}

void ChipImportDialog::OnImport() {
  // OnImport is public, so it checks the button itself rather than relying on the click being
  // impossible.
  if (!m_importButton->isEnabled()) return;
  // The columns as confirmed, for the next file of this shape.
  if (!m_shape.empty()) (void)RememberChipFormat(m_settings, m_shape, FormatShown());
  (void)m_settings.WriteText(kSection, "UltimoFile", m_fileEdit->text().trimmed().toStdString());
  (void)m_settings.WriteNumber(kSection, "Intervallo", m_gapSpin->value());
  accept();
}

}  // namespace cm
