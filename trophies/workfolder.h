#pragma once
// The work folder of one program instance: where the standings window and
// the prize-giving window keep their work tables (ClassificaU, ClassificaD,
// tempU1, tempD1, Riepilogo). What one workstation computes for itself
// stays its own: two workstations, or two windows of one, never share or
// lock each other's work tables. The tables keep their file names and
// fields, so the report templates find them under the same aliases.
//
// The folder lies under the system's temporary folder, named after the
// process and a random suffix, and is created new (never reused); it is
// removed with everything in it when the object goes. Standard C++ only.

#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/status.h"

namespace cm {

class WorkFolder {
 public:
  // Creates the folder (readable by this user only); status() tells
  // whether that succeeded.
  WorkFolder();
  // Removes the folder and its files. REQUIRES: every view of a table in
  // it has been closed.
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const Status& status() const { return m_status; }
  // The folder (empty when it could not be created).
  const std::string& path() const { return m_path; }
  // The file of a table of the archive's schemas in this folder, under the
  // schema's file name: TablePath("tempU1") ends in "/tempU1.dbf".
  std::string TablePath(std::string_view table) const;
  // Creates the named tables empty, with the fields of their schemas
  // (archive/schemas.h). Fails when the folder does not exist.
  Status CreateTables(Archive& archive, const std::vector<std::string>& tables);

 private:
  std::string m_path;
  Status m_status;
};

}  // namespace cm
