#include "mail/maillog.h"

#include <fstream>

namespace cm::mail {

namespace {

std::string Flatten(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

}  // namespace

std::string FormatMailLogLine(const Clock& clock, const MailLogEntry& e, std::string_view password) {
  std::string line = clock.Today().ToText() + " " + clock.Now() + " | Oggetto: " +
                     Flatten(e.subject) + " | Destinatari: " + std::to_string(e.recipients) +
                     " | Esito: " + std::to_string(e.code);
  if (e.code == 0) {
    line += " inviata";
  } else {
    line += " non inviata";
    if (!e.detail.empty()) line += ": " + Flatten(e.detail);
  }
  if (!password.empty()) {
    for (size_t at = line.find(password); at != std::string::npos;
         at = line.find(password, at + 5))
      line.replace(at, password.size(), "*****");
  }
  return line;
}

bool AppendMailLog(const std::filesystem::path& file, const std::string& line) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << line << '\n';
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace cm::mail
