/*
 * The "Trofei" window: choose a trophy and one of its races, see the men's and women's standings
 * by race or in general plus the clubs' standings, then print, mail or export them. The
 * constructor builds the menus and lists, creates the work tables in its own work folder and opens
 * the archive and work views. Compute is the central step, run at start, on a change of trophy, on
 * switching Generale/Gara and after the rules are edited. It scopes the races and Arrivi to the
 * trophy, detaches the lists, rebuilds every work table through standings.h and reattaches the
 * lists. RaceRowStep only narrows the race lists and sets the captions; m_computedFor and
 * m_raceShown hold the record numbers last handled, so repeated signals for the same row do
 * nothing.
 */
#include "trophies/ttrofei.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "exporting/exportbutton.h"
#include "reporting/pdfpath.h"
#include "archive/settings.h"
#include "mail/mailer.h"
#include "registry/recipients.h"
#include "reporting/printmessages.h"
#include "trophies/regoletrofeo.h"
#include "trophies/standings.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"

namespace cm {

namespace {

// Identifiers are positive: a scope on -1 selects no record.
constexpr long long kNone = -1;

// The check box and the list come back through the out-parameters; the list takes all the box's
// spare height.
QGroupBox* ListGroup(QWidget* parent, const char* name, const QString& title, QCheckBox** check, const char* checkName,
                     ui::DBBrowse** list, const char* listName, ui::Messages* messages) {
  auto* box = new QGroupBox(title, parent);
  box->setObjectName(QString::fromLatin1(name));
  *check = ui::NamedCheckBox(box, checkName, QStringLiteral("Attiva filtri"));
  *list = ui::NamedBrowse(box, listName, messages);
  auto* layout = new QVBoxLayout(box);
  layout->addWidget(*check, 0, Qt::AlignLeft);
  layout->addWidget(*list, 1);
  return box;
}

// A position: empty for an athlete without one (short of the minimum of races).
std::function<QString(const ui::BrowseRow&)> Position() {
  // Any value not above zero shows as empty text rather than a number.
  return [](const ui::BrowseRow& row) {
    const long long p = row.Integer("POSIZIONE");
    return p > 0 ? QString::number(p) : QString();
  };
}

// The columns of both standings lists: position, name, club, category,
// races run (counted, discarded), points, and what only a race has.
enum StandingsColumn {
  // These values are indexes into StandingsColumns, which lists the columns in the same order;
  // ShowColumns hides columns by these indexes, so both must change together.
  kPosColumn, kNameColumn, kClubColumn, kCategoryColumn, kRacesColumn, kCountedColumn, kDiscardedColumn,
  kPointsColumn, kArrivalColumn, kRaceIdColumn, kPrizeColumn
};

// Eleven columns; only the first has a display function, so that missing positions show blank.
std::vector<ui::BrowseColumn> StandingsColumns() {
  const Qt::Alignment center = Qt::AlignCenter;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  // The orders are the window's own ("Ordina"): no sorting by the headers.
  return {{QStringLiteral("Pos."), QStringLiteral("POSIZIONE"), center, false, false, false, 40, Position()},
          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOME_ATLET"), left, false, false, false, 150},
          {QStringLiteral("Gruppo"), QStringLiteral("NOME_GRUPP"), left, false, false, false, 130},
          {QStringLiteral("Categoria"), QStringLiteral("CAT_NOME"), center, false, false, false, 65},
          {QStringLiteral("Gare"), QStringLiteral("GARE"), center, false, false, false, 45},
          {QStringLiteral("Contate"), QStringLiteral("CONTATE"), center, false, false, false, 55},
          {QStringLiteral("Scarti"), QStringLiteral("SCARTI"), left, false, false, false, 140},
          {QStringLiteral("Punteggio"), QStringLiteral("PUNTEGGIO"), center, false, false, false, 65},
          {QStringLiteral("Ordine assoluto arrivo"), QStringLiteral("ORD_ARRIVO"), center, false, false, false, 140},
          {QStringLiteral("ID Gara"), QStringLiteral("ID_GARA"), center, false, false, false, 55},
          {QStringLiteral("Premio"), QStringLiteral("PREMIO_T"), left, false, false, false, 160}};
}

std::vector<ui::BrowseColumn> ClubColumns() {
  const Qt::Alignment center = Qt::AlignCenter;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  return {{QStringLiteral("Pos."), QStringLiteral("POSIZIONE"), center, false, false, false, 40},
          {QStringLiteral("Gruppo"), QStringLiteral("NOME_GRUPP"), left, false, false, false, 220},
          {QStringLiteral("Atleti"), QStringLiteral("ATLETI"), center, false, false, false, 55},
          {QStringLiteral("Gare"), QStringLiteral("GARE"), center, false, false, false, 55},
          {QStringLiteral("Punteggio"), QStringLiteral("PUNTEGGIO"), center, false, false, false, 70}};
}

}  // namespace

// The work views take their archive and paths from m_workFolder, which must therefore be declared
// before them, since members initialize in declaration order. Arrivi gets two views, one per sex,
// each with its own filter and scope.
TTrofei::TTrofei(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      m_workFolder(*ctx.clock),
      oDbfClassificaU(m_workFolder.archive(), m_workFolder.TablePath("ClassificaU"), OpenMode::kExclusive),
      oDbfClassificaD(m_workFolder.archive(), m_workFolder.TablePath("ClassificaD"), OpenMode::kExclusive),
      oDbfGeneraleU(m_workFolder.archive(), m_workFolder.TablePath("tempU1"), OpenMode::kExclusive),
      oDbfGeneraleD(m_workFolder.archive(), m_workFolder.TablePath("tempD1"), OpenMode::kExclusive),
      oDbfTrofei(*ctx.archive, ctx.ArchivePath("Trofei.Dbf")),
      oDbfGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf")),
      oDbfArrivi_U(*ctx.archive, ctx.ArchivePath("Arrivi.Dbf")),
      oDbfArrivi_D(*ctx.archive, ctx.ArchivePath("Arrivi.Dbf")),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf")),
      oDbfGruppiTrofeo(m_workFolder.archive(), m_workFolder.TablePath("GruppiTrofeo"), OpenMode::kExclusive),
      oDbfRegole(m_workFolder.archive(), m_workFolder.TablePath("RegoleTrofeo"), OpenMode::kExclusive),
      m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Trofei"));
  ui::SizeToScreen(this, QSize(1030, 640));

  m_menuBar = new QMenuBar(this);
  m_menuBar->setObjectName(QStringLiteral("menuBar"));
  // The helper makes a named action in a menu; the names let tests and other code find the
  // actions.
  auto action = [this](QMenu* menu, const char* name, const QString& text, bool checkable) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QString::fromLatin1(name));
    a->setCheckable(checkable);
    return a;
  };
  QMenu* standingsMenu = m_menuBar->addMenu(QStringLiteral("Classifica"));
  m_generalAction = action(standingsMenu, "generalAction", QStringLiteral("Generale"), true);
  m_raceAction = action(standingsMenu, "raceAction", QStringLiteral("Gara"), true);
  QMenu* orderMenu = m_menuBar->addMenu(QStringLiteral("Ordina"));
  m_byNameAction = action(orderMenu, "byNameAction", QStringLiteral("Nominativo atleta"), true);
  m_byPointsAction = action(orderMenu, "byPointsAction", QStringLiteral("Punteggio"), true);
  standingsMenu->addSeparator();
  m_trophyRulesAction = action(standingsMenu, "trophyRulesAction", QStringLiteral("Regole del trofeo..."), false);
  QMenu* printMenu = m_menuBar->addMenu(QStringLiteral("Stampa"));
  m_printGeneralAction = action(printMenu, "printGeneralAction", QStringLiteral("Classifica generale"), false);
  m_printRaceAction = action(printMenu, "printRaceAction", QStringLiteral("Classifica gara"), false);
  m_printClubsAction = action(printMenu, "printClubsAction", QStringLiteral("Classifica gruppi"), false);
  // One mark per pair, moving between its two items.
  for (auto [a, b] : {std::pair{m_generalAction, m_raceAction}, std::pair{m_byNameAction, m_byPointsAction}}) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    group->addAction(a);
    group->addAction(b);
  }
  m_exportButton = exporting::NewExportButton(m_menuBar);
  m_menuBar->setCornerWidget(m_exportButton);
  // The window starts in the race view, ordered by name.
  m_raceAction->setChecked(true);
  m_byNameAction->setChecked(true);

  m_trophyGroup = ListGroup(this, "trophyGroup", QStringLiteral("Elenco trofei"), &m_trophyFilterCheck,
                            "trophyFilterCheck", &m_trophyList, "trophyList", ctx.messages);
  m_raceGroup = ListGroup(this, "raceGroup", QStringLiteral("Elenco gare trofeo"), &m_raceFilterCheck,
                          "raceFilterCheck", &m_raceList, "raceList", ctx.messages);
  m_menGroup = ListGroup(this, "menGroup", QStringLiteral("Classifica uomini"), &m_menFilterCheck, "menFilterCheck",
                         &m_menList, "menList", ctx.messages);
  m_womenGroup = ListGroup(this, "womenGroup", QStringLiteral("Classifica donne"), &m_womenFilterCheck,
                           "womenFilterCheck", &m_womenList, "womenList", ctx.messages);
  auto* left = new QSplitter(Qt::Vertical, this);
  left->setObjectName(QStringLiteral("listsSplitter"));
  left->addWidget(m_trophyGroup);
  left->addWidget(m_raceGroup);
  auto* right = new QSplitter(Qt::Vertical, this);
  right->setObjectName(QStringLiteral("standingsSplitter"));
  right->setHandleWidth(8);  // the gripper between the men and the women
  right->addWidget(m_menGroup);
  right->addWidget(m_womenGroup);
  // The clubs' standings beside the athletes', in a tab of their own.
  m_clubGroup = ListGroup(this, "clubGroup", QStringLiteral("Classifica gruppi"), &m_clubFilterCheck,
                          "clubFilterCheck", &m_clubStandingsList, "clubStandingsList", ctx.messages);
  m_clubStandingsList->setAccessibleName(QStringLiteral("Classifica gruppi"));
  m_standingsTabs = new QTabWidget(this);
  m_standingsTabs->setObjectName(QStringLiteral("standingsTabs"));
  m_standingsTabs->addTab(right, QStringLiteral("Atleti"));
  m_standingsTabs->addTab(m_clubGroup, QStringLiteral("Gruppi"));
  m_rulesNote = new QLabel(this);
  m_rulesNote->setObjectName(QStringLiteral("rulesNote"));
  m_rulesNote->setWordWrap(true);
  auto* standings = new QWidget(this);
  auto* standingsLayout = new QVBoxLayout(standings);
  standingsLayout->setContentsMargins(0, 0, 0, 0);
  standingsLayout->addWidget(m_standingsTabs, 1);
  standingsLayout->addWidget(m_rulesNote);
  m_panels = new QSplitter(Qt::Horizontal, this);
  m_panels->setObjectName(QStringLiteral("panels"));
  m_panels->addWidget(left);
  m_panels->addWidget(standings);
  m_panels->setStretchFactor(0, 2);
  m_panels->setStretchFactor(1, 3);
  // The starting widths add up to the window's 1030.
  m_panels->setSizes({400, 630});
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(m_menuBar);
  layout->addWidget(m_panels, 1);

  // The work tables: made new in this window's work folder. Without them
  // there are no standings, and the user is told why once.
  Status work = m_workFolder.status();
  // Tables are created only in a work folder that opened well.
  if (work.ok())
    work = m_workFolder.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1", "GruppiTrofeo", "RegoleTrofeo"});
  m_workReady = work.ok();
  if (m_workReady) {
    for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
      m_workReady = ui::OpenDataset(*ds, {}, 0, *ctx.messages, this) && m_workReady;
    for (Dataset* ds : {&oDbfGeneraleU, &oDbfGeneraleD})
      m_workReady = ui::OpenDataset(*ds, {GeneraleTag()}, 0, *ctx.messages, this) && m_workReady;
  } else {
    ctx.messages->Alert(this, QStringLiteral("Tabelle di lavoro delle classifiche non disponibili: ") +
                                  QString::fromStdString(work.message()));
  }
  // Failures here are reported but do not touch m_workReady; the lists just show what opened.
  ui::OpenDataset(oDbfTrofei, {{"TROFEO", "TROFEO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfGare, {{"ID_TROFEO", "ID_TROFEO"}}, 0, *ctx.messages, this);
  // By athlete within each trophy: each computation only moves their scope
  // to the chosen trophy, never walking the rest of the season.
  for (auto [ds, sesso] : {std::pair{&oDbfArrivi_U, "M"}, std::pair{&oDbfArrivi_D, "F"}})
    if (ui::OpenDataset(*ds, {TrophyAthleteTag()}, 0, *ctx.messages, this))
      (void)ds->SetFilter(RegisteredFinishers(sesso));
  ui::OpenDataset(oDbfAtleti, {{"NOMINATIVO", "NOMINATIVO"}}, 0, *ctx.messages, this);
  // The clubs' and rules tables open only when the earlier work tables did, and they also count
  // toward m_workReady.
  if (m_workReady)
    for (Dataset* ds : {&oDbfGruppiTrofeo, &oDbfRegole})
      m_workReady = ui::OpenDataset(*ds, {}, 0, *ctx.messages, this) && m_workReady;
  lDesignRep = ctx.values ? ctx.values->LDESIGN : false;

  m_trophyList->SetColumns(
      {{QStringLiteral("ID_Trofeo"), QStringLiteral("ID_TROFEO"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 80},
       {QStringLiteral("Denominazione trofeo"), QStringLiteral("TROFEO"), Qt::AlignLeft | Qt::AlignVCenter, false, false,
        true, 0}});
  m_trophyList->SetDataset(&oDbfTrofei);
  m_trophyList->SetSortMark(1, false);
  m_raceList->SetColumns(
      {{QStringLiteral("Denominazione gara"), QStringLiteral("NOME"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 135},
       {QStringLiteral("Localita"), QStringLiteral("LOCALITA"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 95},
       {QStringLiteral("Data"), QStringLiteral("DATA"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 88},
       {QStringLiteral("ID Gara"), QStringLiteral("ID_GARA"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 55}});
  m_raceList->SetDataset(&oDbfGare);
  m_menList->SetColumns(StandingsColumns());
  m_womenList->SetColumns(StandingsColumns());
  m_clubStandingsList->SetColumns(ClubColumns());

  connect(m_trophyList, &ui::DBBrowse::Change, this, [this] { OnTrophyChanged(); });
  connect(m_raceList, &ui::DBBrowse::Change, this, [this] { OnRaceChanged(); });
  // A filter typed in (or taken away from) the trophy or race list may make
  // another row current without a click.
  for (int c = 0; c < int(m_trophyList->columns().size()); ++c)
    connect(m_trophyList->FilterCell(c), &QLineEdit::editingFinished, this, [this] { TrophyFilterApplied(); });
  for (int c = 0; c < int(m_raceList->columns().size()); ++c)
    connect(m_raceList->FilterCell(c), &QLineEdit::editingFinished, this, [this] { RaceFilterApplied(); });
  connect(m_trophyFilterCheck, &QCheckBox::toggled, this, [this](bool on) {
    m_trophyList->SetFilterRowVisible(on);
    TrophyFilterApplied();
  });
  connect(m_raceFilterCheck, &QCheckBox::toggled, this, [this](bool on) {
    m_raceList->SetFilterRowVisible(on);
    RaceFilterApplied();
  });
  connect(m_menFilterCheck, &QCheckBox::toggled, this, [this](bool on) { m_menList->SetFilterRowVisible(on); });
  connect(m_womenFilterCheck, &QCheckBox::toggled, this, [this](bool on) { m_womenList->SetFilterRowVisible(on); });
  connect(m_clubFilterCheck, &QCheckBox::toggled, this,
          [this](bool on) { m_clubStandingsList->SetFilterRowVisible(on); });
  connect(m_generalAction, &QAction::triggered, this, [this] { OnGeneral(); });
  connect(m_raceAction, &QAction::triggered, this, [this] { OnRace(); });
  connect(m_byNameAction, &QAction::triggered, this, [this] { OnByName(); });
  connect(m_byPointsAction, &QAction::triggered, this, [this] { OnByPoints(); });
  connect(m_printGeneralAction, &QAction::triggered, this, [this] { OnPrintGeneral(); });
  connect(m_printRaceAction, &QAction::triggered, this, [this] { OnPrintRace(); });
  connect(m_printClubsAction, &QAction::triggered, this, [this] { OnPrintClubs(); });
  connect(m_trophyRulesAction, &QAction::triggered, this, [this] { OnTrophyRules(); });
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  // The first Compute runs with whatever trophy row is current when the window opens.
  FormInitialize();
}

TTrofei::~TTrofei() {
  // The lists let go of the views before the views, and then the work
  // folder with the work tables, go.
  for (ui::DBBrowse* list : {m_trophyList, m_raceList, m_menList, m_womenList, m_clubStandingsList})
    list->SetDataset(nullptr);
}

bool TTrofei::IsGeneral() const { return m_generalAction->isChecked(); }
bool TTrofei::ByName() const { return m_byNameAction->isChecked(); }

// RecNo 0 means no current record. The row count covers a trophy list filtered down to no rows
// while the view still sits on a record.
bool TTrofei::HasTrophy() const {
  return oDbfTrofei.IsOpen() && oDbfTrofei.RecNo() != 0 && m_trophyList->RowCount() > 0;
}

bool TTrofei::HasRace() const { return oDbfGare.IsOpen() && oDbfGare.RecNo() != 0 && m_raceList->RowCount() > 0; }

// Gives 0 without a trophy, while Compute uses kNone for scoping.
long long TTrofei::TrophyId() const { return HasTrophy() ? oDbfTrofei.Integer("ID_TROFEO") : 0; }

void TTrofei::FormInitialize() {
  m_trophyList->setFocus();
  Compute();
}

void TTrofei::Compute() {
  const bool haveTrophy = HasTrophy();
  // kNone scopes everything to no record, so without a trophy the race list and both Arrivi views
  // are empty.
  const long long trofeo = haveTrophy ? oDbfTrofei.Integer("ID_TROFEO") : kNone;
  // Recorded before any rebuild, so change signals fired during the rebuild see the trophy as
  // already handled.
  m_computedFor = haveTrophy ? oDbfTrofei.RecNo() : 0;

  // The trophy's races, in record order.
  if (oDbfGare.IsOpen()) (void)oDbfGare.SetScope(Value(trofeo));
  m_raceList->Refresh();
  // The two views of Arrivi the templates may read: the trophy's
  // qualifying records of each sex.
  for (Dataset* ds : {&oDbfArrivi_U, &oDbfArrivi_D})
    if (ds->IsOpen()) (void)ds->SetScope(Value(trofeo));

  // The standings lists let go of the work tables while they are rebuilt;
  // any filter typed under them goes with the old content.
  for (ui::DBBrowse* list : {m_menList, m_womenList, m_clubStandingsList}) {
    list->SetFilterRowVisible(false);
    list->SetDataset(nullptr);
  }
  // The trophy's rules and the names of races and clubs, as they are now.
  m_rules = haveTrophy ? ReadTrophyRules(Settings(m_ctx.ProgramPath("Corrimeta.Ini")), trofeo) : TrophyRules{};
  StandingsNames names;
  if (!ReadStandingsNames(*m_ctx.archive, m_ctx.ArchivePath("ElencoGare.Dbf"), m_ctx.ArchivePath("Gruppi.dbf"), &names)
           .ok())
    names = StandingsNames{};  // categories named by sex and bound, no clubs: the standings themselves stand
  if (m_workReady) {
    const std::string arrivi = m_ctx.ArchivePath("Arrivi.Dbf");
    // Each step runs only while the previous one succeeded. The clubs must come after both sexes,
    // since they read the finished race tables. On failure an alert is shown, but the lists are
    // still reattached below.
    Status st = haveTrophy ? BuildStandings(oDbfClassificaU, oDbfGeneraleU, arrivi, "M", trofeo, m_rules, &names)
                           : ClearStandings(oDbfClassificaU, oDbfGeneraleU);
    if (st.ok())
      st = haveTrophy ? BuildStandings(oDbfClassificaD, oDbfGeneraleD, arrivi, "F", trofeo, m_rules, &names)
                      : ClearStandings(oDbfClassificaD, oDbfGeneraleD);
    if (st.ok())
      st = haveTrophy ? BuildClubStandings(oDbfGruppiTrofeo, oDbfClassificaU, oDbfClassificaD, m_rules, &names)
                      : ClearClubStandings(oDbfGruppiTrofeo);
    if (st.ok()) st = WriteRulesRecord(oDbfRegole, m_rules);
    if (!st.ok())
      m_ctx.messages->Alert(this, QStringLiteral("Classifica non calcolata: ") + QString::fromStdString(st.message()));
    // Rebuild leaves the race tables ordered by ID_ATLETA, so the chosen order is set again.
    const std::string order = StandingsOrder(IsGeneral(), ByName());
    for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
      if (ds->IsOpen()) (void)ds->SetOrder(order);
  }

  const bool general = IsGeneral();
  m_menList->SetDataset(general ? &oDbfGeneraleU : &oDbfClassificaU);
  m_womenList->SetDataset(general ? &oDbfGeneraleD : &oDbfClassificaD);
  // The clubs' list gets no view when GruppiTrofeo is not open.
  m_clubStandingsList->SetDataset(oDbfGruppiTrofeo.IsOpen() ? &oDbfGruppiTrofeo : nullptr);
  ShowColumns(general);
  m_rulesNote->setText(QString::fromStdString(StandingsRulesNote(m_rules)));
  // This runs once the lists hold their views, so the race narrowing and captions apply to the new
  // content.
  RaceRowStep();
  // Filter rows hidden before the rebuild come back as the check boxes say.
  m_menList->SetFilterRowVisible(m_menFilterCheck->isChecked());
  m_womenList->SetFilterRowVisible(m_womenFilterCheck->isChecked());
  m_clubStandingsList->SetFilterRowVisible(m_clubFilterCheck->isChecked());
  for (ui::DBBrowse* list : {m_menList, m_womenList, m_clubStandingsList}) {
    list->Redraw();
    if (list->RowCount() > 0) list->SetCurrentRow(0);
  }
}

void TTrofei::ShowColumns(bool general) {
  // bestResults above 0 is the only case where results can be discarded.
  const bool bestOnly = m_rules.bestResults > 0;
  for (ui::DBBrowse* list : {m_menList, m_womenList}) {
    for (int c : {kArrivalColumn, kRaceIdColumn, kPrizeColumn}) list->SetColumnHidden(c, general);
    list->SetColumnHidden(kRacesColumn, !general);
    // Contate and Scarti show only in general and only with bestResults; with bestResults 0 the
    // general view shows Gare alone.
    for (int c : {kCountedColumn, kDiscardedColumn}) list->SetColumnHidden(c, !general || !bestOnly);
  }
}

void TTrofei::RaceRowStep() {
  const bool hasRace = HasRace();
  // No race gives 0, and as identifiers are positive the ID_GARA = 0 filter then shows no record.
  const long long gara = hasRace ? oDbfGare.Integer("ID_GARA") : 0;
  const std::string nome = hasRace ? oDbfGare.Text("NOME") : std::string();
  const std::string trofeo = HasTrophy() ? oDbfTrofei.Text("TROFEO") : std::string();
  // Recorded here so later change signals for this race row are ignored.
  m_raceShown = hasRace ? oDbfGare.RecNo() : 0;
  const bool general = IsGeneral();
  if (general) {
    // The lists show the totals; the race print takes every race.
    for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
      if (ds->IsOpen()) ds->ClearFilter();
  } else {
    const auto race = Expr::Compare("ID_GARA", Expr::Op::kEq, Value(gara));
    // The narrowing is a base filter on the lists, beneath any filter the user types.
    m_menList->SetBaseFilter(race);
    m_womenList->SetBaseFilter(race);
  }
  m_menGroup->setTitle(QString::fromStdString(MenCaption(trofeo, general, nome)));
  m_womenGroup->setTitle(QString::fromStdString(WomenCaption(trofeo, general, nome)));
}

void TTrofei::OnTrophyChanged() {
  // A click on another cell of the same row is no change of trophy.
  if (HasTrophy() && oDbfTrofei.RecNo() == m_computedFor) return;
  Compute();
}

void TTrofei::OnRaceChanged() {
  if (HasRace() && oDbfGare.RecNo() == m_raceShown) return;
  RaceRowStep();
}

void TTrofei::TrophyFilterApplied() {
  // An emptied list counts as recno 0; a filter hiding every trophy therefore differs from the
  // last trophy and clears the standings.
  if ((HasTrophy() ? oDbfTrofei.RecNo() : 0) != m_computedFor) Compute();
}

void TTrofei::RaceFilterApplied() {
  if ((HasRace() ? oDbfGare.RecNo() : 0) != m_raceShown) RaceRowStep();
}

void TTrofei::OnGeneral() {
  // Both marks are set by hand before Compute, which reads them to choose which tables the lists
  // show.
  m_generalAction->setChecked(true);
  m_raceAction->setChecked(false);
  Compute();
}

void TTrofei::OnRace() {
  m_raceAction->setChecked(true);
  m_generalAction->setChecked(false);
  Compute();
}

void TTrofei::OnByName() {
  m_byNameAction->setChecked(true);
  m_byPointsAction->setChecked(false);
  // Only the order changes; the standings are not recomputed.
  for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
    if (ds->IsOpen()) (void)ds->SetOrder("NOME_ATLETA");
  ShowReordered();
}

void TTrofei::OnByPoints() {
  m_byPointsAction->setChecked(true);
  m_byNameAction->setChecked(false);
  for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
    if (ds->IsOpen()) (void)ds->SetOrder("PUNTEGGIO");
  ShowReordered();
}

void TTrofei::ShowReordered() {
  // The general standings are always by total: only the race lists move,
  // each shown again from its first row.
  if (IsGeneral()) return;
  for (ui::DBBrowse* list : {m_menList, m_womenList}) {
    list->Refresh();
    if (list->RowCount() > 0) list->SetCurrentRow(0);
  }
}

void TTrofei::OnPrintGeneral() { PrintStandings(Print::kGeneral); }
void TTrofei::OnPrintRace() { PrintStandings(Print::kRace); }
void TTrofei::OnPrintClubs() { PrintStandings(Print::kClubs); }

void TTrofei::OnTrophyRules() {
  if (!HasTrophy()) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun trofeo selezionato"));
    return;
  }
  // The title is shown in its "Trofeo ..." form; only an accepted dialog triggers a new Compute.
  RegoleTrofeo dlg(m_ctx, TrophyId(), QString::fromStdString(TrophyTitle(oDbfTrofei.Text("TROFEO"))), this);
  if (dlg.exec() == QDialog::Accepted) Compute();
}

std::vector<ReportSource> TTrofei::Sources() {
  // Every view of the window goes to the report, so any template can read any of them.
  return ReportSources({&oDbfClassificaU, &oDbfClassificaD, &oDbfGeneraleU, &oDbfGeneraleD, &oDbfTrofei, &oDbfGare,
                        &oDbfArrivi_U, &oDbfArrivi_D, &oDbfAtleti, &oDbfGruppiTrofeo, &oDbfRegole});
}

void TTrofei::PrintStandings(Print kind) {
  // What the template will print decides, not the lists on screen: the
  // general print reads the totals, the race print the race tables (every
  // race of the trophy while "Generale" is marked), the clubs' print the
  // clubs' standings.
  const bool general = kind == Print::kGeneral;
  const bool clubs = kind == Print::kClubs;
  Dataset& men = clubs ? oDbfGruppiTrofeo : general ? oDbfGeneraleU : oDbfClassificaU;
  Dataset& women = clubs ? oDbfGruppiTrofeo : general ? oDbfGeneraleD : oDbfClassificaD;
  const uint32_t menRows = men.IsOpen() ? men.Count() : 0;
  // For the clubs both names point to one table, so its rows are counted once.
  const uint32_t womenRows = clubs ? 0 : women.IsOpen() ? women.Count() : 0;
  if (menRows == 0 && womenRows == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  // Without a report service the print stops without a message.
  if (!m_ctx.reports) return;
  if (m_ctx.values && !clubs) {
    // These flags tell the template which sex sections have rows.
    m_ctx.values->LUOMINI = menRows > 0;
    m_ctx.values->LDONNE = womenRows > 0;
  }
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  // The clubs' standings are trophy-wide, as the general ones: their mail
  // closes as the general standings' does.
  const std::string closingFile =
      settings.ReadText("FILES", kind == Print::kRace ? "cFileBottomClassificaGara" : "cFileBottomClassificaGen", "");
  // The template may move these views; they are put back after printing, and the lists are
  // refreshed to match.
  const Dataset::SavedState savedMen = men.SaveState();
  const Dataset::SavedState savedWomen = women.SaveState();
  const Dataset::SavedState savedTrofei = oDbfTrofei.SaveState();
  const std::string trofeo = HasTrophy() ? oDbfTrofei.Text("TROFEO") : std::string();
  const long long gara = HasRace() ? oDbfGare.Integer("ID_GARA") : 0;
  const PrintCopy copy = clubs     ? ClubStandingsCopy(TrophyId(), trofeo)
                         : general ? GeneralStandingsCopy(TrophyId(), trofeo)
                                   : RaceStandingsCopy(gara, trofeo);
  const char* templateName = clubs ? "ClassificaGruppi" : general ? "ClassificaGenerale" : "ClassificaGara";
  ReportRequest request{templateName, copy.pdfTitle, copy.pdfSubject, copy.pdfFile, Sources()};
  const bool printed = m_ctx.reports->Print(this, request);
  men.RestoreState(savedMen);
  women.RestoreState(savedWomen);
  oDbfTrofei.RestoreState(savedTrofei);
  for (ui::DBBrowse* list : {m_menList, m_womenList, m_clubStandingsList}) list->Refresh();
  // A print that fails skips the mail question.
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
    return;
  }
  // The question is asked first; a missing mailer ends the print without sending.
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare la classifica agli atleti?")) || !m_ctx.mailer)
    return;
  // The subject names the trophy as the current race carries it; a trophy
  // without races has only its own name.
  std::string subjectTrophy = HasRace() ? oDbfGare.Text("TROFEO") : std::string();
  // A race whose trophy text is blank falls back to the chosen trophy's name.
  if (TrimmedText(subjectTrophy).empty()) subjectTrophy = trofeo;
  const Date today = m_ctx.clock->Today();
  // Recipients come from Atleti in that view's order, and the PDF copy just printed is attached.
  m_ctx.mailer->InviaMail(StandingsMailSubject(subjectTrophy, today), RecipientsInViewOrder(oDbfAtleti), "",
                          StandingsMailBody(subjectTrophy, today), closingFile, copy.pdfFile, this);
}

void TTrofei::OnExport() {
  // Reads the current record directly and not through HasTrophy, so a trophy list filtered down to
  // no rows still names the file after the record the view sits on.
  const std::string trofeo = oDbfTrofei.IsOpen() && oDbfTrofei.RecNo() != 0 ? oDbfTrofei.Text("TROFEO") : std::string();
  const QString name = QString::fromStdString(SafeFileNamePart(TrimmedText(trofeo)));
  if (m_standingsTabs->currentWidget() == m_clubGroup) {
    exporting::ExportLists(this, m_ctx, {{QStringLiteral("Gruppi"), m_clubStandingsList}},
                           QStringLiteral("Classifica gruppi %1").arg(name).trimmed());
    return;
  }
  // The Atleti tab exports both sexes together, each list given "M" or "F" and the title "Sesso".
  exporting::ExportLists(this, m_ctx,
                         {{QStringLiteral("Uomini"), m_menList, QStringLiteral("M")},
                          {QStringLiteral("Donne"), m_womenList, QStringLiteral("F")}},
                         QStringLiteral("Classifica %1").arg(name).trimmed(), QStringLiteral("Sesso"));
}

}  // namespace cm
