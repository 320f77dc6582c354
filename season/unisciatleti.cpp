/*
 * Shows the registry's likely duplicate pairs in a list. For the chosen pair it shows a grid with
 * one row per merge field: the kept athlete's value on the left and the removed one's on the
 * right, each row's two radio buttons in a QButtonGroup held in m_choices in the order of
 * season::MergeFields(). ShowPair rebuilds the grid whenever the current row or the pair changes,
 * and Request reads the groups back into a MergeRequest. OnMerge writes through
 * season::MergeAthletes and then finds the pairs again with Load. OnSkip and OnSwap change only
 * the list in memory, so a skipped pair can come back whenever the pairs are found again.
 */
#include "season/unisciatleti.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/focus.h"
#include "ui/messages.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

namespace {

// A field missing from the map is shown by its own name, so every field of MergeFields still gets
// a caption.
QString Caption(const std::string& field) {
  static const std::map<std::string, const char*> kCaptions = {
      {"NOMINATIVO", "Nominativo"}, {"ANNO_NASC", "Anno di nascita"}, {"CF", "Codice fiscale"},
      {"SESSO", "Sesso"},           {"CATEGORIA", "Categoria"},       {"PETTORALE", "Pettorale"},
      {"BRACCIALE", "Bracciale"},   {"EMAIL", "Email"},               {"TESSERATO", "Tesserato"},
      {"ID_GRUPPO", "Gruppo (numero)"}, {"IDONEITA", "Idoneità sanitaria"}, {"FOTO", "Foto"}};
  auto it = kCaptions.find(field);
  return QString::fromUtf8(it != kCaptions.end() ? it->second : field.c_str());
}

QString Shown(const std::string& field, const std::string& value) {
  // IDONEITA is a flag: "T" reads Sì, and any other value, empty included, reads No. Other fields
  // show "(vuoto)" for empty, so no radio button carries blank text.
  if (field == "IDONEITA") return value == "T" ? QStringLiteral("Sì") : QStringLiteral("No");
  return value.empty() ? QStringLiteral("(vuoto)") : QString::fromStdString(value);
}

// Tells one athlete apart in the headings and in the confirmation: the birth year is added only
// when present, then the id and the counts of registrations and arrivals. values.at expects both
// fields in every card.
QString Who(const season::AthleteCard& c) {
  const auto year = c.values.at("ANNO_NASC");
  return QStringLiteral("%1%2 (n. %3: iscrizioni %4, arrivi %5)")
      .arg(QString::fromStdString(c.values.at("NOMINATIVO")))
      .arg(year.empty() ? QString() : QStringLiteral(", ") + QString::fromStdString(year))
      .arg(c.id)
      .arg(c.registrations)
      .arg(c.arrivals);
}

}  // namespace

UnisciAtleti::UnisciAtleti(ui::AppContext& ctx, QWidget* parent) : QDialog(parent), m_ctx(ctx) {
  setWindowTitle(QStringLiteral("Unisci atleti"));
  setObjectName(QStringLiteral("UnisciAtleti"));

  m_pairList = new QListWidget(this);
  m_pairList->setObjectName(QStringLiteral("pairList"));
  m_pairList->setAccessibleName(QStringLiteral("Possibili doppioni"));
  m_reasonLabel = new QLabel(this);
  m_reasonLabel->setObjectName(QStringLiteral("reasonLabel"));
  m_reasonLabel->setWordWrap(true);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  m_fieldsBox = new QWidget(scroll);
  m_fieldsGrid = new QGridLayout(m_fieldsBox);
  scroll->setWidget(m_fieldsBox);

  m_swapButton = ui::NamedButton(this, "swapButton", QStringLiteral("Scambia"));
  m_swapButton->setToolTip(QStringLiteral("Tiene l'altro atleta e toglie questo"));
  m_mergeButton = ui::NamedButton(this, "mergeButton", QStringLiteral("Unisci"), QStringLiteral("Salva"));
  m_skipButton = ui::NamedButton(this, "skipButton", QStringLiteral("Non è la stessa persona"));
  m_closeButton = ui::NamedButton(this, "closeButton", QStringLiteral("Chiudi"), QStringLiteral("door_out"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_swapButton);
  buttons->addStretch();
  buttons->addWidget(m_mergeButton);
  buttons->addWidget(m_skipButton);
  buttons->addWidget(m_closeButton);

  auto* right = new QVBoxLayout;
  right->addWidget(m_reasonLabel);
  right->addWidget(scroll, 1);
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_pairList, 2);
  layout->addLayout(right, 3);
  ui::SizeToScreen(this, QSize(1000, 560));

  // Any change of current row, by the user or by setCurrentRow in Load and OnSkip, rebuilds the
  // grid.
  connect(m_pairList, &QListWidget::currentRowChanged, this, [this] { ShowPair(); });
  connect(m_swapButton, &QPushButton::clicked, this, [this] { OnSwap(); });
  connect(m_mergeButton, &QPushButton::clicked, this, [this] { OnMerge(); });
  connect(m_skipButton, &QPushButton::clicked, this, [this] { OnSkip(); });
  connect(m_closeButton, &QPushButton::clicked, this, [this] { accept(); });
  Load();
}

// The list is rebuilt in the order of m_pairs, so a list row is also the index into m_pairs. After
// a read failure the alert shows and the list holds whatever FindDuplicates left in m_pairs.
void UnisciAtleti::Load() {
  m_pairs.clear();
  Status st = season::FindDuplicates(*m_ctx.archive, m_ctx.programDir, &m_pairs);
  if (!st.ok()) m_ctx.messages->Alert(this, QStringLiteral("Atleti non letti:\n%1").arg(QString::fromStdString(st.message())));
  m_pairList->clear();
  for (const auto& p : m_pairs)
    m_pairList->addItem(QStringLiteral("%1  =  %2")
                            .arg(QString::fromStdString(p.first.values.at("NOMINATIVO")),
                                 QString::fromStdString(p.second.values.at("NOMINATIVO"))));
  if (!m_pairs.empty()) m_pairList->setCurrentRow(0);
  // When the list was already empty, neither clear nor setCurrentRow changes the row and no signal
  // comes, so this call still sets the buttons and the "no duplicates" text.
  ShowPair();
  ui::GiveFocus(m_pairs.empty() ? static_cast<QWidget*>(m_closeButton) : m_pairList);
}

void UnisciAtleti::ShowPair() {
  // The groups belong to the window, not to the grid, so they are deleted here, or one set per
  // pair shown would pile up.
  for (QButtonGroup* g : m_choices) g->deleteLater();
  m_choices.clear();
  while (QLayoutItem* item = m_fieldsGrid->takeAt(0)) {
    // Out of the layout it would stay drawn at the corner until its deferred
    // deletion, which a nested dialog's event loop may hold back.
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  const int row = m_pairList->currentRow();
  // The row must index m_pairs; with no valid row all three actions are off, and the label says
  // whether there is nothing to merge or only nothing chosen.
  const bool any = row >= 0 && row < int(m_pairs.size());
  m_mergeButton->setEnabled(any);
  m_skipButton->setEnabled(any);
  m_swapButton->setEnabled(any);
  if (!any) {
    m_reasonLabel->setText(m_pairs.empty() ? QStringLiteral("Nessun possibile doppione nell'anagrafica.")
                                           : QStringLiteral("Scegli una coppia dall'elenco."));
    return;
  }
  const season::DuplicatePair& p = m_pairs[row];
  m_reasonLabel->setText(QStringLiteral("Possibile doppione: %1.\nSi tiene il primo; del secondo passano iscrizioni, "
                                        "arrivi e premi. Scegli per ogni campo il valore da tenere.")
                             .arg(QString::fromStdString(p.reason)));
  auto* keepHead = new QLabel(QStringLiteral("<b>Da tenere:</b> ") + Who(p.first).toHtmlEscaped(), m_fieldsBox);
  auto* removeHead = new QLabel(QStringLiteral("<b>Da togliere:</b> ") + Who(p.second).toHtmlEscaped(), m_fieldsBox);
  keepHead->setWordWrap(true);
  removeHead->setWordWrap(true);
  m_fieldsGrid->addWidget(keepHead, 0, 1);
  m_fieldsGrid->addWidget(removeHead, 0, 2);
  int r = 1;
  for (const std::string& f : season::MergeFields()) {
    const std::string& a = p.first.values.at(f);
    const std::string& b = p.second.values.at(f);
    auto* caption = new QLabel(Caption(f) + QLatin1Char(':'), m_fieldsBox);
    auto* keep = new QRadioButton(Shown(f, a), m_fieldsBox);
    auto* take = new QRadioButton(Shown(f, b), m_fieldsBox);
    keep->setAccessibleName(Caption(f) + QStringLiteral(" dell'atleta da tenere"));
    take->setAccessibleName(Caption(f) + QStringLiteral(" dell'atleta da togliere"));
    // Ids 0 and 1 are what Request and TakeFromRemoved read: 0 for the kept athlete's value, 1 for
    // the removed one's.
    auto* group = new QButtonGroup(this);
    group->addButton(keep, 0);
    group->addButton(take, 1);
    (a.empty() && !b.empty() ? take : keep)->setChecked(true);
    if (a == b) take->setEnabled(false);
    m_fieldsGrid->addWidget(caption, r, 0);
    m_fieldsGrid->addWidget(keep, r, 1);
    m_fieldsGrid->addWidget(take, r, 2);
    m_choices.push_back(group);
    ++r;
  }
  // An empty stretching row after the last field keeps the rows at the top of the scroll area.
  m_fieldsGrid->setRowStretch(r, 1);
}

// The field's group is found by its position in MergeFields, the order ShowPair built m_choices
// in. A field not in the list, or a call with no pair shown and m_choices empty, changes nothing.
// A right-hand button turned off for equal values is still checked, with the same value as a
// result.
void UnisciAtleti::TakeFromRemoved(const std::string& field) {
  const auto& fields = season::MergeFields();
  for (size_t i = 0; i < fields.size() && i < m_choices.size(); ++i)
    if (fields[i] == field) m_choices[i]->button(1)->setChecked(true);
}

// With no valid row the request is returned as default-built, and OnMerge turns it down by its
// keepId. Otherwise each field takes the value from the side its group has checked.
season::MergeRequest UnisciAtleti::Request() const {
  season::MergeRequest r;
  const int row = m_pairList->currentRow();
  if (row < 0 || row >= int(m_pairs.size())) return r;
  const season::DuplicatePair& p = m_pairs[row];
  r.keepId = p.first.id;
  r.removeId = p.second.id;
  const auto& fields = season::MergeFields();
  for (size_t i = 0; i < fields.size() && i < m_choices.size(); ++i)
    r.values[fields[i]] = (m_choices[i]->checkedId() == 1 ? p.second : p.first).values.at(fields[i]);
  return r;
}

// Swapping changes which athlete is kept: the list text is written again and the grid rebuilt, so
// every choice goes back to its default for the new order.
void UnisciAtleti::OnSwap() {
  const int row = m_pairList->currentRow();
  if (row < 0 || row >= int(m_pairs.size())) return;
  std::swap(m_pairs[row].first, m_pairs[row].second);
  m_pairList->item(row)->setText(QStringLiteral("%1  =  %2")
                                     .arg(QString::fromStdString(m_pairs[row].first.values.at("NOMINATIVO")),
                                          QString::fromStdString(m_pairs[row].second.values.at("NOMINATIVO"))));
  ShowPair();
}

void UnisciAtleti::OnMerge() {
  const season::MergeRequest request = Request();
  if (request.keepId <= 0) return;
  // Request fills the ids only for a valid current row, so the row is read again here without a
  // check.
  const season::DuplicatePair& p = m_pairs[m_pairList->currentRow()];
  if (!m_ctx.messages->Confirm(this, QStringLiteral("Unire %1 in %2?\nIl secondo atleta viene tolto dall'anagrafica.")
                                         .arg(Who(p.second), Who(p.first))))
    return;
  season::MergeOutcome outcome;
  setCursor(Qt::BusyCursor);
  // The merge runs on the window's thread behind a busy cursor. On failure the pairs and m_merged
  // stay as they were; on success m_merged counts it, read through Merged().
  Status st = season::MergeAthletes(*m_ctx.archive, m_ctx.programDir, request, &outcome);
  unsetCursor();
  if (!st.ok()) {
    m_ctx.messages->Alert(this, QStringLiteral("Atleti non uniti:\n%1").arg(QString::fromStdString(st.message())));
    return;
  }
  ++m_merged;
  m_ctx.messages->Info(this, QStringLiteral("Atleti uniti.\niscrizioni spostate: %1 (tolte perché doppie: %2)\n"
                                            "arrivi spostati: %3\ngare ricalcolate: %4")
                                 .arg(outcome.registrationsMoved)
                                 .arg(outcome.registrationsDropped)
                                 .arg(outcome.arrivalsMoved)
                                 .arg(outcome.racesRescored.size()));
  // The pairs found again: the removed athlete is in none of them now.
  Load();
}

void UnisciAtleti::OnSkip() {
  const int row = m_pairList->currentRow();
  if (row < 0 || row >= int(m_pairs.size())) return;
  // m_pairs is shortened before the item is taken, because taking the current item can move the
  // current row and fire ShowPair, which must then find the list and m_pairs matching. The next
  // pair becomes current, or the last one when the skipped pair was last.
  m_pairs.erase(m_pairs.begin() + row);
  delete m_pairList->takeItem(row);
  if (m_pairList->count() > 0) m_pairList->setCurrentRow(std::min(row, m_pairList->count() - 1));
  // Called in any case, since the current row number may be unchanged after the removal and the
  // grid must show the pair now at it.
  ShowPair();
}

}  // namespace cm
