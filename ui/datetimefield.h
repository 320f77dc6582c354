#pragma once
// Date and time fields that take what a person types: "24/12/2026",
// "24-12-2026" or "24122026" for a date, "9:30", "09.30" or "930" for a time.
// Each is a line edit, so Tab leaves it like any other field and nothing
// typed is lost to hidden sections; when the field is left the text is shown
// in the program's form ("24-12-2026", "09:30:00"). A blank field is no date
// or no time. Text that is no date or time stays as typed, marked, for the
// window to refuse at "Salva" (Value() is nullopt).

#include <QLineEdit>
#include <optional>
#include <string>

#include "archive/clock.h"
#include "archive/date.h"

class QCalendarWidget;

namespace cm::ui {

class DateField : public QLineEdit {
  Q_OBJECT

 public:
  explicit DateField(QWidget* parent = nullptr);
  // The date shown: the empty Date for a blank field; nullopt while the text
  // is no date.
  std::optional<Date> Value() const;
  void SetValue(const Date& date);
  // Opens the month calendar under the field (its button does the same);
  // the day chosen is put in the field.
  void ShowCalendar();
  // The clock whose today a field without a date opens the calendar on
  // (the system's when none is set). REQUIRES: clock outlives the field.
  void SetClock(const Clock* clock) { m_clock = clock; }

 protected:
  // Alt+Down or F4 opens the calendar, as on a drop-down list.
  void keyPressEvent(QKeyEvent* e) override;

 private:
  void Tidy();
  QCalendarWidget* m_calendar = nullptr;
  const Clock* m_clock = nullptr;
};

class TimeField : public QLineEdit {
  Q_OBJECT

 public:
  explicit TimeField(QWidget* parent = nullptr);
  // "HH:MM:SS"; "" for a blank field; nullopt while the text is no time.
  std::optional<std::string> Value() const;
  void SetValue(const std::string& hhmmss);

 private:
  void Tidy();
};

}  // namespace cm::ui
