/*
 * Builds the one-line records of blat.log. Each formatter joins the date, the time and the fields
 * with " | " and turns control characters in caller text into blanks, so a subject or a transport
 * message cannot start a new log line. The password is masked last, over the finished line.
 * AppendMailLog adds one line per call.
 */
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

std::string Masked(std::string line, std::string_view password) {
  if (!password.empty()) {
    // After each replacement the search resumes five characters on, just past the "*****" it
    // wrote, so a mask is never searched again. For example, password "ab" in "xabab" is found at
    // 1, giving "x*****ab", and the next search from 6 finds the second "ab".
    for (size_t at = line.find(password); at != std::string::npos; at = line.find(password, at + 5))
      line.replace(at, password.size(), "*****");
  }
  return line;
}

}  // namespace

std::string FormatMailLogLine(const Clock& clock, const MailLogEntry& e, std::string_view password) {
  std::string line = clock.Today().ToText() + " " + clock.Now() + " | Oggetto: " +
                     Flatten(e.subject) + " | Destinatari: " + std::to_string(e.recipients);
  if (e.messages > 1) line += " | Messaggi: " + std::to_string(e.messages);
  if (e.skipped > 0) line += " | Scartati: " + std::to_string(e.skipped);
  line += " | Esito: " + std::to_string(e.code);
  if (e.code == 0) {
    line += " inviata";
  } else {
    line += " non inviata";
    if (!e.detail.empty()) line += ": " + Flatten(e.detail);
  }
  return Masked(std::move(line), password);
}

std::string FormatMailLogAddressLine(const Clock& clock, std::string_view subject, std::string_view address,
                                     std::string_view why, std::string_view password) {
  return Masked(clock.Today().ToText() + " " + clock.Now() + " | Oggetto: " + Flatten(subject) +
                    " | Indirizzo scartato: " + Flatten(address) + " | " + Flatten(why),
                password);
}

bool AppendMailLog(const std::filesystem::path& file, const std::string& line) {
  // Binary mode writes the '\n' as it is, with no CR LF translation. Append mode creates a missing
  // file and never overwrites earlier lines.
  std::ofstream out(file, std::ios::binary | std::ios::app);
  if (!out) return false;
  out << line << '\n';
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace cm::mail
