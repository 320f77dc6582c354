#pragma once
// The three kinds of modal message box every window uses, behind a seam:
// the program shows real QMessageBoxes, tests install ScriptedMessages which
// records every box and answers questions from a script.

#include <QString>
#include <QStringList>
#include <deque>
#include <vector>

class QWidget;

namespace cm::ui {

inline const QString kAppTitle = QStringLiteral("Corrimeta");

class Messages {
 public:
  virtual ~Messages() = default;
  // Information box, one button.
  virtual void Info(QWidget* parent, const QString& text, const QString& title = kAppTitle) = 0;
  // Alert box with the warning icon, one button.
  virtual void Alert(QWidget* parent, const QString& text, const QString& title = kAppTitle) = 0;
  // Question with Yes and No; true for Yes. No is the default button.
  virtual bool Question(QWidget* parent, const QString& text, const QString& title = kAppTitle) = 0;
  // A question that confirms what the user has just asked for: Yes is the
  // default button, so Enter goes on.
  virtual bool Confirm(QWidget* parent, const QString& text, const QString& title = kAppTitle) {
    return Question(parent, text, title);
  }
};

// Real message boxes (QMessageBox), modal on the parent.
class DialogMessages : public Messages {
 public:
  void Info(QWidget* parent, const QString& text, const QString& title) override;
  void Alert(QWidget* parent, const QString& text, const QString& title) override;
  bool Question(QWidget* parent, const QString& text, const QString& title) override;
  bool Confirm(QWidget* parent, const QString& text, const QString& title) override;
};

// Records every box; questions take their answers from a queue (No when the
// queue is empty, and that unanswered question is recorded as such).
class ScriptedMessages : public Messages {
 public:
  enum class Kind { Info, Alert, Question };
  struct Box {
    Kind kind;
    QString title;
    QString text;
    bool yesByDefault = false;  // a question asked with Confirm
  };

  void Info(QWidget*, const QString& text, const QString& title) override;
  void Alert(QWidget*, const QString& text, const QString& title) override;
  bool Question(QWidget*, const QString& text, const QString& title) override;
  bool Confirm(QWidget* parent, const QString& text, const QString& title) override;

  void Answer(bool yes) { m_answers.push_back(yes); }
  const std::vector<Box>& Boxes() const { return m_boxes; }
  QStringList Texts() const;
  int UnansweredQuestions() const { return m_unanswered; }
  void Clear() { m_boxes.clear(); m_answers.clear(); m_unanswered = 0; }

 private:
  std::vector<Box> m_boxes;
  std::deque<bool> m_answers;
  int m_unanswered = 0;
};

}  // namespace cm::ui
