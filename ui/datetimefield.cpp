/*
 * Two line edits for typed dates and times. Each lets only digits and separators through its
 * validator and leaves the reading to Date::FromTyped or TimeOfDayFromTyped. When the field is
 * left, Tidy rewrites text that parses into the program's form, or marks it red with a tooltip;
 * typing clears the mark. DateField also has a calendar popup, built on first use and then kept.
 * The trailing action, F4 or Alt+Down opens it, and the chosen day goes in through SetValue.
 */
#include "ui/datetimefield.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDate>
#include <QIcon>
#include <QKeyEvent>
#include <QRegularExpressionValidator>

namespace cm::ui {

namespace {

// Marks text that is not what the field holds; the mark goes once it is.
void MarkInvalid(QLineEdit* edit, bool invalid, const QString& hint) {
  // The "invalid" property holds the current mark, so the style sheet and tooltip are touched only
  // when the state changes; a second call with the same state does nothing.
  if (edit->property("invalid").toBool() == invalid) return;
  edit->setProperty("invalid", invalid);
  edit->setStyleSheet(invalid ? QStringLiteral("QLineEdit { color: rgb(200, 0, 0); }") : QString());
  edit->setToolTip(invalid ? hint : QString());
}

}  // namespace

// ---------------------------------------------------------------- date

DateField::DateField(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(14);
  setPlaceholderText(QStringLiteral("gg-mm-aaaa"));
  // Only the characters are limited here; whether they form a date is decided when the field is
  // left.
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 ./-]*")), this));
  QAction* pick = addAction(QIcon(QStringLiteral(":/icons/Calendario.png")), QLineEdit::TrailingPosition);
  pick->setObjectName(QStringLiteral("calendarAction"));
  pick->setToolTip(QStringLiteral("Scegli dal calendario (Alt+Giù)"));
  connect(pick, &QAction::triggered, this, [this] { ShowCalendar(); });
  connect(this, &QLineEdit::editingFinished, this, [this] { Tidy(); });
  // The mark goes at the first keystroke and comes back only if the field is left with text that
  // is still no date.
  connect(this, &QLineEdit::textEdited, this, [this] { MarkInvalid(this, false, {}); });
}

std::optional<Date> DateField::Value() const { return Date::FromTyped(text().toStdString()); }

void DateField::SetValue(const Date& date) {
  setText(QString::fromStdString(date.ToText()));
  MarkInvalid(this, false, {});
}

void DateField::Tidy() {
  const std::optional<Date> d = Value();
  if (d) {
    const QString shown = QString::fromStdString(d->ToText());
    // Rewrites only when the form differs, e.g. "24/12/2026" becomes "24-12-2026"; text already in
    // form is left alone.
    if (shown != text()) setText(shown);
  }
  // Set or cleared in every case, so a field that is corrected or blanked loses an earlier mark.
  MarkInvalid(this, !d, QStringLiteral("Data non valida: scrivere la data come gg-mm-aaaa"));
}

void DateField::keyPressEvent(QKeyEvent* e) {
  // These keys are consumed here and never reach QLineEdit.
  if (e->key() == Qt::Key_F4 || (e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier))) {
    ShowCalendar();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

void DateField::ShowCalendar() {
  if (!isEnabled() || isReadOnly()) return;
  // The calendar is a child of the field with the Popup flag, made once and reused by later calls.
  if (!m_calendar) {
    m_calendar = new QCalendarWidget(this);
    m_calendar->setObjectName(QStringLiteral("calendar"));
    m_calendar->setWindowFlags(Qt::Popup);
    m_calendar->setGridVisible(true);
    connect(m_calendar, &QCalendarWidget::activated, this, [this](const QDate& day) {
      SetValue(Date{day.year(), day.month(), day.day()});
      m_calendar->hide();
      setFocus(Qt::PopupFocusReason);
    });
    // A single click chooses too: clicked is forwarded to activated, so both go through the lambda
    // above.
    connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);
  }
  const std::optional<Date> d = Value();
  // A field without a date opens on today's month.
  const Date today = (m_clock ? *m_clock : Clock::System()).Today();
  // Both a blank field (empty Date) and unparsable text (nullopt) open on today.
  m_calendar->setSelectedDate(d && !d->empty() ? QDate(d->year, d->month, d->day) : QDate(today.year, today.month, today.day));
  m_calendar->adjustSize();
  // A popup is a top-level window, so the field's bottom-left corner is mapped to global
  // coordinates.
  m_calendar->move(mapToGlobal(QPoint(0, height())));
  m_calendar->show();
  m_calendar->setFocus(Qt::PopupFocusReason);
}

// ---------------------------------------------------------------- time

TimeField::TimeField(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(8);
  setPlaceholderText(QStringLiteral("hh:mm"));
  setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9 :.,]*")), this));
  connect(this, &QLineEdit::editingFinished, this, [this] { Tidy(); });
  connect(this, &QLineEdit::textEdited, this, [this] { MarkInvalid(this, false, {}); });
}

std::optional<std::string> TimeField::Value() const { return TimeOfDayFromTyped(text().toStdString()); }

// Unlike DateField::SetValue, text that is no time is still shown as given, but marked.
void TimeField::SetValue(const std::string& hhmmss) {
  const std::optional<std::string> t = TimeOfDayFromTyped(hhmmss);
  setText(QString::fromStdString(t ? *t : hhmmss));
  MarkInvalid(this, !t, QStringLiteral("Orario non valido: scrivere l'orario come hh:mm"));
}

void TimeField::Tidy() {
  const std::optional<std::string> t = Value();
  if (t && QString::fromStdString(*t) != text()) setText(QString::fromStdString(*t));
  MarkInvalid(this, !t, QStringLiteral("Orario non valido: scrivere l'orario come hh:mm"));
}

}  // namespace cm::ui
