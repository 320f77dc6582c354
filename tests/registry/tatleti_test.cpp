// The athletes window through its named controls: identifiers, the card,
// groups, and the bib and wristband checks.

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <QLabel>
#include <QImage>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "archive/settings.h"
#include "registry/tatleti.h"
#include "tests/support/programfolder.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

// Every test starts from the same folder: one Categorie record of age bounds, group 4, two
// athletes (Anna's ID_GRUPPO 9 names no group) and the athlete counter at 8.
class TAtletiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Dataset cat(pf.archive, pf.Table("Categorie"));
    ASSERT_TRUE(cat.Open().ok());
    ASSERT_TRUE(cat.Append().ok());
    // The bound for n is 30 + 5n, so n = 1 gives 35 and n = 8 gives 70. The U and D fields get the
    // same values, which is why aCategorieM reads " ", "35" … "70" in the opening test.
    for (int n = 1; n <= 8; ++n) {
      ASSERT_TRUE(cat.Set("ETA" + std::to_string(n) + "U", Value(30 + 5 * n)).ok());
      ASSERT_TRUE(cat.Set("ETA" + std::to_string(n) + "D", Value(30 + 5 * n)).ok());
    }
    ASSERT_TRUE(cat.Post().ok());
    pf.Add("Gruppi", {{"ID_GRUPPO", Value(4)}, {"NOME_GRUPP", Value("Podisti Valdelsa")}});
    pf.Add("Atleti", {{"ID_ATLETA", Value(7)}, {"NOMINATIVO", Value("ROSSI MARIO")}, {"SESSO", Value("M")},
                      {"ANNO_NASC", Value("1980")}, {"PETTORALE", Value("12")}, {"ID_GRUPPO", Value(4)}});
    pf.Add("Atleti", {{"ID_ATLETA", Value(8)}, {"NOMINATIVO", Value("BIANCHI ANNA")}, {"SESSO", Value("F")},
                      {"ANNO_NASC", Value("1990")}, {"ID_GRUPPO", Value(9)}});  // group 9 no longer exists
    // The tests read this counter back. Saving a new athlete makes it 9, while Annulla and saving
    // an edit leave it at 8.
    ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimoAtleta", 8).ok());
  }

  // Selects the athlete of that name in the list.
  void Select(TAtleti& w, const std::string& name) {
    // Rows are matched on the text of column 1, and the first match wins. With no match the test
    // is marked failed but goes on, so later checks run on whatever row was already current.
    for (int r = 0; r < w.m_athleteList->RowCount(); ++r)
      if (w.m_athleteList->CellText(r, 1).toStdString() == name) {
        w.m_athleteList->SetCurrentRow(r);
        return;
      }
    ADD_FAILURE() << "no athlete " << name;
  }

  // Each call replaces the previous dataset, so it reads what the window has posted, but a
  // reference returned by an earlier call must not be used after the next one. The NOMINATIVO key
  // lets Seek take an athlete's name.
  Dataset& Reader() {
    reader = std::make_unique<Dataset>(pf.archive, pf.Table("Atleti"));
    EXPECT_TRUE(reader->Open({{"NOME", "NOMINATIVO"}}).ok());
    return *reader;
  }

  // The text is set without key events and the handler is called directly. Any field other than
  // the bib field is treated as the wristband field.
  void Check(TAtleti& w, QLineEdit* field, const QString& typed) {
    field->setText(typed);
    if (field == w.m_bibCheckEdit) w.OnBibCheck();
    else w.OnWristbandCheck();
  }

  test::ProgramFolder pf;
  Settings ini{pf.ctx.ProgramPath("Corrimeta.Ini")};
  std::unique_ptr<Dataset> reader;
};

// In name order BIANCHI ANNA (F) comes first with the pink row colour and ROSSI MARIO (M) second
// with the blue one. The card stays disabled until Nuovo or Modifica.
TEST_F(TAtletiTest, OpeningShowsTheFirstAthleteByName) {
  TAtleti w(pf.ctx);
  EXPECT_EQ(w.windowTitle(), "Anagrafica atleti");
  EXPECT_EQ(w.nUltimoAtleta, 8);
  ASSERT_EQ(w.m_athleteList->RowCount(), 2);
  EXPECT_EQ(w.m_athleteList->CellText(0, 1), "BIANCHI ANNA");
  EXPECT_EQ(w.m_athleteList->RowColor(0), QColor(255, 6, 131));
  EXPECT_EQ(w.m_athleteList->RowColor(1), QColor(0, 102, 204));
  EXPECT_EQ(w.m_nameEdit->text(), "BIANCHI ANNA");
  EXPECT_EQ(w.m_groupEdit->text(), "");  // her group was deleted
  EXPECT_FALSE(w.m_cardBox->isEnabled());
  EXPECT_TRUE(w.m_editButton->isEnabled());
  EXPECT_EQ(w.aCategorieM, (std::vector<std::string>{" ", "35", "40", "45", "50", "55", "60", "65", "70"}));
  Select(w, "ROSSI MARIO");
  EXPECT_EQ(w.m_groupEdit->text(), "Podisti Valdelsa");
}

// Save is disabled until a name is typed. OnSexLeave is called directly because setting the combo
// text alone does not leave the field.
TEST_F(TAtletiTest, NewAthleteGetsTheNextIdentifierAndItsCategory) {
  TAtleti w(pf.ctx);
  w.show();
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  EXPECT_TRUE(w.lAppend);
  EXPECT_FALSE(w.m_saveButton->isEnabled());  // no name yet
  EXPECT_FALSE(w.m_athleteList->isEnabled());
  EXPECT_FALSE(w.m_bibCheckEdit->isEnabled());
  QTest::keyClicks(w.m_nameEdit, "VERDI LUCA");
  EXPECT_TRUE(w.m_saveButton->isEnabled());
  w.m_birthYearEdit->setText("1975");
  w.m_sexCombo->setCurrentText("M");
  w.OnSexLeave();
  // With bounds 35, 40 … 70, an age of 51 falls in the "50" bracket.
  EXPECT_EQ(w.m_categoryCombo->currentText(), "50");  // 2026 - 1975 = 51
  w.m_categoryCombo->setCurrentText("99");            // saving recomputes it anyway
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  EXPECT_FALSE(w.lAppend);
  // The counter goes from 8 to 9 only on save, and the record gets the same 9. No group was
  // chosen, so ID_GRUPPO is stored as 0.
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoAtleta", 0), 9);
  Dataset& r = Reader();
  ASSERT_TRUE(r.Seek(Value("VERDI LUCA")));
  EXPECT_EQ(r.Integer("ID_ATLETA"), 9);
  EXPECT_EQ(r.Text("CATEGORIA"), "50");
  EXPECT_EQ(r.Integer("ID_GRUPPO"), 0);
  EXPECT_EQ(w.m_athleteList->RowCount(), 3);
}

// Annulla after Nuovo leaves the counter at 8 and adds no row, so the identifier 9 is still free
// for the next new athlete.
TEST_F(TAtletiTest, NuovoThenAnnullaConsumesNothing) {
  TAtleti w(pf.ctx);
  w.show();
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  QTest::keyClicks(w.m_nameEdit, "NESSUNO");
  QTest::mouseClick(w.m_cancelButton, Qt::LeftButton);
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoAtleta", 0), 8);
  EXPECT_EQ(w.m_athleteList->RowCount(), 2);
  // The next new athlete still gets 9.
  QTest::mouseClick(w.m_newButton, Qt::LeftButton);
  QTest::keyClicks(w.m_nameEdit, "NUOVO");
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  Dataset& r = Reader();
  ASSERT_TRUE(r.Seek(Value("NUOVO")));
  EXPECT_EQ(r.Integer("ID_ATLETA"), 9);
}

// Modifica disables Stampa. Saving an edit keeps both the counter and the athlete's own ID_ATLETA
// at 8.
TEST_F(TAtletiTest, EditAndSaveKeepsTheCounterAndClearsADeletedGroup) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "BIANCHI ANNA");
  QTest::mouseClick(w.m_editButton, Qt::LeftButton);
  EXPECT_TRUE(w.lEdit);
  EXPECT_FALSE(w.m_printButton->isEnabled());
  w.m_emailEdit->setText("anna@example.org");
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimoAtleta", 0), 8);
  Dataset& r = Reader();
  ASSERT_TRUE(r.Seek(Value("BIANCHI ANNA")));
  // Group 9 is absent, so the box showed nothing, and saving writes that blank as 0.
  EXPECT_EQ(r.Integer("ID_GRUPPO"), 0);  // the blank group box
  EXPECT_EQ(r.Integer("ID_ATLETA"), 8);
  EXPECT_EQ(r.Text("EMAIL"), "anna@example.org");
  EXPECT_EQ(r.Text("CATEGORIA"), "35");  // 36 years old
}

// While the chooser is open, Salva and Annulla are disabled, so the edit cannot end until a group
// is picked. Row 0 is the only group, id 4.
TEST_F(TAtletiTest, GroupChooserAndCancellaGruppo) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "BIANCHI ANNA");
  QTest::mouseClick(w.m_editButton, Qt::LeftButton);
  QTest::mouseClick(w.m_groupButton, Qt::LeftButton);
  EXPECT_TRUE(w.m_groupChooserBox->isVisible());
  EXPECT_FALSE(w.m_saveButton->isEnabled());
  EXPECT_FALSE(w.m_cancelButton->isEnabled());
  w.m_groupChooserList->SetCurrentRow(0);
  w.OnGroupChosen();
  EXPECT_FALSE(w.m_groupChooserBox->isVisible());
  EXPECT_EQ(w.m_groupEdit->text(), "Podisti Valdelsa");
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  Dataset& r = Reader();
  ASSERT_TRUE(r.Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(r.Integer("ID_GRUPPO"), 4);
  // Taking the group away again.
  QTest::mouseClick(w.m_editButton, Qt::LeftButton);
  w.OnClearGroup();
  QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Integer("ID_GRUPPO"), 0);
}

// The scope closes the dataset before the window opens. Delete removes its current record, which
// here is the only group.
TEST_F(TAtletiTest, NoGroupsToChoose) {
  {
    Dataset g(pf.archive, pf.Table("Gruppi"));
    ASSERT_TRUE(g.Open().ok());
    ASSERT_TRUE(g.Delete().ok());
  }
  TAtleti w(pf.ctx);
  w.show();
  QTest::mouseClick(w.m_editButton, Qt::LeftButton);
  QTest::mouseClick(w.m_groupButton, Qt::LeftButton);
  EXPECT_EQ(pf.messages.Texts().back(), "Non esistono gruppi");
  EXPECT_FALSE(w.m_groupChooserBox->isVisible());
  // Annulla stays enabled after the "Non esistono gruppi" message, so the edit can still be left.
  EXPECT_TRUE(w.m_cancelButton->isEnabled());
}

// Each Answer queues the reply to the next question. Bibs are compared as text, so "7", "07" and
// "12" are three different bibs.
TEST_F(TAtletiTest, BibCheckReleasesAssignsAndRefuses) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "BIANCHI ANNA");
  // "7" is free (it is not "07", nor the "12" held by Rossi): assign it to Anna.
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "7");
  EXPECT_EQ(pf.messages.Texts().back(), "Pettorale non ancora assegnato lo vuoi assegnare?");
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("PETTORALE"), "7");
  EXPECT_EQ(w.m_bibCheckEdit->text(), "");
  // After each check the window's dataset is back on the athlete selected in the list, even when
  // the bib belonged to someone else.
  EXPECT_EQ(w.oDbfAtleti.Text("NOMINATIVO"), "BIANCHI ANNA");  // back on the selected athlete
  // "07" is another bib, also free; Anna already has one: refused.
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "07");
  ASSERT_EQ(pf.messages.Boxes().back().text, "L'atleta possiede già un pettorale");
  EXPECT_EQ(pf.messages.Boxes().back().title, "Attenzione!");
  EXPECT_EQ(pf.messages.Boxes().back().kind, ui::ScriptedMessages::Kind::Alert);
  // "12" belongs to Rossi: answering No changes nothing, Yes releases it.
  pf.messages.Answer(false);
  Check(w, w.m_bibCheckEdit, "12");
  EXPECT_EQ(pf.messages.Texts().back(), "Pettorale già assegnato lo vuoi rendere?");
  ASSERT_TRUE(Reader().Seek(Value("ROSSI MARIO")));
  EXPECT_EQ(reader->Text("PETTORALE"), "12");
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "12");
  ASSERT_TRUE(Reader().Seek(Value("ROSSI MARIO")));
  EXPECT_EQ(reader->Text("PETTORALE"), "");
  EXPECT_EQ(w.oDbfAtleti.Text("NOMINATIVO"), "BIANCHI ANNA");
  // An athlete's own bib typed again offers to release it.
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "7");
  EXPECT_EQ(pf.messages.Texts().back(), "Pettorale già assegnato lo vuoi rendere?");
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("PETTORALE"), "");
}

// The Delete key on the list asks first; the queued Yes deletes Rossi and leaves one row.
TEST_F(TAtletiTest, ADeletedAthletesBibIsFreeAgain) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "ROSSI MARIO");
  pf.messages.Answer(true);
  QTest::keyClick(w.m_athleteList->view(), Qt::Key_Delete);
  EXPECT_EQ(pf.messages.Texts().back(), "Cancellare l'atleta selezionato/a?");
  ASSERT_EQ(w.m_athleteList->RowCount(), 1);
  // Bib 12 was Rossi's: now it can be given to Anna.
  pf.messages.Answer(true);
  // Rossi's record is gone, so 12 counts as unassigned and the question offers to assign it.
  Check(w, w.m_bibCheckEdit, "12");
  EXPECT_EQ(pf.messages.Texts().back(), "Pettorale non ancora assegnato lo vuoi assegnare?");
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("PETTORALE"), "12");
}

// A bib is given under the athletes table's lock, the one an import holds
// while it applies its codes: while another workstation holds it, the bib is
// not given and the window says why; once it is let go, it is.
TEST_F(TAtletiTest, ABibIsGivenOnlyUnderTheTablesLock) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "BIANCHI ANNA");
  // A second Archive acts as another workstation. Its header lock on Atleti is the one the window
  // must take to give a bib.
  Archive importing;
  Dataset elsewhere(importing, pf.Table("Atleti"));
  ASSERT_TRUE(elsewhere.Open().ok());
  ASSERT_TRUE(elsewhere.table()->LockHeader().ok());
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "7");
  // The Yes answer is not enough: the alert text contains "bloccato" and Anna's PETTORALE stays
  // empty.
  ASSERT_EQ(pf.messages.Boxes().back().kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_NE(pf.messages.Texts().back().indexOf("bloccato"), -1) << pf.messages.Texts().back().toStdString();
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("PETTORALE"), "");
  // Once the lock is released, the same check with the same answer assigns the bib.
  elsewhere.table()->UnlockHeader();
  pf.messages.Answer(true);
  Check(w, w.m_bibCheckEdit, "7");
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("PETTORALE"), "7");
}

// The reader is simulated as keystrokes into the focused field. Return alone starts the check: the
// code is stored in BRACCIALE and the field is emptied.
TEST_F(TAtletiTest, WristbandReaderTypesFastAndEndsWithEnter) {
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "BIANCHI ANNA");
  w.m_wristbandCheckEdit->setFocus();
  pf.messages.Answer(true);
  // The reader: one burst of keys and Enter, as a keyboard would send them.
  QTest::keyClicks(w.m_wristbandCheckEdit, "04A1B2C3D5");
  QTest::keyClick(w.m_wristbandCheckEdit, Qt::Key_Return);
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("BRACCIALE"), "04A1B2C3D5");
  EXPECT_EQ(w.m_wristbandCheckEdit->text(), "");
  EXPECT_FALSE(w.lAppend || w.lEdit);  // Enter pressed no button
  // The same code read again offers to give it back.
  pf.messages.Answer(true);
  QTest::keyClicks(w.m_wristbandCheckEdit, "04A1B2C3D5");
  QTest::keyClick(w.m_wristbandCheckEdit, Qt::Key_Return);
  // A code already held by the selected athlete is treated like an assigned bib and offered back;
  // Yes empties BRACCIALE.
  EXPECT_EQ(pf.messages.Texts().back(), "Bracciale già assegnato lo vuoi rendere?");
  ASSERT_TRUE(Reader().Seek(Value("BIANCHI ANNA")));
  EXPECT_EQ(reader->Text("BRACCIALE"), "");
}

// Each Delete removes the current record, so two calls empty the table of both fixture athletes.
TEST_F(TAtletiTest, EmptyListDisablesModificaAndDelete) {
  {
    Dataset a(pf.archive, pf.Table("Atleti"));
    ASSERT_TRUE(a.Open().ok());
    ASSERT_TRUE(a.Delete().ok());
    ASSERT_TRUE(a.Delete().ok());
  }
  TAtleti w(pf.ctx);
  w.show();
  EXPECT_EQ(w.m_athleteList->RowCount(), 0);
  EXPECT_FALSE(w.m_editButton->isEnabled());
  EXPECT_FALSE(w.m_printButton->isEnabled());
  // On an empty list the Delete key asks nothing at all.
  QTest::keyClick(w.m_athleteList->view(), Qt::Key_Delete);
  EXPECT_TRUE(pf.messages.Boxes().empty());
}

TEST_F(TAtletiTest, APhotoFromElsewhereIsCopiedIntoFotoAndShownAgain) {
  namespace fs = std::filesystem;
  // The picked photo lives in a sibling folder outside the program folder, so keeping it requires
  // a copy.
  const fs::path elsewhere = fs::path(pf.dir.path()).parent_path() / ("altrove-" + fs::path(pf.dir.path()).filename().string());
  fs::create_directories(elsewhere);
  QImage img(30, 30, QImage::Format_RGB32);
  img.fill(Qt::blue);
  const std::string picked = (elsewhere / "mario.png").string();
  ASSERT_TRUE(img.save(QString::fromStdString(picked)));

  {
    TAtleti w(pf.ctx);
    w.show();
    Select(w, "ROSSI MARIO");
    QTest::mouseClick(w.m_editButton, Qt::LeftButton);
    // The queued answer is what the file dialog returns when OnPhotoClick opens it.
    pf.files.Answer(QString::fromStdString(picked));
    w.OnPhotoClick();
    EXPECT_FALSE(w.m_photo->pixmap().isNull());
    QTest::mouseClick(w.m_saveButton, Qt::LeftButton);
  }
  fs::remove_all(elsewhere);  // the original goes away: the kept copy is what counts
  Dataset& r = Reader();
  ASSERT_TRUE(r.Seek(Value("ROSSI MARIO")));
  // The record keeps a path relative to the program folder, with a backslash, and the file itself
  // is in FOTO.
  EXPECT_EQ(r.Text("FOTO"), "FOTO\\mario.png");
  EXPECT_TRUE(fs::is_regular_file(fs::path(pf.dir.path()) / "FOTO" / "mario.png"));

  // Opened again, the card shows it; an old record naming the whole path is found too.
  {
    TAtleti w(pf.ctx);
    w.show();
    Select(w, "ROSSI MARIO");
    EXPECT_FALSE(w.m_photo->pixmap().isNull());
  }
  // r is still valid here because Reader has not been called since. The record is rewritten with
  // the absolute path to show that form still loads.
  ASSERT_TRUE(r.Edit().ok());
  ASSERT_TRUE(r.Set("FOTO", Value((fs::path(pf.dir.path()) / "FOTO" / "mario.png").string())).ok());
  ASSERT_TRUE(r.Post().ok());
  TAtleti w(pf.ctx);
  w.show();
  Select(w, "ROSSI MARIO");
  EXPECT_FALSE(w.m_photo->pixmap().isNull());
}

}  // namespace
}  // namespace cm
