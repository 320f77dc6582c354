#pragma once
// The confirmation mail of a registration: its subject, its composed body
// and the six arguments handed to InviaMail, with the settings' body,
// closing and attachment files. Standard C++ only.

#include <string>
#include <string_view>

#include "archive/settings.h"
#include "registrations/registration.h"

namespace cm {

// The files of section FILES the registration mails use (empty: none),
// read afresh at the start of every run.
struct RegistrationMailFiles {
  std::string body;        // cFileBodyIscr: the single page's mails only
  std::string closing;     // cFileBottomIscr
  std::string attachment;  // cFileAllegatiIscr
};
RegistrationMailFiles ReadRegistrationMailFiles(const Settings& settings);

// The race's trophy, " - Iscrizione a ", its name, " del " and its date
// (dd-mm-yyyy), names without surrounding blanks.
std::string RegistrationMailSubject(const RaceCopy& race);

// The subject, an empty line, then "Nominativo: ", "Data iscrizione: ",
// "Ora iscrizione: ", "Pettorale: ", "Bracciale: ", "Categoria: " (the
// athlete's sex and the registration's code with nothing between: M35, or
// "M " for the blank code) and "Gruppo: " with groupName; lines joined by
// a line feed, none after the last.
std::string RegistrationMailBody(const Registration& reg, std::string_view groupName);

// The athlete's address as the mail's one recipient.
enum class AthleteAddress {
  kNone,     // empty: no mail
  kOne,      // one address: the mail goes there
  kSeveral,  // a list (commas, semicolons, blanks inside): no mail, it would reach others
};
AthleteAddress CheckAthleteAddress(std::string_view email);

// InviaMail's arguments, in its order.
struct MailArguments {
  std::string subject;
  std::string to;
  std::string bodyFile;
  std::string bodyText;
  std::string closingFile;
  std::string attachment;
};
// The single page's mail carries the body file when one is set (in place
// of the composed text); the groups page's always the composed text. Both
// go to the athlete's own address only (trimmed).
MailArguments RegistrationMail(const Registration& reg, std::string_view groupName,
                               const RegistrationMailFiles& files, bool groupPage);

// What the desk is told when the mail box is ticked and the athlete has no
// address, or more than one.
std::string NoAddressText(const AthleteCopy& athlete);
std::string SeveralAddressesText(const AthleteCopy& athlete);

}  // namespace cm
