#pragma once
// Shared fixtures for the archive tests: a fresh temporary folder per test and
// a way to run the independent Python checkers.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>

namespace cm::test {

class TempDir {
 public:
  TempDir() {
    // A fresh name: create_directory fails on one that exists, so a clash
    // draws another.
    std::random_device rd;
    for (int tries = 0; tries < 100 && m_path.empty(); ++tries) {
      char name[32];
      std::snprintf(name, sizeof name, "corrimeta-%08x%08x", rd(), rd());
      const std::filesystem::path p = std::filesystem::temp_directory_path() / name;
      std::error_code ec;
      if (std::filesystem::create_directory(p, ec)) m_path = p.generic_string();
    }
    if (m_path.empty()) ADD_FAILURE() << "no temporary folder";
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(m_path, ec);
  }
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& name) const { return m_path + "/" + name; }

 private:
  std::string m_path;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << data;
}

// Runs a command, returns its exit status and collects its standard output.
inline int Run(const std::string& cmd, std::string* out) {
  out->clear();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out->append(buf, n);
  int rc = pclose(p);
  // pclose gives the wait status: the exit code sits in its second byte.
  return (rc & 0x7f) == 0 ? (rc >> 8) & 0xff : -1;
}

// Runs a Python script with Debian's Python (the one that has dbfread and dbf).
inline int RunPython(const std::string& dir, const std::string& script, std::string* out) {
  std::string path = dir + "/check.py";
  WriteFile(path, script);
  return Run(std::string(CORRIMETA_PYTHON) + " " + path + " 2>&1", out);
}

}  // namespace cm::test
