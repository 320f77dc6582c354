/*
 * Packs every table PackedTables lists, in turn, each opened exclusively. A failure of Open or
 * Pack goes into failures, and the next table is still tried.
 */
#include "app/compatta.h"

#include "archive/dataset.h"
#include "archive/schemas.h"

namespace cm {

CompattaResult Compatta(Archive& archive, const std::string& archiveDir) {
  CompattaResult result;
  for (const auto& name : PackedTables()) {
    Dataset ds(archive, archiveDir + "/" + FindSchema(name)->file, OpenMode::kExclusive);
    Status st = ds.Open();
    if (st.ok()) st = ds.Pack();
    if (st.ok()) {
      ++result.packed;
    } else {
      result.failures.push_back(st);
    }
  }
  return result;
}

}  // namespace cm
