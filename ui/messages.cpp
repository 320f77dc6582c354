/*
 * Implements the two Messages back ends. DialogMessages hands each call to the matching static
 * QMessageBox function, modal on the parent. ScriptedMessages appends every box to m_boxes and
 * answers questions from the m_answers queue that Answer() fills. Its Confirm goes through
 * Question, so it uses up an answer like any question.
 */
#include "ui/messages.h"

#include <QMessageBox>

namespace cm::ui {

void DialogMessages::Info(QWidget* parent, const QString& text, const QString& title) {
  QMessageBox::information(parent, title, text);
}

void DialogMessages::Alert(QWidget* parent, const QString& text, const QString& title) {
  QMessageBox::warning(parent, title, text);
}

bool DialogMessages::Question(QWidget* parent, const QString& text, const QString& title) {
  // No is the default button, so Enter answers No and only an explicit Yes returns true.
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
         QMessageBox::Yes;
}

bool DialogMessages::Confirm(QWidget* parent, const QString& text, const QString& title) {
  return QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes) ==
         QMessageBox::Yes;
}

void ScriptedMessages::Info(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Info, title, text});
}

void ScriptedMessages::Alert(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Alert, title, text});
}

bool ScriptedMessages::Question(QWidget*, const QString& text, const QString& title) {
  m_boxes.push_back({Kind::Question, title, text});
  // The box is recorded even with no scripted answer; the question then answers No and counts as
  // unanswered.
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
  // back() is the box Question just pushed, so a confirmation is recorded as Kind::Question with
  // yesByDefault set.
  m_boxes.back().yesByDefault = true;
  return yes;
}

QStringList ScriptedMessages::Texts() const {
  QStringList out;
  for (const auto& b : m_boxes) out << b.text;
  return out;
}

}  // namespace cm::ui
