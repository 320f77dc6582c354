// Writes that fail half way (full disk, I/O error): the engine reports the
// failure and the table stays readable with every record it had.

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "failingenv.h"
#include "testutil.h"

namespace cm {
namespace {

using test::FailingEnv;
using test::TempDir;

class FaultsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Archive plain;
    ASSERT_TRUE(plain.CreateTable(path, {{"ID", 'N', 6, 0}, {"NOME", 'C', 20, 0}}).ok());
    Dataset ds(plain, path);
    ASSERT_TRUE(ds.Open().ok());
    for (int i = 1; i <= 5; ++i) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("ID", Value(i)).ok());
      ASSERT_TRUE(ds.Set("NOME", Value("N" + std::to_string(i))).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
    ds.GoTop();
    ASSERT_TRUE(ds.Delete().ok());
  }

  // What a fresh reader sees: the IDs of the live records.
  std::vector<long long> Ids() {
    Archive a;
    Dataset ds(a, path);
    EXPECT_TRUE(ds.Open().ok());
    std::vector<long long> ids;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) ids.push_back(ds.Integer("ID"));
    return ids;
  }

  TempDir dir;
  std::string path = dir / "T.dbf";
  FailingEnv env{Env::Default()};
};

TEST_F(FaultsTest, FailedAppendIsReportedAndLosesNothing) {
  for (long budget : {0L, 10L, 27L}) {  // nothing, part of the record, the record but not the header
    Archive archive(&env);
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(99)).ok());
    env.FailAfter(budget);
    EXPECT_TRUE(ds.Post().IsIOError()) << budget;
    env.FailAfter(-1);
    EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5})) << budget;
  }
  // The next append after those failures lands whole.
  Archive archive(&env);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID", Value(6)).ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5, 6}));
}

TEST_F(FaultsTest, FailedPackKeepsTheTable) {
  std::string before = test::ReadFile(path);
  for (long budget : {0L, 100L, 200L}) {
    Archive archive(&env);
    Dataset ds(archive, path, OpenMode::kExclusive);
    ASSERT_TRUE(ds.Open().ok());
    env.FailAfter(budget);
    EXPECT_FALSE(ds.Pack().ok()) << budget;
    env.FailAfter(-1);
    ds.Close();
    EXPECT_EQ(test::ReadFile(path), before) << budget;
    EXPECT_FALSE(std::filesystem::exists(path + ".pack~"));
  }
}

TEST_F(FaultsTest, FailedZapKeepsTheTable) {
  std::string before = test::ReadFile(path);
  for (long budget : {0L, 10L, 40L}) {
    Archive archive(&env);
    Dataset ds(archive, path, OpenMode::kExclusive);
    ASSERT_TRUE(ds.Open().ok());
    env.FailAfter(budget);
    EXPECT_FALSE(ds.Zap().ok()) << budget;
    env.FailAfter(-1);
    // The view still shows what the file holds.
    EXPECT_EQ(ds.Count(), 4u) << budget;
    ds.Close();
    EXPECT_EQ(test::ReadFile(path), before) << budget;
    EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5})) << budget;
  }
}

TEST_F(FaultsTest, PackAndZapKeepExclusiveUseThroughTheRename) {
  // Another workstation tries to open the table the moment the new file
  // takes its name: it must find the table still held exclusively.
  Archive other;
  std::vector<Status> seen;
  env.AfterRename([&](const std::string& to) {
    if (to != path) return;
    Dataset intruder(other, path);
    seen.push_back(intruder.Open());
  });
  Archive archive(&env);
  Dataset ds(archive, path, OpenMode::kExclusive);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(ds.SetFilter("ID > 2").ok());
  ASSERT_TRUE(ds.Pack().ok());
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].IsInUse()) << seen[0].message();
  // Orders and filter work on the packed file, and so do writes.
  EXPECT_EQ(ds.Count(), 3u);
  ds.GoTop();
  EXPECT_EQ(ds.Text("NOME"), "N3");
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID", Value(9)).ok());
  ASSERT_TRUE(ds.Set("NOME", Value("A9")).ok());
  ASSERT_TRUE(ds.Post().ok());
  ds.GoTop();
  EXPECT_EQ(ds.Text("NOME"), "A9");
  EXPECT_TRUE(Dataset(other, path).Open().IsInUse());
  ASSERT_TRUE(ds.Zap().ok());
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1].IsInUse()) << seen[1].message();
  EXPECT_EQ(ds.Count(), 0u);
  EXPECT_TRUE(Dataset(other, path).Open().IsInUse());
  ds.Close();
  env.AfterRename(nullptr);
  EXPECT_TRUE(Ids().empty());
}

TEST_F(FaultsTest, FailedRewriteLeavesTheOldRecord) {
  Archive archive(&env);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  env.FailAfter(0);
  EXPECT_FALSE(ds.Replace({{"NOME", Value("nuovo")}}).ok());
  env.FailAfter(-1);
  // The lock was released: the next change goes through.
  EXPECT_TRUE(ds.Replace({{"NOME", Value("nuovo")}}).ok());
}

}  // namespace
}  // namespace cm
