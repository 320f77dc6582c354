#pragma once
// Messages the windows show about a print action, shared by every window
// that prints and then offers to mail what it printed.

#include <QString>

namespace cm {

// The message when a print did not write its PDF copy, so nothing is mailed.
inline const QString kPdfCopyMissing =
    QStringLiteral("La copia PDF non è stata scritta: la mail agli atleti non viene inviata.");

}  // namespace cm
