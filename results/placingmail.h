#pragma once
// The texts of the finish-order entry window's mails: the placing mail to
// one finisher and the order-of-arrival mail to every finisher. Standard C++.

#include <string>
#include <string_view>
#include <vector>

#include "archive/date.h"
#include "results/arrivo.h"

namespace cm {

// The trophy's name trimmed, " - Ordine arrivo ", the race's name trimmed,
// " del " and the race's date as dd-mm-yyyy.
std::string PlacingMailSubject(std::string_view trofeo, std::string_view nome, const Date& data);

// The placing mail's body, lines joined by line feeds, none after the last:
// the subject, an empty line, the name, the overall position, the position
// among men (a man) or women (a woman), start and arrival times, bib,
// wristband, sex and category ("M40"), the group's name. Numbers without
// leading blanks.
std::string PlacingMailBody(std::string_view subject, const ArrivalRecord& arrival, std::string_view groupName);

// The order-of-arrival mail's recipients: every address trimmed and followed
// by a comma (an empty address gives a lone comma).
std::string ArrivalRecipients(const std::vector<std::string>& emails);

}  // namespace cm
