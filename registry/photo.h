#pragma once
// Where an athlete's photo is kept. A photo picked inside the program folder
// is stored relative to it; one picked anywhere else is first copied into
// the program folder's FOTO folder under a name of its own, so it travels
// with the backup and the stored value always fits the field (100
// characters). Standard C++ only.

#include <cstdint>
#include <string>
#include <string_view>

#include "archive/env.h"
#include "archive/status.h"

namespace cm {

inline constexpr size_t kFotoFieldWidth = 100;
inline constexpr uintmax_t kMaxPhotoBytes = 32u << 20;

// The value to store in FOTO for the file the user picked (absolute path).
// A file outside programDir is copied into programDir/FOTO first, under its
// own name, or with "_2", "_3", ... before the extension when that name is
// taken, shortened so that "FOTO\<name>" fits kFotoFieldWidth. The copy goes
// through a temporary name renamed into place. *stored gets "FOTO\<name>"
// (or the relative path of a file already inside the program folder).
// A file that cannot be read or copied leaves nothing behind and says why.
Status KeepAthletePhoto(Env* env, std::string_view picked, std::string_view programDir, std::string* stored);

}  // namespace cm
