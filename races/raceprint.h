#pragma once
// What the race list and the race editor hand to their prints and mails:
// the rules document's path, the flyer's and the calendar's PDF copies with
// their titles and subjects, and the mails' subjects and bodies. Standard
// C++ only.

#include <string>
#include <string_view>

#include "archive/date.h"
#include "common/printcopy.h"

namespace cm {

// The rules document of race id: the program folder, "Regolamenti" and
// "<id>.rtf", joined with the system's separator ("\" on Windows). It is
// also the value of CLINKREGOLAMENTO while the race is current.
std::string RulesFilePath(std::string_view programDir, long long id);

// The flyer of race id of trophy trofeo: "Volantino gara", the trophy's name
// without surrounding blanks then " Gara_<id>", "PDF\Volantini\Gara_<id>.pdf".
PrintCopy FlyerCopy(long long id, std::string_view trofeo);
// "Calendario gare", "Calendario gare", "PDF\Classifiche\Calendario.pdf".
PrintCopy CalendarCopy();

// The flyer mail: the subject is the trophy's name without surrounding
// blanks; the body names the race. The race list's body opens with
// "In allegato trovi il volantino".
std::string FlyerMailSubject(std::string_view trofeo);
std::string FlyerMailBodyFromList(std::string_view nome);
std::string FlyerMailBodyFromEditor(std::string_view nome);

// "Calendario gare al dd-mm-yyyy"; the body is the subject and two line feeds.
std::string CalendarMailSubject(const Date& today);
std::string CalendarMailBody(const Date& today);

}  // namespace cm
