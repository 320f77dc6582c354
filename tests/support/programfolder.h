#pragma once
// A program folder built in code for window tests: every archive table
// created empty, the seams (scripted message boxes and file dialogs, a fixed
// clock) and an AppContext that points at them.

#include <filesystem>
#include <initializer_list>
#include <utility>

#include "common/appvalues.h"
#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"
#include "ui/appcontext.h"
#include "ui/filedialogs.h"
#include "ui/messages.h"

namespace cm::test {

class ProgramFolder {
 public:
  ProgramFolder() {
    std::filesystem::create_directories(dir.path() + "/Archivi");
    for (const auto& s : ArchiveSchemas()) {
      Status st = archive.CreateTable(dir.path() + "/Archivi/" + s.file, s.fields);
      if (!st.ok()) ADD_FAILURE() << st.message();
    }
    ctx.programDir = dir.path();
    ctx.archive = &archive;
    ctx.clock = &clock;
    ctx.messages = &messages;
    ctx.files = &files;
    ctx.values = &values;
    archive.SetLockRetry(10, 50);
  }

  std::string Table(const std::string& name) const { return dir.path() + "/Archivi/" + FindSchema(name)->file; }

  // Appends one record to the named table.
  void Add(const std::string& table, std::initializer_list<std::pair<const char*, Value>> fields) {
    Dataset ds(archive, Table(table));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    for (const auto& [f, v] : fields) ASSERT_TRUE(ds.Set(f, v).ok()) << f;
    ASSERT_TRUE(ds.Post().ok());
  }

  TempDir dir;
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive archive{Env::Default(), &clock};
  ui::ScriptedMessages messages;
  ui::ScriptedFileDialogs files;
  AppValues values;
  ui::AppContext ctx;
};

}  // namespace cm::test
