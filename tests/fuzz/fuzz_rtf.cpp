// Reads arbitrary bytes as a rules document: the reader never fails, what it
// read writes and reads back the same, and the HTML and text forms are made.
#include <string>

#include "formats/rtf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  cm::rtf::Document doc = cm::rtf::Read(bytes);
  if (cm::rtf::Read(cm::rtf::Write(doc)) != doc) __builtin_trap();
  (void)cm::rtf::ToHtml(doc);
  (void)cm::rtf::PlainText(doc);
  return 0;
}
