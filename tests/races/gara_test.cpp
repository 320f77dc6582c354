// The race editor on a program folder built in code: its modes and buttons,
// identifiers from UltimaGara at "Salva", "Annulla" and "Cancella", the
// trophy, failed writes, the rules document, the pictures, the input
// formats, the windows it opens and the flyer with its mail.

#include "races/gara.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QApplication>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProcess>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include "ui/datetimefield.h"
#include <QToolButton>

#include "formats/rtf.h"
#include "races/tipogara.h"
#include "app/registeredwindows.h"
#include "tests/archive/failingenv.h"
#include "tests/races/racewindows.h"
#include "ui/windowregistry.h"
#include "tests/formats/unrtf.h"
#include "trophies/gestionetrofei.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

class GaraTest : public ::testing::Test {
 protected:
  // The editor on the race in record rec (0: the first), as the race list opens it.
  void Open(uint32_t rec = 0) {
    // The trophy list, opened by name as the shell registers it.
    if (!windows.Has("GestioneTrofei")) RegisterWindows(windows);
    pf.ctx.windows = &windows;
    if (!races.IsOpen()) {
      ASSERT_TRUE(races.Open().ok());
    }
    if (rec) {
      ASSERT_TRUE(races.GoTo(rec).ok());
    } else {
      races.GoTop();
    }
    pf.values.IPERCORSO = races.Text("PERCORSO");
    w = std::make_unique<Gara>(pf.ctx, races, static_cast<int>(races.Count()));
    w->show();
  }
  void Reopen(uint32_t rec = 0) {
    w.reset();
    Open(rec);
  }
  static void Click(QAbstractButton* b) { QTest::mouseClick(b, Qt::LeftButton); }
  // The race in record rec as it is in the file.
  std::unique_ptr<Dataset> Stored(uint32_t rec) {
    auto ds = std::make_unique<Dataset>(pf.archive, pf.Table("ElencoGare"));
    EXPECT_TRUE(ds->Open().ok());
    EXPECT_TRUE(ds->GoTo(rec).ok());
    return ds;
  }
  std::vector<bool> Buttons() {
    return {w->m_newButton->isEnabled(),    w->m_editButton->isEnabled(), w->m_deleteButton->isEnabled(),
            w->m_cancelButton->isEnabled(), w->m_saveButton->isEnabled(), w->m_flyerButton->isEnabled()};
  }
  std::string MakePicture(const std::string& path, int width = 400, int height = 300) {
    QImage img(width, height, QImage::Format_RGB32);
    img.fill(QColor(30, 120, 60));
    EXPECT_TRUE(img.save(QString::fromStdString(path)));
    return path;
  }

  test::RaceFolder pf;
  ui::WindowRegistry windows;
  Dataset races{pf.archive, pf.Table("ElencoGare"), OpenMode::kStandard, true};
  std::unique_ptr<Gara> w;
};

const std::vector<bool> kViewWithRaces = {true, true, true, false, false, true};
const std::vector<bool> kViewEmpty = {true, false, false, false, false, false};
const std::vector<bool> kEditing = {false, false, false, true, true, false};

TEST_F(GaraTest, PagesModesAndButtons) {
  pf.AddRace(3, "Tre");
  Open();
  EXPECT_EQ(w->windowTitle(), "Anagrafica gara");
  QStringList pages;
  for (int i = 0; i < w->m_pages->count(); ++i) pages << w->m_pages->tabText(i);
  EXPECT_EQ(pages, (QStringList{"Scheda gara", "Regolamento", "Categorie e Premi", "Trofei", "Immagini sponsor"}));
  EXPECT_EQ(w->m_pages->currentWidget(), w->m_racePage);
  EXPECT_EQ(w->m_flyerButton->text(), "Stampa\nVolantino");
  EXPECT_EQ(w->m_groupsBox->title(), "Gruppi ");
  EXPECT_EQ(w->findChild<QLineEdit*>("ETA3DEdit"), w->FieldEdit("ETA3D"));

  const std::vector<QWidget*> groups = {w->m_raceBox, w->m_rulesBox,  w->m_menBox,
                                        w->m_womenBox, w->m_groupsBox, w->m_trophyBox};
  EXPECT_EQ(Buttons(), kViewWithRaces);
  for (QWidget* g : groups) EXPECT_FALSE(g->isEnabled()) << g->objectName().toStdString();
  // The tick box and the links work in both modes.
  EXPECT_TRUE(w->m_fitRouteCheck->isEnabled());
  EXPECT_TRUE(w->m_routeLinks[0]->isEnabled());
  EXPECT_EQ(w->m_routeLinks[2]->text().contains("Link3 - Crea percorso"), true);
  EXPECT_TRUE(w->m_routeLinks[1]->toolTip().startsWith("https://"));

  w->m_pages->setCurrentWidget(w->m_sponsorPage);
  Click(w->m_editButton);
  EXPECT_EQ(Buttons(), kEditing);
  for (QWidget* g : groups) EXPECT_TRUE(g->isEnabled()) << g->objectName().toStdString();
  EXPECT_FALSE(w->m_codeEdit->isEnabled());
  EXPECT_EQ(w->m_pages->currentWidget(), w->m_racePage);
  // Esc does not close the window and drop what is typed.
  QTest::keyClick(w.get(), Qt::Key_Escape);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->IsEditing());

  Click(w->m_cancelButton);
  EXPECT_EQ(Buttons(), kViewWithRaces);
  for (QWidget* g : groups) EXPECT_FALSE(g->isEnabled());

  // Closing the window while editing drops the edit: the list's view is
  // browsing again and the file unchanged.
  Click(w->m_editButton);
  w->m_nameEdit->setText("Mai salvato");
  w.reset();
  EXPECT_EQ(races.state(), Dataset::State::kBrowse);
  EXPECT_EQ(Stored(1)->Text("NOME"), "Tre");
}

TEST_F(GaraTest, NewRacesTakeTheCounterAtSaveAndNeverAnIdentifierInUse) {
  Settings ini(pf.Ini());
  ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimaGara", 5).ok());
  pf.AddRace(5, "Esistente");
  Open();
  EXPECT_EQ(w->nUltimaGara, 5);
  auto newRace = [&](const char* name) {
    Click(w->m_newButton);
    EXPECT_TRUE(w->lNuovaGara);
    w->m_nameEdit->setText(QString::fromUtf8(name));
    Click(w->m_saveButton);
    EXPECT_FALSE(w->lNuovaGara);
    EXPECT_FALSE(w->IsEditing());
  };
  newRace("Prima");
  EXPECT_EQ(w->m_codeEdit->text(), "6");
  newRace("Seconda");
  EXPECT_EQ(w->m_codeEdit->text(), "7");
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimaGara", 0), 7);
  EXPECT_EQ(w->nUltimaGara, 7);
  EXPECT_EQ(Buttons(), kViewWithRaces);

  // Saving an existing race keeps its identifier and issues none.
  Click(w->m_editButton);
  w->m_nameEdit->setText("Seconda bis");
  Click(w->m_saveButton);
  EXPECT_EQ(w->m_codeEdit->text(), "7");
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimaGara", 0), 7);

  // Another workstation stores race 8 without moving the counter...
  {
    Archive other;
    Dataset theirs(other, pf.Table("ElencoGare"));
    ASSERT_TRUE(theirs.Open().ok());
    ASSERT_TRUE(theirs.Append().ok());
    ASSERT_TRUE(theirs.Set("ID_GARA", Value(8)).ok());
    ASSERT_TRUE(theirs.Set("NOME", Value("Loro")).ok());
    ASSERT_TRUE(theirs.Post().ok());
  }
  newRace("Terza");
  EXPECT_EQ(w->m_codeEdit->text(), "9");
  // ...and then moves the counter on to 12.
  ASSERT_TRUE(ini.WriteNumber("CODICI", "UltimaGara", 12).ok());
  newRace("Quarta");
  EXPECT_EQ(w->m_codeEdit->text(), "13");
  EXPECT_EQ(ini.ReadNumber("CODICI", "UltimaGara", 0), 13);
  EXPECT_EQ(pf.Races(), (std::vector<std::pair<long long, std::string>>{
                            {5, "Esistente"}, {6, "Prima"}, {7, "Seconda bis"}, {8, "Loro"}, {9, "Terza"}, {13, "Quarta"}}));
}

TEST_F(GaraTest, NewThenCancelWritesNothingAndTheFirstRaceIsTwo) {
  Open();  // an empty list, no settings file
  EXPECT_EQ(Buttons(), kViewEmpty);
  EXPECT_EQ(w->m_nameEdit->text(), "");
  EXPECT_EQ(w->m_trophyEdit->text(), "");
  EXPECT_EQ(w->m_codeEdit->text(), "");
  const std::string table = test::ReadFile(pf.Table("ElencoGare"));

  Click(w->m_newButton);
  // A new race's counts and bounds start empty, so what is typed is the number.
  EXPECT_EQ(w->FieldEdit("ETA1U")->text(), "");
  EXPECT_EQ(w->FieldEdit("PUNTI_AD")->text(), "");
  EXPECT_EQ(w->m_meetingTimeEdit->text().trimmed(), "");
  // Nothing typed: "Annulla" drops the blank race without asking.
  Click(w->m_cancelButton);
  EXPECT_TRUE(pf.messages.Boxes().empty());
  EXPECT_FALSE(w->IsEditing());
  // Something typed: "Annulla" asks first, and No keeps it.
  Click(w->m_newButton);
  w->m_nameEdit->setText("Mai salvata");
  w->m_rulesEdit->setPlainText("Regole mai salvate");
  pf.messages.Answer(false);
  Click(w->m_cancelButton);
  ASSERT_EQ(pf.messages.Texts(), QStringList{"Annullare le modifiche alla gara? Quanto scritto andrà perso."});
  EXPECT_TRUE(w->IsEditing());
  EXPECT_EQ(w->m_nameEdit->text(), "Mai salvata");
  pf.messages.Answer(true);
  Click(w->m_cancelButton);
  EXPECT_FALSE(w->IsEditing());
  EXPECT_FALSE(w->lNuovaGara);
  EXPECT_EQ(Buttons(), kViewEmpty);
  EXPECT_FALSE(fs::exists(pf.Ini()));
  EXPECT_EQ(test::ReadFile(pf.Table("ElencoGare")), table);
  EXPECT_TRUE(fs::is_empty(pf.dir / "Regolamenti"));

  Click(w->m_newButton);
  w->m_nameEdit->setText("Prima gara");
  Click(w->m_saveButton);
  EXPECT_EQ(pf.Races(), (std::vector<std::pair<long long, std::string>>{{2, "Prima gara"}}));
  EXPECT_EQ(Stored(1)->Text("ORA_PART"), "");  // no time chosen, none stored
  EXPECT_EQ(Settings(pf.Ini()).ReadNumber("CODICI", "UltimaGara", 0), 2);
  EXPECT_EQ(Buttons(), kViewWithRaces);
}

TEST_F(GaraTest, EveryFieldTypedIsStoredAndShownAgain) {
  pf.Add("TipoGara", {{"TIPOGARA", Value("Trail")}});
  pf.Add("TipoGara", {{"TIPOGARA", Value("Strada")}});
  pf.AddRace(4, "Quattro");
  Open();
  // The types in record order.
  ASSERT_EQ(w->m_typeCombo->count(), 2);
  EXPECT_EQ(w->m_typeCombo->itemText(0), "Trail");
  EXPECT_EQ(w->m_typeCombo->itemText(1), "Strada");

  Click(w->m_editButton);
  w->m_nameEdit->setText("Corsa dei Colli");
  w->m_typeCombo->setCurrentText("Ultra");  // not among the types: stored as typed
  w->m_placeEdit->setText("Città di Castello");
  w->m_lengthEdit->setText("21,097 km");
  // Date and times typed as a person types them, Tab from field to field:
  // each takes its text and lets the keyboard go on to the next.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->m_dateEdit->setFocus();
  QTest::keyClicks(QApplication::focusWidget(), "14/06/2026");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->m_meetingTimeEdit);
  EXPECT_EQ(w->m_dateEdit->text(), "14-06-2026");
  QTest::keyClicks(QApplication::focusWidget(), "7.45");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->m_startTimeEdit);
  QTest::keyClicks(QApplication::focusWidget(), "9");
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), w->m_meetingPlaceEdit);
  EXPECT_EQ(w->m_meetingTimeEdit->text(), "07:45:00");
  EXPECT_EQ(w->m_startTimeEdit->text(), "09:00:00");
  w->m_meetingPlaceEdit->setPlainText("Piazza Matteotti\nvicino al municipio");
  w->m_feeEdit->clear();
  QTest::keyClicks(w->m_feeEdit, "1.234,5");
  w->m_wristbandRadio->setChecked(true);
  w->FieldEdit("N_ASSOL_U")->setText("Assoluti");
  w->FieldEdit("ASSOLUTI_D")->setText("3");
  w->FieldEdit("PUNTI_AU")->setText("150");
  w->FieldEdit("N_CAT2U")->setText("M40");
  w->FieldEdit("ETA2U")->setText("40");
  w->FieldEdit("PREMICAT8D")->setText("12");
  w->FieldEdit("PUNTICAT1D")->setText("5");
  w->FieldEdit("GRUPPI")->setText("3");
  w->FieldEdit("P_GRUPPI")->setText("10");
  w->FieldEdit("PUNTI_GR")->setText("20");
  Click(w->m_saveButton);
  ASSERT_FALSE(w->IsEditing()) << pf.messages.Texts().join("|").toStdString();

  auto r = Stored(1);
  EXPECT_EQ(r->Integer("ID_GARA"), 4);
  EXPECT_EQ(r->Text("NOME"), "Corsa dei Colli");
  EXPECT_EQ(r->Text("TIPO"), "Ultra");
  EXPECT_EQ(r->Text("LOCALITA"), "Città di Castello");
  EXPECT_EQ(r->Text("LUNGHEZZA"), "21,097 km");
  EXPECT_EQ(r->DateOf("DATA"), (Date{2026, 6, 14}));
  EXPECT_EQ(r->Text("ORA_RITRO"), "07:45:00");
  EXPECT_EQ(r->Text("ORA_PART"), "09:00:00");
  EXPECT_EQ(r->Text("RITROVO"), "Piazza Matteotti vicino al municipio");
  EXPECT_DOUBLE_EQ(r->Number("COSTOISCR"), 1234.5);
  EXPECT_EQ(r->Integer("TIPO_ID"), 2);
  EXPECT_EQ(r->Text("N_ASSOL_U"), "Assoluti");
  EXPECT_EQ(r->Integer("ASSOLUTI_D"), 3);
  EXPECT_EQ(r->Integer("PUNTI_AU"), 150);
  EXPECT_EQ(r->Text("N_CAT2U"), "M40");
  EXPECT_EQ(r->Integer("ETA2U"), 40);
  EXPECT_EQ(r->Integer("PREMICAT8D"), 12);
  EXPECT_EQ(r->Integer("PUNTICAT1D"), 5);
  EXPECT_EQ(r->Integer("GRUPPI"), 3);
  EXPECT_EQ(r->Integer("P_GRUPPI"), 10);
  EXPECT_EQ(r->Integer("PUNTI_GR"), 20);

  Reopen();
  EXPECT_EQ(w->m_nameEdit->text(), "Corsa dei Colli");
  EXPECT_EQ(w->m_typeCombo->currentText(), "Ultra");
  EXPECT_EQ(w->m_feeEdit->text(), "1.234,50");
  EXPECT_EQ(w->m_dateEdit->Value(), (Date{2026, 6, 14}));
  EXPECT_EQ(w->m_startTimeEdit->text(), "09:00:00");
  EXPECT_EQ(w->m_meetingPlaceEdit->toPlainText(), "Piazza Matteotti vicino al municipio");
  EXPECT_TRUE(w->m_wristbandRadio->isChecked());
  EXPECT_EQ(w->FieldEdit("ETA2U")->text(), "40");
  EXPECT_EQ(w->FieldEdit("N_CAT2U")->text(), "M40");
}

TEST_F(GaraTest, InputFormatsRefuseWhatIsNotAValue) {
  pf.AddRace(1, "Uno");
  Open();
  Click(w->m_editButton);
  struct Case {
    QLineEdit* edit;
    const char* typed;
    const char* shown;
  } cases[] = {
      {w->m_feeEdit, "abc", ""},
      {w->m_feeEdit, "1234567", "123456"},      // over 999.999,99: the seventh digit is refused
      {w->m_feeEdit, "999.999,999", "999.999,99"},
      {w->m_feeEdit, "12,5x", "12,5"},
      {w->FieldEdit("ETA1U"), "4a5b6c7", "456"},  // whole numbers of three digits
      {w->FieldEdit("PREMICAT1U"), "123", "12"},  // prize counts: two
      {w->FieldEdit("PUNTICAT1D"), "-5", "5"},
  };
  for (const auto& c : cases) {
    c.edit->clear();
    QTest::keyClicks(c.edit, c.typed);
    EXPECT_EQ(c.edit->text(), c.shown) << c.typed;
  }
  // The fee is shown in its format when the field is left.
  w->m_feeEdit->clear();
  QTest::keyClicks(w->m_feeEdit, "1500");
  emit w->m_feeEdit->editingFinished();
  EXPECT_EQ(w->m_feeEdit->text(), "1.500,00");

  // A fee that is not one (put there without typing) is refused at "Salva",
  // never stored as 0; the window stays in edit mode.
  w->m_feeEdit->setText("abc");
  w->m_nameEdit->setText("Non salvata");
  Click(w->m_saveButton);
  EXPECT_TRUE(w->IsEditing());
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.contains("999.999,99"));
  EXPECT_EQ(Stored(1)->Text("NOME"), "Uno");
  w->m_feeEdit->setText("12,50");
  Click(w->m_saveButton);
  EXPECT_FALSE(w->IsEditing());
  EXPECT_DOUBLE_EQ(Stored(1)->Number("COSTOISCR"), 12.5);
}

TEST_F(GaraTest, CancellaIsRefusedWithRegistrationsAndShowsTheRaceNowCurrent) {
  const std::string one = MakePicture(pf.dir / "Percorsi/uno.png");
  const std::string two = MakePicture(pf.dir / "Percorsi/due.png");
  pf.AddRace(1, "Uno", "", 0, {}, "", "Percorsi\\uno.png");
  pf.AddRace(2, "Due", "", 0, {}, "", "Percorsi\\due.png");
  test::WriteFile(pf.Rules(1), rtf::Write({{{rtf::Align::kLeft, false, {{"Regole della uno", {}}}}}}));
  test::WriteFile(pf.Rules(2), rtf::Write({{{rtf::Align::kLeft, false, {{"Regole della due", {}}}}}}));
  // Race 2 has finish records and no registration: it may go.
  pf.Add("Arrivi", {{"ID_GARA", Value(2)}, {"ORD_ARRIVO", Value(1)}});
  Open(2);
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Regole della due");
  EXPECT_EQ(w->PictureFile(w->m_routePicture).toStdString(), two);

  // "No" stops at once.
  pf.messages.Answer(false);
  Click(w->m_deleteButton);
  EXPECT_EQ(pf.Races().size(), 2u);

  pf.messages.Answer(true);
  Click(w->m_deleteButton);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[1].text, "Cancellare la gara selezionata?");
  EXPECT_EQ(pf.Races(), (std::vector<std::pair<long long, std::string>>{{1, "Uno"}}));
  // The race now current is shown everywhere: fields, rules, pictures.
  EXPECT_EQ(w->m_nameEdit->text(), "Uno");
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Regole della uno");
  EXPECT_EQ(w->PictureFile(w->m_routePicture).toStdString(), one);
  EXPECT_EQ(pf.values.CLINKREGOLAMENTO, pf.Rules(1));
  EXPECT_EQ(Buttons(), kViewWithRaces);
  // So editing it writes its own rules, not the deleted race's.
  Click(w->m_editButton);
  Click(w->m_saveButton);
  EXPECT_EQ(rtf::PlainText(rtf::Read(test::ReadFile(pf.Rules(1)))), "Regole della uno");
  EXPECT_TRUE(fs::exists(pf.Rules(2)));  // the deleted race's file is not touched

  // Another workstation registers an athlete for race 1 after the window opened.
  {
    Archive other;
    Dataset theirs(other, pf.Table("Iscritti"));
    ASSERT_TRUE(theirs.Open().ok());
    ASSERT_TRUE(theirs.Append().ok());
    ASSERT_TRUE(theirs.Set("ID_GARA", Value(1)).ok());
    ASSERT_TRUE(theirs.Post().ok());
  }
  pf.messages.Clear();
  pf.messages.Answer(true);
  Click(w->m_deleteButton);
  ASSERT_EQ(pf.messages.Boxes().size(), 2u);
  EXPECT_EQ(pf.messages.Boxes()[1].text, "La gara non può essere cancellata sono presenti atleti iscritti");
  EXPECT_EQ(pf.Races().size(), 1u);
}

TEST_F(GaraTest, AfterCancellaOfTheLastRaceOnlyNuovaIsEnabled) {
  pf.AddRace(1, "Sola");
  Open();
  pf.messages.Answer(true);
  Click(w->m_deleteButton);
  EXPECT_TRUE(pf.Races().empty());
  EXPECT_EQ(Buttons(), kViewEmpty);
  EXPECT_EQ(w->m_nameEdit->text(), "");
  // "Nuova" then "Annulla" on the empty list: still only "Nuova".
  Click(w->m_newButton);
  Click(w->m_cancelButton);
  EXPECT_EQ(Buttons(), kViewEmpty);
}

TEST_F(GaraTest, TheTrophyChangesOnlyTheRaceBeingEditedAndOnlyAtSalva) {
  pf.Add("Trofei", {{"ID_TROFEO", Value(1)}, {"TROFEO", Value("Coppa Colli")}});
  pf.Add("Trofei", {{"ID_TROFEO", Value(2)}, {"TROFEO", Value("Trofeo Valle")}});
  // The race keeps the name its trophy had when assigned; the box shows today's.
  pf.AddRace(1, "Uno", "Vecchio nome", 1);
  Open();
  EXPECT_EQ(w->m_trophyEdit->text(), "Coppa Colli");
  auto choose = [&](int row) {
    Click(w->m_trophyPickButton);
    EXPECT_EQ(w->m_pages->currentWidget(), w->m_trophyPage);
    w->m_trophyList->SetCurrentRow(row);
    emit w->m_trophyList->DblClick();
  };
  // In view mode the list does nothing.
  w->m_trophyList->SetCurrentRow(1);
  w->OnTrophyChosen();
  EXPECT_EQ(w->m_trophyEdit->text(), "Coppa Colli");

  Click(w->m_editButton);
  choose(1);  // by name: Coppa Colli, Trofeo Valle
  EXPECT_EQ(w->m_trophyEdit->text(), "Trofeo Valle");
  EXPECT_EQ(w->m_pages->currentWidget(), w->m_racePage);
  EXPECT_EQ(Stored(1)->Integer("ID_TROFEO"), 1);  // nothing written yet
  pf.messages.Answer(true);  // drop the change
  Click(w->m_cancelButton);
  EXPECT_EQ(Stored(1)->Integer("ID_TROFEO"), 1);
  EXPECT_EQ(Stored(1)->Text("TROFEO"), "Vecchio nome");
  EXPECT_EQ(w->m_trophyEdit->text(), "Coppa Colli");

  // A new race's trophy never reaches the race that was current before.
  Click(w->m_newButton);
  choose(1);
  pf.messages.Answer(true);
  Click(w->m_cancelButton);
  EXPECT_EQ(Stored(1)->Integer("ID_TROFEO"), 1);
  Click(w->m_newButton);
  w->m_nameEdit->setText("Due");
  choose(1);
  Click(w->m_saveButton);
  EXPECT_EQ(Stored(1)->Integer("ID_TROFEO"), 1);
  EXPECT_EQ(Stored(1)->Text("TROFEO"), "Vecchio nome");
  EXPECT_EQ(Stored(2)->Integer("ID_TROFEO"), 2);
  EXPECT_EQ(Stored(2)->Text("TROFEO"), "Trofeo Valle");

  // Other text typed in the box changes nothing; an emptied box takes the
  // race out of its trophy.
  Click(w->m_editButton);
  w->m_trophyEdit->setText("Coppa Inventata");
  Click(w->m_saveButton);
  EXPECT_EQ(Stored(2)->Integer("ID_TROFEO"), 2);
  EXPECT_EQ(w->m_trophyEdit->text(), "Trofeo Valle");
  Click(w->m_editButton);
  w->m_trophyEdit->clear();
  Click(w->m_saveButton);
  EXPECT_EQ(Stored(2)->Integer("ID_TROFEO"), 0);
  EXPECT_EQ(Stored(2)->Text("TROFEO"), "");
  EXPECT_EQ(w->m_trophyEdit->text(), "");
}

TEST_F(GaraTest, ALockedRecordKeepsEverythingTypedAndWritesNoRules) {
  pf.AddRace(1, "Uno");
  Open();
  Click(w->m_editButton);
  w->m_nameEdit->setText("Nome nuovo");
  w->m_rulesEdit->setPlainText("Regole nuove");
  Archive other;
  Dataset theirs(other, pf.Table("ElencoGare"));
  ASSERT_TRUE(theirs.Open().ok());
  ASSERT_TRUE(theirs.table()->LockRecord(1).ok());
  Click(w->m_saveButton);
  EXPECT_TRUE(w->IsEditing());
  EXPECT_EQ(Buttons(), kEditing);
  EXPECT_EQ(w->m_nameEdit->text(), "Nome nuovo");
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Regole nuove");
  EXPECT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(Stored(1)->Text("NOME"), "Uno");
  EXPECT_FALSE(fs::exists(pf.Rules(1)));
  // Once the other workstation lets go, "Salva" stores both.
  theirs.table()->UnlockRecord(1);
  Click(w->m_saveButton);
  EXPECT_FALSE(w->IsEditing());
  EXPECT_EQ(Stored(1)->Text("NOME"), "Nome nuovo");
  EXPECT_EQ(rtf::PlainText(rtf::Read(test::ReadFile(pf.Rules(1)))), "Regole nuove");
}

TEST_F(GaraTest, AFailedAppendKeepsTheNewRaceAndItsIdentifier) {
  test::FailingEnv env(Env::Default());
  Archive failing(&env, &pf.clock);
  failing.SetLockRetry(10, 50);
  pf.ctx.archive = &failing;
  Dataset view(failing, pf.Table("ElencoGare"), OpenMode::kStandard, true);
  ASSERT_TRUE(view.Open().ok());
  Gara editor(pf.ctx, view, 0);
  editor.show();
  Click(editor.m_newButton);
  editor.m_nameEdit->setText("Nuova");
  editor.m_rulesEdit->setPlainText("Regole");
  env.FailAfter(0);
  Click(editor.m_saveButton);
  EXPECT_TRUE(editor.IsEditing());
  EXPECT_TRUE(editor.lNuovaGara);
  EXPECT_EQ(editor.m_nameEdit->text(), "Nuova");
  EXPECT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_TRUE(pf.Races().empty());
  EXPECT_TRUE(fs::is_empty(pf.dir / "Regolamenti"));
  // The next "Salva" stores the race under the identifier already issued.
  env.FailAfter(-1);
  Click(editor.m_saveButton);
  EXPECT_FALSE(editor.IsEditing());
  EXPECT_EQ(pf.Races(), (std::vector<std::pair<long long, std::string>>{{2, "Nuova"}}));
  EXPECT_EQ(Settings(pf.Ini()).ReadNumber("CODICI", "UltimaGara", 0), 2);
  EXPECT_TRUE(fs::exists(pf.Rules(2)));
}

TEST_F(GaraTest, RulesThatCannotBeWrittenKeepTheEditorOpen) {
  pf.AddRace(1, "Uno");
  fs::remove_all(pf.dir / "Regolamenti");
  test::WriteFile(pf.dir / "Regolamenti", "un file, non una cartella");
  Open();
  Click(w->m_editButton);
  w->m_nameEdit->setText("Uno bis");
  w->m_rulesEdit->setPlainText("Regole");
  Click(w->m_saveButton);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_TRUE(pf.messages.Boxes()[0].text.contains("Regolamento non salvato"));
  EXPECT_EQ(Stored(1)->Text("NOME"), "Uno bis");  // the race itself is stored
  EXPECT_TRUE(w->IsEditing());
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Regole");
  fs::remove(pf.dir / "Regolamenti");
  Click(w->m_saveButton);
  EXPECT_FALSE(w->IsEditing());
  EXPECT_EQ(rtf::PlainText(rtf::Read(test::ReadFile(pf.Rules(1)))), "Regole");
}


TEST_F(GaraTest, TheRulesDocumentIsWrittenAsRtfAndReadBack) {
  pf.AddRace(4, "Quattro");
  Open();
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "");  // no file: an empty page
  Click(w->m_editButton);
  w->m_rulesEdit->setPlainText("Regolamento della gara\nIscrizioni entro le 9:00\nPremi ai primi tre, città inclusa");
  Click(w->m_saveButton);
  const std::vector<std::string> lines = {"Regolamento della gara", "Iscrizioni entro le 9:00",
                                          "Premi ai primi tre, città inclusa"};
  EXPECT_EQ(test::UnrtfLines(pf.Rules(4)), lines);
  // In the page's own font, Arial 8, unless another was chosen.
  const rtf::Document saved = rtf::Read(test::ReadFile(pf.Rules(4)));
  ASSERT_EQ(saved.paragraphs.size(), 3u);
  for (const auto& p : saved.paragraphs) {
    for (const auto& r : p.runs) {
      EXPECT_EQ(r.format.font, "Arial");
      EXPECT_EQ(r.format.halfPoints, 16);
    }
  }
  // Written through a temporary name: only the document is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(pf.dir / "Regolamenti")) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"4.rtf"});

  Reopen();
  EXPECT_EQ(w->m_rulesEdit->toPlainText().toStdString(),
            "Regolamento della gara\nIscrizioni entro le 9:00\nPremi ai primi tre, città inclusa");

  // "Nuova" starts an empty page: a new race never takes the rules (name,
  // date, place) of the race shown before it.
  Click(w->m_newButton);
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "");
  w->m_nameEdit->setText("Cinque");
  w->m_rulesEdit->setPlainText("Regolamento della Cinque");
  Click(w->m_saveButton);
  const long long id = w->m_codeEdit->text().toLongLong();
  EXPECT_EQ(test::UnrtfLines(pf.Rules(id)), std::vector<std::string>{"Regolamento della Cinque"});
  EXPECT_EQ(test::UnrtfLines(pf.Rules(4)), lines);

  // A damaged file gives what can be read; bytes that are not RTF are text.
  test::WriteFile(pf.Rules(4), "{\\rtf1\\ansi Parte leggibile {\\b in grassetto");
  Reopen(1);
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Parte leggibile in grassetto");
  test::WriteFile(pf.Rules(4), "Testo semplice\nseconda riga");
  Reopen(1);
  EXPECT_EQ(w->m_rulesEdit->toPlainText(), "Testo semplice\nseconda riga");
}

TEST_F(GaraTest, PicturesAreChosenRemovedAndStoredOnlyAtSalva) {
  test::TempDir elsewhere;
  const std::string giro = MakePicture(pf.dir / "Percorsi/giro.png", 600, 400);
  const std::string fuori = MakePicture(elsewhere / "fuori.png", 300, 100);
  test::WriteFile(pf.dir / "Percorsi/rotto.png", "non è una immagine");
  ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {QString::fromStdString(pf.dir / "Percorsi/tubo.png")}), 0);
  pf.AddRace(1, "Uno");
  Open();

  // View mode: a double click opens no dialog.
  QTest::mouseDClick(w->m_routePicture, Qt::LeftButton);
  QTest::mouseDClick(w->m_flyerTopPicture, Qt::LeftButton);
  EXPECT_TRUE(pf.files.Requests().empty());

  Click(w->m_editButton);
  pf.files.Answer(QString::fromStdString(giro));
  QTest::mouseDClick(w->m_routePicture, Qt::LeftButton);
  ASSERT_EQ(pf.files.Requests().size(), 1u);
  EXPECT_EQ(pf.files.Requests()[0].folder.toStdString(), pf.dir / "Percorsi");
  EXPECT_EQ(w->PictureFile(w->m_routePicture).toStdString(), giro);
  EXPECT_EQ(races.Text("PERCORSO"), "Percorsi\\giro.png");
  // At its own size the route map is cut at the frame; ticked, it fits it.
  EXPECT_EQ(w->m_routePicture->pixmap().size(), QSize(600, 400));
  w->m_fitRouteCheck->setChecked(true);
  EXPECT_LE(w->m_routePicture->pixmap().width(), w->m_routePicture->width());
  EXPECT_LE(w->m_routePicture->pixmap().height(), w->m_routePicture->height());

  pf.files.Answer(QString::fromStdString(fuori));
  QTest::mouseDClick(w->m_flyerTopPicture, Qt::LeftButton);
  EXPECT_EQ(races.Text("IMG_TOP"), fuori);  // outside the program folder: the whole path
  EXPECT_FALSE(w->m_flyerTopPicture->pixmap().isNull());
  pf.files.Answer(QString());  // cancelled: nothing changes
  QTest::mouseDClick(w->m_flyerTopPicture, Qt::LeftButton);
  EXPECT_EQ(races.Text("IMG_TOP"), fuori);
  // A file that is not a picture, or not a file at all, shows an empty frame.
  pf.files.Answer(QString::fromStdString(pf.dir / "Percorsi/rotto.png"));
  QTest::mouseDClick(w->m_flyerBottomPicture, Qt::LeftButton);
  EXPECT_TRUE(w->m_flyerBottomPicture->pixmap().isNull());
  pf.files.Answer(QString::fromStdString(pf.dir / "Percorsi/tubo.png"));
  QTest::mouseDClick(w->m_cardBackgroundPicture, Qt::LeftButton);
  EXPECT_TRUE(w->m_cardBackgroundPicture->pixmap().isNull());
  pf.files.Answer(QString::fromStdString(giro));
  QTest::mouseDClick(w->m_bibTopPicture, Qt::LeftButton);
  EXPECT_EQ(Stored(1)->Text("PERCORSO"), "");  // nothing written yet

  // The card menu empties the field of its item, whichever frame was clicked.
  ASSERT_EQ(w->m_cardMenu->actions().size(), 3);
  EXPECT_EQ(w->m_cardMenu->actions()[1]->text(), "elimina immagine top pettorale");
  w->m_cardMenu->actions()[1]->trigger();
  EXPECT_EQ(races.Text("IMG_TOP_P"), "");
  EXPECT_TRUE(w->m_bibTopPicture->pixmap().isNull());

  Click(w->m_saveButton);
  auto r = Stored(1);
  EXPECT_EQ(r->Text("PERCORSO"), "Percorsi\\giro.png");
  EXPECT_EQ(r->Text("IMG_TOP"), fuori);
  EXPECT_EQ(r->Text("IMG_BOTTOM"), "Percorsi\\rotto.png");
  EXPECT_EQ(r->Text("IMG_TOP_P"), "");

  // A removal dropped by "Annulla" leaves the record as stored.
  Click(w->m_editButton);
  ASSERT_EQ(w->m_routeMenu->actions().size(), 1);
  EXPECT_EQ(w->m_routeMenu->actions()[0]->text(), "Elimina mappa percorso");
  w->m_routeMenu->actions()[0]->trigger();
  EXPECT_TRUE(w->m_routePicture->pixmap().isNull());
  Click(w->m_cancelButton);
  EXPECT_EQ(Stored(1)->Text("PERCORSO"), "Percorsi\\giro.png");
  EXPECT_EQ(w->PictureFile(w->m_routePicture).toStdString(), giro);
  // In view mode the menus do nothing.
  w->m_flyerMenu->actions()[0]->trigger();
  EXPECT_EQ(Stored(1)->Text("IMG_TOP"), fuori);

  // A value stored whole without its drive, '\' between the parts, is found too.
  std::string spelled = giro;
  std::replace(spelled.begin(), spelled.end(), '/', '\\');
  ASSERT_TRUE(races.Replace({{"IMG_SFON_P", Value(spelled)}}).ok());
  Reopen(1);
  EXPECT_EQ(w->PictureFile(w->m_bibBackgroundPicture).toStdString(), giro);
  EXPECT_FALSE(w->m_bibBackgroundPicture->pixmap().isNull());
  // A file that is gone shows an empty frame.
  fs::remove(giro);
  Reopen(1);
  EXPECT_TRUE(w->m_routePicture->pixmap().isNull());
  EXPECT_EQ(w->PictureFile(w->m_routePicture), "");
}

TEST_F(GaraTest, TipoGaraAndTrofeiRefreshTheirListsOnReturn) {
  pf.Add("TipoGara", {{"TIPOGARA", Value("Strada")}});
  pf.Add("Trofei", {{"ID_TROFEO", Value(1)}, {"TROFEO", Value("Coppa Colli")}});
  pf.AddRace(1, "Uno");
  Open();
  Click(w->m_editButton);
  w->m_typeCombo->setCurrentText("Scritto a mano");
  bool seen = false;
  test::WhenModal<TipoGara>(
      [](TipoGara* t) {
        ASSERT_TRUE(t->oDbfTipoGara.Append().ok());
        ASSERT_TRUE(t->oDbfTipoGara.Set("TIPOGARA", Value("Campestre")).ok());
        ASSERT_TRUE(t->oDbfTipoGara.Post().ok());
      },
      &seen);
  Click(w->m_raceTypesButton);
  EXPECT_TRUE(seen);
  ASSERT_EQ(w->m_typeCombo->count(), 2);
  EXPECT_EQ(w->m_typeCombo->itemText(1), "Campestre");
  EXPECT_EQ(w->m_typeCombo->currentText(), "Scritto a mano");

  EXPECT_EQ(w->m_trophyList->RowCount(), 1);
  test::WhenModal<GestioneTrofei>(
      [](GestioneTrofei* t) {
        ASSERT_TRUE(t->oDbfTrofei.Append().ok());
        ASSERT_TRUE(t->oDbfTrofei.Set("ID_TROFEO", Value(2)).ok());
        ASSERT_TRUE(t->oDbfTrofei.Set("TROFEO", Value("Appena creato")).ok());
        ASSERT_TRUE(t->oDbfTrofei.Post().ok());
      },
      &seen);
  Click(w->m_trophiesButton);
  EXPECT_TRUE(seen);
  ASSERT_EQ(w->m_trophyList->RowCount(), 2);
  EXPECT_EQ(w->m_trophyList->CellText(0, 1), "Appena creato");
  EXPECT_TRUE(w->IsEditing());
}

TEST_F(GaraTest, FlyerPrintsTheOneRaceThenMailsEveryAthlete) {
  pf.AddRace(11, "Altra");
  pf.AddRace(12, "Gara dei Colli", "Coppa Colli ", 3);
  pf.AddAthlete(1, "Anna", "anna@example.it");
  pf.AddAthlete(2, "Bruno", "");
  pf.AddAthlete(3, "Carla", " carla@example.it ");
  test::WriteFile(pf.dir / "corpo.txt", "Testo dal file del volantino\n");
  Settings ini(pf.Ini());
  ASSERT_TRUE(ini.WriteText("FILES", "cFileBodyVolantino", "corpo.txt").ok());
  Open(2);
  ASSERT_TRUE(races.SetFilter("ID_GARA > 0").ok());  // the list's own filter
  ASSERT_TRUE(races.GoTo(2).ok());
  std::vector<std::string> shownIds;
  pf.reports.onPrint = [&](const RecordingReportEngine::Call& c) {
    shownIds = c.Find("ELENCOGARE")->Column("ID_GARA");
    test::WriteFile(pf.dir / "PDF/Volantini/Gara_12.pdf", "%PDF-1.4 prova");
  };
  for (int round = 1; round <= 2; ++round) {
    pf.messages.Answer(true);
    Click(w->m_flyerButton);
  }
  ASSERT_EQ(pf.reports.Calls().size(), 2u);
  const ReportRequest& req = pf.reports.Calls()[0].request;
  EXPECT_EQ(req.templateName, "VolantinoGara");
  EXPECT_EQ(req.pdfTitle, "Volantino gara");
  EXPECT_EQ(req.pdfSubject, "Coppa Colli Gara_12");
  EXPECT_EQ(req.pdfFile, "PDF\\Volantini\\Gara_12.pdf");
  EXPECT_EQ(shownIds, std::vector<std::string>{"12"});
  EXPECT_EQ(pf.values.CLINKREGOLAMENTO, pf.Rules(12));
  // The race table is left as it was found.
  ASSERT_NE(races.filter(), nullptr);
  EXPECT_EQ(races.filter()->ToString(), "ID_GARA > 0");
  EXPECT_EQ(races.RecNo(), 2u);
  EXPECT_EQ(pf.messages.Texts().count("Vuoi inviare il volantino agli atleti?"), 2);

  // Both times every athlete with an address.
  ASSERT_FALSE(pf.transport.mails.empty());
  EXPECT_EQ(pf.transport.Recipients(),
            (std::vector<std::string>{"anna@example.it", "carla@example.it", "anna@example.it", "carla@example.it"}));
  for (const auto& m : pf.transport.mails) {
    EXPECT_EQ(m.subject, "Coppa Colli");
    EXPECT_EQ(m.body.rfind("Testo dal file del volantino", 0), 0u) << m.body;  // the body file wins
    ASSERT_TRUE(m.attachment.has_value());
  }

  // Without a body file the body is the race's name.
  ASSERT_TRUE(ini.WriteText("FILES", "cFileBodyVolantino", "").ok());
  pf.transport.mails.clear();
  pf.messages.Answer(true);
  Click(w->m_flyerButton);
  ASSERT_FALSE(pf.transport.mails.empty());
  std::string body = pf.transport.mails[0].body;
  body.erase(std::remove(body.begin(), body.end(), '\r'), body.end());  // lines end in CR LF on the wire
  EXPECT_EQ(body.rfind("Gara dei Colli\n\n", 0), 0u) << body;

  // No PDF copy, no mail: the user is told instead of asked.
  pf.transport.mails.clear();
  pf.messages.Clear();
  pf.reports.SetResult(false);
  pf.messages.Answer(true);
  Click(w->m_flyerButton);
  ASSERT_EQ(pf.messages.Boxes().size(), 1u);
  EXPECT_EQ(pf.messages.Boxes()[0].kind, ui::ScriptedMessages::Kind::Alert);
  EXPECT_EQ(pf.messages.Boxes()[0].text, kPdfCopyMissing);
  EXPECT_TRUE(pf.transport.mails.empty());
}

}  // namespace
}  // namespace cm
