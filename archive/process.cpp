// What both operating systems' process calls share, in terms of the calls
// each implements.

#include "archive/process.h"

namespace cm {

bool Pipe::ReadLine(std::string* line) {
  for (;;) {
    const size_t nl = m_buffered.find('\n');
    if (nl != std::string::npos) {
      line->assign(m_buffered, 0, nl);
      m_buffered.erase(0, nl + 1);
      return true;
    }
    char buf[4096];
    size_t got = 0;
    if (!Read(buf, sizeof buf, &got).ok() || got == 0) {
      if (m_buffered.empty()) return false;
      *line = std::move(m_buffered);
      m_buffered.clear();
      return true;
    }
    m_buffered.append(buf, got);
  }
}

std::string ChildProcess::ReadAllOutput() {
  std::string out;
  char buf[4096];
  size_t got = 0;
  while (ReadOutput(buf, sizeof buf, &got).ok() && got > 0) out.append(buf, got);
  return out;
}

}  // namespace cm
