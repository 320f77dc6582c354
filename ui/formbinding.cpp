/*
 * Ties form controls to fields of one dataset: each Bind records a control, its kind and a field
 * name, Load copies the current record's values into every control, and Store writes the controls
 * back through the dataset's Set in binding order. Bindings whose field the dataset lacks are
 * skipped both ways. Picture labels carry their stored path in a "picturePath" property, which
 * Store writes back.
 */
#include "ui/formbinding.h"

#include "common/picturepath.h"
#include "ui/datetimefield.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>

namespace cm::ui {

namespace {

QString NumberText(const Field& f, double v) {
  // When FormatNumber yields no text the control shows blank; padding is trimmed off.
  auto s = FormatNumber(v, f.length, f.decimals);
  return s ? QString::fromStdString(*s).trimmed() : QString();
}

}  // namespace

void FormBinding::Bind(QLineEdit* edit, const QString& field) {
  // Character fields limit typing to the field's length; other types get no limit.
  if (const Field* f = m_ds->FindField(field.toStdString()); f && f->type == 'C') edit->setMaxLength(f->length);
  m_bindings.push_back({Kind::kLineEdit, edit, field});
}
void FormBinding::Bind(QPlainTextEdit* edit, const QString& field) {
  const Field* f = m_ds->FindField(field.toStdString());
  if (f && f->type == 'C') {
    const int width = f->length;
    QObject::connect(edit, &QPlainTextEdit::textChanged, edit, [edit, width] {
      const QString text = edit->toPlainText();
      if (text.size() <= width) return;
      // Typing or pasting past the width: keep what fits, cursor at the end.
      QSignalBlocker block(edit);
      // For example, with width 10, pasting 15 characters keeps the first 10.
      edit->setPlainText(text.left(width));
      edit->moveCursor(QTextCursor::End);
    });
  }
  m_bindings.push_back({Kind::kPlainText, edit, field});
}
void FormBinding::Bind(QComboBox* combo, const QString& field) { m_bindings.push_back({Kind::kCombo, combo, field}); }
void FormBinding::Bind(QCheckBox* check, const QString& field) { m_bindings.push_back({Kind::kCheck, check, field}); }
void FormBinding::Bind(DateField* edit, const QString& field) { m_bindings.push_back({Kind::kDate, edit, field}); }
void FormBinding::Bind(TimeField* edit, const QString& field) { m_bindings.push_back({Kind::kTime, edit, field}); }
void FormBinding::Bind(QButtonGroup* group, const QString& field) { m_bindings.push_back({Kind::kRadio, group, field}); }
void FormBinding::BindPicture(QLabel* label, const QString& field) {
  m_bindings.push_back({Kind::kPicture, label, field});
}

void FormBinding::ShowPicture(QLabel* label, const QString& path) {
  QPixmap pix;
  // Only a regular file is opened: a pipe, a device or a folder named in a
  // record would block or fail the read, and a picture is never one of those.
  if (!path.isEmpty() && QFileInfo(path).isFile()) pix.load(path);
  if (pix.isNull()) {
    label->clear();
  } else {
    label->setPixmap(pix.scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  }
  // Store reads this property, so a label keeps the path it was given even when no picture could
  // be loaded.
  label->setProperty("picturePath", path);
}

void FormBinding::ShowStoredPicture(QLabel* label, const QString& stored, const QString& programDir) {
  const std::string file = FindPictureFile(stored.toStdString(), programDir.toStdString());
  ShowPicture(label, QString::fromStdString(file));
  // Overwrites the resolved file path set by ShowPicture, so Store writes back the text as stored
  // in the record, not where the file was found.
  label->setProperty("picturePath", stored);
}

void FormBinding::Load() {
  for (const auto& b : m_bindings) {
    const std::string name = b.field.toStdString();
    const Field* f = m_ds->FindField(name);
    if (!f) continue;
    Value v = m_ds->Get(name);
    // Only text values give text; other types leave it empty, which is why numeric fields in line
    // edits go through NumberText.
    QString text = v.type() == Value::Type::kText ? QString::fromStdString(v.text()) : QString();
    switch (b.kind) {
      case Kind::kLineEdit:
        static_cast<QLineEdit*>(b.control)->setText(f->type == 'N' ? NumberText(*f, v.number()) : text);
        break;
      case Kind::kPlainText:
        static_cast<QPlainTextEdit*>(b.control)->setPlainText(text);
        break;
      case Kind::kCombo: {
        auto* combo = static_cast<QComboBox*>(b.control);
        // A pick list shows a value that is none of its choices (a blank
        // sex, say) as blank, never as the choice of the record shown before.
        if (combo->isEditable()) combo->setCurrentText(text);
        else combo->setCurrentIndex(combo->findText(text.trimmed()));
        break;
      }
      case Kind::kCheck:
        static_cast<QCheckBox*>(b.control)->setChecked(v.logical());
        break;
      case Kind::kDate:
        static_cast<DateField*>(b.control)->SetValue(v.date());
        break;
      case Kind::kTime: {
        // A stored text that is no time of day shows blank.
        const std::optional<std::string> t = TimeOfDayFromTyped(text.toStdString());
        static_cast<TimeField*>(b.control)->SetValue(t ? *t : std::string());
        break;
      }
      case Kind::kRadio: {
        auto* group = static_cast<QButtonGroup*>(b.control);
        // Button ids stand for stored integers: the button whose id equals the field's value is
        // checked, and with no such button any checked one is cleared.
        if (QAbstractButton* btn = group->button(int(v.integer()))) {
          btn->setChecked(true);
        } else if (QAbstractButton* checked = group->checkedButton()) {
          // An exclusive group lets go of its checked button only while not exclusive.
          const bool exclusive = group->exclusive();
          group->setExclusive(false);
          checked->setChecked(false);
          group->setExclusive(exclusive);
        }
        break;
      }
      case Kind::kPicture:
        // Without a program folder the stored text is used directly as a path; with one,
        // FindPictureFile resolves the trimmed text against it.
        if (m_programDir.isEmpty()) ShowPicture(static_cast<QLabel*>(b.control), text);
        else ShowStoredPicture(static_cast<QLabel*>(b.control), text.trimmed(), m_programDir);
        break;
    }
  }
}

Status FormBinding::Store() {
  for (const auto& b : m_bindings) {
    const std::string name = b.field.toStdString();
    const Field* f = m_ds->FindField(name);
    if (!f) continue;
    Value v;
    switch (b.kind) {
      case Kind::kLineEdit: {
        QString t = static_cast<QLineEdit*>(b.control)->text();
        if (f->type == 'N') {
          bool ok = false;
          // Blank text stores 0; otherwise a comma is taken as the decimal point, so "1,5" stores
          // 1.5 and "abc" returns an error.
          double d = t.trimmed().isEmpty() ? 0 : QString(t.trimmed()).replace(',', '.').toDouble(&ok);
          // Returning here leaves the fields bound earlier already set on the dataset.
          if (!t.trimmed().isEmpty() && !ok) return Status::InvalidArgument("valore non numerico: " + name);
          v = Value(d);
        } else {
          v = Value(t.toStdString());
        }
        break;
      }
      case Kind::kPlainText: {
        QString t = static_cast<QPlainTextEdit*>(b.control)->toPlainText();
        // Line breaks become spaces so the field holds a single line.
        t.replace(QLatin1Char('\n'), QLatin1Char(' '));
        t.replace(QChar::ParagraphSeparator, QLatin1Char(' '));
        t.replace(QChar::LineSeparator, QLatin1Char(' '));
        v = Value(t.toStdString());
        break;
      }
      case Kind::kCombo:
        v = Value(static_cast<QComboBox*>(b.control)->currentText().toStdString());
        break;
      case Kind::kCheck:
        v = Value(static_cast<QCheckBox*>(b.control)->isChecked());
        break;
      case Kind::kDate: {
        const std::optional<Date> d = static_cast<DateField*>(b.control)->Value();
        // A date field that reports no value fails the whole Store, naming the field.
        if (!d) return Status::InvalidArgument("data non valida: " + name);
        v = Value(*d);
        break;
      }
      case Kind::kTime: {
        const std::optional<std::string> t = static_cast<TimeField*>(b.control)->Value();
        if (!t) return Status::InvalidArgument("orario non valido: " + name);
        v = Value(*t);
        break;
      }
      case Kind::kRadio: {
        const int id = static_cast<QButtonGroup*>(b.control)->checkedId();
        // checkedId is -1 when no button is checked, which is stored as 0.
        v = Value(id < 0 ? 0 : id);
        break;
      }
      case Kind::kPicture:
        v = Value(static_cast<QLabel*>(b.control)->property("picturePath").toString().toStdString());
        break;
    }
    // The first failed Set stops the loop and its error is returned.
    CM_RETURN_IF_ERROR(m_ds->Set(name, v));
  }
  return Status::OK();
}

void FormBinding::SetEnabled(bool enabled) {
  for (const auto& b : m_bindings) {
    if (b.kind == Kind::kRadio) {
      // A button group is no widget, so its buttons are enabled one by one.
      for (auto* btn : static_cast<QButtonGroup*>(b.control)->buttons()) btn->setEnabled(enabled);
    } else {
      static_cast<QWidget*>(b.control)->setEnabled(enabled);
    }
  }
}

}  // namespace cm::ui
