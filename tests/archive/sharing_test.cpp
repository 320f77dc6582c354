// Several real processes on one archive: appends, record locks, exclusive
// use and identifier counters.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <set>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/settings.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

const std::vector<FieldDef> kFields = {{"ID", 'N', 10, 0}, {"NOME", 'C', 30, 0}, {"NOTE", 'C', 10, 0}};

// Runs body in a child process; returns its pid. The child exits 0 when body returns true.
template <typename F>
pid_t Child(F body) {
  pid_t pid = fork();
  if (pid == 0) {
    bool ok = body();
    _exit(ok ? 0 : 1);
  }
  return pid;
}

int Wait(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

// A pipe a child uses to say it is ready.
struct Signal {
  int fd[2];
  Signal() { EXPECT_EQ(pipe(fd), 0); }
  ~Signal() { close(fd[0]); close(fd[1]); }
  void Notify() { (void)!write(fd[1], "x", 1); }
  void WaitFor() { char c; (void)!read(fd[0], &c, 1); }
};

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(archive.CreateTable(path, kFields).ok()); }
  Archive archive;
  TempDir dir;
  std::string path = dir / "Arrivi.dbf";
};

TEST_F(SharingTest, TwoWritersAppendWhileAThirdRewrites) {
  constexpr int kEach = 2000;
  auto writer = [&](int who) {
    return Child([&, who] {
      Archive a;
      Dataset ds(a, path);
      if (!ds.Open().ok()) return false;
      for (int i = 0; i < kEach; ++i) {
        if (!ds.Append().ok()) return false;
        (void)ds.Set("ID", Value(who * 100000 + i));
        (void)ds.Set("NOME", Value("W" + std::to_string(who) + "-" + std::to_string(i)));
        Status st = ds.Post();
        if (!st.ok()) {
          fprintf(stderr, "writer %d, record %d: %s\n", who, i, st.message().c_str());
          return false;
        }
      }
      return true;
    });
  };
  pid_t a = writer(1), b = writer(2);
  pid_t c = Child([&] {
    Archive ar;
    Dataset ds(ar, path);
    if (!ds.Open().ok()) return false;
    int done = 0;
    for (int round = 0; round < 100000 && done < 1500; ++round) {
      ds.GoBottom();
      if (ds.Eof()) continue;
      uint32_t last = ds.RecNo();
      if (!ds.GoTo(1 + (round * 7919) % last).ok()) return false;
      if (!ds.Replace({{"NOTE", Value("rw" + std::to_string(round % 100))}}).ok()) return false;
      ++done;
    }
    return true;
  });
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  EXPECT_EQ(Wait(c), 0);

  std::string bytes = test::ReadFile(path);
  const size_t hl = 32 + 3 * 32 + 1, rl = 51;
  ASSERT_EQ(bytes.size(), hl + 2 * kEach * rl + 1);
  uint32_t count = static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8);
  EXPECT_EQ(count, 2u * kEach);
  EXPECT_EQ(bytes.back(), 0x1A);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  std::set<long long> ids;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
    long long id = ds.Integer("ID");
    std::string want = "W" + std::to_string(id / 100000) + "-" + std::to_string(id % 100000);
    ASSERT_EQ(ds.Text("NOME"), want) << "torn or mixed record " << ds.RecNo();
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u * kEach);
}

TEST_F(SharingTest, ALockedRecordIsRefusedAfterAboutFiveSeconds) {
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NOME", Value("prima")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  Signal ready;
  pid_t holder = Child([&] {
    Archive a;
    std::shared_ptr<Table> t;
    if (!a.OpenTable(path, false, &t).ok() || !t->LockRecord(1).ok()) return false;
    ready.Notify();
    sleep(8);
    return true;
  });
  ready.WaitFor();
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  auto start = std::chrono::steady_clock::now();
  Status st = ds.Replace({{"NOME", Value("dopo")}});
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_TRUE(st.IsLockConflict()) << st.message();
  EXPECT_NE(st.message().find(path), std::string::npos);
  EXPECT_GE(secs, 4.5);
  EXPECT_LE(secs, 7.5);
  // Nothing was written.
  Dataset check(archive, path);
  ASSERT_TRUE(check.Open().ok());
  EXPECT_EQ(check.Text("NOME"), "prima");
  kill(holder, SIGKILL);
  Wait(holder);
  // With the holder gone the lock is free again.
  EXPECT_TRUE(ds.Replace({{"NOME", Value("dopo")}}).ok());
}

TEST_F(SharingTest, ExclusiveUseBetweenProcesses) {
  Signal ready, done;
  pid_t owner = Child([&] {
    Archive a;
    Dataset ds(a, path, OpenMode::kExclusive);
    if (!ds.Open().ok()) return false;
    ready.Notify();
    done.WaitFor();
    return true;
  });
  ready.WaitFor();
  {
    Dataset shared(archive, path);
    Status st = shared.Open();
    EXPECT_TRUE(st.IsInUse()) << st.message();
    EXPECT_NE(st.message().find(path), std::string::npos) << st.message();
    EXPECT_FALSE(shared.IsOpen());
    EXPECT_EQ(shared.Count(), 0u);  // a list on it shows nothing
    EXPECT_TRUE(shared.SetFilter("ID = 1").ok());  // and a filter has no effect
    Dataset excl(archive, path, OpenMode::kExclusive);
    EXPECT_TRUE(excl.Open().IsInUse());
  }
  done.Notify();
  EXPECT_EQ(Wait(owner), 0);

  Signal ready2, done2;
  pid_t reader = Child([&] {
    Archive a;
    Dataset ds(a, path);
    if (!ds.Open().ok()) return false;
    ready2.Notify();
    done2.WaitFor();
    return true;
  });
  ready2.WaitFor();
  Dataset excl(archive, path, OpenMode::kExclusive);
  EXPECT_TRUE(excl.Open().IsInUse());
  Dataset shared(archive, path);
  EXPECT_TRUE(shared.Open().ok());
  done2.Notify();
  EXPECT_EQ(Wait(reader), 0);
  shared.Close();
  EXPECT_TRUE(excl.Open().ok());
}

TEST_F(SharingTest, TwoWorkstationsNeverIssueTheSameIdentifier) {
  std::string ini = dir / "Corrimeta.Ini";
  std::string groups = dir / "Gruppi.dbf";
  ASSERT_TRUE(archive.CreateTable(groups, {{"ID_GRUPPO", 'N', 10, 0}}).ok());
  constexpr int kEach = 150;
  auto station = [&] {
    return Child([&] {
      Archive a;
      Settings s(ini);
      IdCounter counter(s, "UltimoGruppo");  // both read the same working copy
      Dataset ds(a, groups);
      if (!ds.Open().ok()) return false;
      for (int i = 0; i < kEach; ++i) {
        long long id = 0;
        if (!counter.Issue(0, &id).ok()) return false;
        if (!ds.Append().ok() || !ds.Set("ID_GRUPPO", Value(id)).ok() || !ds.Post().ok()) return false;
      }
      return true;
    });
  };
  pid_t a = station(), b = station();
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  Dataset ds(archive, groups);
  ASSERT_TRUE(ds.Open().ok());
  std::set<long long> ids;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) ids.insert(ds.Integer("ID_GRUPPO"));
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(*ids.begin(), 2);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach + 1);
  EXPECT_EQ(Settings(ini).ReadNumber("codici", "ultimogruppo", 0), 2 * kEach + 1);
}

}  // namespace
}  // namespace cm
