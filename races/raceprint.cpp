/*
 * Builds the texts that race prints and mails are given: the rules file path, the flyer and
 * calendar PDF copies, and the mail subjects and bodies. Each function depends only on its
 * arguments, and names are trimmed of surrounding blanks.
 */
#include "races/raceprint.h"

namespace cm {

namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

}  // namespace

std::string RulesFilePath(std::string_view programDir, long long id) {
  std::string dir(programDir);
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir + kSeparator + "Regolamenti" + kSeparator + std::to_string(id) + ".rtf";
}

PrintCopy FlyerCopy(long long id, std::string_view trofeo) {
  const std::string n = std::to_string(id);
  return {"Volantino gara", TrimmedText(trofeo) + " Gara_" + n, "PDF\\Volantini\\Gara_" + n + ".pdf"};
}

PrintCopy CalendarCopy() { return {"Calendario gare", "Calendario gare", "PDF\\Classifiche\\Calendario.pdf"}; }

std::string FlyerMailSubject(std::string_view trofeo) { return TrimmedText(trofeo); }

std::string FlyerMailBodyFromList(std::string_view nome) {
  return "In allegato trovi il volantino\n\n" + TrimmedText(nome) + "\n\n";
}

std::string FlyerMailBodyFromEditor(std::string_view nome) { return TrimmedText(nome) + "\n\n"; }

std::string CalendarMailSubject(const Date& today) { return "Calendario gare al " + today.ToText(); }

// Built from the subject, so the body always repeats the subject exactly.
std::string CalendarMailBody(const Date& today) { return CalendarMailSubject(today) + "\n\n"; }

}  // namespace cm
