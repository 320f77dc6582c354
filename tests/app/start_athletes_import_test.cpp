// A new user's first import on the demo season: the athletes exported to an
// Excel workbook and read by openpyxl; a CSV with two of them changed and
// three new ones imported; the preview says 2 changed and 3 added, and the
// list shows them.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "app/start.h"
#include "registry/athleteimportdialog.h"
#include "registry/tatleti.h"
#include "tests/support/demoprogram.h"
#include "tests/support/modal.h"
#include "ui/dbbrowse.h"

namespace cm {
namespace {

QStringList Names(ui::DBBrowse* list) {
  QStringList names;
  for (int r = 0; r < list->RowCount(); ++r) names << list->CellText(r, 1);
  return names;
}

TEST(StartAthletesImportTest, ExportToExcelChangeTwoAddThreeImport) {
  FixedClock clock{Date{2026, 5, 17}, "09:00:00"};
  test::DemoProgram demo(clock);
  ASSERT_TRUE(demo.installed);
  Start start(demo.ctx);
  start.show();
  const std::string workbook = demo.dir / "Atleti.xlsx";
  const std::string changed = demo.dir / "Atleti nuovi.csv";
  std::string read;
  QString summary;
  QStringList before, after;
  bool importSeen = false;
  ASSERT_TRUE(test::ClickOpensModal<TAtleti>(start.m_athletesButton, [&](TAtleti& w) {
    before = Names(w.m_athleteList);
    // Export, as the user chooses .xlsx in the save dialog.
    demo.files.Answer(QString::fromStdString(workbook));
    QTest::mouseClick(w.m_exportButton, Qt::LeftButton);
    // The workbook as another program reads it: the list's rows, the year as text.
    ASSERT_EQ(test::RunPython(demo.dir.path(), R"(
import csv, openpyxl
ws = openpyxl.load_workbook(')" + workbook + R"(').worksheets[0]
rows = list(ws.iter_rows(values_only=True))
print(len(rows) - 1)
print('|'.join(rows[0]))
head = rows[0]
name, year, group = head.index('Nominativo atleta'), head.index('Anno nascita'), head.index('Gruppo')
groups = [r[group] for r in rows[1:] if r[group] is not None]
assert groups and all(isinstance(g, int) for g in groups), 'group numbers are numbers'
with open(')" + changed + R"(', 'w', encoding='cp1252', newline='') as f:
    out = csv.writer(f, delimiter=';')
    out.writerow(['Nominativo', 'Anno', 'Sesso', 'Email', 'Società'])
    for r in rows[1:3]:
        out.writerow([r[name], r[year], '', r[name].split()[0].lower() + '@nuovo.it', ''])
    out.writerow(['Zanetti Lucia', '1988', 'F', 'lucia@example.it', 'Nuova Atletica'])
    out.writerow(['Ricci Paolo', '1975', 'M', '', 'Nuova Atletica'])
    out.writerow(['Fabbri Nicolò', '2001', 'M', '', ''])
)",
                              &read),
              0)
        << read;
    // Import it.
    demo.files.Answer(QString::fromStdString(changed));
    test::WhenModal<AthleteImportDialog>(
        [&](AthleteImportDialog* d) {
          summary = d->m_summaryLabel->text();
          EXPECT_EQ(d->ColumnCombo(ImportField::kGruppo)->currentText(), "Società");
          QTest::mouseClick(d->m_importButton, Qt::LeftButton);
        },
        &importSeen);
    QTest::mouseClick(w.m_importButton, Qt::LeftButton);
    after = Names(w.m_athleteList);
  }));
  ASSERT_TRUE(importSeen);
  const QStringList lines = QString::fromStdString(read).split('\n');
  EXPECT_EQ(lines[0].toInt(), before.size());
  EXPECT_EQ(lines[1], "Nominativo atleta|Anno nascita|Gruppo|Bracciale|Pettorale");
  EXPECT_TRUE(summary.startsWith("Da aggiungere: 3 — da modificare: 2 — invariati: 0 — scartati: 0")) << summary.toStdString();
  EXPECT_EQ(after.size(), before.size() + 3);
  for (const char* name : {"Zanetti Lucia", "Ricci Paolo", "Fabbri Nicolò"}) EXPECT_TRUE(after.contains(name)) << name;
  EXPECT_TRUE(demo.messages.Texts().contains("Importazione completata:\natleti aggiunti: 3\natleti modificati: 2\ngruppi creati: 1"))
      << demo.messages.Texts().join(" / ").toStdString();
  // The two changed athletes got their new address.
  std::string mails;
  ASSERT_EQ(test::RunPython(demo.dir.path(), "import dbfread\nprint(sum(1 for r in dbfread.DBF('" +
                                                  demo.Archivi("Atleti.dbf") +
                                                  "', encoding='cp1252') if r['EMAIL'].strip().endswith('@nuovo.it')))\n",
                            &mails),
            0)
      << mails;
  EXPECT_EQ(mails, "2\n");
}

}  // namespace
}  // namespace cm
