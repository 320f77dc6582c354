#pragma once
// File open and save dialogs behind a seam, so tests can answer them.

#include <QString>
#include <deque>
#include <vector>

class QWidget;

namespace cm::ui {

struct FileDialogRequest {
  QString caption;
  QString folder;         // initial folder
  QString proposedName;   // save dialogs: proposed file name
  QString filter;         // Qt filter text, e.g. "ZIP (*.zip)"
  QString defaultSuffix;  // save dialogs: extension added when none is typed
  bool confirmOverwrite = true;  // save dialogs: ask before choosing an existing file
};

class FileDialogs {
 public:
  virtual ~FileDialogs() = default;
  // The chosen file's full path, or an empty string when cancelled.
  virtual QString OpenFile(QWidget* parent, const FileDialogRequest& req) = 0;
  virtual QString SaveFile(QWidget* parent, const FileDialogRequest& req) = 0;
};

class QtFileDialogs : public FileDialogs {
 public:
  QString OpenFile(QWidget* parent, const FileDialogRequest& req) override;
  QString SaveFile(QWidget* parent, const FileDialogRequest& req) override;
};

// Answers from a queue (empty answer = cancelled) and records each request.
class ScriptedFileDialogs : public FileDialogs {
 public:
  QString OpenFile(QWidget*, const FileDialogRequest& req) override { return Next(req); }
  QString SaveFile(QWidget*, const FileDialogRequest& req) override { return Next(req); }
  void Answer(const QString& path) { m_answers.push_back(path); }
  const std::vector<FileDialogRequest>& Requests() const { return m_requests; }

 private:
  QString Next(const FileDialogRequest& req) {
    m_requests.push_back(req);
    if (m_answers.empty()) return {};
    QString a = m_answers.front();
    m_answers.pop_front();
    return a;
  }
  std::vector<FileDialogRequest> m_requests;
  std::deque<QString> m_answers;
};

}  // namespace cm::ui
