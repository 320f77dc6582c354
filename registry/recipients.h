#pragma once
// The recipient list of a mail to every athlete: every record of Atleti, from
// the first on in record order, gives its EMAIL without surrounding blanks
// followed by a comma. An athlete without an address gives a lone comma, so
// the list ends with a comma and holds an empty entry for each of them; the
// mail sender skips empty entries. No athlete at all gives an empty list,
// with which nothing is sent. Standard C++ over the table engine.

#include <string>

#include "archive/dataset.h"

namespace cm {

// Reads the table of `atleti` as it is in the file now (athletes another
// workstation has just added count), in record order, whatever the view's
// order, scope and filter; deleted records are left out. The view is not
// moved. A view that is not open gives an empty list.
std::string AllAthletesRecipients(Dataset& atleti);

// The same list from the rows the view shows, in the view's order (the
// athletes by name or by identifier, the winners of a prize list): the
// table is read afresh first, so records another workstation has just
// appended take their place in the order. The view is not moved. A view
// that is not open, or a table without EMAIL, gives an empty list.
std::string RecipientsInViewOrder(Dataset& view);

}  // namespace cm
