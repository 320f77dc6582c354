/*
 * Shows the races of ElencoGare.Dbf in a browse, with a toolbar for standings, trophies, race
 * types and printing the calendar or a race flyer. Each change of the current race (selection,
 * filter row, either check box, return from the editor) ends in SyncRoute, which copies the race's
 * PERCORSO into the shared values. The print actions save the dataset's state, run a report over
 * races and athletes, then restore the state. After a successful print they may offer to mail the
 * PDF to all athletes through the shared Mailer.
 */
#include "races/elencogare.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "archive/settings.h"
#include "mail/mailer.h"
#include "races/gara.h"
#include "races/raceprint.h"
#include "races/tipogara.h"
#include "registry/recipients.h"
#include "reporting/reportengine.h"
#include "ui/dbbrowse.h"
#include "ui/windowsize.h"
#include "ui/messages.h"
#include "ui/opening.h"
#include "ui/widgets.h"
#include "ui/windowregistry.h"

namespace cm {

namespace {

// The button is owned by the bar. Its object name allows lookup by name, and its icon is loaded
// from resources as ":/icons/<icon>.png".
QToolButton* ToolButton(QToolBar* bar, const char* name, const QString& text, const QString& icon) {
  auto* b = new QToolButton(bar);
  b->setObjectName(QString::fromLatin1(name));
  b->setText(text);
  b->setIcon(QIcon(QStringLiteral(":/icons/%1.png").arg(icon)));
  b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  b->setAutoRaise(true);
  bar->addWidget(b);
  return b;
}

// Races of today and later: "DATA > DATE() .or. DATA = DATE()". A race
// without a date is neither.
std::shared_ptr<const Expr> RacesToRun() {
  // The two comparisons together mean "on or after today".
  return Expr::Or(Expr::CompareToday("DATA", Expr::Op::kGt), Expr::CompareToday("DATA", Expr::Op::kEq));
}

}  // namespace

ElencoGare::ElencoGare(ui::AppContext& ctx, QWidget* parent)
    : QDialog(parent),
      oDbfElencoGare(*ctx.archive, ctx.ArchivePath("ElencoGare.Dbf"), OpenMode::kStandard, true),
      oDbfAtleti(*ctx.archive, ctx.ArchivePath("Atleti.dbf"), OpenMode::kStandard, true),
      m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Elenco Gare"));
  ui::SizeToScreen(this, QSize(950, 590));

  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(QStringLiteral("toolBar"));
  m_toolBar->setIconSize(QSize(16, 16));
  m_standingsButton = ToolButton(m_toolBar, "standingsButton", QStringLiteral("Classifiche"), QStringLiteral("Classifiche"));
  m_toolBar->addSeparator();
  m_trophiesButton = ToolButton(m_toolBar, "trophiesButton", QStringLiteral("Elenco trofei"), QStringLiteral("Trofei"));
  m_toolBar->addSeparator();
  m_raceTypesButton = ToolButton(m_toolBar, "raceTypesButton", QStringLiteral("Elenco tipi gare"), QStringLiteral("TipoGara"));
  m_toolBar->addSeparator();
  m_calendarButton = ToolButton(m_toolBar, "calendarButton", QStringLiteral("Stampa calendario"), QStringLiteral("Calendario"));
  m_toolBar->addSeparator();
  m_flyerButton = ToolButton(m_toolBar, "flyerButton", QStringLiteral("Stampa volantino"), QStringLiteral("Volantino"));

  m_filterCheck = ui::NamedCheckBox(this, "filterCheck", QStringLiteral("Attiva filtri"));
  m_toRunCheck = ui::NamedCheckBox(this, "toRunCheck", QStringLiteral("Solo gare da correre"));
  m_raceList = ui::NamedBrowse(this, "raceList", ctx.messages);
  m_raceList->setAccessibleName(QStringLiteral("Elenco gare"));

  auto* checks = new QHBoxLayout;
  checks->addWidget(m_filterCheck);
  checks->addSpacing(20);
  checks->addWidget(m_toRunCheck);
  checks->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->setMenuBar(m_toolBar);
  layout->addLayout(checks);
  layout->addWidget(m_raceList, 1);

  ui::OpenDataset(oDbfElencoGare, {}, 0, *ctx.messages, this);
  ui::OpenDataset(oDbfAtleti, {}, 0, *ctx.messages, this);
  // Without shared values, design mode stays off.
  lDesignRep = ctx.values ? ctx.values->LDESIGN : false;

  m_raceList->SetColumns(
      {{QStringLiteral("ID Gara"), QStringLiteral("ID_GARA"), Qt::AlignRight | Qt::AlignVCenter, true, false, true},
       {QStringLiteral("Denominazione Gara"), QStringLiteral("NOME"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 250},
       {QStringLiteral("Denominazione Trofeo"), QStringLiteral("TROFEO"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 220},
       {QStringLiteral("Località"), QStringLiteral("LOCALITA"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true, 170},
       {QStringLiteral("Lunghezza"), QStringLiteral("LUNGHEZZA"), Qt::AlignRight | Qt::AlignVCenter, false, false, true, 90},
       {QStringLiteral("Data"), QStringLiteral("DATA"), Qt::AlignLeft | Qt::AlignVCenter, false, false, true}});
  m_raceList->SetDataset(&oDbfElencoGare);
  // Marked as sorted by date although the list is in record order: the
  // first click on "Data" sorts by date descending.
  m_raceList->SetSortMark(5, false);
  m_raceList->SetHint(QStringLiteral("Info"), QStringLiteral("Doppio click per creare o selezionare la gara"));

  connect(m_raceList, &ui::DBBrowse::DblClick, this, [this] { OnOpenRace(); });
  connect(m_raceList, &ui::DBBrowse::Change, this, [this] { OnRaceChanged(); });
  // A filter typed in the filter row may change the current race too.
  for (int c = 0; c < int(m_raceList->columns().size()); ++c)
    if (QLineEdit* cell = m_raceList->FilterCell(c)) connect(cell, &QLineEdit::editingFinished, this, [this] { SyncRoute(); });
  connect(m_filterCheck, &QCheckBox::toggled, this, [this] { OnFilterToggled(); });
  connect(m_toRunCheck, &QCheckBox::toggled, this, [this] { OnToRunToggled(); });
  connect(m_standingsButton, &QToolButton::clicked, this, [this] { OnStandings(); });
  connect(m_trophiesButton, &QToolButton::clicked, this, [this] { OnTrophies(); });
  connect(m_raceTypesButton, &QToolButton::clicked, this, [this] { OnRaceTypes(); });
  connect(m_calendarButton, &QToolButton::clicked, this, [this] { OnPrintCalendar(); });
  connect(m_flyerButton, &QToolButton::clicked, this, [this] { OnPrintFlyer(); });
  SyncRoute();
}

// Members are destroyed before QDialog deletes its children, so the browse would otherwise still
// point at the dead dataset.
ElencoGare::~ElencoGare() { m_raceList->SetDataset(nullptr); }

void ElencoGare::SyncRoute() {
  // The current record's text; without shared values nothing is written.
  if (m_ctx.values) m_ctx.values->IPERCORSO = oDbfElencoGare.Text("PERCORSO");
}

void ElencoGare::OnRaceChanged() { SyncRoute(); }

void ElencoGare::OnOpenRace() {
  SyncRoute();
  {
    // The braces end the editor before the list is refreshed, and the route is then read for
    // whichever record is current.
    Gara editor(m_ctx, oDbfElencoGare, m_raceList->RowCount(), this);
    editor.exec();
  }
  m_raceList->Refresh();
  SyncRoute();
}

void ElencoGare::OnFilterToggled() {
  m_raceList->SetFilterRowVisible(m_filterCheck->isChecked());
  SyncRoute();
}

void ElencoGare::OnToRunToggled() {
  // The date filter is the list's own; what is typed in the filter row
  // stays and applies on top of it.
  m_raceList->SetBaseFilter(m_toRunCheck->isChecked() ? RacesToRun() : nullptr);
  SyncRoute();
}

// The trophy windows belong to the trophies' room: the shell opens them.
void ElencoGare::OnStandings() { ui::OpenWindow("TTrofei", m_ctx, this); }

void ElencoGare::OnTrophies() { ui::OpenWindow("GestioneTrofei", m_ctx, this); }

void ElencoGare::OnRaceTypes() {
  TipoGara dlg(m_ctx, this);
  dlg.exec();
}

void ElencoGare::OnPrintCalendar() {
  if (m_raceList->RowCount() == 0) {
    m_ctx.messages->Info(this, QStringLiteral("Nessun dato da stampare"));
    return;
  }
  // Without a report engine nothing happens and no message is shown.
  if (!m_ctx.reports) return;
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const std::string closingFile = settings.ReadText("FILES", "cFileBottomCalendario", "");
  // The template finds the races as the list shows them: its order, the
  // date filter and the filter row.
  const Dataset::SavedState saved = oDbfElencoGare.SaveState();
  const PrintCopy copy = CalendarCopy();
  ReportRequest request{"CalendarioGare", copy.pdfTitle, copy.pdfSubject, copy.pdfFile,
                        ReportSources({&oDbfElencoGare, &oDbfAtleti})};
  const bool printed = m_ctx.reports->Print(this, request);
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
  } else if (m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare il calendario agli atleti?")) && m_ctx.mailer) {
    const Date today = m_ctx.clock->Today();
    m_ctx.mailer->InviaMail(CalendarMailSubject(today), AllAthletesRecipients(oDbfAtleti), "", CalendarMailBody(today),
                            closingFile, copy.pdfFile, this);
  }
  oDbfElencoGare.RestoreState(saved);
  m_raceList->Refresh();
}

void ElencoGare::OnPrintFlyer() {
  if (!m_ctx.reports) return;
  // On an empty list this is race 0: an empty flyer, and nothing to mail.
  const bool hasRace = m_raceList->RowCount() > 0 && oDbfElencoGare.RecNo() != 0;
  const long long id = hasRace ? oDbfElencoGare.Integer("ID_GARA") : 0;
  const std::string trofeo = hasRace ? oDbfElencoGare.Text("TROFEO") : std::string();
  const std::string nome = hasRace ? oDbfElencoGare.Text("NOME") : std::string();
  // The rules path is set even for race 0.
  if (m_ctx.values) m_ctx.values->CLINKREGOLAMENTO = RulesFilePath(m_ctx.programDir, id);
  const Dataset::SavedState saved = oDbfElencoGare.SaveState();
  // The report sees only the chosen race; the filter's result is ignored, and on a closed dataset
  // no filter is set.
  if (oDbfElencoGare.IsOpen()) (void)oDbfElencoGare.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(id)));
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const std::string bodyFile = settings.ReadText("FILES", "cFileBodyVolantino", "");
  const std::string closingFile = settings.ReadText("FILES", "cFileBottomVolantino", "");
  const PrintCopy copy = FlyerCopy(id, trofeo);
  ReportRequest request{"VolantinoGara", copy.pdfTitle, copy.pdfSubject, copy.pdfFile,
                        ReportSources({&oDbfElencoGare, &oDbfAtleti})};
  const bool printed = m_ctx.reports->Print(this, request);
  // Restored before any message, so the list is back as it was while the user answers.
  oDbfElencoGare.RestoreState(saved);
  m_raceList->Refresh();
  SyncRoute();
  // Without a race there is no alert and no mail, even when the print failed.
  if (!hasRace) return;
  if (!printed) {
    m_ctx.messages->Alert(this, kPdfCopyMissing);
    return;
  }
  if (!m_ctx.messages->Question(this, QStringLiteral("Vuoi inviare il volantino agli atleti?")) || !m_ctx.mailer) return;
  m_ctx.mailer->InviaMail(FlyerMailSubject(trofeo), AllAthletesRecipients(oDbfAtleti), bodyFile,
                          FlyerMailBodyFromList(nome), closingFile, copy.pdfFile, this);
}

}  // namespace cm
