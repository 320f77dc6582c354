// Writes that fail half way (full disk, I/O error): the engine reports the
// failure and the table stays readable with every record it had.

#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/settings.h"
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
  std::vector<std::string> Names() {
    Archive a;
    Dataset ds(a, path);
    EXPECT_TRUE(ds.Open().ok());
    std::vector<std::string> names;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) names.push_back(ds.Text("NOME"));
    return names;
  }
  static constexpr size_t kHeaderLength = 32 + 2 * 32 + 1, kRecordLength = 1 + 6 + 20;

  TempDir dir;
  std::string path = dir / "T.dbf";
  FailingEnv env{Env::Default()};
};

TEST_F(FaultsTest, FailedAppendIsReportedAndLosesNothing) {
  struct Case {
    long budget;
    bool once;
  } cases[] = {
      {0, false},   // nothing
      {10, false},  // part of the record
      {27, false},  // the record but not the end-of-file mark
      {28, false},  // the record, not the header count
      {31, true},   // the record and part of the header count, then the disk recovers
  };
  const std::string before = test::ReadFile(path);
  for (auto [budget, once] : cases) {
    test::WriteFile(path, before);  // every case starts from the same file
    Archive archive(&env);
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(99)).ok());
    env.FailAfter(budget, once);
    EXPECT_TRUE(ds.Post().IsIOError()) << budget;
    env.FailAfter(-1);
    EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5})) << budget;
    std::string bytes = test::ReadFile(path);
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 5) << budget << ": the header count as it was";
    // Cut back to the counted records and their end-of-file mark; a disk
    // that refuses every write once the record's first byte took the mark's
    // place cannot have the mark back, and the file ends with the records.
    const bool markLost = !once && budget > long(kRecordLength);
    EXPECT_EQ(bytes.size(), kHeaderLength + 5 * kRecordLength + (markLost ? 0 : 1)) << budget << ": the file cut back";
    if (!markLost) EXPECT_EQ(bytes.back(), 0x1A) << budget;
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

// A failed append leaves the file exactly as it was, byte for byte, wherever
// the write stops: a full disk (the file cannot grow, every byte of the
// record's room in turn) and a passing I/O error (at every byte of the
// append: the record, its end-of-file mark and the header's date and count).
// No reader may find a blank where the end-of-file mark was.
TEST_F(FaultsTest, AFailedAppendLeavesTheFileExactlyAsItWas) {
  const std::string before = test::ReadFile(path);
  struct Case {
    const char* what;
    long bytes;
    bool fullDisk;  // else a passing I/O error after `bytes` bytes
  };
  std::vector<Case> cases;
  for (long room = 0; room < long(kRecordLength); ++room) cases.push_back({"full disk", room, true});
  for (long b = 0; b < long(kRecordLength + 1 + 7); ++b) cases.push_back({"I/O error", b, false});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " after " + std::to_string(c.bytes) + " bytes");
    Archive archive(&env);
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(99)).ok());
    if (c.fullDisk) env.DiskFullAfter(c.bytes);
    else env.FailAfter(c.bytes, /*once=*/true);
    EXPECT_TRUE(ds.Post().IsIOError());
    env.DiskFullAfter(-1);
    env.FailAfter(-1);
    EXPECT_EQ(test::ReadFile(path), before);
  }
  // A disk that refuses every write, in place too, after the record went
  // in: the old mark cannot be put back, but no byte of the failed record
  // stays past the records the header counts.
  for (long budget = 0; budget <= long(kRecordLength + 1); ++budget) {
    SCOPED_TRACE("every write refused after " + std::to_string(budget) + " bytes");
    Archive archive(&env);
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(99)).ok());
    env.FailAfter(budget);
    EXPECT_TRUE(ds.Post().IsIOError());
    env.FailAfter(-1);
    const std::string after = test::ReadFile(path);
    const size_t end = kHeaderLength + 5 * kRecordLength;
    EXPECT_EQ(after.substr(0, end), before.substr(0, end));
    EXPECT_TRUE(after.size() == end || after == before) << after.size();
    test::WriteFile(path, before);
  }
}

// The header count is the commit point. A workstation killed after writing
// a record but before raising the count leaves bytes past the count; they
// were never acknowledged, so no reader counts them and the next append
// (by any workstation) drops them instead of publishing them.
TEST_F(FaultsTest, BytesPastTheCountAreDroppedByTheNextAppend) {
  const std::string before = test::ReadFile(path);
  const size_t end = kHeaderLength + 5 * kRecordLength;
  std::string killed(kRecordLength, ' ');
  killed.replace(1, 6, "    99");
  killed.replace(7, 6, "ucciso");
  struct Case {
    const char* what;
    std::string tail;  // what follows the counted records
  } cases[] = {
      {"a whole record and its end mark", killed + "\x1A"},
      {"a whole record, no end mark", killed},
      {"two whole records", killed + killed + "\x1A"},
      {"a record and half of another", killed + killed.substr(0, 9)},
      {"the record's bytes after the old end mark", "\x1A" + killed.substr(1) + "\x1A"},
      {"half a record", killed.substr(0, 13)},
      {"nothing, not even the end mark", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::WriteFile(path, before.substr(0, end) + c.tail);
    Archive archive;
    {
      // Readers count what the header counts.
      Dataset reader(archive, path);
      ASSERT_TRUE(reader.Open().ok());
      EXPECT_EQ(reader.Count(), 4u);
      EXPECT_EQ(reader.table()->RecordCount(), 5u);
    }
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(6)).ok());
    ASSERT_TRUE(ds.Post().ok());
    EXPECT_EQ(ds.RecNo(), 6u);
    EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5, 6}));
    const std::string after = test::ReadFile(path);
    EXPECT_EQ(static_cast<unsigned char>(after[4]), 6);
    ASSERT_EQ(after.size(), end + kRecordLength + 1);
    EXPECT_EQ(after.substr(kHeaderLength, end - kHeaderLength), before.substr(kHeaderLength, end - kHeaderLength));
    EXPECT_EQ(after.substr(kHeaderLength + 5 * kRecordLength + 1, 6), "     6");
    EXPECT_EQ(after.back(), 0x1A);
  }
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
  ASSERT_EQ(ds.Text("NOME"), "N2");
  struct Case {
    long budget;
    bool once;
  } cases[] = {
      {0, false},  // the disk refuses every write: nothing reaches the record
      {10, true},  // the flag, the number and three letters reach it, then the disk recovers
      {26, true},  // all but the last byte
  };
  for (auto [budget, once] : cases) {
    env.FailAfter(budget, once);
    EXPECT_TRUE(ds.Replace({{"ID", Value(77)}, {"NOME", Value("nuovo")}}).IsIOError()) << budget;
    env.FailAfter(-1);
    // The view and a fresh reader both still see the old record, whole.
    EXPECT_EQ(ds.Text("NOME"), "N2") << budget;
    EXPECT_EQ(ds.Integer("ID"), 2) << budget;
    EXPECT_EQ(Names(), (std::vector<std::string>{"N2", "N3", "N4", "N5"})) << budget;
    EXPECT_EQ(Ids(), (std::vector<long long>{2, 3, 4, 5})) << budget;
  }
  // The lock was released: the next change goes through.
  EXPECT_TRUE(ds.Replace({{"NOME", Value("nuovo")}}).ok());
  EXPECT_EQ(Names(), (std::vector<std::string>{"nuovo", "N3", "N4", "N5"}));
}

TEST_F(FaultsTest, FailedBatchLeavesEveryRecordAsItWas) {
  Archive archive(&env);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  using C = Dataset::RecordChange;
  const std::vector<C> batch = {C{2, {{"NOME", Value("primo")}}}, C{3, {{"NOME", Value("secondo")}}},
                                C{4, {{"NOME", Value("terzo")}}}};
  // The first, the second (whole or half way) or the third record's write
  // fails, then the disk recovers: every record written gets its old bytes back.
  for (long budget : {0L, 27L, 40L, 54L}) {
    env.FailAfter(budget, /*once=*/true);
    EXPECT_TRUE(ds.ReplaceRecords(batch).IsIOError()) << budget;
    env.FailAfter(-1);
    EXPECT_EQ(Names(), (std::vector<std::string>{"N2", "N3", "N4", "N5"})) << budget;
    EXPECT_EQ(ds.Text("NOME"), "N2") << budget;
  }
  // Three writes and one flush.
  env.ClearLog();
  ASSERT_TRUE(ds.ReplaceRecords(batch).ok());
  EXPECT_EQ(std::count(env.log().begin(), env.log().end(), "sync T.dbf"), 1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"primo", "secondo", "terzo", "N5"}));
}

TEST_F(FaultsTest, AppendFlushesTheRecordsBeforeTheCount) {
  // After a power cut no reader may find a count larger than the records
  // behind it: the records are flushed, then the count written and flushed.
  Archive archive(&env);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID", Value(6)).ok());
  env.ClearLog();
  ASSERT_TRUE(ds.Post().ok());
  // The record's bytes after the old end-of-file mark, then its first byte
  // over the mark, so a disk that cannot grow the file fails before the
  // old file is touched.
  const size_t end = kHeaderLength + 5 * kRecordLength;
  const std::string tail = "write T.dbf " + std::to_string(end + 1) + " " + std::to_string(kRecordLength);
  const std::string first = "write T.dbf " + std::to_string(end) + " 1";
  EXPECT_EQ(env.log(), (std::vector<std::string>{tail, first, "sync T.dbf", "write T.dbf 1 7", "sync T.dbf"}));
}

TEST_F(FaultsTest, EveryRenameIsFollowedByAFlushOfItsFolder) {
  // A rename is durable only once its folder is flushed: settings, new
  // tables and memo files, packed, emptied and totalled tables.
  Archive archive(&env);
  Settings settings(dir / "Corrimeta.Ini", &env);
  ASSERT_TRUE(settings.WriteNumber("CODICI", "UltimoAtleta", 7).ok());
  const std::string memoTable = dir / "M.dbf";
  ASSERT_TRUE(archive.CreateTable(memoTable, {{"ID", 'N', 6, 0}, {"TESTO", 'M', 10, 0}}).ok());
  {
    Dataset m(archive, memoTable, OpenMode::kExclusive);
    ASSERT_TRUE(m.Open().ok());
    ASSERT_TRUE(m.Append().ok());
    ASSERT_TRUE(m.Set("TESTO", Value("memo")).ok());
    ASSERT_TRUE(m.Post().ok());
    ASSERT_TRUE(m.Zap().ok());
  }
  {
    Dataset ds(archive, path, OpenMode::kExclusive);
    ASSERT_TRUE(ds.Open({{"ID", "ID"}}).ok());
    ASSERT_TRUE(ds.Total(dir / "Tot.dbf", {"ID"}, "").ok());
    ASSERT_TRUE(ds.Pack().ok());
    ASSERT_TRUE(ds.Zap().ok());
  }
  int renames = 0;
  const auto& log = env.log();
  for (size_t i = 0; i < log.size(); ++i) {
    if (log[i].rfind("rename ", 0) != 0) continue;
    ++renames;
    ASSERT_LT(i + 1, log.size()) << log[i];
    EXPECT_EQ(log[i + 1], "syncdir " + dir.path()) << "after " << log[i];
  }
  // Settings, memo file and table created, table and memo file emptied,
  // totals, pack, table emptied.
  EXPECT_EQ(renames, 8);

  // A folder that cannot be flushed is a failed write.
  env.FailSyncDir(true);
  EXPECT_TRUE(settings.WriteNumber("CODICI", "UltimoAtleta", 8).IsIOError());
  env.FailSyncDir(false);
}

}  // namespace
}  // namespace cm
