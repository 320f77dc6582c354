// "Importa atleti" and "Esporta" of the athletes window: the dialog's
// mapping and preview, cancelling, a file that cannot be imported, athletes
// changed by another workstation between the preview and the import, and
// the list written as it is filtered and sorted.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include "archive/settings.h"
#include "registry/athleteimportdialog.h"
#include "registry/tatleti.h"
#include "tests/support/modal.h"
#include "tests/support/programfolder.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

class TAtletiImportTest : public ::testing::Test {
 protected:
  // One Categorie record with bounds 30+5n, so 35 to 70 for both sexes, and two athletes with ids
  // 7 and 8. The next new athlete therefore gets id 9.
  void SetUp() override {
    Dataset cat(pf.archive, pf.Table("Categorie"));
    ASSERT_TRUE(cat.Open().ok());
    ASSERT_TRUE(cat.Append().ok());
    for (int n = 1; n <= 8; ++n) {
      ASSERT_TRUE(cat.Set("ETA" + std::to_string(n) + "U", Value(30 + 5 * n)).ok());
      ASSERT_TRUE(cat.Set("ETA" + std::to_string(n) + "D", Value(30 + 5 * n)).ok());
    }
    ASSERT_TRUE(cat.Post().ok());
    pf.Add("Atleti", {{"ID_ATLETA", Value(7)}, {"NOMINATIVO", Value("ROSSI MARIO")}, {"SESSO", Value("M")},
                      {"ANNO_NASC", Value("1980")}, {"PETTORALE", Value("12")}});
    pf.Add("Atleti", {{"ID_ATLETA", Value(8)}, {"NOMINATIVO", Value("BIANCHI ANNA")}, {"SESSO", Value("F")},
                      {"ANNO_NASC", Value("1990")}});
    csv = pf.dir / "atleti.csv";
    // Semicolon-separated with CRLF. "Nato nel" is no heading the dialog maps by itself. The Rossi
    // row matches an existing athlete, Verdi is new and the last row has no sex.
    test::WriteFile(csv,
                    "Cognome e nome;Nato nel;Sesso;Mail\r\n"
                    "Rossi Mario;1980;M;mario@example.it\r\n"
                    "Verdi Luca;1999;M;\r\n"
                    "Senza Sesso;1999;;\r\n");
  }

  // Clicks "Importa atleti" with the file answered, and runs act in the dialog.
  bool Import(TAtleti& w, const std::function<void(AthleteImportDialog*)>& act) {
    // The file answer is queued first, and the modal handler is set up before the click, so both
    // are ready when the button asks for a file and opens the dialog.
    pf.files.Answer(QString::fromStdString(csv));
    bool seen = false;
    test::WhenModal<AthleteImportDialog>(act, &seen);
    QTest::mouseClick(w.m_importButton, Qt::LeftButton);
    return seen;
  }

  // Column 1 of the list, in display order, which is what the user sees.
  QStringList Names(TAtleti& w) {
    QStringList names;
    for (int r = 0; r < w.m_athleteList->RowCount(); ++r) names << w.m_athleteList->CellText(r, 1);
    return names;
  }

  test::ProgramFolder pf;
  std::string csv;
};

TEST_F(TAtletiImportTest, PreviewThenImportAndTheListShowsTheAthletes) {
  TAtleti w(pf.ctx);
  QString summary, nameColumn, yearColumn, emailColumn;
  QStringList preview;
  ASSERT_TRUE(Import(w, [&](AthleteImportDialog* d) {
    EXPECT_EQ(d->windowTitle(), "Importa atleti");
    nameColumn = d->ColumnCombo(ImportField::kNominativo)->currentText();
    yearColumn = d->ColumnCombo(ImportField::kAnnoNasc)->currentText();
    emailColumn = d->ColumnCombo(ImportField::kEmail)->currentText();
    // "Nato nel" is no heading the program knows: the user chooses it.
    d->ColumnCombo(ImportField::kAnnoNasc)->setCurrentText("Nato nel");
    summary = d->m_summaryLabel->text();
    QAbstractItemModel* m = d->m_previewTable->model();
    for (int r = 0; r < m->rowCount(); ++r)
      preview << QStringList{m->index(r, 0).data().toString(), m->index(r, 1).data().toString(),
                             m->index(r, 2).data().toString(), m->index(r, 3).data().toString()}
                     .join('|');
    QTest::mouseClick(d->m_importButton, Qt::LeftButton);
  }));
  EXPECT_EQ(nameColumn, "Cognome e nome");
  // Captured before the choice at the top of the lambda, so it shows the unmapped default.
  EXPECT_EQ(yearColumn, "(nessuna)");
  EXPECT_EQ(emailColumn, "Mail");
  EXPECT_EQ(summary, "Da aggiungere: 1 — da modificare: 1 — invariati: 0 — scartati: 1");
  EXPECT_EQ(preview, (QStringList{"2|Modificato|Rossi Mario|nominativo, email", "3|Nuovo|Verdi Luca|",
                                  "4|Scartato|Senza Sesso|sesso mancante (M o F)"}));
  // Rossi Mario takes the file's spelling, and the list stays in name order.
  EXPECT_EQ(Names(w), (QStringList{"BIANCHI ANNA", "Rossi Mario", "Verdi Luca"}));
  EXPECT_EQ(pf.messages.Texts(), QStringList{"Importazione completata:\natleti aggiunti: 1\natleti modificati: 1\ngruppi creati: 0"});
  // The new athlete has the next identifier and the category of the brackets.
  Dataset atleti(pf.archive, pf.Table("Atleti"));
  ASSERT_TRUE(atleti.Open().ok());
  atleti.GoBottom();
  EXPECT_EQ(atleti.Integer("ID_ATLETA"), 9);
  EXPECT_EQ(atleti.Text("CATEGORIA"), "");  // 27 years: no category
  // The year's column is remembered for the next file.
  Settings ini(pf.ctx.ProgramPath("Corrimeta.Ini"));
  // Section ImportaAtleti, key named after the field, value the chosen heading.
  EXPECT_EQ(ini.ReadText("ImportaAtleti", "ANNO_NASC", "?"), "Nato nel");
  QString again;
  // The same file a second time: both rows are now unchanged and only the sexless row is still
  // refused. No click is made.
  ASSERT_TRUE(Import(w, [&](AthleteImportDialog* d) {
    again = d->ColumnCombo(ImportField::kAnnoNasc)->currentText();
    EXPECT_FALSE(d->m_importButton->isEnabled());  // nothing left to import
    EXPECT_EQ(d->m_summaryLabel->text(), "Da aggiungere: 0 — da modificare: 0 — invariati: 2 — scartati: 1");
  }));
  EXPECT_EQ(again, "Nato nel");
}

// A UTF-8 file with one row saved in Windows-1252: the preview shows that
// row refused, with its line and why, and the others go in as written.
TEST_F(TAtletiImportTest, ARowInAnotherEncodingIsShownRefusedWithItsLine) {
  test::WriteFile(csv,
                  "Cognome e nome;Anno;Sesso\r\n"
                  "Nicol\xC3\xB2 Verdi;1990;M\r\n"
                  "Nicol\xD2 Neri;1991;M\r\n"
                  "Forl\xC3\xAC Gialli;1992;F\r\n");
  TAtleti w(pf.ctx);
  QStringList preview;
  QString fileLabel;
  ASSERT_TRUE(Import(w, [&](AthleteImportDialog* d) {
    fileLabel = d->m_fileLabel->text();
    QAbstractItemModel* m = d->m_previewTable->model();
    for (int r = 0; r < m->rowCount(); ++r)
      preview << QStringList{m->index(r, 0).data().toString(), m->index(r, 1).data().toString(),
                             m->index(r, 2).data().toString(), m->index(r, 3).data().toString()}
                     .join('|');
    QTest::mouseClick(d->m_importButton, Qt::LeftButton);
  }));
  // The file label names the encoding that was found for the file.
  EXPECT_TRUE(fileLabel.contains("(UTF-8,")) << fileLabel.toStdString();
  EXPECT_EQ(preview, (QStringList{"2|Nuovo|Nicolò Verdi|", "3|Scartato|NicolÒ Neri|caratteri che non si leggono in UTF-8, la codifica del file",
                                  "4|Nuovo|Forlì Gialli|"}));
  // The refused row is shown in the preview but never written, and Rossi keeps its upper-case name
  // because this file has no Rossi row.
  EXPECT_EQ(Names(w), (QStringList{"BIANCHI ANNA", "Forlì Gialli", "Nicolò Verdi", "ROSSI MARIO"}));
}

TEST_F(TAtletiImportTest, CancellingOrANameColumnNotChosenWritesNothing) {
  TAtleti w(pf.ctx);
  ASSERT_TRUE(Import(w, [&](AthleteImportDialog* d) {
    // With index 0 no name column is chosen, and the summary turns into a request for one.
    d->ColumnCombo(ImportField::kNominativo)->setCurrentIndex(0);
    EXPECT_EQ(d->m_summaryLabel->text(), "Scegli la colonna del Nominativo (o del Cognome e del Nome).");
    EXPECT_FALSE(d->m_importButton->isEnabled());
    // Any real column makes importing possible again.
    d->ColumnCombo(ImportField::kNominativo)->setCurrentIndex(1);
    EXPECT_TRUE(d->m_importButton->isEnabled());
    QTest::mouseClick(d->m_cancelButton, Qt::LeftButton);
  }));
  EXPECT_EQ(Names(w), (QStringList{"BIANCHI ANNA", "ROSSI MARIO"}));
  EXPECT_TRUE(pf.messages.Boxes().empty());
  // Cancelling writes nothing, not even the remembered column mapping.
  EXPECT_FALSE(std::filesystem::exists(pf.ctx.ProgramPath("Corrimeta.Ini")));
  // No file chosen: nothing happens.
  QTest::mouseClick(w.m_importButton, Qt::LeftButton);
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

TEST_F(TAtletiImportTest, FilesThatCannotBeImportedAreToldAndNoDialogOpens) {
  TAtleti w(pf.ctx);
  struct Case {
    std::string bytes;
    QString message;
  };
  // An empty file, bytes that are not text, and a header with no rows each get their own message.
  const std::vector<Case> cases = {
      {"", "Il file è vuoto."},
      {std::string("PK\x03\x04\x14\0\0\0", 8),
       "Il file non è un file di testo CSV.\nUn foglio di calcolo va prima salvato in formato CSV."},
      {"Nominativo;Anno\r\n", "Il file non contiene righe di atleti dopo l'intestazione."},
  };
  for (const Case& c : cases) {
    test::WriteFile(csv, c.bytes);
    // Cleared each time, so only this case's message is compared.
    pf.messages.Clear();
    pf.files.Answer(QString::fromStdString(csv));
    // Fails if the dialog opens within the wait.
    EXPECT_FALSE(test::ClickOpensModal<AthleteImportDialog>(w.m_importButton, [](AthleteImportDialog&) {}, 200));
    EXPECT_EQ(pf.messages.Texts(), QStringList{c.message});
  }
  EXPECT_EQ(Names(w), (QStringList{"BIANCHI ANNA", "ROSSI MARIO"}));
}

// Another workstation gives Verdi Luca's name and year to a new athlete
// while the preview is open: the import does not write, shows the new
// preview and waits for the user.
TEST_F(TAtletiImportTest, AthletesChangedMeanwhileAreShownBeforeAnythingIsWritten) {
  TAtleti w(pf.ctx);
  QString told;
  ASSERT_TRUE(Import(w, [&](AthleteImportDialog* d) {
    d->ColumnCombo(ImportField::kAnnoNasc)->setCurrentText("Nato nel");
    // Written directly while the dialog is open, as another workstation would. The file's Verdi
    // row now matches this athlete.
    pf.Add("Atleti", {{"ID_ATLETA", Value(30)}, {"NOMINATIVO", Value("VERDI LUCA")}, {"SESSO", Value("M")},
                      {"ANNO_NASC", Value("1999")}});
    QTest::mouseClick(d->m_importButton, Qt::LeftButton);
    told = pf.messages.Texts().join('|');
    EXPECT_TRUE(d->isVisible());
    // The preview is rebuilt before anything is written: Verdi counts as a change now, not as a
    // new athlete.
    EXPECT_EQ(d->m_summaryLabel->text(), "Da aggiungere: 0 — da modificare: 2 — invariati: 0 — scartati: 1");
  }));
  EXPECT_EQ(told, "Gli atleti sono cambiati nel frattempo: controlla l'anteprima e premi di nuovo Importa.");
  // The athlete list shows the other workstation's VERDI LUCA unchanged by the file.
  EXPECT_EQ(Names(w), (QStringList{"BIANCHI ANNA", "ROSSI MARIO", "VERDI LUCA"}));
}

TEST_F(TAtletiImportTest, ImportAndExportWaitWhileAnAthleteIsTyped) {
  TAtleti w(pf.ctx);
  EXPECT_TRUE(w.m_importButton->isEnabled());
  EXPECT_TRUE(w.m_exportButton->isEnabled());
  // While a new athlete is being typed, import and export are disabled. Cancelling enables them
  // again.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  EXPECT_FALSE(w.m_importButton->isEnabled());
  EXPECT_FALSE(w.m_exportButton->isEnabled());
  QTest::mouseClick(w.m_cancelButton, Qt::LeftButton);
  EXPECT_TRUE(w.m_importButton->isEnabled());
}

TEST_F(TAtletiImportTest, ExportWritesTheListFilteredAndSortedAsShown) {
  pf.Add("Atleti", {{"ID_ATLETA", Value(9)}, {"NOMINATIVO", Value("ROSSI ANNA")}, {"SESSO", Value("F")},
                    {"ANNO_NASC", Value("1970")}, {"ID_GRUPPO", Value(3)}});
  TAtleti w(pf.ctx);
  w.m_filterCheck->setChecked(true);
  QLineEdit* cell = w.m_athleteList->FilterCell(1);
  cell->setText("rossi");
  // The filter cell takes effect on editingFinished, which is raised here by hand. The filter
  // matches the upper-case names without regard to case.
  emit cell->editingFinished();
  w.m_athleteList->HeaderClick(1);  // by name, descending now
  ASSERT_EQ(Names(w), (QStringList{"ROSSI MARIO", "ROSSI ANNA"}));
  const std::string out = pf.dir / "export.csv";
  pf.files.Answer(QString::fromStdString(out));
  QTest::mouseClick(w.m_exportButton, Qt::LeftButton);
  // Exactly one save request is made, with the proposed name and both formats on offer.
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  const ui::FileDialogRequest& req = pf.files.Requests()[0];
  EXPECT_EQ(req.proposedName, "Atleti.csv");
  EXPECT_EQ(req.filter, "File CSV (*.csv);;Cartella di lavoro Excel (*.xlsx)");
  // Begins with a UTF-8 byte order mark, uses semicolons and CRLF, and keeps the rows in the shown
  // order. Empty fields stay as empty slots.
  EXPECT_EQ(test::ReadFile(out),
            "\xEF\xBB\xBFNominativo atleta;Anno nascita;Gruppo;Bracciale;Pettorale\r\n"
            "ROSSI MARIO;1980;;;12\r\n"
            "ROSSI ANNA;1970;3;;\r\n");
  // The save dialog cancelled: no file, no message.
  pf.messages.Clear();
  std::filesystem::remove(out);
  // No answer is queued this time, so the save dialog counts as cancelled.
  QTest::mouseClick(w.m_exportButton, Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

}  // namespace
}  // namespace cm
