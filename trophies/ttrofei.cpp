#include "trophies/ttrofei.h"

#include <QAction>
#include <QActionGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>

#include "exporting/exportbutton.h"
#include "reporting/pdfpath.h"
#include "archive/settings.h"
#include "mail/mailer.h"
#include "registry/recipients.h"
#include "reporting/printmessages.h"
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

// The text of a field without the blanks around it.
std::function<QString(const ui::BrowseRow&)> Trimmed(const char* field) {
  return [field](const ui::BrowseRow& row) { return QString::fromStdString(row.Text(field)).trimmed(); };
}

std::vector<ui::BrowseColumn> StandingsColumns() {
  const Qt::Alignment center = Qt::AlignCenter;
  const Qt::Alignment left = Qt::AlignLeft | Qt::AlignVCenter;
  // The orders are the window's own ("Ordina"): no sorting by the headers.
  return {{QStringLiteral("Ordine assoluto arrivo"), QStringLiteral("ORD_ARRIVO"), center, false, false, false, 140},
          {QStringLiteral("Nominativo atleta"), QStringLiteral("NOME_ATLET"), left, false, false, false, 150},
          {QStringLiteral("Punteggio"), QStringLiteral("PUNTEGGIO"), center, false, false, false, 65},
          {QStringLiteral("Categoria"), QStringLiteral("CATEGORIA"), center, false, false, false, 65,
           Trimmed("CATEGORIA")},
          {QStringLiteral("ID Gara"), QStringLiteral("ID_GARA"), center, false, false, false, 55},
          {QStringLiteral("Premio"), QStringLiteral("PREMIO"), left, false, false, false, 110, Trimmed("PREMIO")}};
}

// The columns the general standings hide: order of arrival, race, prize.
constexpr int kRaceOnlyColumns[] = {0, 4, 5};

}  // namespace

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
      m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Trofei"));
  ui::SizeToScreen(this, QSize(1030, 640));

  m_menuBar = new QMenuBar(this);
  m_menuBar->setObjectName(QStringLiteral("menuBar"));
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
  QMenu* printMenu = m_menuBar->addMenu(QStringLiteral("Stampa"));
  m_printGeneralAction = action(printMenu, "printGeneralAction", QStringLiteral("Classifica generale"), false);
  m_printRaceAction = action(printMenu, "printRaceAction", QStringLiteral("Classifica gara"), false);
  // One mark per pair, moving between its two items.
  for (auto [a, b] : {std::pair{m_generalAction, m_raceAction}, std::pair{m_byNameAction, m_byPointsAction}}) {
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    group->addAction(a);
    group->addAction(b);
  }
  m_exportButton = exporting::NewExportButton(m_menuBar);
  m_menuBar->setCornerWidget(m_exportButton);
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
  m_panels = new QSplitter(Qt::Horizontal, this);
  m_panels->setObjectName(QStringLiteral("panels"));
  m_panels->addWidget(left);
  m_panels->addWidget(right);
  m_panels->setStretchFactor(0, 2);
  m_panels->setStretchFactor(1, 3);
  m_panels->setSizes({400, 630});
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(m_menuBar);
  layout->addWidget(m_panels, 1);

  // The work tables: made new in this window's work folder. Without them
  // there are no standings, and the user is told why once.
  Status work = m_workFolder.status();
  if (work.ok())
    work = m_workFolder.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1"});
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
  ui::OpenDataset(oDbfTrofei, {{"TROFEO", "TROFEO"}}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfGare, {{"ID_TROFEO", "ID_TROFEO"}}, 0, *ctx.messages, this);
  // By athlete within each trophy: each computation only moves their scope
  // to the chosen trophy, never walking the rest of the season.
  for (auto [ds, sesso] : {std::pair{&oDbfArrivi_U, "M"}, std::pair{&oDbfArrivi_D, "F"}})
    if (ui::OpenDataset(*ds, {TrophyAthleteTag()}, 0, *ctx.messages, this))
      (void)ds->SetFilter(RegisteredFinishers(sesso));
  ui::OpenDataset(oDbfAtleti, {{"NOMINATIVO", "NOMINATIVO"}}, 0, *ctx.messages, this);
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
  connect(m_generalAction, &QAction::triggered, this, [this] { OnGeneral(); });
  connect(m_raceAction, &QAction::triggered, this, [this] { OnRace(); });
  connect(m_byNameAction, &QAction::triggered, this, [this] { OnByName(); });
  connect(m_byPointsAction, &QAction::triggered, this, [this] { OnByPoints(); });
  connect(m_printGeneralAction, &QAction::triggered, this, [this] { OnPrintGeneral(); });
  connect(m_printRaceAction, &QAction::triggered, this, [this] { OnPrintRace(); });
  connect(m_exportButton, &QPushButton::clicked, this, [this] { OnExport(); });
  FormInitialize();
}

TTrofei::~TTrofei() {
  // The lists let go of the views before the views, and then the work
  // folder with the work tables, go.
  for (ui::DBBrowse* list : {m_trophyList, m_raceList, m_menList, m_womenList}) list->SetDataset(nullptr);
}

bool TTrofei::IsGeneral() const { return m_generalAction->isChecked(); }
bool TTrofei::ByName() const { return m_byNameAction->isChecked(); }

bool TTrofei::HasTrophy() const {
  return oDbfTrofei.IsOpen() && oDbfTrofei.RecNo() != 0 && m_trophyList->RowCount() > 0;
}

bool TTrofei::HasRace() const { return oDbfGare.IsOpen() && oDbfGare.RecNo() != 0 && m_raceList->RowCount() > 0; }

long long TTrofei::TrophyId() const { return HasTrophy() ? oDbfTrofei.Integer("ID_TROFEO") : 0; }

void TTrofei::FormInitialize() {
  m_trophyList->setFocus();
  Compute();
}

void TTrofei::Compute() {
  const bool haveTrophy = HasTrophy();
  const long long trofeo = haveTrophy ? oDbfTrofei.Integer("ID_TROFEO") : kNone;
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
  for (ui::DBBrowse* list : {m_menList, m_womenList}) {
    list->SetFilterRowVisible(false);
    list->SetDataset(nullptr);
  }
  if (m_workReady) {
    const std::string arrivi = m_ctx.ArchivePath("Arrivi.Dbf");
    Status st = haveTrophy ? BuildStandings(oDbfClassificaU, oDbfGeneraleU, arrivi, "M", trofeo)
                           : ClearStandings(oDbfClassificaU, oDbfGeneraleU);
    if (st.ok())
      st = haveTrophy ? BuildStandings(oDbfClassificaD, oDbfGeneraleD, arrivi, "F", trofeo)
                      : ClearStandings(oDbfClassificaD, oDbfGeneraleD);
    if (!st.ok())
      m_ctx.messages->Alert(this, QStringLiteral("Classifica non calcolata: ") + QString::fromStdString(st.message()));
    const std::string order = StandingsOrder(IsGeneral(), ByName());
    for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
      if (ds->IsOpen()) (void)ds->SetOrder(order);
  }

  const bool general = IsGeneral();
  m_menList->SetDataset(general ? &oDbfGeneraleU : &oDbfClassificaU);
  m_womenList->SetDataset(general ? &oDbfGeneraleD : &oDbfClassificaD);
  for (ui::DBBrowse* list : {m_menList, m_womenList})
    for (int c : kRaceOnlyColumns) list->SetColumnHidden(c, general);
  RaceRowStep();
  m_menList->SetFilterRowVisible(m_menFilterCheck->isChecked());
  m_womenList->SetFilterRowVisible(m_womenFilterCheck->isChecked());
  for (ui::DBBrowse* list : {m_menList, m_womenList}) {
    list->Redraw();
    if (list->RowCount() > 0) list->SetCurrentRow(0);
  }
}

void TTrofei::RaceRowStep() {
  const bool hasRace = HasRace();
  const long long gara = hasRace ? oDbfGare.Integer("ID_GARA") : 0;
  const std::string nome = hasRace ? oDbfGare.Text("NOME") : std::string();
  const std::string trofeo = HasTrophy() ? oDbfTrofei.Text("TROFEO") : std::string();
  m_raceShown = hasRace ? oDbfGare.RecNo() : 0;
  const bool general = IsGeneral();
  if (general) {
    // The lists show the totals; the race print takes every race.
    for (Dataset* ds : {&oDbfClassificaU, &oDbfClassificaD})
      if (ds->IsOpen()) ds->ClearFilter();
  } else {
    const auto race = Expr::Compare("ID_GARA", Expr::Op::kEq, Value(gara));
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
  if ((HasTrophy() ? oDbfTrofei.RecNo() : 0) != m_computedFor) Compute();
}

void TTrofei::RaceFilterApplied() {
  if ((HasRace() ? oDbfGare.RecNo() : 0) != m_raceShown) RaceRowStep();
}

void TTrofei::OnGeneral() {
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

void TTrofei::OnPrintGeneral() { PrintStandings(true); }
void TTrofei::OnPrintRace() { PrintStandings(false); }

std::vector<ReportSource> TTrofei::Sources() {
  return ReportSources({&oDbfClassificaU, &oDbfClassificaD, &oDbfGeneraleU, &oDbfGeneraleD, &oDbfTrofei, &oDbfGare,
                        &oDbfArrivi_U, &oDbfArrivi_D, &oDbfAtleti});
}

void TTrofei::PrintStandings(bool general) {
  // What the template will print decides, not the lists on screen: the
  // general print reads the totals, the race print the race tables (every
  // race of the trophy while "Generale" is marked).
  Dataset& men = general ? oDbfGeneraleU : oDbfClassificaU;
  Dataset& women = general ? oDbfGeneraleD : oDbfClassificaD;
  const uint32_t menRows = men.IsOpen() ? men.Count() : 0;
  const uint32_t womenRows = women.IsOpen() ? women.Count() : 0;
  if (menRows == 0 && womenRows == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare per la gara selezionata"));
    return;
  }
  if (!m_ctx.reports) return;
  if (m_ctx.values) {
    m_ctx.values->LUOMINI = menRows > 0;
    m_ctx.values->LDONNE = womenRows > 0;
  }
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const std::string closingFile =
      settings.ReadText("FILES", general ? "cFileBottomClassificaGen" : "cFileBottomClassificaGara", "");
  const Dataset::SavedState savedMen = men.SaveState();
  const Dataset::SavedState savedWomen = women.SaveState();
  const Dataset::SavedState savedTrofei = oDbfTrofei.SaveState();
  const std::string trofeo = HasTrophy() ? oDbfTrofei.Text("TROFEO") : std::string();
  const long long gara = HasRace() ? oDbfGare.Integer("ID_GARA") : 0;
  const PrintCopy copy = general ? GeneralStandingsCopy(TrophyId(), trofeo) : RaceStandingsCopy(gara, trofeo);
  ReportRequest request{general ? "ClassificaGenerale" : "ClassificaGara", copy.pdfTitle, copy.pdfSubject,
                        copy.pdfFile, Sources()};
  const bool printed = m_ctx.reports->Print(this, request);
  men.RestoreState(savedMen);
  women.RestoreState(savedWomen);
  oDbfTrofei.RestoreState(savedTrofei);
  for (ui::DBBrowse* list : {m_menList, m_womenList}) list->Refresh();
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare la classifica agli atleti?")) || !m_ctx.mailer)
    return;
  // The subject names the trophy as the current race carries it; a trophy
  // without races has only its own name.
  std::string subjectTrophy = HasRace() ? oDbfGare.Text("TROFEO") : std::string();
  if (TrimmedText(subjectTrophy).empty()) subjectTrophy = trofeo;
  const Date today = m_ctx.clock->Today();
  m_ctx.mailer->InviaMail(StandingsMailSubject(subjectTrophy, today), RecipientsInViewOrder(oDbfAtleti), "",
                          StandingsMailBody(subjectTrophy, today), closingFile, copy.pdfFile, this);
}

void TTrofei::OnExport() {
  const std::string trofeo = oDbfTrofei.IsOpen() && oDbfTrofei.RecNo() != 0 ? oDbfTrofei.Text("TROFEO") : std::string();
  exporting::ExportLists(this, m_ctx, {{QStringLiteral("Uomini"), m_menList}, {QStringLiteral("Donne"), m_womenList}},
                         QStringLiteral("Classifica %1").arg(QString::fromStdString(SafeFileNamePart(trofeo))).trimmed());
}

}  // namespace cm
