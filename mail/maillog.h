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
  std::size_t recipients = 0;  // the addresses the mail went to (or was meant for, on a failure)
  int code = 0;
  std::string detail;        // why it failed, or empty
  std::size_t messages = 0;  // the messages it took; shown when more than one
  std::size_t skipped = 0;   // addresses skipped or refused; shown when any
};

// One line without its line end, e.g.
//   05-03-2015 10:11:12 | Oggetto: Prova | Destinatari: 2 | Esito: 0 inviata
//   05-03-2015 10:11:12 | Oggetto: Prova | Destinatari: 2 | Esito: 7 non inviata: ...
// Control characters become blanks; every occurrence of `password` (when
// not empty) is masked, so not even a careless subject can put it there.
std::string FormatMailLogLine(const Clock& clock, const MailLogEntry& entry,
                              std::string_view password);

// The line for one address that did not get the mail, e.g.
//   05-03-2015 10:11:12 | Oggetto: Prova | Indirizzo scartato: mario@ | indirizzo non valido
// with the same care as FormatMailLogLine.
std::string FormatMailLogAddressLine(const Clock& clock, std::string_view subject, std::string_view address,
                                     std::string_view why, std::string_view password);

// Appends the line and a line end to the file, creating it when missing.
// False when the file could not be written (the caller carries on).
bool AppendMailLog(const std::filesystem::path& file, const std::string& line);

}  // namespace cm::mail
