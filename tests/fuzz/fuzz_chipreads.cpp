// Reads arbitrary bytes as a chip-timing file, with the format guessed from
// them and with each separator: every read has a code and a time of day,
// the first reads are a subset of the reads, and the guessed format's text
// in the settings reads back as the same format.
#include <string>
#include <unordered_set>

#include "results/chipreads.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const cm::ChipFormat guessed = cm::GuessChipFormat(bytes);
  cm::ChipFormat back;
  if (!cm::ParseChipFormatText(cm::ChipFormatText(guessed), &back)) {
    // Only a file without any time gives no usable guess: the defaults.
    if (!(guessed == cm::ChipFormat{})) __builtin_trap();
  } else if (!(back == guessed)) {
    __builtin_trap();
  }
  (void)cm::ChipFileShape(bytes, guessed);
  for (char sep : {guessed.separator, ';', ',', '\t', ' '}) {
    cm::ChipFormat f = guessed;
    f.separator = sep;
    const cm::ChipFile file = cm::ParseChipReads(bytes, f);
    for (const auto& r : file.reads) {
      if (r.code.empty() || r.millis < 0 || r.millis >= 24 * 3600 * 1000 || r.line < 1) __builtin_trap();
      if (r.Time().size() != 8) __builtin_trap();
    }
    const cm::ChipSelection s = cm::FirstReads(file.reads, 9 * 3600 * 1000, 30);
    if (s.firsts.size() + size_t(s.beforeStart) + size_t(s.repeats) != file.reads.size()) __builtin_trap();
    std::unordered_set<std::string> codes;
    for (const auto& r : s.firsts)
      if (!codes.insert(r.code).second) __builtin_trap();
  }
  return 0;
}
