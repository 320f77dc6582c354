#pragma once
// Binds a card's edit controls to the fields of a view: Load() shows the
// current record (or the edit buffer while adding or editing), Store() puts
// every control's value into the edit buffer. The window decides when: the
// record is stored by Dataset::Post(), dropped by Dataset::Cancel().

#include <QObject>
#include <QString>
#include <vector>

#include "archive/dataset.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace cm::ui {

class DateField;
class TimeField;

class FormBinding {
 public:
  // REQUIRES: ds and every bound control outlive the binding.
  explicit FormBinding(Dataset* ds) : m_ds(ds) {}

  // Text and number fields; a text field limits the typing to its width.
  void Bind(QLineEdit* edit, const QString& field);
  // A text field shown over several lines as the text wraps: a line break
  // typed in it is stored as a blank, and the typing stops at the field's width.
  void Bind(QPlainTextEdit* edit, const QString& field);
  // The combo box's text (a pick list or a list that allows typing).
  void Bind(QComboBox* combo, const QString& field);
  void Bind(QCheckBox* check, const QString& field);
  // A date; the empty date shows as a blank field. Store() refuses text
  // that is no date.
  void Bind(DateField* edit, const QString& field);
  // A time of day kept as "HH:MM:SS" text; an empty text shows as a blank
  // field and a blank field stores an empty text. Store() refuses text that
  // is no time of day.
  void Bind(TimeField* edit, const QString& field);
  // A choice among radio buttons: the button's id in the group is the
  // field's number. A number no button has leaves them all unchecked, and
  // then 0 is stored.
  void Bind(QButtonGroup* group, const QString& field);
  // A picture whose file path the field holds; a missing file shows an empty frame.
  void BindPicture(QLabel* label, const QString& field);
  // Stored picture paths are found as common/picturepath.h says, from this
  // program folder (without one they are taken as they are written).
  void SetProgramFolder(const QString& programDir) { m_programDir = programDir; }

  void Load();
  // Fails on the first value the field refuses (the buffer keeps the values stored before it).
  Status Store();
  // Enables or disables every bound control.
  void SetEnabled(bool enabled);

  // Shows the picture file path in label, scaled to fit; an empty path, a
  // missing file or anything but a regular file clears it.
  static void ShowPicture(QLabel* label, const QString& path);
  // Shows the picture a stored value names (found from programDir) and keeps
  // the stored value as the label's path, which Store() writes back.
  static void ShowStoredPicture(QLabel* label, const QString& stored, const QString& programDir);

 private:
  enum class Kind { kLineEdit, kPlainText, kCombo, kCheck, kDate, kTime, kRadio, kPicture };
  struct Binding {
    Kind kind;
    QObject* control;
    QString field;
  };
  Dataset* m_ds;
  QString m_programDir;
  std::vector<Binding> m_bindings;
};

}  // namespace cm::ui
