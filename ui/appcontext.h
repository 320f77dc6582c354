#pragma once
// Everything a window needs from the program, handed to it when it is built:
// the archive, the seams tests replace (clock, message boxes, file dialogs,
// mail, reports) and the shared application values. Owned by the entry point
// (or by a test), which outlives every window.

#include <string>
#include <string_view>

#include "common/appvalues.h"
#include "archive/archive.h"
#include "archive/clock.h"

namespace cm {
class ReportEngine;
}  // namespace cm

namespace cm::mail {
class Mailer;
class MailQueue;
class PasswordKeeper;
}  // namespace cm::mail

namespace cm::ui {

class Messages;
class FileDialogs;
class WindowRegistry;

struct AppContext {
  std::string programDir;  // the program folder, also the working directory
  Archive* archive = nullptr;
  const Clock* clock = nullptr;
  Messages* messages = nullptr;
  FileDialogs* files = nullptr;
  AppValues* values = nullptr;
  mail::Mailer* mailer = nullptr;            // InviaMail
  mail::MailQueue* mailQueue = nullptr;      // mails sent in the background, in order
  mail::PasswordKeeper* passwords = nullptr; // the mail password's store
  ReportEngine* reports = nullptr;           // the print action
  WindowRegistry* windows = nullptr;         // windows one room opens from another's, by name (the shell's)

  // The archive folder and a table in it, e.g. ArchivePath("Atleti.dbf").
  std::string ArchiveDir() const { return programDir + "/Archivi"; }
  std::string ArchivePath(std::string_view file) const { return ArchiveDir() + "/" + std::string(file); }
  // A file of the program folder, e.g. ProgramPath("Corrimeta.Ini").
  std::string ProgramPath(std::string_view file) const { return programDir + "/" + std::string(file); }
};

}  // namespace cm::ui
