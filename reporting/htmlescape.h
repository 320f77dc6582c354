#pragma once
// Text made safe inside HTML and XML: the five special characters as
// entities. The apostrophe is written &#39;, not &apos;, which Qt's HTML
// reader does not know.

#include <string>

namespace cm::report {

inline std::string HtmlEscape(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (char c : s) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace cm::report
