#pragma once
// unrtf, the independent reader of the rules documents we write.

#include <string>
#include <vector>

#include "tests/archive/testutil.h"

namespace cm::test {

// The text lines unrtf --text prints after its header, as UTF-8 (unrtf
// writes Windows-1252/Latin-1 characters as single bytes).
inline std::vector<std::string> UnrtfLines(const std::string& file) {
  std::string out;
  EXPECT_EQ(Run("unrtf --text '" + file + "' 2>/dev/null", &out), 0);
  std::vector<std::string> lines;
  bool body = false;
  std::string line;
  for (size_t i = 0; i <= out.size(); ++i) {
    if (i == out.size() || out[i] == '\n') {
      if (body) lines.push_back(line);
      if (line == "-----------------") body = true;
      line.clear();
      if (i == out.size()) break;
      continue;
    }
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c < 0x80) {
      line += char(c);
    } else {
      line += char(0xC0 | (c >> 6));
      line += char(0x80 | (c & 0x3F));
    }
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace cm::test
