#pragma once
// The work folder of one program instance: where the standings window and
// the prize-giving window keep their work tables (ClassificaU, ClassificaD,
// tempU1, tempD1, Riepilogo). What one workstation computes for itself
// stays its own: two workstations, or two windows of one, never share or
// lock each other's work tables. The tables keep their file names and
// fields, so the report templates find them under the same aliases.
//
// The standings' tables carry, beside every field of Arrivi, the fields the
// standings compute (position, category name, club, races counted...), and
// the folder also holds two tables of its own, the clubs' standings
// (GruppiTrofeo) with the rules they were made under (RegoleTrofeo), and
// the ceremony's prize list (Cerimonia); WorkTableFields
// says which fields each table has. The installed tables of Archivi keep
// the structure they always had.
//
// The folder lies under the system's temporary folder, named after the
// process and a random suffix, and is created new (never reused); it is
// removed with everything in it when the object goes. Its tables are opened
// through the folder's own archive, which writes them like any table but
// never waits for the disk to flush them: they do not outlive the window,
// and a computation rewrites them several times. Standard C++ only.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive.h"
#include "archive/clock.h"
#include "archive/env.h"
#include "archive/status.h"

namespace cm {

class WorkFolder {
 public:
  // Creates the folder (readable by this user only); status() tells
  // whether that succeeded. clock: the dates written in the tables' headers.
  // REQUIRES: clock outlives the folder.
  explicit WorkFolder(const Clock& clock = Clock::System());
  // Removes the folder and its files. REQUIRES: every view of a table in
  // it has been closed.
  ~WorkFolder();
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  const Status& status() const { return m_status; }
  // The folder (empty when it could not be created).
  const std::string& path() const { return m_path; }
  // The archive to open this folder's tables with. A table it reads from
  // elsewhere (Arrivi, to copy records from) is only read through it.
  Archive& archive() { return *m_archive; }
  // The file of a work table in this folder, under its file name:
  // TablePath("tempU1") ends in "/tempU1.dbf", TablePath("GruppiTrofeo")
  // in "/GruppiTrofeo.dbf".
  std::string TablePath(std::string_view table) const;
  // Creates the named tables empty, with their fields (WorkTableFields).
  // Fails when the folder does not exist or a name is no work table.
  Status CreateTables(const std::vector<std::string>& tables);

 private:
  std::unique_ptr<Env> m_env;
  std::unique_ptr<Archive> m_archive;
  std::string m_path;
  Status m_status;
};

// The fields of a work table of the folder: ClassificaU, ClassificaD,
// tempU1, tempD1 (Arrivi's and StandingsFields()), Riepilogo (Arrivi's),
// GruppiTrofeo (ClubStandingsFields()), Cerimonia (CeremonyFields()),
// RegoleTrofeo (RulesFields());
// nullptr for any other name.
const std::vector<FieldDef>* WorkTableFields(std::string_view table);

}  // namespace cm
