#pragma once
// Other processes, for the tests, tools and benchmarks that need them: a
// program started with its input and output on pipes, a copy of this
// process running one function (Linux only), a pipe between the two, and
// the abrupt end of a process (as a power cut ends a workstation). Like
// env.h, implemented once per operating system in env_posix.cpp and
// env_win.cpp.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "archive/status.h"

namespace cm {

// A one-way channel of bytes, made before a child is started so that both
// sides hold it: the side that writes closes its reading end and the other
// way round. Every end still open closes with the object.
class Pipe {
 public:
  Pipe();  // look at status(): the system may refuse a pipe
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  const Status& status() const { return m_status; }

  // Writes all of data.
  Status Write(std::string_view data);
  // Reads up to n bytes, waiting for at least one; *got is 0 once every
  // writing end (in every process) is closed and everything was read.
  Status Read(char* buf, size_t n, size_t* got);
  // The next line without its '\n'; false at the end (a last line without
  // '\n' still comes).
  bool ReadLine(std::string* line);
  void CloseReadEnd();
  void CloseWriteEnd();

 private:
  long long m_read = -1;  // the system's descriptor or handle, -1 when closed
  long long m_write = -1;
  Status m_status;
  std::string m_buffered;  // read past the last line given
};

// How a child process ended.
struct ChildExit {
  bool exited = false;  // it returned or called exit: code holds its exit code
  bool killed = false;  // it was ended from outside (Kill, a signal)
  int code = -1;
};

class ChildProcess {
 public:
  // A child still running is killed and waited for, so none outlives its owner.
  virtual ~ChildProcess() = default;
  // The system's process identifier.
  virtual long long Id() const = 0;
  // Waits until the child has ended.
  virtual Status Wait(ChildExit* exit) = 0;
  // Ends the child at once: it runs no code of its own any more, and the
  // system closes its files and releases its locks.
  virtual Status Kill() = 0;

  // A started program's input and output, when asked for (ProcessOptions):
  // what is written arrives on its standard input; closing it gives the
  // program the end of its input. Output is its standard output and error
  // together; *got is 0 at its end.
  virtual Status WriteInput(std::string_view data) = 0;
  virtual void CloseInput() = 0;
  virtual Status ReadOutput(char* buf, size_t n, size_t* got) = 0;
  // Everything the program writes until it closes its output (ends).
  std::string ReadAllOutput();
};

// This program's arguments (argc and argv as main has them) as UTF-8 text.
// On Windows main's are in the system's code page, where a file named
// "Città" would not reach the program whole; the layer reads them wide.
std::vector<std::string> ProgramArguments(int argc, char** argv);

struct ProcessOptions {
  // The program and its arguments; a program name without a folder is
  // searched on the PATH.
  std::vector<std::string> argv;
  std::string workingDir;  // empty: this process's current folder
  // Variables set (or replaced) in the child's copy of this environment.
  std::vector<std::pair<std::string, std::string>> environment;
  bool pipeInput = false;   // otherwise the child reads nothing (an empty input)
  bool pipeOutput = false;  // otherwise its output goes where this process's goes
};

// Starts a program (fork and exec on Linux, CreateProcessW on Windows).
// A program that cannot be found or started is an error here, not a child
// that exits.
Status StartProcess(const ProcessOptions& options, std::unique_ptr<ChildProcess>* out);

// Linux only: runs body in a copy of this process (fork) that exits 0 when
// body returns true and 1 otherwise. The copy shares nothing with this
// process but the files and pipes open at that moment. Windows has no such
// copy of a process: there the call returns NotSupported, and what needs a
// second process starts a program (StartProcess).
Status RunInChild(const std::function<bool()>& body, std::unique_ptr<ChildProcess>* out);

}  // namespace cm
