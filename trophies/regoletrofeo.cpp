/*
 * A dialog that edits one trophy's ranking rules. The constructor reads the current rules from
 * Corrimeta.Ini in the program's path and shows each rule in a spin box. Salva writes the three
 * values back and closes the dialog as accepted only when the write succeeds. Annulla closes it
 * without writing.
 */
#include "trophies/regoletrofeo.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "archive/settings.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

namespace {

// The range is 0 to 99, and 0 shows the special text "tutti", which is the rules' "0: all".
// QSpinBox clamps setValue to the range, so a stored value above 99 shows as 99 and would be saved
// as 99.
QSpinBox* RuleSpin(QWidget* parent, const char* name, int value) {
  auto* spin = new QSpinBox(parent);
  spin->setObjectName(QString::fromLatin1(name));
  spin->setRange(0, 99);
  spin->setSpecialValueText(QStringLiteral("tutti"));
  spin->setValue(value);
  return spin;
}

}  // namespace

RegoleTrofeo::RegoleTrofeo(ui::AppContext& ctx, long long idTrofeo, const QString& trofeo, QWidget* parent)
    : QDialog(parent), m_ctx(ctx), m_idTrofeo(idTrofeo) {
  setWindowTitle(QStringLiteral("Regole del trofeo"));
  // A temporary Settings is enough here, since the rules are only read. A trophy without a section
  // shows zeros.
  const TrophyRules rules = ReadTrophyRules(Settings(ctx.ProgramPath("Corrimeta.Ini")), idTrofeo);
  m_trophyLabel = new QLabel(trofeo, this);
  m_trophyLabel->setObjectName(QStringLiteral("trophyLabel"));
  QFont bold = m_trophyLabel->font();
  bold.setBold(true);
  m_trophyLabel->setFont(bold);
  m_bestResultsSpin = RuleSpin(this, "bestResultsSpin", rules.bestResults);
  m_minRacesSpin = RuleSpin(this, "minRacesSpin", rules.minRaces);
  // For the minimum, 0 means no minimum, so this box replaces "tutti" with its own special text.
  m_minRacesSpin->setSpecialValueText(QStringLiteral("nessun minimo"));
  m_clubBestSpin = RuleSpin(this, "clubBestSpin", rules.clubBest);
  m_saveButton = ui::NamedButton(this, "saveButton", QStringLiteral("Salva"), QStringLiteral("Salva"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));

  auto* form = new QFormLayout;
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Risultati migliori che contano per ogni atleta:"), m_bestResultsSpin),
               m_bestResultsSpin);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("&Gare minime per essere in classifica:"), m_minRacesSpin),
               m_minRacesSpin);
  form->addRow(ui::BuddyLabel(this, QStringLiteral("Atleti di ogni &gruppo che contano in una gara:"), m_clubBestSpin),
               m_clubBestSpin);
  auto* hint = new QLabel(QStringLiteral("Con \"tutti\" e \"nessun minimo\" la classifica somma ogni gara di ogni "
                                         "atleta, come sempre."),
                          this);
  hint->setObjectName(QStringLiteral("hintLabel"));
  hint->setWordWrap(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(m_saveButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_trophyLabel);
  layout->addLayout(form);
  layout->addWidget(hint);
  layout->addStretch();
  layout->addLayout(buttons);
  ui::SizeToScreen(this, QSize(520, 230));

  connect(m_saveButton, &QPushButton::clicked, this, [this] { OnSave(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
}

TrophyRules RegoleTrofeo::Rules() const {
  // The brace order must match the field order of TrophyRules: bestResults, minRaces, clubBest.
  return {m_bestResultsSpin->value(), m_minRacesSpin->value(), m_clubBestSpin->value()};
}

// On a failed write the dialog stays open after the alert, so the user can retry or cancel. Some
// keys may already have been written by then.
void RegoleTrofeo::OnSave() {
  Settings settings(m_ctx.ProgramPath("Corrimeta.Ini"));
  const Status st = WriteTrophyRules(settings, m_idTrofeo, Rules());
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Regole del trofeo non salvate: ") + QString::fromStdString(st.message()));
    return;
  }
  accept();
}

}  // namespace cm
