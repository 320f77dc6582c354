#pragma once
// A new user's program for end-to-end window tests: a program folder laid
// out by the installer with the demo season, the seams (scripted message
// boxes and file dialogs, a fixed clock), the real report engine with a
// scripted preview, and an AppContext pointing at all of it. The test adds
// mail (servermail.h, or a mail queue) where it needs it.

#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "archive/clock.h"
#include "common/appvalues.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/archive/testutil.h"
#include "tools/installer.h"
#include "ui/appcontext.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace cm::test {

class DemoProgram {
 public:
  // REQUIRES: the test target defines CORRIMETA_SOURCE_DIR (corrimeta_add_test does).
  explicit DemoProgram(const FixedClock& clock) : clock(clock) {
    install::Options opt;
    opt.folder = dir / "Corrimeta";
    opt.demo = true;
    opt.resources = CORRIMETA_SOURCE_DIR "/resources";
    installed = install::LayOut(clock, opt, nullptr).ok();
    EXPECT_TRUE(installed);
    root = opt.folder;
    values.LDESIGN = false;
    ctx.programDir = root;
    ctx.archive = &archive;
    ctx.clock = &this->clock;
    ctx.messages = &messages;
    ctx.files = &files;
    ctx.values = &values;
    ctx.reports = &engine;
  }

  // A table of the archive folder, e.g. Archivi("Arrivi.Dbf").
  std::string Archivi(const std::string& file) const { return root + "/Archivi/" + file; }

  TempDir dir;
  const FixedClock& clock;
  bool installed = false;
  std::string root;
  Archive archive{Env::Default(), &clock};
  ui::ScriptedMessages messages;
  ui::ScriptedFileDialogs files;
  AppValues values;
  ui::AppContext ctx;
  report::ScriptedReportUi reportUi;
  QtReportEngine engine{ctx, &reportUi};
};

}  // namespace cm::test
