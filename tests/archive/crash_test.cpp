// Workstations killed in the middle of an append: at every byte of the
// write (the record, its end-of-file mark, the header's date and count),
// and, round after round, two appenders killed at random points while they
// race each other. What a writer was told is stored stays stored, once;
// what it was not told about never surfaces, not even after the next
// append; and an independent reader (python3-dbfread) reads the result.
//
// CORRIMETA_CRASH_ROUNDS sets the number of random rounds (a few in the
// test suite; bench/crash-rounds runs many and prints the figures).

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/process.h"
#include "stoppingenv.h"
#include "tests/support/forked.h"
#include "testutil.h"

namespace cm {
namespace {

using test::Child;
using test::StoppingEnv;
using test::TempDir;
using test::Wait;

const std::vector<FieldDef> kFields = {{"ID", 'N', 10, 0}, {"NOME", 'C', 30, 0}};
constexpr size_t kHeaderLength = 32 + 2 * 32 + 1, kRecordLength = 1 + 10 + 30;

int Rounds(int suite) {
  const char* v = std::getenv("CORRIMETA_CRASH_ROUNDS");
  const int n = v ? std::atoi(v) : 0;
  return n > 0 ? n : suite;
}

std::string Name(long long id) { return "record " + std::to_string(id); }

// The live IDs of the table, in record order, every record checked whole.
std::vector<long long> Ids(const std::string& path) {
  Archive a;
  Dataset ds(a, path);
  EXPECT_TRUE(ds.Open().ok());
  std::vector<long long> ids;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
    EXPECT_EQ(ds.Text("NOME"), Name(ds.Integer("ID"))) << "torn record " << ds.RecNo();
    ids.push_back(ds.Integer("ID"));
  }
  return ids;
}

uint32_t HeaderCount(const std::string& bytes) {
  const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
  return u[4] | (u[5] << 8) | (u[6] << 16) | (uint32_t(u[7]) << 24);
}

Status AppendOne(Archive& archive, const std::string& path, long long id) {
  Dataset ds(archive, path);
  CM_RETURN_IF_ERROR(ds.Open());
  CM_RETURN_IF_ERROR(ds.Append());
  CM_RETURN_IF_ERROR(ds.Set("ID", Value(id)));
  CM_RETURN_IF_ERROR(ds.Set("NOME", Value(Name(id))));
  return ds.Post();
}

// The table is whole: its count, its size and its end-of-file mark agree.
void ExpectWhole(const std::string& path) {
  const std::string bytes = test::ReadFile(path);
  ASSERT_GE(bytes.size(), kHeaderLength);
  EXPECT_EQ(bytes.size(), kHeaderLength + HeaderCount(bytes) * kRecordLength + 1);
  EXPECT_EQ(bytes.back(), 0x1A);
}

// dbfread over every table of a folder: the IDs it reads, one line per file.
std::map<std::string, std::string> ReadByDbfread(const std::string& dir) {
  std::string out;
  const int rc = test::RunPython(dir, R"PY(
import glob, os, sys, dbfread
for p in sorted(glob.glob(os.path.join(os.path.dirname(sys.argv[0]), '*.dbf'))):
    t = dbfread.DBF(p, encoding='cp1252')
    print(os.path.basename(p), ' '.join(str(r['ID']) for r in t))
)PY", &out);
  EXPECT_EQ(rc, 0) << out;
  std::map<std::string, std::string> byFile;
  size_t pos = 0;
  while (pos < out.size()) {
    const size_t nl = out.find('\n', pos);
    const std::string line = out.substr(pos, nl - pos);
    const size_t sp = line.find(' ');
    byFile[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    if (nl == std::string::npos) break;
    pos = nl + 1;
  }
  return byFile;
}

std::string Joined(const std::vector<long long>& ids) {
  std::string s;
  for (long long id : ids) s += (s.empty() ? "" : " ") + std::to_string(id);
  return s;
}

// An append killed at every byte of its write, then the next workstation's
// append: the killed record is there (once) only if its count reached the
// file, and the next record lands right after the counted ones.
TEST(CrashTest, AnAppendKilledAtEveryByteOfItsWrite) {
  TempDir dir;
  const std::string original = dir / "original.dat";
  {
    Archive a;
    const std::string p = dir / "seed.dbf";
    ASSERT_TRUE(a.CreateTable(p, kFields).ok());
    for (long long id = 1; id <= 3; ++id) ASSERT_TRUE(AppendOne(a, p, id).ok());
    test::WriteFile(original, test::ReadFile(p));
    std::filesystem::remove(p);
  }
  // The append writes the record (all but its first byte, then its first
  // byte over the old end mark), then the header's date and count.
  const long total = long(kRecordLength) + 1 + 7;
  std::map<std::string, std::vector<long long>> expected;
  for (long stop = 0; stop <= total; ++stop) {
    SCOPED_TRACE("killed after " + std::to_string(stop) + " bytes");
    const std::string path = dir / ("t" + std::to_string(1000 + stop) + ".dbf");
    test::WriteFile(path, test::ReadFile(original));
    StoppingEnv env;
    env.StopAfter(stop);
    auto child = Child([&] {
      Archive a(&env);
      return AppendOne(a, path, 99).ok();
    });
    const int code = Wait(child);
    const bool acknowledged = code == 0;
    EXPECT_EQ(acknowledged, stop == total) << code;
    // What a reader finds right after the kill: the records the count says.
    const std::string killed = test::ReadFile(path);
    const bool committed = HeaderCount(killed) == 4;
    if (stop < long(kRecordLength) + 1 + 3) {
      EXPECT_EQ(HeaderCount(killed), 3u) << "the count is the last thing written";
    }
    EXPECT_EQ(Ids(path), committed ? (std::vector<long long>{1, 2, 3, 99}) : (std::vector<long long>{1, 2, 3}));
    // The next workstation appends.
    Archive next;
    ASSERT_TRUE(AppendOne(next, path, 100).ok());
    const std::vector<long long> want = committed ? std::vector<long long>{1, 2, 3, 99, 100}
                                                  : std::vector<long long>{1, 2, 3, 100};
    EXPECT_EQ(Ids(path), want);
    ExpectWhole(path);
    expected[std::filesystem::path(path).filename().string()] = want;
  }
  std::filesystem::remove(original);
  const auto read = ReadByDbfread(dir.path());
  for (const auto& [file, ids] : expected) EXPECT_EQ(read.count(file) ? read.at(file) : "?", Joined(ids)) << file;
}

// Two appenders race each other, each killed at a random byte of its
// writes; then a third appends. Every append a writer was told is done is
// stored once, no record is stored twice, none it was not told about
// appears unless its count reached the file, and dbfread reads the table
// as we do.
TEST(CrashTest, AppendersKilledAtRandomLoseNothingTheyWereToldIsStored) {
  const int rounds = Rounds(3);
  std::mt19937 random(20260517);
  int lost = 0, twice = 0, killed = 0, acknowledged = 0;
  TempDir dir;
  std::map<std::string, std::vector<long long>> expected;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string path = dir / ("r" + std::to_string(1000 + round) + ".dbf");
    Archive archive;
    ASSERT_TRUE(archive.CreateTable(path, kFields).ok());
    constexpr int kEach = 40;
    const long perAppend = long(kRecordLength) + 1 + 7;
    Pipe go;
    ASSERT_TRUE(go.status().ok());
    struct Writer {
      Pipe report;  // one line per append the writer was told is done
      StoppingEnv env;
      std::unique_ptr<ChildProcess> process;
    };
    Writer writers[2];
    for (int w = 0; w < 2; ++w) {
      Writer& wr = writers[w];
      ASSERT_TRUE(wr.report.status().ok());
      std::uniform_int_distribution<long> at(0, kEach * perAppend);
      wr.env.StopAfter(at(random));
      wr.process = Child([&, w] {
        wr.report.CloseReadEnd();
        go.CloseWriteEnd();
        char c;
        size_t got = 1;
        if (!go.Read(&c, 1, &got).ok() || got != 0) return false;  // both start when the parent lets go
        Archive a(&wr.env);
        a.SetLockRetry(2, 120000);
        Dataset ds(a, path);
        if (!ds.Open().ok()) return false;
        for (int i = 0; i < kEach; ++i) {
          const long long id = (w + 1) * 1000 + i;
          if (!ds.Append().ok() || !ds.Set("ID", Value(id)).ok() || !ds.Set("NOME", Value(Name(id))).ok()) return false;
          if (!ds.Post().ok()) return false;
          if (!wr.report.Write(std::to_string(id) + "\n").ok()) return false;
        }
        return true;
      });
      ASSERT_TRUE(wr.process);
      wr.report.CloseWriteEnd();
    }
    go.CloseReadEnd();
    go.CloseWriteEnd();
    std::set<long long> told;
    for (Writer& wr : writers) {
      std::string line;
      while (wr.report.ReadLine(&line)) told.insert(std::stoll(line));
      const int code = Wait(wr.process);
      EXPECT_TRUE(code == 0 || code == 100) << code;
      killed += code == 100;
    }
    Archive next;
    ASSERT_TRUE(AppendOne(next, path, 1).ok());
    told.insert(1);
    acknowledged += static_cast<int>(told.size());
    const std::vector<long long> ids = Ids(path);
    std::map<long long, int> times;
    for (long long id : ids) ++times[id];
    for (long long id : told) lost += times[id] == 0;
    for (const auto& [id, n] : times) twice += n > 1;
    // At most the append each writer was in when it was killed is there
    // without having been reported.
    EXPECT_LE(ids.size(), told.size() + 2);
    ExpectWhole(path);
    expected[std::filesystem::path(path).filename().string()] = ids;
  }
  const auto read = ReadByDbfread(dir.path());
  for (const auto& [file, ids] : expected) EXPECT_EQ(read.count(file) ? read.at(file) : "?", Joined(ids)) << file;
  std::printf("appenders killed at random: %d rounds, %d writers killed, %d appends acknowledged, %d lost, %d stored twice\n",
              rounds, killed, acknowledged, lost, twice);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(twice, 0);
}

}  // namespace
}  // namespace cm
