// The print action over big seasons, without the preview window: the
// athletes' list (ElencoAtleti) of 2,000 and 20,000 athletes and the general
// standings (ClassificaGenerale) of a season of 5,000 athletes, each run as
// the windows run it (QtReportEngine::Print with the window's views) with
// the program's preview window opened (laid out and the pages in view
// drawn, as it draws them when it opens) but never shown, and the PDF copy
// written after it.
//
// The program folder is the installer's demo season, its athletes repeated
// with fresh identifiers up to the wanted count. Each benchmark reports the
// whole action's wall time ("Time") and, as counters, the stages in seconds
// (prepare: template rendered and laid out; preview: the preview window
// opened; pdf: the PDF copy written), the page count and the wall
// milliseconds per 1,000 rows, so growth faster than the rows shows.
//
// The same binary serves the comparison with the ReportLab peer
// (compare_peer.py): "--make-folder DIR N" lays out a folder with N
// athletes, "--print-athletes DIR" runs one print action of ElencoAtleti on
// it and writes PDF/ElencoAtleti.pdf; "--preview-athletes DIR" stops after
// the preview, with no PDF copy.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPageSize>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>

#include "app/heap.h"
#include "archive/archive.h"
#include "archive/dataset.h"
#include "reporting/previewdialog.h"
#include "archive/dbf.h"
#include "archive/env.h"
#include "archive/schemas.h"
#include "archive/table.h"
#include "bench/support/record.h"
#include "reporting/preparedreport.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tools/installer.h"
#include "trophies/standings.h"
#include "trophies/workfolder.h"
#include "ui/appcontext.h"
#include "ui/messages.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

const FixedClock& TheClock() {
  static FixedClock clock{Date{2026, 5, 17}, "10:00:00"};
  return clock;
}

std::string TablePath(const std::string& dir, const char* table) {
  return dir + "/Archivi/" + FindSchema(table)->file;
}

bool Check(const Status& st, const char* what) {
  if (!st.ok()) std::fprintf(stderr, "%s: %s\n", what, st.message().c_str());
  return st.ok();
}

using bench::Rec;

// Lays out dir with the demo season, then writes Atleti again with the
// demo's athletes repeated, in turn, up to athletes records, each with a
// fresh identifier (1 ... athletes).
bool MakeFolder(const std::string& dir, int athletes) {
  install::Options opt;
  opt.folder = dir;
  opt.demo = true;
  opt.force = true;
  opt.resources = std::string(CORRIMETA_SOURCE_DIR) + "/resources";
  install::Summary summary;
  if (!Check(install::LayOut(TheClock(), opt, &summary), "installer")) return false;
  Archive archive(Env::Default(), &TheClock());
  const std::string path = TablePath(dir, "Atleti");
  DbfHeader header;
  std::vector<std::string> demo;
  {
    std::shared_ptr<Table> t;
    if (!Check(archive.OpenTable(path, false, &t), "Atleti")) return false;
    header = t->header();
    for (uint32_t r = 1; r <= t->RecordCount(); ++r) {
      std::string rec;
      if (!Check(t->ReadRecord(r, &rec), "Atleti")) return false;
      demo.push_back(std::move(rec));
    }
  }
  const Field* id = nullptr;
  for (const auto& f : header.fields)
    if (f.name == "ID_ATLETA") id = &f;
  if (demo.empty() || !id) return false;
  std::vector<std::string> recs;
  recs.reserve(athletes);
  for (int i = 0; i < athletes; ++i) {
    std::string rec = demo[i % demo.size()];
    (void)EncodeField(*id, Value(i + 1), rec.data());
    recs.push_back(std::move(rec));
  }
  return Check(archive.WriteTableFile(path, header, recs), "Atleti");
}

// The work tables of a trophy's general standings over the folder's
// athletes, with the fields the standings window gives them
// (WorkTableFields): every athlete ran 1 to 10 of the trophy's races (the
// qualifying arrivals in ClassificaU / ClassificaD) and has a total
// (tempU1 / tempD1); the clubs' standings and the trophy's rules beside them.
bool MakeStandings(const std::string& dir, long long* trophy) {
  Archive archive(Env::Default(), &TheClock());
  std::string trophyName;
  {
    Dataset trofei(archive, TablePath(dir, "Trofei"));
    if (!Check(trofei.Open({{"TROFEO", "TROFEO"}}), "Trofei")) return false;
    *trophy = trofei.Integer("ID_TROFEO");
    trophyName = trofei.Text("TROFEO");
  }
  struct Athlete {
    long long id, group;
    std::string name, sex, category;
  };
  std::vector<Athlete> athletes;
  {
    Dataset atleti(archive, TablePath(dir, "Atleti"));
    if (!Check(atleti.Open(), "Atleti")) return false;
    for (atleti.GoTop(); !atleti.Eof(); atleti.Skip())
      athletes.push_back({atleti.Integer("ID_ATLETA"), atleti.Integer("ID_GRUPPO"), atleti.Text("NOMINATIVO"),
                          atleti.Text("SESSO"), atleti.Text("CATEGORIA")});
  }
  DbfHeader h;
  if (!Check(BuildHeader(*WorkTableFields("ClassificaU"), &h), "header")) return false;
  std::mt19937 rng(7);
  std::map<std::string, std::vector<std::string>> arrivals, totals;  // by sex
  for (const Athlete& a : athletes) {
    const int races = 1 + int(rng() % 10);
    long long total = 0;
    for (int race = 1; race <= races; ++race) {
      const long long points = 20 + rng() % 130;
      total += points;
      Rec r(h);
      r.Set("ID_GARA", Value(race)).Set("GARA", Value("Gara " + std::to_string(race)));
      r.Set("ID_TROFEO", Value(*trophy)).Set("TROFEO", Value(trophyName));
      r.Set("ID_ATLETA", Value(a.id)).Set("NOME_ATLET", Value(a.name)).Set("SESSO", Value(a.sex));
      r.Set("CATEGORIA", Value(a.category)).Set("ID_GRUPPO", Value(a.group)).Set("ISCRITTO", Value(true));
      r.Set("PUNTEGGIO", Value(points));
      arrivals[a.sex].push_back(r.bytes());
    }
    Rec t(h);
    t.Set("ID_TROFEO", Value(*trophy)).Set("TROFEO", Value(trophyName)).Set("ID_ATLETA", Value(a.id));
    t.Set("NOME_ATLET", Value(a.name)).Set("SESSO", Value(a.sex)).Set("CATEGORIA", Value(a.category));
    t.Set("PUNTEGGIO", Value(total)).Set("GARE", Value(races)).Set("CONTATE", Value(races));
    totals[a.sex].push_back(t.bytes());
  }
  DbfHeader clubs, rules;
  if (!Check(BuildHeader(*WorkTableFields("GruppiTrofeo"), &clubs), "header") ||
      !Check(BuildHeader(*WorkTableFields("RegoleTrofeo"), &rules), "header"))
    return false;
  Rec note(rules);
  note.Set("NOTA", Value(StandingsRulesNote({})));
  return Check(archive.WriteTableFile(TablePath(dir, "ClassificaU"), h, arrivals["M"]), "ClassificaU") &&
         Check(archive.WriteTableFile(TablePath(dir, "ClassificaD"), h, arrivals["F"]), "ClassificaD") &&
         Check(archive.WriteTableFile(TablePath(dir, "tempU1"), h, totals["M"]), "tempU1") &&
         Check(archive.WriteTableFile(TablePath(dir, "tempD1"), h, totals["F"]), "tempD1") &&
         Check(archive.WriteTableFile(dir + "/Archivi/GruppiTrofeo.dbf", clubs, {}), "GruppiTrofeo") &&
         Check(archive.WriteTableFile(dir + "/Archivi/RegoleTrofeo.dbf", rules, {note.bytes()}), "RegoleTrofeo");
}

// The preview window opened but never shown.
class PreviewOnly : public report::ReportUi {
 public:
  // Never stops; notes when each stage of the preparation ends, so the
  // benchmark can tell the data, the HTML and the layout apart.
  class StageClock : public report::ReportProgress {
   public:
    explicit StageClock(PreviewOnly& owner) : m_owner(owner) {}
    bool Step(const QString& stage, int pages) override {
      if (stage == report::StageLayout()) m_owner.layoutSteps.push_back(m_owner.m_clock.nsecsElapsed() / 1e9);
      (void)pages;
      return true;
    }
    bool Cancelled() const override { return false; }

   private:
    PreviewOnly& m_owner;
  };
  std::unique_ptr<report::ReportProgress> StartProgress(QWidget*) override { return std::make_unique<StageClock>(*this); }
  // Seconds for the data (template rendered), the HTML read into the
  // document, and the layout, from the preparation's stage steps.
  double DataSeconds() const { return layoutSteps.size() >= 3 ? layoutSteps[0] : 0; }
  double HtmlSeconds() const { return layoutSteps.size() >= 3 ? layoutSteps[1] - layoutSteps[0] : 0; }
  double LayoutSeconds() const { return layoutSteps.size() >= 3 ? layoutSteps[2] - layoutSteps[1] : 0; }
  std::vector<double> layoutSteps;
  void Preview(QWidget*, const report::PreparedReport& report, report::ReportProgress*) override {
    QElapsedTimer timer;
    timer.start();
    // The program's preview as it opens: the window laid out and the
    // pages in view drawn.
    report::PreviewDialog dialog(report);
    dialog.resize(900, 800);
    dialog.m_pageView->viewport()->resize(dialog.m_pageView->viewport()->size());
    (void)dialog.grab();
    drawn = dialog.m_pageView->PagesDrawn();
    pages = report.PageCount();
    started = true;
    previewSeconds = timer.nsecsElapsed() / 1e9;
    startedAt = m_clock.nsecsElapsed();
  }
  void Design(QWidget*, report::ReportSession&) override {}

  void Start() {
    layoutSteps.clear();
    started = false;
    pages = 0;
    m_clock.start();
  }
  // Seconds from Start() to the preview's start.
  double PrepareSeconds() const { return (startedAt / 1e9) - previewSeconds; }
  double SinceStart() const { return m_clock.nsecsElapsed() / 1e9; }

  bool started = false;
  int pages = 0;
  int drawn = 0;  // pages the preview drew to open
  double previewSeconds = 0;
  qint64 startedAt = 0;  // ns from Start() to the preview's end

 private:
  QElapsedTimer m_clock;
};

// One program folder and the views of the window that prints.
struct PrintRun {
  explicit PrintRun(std::string folder) : dir(std::move(folder)), archive(Env::Default(), &TheClock()) {
    ctx.programDir = dir;
    ctx.archive = &archive;
    ctx.clock = &TheClock();
    ctx.messages = &messages;
    ctx.values = &values;
    values.LDESIGN = false;
  }
  Dataset& Open(const char* table, const std::vector<TagSpec>& tags = {}, int order = 0) {
    views.push_back(std::make_unique<Dataset>(archive, TablePath(dir, table)));
    if (!Check(views.back()->Open(tags, order), table)) ok = false;
    return *views.back();
  }
  std::vector<Dataset*> All() const {
    std::vector<Dataset*> out;
    for (const auto& v : views) out.push_back(v.get());
    return out;
  }
  // The athletes window's four views, the list in its print order.
  void AthletesWindow() {
    Dataset& a = Open("Atleti", {{"BRACCIALE", "BRACCIALE"}, {"NOMINATIVO", "NOMINATIVO"},
                                 {"ID_GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"}, {"PETTORALE", "PETTORALE"}},
                      2);
    Dataset& g = Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}});
    if (!g.SetScope(Value(a.Integer("ID_GRUPPO"))).ok()) ok = false;
    Open("Gruppi", {{"NOME_GRUPP", "NOME_GRUPP"}});
    Open("Categorie");
    if (!a.SetOrder(3).ok()) ok = false;
  }
  // The trophy window's views for the general standings.
  void TrophyWindow(long long trophy) {
    const std::vector<TagSpec> tags = {
        {"ID_ATLETA", "ID_ATLETA"}, {"PUNTEGGIO", "PUNTEGGIO", true}, {"NOME_ATLETA", "NOME_ATLET"}};
    Open("ClassificaU", tags, 2);
    Open("ClassificaD", tags, 2);
    Open("tempU1", {{"PUNTEGGIO", "PUNTEGGIO", true}});
    Open("tempD1", {{"PUNTEGGIO", "PUNTEGGIO", true}});
    if (!Open("Trofei", {{"ID_TROFEO", "ID_TROFEO"}}).SetScope(Value(trophy)).ok()) ok = false;
    if (!Open("ElencoGare", {{"ID_TROFEO", "ID_TROFEO"}}).SetScope(Value(trophy)).ok()) ok = false;
    const std::string t = std::to_string(trophy);
    if (!Open("Arrivi", {{"ID_ATLETA", "ID_ATLETA"}}).SetFilter("SESSO = 'M' .AND. ISCRITTO = .T. .AND. ID_TROFEO = " + t).ok())
      ok = false;
    if (!Open("Arrivi", {{"ID_ATLETA", "ID_ATLETA"}}).SetFilter("SESSO = 'F' .AND. ISCRITTO = .T. .AND. ID_TROFEO = " + t).ok())
      ok = false;
    Open("Atleti", {{"NOMINATIVO", "NOMINATIVO"}});
    for (const char* work : {"GruppiTrofeo.dbf", "RegoleTrofeo.dbf"}) {
      views.push_back(std::make_unique<Dataset>(archive, dir + "/Archivi/" + work));
      if (!views.back()->Open().ok()) ok = false;
    }
    values.LUOMINI = values.LDONNE = true;
  }
  bool Print(const std::string& name, const std::string& pdf) {
    QtReportEngine engine(ctx, &ui);
    ui.Start();
    const bool printed = engine.Print(nullptr, ReportRequest{name, name, "Benchmark", pdf, ReportSources(All())});
    if (!messages.Boxes().empty()) std::fprintf(stderr, "%s\n", messages.Texts().join(" | ").toStdString().c_str());
    return printed && ui.started && messages.Boxes().empty();
  }

  std::string dir;
  Archive archive;
  ui::ScriptedMessages messages;
  AppValues values;
  ui::AppContext ctx;
  PreviewOnly ui;
  std::vector<std::unique_ptr<Dataset>> views;
  bool ok = true;
};

std::string NewFolder(const std::string& label) {
  return (fs::temp_directory_path() / ("corrimeta-reports-bench-" + std::to_string(cm::CurrentProcessId()) + "-" + label)).string();
}

// Folders made once per process and removed at its end.
class Folders {
 public:
  ~Folders() {
    for (const auto& [key, dir] : m_dirs) fs::remove_all(dir);
  }
  const std::string* Athletes(int n) {
    auto it = m_dirs.find(n);
    if (it != m_dirs.end()) return &it->second;
    std::string dir = NewFolder(std::to_string(n));
    if (!MakeFolder(dir, n)) return nullptr;
    return &m_dirs.emplace(n, dir).first->second;
  }

 private:
  std::map<int, std::string> m_dirs;
};

Folders& TheFolders() {
  static Folders f;
  return f;
}

void Report(benchmark::State& state, PrintRun& run, double wall, double prepare, double preview, double pdf,
            int rows) {
  state.counters["prepare_s"] = benchmark::Counter(prepare, benchmark::Counter::kAvgIterations);
  state.counters["preview_s"] = benchmark::Counter(preview, benchmark::Counter::kAvgIterations);
  state.counters["pdf_s"] = benchmark::Counter(pdf, benchmark::Counter::kAvgIterations);
  state.counters["ms_per_1000_rows"] = benchmark::Counter(wall * 1e3 * 1000 / rows, benchmark::Counter::kAvgIterations);
  state.counters["pages"] = run.ui.pages;
  state.counters["rows"] = rows;
}

// Runs the print action once per iteration on folder dir, with the views
// the window opens (setUp), and reports its stages over rows rows.
void RunPrints(benchmark::State& state, const std::string& dir, const std::function<void(PrintRun&)>& setUp,
               const std::string& name, const std::string& pdf, int rows) {
  double wall = 0, prepare = 0, preview = 0, pdfSeconds = 0;
  std::unique_ptr<PrintRun> last;
  for (auto _ : state) {
    auto run = std::make_unique<PrintRun>(dir);
    setUp(*run);
    if (!run->ok || !run->Print(name, pdf)) {
      state.SkipWithError("print");
      return;
    }
    const double total = run->ui.SinceStart();
    wall += total;
    prepare += run->ui.PrepareSeconds();
    preview += run->ui.previewSeconds;
    pdfSeconds += total - run->ui.startedAt / 1e9;
    state.SetIterationTime(total);
    last = std::move(run);
  }
  Report(state, *last, wall, prepare, preview, pdfSeconds, rows);
}

// The athletes window's "Stampa" with a PDF copy, state.range(0) athletes.
void BM_ElencoAtleti(benchmark::State& state) {
  const int n = int(state.range(0));
  const std::string* dir = TheFolders().Athletes(n);
  if (!dir) {
    state.SkipWithError("folder");
    return;
  }
  RunPrints(state, *dir, [](PrintRun& run) { run.AthletesWindow(); }, "ElencoAtleti", "PDF/ElencoAtleti.pdf", n);
}
BENCHMARK(BM_ElencoAtleti)->Arg(2000)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The trophy window's general standings over a season of 5,000 athletes.
void BM_ClassificaGenerale(benchmark::State& state) {
  const int n = int(state.range(0));
  static std::map<int, long long> trophies;
  const std::string* dir = TheFolders().Athletes(n);
  if (!dir) {
    state.SkipWithError("folder");
    return;
  }
  if (!trophies.count(n)) {
    long long trophy = 0;
    if (!MakeStandings(*dir, &trophy)) {
      state.SkipWithError("standings");
      return;
    }
    trophies[n] = trophy;
  }
  const long long trophy = trophies[n];
  RunPrints(state, *dir, [trophy](PrintRun& run) { run.TrophyWindow(trophy); }, "ClassificaGenerale",
            "PDF/Classifiche/ClassificaGenerale.pdf", n);
}
BENCHMARK(BM_ClassificaGenerale)->Arg(5000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// A template's style block of state.range(0) KB (class rules, as a long
// house style has) over a body of 300 groups, each a heading and a list
// table of 5 rows: the report prepared from markup alone. The style is
// parsed once per print, so the time grows with the block's size once, not
// times the number of pieces the body is laid out in.
void BM_StyleBlock(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * 1024;
  std::string css;
  for (int i = 0; css.size() < bytes; ++i)
    css += ".c" + std::to_string(i) + " { color: #" + std::to_string(100000 + i % 899999) + "; font-weight: bold; }\n";
  std::string body;
  for (int g = 0; g < 300; ++g) {
    body += "<h2 class=\"c" + std::to_string(g) + "\">Gruppo " + std::to_string(g) + "</h2><table width=\"100%\">";
    for (int r = 0; r < 5; ++r)
      body += "<tr><td>" + std::to_string(r) + "</td><td>Atleta " + std::to_string(r) + "</td></tr>";
    body += "</table>\n";
  }
  const std::string text = "<html><head><style>" + css + "</style></head><body>" + body + "</body></html>";
  const QString dir = QDir::tempPath();
  int pages = 0;
  for (auto _ : state) {
    report::ReportSnapshot snapshot(std::vector<ReportSource>{});
    std::string error;
    auto report =
        report::PrepareReport(text, snapshot, report::SharedValues{}, std::make_shared<report::ImageStore>(dir), &error);
    if (!report) {
      state.SkipWithError("prepare");
      return;
    }
    pages = report->PageCount();
  }
  state.counters["pages"] = pages;
  state.counters["template_kb"] = double(text.size()) / 1024;
}
BENCHMARK(BM_StyleBlock)->Arg(80)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond)->Iterations(3);

// "--make-folder DIR N", "--print-athletes DIR" and "--preview-athletes DIR"
// (the same print action up to its preview, with no PDF copy): the pieces
// the peer comparison times as whole processes. Returns -1 when argv asks for neither.
int Command(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--make-folder") == 0) {
    fs::remove_all(argv[2]);
    return MakeFolder(argv[2], std::atoi(argv[3])) ? 0 : 1;
  }
  const bool previewOnly = argc == 3 && std::strcmp(argv[1], "--preview-athletes") == 0;
  if (previewOnly || (argc == 3 && std::strcmp(argv[1], "--print-athletes") == 0)) {
    PrintRun run(argv[2]);
    run.AthletesWindow();
    if (!run.ok || !run.Print("ElencoAtleti", previewOnly ? "" : "PDF/ElencoAtleti.pdf")) return 1;
    const double total = run.ui.SinceStart();
    std::printf("prepare %.3f s (data %.3f, html %.3f, layout %.3f), preview %.3f s (%d pages, %d drawn), pdf %.3f s, total %.3f s\n",
                run.ui.PrepareSeconds(), run.ui.DataSeconds(), run.ui.HtmlSeconds(), run.ui.LayoutSeconds(),
                run.ui.previewSeconds, run.ui.pages, run.ui.drawn, total - run.ui.startedAt / 1e9, total);
    return 0;
  }
  return -1;
}

}  // namespace
}  // namespace cm

int main(int argc, char** argv) {
  cm::KeepFreedMemoryForReuse();  // the heap set as the program sets it at start-up
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  if (const int rc = cm::Command(argc, argv); rc >= 0) return rc;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
