#pragma once
// Picture files named in race records (PERCORSO and the IMG_ fields): the
// form a picked file is stored in, and where a stored value is looked for.
//
// Stored form: a file inside the program folder is stored relative to it,
// with '\' between the parts ("Percorsi\giro.jpg"), so the archive keeps
// working when the program folder moves or is reached from another
// workstation; a file elsewhere is stored whole, with a leading drive letter
// and its colon removed where there is one ("D:\Foto\giro.jpg" is stored
// "\Foto\giro.jpg"). Older records hold the whole path without the drive
// ("\Gare\Percorsi\giro.jpg"); they are found too. Standard C++ only.

#include <string>
#include <string_view>
#include <vector>

namespace cm {

// The value to store for a file the user picked (an absolute path, '/' or
// '\' as separators). programDir: the program folder, absolute.
std::string StoredPicturePath(std::string_view picked, std::string_view programDir);

// The files a stored value may name, in the order they are tried, with '/'
// separators: a relative value inside the program folder; a value that
// starts at a root (after an optional drive) first inside the program
// folder, then as the absolute path it spells (a drive letter counts only on
// Windows). Empty for an empty value.
std::vector<std::string> PictureCandidates(std::string_view stored, std::string_view programDir);

// The first candidate that is a regular file (a folder, device or pipe is
// never opened as a picture); empty when there is none.
std::string FindPictureFile(std::string_view stored, std::string_view programDir);

}  // namespace cm
