#pragma once
// Tests with several processes on one program folder: a body run in a copy
// of the test process (RunInChild, so Linux only), its exit code, and a
// signal between the two over a pipe.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "archive/process.h"

namespace cm::test {

// Runs body in a copy of this process, which exits 0 when body returns
// true. Null (and a failure of the test) when the copy could not be made.
inline std::unique_ptr<ChildProcess> Child(const std::function<bool()>& body) {
  std::unique_ptr<ChildProcess> child;
  const Status st = RunInChild(body, &child);
  EXPECT_TRUE(st.ok()) << st.message();
  return child;
}

// Waits for the child: its exit code, 100 when it did not exit by itself
// (killed), 101 when there was none.
inline int Wait(const std::unique_ptr<ChildProcess>& child) {
  if (!child) return 101;
  ChildExit exit;
  if (!child->Wait(&exit).ok() || !exit.exited) return 100;
  return exit.code;
}

// One side tells the other it has got somewhere (ready, go).
struct Signal {
  Pipe pipe;
  Signal() { EXPECT_TRUE(pipe.status().ok()) << pipe.status().message(); }
  void Notify() { (void)pipe.Write("x"); }
  void WaitFor() {
    char c;
    size_t got = 0;
    (void)pipe.Read(&c, 1, &got);
  }
};

}  // namespace cm::test
