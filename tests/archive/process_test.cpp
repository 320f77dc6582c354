// Processes through the operating-system layer, on both systems: a program
// started with its input and output on pipes, how it ended, its abrupt
// end, and the locks it held released either way; a copy of this process
// on Linux only.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "archive/env.h"
#include "archive/locks.h"
#include "archive/process.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

// The helper program; under Wine the build's Linux folders are drive Z:.
std::string HolderProgram() {
  std::string p = CORRIMETA_LOCK_HOLDER;
#ifdef _WIN32
  if (!p.empty() && p[0] == '/') {
    p = "Z:" + p;
    std::replace(p.begin(), p.end(), '/', '\\');
  }
#endif
  return p;
}

// Starts lock_holder on path; *answer is its first line ("1" when it got the lock).
std::unique_ptr<ChildProcess> StartHolder(const std::string& path, bool exclusive, uint64_t start, uint64_t len,
                                          std::string* answer) {
  ProcessOptions options;
  options.argv = {HolderProgram(), path, exclusive ? "exclusive" : "shared", std::to_string(start),
                  std::to_string(len)};
  options.pipeInput = true;
  options.pipeOutput = true;
  std::unique_ptr<ChildProcess> child;
  const Status st = StartProcess(options, &child);
  EXPECT_TRUE(st.ok()) << st.message();
  if (!st.ok()) return nullptr;
  answer->clear();
  char c;
  size_t got = 0;
  while (child->ReadOutput(&c, 1, &got).ok() && got == 1 && c != '\n') *answer += c;
  while (!answer->empty() && answer->back() == '\r') answer->pop_back();
  return child;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Env::Default()->Open(path, Env::OpenMode::kCreateTruncate, &mine).ok());
    ASSERT_TRUE(mine->WriteAt(0, std::string(100, 'x')).ok());
  }
  test::TempDir dir;
  std::string path = dir / "Arrivi.dbf";
  std::unique_ptr<File> mine;
};

TEST_F(ProcessTest, AProgramHoldsItsLockUntilItsInputEndsThenExitsWithItsCode) {
  const uint64_t rec = locks::RecordOffset(3);
  std::string answer;
  auto holder = StartHolder(path, true, rec, 1, &answer);
  ASSERT_TRUE(holder);
  ASSERT_EQ(answer, "1");
  EXPECT_GT(holder->Id(), 0);
  EXPECT_NE(holder->Id(), CurrentProcessId());
  Status st = mine->TryLock(rec, 1, false);
  EXPECT_TRUE(st.IsLockConflict()) << st.message();
  ASSERT_TRUE(mine->TryLock(locks::RecordOffset(4), 1, true).ok());  // another record is free
  ASSERT_TRUE(mine->Unlock(locks::RecordOffset(4), 1).ok());

  holder->CloseInput();
  ChildExit exit;
  ASSERT_TRUE(holder->Wait(&exit).ok());
  EXPECT_TRUE(exit.exited);
  EXPECT_FALSE(exit.killed);
  EXPECT_EQ(exit.code, 0);
  EXPECT_TRUE(mine->TryLock(rec, 1, true).ok());
}

TEST_F(ProcessTest, AKilledProgramEndsAtOnceAndItsWholeFileLockIsReleased) {
  std::string answer;
  auto holder = StartHolder(path, true, 0, 0, &answer);  // from byte 0 to the end and beyond
  ASSERT_TRUE(holder);
  ASSERT_EQ(answer, "1");
  // Bytes of the file and lock bytes far past its end are all held.
  for (uint64_t off : {uint64_t{0}, uint64_t{99}, locks::RecordOffset(1), uint64_t{locks::kOpenMode}}) {
    Status st = mine->TryLock(off, 1, false);
    EXPECT_TRUE(st.IsLockConflict()) << off << ": " << st.message();
  }
  ASSERT_TRUE(holder->Kill().ok());  // its input is still open: it would never end by itself
  ChildExit exit;
  ASSERT_TRUE(holder->Wait(&exit).ok());
  EXPECT_TRUE(exit.killed);
  EXPECT_FALSE(exit.exited);
  EXPECT_TRUE(mine->TryLock(0, 0, false).ok());
  ASSERT_TRUE(mine->Unlock(0, 0).ok());
  EXPECT_TRUE(mine->TryLock(0, 0, true).ok());
}

TEST_F(ProcessTest, ASharedWholeFileLockLetsReadersInAndKeepsWritersOut) {
  std::string answer;
  auto reader = StartHolder(path, false, 0, 0, &answer);
  ASSERT_TRUE(reader);
  ASSERT_EQ(answer, "1");
  EXPECT_TRUE(mine->TryLock(0, 0, false).ok());
  ASSERT_TRUE(mine->Unlock(0, 0).ok());
  Status st = mine->TryLock(locks::RecordOffset(5), 1, true);
  EXPECT_TRUE(st.IsLockConflict()) << st.message();
  // And a second program is refused an exclusive lock while the first reads.
  std::string second;
  auto writer = StartHolder(path, true, locks::kOpenMode, 1, &second);
  ASSERT_TRUE(writer);
  EXPECT_EQ(second.substr(0, 1), "0") << second;
}

TEST_F(ProcessTest, ArgumentsWithSpacesQuotesAndBackslashesArriveWhole) {
  // The holder names the file it could not open: the name as it arrived.
  const std::string missing = dir / "manca con spazi \"tra\" virgolette\\\"e\\ barre\\";
  std::string answer;
  auto holder = StartHolder(missing, false, 0, 1, &answer);
  ASSERT_TRUE(holder);
  EXPECT_EQ(answer.substr(0, 2), "0 ") << answer;
  EXPECT_NE(answer.find(missing), std::string::npos) << answer;
}

TEST(ProcessStartTest, AProgramThatCannotBeStartedIsAnErrorNotAChild) {
  std::unique_ptr<ChildProcess> child;
  ProcessOptions options;
  Status st = StartProcess(options, &child);
  EXPECT_TRUE(st.IsInvalidArgument()) << st.message();
  options.argv = {"corrimeta-no-such-program"};
  st = StartProcess(options, &child);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("corrimeta-no-such-program"), std::string::npos) << st.message();
  EXPECT_FALSE(child);
}

TEST(PipeTest, LinesComeInOrderAndEndWhenTheWritingEndCloses) {
  Pipe pipe;
  ASSERT_TRUE(pipe.status().ok()) << pipe.status().message();
  ASSERT_TRUE(pipe.Write("uno\n\ndue\ntre senza a capo").ok());
  pipe.CloseWriteEnd();
  std::string line;
  for (const char* want : {"uno", "", "due", "tre senza a capo"}) {
    ASSERT_TRUE(pipe.ReadLine(&line));
    EXPECT_EQ(line, want);
  }
  EXPECT_FALSE(pipe.ReadLine(&line));
  EXPECT_FALSE(pipe.Write("x").ok());
}

TEST(RunInChildTest, ACopyOfThisProcessOnLinuxNotSupportedOnWindows) {
  Pipe pipe;
  ASSERT_TRUE(pipe.status().ok());
  std::unique_ptr<ChildProcess> child;
  const Status st = RunInChild(
      [&pipe] {
        pipe.CloseReadEnd();
        (void)pipe.Write("dal figlio\n");
        return false;  // exit code 1
      },
      &child);
#ifdef _WIN32
  EXPECT_TRUE(st.IsNotSupported()) << st.message();
  EXPECT_FALSE(child);
#else
  ASSERT_TRUE(st.ok()) << st.message();
  pipe.CloseWriteEnd();
  std::string line;
  ASSERT_TRUE(pipe.ReadLine(&line));
  EXPECT_EQ(line, "dal figlio");
  ChildExit exit;
  ASSERT_TRUE(child->Wait(&exit).ok());
  EXPECT_TRUE(exit.exited);
  EXPECT_EQ(exit.code, 1);
#endif
}

}  // namespace
}  // namespace cm
