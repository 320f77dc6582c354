// Every input of every window is found by what it is: its accessible name,
// as a screen reader and a walk of the screen read it, is its own label (or
// a name of its own), never the title of the box around it or another
// input's name, and every list says which list it is.

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTextEdit>
#include <functional>
#include <map>
#include <memory>

#include "app/start.h"
#include "backup/backup.h"
#include "mail/cfgmail.h"
#include "mail/credentialstore.h"
#include "mail/curltransport.h"
#include "mail/mailer.h"
#include "mail/mailsettings.h"
#include "races/elencogare.h"
#include "races/gara.h"
#include "races/tipogara.h"
#include "registrations/nuovoiscritto.h"
#include "registrations/iscrizioni.h"
#include "registry/tatleti.h"
#include "registry/tgruppi.h"
#include "results/arrivi.h"
#include "results/assignathletedialog.h"
#include "results/chipimportdialog.h"
#include "tests/support/demoprogram.h"
#include "season/nuovastagione.h"
#include "season/unisciatleti.h"
#include "trophies/gestionetrofei.h"
#include "trophies/premi.h"
#include "trophies/regoletrofeo.h"
#include "trophies/ttrofei.h"

namespace cm {
namespace {

// The name assistive technology reads for w.
QString AccessibleName(QWidget* w) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
  return iface ? iface->text(QAccessible::Name).trimmed() : QString();
}

// The inputs a person types into or moves in, with the widgets that hold
// them: line edits not part of another control, lists, drop-downs, spin
// boxes and text areas.
std::vector<QWidget*> Inputs(QWidget* window) {
  std::vector<QWidget*> out;
  for (QWidget* w : window->findChildren<QWidget*>()) {
    if (w->window() != window) continue;  // a drop-down's popup, a menu
    if (qobject_cast<QLineEdit*>(w)) {
      QWidget* p = w->parentWidget();
      if (qobject_cast<QComboBox*>(p) || qobject_cast<QAbstractSpinBox*>(p)) continue;
      // The in-place editor of a list cell belongs to the list.
      if (p && qobject_cast<QAbstractItemView*>(p->parentWidget())) continue;
      out.push_back(w);
    } else if (qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
               qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) ||
               (qobject_cast<QAbstractItemView*>(w) && !qobject_cast<QAbstractItemView*>(w->parentWidget()) &&
                w->metaObject()->className() != QByteArray("QListView"))) {
      out.push_back(w);
    }
  }
  return out;
}

// The box, the page (of a folder of pages) or the window an input lives
// in: names need to differ only among the inputs read together, a box's
// title telling its inputs apart from another box's.
QWidget* PageOf(QWidget* w, QWidget* window) {
  for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget()) {
    if (qobject_cast<QGroupBox*>(p)) return p;
    if (p->parentWidget() && qobject_cast<QTabWidget*>(p->parentWidget()->parentWidget())) return p;
  }
  return window;
}

// Checks one window; returns the faults found, one line each.
std::vector<std::string> Faults(QWidget* window) {
  std::vector<std::string> faults;
  std::map<std::pair<QWidget*, QString>, QString> seen;
  const QString windowName = window->metaObject()->className();
  for (QWidget* w : Inputs(window)) {
    const QString id = windowName + "/" + (w->objectName().isEmpty() ? w->metaObject()->className() : w->objectName());
    const QString name = AccessibleName(w);
    if (name.isEmpty()) {
      faults.push_back((id + ": no accessible name").toStdString());
      continue;
    }
    if (w->accessibleName().isEmpty()) {
      // A drop-down read by the value it shows says nothing of what it is.
      if (auto* combo = qobject_cast<QComboBox*>(w); combo && name == combo->currentText().trimmed())
        faults.push_back((id + ": named after the value it shows \"" + name + "\"").toStdString());
      // A name that is only the title of a box around it says where the
      // input is, not what it is.
      for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* box = qobject_cast<QGroupBox*>(p); box && name == box->title().trimmed())
          faults.push_back((id + ": named after its box \"" + name + "\"").toStdString());
    }
    auto [it, fresh] = seen.emplace(std::make_pair(PageOf(w, window), name), id);
    if (!fresh) faults.push_back((id + " and " + it->second + " share the name \"" + name + "\"").toStdString());
  }
  return faults;
}

class AccessibleNamesTest : public ::testing::Test {
 protected:
  void Expect(QWidget* w) {
    w->show();
    QApplication::processEvents();
    const std::vector<std::string> faults = Faults(w);
    std::string all;
    for (const auto& f : faults) all += f + "\n";
    EXPECT_TRUE(faults.empty()) << all;
    w->hide();
  }

  FixedClock clock{Date{2026, 4, 12}, "08:30:00"};
  test::DemoProgram demo{clock};
};

TEST_F(AccessibleNamesTest, EveryInputOfEveryWindowSaysWhatItIs) {
  ASSERT_TRUE(demo.installed);
  ui::AppContext& ctx = demo.ctx;
  {
    Start w(ctx);
    Expect(&w);
  }
  {
    ElencoGare list(ctx);
    Expect(&list);
    Gara editor(ctx, list.oDbfElencoGare, int(list.oDbfElencoGare.Count()));
    Expect(&editor);
  }
  {
    TipoGara w(ctx);
    Expect(&w);
  }
  {
    TAtleti w(ctx);
    Expect(&w);
  }
  {
    TGruppi w(ctx);
    Expect(&w);
  }
  {
    Iscrizioni w(ctx);
    Expect(&w);
    NuovoIscritto form(ctx, {}, &w);
    Expect(&form);
  }
  {
    Arrivi w(ctx);
    Expect(&w);
    PendingLine entry;
    entry.ordArrivo = 4;
    entry.pettorale = "98";
    AssignAthleteDialog assign(entry, false, {{1, QStringLiteral("Rossi Mario"), QStringLiteral("1"), {},
                                              QStringLiteral("M"), QStringLiteral("1980")}}, &w);
    Expect(&assign);
    RaceJournal journal(*ctx.archive, JournalFolder(ctx.programDir), 0);
    FinishLine line({w.oDbfAtleti, w.oDbfIscritti, w.oDbfArriviCerca, w.oDbfGruppi}, FinishRace{}, journal);
    Settings settings(ctx.ProgramPath("Corrimeta.Ini"));
    ChipImportDialog chips(line, settings, nullptr, &w);
    Expect(&chips);
  }
  {
    Premi w(ctx);
    Expect(&w);
  }
  {
    TTrofei w(ctx);
    Expect(&w);
    RegoleTrofeo rules(ctx, w.TrophyId(), QStringLiteral("Trofeo"), &w);
    Expect(&rules);
  }
  {
    GestioneTrofei w(ctx);
    Expect(&w);
  }
  {
    NuovaStagione w(ctx);
    Expect(&w);
  }
  {
    UnisciAtleti w(ctx);
    Expect(&w);
  }
  {
    mail::MemoryCredentialStore store;
    mail::PasswordKeeper keeper{store};
    mail::CurlTransport transport{mail::CurlTransportOptions{std::chrono::seconds(5), std::chrono::seconds(10), ""}};
    mail::Mailer mailer{demo.values, transport, demo.messages, clock, ctx.programDir};
    mail::CfgMail w(mail::CfgMailContext{demo.archive, demo.values, mailer, keeper, demo.messages, ctx.programDir});
    Expect(&w);
  }
  {
    backup::Backup w(nullptr, QString::fromStdString(ctx.programDir), demo.messages, demo.files, clock);
    Expect(&w);
  }
}

}  // namespace
}  // namespace cm
