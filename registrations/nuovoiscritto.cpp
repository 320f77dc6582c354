/*
 * Builds and runs the dialog that adds a new athlete and registers him for a race in one step. The
 * constructor lays out the form, fills the group list from Gruppi and the race list from
 * ElencoGare, and wires the buttons. OnRegister reads the fields into an OnTheSpot request and
 * checks it with NewAthleteProblem first, so a refusal can point at a field before the archive is
 * touched; it then hands the request to RegisterOnTheSpot. Once the athlete is stored, even when
 * his registration is not, the result and status are kept in m_result and m_failure and the dialog
 * is accepted; otherwise it stays open with the reason in m_problemLabel.
 */
#include "registrations/nuovoiscritto.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "archive/dataset.h"
#include "ui/focus.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

namespace {

// Converts archive text to a QString; fromStdString reads the bytes as UTF-8.
QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

NuovoIscritto::NuovoIscritto(ui::AppContext& ctx, const Prefill& prefill, QWidget* parent)
    : QDialog(parent), m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Nuovo atleta e iscrizione"));
  setObjectName(QStringLiteral("NuovoIscritto"));
  ui::SizeToScreen(this, QSize(560, 340));

  m_nameEdit = new QLineEdit(this);
  m_nameEdit->setObjectName(QStringLiteral("nameEdit"));
  m_nameEdit->setMaxLength(100);
  m_nameEdit->setPlaceholderText(QStringLiteral("Cognome Nome"));
  m_sexCombo = new QComboBox(this);
  m_sexCombo->setObjectName(QStringLiteral("sexCombo"));
  m_sexCombo->setAccessibleName(QStringLiteral("Sesso"));
  // The first item is empty, so a new form starts with no sex chosen, and OnRegister passes that
  // empty text on as it stands.
  m_sexCombo->addItems({QString(), QStringLiteral("M"), QStringLiteral("F")});
  m_yearEdit = new QLineEdit(this);
  m_yearEdit->setObjectName(QStringLiteral("yearEdit"));
  m_yearEdit->setMaxLength(4);
  // Digits only, up to four. An empty or short year passes the validator and reaches
  // NewAthleteProblem unchanged.
  m_yearEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,4}")), m_yearEdit));
  m_groupCombo = new QComboBox(this);
  m_groupCombo->setObjectName(QStringLiteral("groupCombo"));
  m_groupCombo->setAccessibleName(QStringLiteral("Gruppo"));
  // The bib and wristband start from the prefill, trimmed, so a bib handed over by the caller
  // appears already written.
  m_bibEdit = new QLineEdit(prefill.pettorale.trimmed(), this);
  m_bibEdit->setObjectName(QStringLiteral("bibEdit"));
  m_bibEdit->setMaxLength(5);
  // Digits only, at most five, the same width IdentifierWidth gives a bib; the wristband's 20
  // matches its width too.
  m_bibEdit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), m_bibEdit));
  m_wristbandEdit = new QLineEdit(prefill.bracciale.trimmed(), this);
  m_wristbandEdit->setObjectName(QStringLiteral("wristbandEdit"));
  m_wristbandEdit->setMaxLength(20);
  m_raceCombo = new QComboBox(this);
  m_raceCombo->setObjectName(QStringLiteral("raceCombo"));
  m_raceCombo->setAccessibleName(QStringLiteral("Gara"));
  m_paidCheck = ui::NamedCheckBox(this, "paidCheck", QStringLiteral("Quota pagata"));
  m_paidCheck->setChecked(true);
  m_problemLabel = new QLabel(this);
  m_problemLabel->setObjectName(QStringLiteral("problemLabel"));
  m_problemLabel->setStyleSheet(QStringLiteral("color: #b00020; font-weight: bold;"));
  m_problemLabel->setWordWrap(true);
  m_registerButton = ui::NamedButton(this, "registerButton", QStringLiteral("Iscrivi"), QStringLiteral("Salva"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));

  auto* form = new QFormLayout;
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Nominativo:"), m_nameEdit), m_nameEdit);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Sesso:"), m_sexCombo), m_sexCombo);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Anno di nascita:"), m_yearEdit), m_yearEdit);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Gruppo:"), m_groupCombo), m_groupCombo);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Pettorale:"), m_bibEdit), m_bibEdit);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Bracciale:"), m_wristbandEdit), m_wristbandEdit);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("Ga&ra:"), m_raceCombo), m_raceCombo);
  form->addRow(QString(), m_paidCheck);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_registerButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(m_problemLabel);
  layout->addStretch();
  layout->addLayout(buttons);

  // Both lists are filled after their combos exist; LoadRaces also needs the prefill to choose the
  // race and decide whether the list is locked.
  LoadGroups();
  LoadRaces(prefill);
  // Enter anywhere in the form registers, as the desk's Enter does.
  m_registerButton->setDefault(true);
  connect(m_registerButton, &QPushButton::clicked, this, [this] { OnRegister(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  ui::GiveFocus(m_nameEdit);
}

void NuovoIscritto::LoadGroups() {
  // The no-group entry, with data 0, comes first and stays even when Gruppi cannot be opened, so
  // currentData always yields an id for idGruppo.
  m_groupCombo->addItem(QStringLiteral("(nessun gruppo)"), 0LL);
  if (!m_ctx.archive) return;
  Dataset gruppi(*m_ctx.archive, m_ctx.ArchivePath("Gruppi.dbf"));
  if (!gruppi.Open().ok()) return;
  // Collected first so they can be sorted by name ignoring case ("atletica" before "Bassa"), then
  // added with the group id as item data.
  std::vector<std::pair<QString, long long>> groups;
  for (gruppi.GoTop(); !gruppi.Eof(); gruppi.Skip())
    groups.emplace_back(Q(gruppi.Text("NOME_GRUPP")).trimmed(), gruppi.Integer("ID_GRUPPO"));
  std::sort(groups.begin(), groups.end(),
            [](const auto& a, const auto& b) { return a.first.compare(b.first, Qt::CaseInsensitive) < 0; });
  for (const auto& [name, id] : groups) m_groupCombo->addItem(name, id);
}

void NuovoIscritto::LoadRaces(const Prefill& prefill) {
  // Without an archive or clock the race list stays empty; OnRegister does nothing in that case
  // either.
  if (!m_ctx.archive || !m_ctx.clock) return;
  Dataset gare(*m_ctx.archive, m_ctx.ArchivePath("ElencoGare.Dbf"));
  if (!gare.Open().ok()) return;
  const Date today = m_ctx.clock->Today();
  // RaceChoices gives races soonest first. With onlyThisRace only the prefilled race is kept,
  // whatever its date; otherwise only races dated today or later are kept.
  for (const RaceChoice& r : RaceChoices(gare))
    if (prefill.onlyThisRace ? r.id == prefill.idGara : !(r.data < today))
      m_raceCombo->addItem(Q(r.Caption()), r.id);
  // When idGara is 0 or not in the list, findData returns -1 and the combo keeps its first item,
  // the soonest race.
  const int chosen = m_raceCombo->findData(prefill.idGara);
  if (chosen >= 0) m_raceCombo->setCurrentIndex(chosen);
  // Locked when the list holds the prefilled race alone.
  m_raceCombo->setEnabled(!prefill.onlyThisRace);
}

// Simplified the same way as the name sent for registration: inner runs of blanks collapse to one
// and the ends are trimmed.
QString NuovoIscritto::AthleteName() const { return m_nameEdit->text().simplified(); }

void NuovoIscritto::OnRegister() {
  if (!m_ctx.archive || !m_ctx.clock) return;
  OnTheSpot request;
  // For example, "  Rossi   Mario " becomes "Rossi Mario".
  request.athlete.nominativo = m_nameEdit->text().simplified().toStdString();
  request.athlete.sesso = m_sexCombo->currentText().toStdString();
  request.athlete.annoNasc = m_yearEdit->text().trimmed().toStdString();
  request.athlete.idGruppo = m_groupCombo->currentData().toLongLong();
  request.athlete.pettorale = m_bibEdit->text().trimmed().toStdString();
  request.athlete.bracciale = m_wristbandEdit->text().trimmed().toStdString();
  request.idGara = m_raceCombo->currentData().toLongLong();
  request.paid = m_paidCheck->isChecked();
  // An empty list or an item with id 0 means there is no race to register for; nothing is checked
  // or written.
  if (m_raceCombo->count() == 0 || request.idGara == 0) {
    m_problemLabel->setText(QStringLiteral("Alla data attuale non esistono gare a cui iscriversi"));
    return;
  }
  // The field to put right gets the focus with the reason beside it.
  if (std::string problem = NewAthleteProblem(request.athlete, m_ctx.clock->Today().year); !problem.empty()) {
    m_problemLabel->setText(Q(problem));
    // Picks the field from the words in the message, tried in this order; a message naming none of
    // them puts the focus on the name.
    const auto says = [&problem](const char* word) { return problem.find(word) != std::string::npos; };
    QWidget* field = says("sesso")       ? static_cast<QWidget*>(m_sexCombo)
                     : says("Anno")      ? m_yearEdit
                     : says("pettorale") ? m_bibEdit
                     : says("bracciale") ? m_wristbandEdit
                                         : m_nameEdit;
    ui::GiveFocus(field);
    return;
  }
  OnTheSpotResult result;
  // RegisterOnTheSpot validates the request again before writing anything.
  const Status st = RegisterOnTheSpot(*m_ctx.archive, m_ctx.ArchiveDir(), m_ctx.ProgramPath("Corrimeta.Ini"),
                                      *m_ctx.clock, request, &result);
  // Refused with no athlete added, so the form stays open. A message starting with "Pettorale" or
  // "Bracciale" sends the focus to that field, and any other message sends it to the name.
  if (!st.ok() && result.added.id == 0) {
    m_problemLabel->setText(Q(st.message()));
    const bool bib = st.message().rfind("Pettorale", 0) == 0;
    const bool wristband = st.message().rfind("Bracciale", 0) == 0;
    ui::GiveFocus(bib ? m_bibEdit : wristband ? m_wristbandEdit : m_nameEdit);
    return;
  }
  m_result = result;
  // The athlete is in the registry either way: the form cannot be sent
  // again without adding him twice, so it closes and the caller tells
  // what was not registered.
  if (!st.ok()) m_problemLabel->setText(Q(st.message()));
  // Not ok only when the athlete was added but his registration failed; the caller reads it
  // through Failure after the dialog is accepted.
  m_failure = st;
  accept();
}

}  // namespace cm
