// The operating-system layer as both systems must show it: locks that keep
// two opens of one file apart at the same offsets, a missing file told the
// same way, paths with accents, spaces and more than 260 characters, and a
// rename over a file another open holds: done (Linux) or refused with the
// old file whole (Windows), never a torn file or a stray temporary one.

#include <gtest/gtest.h>

#include <filesystem>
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
