// The work folder under a temporary folder whose name is not plain ASCII
// (a Windows profile C:\Users\Nicolò): it is made, its tables are created
// in it, and it goes when the window closes.

#include "trophies/workfolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/utf8path.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// The system's temporary folder is folder while this lives.
class TemporaryFolderIs {
 public:
  explicit TemporaryFolderIs(const std::string& folder) {
#ifdef _WIN32
    const wchar_t* old = _wgetenv(L"TMP");
    m_had = old != nullptr;
    if (old) m_oldWide = old;
    _wputenv_s(L"TMP", PathFromUtf8(folder).wstring().c_str());
#else
    const char* old = std::getenv("TMPDIR");
    m_had = old != nullptr;
    if (old) m_old = old;
    setenv("TMPDIR", folder.c_str(), 1);
#endif
  }
  ~TemporaryFolderIs() {
#ifdef _WIN32
    _wputenv_s(L"TMP", m_had ? m_oldWide.c_str() : L"");
#else
    if (m_had)
      setenv("TMPDIR", m_old.c_str(), 1);
    else
      unsetenv("TMPDIR");
#endif
  }

 private:
  bool m_had = false;
  std::string m_old;
  std::wstring m_oldWide;
};

TEST(WorkFolderTest, UnderATemporaryFolderWithAnAccentedName) {
  test::TempDir dir;
  const std::string base = dir / "Nicol\u00f2";
  ASSERT_TRUE(fs::create_directory(PathFromUtf8(base)));
  std::string made;
  {
    TemporaryFolderIs temporary(base);
    WorkFolder work;
    ASSERT_TRUE(work.status().ok()) << work.status().message();
    made = work.path();
    EXPECT_TRUE(fs::equivalent(PathFromUtf8(made).parent_path(), PathFromUtf8(base))) << made;
    EXPECT_TRUE(fs::is_directory(PathFromUtf8(made)));
    ASSERT_TRUE(work.CreateTables({"Riepilogo"}).ok());
    EXPECT_TRUE(fs::is_regular_file(PathFromUtf8(work.TablePath("Riepilogo"))));
  }
  // Gone with the window, and nothing was made anywhere else.
  EXPECT_FALSE(fs::exists(PathFromUtf8(made)));
  EXPECT_TRUE(fs::is_empty(PathFromUtf8(base)));
  int entries = 0;
  for (const auto& e : fs::directory_iterator(PathFromUtf8(dir.path()))) {
    EXPECT_EQ(Utf8FromPath(e.path().filename()), "Nicol\u00f2");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

}  // namespace
}  // namespace cm
