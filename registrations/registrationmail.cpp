/*
 * Builds the registration mail from a Registration and the file names in the settings, and checks
 * the athlete's address before anything is sent. RegistrationMail puts the subject, the body text,
 * the body, closing and attachment files and the recipient into MailArguments. NoAddressText and
 * SeveralAddressesText give the messages for the two address cases in which the mail is not sent.
 */
#include "registrations/registrationmail.h"

#include "races/raceprint.h"

namespace cm {

// Each file name is empty when its FILES key is missing.
RegistrationMailFiles ReadRegistrationMailFiles(const Settings& settings) {
  return {settings.ReadText("FILES", "cFileBodyIscr", ""), settings.ReadText("FILES", "cFileBottomIscr", ""),
          settings.ReadText("FILES", "cFileAllegatiIscr", "")};
}

std::string RegistrationMailSubject(const RaceCopy& race) {
  // The trophy and race names are trimmed; the date is written as Date::ToText gives it.
  return TrimmedText(race.trofeo) + " - Iscrizione a " + TrimmedText(race.nome) + " del " + race.data.ToText();
}

std::string RegistrationMailBody(const Registration& reg, std::string_view groupName) {
  // The blank category code is one blank, so a man without a category shows "M ".
  const std::string code = reg.categoria.empty() ? std::string(kNoCategory) : reg.categoria;
  return RegistrationMailSubject(reg.race) + "\n" +
         "\n" +
         "Nominativo: " + reg.athlete.nominativo + "\n" +
         "Data iscrizione: " + reg.dataIscr.ToText() + "\n" +
         "Ora iscrizione: " + reg.oraIscr + "\n" +
         "Pettorale: " + reg.athlete.pettorale + "\n" +
         "Bracciale: " + reg.athlete.bracciale + "\n" +
         "Categoria: " + reg.athlete.sesso + code + "\n" +
         "Gruppo: " + std::string(groupName);
}

AthleteAddress CheckAthleteAddress(std::string_view email) {
  const std::string address = TrimmedText(email);
  if (address.empty()) return AthleteAddress::kNone;
  if (address.find_first_of(",; \t") != std::string::npos) return AthleteAddress::kSeveral;
  return AthleteAddress::kOne;
}

MailArguments RegistrationMail(const Registration& reg, std::string_view groupName,
                               const RegistrationMailFiles& files, bool groupPage) {
  MailArguments m;
  m.subject = RegistrationMailSubject(reg.race);
  m.to = TrimmedText(reg.athlete.email);
  // When groupPage is true the body file is left empty; the generated text, closing file and
  // attachment are kept.
  m.bodyFile = groupPage ? std::string() : files.body;
  m.bodyText = RegistrationMailBody(reg, groupName);
  m.closingFile = files.closing;
  m.attachment = files.attachment;
  return m;
}

std::string NoAddressText(const AthleteCopy& athlete) {
  return "L'atleta " + TrimmedText(athlete.nominativo) +
         " non ha un indirizzo mail: la mail di iscrizione non è stata inviata.";
}

std::string SeveralAddressesText(const AthleteCopy& athlete) {
  return "L'indirizzo mail dell'atleta " + TrimmedText(athlete.nominativo) +
         " non è un solo indirizzo: la mail di iscrizione non è stata inviata.";
}

}  // namespace cm
