// Renders every built window, opened on a program folder, to PNG files:
// the pictures the README and the help show. Message boxes are scripted so
// nothing waits for a click.
// Usage: corrimeta-screenshots PROGRAM_FOLDER OUTPUT_FOLDER

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QLocale>
#include <QTranslator>
#include <cstdio>
#include <filesystem>
#include <set>
#include <functional>
#include <memory>

#include "app/start.h"
#include "backup/backup.h"
#include "mail/cfgmail.h"
#include "mail/credentialstore.h"
#include "mail/mailer.h"
#include "mail/mailsettings.h"
#include "races/elencogare.h"
#include "reporting/previewdialog.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "races/gara.h"
#include "races/tipogara.h"
#include "registrations/iscrizioni.h"
#include "results/arrivi.h"
#include "results/journalrestoredialog.h"
#include "registry/athleteimportdialog.h"
#include "registry/tatleti.h"
#include "registry/tgruppi.h"
#include "trophies/gestionetrofei.h"
#include "trophies/premi.h"
#include "trophies/regoletrofeo.h"
#include "trophies/standings.h"
#include "trophies/ttrofei.h"
#include "ui/appcontext.h"
#include "ui/dbbrowse.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace {

// A transport that sends nothing: the pictures never mail anyone.
class NoTransport : public cm::mail::MailTransport {
 public:
  cm::mail::SendResult Send(const cm::mail::SmtpAccount&, const cm::mail::OutgoingMail&) override { return {1, "no"}; }
};

bool Save(QWidget& w, const QString& file);

// The print action's windows as the program shows them, the preview saved
// as a picture instead of waiting for the user.
class PictureReportUi : public cm::report::ReportUi {
 public:
  explicit PictureReportUi(QString file) : m_file(std::move(file)) {}
  std::unique_ptr<cm::report::ReportProgress> StartProgress(QWidget* parent) override {
    return m_dialogs.StartProgress(parent);
  }
  void Preview(QWidget*, const cm::report::PreparedReport& report, cm::report::ReportProgress*) override {
    cm::report::PreviewDialog dialog(report);
    dialog.resize(900, 800);
    saved = Save(dialog, m_file);
  }
  void Design(QWidget*, cm::report::ReportSession&) override {}
  bool saved = false;

 private:
  QString m_file;
  cm::report::DialogReportUi m_dialogs;
};

bool Save(QWidget& w, const QString& file) {
  w.show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  bool ok = w.grab().save(file);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(file));
  w.hide();
  return ok;
}

// The finish line during entry, on a copy of the program folder so the demo
// season stays as it was: today's race locked, a dozen runners recorded (one
// who never registered among them), and the preview of a restore from the
// journal after some arrivals were lost.
bool FinishLinePictures(const cm::ui::AppContext& base, const QDir& out) {
  namespace fs = std::filesystem;
  const fs::path copy = fs::temp_directory_path() / ("corrimeta-pictures-" + std::to_string(QCoreApplication::applicationPid()));
  std::error_code ec;
  fs::remove_all(copy, ec);
  fs::copy(base.programDir, copy, fs::copy_options::recursive, ec);
  if (ec) {
    std::printf("FAILED copy of %s: %s\n", base.programDir.c_str(), ec.message().c_str());
    return false;
  }
  bool ok = true;
  {
    cm::FixedClock clock(base.clock->Today(), "10:02:11");
    cm::Archive archive(cm::Env::Default(), &clock);
    cm::ui::AppContext ctx = base;
    ctx.programDir = copy.string();
    ctx.archive = &archive;
    ctx.clock = &clock;
    cm::Arrivi w(ctx);
    // Today's race: the one the demo season runs today, with registrations and no arrivals.
    int index = w.m_raceCombo->findText(QStringLiteral("Giro del Lago"));
    w.m_raceCombo->setCurrentIndex(index < 0 ? 0 : index);
    const long long race = w.SelectedRaceId();
    std::set<long long> registered;
    for (const auto& row : w.oDbfIscritti.Values({"ID_GARA", "ID_ATLETA"}))
      if (row[0].integer() == race) registered.insert(row[1].integer());
    std::vector<std::string> bibs;
    std::string outsider;
    for (const auto& row : w.oDbfAtleti.Values({"ID_ATLETA", "PETTORALE"})) {
      if (row[1].text().empty()) continue;
      if (registered.count(row[0].integer())) {
        if (bibs.size() < 12) bibs.push_back(row[1].text());
      } else if (outsider.empty()) {
        outsider = row[1].text();
      }
    }
    if (!outsider.empty() && bibs.size() > 7) bibs.insert(bibs.begin() + 7, outsider);
    w.show();
    w.m_lockRaceCheck->setChecked(true);
    int second = 11;
    for (const std::string& bib : bibs) {
      second += 13;
      char now[9];
      std::snprintf(now, sizeof now, "10:%02d:%02d", 2 + second / 60, second % 60);
      clock.Set(clock.Today(), now);
      w.m_bibEdit->setText(QString::fromStdString(bib));
      w.OnIdentifierEdited();
      w.OnRecord();
    }
    // The next runner being typed.
    w.m_bibEdit->setText(QStringLiteral("4"));
    ok &= Save(w, out.filePath("Arrivi.png"));

    // Three arrivals lost (one deleted in the list): what the journal offers back.
    cm::JournalContents contents;
    std::vector<cm::JournalArrival> offered;
    cm::RaceJournal journal(archive, cm::JournalFolder(ctx.programDir), race);
    if (journal.Read(&contents).ok()) {
      std::vector<cm::JournalArrival> all = cm::ReplayJournal(contents.lines, race);
      for (size_t i = 2; i < all.size() && offered.size() < 3; i += 3) offered.push_back(all[i]);
      if (!offered.empty()) {
        offered.back().deleted = true;
        offered.back().deletedWhen = clock.Today().ToText() + " 10:40:05";
      }
    }
    cm::JournalRestoreDialog preview(offered, 0);
    ok &= Save(preview, out.filePath("Arrivi_Ripristino.png"));
    w.m_lockRaceCheck->setChecked(false);
  }
  fs::remove_all(copy, ec);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s PROGRAM_FOLDER OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  QTranslator qtItalian;
  if (qtItalian.load(QLocale(QLocale::Italian), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&qtItalian);
  QDir out(QDir(QString::fromLocal8Bit(argv[2])).absolutePath());
  out.mkpath(".");
  if (!QDir(QString::fromLocal8Bit(argv[1])).exists(QStringLiteral("Archivi")) ||
      !QDir::setCurrent(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "%s is not a program folder (no Archivi in it)\n", argv[1]);
    return 1;
  }

  cm::AppValues values;
  cm::Archive archive;
  cm::ui::ScriptedMessages messages;
  cm::ui::ScriptedFileDialogs files;
  NoTransport transport;
  cm::mail::MemoryCredentialStore store;
  cm::mail::PasswordKeeper passwords(store);
  const std::string programDir = QDir::currentPath().toStdString();
  cm::mail::Mailer mailer(values, transport, messages, cm::Clock::System(), programDir);
  cm::ui::AppContext ctx;
  ctx.programDir = programDir;
  ctx.archive = &archive;
  ctx.clock = &cm::Clock::System();
  ctx.messages = &messages;
  ctx.files = &files;
  ctx.values = &values;
  ctx.mailer = &mailer;
  ctx.passwords = &passwords;

  bool ok = true;
  {
    cm::Start w(ctx);
    ok &= Save(w, out.filePath("Start.png"));
  }
  {
    cm::TGruppi w(ctx);
    ok &= Save(w, out.filePath("TGruppi.png"));
  }
  {
    cm::TAtleti w(ctx);
    ok &= Save(w, out.filePath("TAtleti.png"));
    // "Stampa": the athletes' list through the real print action, its preview.
    PictureReportUi previewUi(out.filePath("Anteprima.png"));
    cm::QtReportEngine engine(ctx, &previewUi);
    ctx.reports = &engine;
    const bool design = values.LDESIGN;
    values.LDESIGN = false;
    w.m_printButton->click();
    values.LDESIGN = design;
    ctx.reports = nullptr;
    if (!previewUi.saved) std::printf("FAILED the preview of the athletes list: %s\n", qPrintable(messages.Texts().join(" | ")));
    ok &= previewUi.saved;
    // The import dialog on a file from a club: two athletes of the archive
    // with a new address, three new ones (one of them in a new group), one
    // row that cannot be imported. Only previewed: nothing is written.
    std::string csv = "Nominativo;Anno;Sesso;Email;Societa\r\n";
    cm::Dataset& athletes = w.oDbfAtleti;
    athletes.GoTop();
    for (int i = 0; i < 2 && !athletes.Eof(); ++i, athletes.Skip())
      csv += athletes.Text("NOMINATIVO") + ";" + athletes.Text("ANNO_NASC") + ";;nuovo" + std::to_string(i) +
             "@esempio.it;\r\n";
    csv += "Zanetti Lucia;1988;F;lucia@esempio.it;Nuova Atletica\r\n"
           "Ricci Paolo;1975;M;;Nuova Atletica\r\n"
           "Fabbri Nicol\xC3\xB2;2001;M;;\r\n"
           "Neri Carla;19x5;F;;\r\n";
    cm::CategoryBounds bounds;
    (void)cm::ReadGeneralBounds(archive, programDir + "/Archivi/Categorie.Dbf", &bounds);
    cm::AthleteImportDialog dialog(ctx, w.oDbfAtleti, w.oDbfListaGruppi, bounds, cm::ParseImportFile(csv),
                                   QStringLiteral("atleti_societa.csv"));
    ok &= Save(dialog, out.filePath("TAtleti_Importa.png"));
  }
  {
    cm::ElencoGare list(ctx);
    ok &= Save(list, out.filePath("ElencoGare.png"));
    // The editor on the race with the most pictures, one picture per page.
    cm::Dataset& races = list.oDbfElencoGare;
    uint32_t best = 0;
    int most = -1;
    for (races.GoTop(); !races.Eof(); races.Skip()) {
      int n = 0;
      for (const char* f : {"PERCORSO", "IMG_TOP", "IMG_BOTTOM", "IMG_CART", "IMG_TOP_P", "IMG_SFON_P"})
        n += races.Text(f).empty() ? 0 : 1;
      if (n > most) {
        most = n;
        best = races.RecNo();
      }
    }
    if (best == 0 || !races.GoTo(best).ok()) races.GoTop();
    values.IPERCORSO = races.Text("PERCORSO");
    cm::Gara editor(ctx, races, static_cast<int>(races.Count()));
    const char* pages[] = {"Gara_SchedaGara.png", "Gara_Regolamento.png", "Gara_CategoriePremi.png", "Gara_Trofei.png",
                           "Gara_ImmaginiSponsor.png"};
    for (int i = 0; i < editor.m_pages->count(); ++i) {
      editor.m_pages->setCurrentIndex(i);
      ok &= Save(editor, out.filePath(QString::fromLatin1(pages[i])));
    }
  }
  {
    // The single page with an athlete found and two races ticked; the
    // groups page with three of a group ticked; the list of registrations.
    cm::Iscrizioni w(ctx);
    cm::Dataset& athletes = w.oDbfAtleti;
    for (athletes.GoTop(); !athletes.Eof() && (athletes.Text("PETTORALE").empty() || athletes.Text("EMAIL").empty());
         athletes.Skip()) {
    }
    w.m_bibRadio->setChecked(true);
    w.m_bibEdit->setText(QString::fromStdString(athletes.Text("PETTORALE")));
    messages.Answer(true);
    w.OnBibLookup();
    for (int row = 0; row < 2 && row < w.m_raceList->RowCount(); ++row) {
      w.m_raceList->SetCurrentRow(row);
      w.OnRaceCellClicked(row, cm::Iscrizioni::kSelectionColumn);
    }
    ok &= Save(w, out.filePath("Iscrizioni_Singoli.png"));
    w.OnCancel();
    w.m_pages->setCurrentIndex(1);
    for (int row = 0, ticked = 0; row < w.m_groupAthleteList->RowCount() && ticked < 3; ++row) {
      if (w.m_groupAthleteList->CellText(row, 5).isEmpty()) continue;  // no wristband
      w.m_groupAthleteList->SetCurrentRow(row);
      w.OnGroupAthleteCellClicked(row, cm::Iscrizioni::kSelectionColumn);
      ++ticked;
    }
    if (w.m_raceList->RowCount() > 0) {
      w.m_raceList->SetCurrentRow(0);
      w.OnRaceCellClicked(0, cm::Iscrizioni::kSelectionColumn);
    }
    ok &= Save(w, out.filePath("Iscrizioni_Gruppi.png"));
    w.OnGroupAthleteHeaderClicked(cm::Iscrizioni::kSelectionColumn);  // unticks them all
    w.m_pages->setCurrentIndex(2);
    ok &= Save(w, out.filePath("Iscrizioni_Elenco.png"));
  }
  {
    cm::TipoGara w(ctx);
    ok &= Save(w, out.filePath("TipoGara.png"));
  }
  {
    cm::GestioneTrofei w(ctx);
    ok &= Save(w, out.filePath("GestioneTrofei.png"));
  }
  {
    // The first trophy's first race, by points.
    cm::TTrofei w(ctx);
    w.m_byPointsAction->trigger();
    ok &= Save(w, out.filePath("TTrofei.png"));
    // The general standings, then the clubs' beside them, and the trophy's rules.
    w.m_generalAction->trigger();
    ok &= Save(w, out.filePath("TTrofei_Generale.png"));
    w.m_standingsTabs->setCurrentIndex(1);
    ok &= Save(w, out.filePath("TTrofei_Gruppi.png"));
    cm::RegoleTrofeo rules(ctx, w.TrophyId(), QString::fromStdString(cm::TrophyTitle(w.oDbfTrofei.Text("TROFEO"))), &w);
    ok &= Save(rules, out.filePath("RegoleTrofeo.png"));
  }
  {
    // The first race's prize lists: the summary, then the men's absolute winners.
    cm::Premi w(ctx);
    ok &= Save(w, out.filePath("Premi_Riepilogo.png"));
    w.m_tabs->setCurrentIndex(1);
    ok &= Save(w, out.filePath("Premi_Uomini.png"));
    w.m_tabs->setCurrentIndex(3);
    ok &= Save(w, out.filePath("Premi_Cerimonia.png"));
  }
  {
    cm::backup::Backup w(nullptr, QString::fromStdString(programDir), messages, files, cm::Clock::System());
    ok &= Save(w, out.filePath("Backup.png"));
  }
  {
    cm::mail::CfgMail w(cm::mail::CfgMailContext{archive, values, mailer, passwords, messages, programDir});
    ok &= Save(w, out.filePath("CfgMail.png"));
  }
  ok &= FinishLinePictures(ctx, out);
  return ok ? 0 : 1;
}
