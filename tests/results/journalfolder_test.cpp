// The journal's folder made where its UTF-8 name says, also on Windows: a
// folder "Città" holds the lock file and the journal, and no folder named
// in the system's code page appears beside it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/utf8path.h"
#include "results/journal.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

TEST(JournalFolderTest, AFolderWithAnAccentedNameIsMadeWhereItsNameSays) {
  test::TempDir dir;
  Archive archive;
  const std::string folder = dir.path() + "/Citt\u00e0/Giornali";
  {
    RaceJournal journal(archive, folder, 7);
    ASSERT_TRUE(journal.Lock().ok());
    journal.Unlock();
  }
  EXPECT_TRUE(fs::is_directory(PathFromUtf8(folder)));
  EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(folder + "/Giornale.lck")));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(PathFromUtf8(dir.path()))) names.push_back(Utf8FromPath(e.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{"Citt\u00e0"});
}

}  // namespace
}  // namespace cm
