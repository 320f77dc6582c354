#pragma once
// Small makers for the controls every window builds: each gets the name the
// window's code uses as its objectName, and buttons never become a dialog's
// default button (Enter from a keyboard or a wristband reader must not press one).

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include "ui/dbbrowse.h"

namespace cm::ui {

class Messages;

// icon: a name of the program's icon resource (":/icons/<icon>.png"), or empty.
inline QPushButton* NamedButton(QWidget* parent, const char* name, const QString& text, const QString& icon = {}) {
  auto* b = icon.isEmpty() ? new QPushButton(text, parent)
                           : new QPushButton(QIcon(QStringLiteral(":/icons/%1.png").arg(icon)), text, parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setAutoDefault(false);
  return b;
}

inline QCheckBox* NamedCheckBox(QWidget* parent, const char* name, const QString& text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}

// A label for a control that stands in a row of several: attached to it, so
// its text is the control's name for assistive technology and Alt plus an
// underlined letter moves to it.
inline QLabel* BuddyLabel(QWidget* parent, const QString& text, QWidget* buddy) {
  auto* l = new QLabel(text, parent);
  l->setBuddy(buddy);
  return l;
}

inline DBBrowse* NamedBrowse(QWidget* parent, const char* name, Messages* messages) {
  auto* b = new DBBrowse(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->SetMessages(messages);
  return b;
}

}  // namespace cm::ui
