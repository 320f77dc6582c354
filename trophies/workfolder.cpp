#include "trophies/workfolder.h"


#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include "archive/schemas.h"
#include "archive/utf8path.h"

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
  std::mt19937_64 rng((uint64_t(seed()) << 32) ^ seed() ^ uint64_t(CurrentProcessId()));
  // create_directory says whether it made the folder: a name that exists
  // (another instance's, or a leftover) is never taken over.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[17];
    snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(rng()));
    const fs::path dir = base / ("corrimeta-" + std::to_string(CurrentProcessId()) + "-" + suffix);
    if (fs::create_directory(dir, ec) && !ec) {
      fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
      m_path = Utf8FromPath(dir);
      m_status = Status::OK();
      return;
    }
    if (ec && ec != std::errc::file_exists) break;
  }
  m_status = Status::IOError("impossibile creare la cartella di lavoro in " + Utf8FromPath(base) +
                             (ec ? ": " + ec.message() : std::string()));
}

WorkFolder::~WorkFolder() {
  if (m_path.empty()) return;
  std::error_code ec;
  fs::remove_all(PathFromUtf8(m_path), ec);
}

std::string WorkFolder::TablePath(std::string_view table) const {
  const TableSchema* s = FindSchema(table);
  return m_path + "/" + (s ? s->file : std::string(table));
}

Status WorkFolder::CreateTables(const std::vector<std::string>& tables) {
  if (m_path.empty()) return m_status.ok() ? Status::IOError("cartella di lavoro mancante") : m_status;
  for (const auto& name : tables) {
    const TableSchema* s = FindSchema(name);
    if (!s) return Status::NotFound("tabella di lavoro sconosciuta: " + name);
    CM_RETURN_IF_ERROR(m_archive->CreateTable(TablePath(name), s->fields));
  }
  return Status::OK();
}

}  // namespace cm
