// Edit controls bound to a view's edit buffer.

#include <gtest/gtest.h>

#include <functional>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>

#include "archive/archive.h"
#include "tests/archive/testutil.h"
#include "ui/datetimefield.h"
#include "ui/formbinding.h"

namespace cm::ui {
namespace {

TEST(FormBindingTest, LoadStoreEveryKindOfControl) {
  test::TempDir dir;
  Archive archive;
  std::string path = dir / "T.dbf";
  ASSERT_TRUE(archive.CreateTable(path, {{"NOME", 'C', 10, 0},
                                         {"QUOTA", 'N', 9, 2},
                                         {"SESSO", 'C', 1, 0},
                                         {"OK", 'L', 1, 0},
                                         {"DATA", 'D', 8, 0},
                                         {"ORA", 'C', 8, 0},
                                         {"TIPO_ID", 'N', 1, 0},
                                         {"FOTO", 'C', 100, 0}})
                  .ok());
  std::string photo = dir / "foto.png";
  QImage img(20, 20, QImage::Format_RGB32);
  img.fill(Qt::red);
  ASSERT_TRUE(img.save(QString::fromStdString(photo)));
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());

  QLineEdit nome, quota;
  QComboBox sesso;
  sesso.addItems({"M", "F"});
  QCheckBox ok;
  DateField data;
  TimeField ora;
  QButtonGroup tipo;
  QRadioButton pett, bracc;
  tipo.addButton(&pett, 1);
  tipo.addButton(&bracc, 2);
  QLabel foto;
  foto.resize(40, 40);
  FormBinding form(&ds);
  form.Bind(&nome, "NOME");
  form.Bind(&quota, "QUOTA");
  form.Bind(&sesso, "SESSO");
  form.Bind(&ok, "OK");
  form.Bind(&data, "DATA");
  form.Bind(&ora, "ORA");
  form.Bind(&tipo, "TIPO_ID");
  form.BindPicture(&foto, "FOTO");
  EXPECT_EQ(nome.maxLength(), 10);

  ASSERT_TRUE(ds.Append().ok());
  form.Load();
  EXPECT_EQ(data.text().trimmed(), "");  // the empty date shows blank
  nome.setText("Bianchi");
  quota.setText("12,50");
  sesso.setCurrentText("F");
  ok.setChecked(true);
  // Typed as a person types them.
  data.setText("5/3/2016");
  ora.setText("9.30");
  bracc.setChecked(true);
  FormBinding::ShowPicture(&foto, QString::fromStdString(photo));
  ASSERT_TRUE(form.Store().ok());
  ASSERT_TRUE(ds.Post().ok());

  Dataset check(archive, path);
  ASSERT_TRUE(check.Open().ok());
  EXPECT_EQ(check.Text("NOME"), "Bianchi");
  EXPECT_DOUBLE_EQ(check.Number("QUOTA"), 12.5);
  EXPECT_EQ(check.Text("SESSO"), "F");
  EXPECT_TRUE(check.Logical("OK"));
  EXPECT_EQ(check.DateOf("DATA"), (Date{2016, 3, 5}));
  EXPECT_EQ(check.Text("ORA"), "09:30:00");
  EXPECT_EQ(check.Integer("TIPO_ID"), 2);
  EXPECT_EQ(check.Text("FOTO"), photo);

  // Loading shows the stored record; a missing picture file shows an empty frame.
  nome.clear();
  pett.setChecked(true);
  form.Load();
  EXPECT_EQ(nome.text(), "Bianchi");
  EXPECT_EQ(quota.text(), "12.50");
  EXPECT_EQ(data.text(), "05-03-2016");
  EXPECT_EQ(ora.text(), "09:30:00");
  EXPECT_TRUE(bracc.isChecked());
  EXPECT_FALSE(foto.pixmap().isNull());
  std::filesystem::remove(photo);
  form.Load();
  EXPECT_TRUE(foto.pixmap().isNull());
  // A pipe where the picture was is not opened (reading it would hang).
  ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {QString::fromStdString(photo)}), 0);
  form.Load();
  EXPECT_TRUE(foto.pixmap().isNull());
  // A time and a date left blank store none.
  ASSERT_TRUE(ds.Edit().ok());
  ora.clear();
  data.clear();
  ASSERT_TRUE(form.Store().ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.Text("ORA"), "");
  EXPECT_TRUE(ds.DateOf("DATA").empty());
  // Values the fields refuse.
  for (auto refuse : std::initializer_list<std::function<void()>>{[&] { quota.setText("tanto"); },
                                                                  [&] { data.setText("31/02/2026"); },
                                                                  [&] { ora.setText("25:00"); }}) {
    quota.setText("1");
    data.clear();
    ora.clear();
    ASSERT_TRUE(ds.Edit().ok());
    refuse();
    EXPECT_FALSE(form.Store().ok());
    ds.Cancel();
  }
}

TEST(FormBindingTest, APickListShowsAValueOutsideItsChoicesBlankAndStoresWhatItShows) {
  test::TempDir dir;
  Archive archive;
  std::string path = dir / "T.dbf";
  ASSERT_TRUE(archive.CreateTable(path, {{"NOME", 'C', 10, 0}, {"SESSO", 'C', 1, 0}}).ok());
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  for (const char* sex : {"M", ""}) {
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("SESSO", Value(sex)).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  QComboBox sesso;
  sesso.addItems({"M", "F"});
  FormBinding form(&ds);
  form.Bind(&sesso, "SESSO");
  ds.GoTop();
  form.Load();
  EXPECT_EQ(sesso.currentText(), "M");
  ds.Skip();  // the athlete without a sex, shown right after a man
  form.Load();
  EXPECT_EQ(sesso.currentText(), "");
  // Edited and saved as the card shows it: still without a sex.
  ASSERT_TRUE(ds.Edit().ok());
  ASSERT_TRUE(form.Store().ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.Text("SESSO"), "");
}

TEST(FormBindingTest, PicturesAreReadOnlyFromRegularFiles) {
  test::TempDir dir;
  const std::string fifo = dir / "pipe.png";
  ASSERT_EQ(QProcess::execute(QStringLiteral("mkfifo"), {QString::fromStdString(fifo)}), 0);
  QLabel label;
  label.resize(40, 40);
  // Neither a pipe (whose read would block forever) nor a folder is opened.
  for (const std::string& p : {fifo, dir.path()}) {
    FormBinding::ShowPicture(&label, QString::fromStdString(p));
    EXPECT_TRUE(label.pixmap().isNull()) << p;
  }
}

TEST(FormBindingTest, TwoLineTextAndRadioChoiceWithoutAButton) {
  test::TempDir dir;
  Archive archive;
  std::string path = dir / "T.dbf";
  ASSERT_TRUE(archive.CreateTable(path, {{"RITROVO", 'C', 12, 0}, {"TIPO_ID", 'N', 1, 0}}).ok());
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  QPlainTextEdit ritrovo;
  QButtonGroup tipo;
  QRadioButton pett, bracc;
  tipo.addButton(&pett, 1);
  tipo.addButton(&bracc, 2);
  FormBinding form(&ds);
  form.Bind(&ritrovo, "RITROVO");
  form.Bind(&tipo, "TIPO_ID");

  // A new record: no button checked, whatever was checked before; 0 stored.
  bracc.setChecked(true);
  ASSERT_TRUE(ds.Append().ok());
  form.Load();
  EXPECT_EQ(tipo.checkedId(), -1);
  // A line break is stored as a blank; typing stops at the field's width.
  ritrovo.setPlainText("Piazza\nGrande del paese");
  EXPECT_EQ(ritrovo.toPlainText(), "Piazza\nGrand");
  ASSERT_TRUE(form.Store().ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.Text("RITROVO"), "Piazza Grand");
  EXPECT_EQ(ds.Integer("TIPO_ID"), 0);
  // The group stays exclusive afterwards.
  pett.setChecked(true);
  bracc.setChecked(true);
  EXPECT_FALSE(pett.isChecked());
}

}  // namespace
}  // namespace cm::ui
