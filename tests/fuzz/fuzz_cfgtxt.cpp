// Reads arbitrary bytes as cfg.txt; what it reads must write and read back the same.
#include <string>

#include "mail/cfgtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto records = cm::mail::ParseCfgText(text);
  std::string again = cm::mail::FormatCfgText(records);
  auto reread = cm::mail::ParseCfgText(again);
  if (cm::mail::FormatCfgText(reread) != again) __builtin_trap();
  return 0;
}
