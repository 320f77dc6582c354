// The operating-system layer as both systems must show it: locks that keep
// two opens of one file apart at the same offsets, a missing file told the
// same way, paths with accents, spaces and more than 260 characters, and a
// rename over a file another open holds: done (Linux) or refused with the
// old file whole (Windows), never a torn file or a stray temporary one.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "archive/env.h"
#include "archive/locks.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

fs::path U8(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }
std::string Text(const fs::path& p) {
  const std::u8string s = p.generic_u8string();
  return std::string(s.begin(), s.end());
}

// Creates the folders of a path that may be longer than Windows' classic
// limit (the standard library needs the "\\?\" form there).
void MakeFolders(const fs::path& dir) {
#ifdef _WIN32
  fs::create_directories(fs::path(L"\\\\?\\" + fs::absolute(dir).make_preferred().wstring()));
#else
  fs::create_directories(dir);
#endif
}

std::string ReadAll(Env* env, const std::string& path) {
  std::string out;
  EXPECT_TRUE(ReadWholeFile(env, path, &out).ok()) << path;
  return out;
}

TEST(EnvTest, LocksKeepTwoOpensOfOneFileApartAtTheSameOffsets) {
  test::TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir / "Tabella.dbf";
  std::unique_ptr<File> a, b;
  ASSERT_TRUE(env->Open(path, Env::OpenMode::kCreateTruncate, &a).ok());
  ASSERT_TRUE(env->Open(path, Env::OpenMode::kReadWrite, &b).ok());
  const uint64_t rec = locks::RecordOffset(7);
  struct Case {
    bool aExclusive, bExclusive, conflict;
  } cases[] = {{true, true, true}, {true, false, true}, {false, true, true}, {false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.aExclusive) + std::to_string(c.bExclusive));
    ASSERT_TRUE(a->TryLock(rec, 1, c.aExclusive).ok());
    Status st = b->TryLock(rec, 1, c.bExclusive);
    EXPECT_EQ(st.IsLockConflict(), c.conflict) << st.message();
    if (st.ok()) ASSERT_TRUE(b->Unlock(rec, 1).ok());
    // The next record and the header are free meanwhile.
    EXPECT_TRUE(b->TryLock(locks::RecordOffset(8), 1, true).ok());
    EXPECT_TRUE(b->Unlock(locks::RecordOffset(8), 1).ok());
    ASSERT_TRUE(a->Unlock(rec, 1).ok());
    EXPECT_TRUE(b->TryLock(rec, 1, true).ok());
    ASSERT_TRUE(b->Unlock(rec, 1).ok());
  }
  // The open-mode byte near 2 GB and closing a handle drops its locks.
  ASSERT_TRUE(a->TryLock(locks::kOpenMode, 1, true).ok());
  EXPECT_TRUE(b->TryLock(locks::kOpenMode, 1, false).IsLockConflict());
  a.reset();
  EXPECT_TRUE(b->TryLock(locks::kOpenMode, 1, false).ok());
}

TEST(EnvTest, InfoTellsSizeTimeAndWhetherAFileIsPlainOrReadOnly) {
  test::TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir / "Atleti.dbf";
  const auto before = std::chrono::system_clock::now();
  std::unique_ptr<File> f;
  ASSERT_TRUE(env->Open(path, Env::OpenMode::kCreateTruncate, &f).ok());
  ASSERT_TRUE(f->WriteAt(0, std::string(1234, 'a')).ok());
  FileInfo info;
  ASSERT_TRUE(f->Info(&info).ok());
  EXPECT_EQ(info.size, 1234u);
  EXPECT_TRUE(info.regular);
  EXPECT_FALSE(info.readOnly);
  EXPECT_NE(info.permissions & 0200, 0u);
  // Seconds since 1970 in UTC, as the clock of this process counts them.
  const long long now = std::chrono::duration_cast<std::chrono::seconds>(before.time_since_epoch()).count();
  EXPECT_LE(std::llabs(info.modified - now), 120) << info.modified << " " << now;
  f.reset();

  fs::permissions(U8(path), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                  fs::perm_options::replace);
  ASSERT_TRUE(env->Open(path, Env::OpenMode::kReadOnly, &f).ok());
  ASSERT_TRUE(f->Info(&info).ok());
  EXPECT_TRUE(info.readOnly);
  EXPECT_EQ(info.permissions, 0444u);
  EXPECT_FALSE(f->WriteAt(0, "b").ok());  // opened for reading only
  f.reset();
  fs::permissions(U8(path), fs::perms::owner_write, fs::perm_options::add);

  // A folder opens for reading and says it is no plain file.
  ASSERT_TRUE(env->Open(dir.path(), Env::OpenMode::kReadOnly, &f).ok());
  ASSERT_TRUE(f->Info(&info).ok());
  EXPECT_FALSE(info.regular);
  f.reset();
  EXPECT_TRUE(env->Open(dir / "manca.dbf", Env::OpenMode::kReadOnly, &f).IsNotFound());
}

TEST(EnvTest, ANewFileNeverTakesAnExistingName) {
  test::TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir / "Gruppi.dbf";
  test::WriteFile(path, "vecchio");
  std::unique_ptr<File> f;
  EXPECT_FALSE(env->Open(path, Env::OpenMode::kCreateNew, &f).ok());
  EXPECT_EQ(test::ReadFile(path), "vecchio");

  const std::string prefix = dir / ".BkL05032016.zip.";
  std::set<std::string> names;
  for (int i = 0; i < 3; ++i) {
    std::string name;
    ASSERT_TRUE(CreateUniqueFile(env, prefix, ".part", &name, &f).ok());
    ASSERT_TRUE(f->WriteAt(0, "nuovo").ok());
    f.reset();
    EXPECT_EQ(name.rfind(prefix, 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 5), ".part") << name;
    EXPECT_GT(name.size(), prefix.size() + 5) << name;
    EXPECT_EQ(test::ReadFile(name), "nuovo");
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 3u);
  // A folder that is not there: the system's refusal, not a retry.
  std::string name;
  const Status st = CreateUniqueFile(env, dir / "manca/x.", ".part", &name, &f);
  EXPECT_FALSE(st.ok());
  EXPECT_TRUE(name.empty());
}

TEST(EnvTest, AMissingFileIsNotFoundAndNothingIsCreated) {
  test::TempDir dir;
  Env* env = Env::Default();
  std::unique_ptr<File> f;
  for (const std::string& path : {dir / "manca.dbf", dir / "cartella/manca.dbf"}) {
    Status st = env->Open(path, Env::OpenMode::kReadWrite, &f);
    EXPECT_TRUE(st.IsNotFound()) << path << ": " << st.message();
    EXPECT_FALSE(env->Exists(path));
  }
  EXPECT_TRUE(env->Remove(dir / "manca.dbf").ok());
}

TEST(EnvTest, PathsWithAccentsSpacesAndMoreThan260Characters) {
  test::TempDir dir;
  Env* env = Env::Default();
  fs::path deep = U8(dir.path());
  for (int i = 0; i < 5; ++i) deep /= U8("Società sportiva più bella " + std::string(30, char('a' + i)));
  MakeFolders(deep);
  const std::string file = Text(deep / U8("Città e perché.dbf"));
  ASSERT_GT(file.size(), 260u);
  std::unique_ptr<File> f;
  ASSERT_TRUE(env->Open(file, Env::OpenMode::kCreateTruncate, &f).ok()) << file;
  ASSERT_TRUE(f->WriteAt(0, "contenuto").ok());
  ASSERT_TRUE(f->Sync().ok());
  EXPECT_TRUE(f->TryLock(locks::kHeader, 1, true).ok());
  f.reset();
  EXPECT_TRUE(env->Exists(file));
  EXPECT_EQ(ReadAll(env, file), "contenuto");
  ASSERT_TRUE(WriteFileAtomically(env, file, "nuovo").ok());
  EXPECT_EQ(ReadAll(env, file), "nuovo");
  const std::string moved = Text(deep / U8("Già spostato.dbf"));
  ASSERT_TRUE(env->Rename(file, moved).ok());
  EXPECT_FALSE(env->Exists(file));
  EXPECT_EQ(ReadAll(env, moved), "nuovo");
  // The same file under two spellings has one canonical name.
  EXPECT_EQ(env->Canonical(moved), env->Canonical(Text(deep / U8("..") / deep.filename() / U8("Già spostato.dbf"))));
  ASSERT_TRUE(env->Remove(moved).ok());
  EXPECT_FALSE(env->Exists(moved));
}

TEST(EnvTest, ARenameOverAFileHeldOpenIsDoneOrRefusedNeverTorn) {
  test::TempDir dir;
  Env* env = Env::Default();
  const std::string path = dir / "Corrimeta.Ini";
  ASSERT_TRUE(WriteFileAtomically(env, path, "vecchio").ok());
  std::unique_ptr<File> held;
  ASSERT_TRUE(env->Open(path, Env::OpenMode::kReadWrite, &held).ok());
  Status st = WriteFileAtomically(env, path, "nuovo contenuto");
  held.reset();
  if (env->RenameReplacesOpenFiles()) {
    EXPECT_TRUE(st.ok()) << st.message();
    EXPECT_EQ(ReadAll(env, path), "nuovo contenuto");
  } else {
    EXPECT_FALSE(st.ok());
    EXPECT_FALSE(st.message().empty());
    EXPECT_EQ(ReadAll(env, path), "vecchio");
  }
  int files = 0;
  for (const auto& e : fs::directory_iterator(U8(dir.path()))) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace cm
