/*
 * The prize window. For the race chosen in the combo it builds the prize lists, the summary and
 * the order the prizes are called in, and shows them in tabs. It can print and mail the prize list
 * and export the ceremony order. Each prize list has its own view of Arrivi.Dbf with its own tag,
 * scope and filter, while Riepilogo and Cerimonia are exclusive tables in a work folder.
 * SelectRace reads the race record, its list definitions, its brackets and its cumulative setting,
 * then calls BuildPrizeLists. That call detaches every grid, runs BuildPrizes and FillCeremony,
 * re-scopes the views and attaches the grids again. Printing is possible only after a build has
 * succeeded.
 */
#include "trophies/premi.h"

#include "common/elapsed.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "archive/schemas.h"
#include "archive/settings.h"
#include "exporting/exportbutton.h"
#include "mail/mailer.h"
#include "registry/recipients.h"
#include "reporting/pdfpath.h"
#include "reporting/printmessages.h"
#include "trophies/standings.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// Text colours for the sex tabs and their sub-tabs: blue for men, magenta for women.
const QColor kMenColor(0, 0, 255);
const QColor kWomenColor(255, 0, 255);

QIcon Medal(bool women) {
  return QIcon(women ? QStringLiteral(":/icons/medal_gold_rossa.png") : QStringLiteral(":/icons/medal_gold_blu.png"));
}

// The columns of the summary and of the eighteen lists. Category and prize
// as people read them: the category's name under the chosen race's
// brackets (*brackets, the window's, outlives the lists), the prize in
// words; the stored codes stay as they are.
std::vector<ui::BrowseColumn> ListColumns(const QString& firstHeading, const BracketNames* brackets) {
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  const Qt::Alignment center = Qt::AlignCenter;
  // Worked out for each row when the grid draws it. The lambda holds the brackets pointer, so a
  // later SelectRace that replaces m_brackets shows up without new columns.
  auto category = [brackets](const ui::BrowseRow& row) {
    return QString::fromStdString(CategoryName(row.Text("SESSO"), row.Text("CATEGORIA"), brackets));
  };
  // The time taken, not the clock time of the arrival.
  auto elapsed = [](const ui::BrowseRow& row) {
    return QString::fromStdString(ElapsedTime(row.Text("ORA_START"), row.Text("ORA_END")));
  };
  auto prize = [](const ui::BrowseRow& row) {
    return QString::fromStdString(ReadablePrize(row.Text("PREMIO"), row.Text("SESSO")));
  };
  // Read-only, and in the order of the ranking: no sorting by the headers.
  return {{firstHeading, QStringLiteral("ORD_ARRIVO"), right, false, false, false, 135},
          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOME_ATLET"), left, false, false, false, 170},
          {QStringLiteral("Ora arrivo"), QStringLiteral("ORA_END"), center, false, false, false, 70},
          {QStringLiteral("Tempo"), QString(), right, false, false, false, 65, elapsed},
          {QStringLiteral("Pettorale"), QStringLiteral("PETTORALE"), right, false, false, false, 65},
          {QStringLiteral("Bracciale"), QStringLiteral("BRACCIALE"), left, false, false, false, 80},
          {QStringLiteral("Iscritto"), QStringLiteral("ISCRITTO"), center, false, false, false, 55},
          {QStringLiteral("Categoria"), QStringLiteral("CATEGORIA"), center, false, false, false, 65, category},
          {QStringLiteral("Premio"), QStringLiteral("PREMIO"), left, false, false, false, 190, prize}};
}

std::vector<ui::BrowseColumn> CeremonyColumns() {
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
  return {{QStringLiteral("Premiazione"), QStringLiteral("TITOLO"), left, false, false, false, 170},
          {QStringLiteral("Premio"), QStringLiteral("PREMIO_T"), left, false, false, false, 140},
          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOME_ATLET"), left, false, false, false, 170},
          {QStringLiteral("Gruppo"), QStringLiteral("NOME_GRUPP"), left, false, false, false, 170},
          {QStringLiteral("Ordine arrivo"), QStringLiteral("ORD_ARRIVO"), right, false, false, false, 90},
          {QStringLiteral("Ora arrivo"), QStringLiteral("ORA_END"), left, false, false, false, 70},
          {QStringLiteral("Tempo"), QStringLiteral("TEMPO"), right, false, false, false, 65}};
}

std::vector<ui::BrowseColumn> SummaryColumns(const BracketNames* brackets) {
  std::vector<ui::BrowseColumn> c = ListColumns(QStringLiteral("Ordine assoluto arrivo"), brackets);
  // The start time goes in as the third column, after the arrival order and the name. The lists
  // themselves show only the arrival time.
  c.insert(c.begin() + 2, {QStringLiteral("Ora partenza"), QStringLiteral("ORA_START"), Qt::AlignCenter, false, false,
                           false, 80});
  return c;
}

// The object name of a list's grid: menAbsoluteList, menCategory1List, ...
QString ListName(int list) {
  // The category number is the list's offset from its sex's absolute list, the same number the
  // constructor uses to pick the tab caption.
  const QString sex = IsWomenList(list) ? QStringLiteral("women") : QStringLiteral("men");
  if (IsAbsoluteList(list)) return sex + QStringLiteral("AbsoluteList");
  return sex + QStringLiteral("Category%1List").arg(list - (IsWomenList(list) ? kWomenAbsolute : kMenAbsolute));
}

}  // namespace

Premi::Premi(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      m_workFolder(*ctx.clock),
      oDbfGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      oDbfRiepilogo(m_workFolder.archive(), m_workFolder.TablePath("Riepilogo"), OpenMode::kExclusive),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfCerimonia(m_workFolder.archive(), m_workFolder.TablePath("Cerimonia"), OpenMode::kExclusive),
      m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Premiazioni"));
  ui::SizeToScreen(this, QSize(917, 582));
  // Each list has its own dataset over Arrivi.Dbf, so each can keep its own order, scope and
  // filter without disturbing the others.
  for (auto& view : m_prizeViews) view = std::make_unique<Dataset>(*ctx.archive, ctx.ArchivePath("Arrivi.Dbf"));

  m_raceBox = new QGroupBox(QStringLiteral("Selezionare la gara"), this);
  m_raceBox->setObjectName(QStringLiteral("raceBox"));
  m_raceChooser = new QComboBox(m_raceBox);
  m_raceChooser->setAccessibleName(QStringLiteral("Gara"));
  m_raceChooser->setObjectName(QStringLiteral("raceChooser"));
  m_raceChooser->setMinimumWidth(320);
  auto* raceLayout = new QHBoxLayout(m_raceBox);
  raceLayout->addWidget(m_raceChooser);
  raceLayout->addStretch();
  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_cumulativeCheck = ui::NamedCheckBox(m_raceBox, "cumulativeCheck",
                                        QStringLiteral("Premi cumulabili (assoluto e categoria)"));
  m_cumulativeCheck->setToolTip(QStringLiteral("Tolto il segno, chi vince un premio assoluto non prende anche il "
                                               "premio di categoria, che passa al successivo della categoria."));
  // Placed at position 1, between the race combo and the stretch.
  raceLayout->insertWidget(1, m_cumulativeCheck);

  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tabs"));
  auto* summaryPage = new QWidget(m_tabs);
  m_summaryFilterCheck = ui::NamedCheckBox(summaryPage, "summaryFilterCheck", QStringLiteral("Filtri"));
  m_printButton = ui::NamedButton(summaryPage, "printButton", QStringLiteral("Stampa"), QStringLiteral("Stampante"));
  m_exportButton = exporting::NewExportButton(summaryPage);
  m_summaryList = ui::NamedBrowse(summaryPage, "summaryList", ctx.messages);
  m_summaryNote = new QLabel(summaryPage);
  m_summaryNote->setObjectName(QStringLiteral("summaryNote"));
  m_summaryNote->setWordWrap(true);
  auto* summaryTop = new QHBoxLayout;
  summaryTop->addWidget(m_summaryFilterCheck);
  summaryTop->addStretch();
  summaryTop->addWidget(m_printButton);
  summaryTop->addWidget(m_exportButton);
  auto* summaryLayout = new QVBoxLayout(summaryPage);
  summaryLayout->addLayout(summaryTop);
  summaryLayout->addWidget(m_summaryList, 1);
  summaryLayout->addWidget(m_summaryNote);
  m_tabs->addTab(summaryPage, QStringLiteral("Riepilogo"));
  m_menTabs = new QTabWidget(m_tabs);
  m_menTabs->setObjectName(QStringLiteral("menTabs"));
  m_womenTabs = new QTabWidget(m_tabs);
  m_womenTabs->setObjectName(QStringLiteral("womenTabs"));
  m_tabs->addTab(m_menTabs, QStringLiteral("Uomini"));
  m_tabs->addTab(m_womenTabs, QStringLiteral("Donne"));
  // Tab 0 is the summary, 1 the men and 2 the women. ShowTabs puts its medals on the same indexes
  // 1 and 2.
  m_tabs->tabBar()->setTabTextColor(1, kMenColor);
  m_tabs->tabBar()->setTabTextColor(2, kWomenColor);
  // The prizes as the speaker calls them, after the three tabs the window always had.
  auto* ceremonyPage = new QWidget(m_tabs);
  m_ceremonyList = ui::NamedBrowse(ceremonyPage, "ceremonyList", ctx.messages);
  m_ceremonyList->setAccessibleName(QStringLiteral("Premiazioni in ordine di chiamata"));
  m_ceremonyList->SetColumns(CeremonyColumns());
  auto* ceremonyLayout = new QVBoxLayout(ceremonyPage);
  ceremonyLayout->addWidget(m_ceremonyList, 1);
  m_tabs->addTab(ceremonyPage, QStringLiteral("Cerimonia"));
  for (int l = 0; l < kPrizeLists; ++l) {
    const bool women = IsWomenList(l);
    QTabWidget* tabs = women ? m_womenTabs : m_menTabs;
    // n is 0 for the absolute list and the category number otherwise. ShowTabs addresses tabs by
    // n, so n must match the order in which the tabs are added here.
    const int n = l - (women ? kWomenAbsolute : kMenAbsolute);
    auto* page = new QWidget(tabs);
    m_prizeLists[l] = ui::NamedBrowse(page, ListName(l).toLatin1().constData(), ctx.messages);
    auto* pageLayout = new QVBoxLayout(page);
    pageLayout->setContentsMargins(2, 2, 2, 2);
    pageLayout->addWidget(m_prizeLists[l]);
    const QString caption = n == 0 ? (women ? QStringLiteral("Assolute") : QStringLiteral("Assoluti"))
                                   : QStringLiteral("Categoria %1").arg(n);
    tabs->addTab(page, caption);
    tabs->tabBar()->setTabTextColor(n, women ? kWomenColor : kMenColor);
    // The women's last two categories head their first column as the
    // summary does.
    m_prizeLists[l]->SetColumns(ListColumns(
        women && n >= 7 ? QStringLiteral("Ordine assoluto arrivo") : QStringLiteral("Ordine arrivo assoluto"),
        &m_brackets));
  }
  m_summaryList->SetColumns(SummaryColumns(&m_brackets));

  auto* top = new QHBoxLayout;
  top->addWidget(m_raceBox);
  top->addSpacing(20);
  top->addWidget(m_filterCheck, 0, Qt::AlignBottom);
  top->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(m_tabs, 1);

  // Opened in the order the template's aliases follow: ELENCOGARE, the
  // eighteen lists (ARRIVI men's absolute, ARRIV1 women's absolute, ARRIV2
  // to ARRIV9 the men's categories, ARRI10 to ARRI17 the women's),
  // RIEPILOGO, ATLETI.
  ui::OpenDataset(oDbfGare, {{"ID_GARA", "ID_GARA"}}, 0, *ctx.messages, this);
  // Together: the eighteen share two orders, built in one pass over Arrivi.
  std::vector<Dataset::Opening> lists;
  // Each view is paired with the tag of its own list.
  for (int l = 0; l < kPrizeLists; ++l) lists.push_back({m_prizeViews[l].get(), {PrizeListTag(l)}});
  ui::OpenDatasets(lists, *ctx.messages, this);
  Status work = m_workFolder.status();
  // The work tables are created only when the work folder is usable. If anything fails,
  // m_workReady stays false, and BuildPrizeLists then refuses to build.
  if (work.ok()) work = m_workFolder.CreateTables({"Riepilogo", "Cerimonia"});
  if (work.ok()) {
    m_workReady = ui::OpenDataset(oDbfRiepilogo, {SummaryTag()}, 0, *ctx.messages, this);
  } else {
    ctx.messages->Alert(this, QStringLiteral("Tabella di lavoro delle premiazioni non disponibile: ") +
                                  QString::fromStdString(work.message()));
  }
  ui::OpenDataset(oDbfAtleti, {{"ID_ATLETA", "ID_ATLETA"}}, 0, *ctx.messages, this);
  // The ceremony's list, in the order it is written (no tag): after ATLETI,
  // so the aliases before it stay as they were.
  if (m_workReady) m_workReady = ui::OpenDataset(oDbfCerimonia, {}, 0, *ctx.messages, this);
  // Taken from the shared values when there are any, otherwise false.
  lDesignRep = ctx.values ? ctx.values->LDESIGN : false;

  connect(m_raceChooser, &QComboBox::activated, this, [this] { OnRaceChosen(); });
  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_summaryFilterCheck, &QCheckBox::toggled, this, [this] { OnSummaryFilterToggled(); });
  connect(m_printButton, &QPushButton::clicked, this, [this] { OnPrint(); });
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  // Connected to clicked rather than toggled, because setChecked does not emit clicked. That way
  // SelectRace loading the setting, and the rollback after a failed write, neither save it again
  // nor rebuild.
  connect(m_cumulativeCheck, &QCheckBox::clicked, this, [this](bool on) { OnCumulativeToggled(on); });

  // The races in identifier order; the first is chosen and built.
  if (oDbfGare.IsOpen())
    for (const auto& row : oDbfGare.Values({"ID_GARA", "NOME"})) m_races.push_back({row[0].integer(), row[1].text()});
  for (const auto& r : m_races) m_raceChooser->addItem(QString::fromStdString(r.nome), QVariant::fromValue(r.id));
  // Printing stays off until a build succeeds. Without races the cumulative setting has no race to
  // belong to, so its check is disabled.
  m_printButton->setEnabled(false);
  m_cumulativeCheck->setEnabled(!m_races.empty());
  // Sets the category captions and removes every medal until a build supplies a plan.
  ShowTabs(nullptr);
  if (!m_races.empty()) SelectRace(m_races.front().id);
}

Premi::~Premi() {
  // The grids are child widgets and outlive the member datasets, so they let go of them first.
  for (ui::DBBrowse* list : AllLists()) list->SetDataset(nullptr);
}

std::vector<ui::DBBrowse*> Premi::AllLists() const {
  std::vector<ui::DBBrowse*> all(m_prizeLists.begin(), m_prizeLists.end());
  all.push_back(m_summaryList);
  return all;
}

long long Premi::SelectedRaceId() const {
  // 0 when the combo is empty, which OnCumulativeToggled takes to mean that no race is selected.
  return m_raceChooser->currentIndex() >= 0 ? m_raceChooser->currentData().toLongLong() : 0;
}

void Premi::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // m_closed makes the alert happen only once. The zero-delay timer runs the alert and the closing
  // from the event loop, after the show has finished.
  if (m_races.empty() && !m_closed) {
    m_closed = true;
    QTimer::singleShot(0, this, [this] {
      m_ctx.messages->Alert(this, QStringLiteral("Non esistono gare"));
      QDialog::done(QDialog::Rejected);
    });
  }
}

void Premi::OnRaceChosen() { SelectRace(SelectedRaceId()); }

void Premi::SelectRace(long long id) {
  const int index = m_raceChooser->findData(QVariant::fromValue(id));
  // Keeps the combo in step when the id does not come from the combo, as in the constructor. If
  // the race is already current, nothing changes.
  if (index >= 0 && index != m_raceChooser->currentIndex()) m_raceChooser->setCurrentIndex(index);
  // The scope on the ID_GARA tag puts oDbfGare on this race, so the list definitions and bracket
  // names below are read from its record.
  if (oDbfGare.IsOpen()) (void)oDbfGare.SetScope(Value(id));
  m_specs = DefinePrizeLists(oDbfGare);
  m_brackets = oDbfGare.IsOpen() ? BracketNames::FromRecord(oDbfGare) : BracketNames{};
  // The cumulative choice is stored per race id in Corrimeta.Ini and read again each time a race
  // is chosen.
  m_cumulativeCheck->setChecked(ReadCumulativePrizes(Settings(m_ctx.ProgramPath("Corrimeta.Ini")), id));
  BuildPrizeLists(id);
}

void Premi::OnCumulativeToggled(bool cumulative) {
  const long long id = SelectedRaceId();
  if (id == 0) return;
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const Status st = WriteCumulativePrizes(settings, id, cumulative);
  if (!st.ok()) {
    // When the write fails, the check goes back to its stored state and nothing is rebuilt.
    m_cumulativeCheck->setChecked(!cumulative);
    m_ctx.messages->Alert(this, QStringLiteral("Impostazione dei premi non salvata: ") +
                                    QString::fromStdString(st.message()));
    return;
  }
  BuildPrizeLists(id);
}

void Premi::BuildPrizeLists(long long id) {
  // Cleared first, so a build that stops part way leaves printing disabled.
  m_built = false;
  m_printButton->setEnabled(false);
  // The grids let go of their views while the lists are built; a filter
  // typed under them belonged to the race shown before.
  for (ui::DBBrowse* list : AllLists()) {
    list->SetFilterRowVisible(false);
    list->SetDataset(nullptr);
  }
  m_ceremonyList->SetDataset(nullptr);
  m_summaryNote->clear();
  ShowTabs(nullptr);

  Status st = Status::OK();
  PrizeBuild build;
  // The men's absolute view doubles as the working view of the whole race. Its scope and filter
  // are set again in the loop below.
  Dataset& race = *m_prizeViews[kMenAbsolute];
  const std::string arrivi = m_ctx.ArchivePath("Arrivi.Dbf");
  // If any needed table is missing, nothing is built. The views are still scoped and the grids
  // attached again below, so the window shows what the tables hold.
  if (!m_workReady || !race.IsOpen() || !oDbfGare.IsOpen()) {
    st = Status::InUse("archivi non disponibili");
  } else {
    // Every arrival of the race, registered or not, is read and written
    // through the men's absolute view with its filter lifted.
    race.ClearFilter();
    st = race.SetScope(RaceScope(id));
    const bool cumulative = m_cumulativeCheck->isChecked();
    // BuildPrizes fills oDbfRiepilogo and leaves the arrivals and the prize plan in build, which
    // FillCeremony and ShowTabs use.
    if (st.ok()) st = BuildPrizes(race, oDbfRiepilogo, arrivi, id, m_specs, &build, cumulative);
    if (st.ok()) {
      // Clubs without a name (Gruppi unreadable) leave the lines without
      // them rather than stop the ceremony.
      std::map<long long, std::string> clubs;
      (void)ReadClubNames(*m_ctx.archive, m_ctx.ArchivePath("Gruppi.dbf"), &clubs);
      // The ceremony is filled only after the prizes were built. A group not found in clubs gets
      // an empty name.
      st = FillCeremony(oDbfCerimonia, build.arrivals, build.plan, m_specs, [&clubs](long long idGruppo) {
        auto it = clubs.find(idGruppo);
        return it == clubs.end() ? std::string() : it->second;
      });
    }
  }
  // Runs whether or not the build succeeded, giving every view, including the working one, its
  // race scope and list filter again.
  for (int l = 0; l < kPrizeLists; ++l) {
    Dataset& view = *m_prizeViews[l];
    if (!view.IsOpen()) continue;
    (void)view.SetScope(RaceScope(id));
    // The absolute tabs show their winners only; the category tabs every
    // registered finisher of the category, the winners with their prize.
    (void)view.SetFilter(IsAbsoluteList(l) ? AbsoluteWinnersFilter(m_specs[l]) : PrizeListFilter(m_specs[l]));
  }
  for (int l = 0; l < kPrizeLists; ++l) m_prizeLists[l]->SetDataset(m_prizeViews[l].get());
  m_summaryList->SetDataset(oDbfRiepilogo.IsOpen() ? &oDbfRiepilogo : nullptr);
  m_ceremonyList->SetDataset(oDbfCerimonia.IsOpen() ? &oDbfCerimonia : nullptr);
  // The filter rows are shown again if the checks are on, since they were hidden above.
  OnFilterToggled();
  OnSummaryFilterToggled();
  if (m_summaryList->RowCount() > 0) m_summaryList->SetCurrentRow(0);
  // On failure no medals are shown and m_built stays false, so OnPrint does nothing until the race
  // is chosen again.
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Premiazioni non completate: ") + QString::fromStdString(st.message()) +
                                    QStringLiteral("\nNulla viene stampato: scegliere di nuovo la gara per "
                                                   "ricalcolare le premiazioni."));
    return;
  }
  ShowTabs(&build.plan);
  m_built = true;
  m_printButton->setEnabled(true);
  // The archive's summary, for whoever reads it later: the race's winners
  // in one step under its lock. The prizes are stored whatever becomes of
  // it, so a failure is told and leaves the build standing.
  const Status published =
      PublishSummary(*m_ctx.archive, m_ctx.ArchivePath(FindSchema("Riepilogo")->file), arrivi, id);
  if (published.ok()) {
    m_summaryNote->setText(QStringLiteral("Riepilogo in Archivi aggiornato con i premiati di questa gara."));
  } else {
    m_summaryNote->setText(QStringLiteral("Riepilogo in Archivi NON aggiornato."));
    m_ctx.messages->Alert(this, QStringLiteral("Premi registrati, ma il riepilogo in Archivi non è stato aggiornato "
                                               "(un'altra postazione lo sta usando?): ") +
                                    QString::fromStdString(published.message()));
  }
}

void Premi::ShowTabs(const PrizePlan* plan) {
  // Captions from the race's brackets; medals where a list gave a prize.
  for (int l = 0; l < kPrizeLists; ++l) {
    const bool women = IsWomenList(l);
    QTabWidget* tabs = women ? m_womenTabs : m_menTabs;
    const int n = l - (women ? kWomenAbsolute : kMenAbsolute);
    // Category tabs take their caption from the race's list definitions, while the absolute tabs
    // keep the caption set in the constructor.
    if (n > 0) tabs->setTabText(n, QString::fromStdString(m_specs[l].caption));
    tabs->setTabIcon(n, plan && plan->awarded[l] > 0 ? Medal(women) : QIcon());
  }
  // A sex tab gets a medal if any list of that sex awarded a prize.
  m_tabs->setTabIcon(1, plan && plan->SexAwarded(false) ? Medal(false) : QIcon());
  m_tabs->setTabIcon(2, plan && plan->SexAwarded(true) ? Medal(true) : QIcon());
}

void Premi::OnFilterToggled() {
  // Only the prize lists follow this check. The summary has its own check.
  for (ui::DBBrowse* list : m_prizeLists) list->SetFilterRowVisible(m_filterCheck->isChecked());
}

void Premi::OnSummaryFilterToggled() { m_summaryList->SetFilterRowVisible(m_summaryFilterCheck->isChecked()); }

std::vector<ReportSource> Premi::Sources() {
  // The order must match the report template's aliases: races, men's absolute, women's absolute,
  // men's categories 1 to 8, women's categories 1 to 8, then summary, athletes and ceremony.
  std::vector<Dataset*> views = {&oDbfGare, m_prizeViews[kMenAbsolute].get(), m_prizeViews[kWomenAbsolute].get()};
  for (bool women : {false, true})
    for (int n = 1; n <= 8; ++n) views.push_back(m_prizeViews[CategoryList(women, n)].get());
  views.push_back(&oDbfRiepilogo);
  views.push_back(&oDbfAtleti);
  views.push_back(&oDbfCerimonia);
  return ReportSources(views);
}

void Premi::OnExport() {
  // The race name is made safe for a file name. trimmed removes the trailing space when that part
  // is empty.
  const std::string nome = TrimmedText(m_raceChooser->currentText().toStdString());
  exporting::ExportLists(this, m_ctx, {{QStringLiteral("Premiazioni"), m_ceremonyList}},
                         QStringLiteral("Premiazioni %1").arg(QString::fromStdString(SafeFileNamePart(nome))).trimmed());
}

void Premi::OnPrint() {
  if (!m_built) return;
  if (m_summaryList->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  // Without a report engine the button does nothing.
  if (!m_ctx.reports) return;
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  // The closing file is read from the FILES section and handed to the mailer with the PDF.
  const std::string closingFile = settings.ReadText("FILES", "cFileBottomPremi", "");
  const long long id = SelectedRaceId();
  const std::string nome = TrimmedText(m_raceChooser->currentText().toStdString());
  // Two races with the same name keep separate copies.
  int sameName = 0;
  for (const auto& r : m_races) sameName += TrimmedText(r.nome) == nome ? 1 : 0;
  // Two races both named Corsa, with ids 4 and 9: printing race 9 gives the file part Corsa_9. A
  // name used by one race only gets no suffix.
  const std::string fileName = SafeFileNamePart(nome) + (sameName > 1 ? "_" + std::to_string(id) : std::string());
  const PrintCopy copy = PrizesCopy(nome, fileName);
  ReportRequest request{"ElencoPremiati", copy.pdfTitle, copy.pdfSubject, copy.pdfFile, Sources()};
  const bool printed = m_ctx.reports->Print(this, request);
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
  } else if (m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare elenco premiazioni agli atleti?")) &&
             m_ctx.mailer) {
    const bool everyone = m_ctx.messages->Question(this, QStringLiteral("Invio a tutti gli atleti?"));
    // Everyone means every athlete, in the athletes' view order; otherwise only the winners, in
    // the summary's order.
    const std::string recipients = RecipientsInViewOrder(everyone ? oDbfAtleti : oDbfRiepilogo);
    // oDbfGare is still on the record that SelectRace scoped it to.
    const std::string trofeo = oDbfGare.Text("TROFEO");
    const std::string gara = oDbfGare.Text("NOME");
    const Date data = oDbfGare.DateOf("DATA");
    m_ctx.mailer->InviaMail(PrizesMailSubject(trofeo, gara, data), recipients, "",
                            PrizesMailBody(trofeo, gara, data), closingFile, copy.pdfFile, this);
  }
  // Puts the summary back on its first row after printing and mailing.
  if (m_summaryList->RowCount() > 0) m_summaryList->SetCurrentRow(0);
}

}  // namespace cm
