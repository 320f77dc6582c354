/*
 * Creates a private, uniquely named work folder under the system temporary folder, removes it with
 * its contents on destruction, and maps work table names to their files and fields. The
 * constructor names the folder after the process id and a random suffix, retrying when the name is
 * taken. TablePath and CreateTables look up a table catalogue that WorkTables builds once.
 * CreateTables needs the folder, so it returns the constructor's failure when there is none.
 */
#include "trophies/workfolder.h"


#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "archive/codepage.h"
#include "archive/schemas.h"
#include "archive/utf8path.h"
#include "trophies/prizes.h"
#include "trophies/standings.h"

namespace cm {

namespace fs = std::filesystem;

WorkFolder::WorkFolder(const Clock& clock)
    : m_env(std::make_unique<UnflushedEnv>()), m_archive(std::make_unique<Archive>(m_env.get(), &clock)) {
  std::error_code ec;
  const fs::path base = fs::temp_directory_path(ec);
  if (ec) {
    m_status = Status::IOError("cartella temporanea non disponibile: " + ec.message());
    return;
  }
  std::random_device seed;
  // Two random_device draws are mixed with the process id, so two instances started together pick
  // different suffixes.
  std::mt19937_64 rng((uint64_t(seed()) << 32) ^ seed() ^ uint64_t(CurrentProcessId()));
  // create_directory says whether it made the folder: a name that exists
  // (another instance's, or a leftover) is never taken over.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    // 16 hex digits plus the terminating zero fill suffix exactly: an rng value of 0x1f gives
    // "000000000000001f".
    snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    const fs::path dir = base / ("corrimeta-" + std::to_string(CurrentProcessId()) + "-" + suffix);
    if (fs::create_directory(dir, ec) && !ec) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      m_path = Utf8FromPath(dir);
      m_status = Status::OK();
      return;
    }
    // A name already taken, reported as false or as file_exists, leads to another try; any other
    // error ends the loop, and its message goes into the status below.
    if (ec && ec != std::errc::file_exists) break;
  }
  m_status = Status::IOError("impossibile creare la cartella di lavoro in " + Utf8FromPath(base) +
                             (ec ? ": " + ec.message() : std::string()));
}

WorkFolder::~WorkFolder() {
  // There is nothing to remove when construction failed; errors from remove_all are ignored.
  if (m_path.empty()) return;
  std::error_code ec;
  fs::remove_all(PathFromUtf8(m_path), ec);
}

namespace {

struct WorkTable {
  std::string name;
  std::string file;
  std::vector<FieldDef> fields;
};

const std::vector<WorkTable>& WorkTables() {
  // Built on first use; the four standings tables share Arrivi's fields followed by
  // StandingsFields().
  static const std::vector<WorkTable> tables = [] {
    std::vector<FieldDef> standings = FindSchema("Arrivi")->fields;
    for (const FieldDef& f : StandingsFields()) standings.push_back(f);
    std::vector<WorkTable> t;
    for (const char* name : {"ClassificaU", "ClassificaD", "tempU1", "tempD1"})
      t.push_back({name, FindSchema(name)->file, standings});
    t.push_back({"Riepilogo", FindSchema("Riepilogo")->file, FindSchema("Riepilogo")->fields});
    t.push_back({"GruppiTrofeo", "GruppiTrofeo.dbf", ClubStandingsFields()});
    t.push_back({"Cerimonia", "Cerimonia.dbf", CeremonyFields()});
    t.push_back({"RegoleTrofeo", "RegoleTrofeo.dbf", RulesFields()});
    return t;
  }();
  return tables;
}

const WorkTable* FindWorkTable(std::string_view name) {
  for (const WorkTable& t : WorkTables())
    if (SameName(t.name, name)) return &t;
  return nullptr;
}

}  // namespace

const std::vector<FieldDef>* WorkTableFields(std::string_view table) {
  const WorkTable* t = FindWorkTable(table);
  return t ? &t->fields : nullptr;
}

std::string WorkFolder::TablePath(std::string_view table) const {
  const WorkTable* t = FindWorkTable(table);
  // An unknown name is used as its own file name, with no extension added.
  return m_path + "/" + (t ? t->file : std::string(table));
}

Status WorkFolder::CreateTables(const std::vector<std::string>& tables) {
  // Without a folder, the constructor's error is returned; if that status is OK but the path is
  // empty, a generic error is made instead.
  if (m_path.empty()) return m_status.ok() ? Status::IOError("cartella di lavoro mancante") : m_status;
  for (const auto& name : tables) {
    const WorkTable* t = FindWorkTable(name);
    if (!t) return Status::NotFound("tabella di lavoro sconosciuta: " + name);
    // A failure stops at that table and leaves the tables already created in place.
    CM_RETURN_IF_ERROR(m_archive->CreateTable(TablePath(name), t->fields));
  }
  return Status::OK();
}

}  // namespace cm
