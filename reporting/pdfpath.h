#pragma once
// Where PDF copies may go. Every print action writes its copy under the
// program folder's PDF tree (PDF/Classifiche, PDF/Volantini, PDF/Arrivi,
// PDF/Premiazioni); windows build the file name from race and trophy names,
// which are the user's text, so those parts are made safe first and the
// shared writer checks the whole path again before writing.
// Standard C++ only.

#include <string>
#include <string_view>

namespace cm {

// A name usable as one part of a file name: every character a file name
// cannot hold on Windows or Linux (\ / : * ? " < > | and control characters)
// becomes '_', and a part that would name the folder itself or its parent
// ("", ".", "..") becomes "_". A part that Windows would take as a device
// (CON, PRN, AUX, NUL, COM1..COM9, LPT1..LPT9 and the like, in any letter
// case, also with an extension: "con.txt") gets a '_' in front. Surrounding
// blanks are removed first. Letters outside ASCII are kept (UTF-8 in, UTF-8
// out).
std::string SafeFileNamePart(std::string_view name);

// Whether relative (as the windows pass it: "PDF\Volantini\Gara_12.pdf",
// '\' or '/' as separators) names a file inside the PDF folder of the
// program folder: relative, first part "PDF" (any letter case), no empty,
// "." or ".." part, no part Windows takes as a device, no drive, no
// control character, at least one part after "PDF". On success *normalized (optional) gets the path with '/'
// separators and the first part spelled "PDF".
bool IsPdfCopyPath(std::string_view relative, std::string* normalized = nullptr);

}  // namespace cm
