#include "ui/messages.h"

#include <QMessageBox>
#include <QWidget>

namespace cm::ui {

namespace {

// Once a box is closed its window takes the keyboard back at once. Without
// a window manager that hands the focus back (a kiosk, a bare X session), the
// keys typed next would otherwise reach no window at all.
template <typename F>
auto OnTopOfParent(QWidget* parent, F box) {
  const auto answer = box();
  if (parent && parent->isVisible()) parent->window()->activateWindow();
  return answer;
}

}  // namespace

void DialogMessages::Info(QWidget* parent, const QString& text, const QString& title) {
  OnTopOfParent(parent, [&] { return QMessageBox::information(parent, title, text); });
}

void DialogMessages::Alert(QWidget* parent, const QString& text, const QString& title) {
  OnTopOfParent(parent, [&] { return QMessageBox::warning(parent, title, text); });
}

bool DialogMessages::Question(QWidget* parent, const QString& text, const QString& title) {
  return OnTopOfParent(parent, [&] {
           return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
         }) == QMessageBox::Yes;
}

bool DialogMessages::Confirm(QWidget* parent, const QString& text, const QString& title) {
  return OnTopOfParent(parent, [&] {
           return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
         }) == QMessageBox::Yes;
}

void ScriptedMessages::Info(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Info, title, text});
}

void ScriptedMessages::Alert(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Alert, title, text});
}

bool ScriptedMessages::Question(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Question, title, text});
  if (m_answers.empty()) {
    ++m_unanswered;
    return false;
  }
  bool yes = m_answers.front();
  m_answers.pop_front();
  return yes;
}

bool ScriptedMessages::Confirm(QWidget* parent, const QString& text, const QString& title) {
  const bool yes = Question(parent, text, title);
  m_boxes.back().yesByDefault = true;
  return yes;
}

QStringList ScriptedMessages::Texts() const {
  QStringList out;
  for (const auto& b : m_boxes) out << b.text;
  return out;
}

}  // namespace cm::ui
