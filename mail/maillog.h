#pragma once
// The mail log, blat.log in the working directory: one line per mail that
// was attempted (not for an empty recipient), with the date and time, the
// subject, the number of recipients and the result. Never the password,
// never the message body. Standard library only.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "archive/clock.h"

namespace cm::mail {

inline constexpr const char* kMailLogName = "blat.log";

struct MailLogEntry {
  std::string subject;
  std::size_t recipients = 0;
  int code = 0;
  std::string detail;  // why it failed, or empty
};

// One line without its line end, e.g.
//   05-03-2015 10:11:12 | Oggetto: Prova | Destinatari: 2 | Esito: 0 inviata
//   05-03-2015 10:11:12 | Oggetto: Prova | Destinatari: 2 | Esito: 7 non inviata: ...
// Control characters become blanks; every occurrence of `password` (when
// not empty) is masked, so not even a careless subject can put it there.
std::string FormatMailLogLine(const Clock& clock, const MailLogEntry& entry,
                              std::string_view password);

// Appends the line and a line end to the file, creating it when missing.
// False when the file could not be written (the caller carries on).
bool AppendMailLog(const std::filesystem::path& file, const std::string& line);

}  // namespace cm::mail
