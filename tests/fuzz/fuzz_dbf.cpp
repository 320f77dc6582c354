// Opens arbitrary bytes as a table and walks it every way a window does.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One file per process, rewritten with each input.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("corrimeta-fuzz-" + std::to_string(cm::CurrentProcessId()) + ".dbf"))
          .string();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  cm::Archive archive;
  archive.SetLockRetry(1, 1);
  cm::Dataset ds(archive, path);
  // Input that does not open as a table ends the run quietly.
  if (ds.Open().ok()) {
    std::vector<std::string> names;
    for (const auto& fd : ds.fields()) names.push_back(fd.name);
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      for (const auto& n : names) (void)ds.Get(n);
    // Adding an index tag, seeking and sorting all need at least one field name.
    if (!names.empty()) {
      (void)ds.AddTag({"K", names[0]});
      ds.GoBottom();
      ds.Skip(-1);
      (void)ds.Seek(cm::Value("A"));
      (void)ds.SetTempOrder(names.back(), true);
      (void)ds.Count();
      (void)ds.Values(names);
      ds.GoTop();
      // Replace needs a current record, so an empty table skips it.
      if (!ds.Eof()) (void)ds.Replace({{names[0], cm::Value()}});
    }
  }
  return 0;
}
