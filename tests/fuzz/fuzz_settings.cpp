// Reads and writes keys of an arbitrary settings file.
#include <cstdio>
#include <filesystem>
#include <string>

#include "archive/env.h"
#include "archive/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One file per process, rewritten with each input.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("corrimeta-fuzz-" + std::to_string(cm::CurrentProcessId()) + ".ini"))
          .string();
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);
  // Every read supplies a default for a key or section that the file lacks.
  cm::Settings s(path);
  (void)s.ReadNumber("CODICI", "UltimoAtleta", 1);
  (void)s.ReadLogical("SETTAGGI", "MailSingoloIscritto", true);
  (void)s.ReadText("FILES", "cFileBodyIscr", "");
  (void)s.WriteNumber("CODICI", "UltimoAtleta", 42);
  // The lookup ignores the case of section and key names, and the value just written must read
  // back whatever the file held.
  if (s.ReadNumber("codici", "ULTIMOATLETA", 0) != 42) __builtin_trap();
  return 0;
}
