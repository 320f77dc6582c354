#pragma once
// Packing the seven archive tables: each opened exclusively, its deleted
// records removed through a temporary file renamed over it.

#include <string>
#include <vector>

#include "archive/archive.h"

namespace cm {

struct CompattaResult {
  int packed = 0;                    // tables packed
  std::vector<Status> failures;      // one per table not packed, naming its file
};

// REQUIRES: archiveDir is the folder Archivi.
CompattaResult Compatta(Archive& archive, const std::string& archiveDir);

}  // namespace cm
