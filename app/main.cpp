// Corrimeta: start-up. The program runs with its program folder as working
// directory and takes no arguments.

#include <QApplication>
#include <clocale>
#include <QDir>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#include "common/appvalues.h"
#include "app/heap.h"
#include "app/start.h"
#include "archive/archive.h"
#include "archive/env.h"
#include "mail/busytransport.h"
#include "mail/curltransport.h"
#include "mail/keychainstore.h"
#include "mail/mailer.h"
#include "mail/mailqueue.h"
#include "mail/mailsettings.h"
#include "reporting/qtreportengine.h"
#include "ui/focus.h"
#include "ui/appcontext.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

int main(int argc, char** argv) {
  // Before any thread starts: the heap keeps what one stage of a print frees for the next.
  cm::KeepFreedMemoryForReuse();
  QApplication app(argc, argv);
  // QApplication adopts the desktop's locale for the C library too; numbers
  // in files and mail are always written with a decimal point.
  std::setlocale(LC_NUMERIC, "C");
  cm::ui::ReturnActivationToParents(app);
  // Dates, times and numbers as an Italian user reads them.
  QLocale::setDefault(QLocale(QLocale::Italian, QLocale::Italy));
  QTranslator qtItalian;
  if (qtItalian.load(QLocale(QLocale::Italian), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&qtItalian);
  QApplication::setApplicationName(QStringLiteral("Corrimeta"));
  QApplication::setApplicationDisplayName(QStringLiteral("Corrimeta"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/corrimeta.png")));

  cm::AppValues values;
  cm::Archive archive;
  cm::ui::DialogMessages messages;
  cm::ui::QtFileDialogs files;
  cm::mail::CurlTransport curl;
  cm::mail::BusyTransport transport(curl);
  cm::mail::KeychainStore keychain;
  cm::mail::PasswordKeeper passwords(keychain);
  const std::string programDir = QDir::currentPath().toStdString();
  cm::mail::Mailer mailer(values, transport, messages, cm::Clock::System(), programDir);
  // Mail sent in the background (the finish line's), on libcurl directly:
  // the worker thread never touches the GUI.
  cm::mail::MailQueue mailQueue(curl, cm::Clock::System(), programDir);

  cm::ui::AppContext ctx;
  ctx.programDir = programDir;
  ctx.archive = &archive;
  ctx.clock = &cm::Clock::System();
  ctx.messages = &messages;
  ctx.files = &files;
  ctx.values = &values;
  ctx.mailer = &mailer;
  ctx.mailQueue = &mailQueue;
  ctx.passwords = &passwords;
  // The print action of every window: templates in Reports/, preview, PDF copies.
  cm::QtReportEngine reports(ctx);
  ctx.reports = &reports;

  cm::Start start(ctx);
  if (QScreen* screen = QGuiApplication::primaryScreen())
    start.move(screen->availableGeometry().center() - start.rect().center());
  start.show();
  const int code = app.exec();
  // Mails still in the background queue go out before the program ends.
  cm::mail::WaitForMailQueue(mailQueue);
  return code;
}
