#pragma once
// Letter case of ASCII letters only: names, codes and keys compared without
// regard to case, whatever the system's locale (bytes above 0x7F stay as
// they are, in UTF-8 and Windows-1252 alike).

#include <string>
#include <string_view>

namespace cm {

inline std::string AsciiLower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

}  // namespace cm
