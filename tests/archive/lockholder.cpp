// Another copy of the program holding a lock, for the tests of the
// operating-system layer and of the backup: opens
// FILE read-write (read only where writing is refused), tries once to take
// a shared or exclusive lock of LEN bytes at START (0: to the end and
// beyond) through the operating-system layer, answers "1" (granted) or
// "0 why" on a line of its own, then keeps the file and the lock until its
// input ends.
//
// Usage: lock_holder FILE shared|exclusive START LEN

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "archive/env.h"
#include "archive/process.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s FILE shared|exclusive START LEN\n", argv[0]);
    return 2;
  }
  const std::vector<std::string> args = cm::ProgramArguments(argc, argv);  // UTF-8, also on Windows
  const std::string mode = args[2];
  const unsigned long long start = std::strtoull(argv[3], nullptr, 10);
  const unsigned long long len = std::strtoull(argv[4], nullptr, 10);
  std::unique_ptr<cm::File> file;
  cm::Status st = cm::Env::Default()->Open(args[1], cm::Env::OpenMode::kReadWrite, &file);
  if (st.ok()) st = file->TryLock(start, len, mode == "exclusive");
  if (st.ok()) std::printf("1\n");
  else std::printf("0 %s\n", st.message().c_str());
  std::fflush(stdout);
  // Held until whoever started us closes our input.
  while (std::fgetc(stdin) != EOF) {
  }
  return 0;
}
