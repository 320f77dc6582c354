/*
 * Lets the operator pick which athlete an arrival still to be assigned belongs to. The constructor
 * builds the labelled entry, a search field and a read-only list of the athletes handed in, then
 * fills the list through OnSearch. Each keystroke refilters the list, with the first match
 * current; Enter, a double click or "Assegna" stores that row's identifier in m_chosen and
 * accepts. "Nuovo atleta..." accepts with m_wantsNew set and m_chosen left at 0. The search
 * field's event filter passes Up and Down on to the list.
 */
#include "results/assignathletedialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "ui/focus.h"
#include "ui/widgets.h"
#include "ui/windowsize.h"

namespace cm {

AssignAthleteDialog::AssignAthleteDialog(const PendingLine& entry, bool wristbandMode, std::vector<Athlete> athletes,
                                         QWidget* parent)
    : QDialog(parent), m_athletes(std::move(athletes)) {
  setWindowTitle(QStringLiteral("Assegna atleta"));
  ui::SizeToScreen(this, QSize(640, 480));
  // The first arg fills %1 with the arrival number; the three-string arg fills %2 to %4 with the
  // kind of identifier, the identifier of the race's mode and the arrival time.
  m_entryLabel = new QLabel(
      QStringLiteral("Arrivo n. %1 da assegnare: %2 %3, ora arrivo %4")
          .arg(entry.ordArrivo)
          .arg(wristbandMode ? QStringLiteral("bracciale") : QStringLiteral("pettorale"),
               QString::fromStdString(wristbandMode ? entry.bracciale : entry.pettorale),
               QString::fromStdString(entry.oraEnd)),
      this);
  m_entryLabel->setObjectName(QStringLiteral("entryLabel"));
  m_searchEdit = new QLineEdit(this);
  m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
  auto* searchLabel = ui::BuddyLabel(this, QStringLiteral("Cerca atleta (nome o pettorale):"), m_searchEdit);
  m_athleteList = new QTableWidget(0, 5, this);
  m_athleteList->setObjectName(QStringLiteral("athleteList"));
  m_athleteList->setAccessibleName(QStringLiteral("Atleti"));
  m_athleteList->setHorizontalHeaderLabels({QStringLiteral("Nominativo"), QStringLiteral("Pettorale"),
                                            QStringLiteral("Bracciale"), QStringLiteral("Sesso"),
                                            QStringLiteral("Anno")});
  m_athleteList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_athleteList->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_athleteList->setSelectionMode(QAbstractItemView::SingleSelection);
  m_athleteList->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
  m_athleteList->verticalHeader()->hide();
  // With tab navigation off, Tab leaves the table for the next control instead of moving between
  // its cells.
  m_athleteList->setTabKeyNavigation(false);
  m_assignButton = ui::NamedButton(this, "assignButton", QStringLiteral("Assegna"), QStringLiteral("Salva"));
  m_cancelButton = ui::NamedButton(this, "cancelButton", QStringLiteral("Annulla"), QStringLiteral("Annulla"));
  m_assignButton->setDefault(true);
  m_newAthleteButton = ui::NamedButton(this, "newAthleteButton", QStringLiteral("Nuovo atleta..."),
                                       QStringLiteral("Aggiungi"));
  m_newAthleteButton->setToolTip(QStringLiteral("L'atleta non è in anagrafica: aggiungerlo e iscriverlo alla gara"));

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_newAthleteButton);
  buttons->addStretch();
  buttons->addWidget(m_assignButton);
  buttons->addWidget(m_cancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_entryLabel);
  layout->addWidget(searchLabel);
  layout->addWidget(m_searchEdit);
  layout->addWidget(m_athleteList, 1);
  layout->addLayout(buttons);
  // Tab order: search, list, "Assegna", "Annulla", then "Nuovo atleta...", so the common path is
  // reached first.
  setTabOrder(m_searchEdit, m_athleteList);
  setTabOrder(m_athleteList, m_assignButton);
  setTabOrder(m_assignButton, m_cancelButton);
  setTabOrder(m_cancelButton, m_newAthleteButton);

  m_searchEdit->installEventFilter(this);
  connect(m_searchEdit, &QLineEdit::textChanged, this, [this] { OnSearch(); });
  // Enter in the search field assigns the current row directly, since the field keeps focus while
  // the list is filtered.
  connect(m_searchEdit, &QLineEdit::returnPressed, this, [this] { OnAssign(); });
  connect(m_athleteList, &QTableWidget::cellDoubleClicked, this, [this] { OnAssign(); });
  connect(m_assignButton, &QPushButton::clicked, this, [this] { OnAssign(); });
  connect(m_cancelButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(m_newAthleteButton, &QPushButton::clicked, this, [this] {
    // The flag is set before accept so the caller sees it when exec returns; ChosenId stays 0 on
    // this path.
    m_wantsNew = true;
    accept();
  });
  OnSearch();
  ui::GiveFocus(m_searchEdit);
}

void AssignAthleteDialog::OnSearch() {
  // An empty search shows every athlete, which is how the constructor's call fills the whole list.
  const QString typed = m_searchEdit->text().trimmed();
  m_shown.clear();
  for (int i = 0; i < int(m_athletes.size()); ++i) {
    const Athlete& a = m_athletes[i];
    // The name matches on any case-insensitive substring, the bib only on exact equality, the
    // wristband on case-insensitive equality: typing "12" keeps bib "12" but not bib "123", though
    // a name containing "12" still matches.
    if (typed.isEmpty() || a.nominativo.contains(typed, Qt::CaseInsensitive) || a.pettorale == typed ||
        a.bracciale.compare(typed, Qt::CaseInsensitive) == 0)
      m_shown.push_back(i);
  }
  // The rows are rebuilt from m_shown on each search, so row r always maps to
  // m_athletes[m_shown[r]].
  m_athleteList->setRowCount(int(m_shown.size()));
  for (int r = 0; r < int(m_shown.size()); ++r) {
    const Athlete& a = m_athletes[m_shown[r]];
    const QString cells[] = {a.nominativo, a.pettorale, a.bracciale, a.sesso, a.anno};
    for (int c = 0; c < 5; ++c) m_athleteList->setItem(r, c, new QTableWidgetItem(cells[c]));
  }
  if (!m_shown.empty()) m_athleteList->selectRow(0);
  // With no match the button is disabled, and OnAssign's range check stops Enter or a double click
  // from accepting.
  m_assignButton->setEnabled(!m_shown.empty());
}

void AssignAthleteDialog::OnAssign() {
  const int row = m_athleteList->currentRow();
  // currentRow is -1 when the list is empty; in that case the dialog stays open.
  if (row < 0 || row >= int(m_shown.size())) return;
  m_chosen = m_athletes[m_shown[row]].id;
  accept();
}

bool AssignAthleteDialog::eventFilter(QObject* watched, QEvent* event) {
  // Up and Down in the search field move through the list, so the hands
  // stay on the keys that type the name.
  if (watched == m_searchEdit && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if ((key == Qt::Key_Down || key == Qt::Key_Up) && !m_shown.empty()) {
      // The row is clamped to the list, so Up on the first row stays there, Down on the last stays
      // there, and with no current row (-1) Up gives row 0.
      const int row = std::clamp(m_athleteList->currentRow() + (key == Qt::Key_Down ? 1 : -1), 0,
                                 int(m_shown.size()) - 1);
      m_athleteList->selectRow(row);
      // Consuming the key keeps the line edit from also handling it.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

}  // namespace cm
