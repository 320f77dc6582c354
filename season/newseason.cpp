/*
 * Creates the program folder of a new season from the current one. MakeNewSeason checks both
 * folders and the years, writes a backup of the current season, then builds the copy in a folder
 * with a temporary name beside the target, removed on any failure. Plain files are copied byte for
 * byte; every table is rewritten from its live records, and for tables of the archive folder
 * CarryOf decides whether records stay, are emptied, or are transformed: athletes get new
 * categories and optionally blank bibs, trophy names get their years moved by MoveYears. Only
 * after a filesystem sync is the folder renamed to the target.
 */
#include "season/newseason.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <system_error>
#include <vector>

#include "archive/asciicase.h"
#include "archive/codepage.h"
#include "archive/dbf.h"
#include "archive/utf8path.h"
#include "archive/schemas.h"
#include "archive/table.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "registry/categoria.h"

namespace cm::season {

namespace fs = std::filesystem;

namespace {


// Folders of the program folder that hold the closing season's own files:
// its PDF copies, the finish line's journal, its races' rules.
bool SeasonsOwnFolder(const std::string& lowerTop) {
  // The caller passes the first path component already lowercased, so "PDF" and "pdf" both match.
  return lowerTop == "pdf" || lowerTop == "giornale" || lowerTop == "regolamenti";
}

// Tables of the archive folder carried with their records; every other
// table there is the season's own and comes with its fields only.
enum class Carry { kRecords, kAthletes, kTrophies, kEmpty };

// Matches the lowercased file name; the caller uses it only for files directly inside the archive
// folder.
Carry CarryOf(const std::string& lowerName) {
  if (lowerName == "atleti.dbf") return Carry::kAthletes;
  if (lowerName == "trofei.dbf") return Carry::kTrophies;
  for (const char* t : {"gruppi.dbf", "tipogara.dbf", "categorie.dbf"})
    if (lowerName == t) return Carry::kRecords;
  return Carry::kEmpty;
}

// Writes a fixed-width text field: the value is cut to f.length bytes or padded with blanks to it,
// so the record length never changes.
void PutText(std::string& rec, const Field& f, std::string_view cp1252) {
  std::string v(cp1252.substr(0, f.length));
  v.resize(f.length, ' ');
  rec.replace(f.offset, f.length, v);
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return std::string(s);
}

// Reads every live record of a table of the current season, shared, up
// to its header count.
Status ReadLive(Archive& archive, const std::string& path, DbfHeader* header, std::vector<std::string>* records) {
  std::shared_ptr<Table> t;
  CM_RETURN_IF_ERROR(archive.OpenTable(path, false, &t));
  // Refresh comes before the header is copied, so header and scan describe the table as it is now.
  CM_RETURN_IF_ERROR(t->Refresh());
  *header = t->header();
  records->clear();
  return t->Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] != kDeleted) records->emplace_back(rec);
    return true;
  });
}

Status CopyPlainFile(Env* env, const std::string& from, const std::string& to) {
  std::string bytes;
  CM_RETURN_IF_ERROR(ReadWholeFile(env, from, &bytes));
  std::unique_ptr<File> out;
  CM_RETURN_IF_ERROR(env->Open(to, Env::OpenMode::kCreateNew, &out));
  CM_RETURN_IF_ERROR(out->WriteAt(0, bytes));
  return out->Sync();
}

}  // namespace

// The season's year is the year most live races are dated in: only DATA values of exactly eight
// digits count, their first four digits taken as the year. With a strict comparison over the
// ascending map a tie goes to the earlier year: three races in 2024 and three in 2025 give 2024.
// fallback is returned when the table cannot be read, has no DATA field or no date qualifies.
int SeasonYear(Archive& archive, const std::string& programFolder, int fallback) {
  DbfHeader header;
  std::vector<std::string> races;
  const std::string path = programFolder + "/" + std::string(kArchiveFolder) + "/" + FindSchema("ElencoGare")->file;
  if (!ReadLive(archive, path, &header, &races).ok()) return fallback;
  const Field* date = nullptr;
  for (const Field& f : header.fields)
    if (f.name == "DATA") date = &f;
  if (!date) return fallback;
  std::map<int, int> count;
  for (const std::string& r : races) {
    const std::string d = Trimmed(std::string_view(r).substr(date->offset, date->length));
    if (d.size() == 8 && std::all_of(d.begin(), d.end(), [](char c) { return c >= '0' && c <= '9'; }))
      ++count[std::stoi(d.substr(0, 4))];
  }
  int best = fallback, most = 0;
  for (const auto& [year, n] : count)
    if (n > most) best = year, most = n;
  return best;
}

// Shifts years in a name by toYear - fromYear. Only whole runs of exactly four digits equal to
// fromYear or fromYear - 1 change: with 2025 to 2026, "Trofeo 2024/2025" becomes "Trofeo
// 2025/2026", while "12025" or "2023" stay as written.
std::string MoveYears(const std::string& name, int fromYear, int toYear) {
  std::string out;
  const int delta = toYear - fromYear;
  for (size_t i = 0; i < name.size();) {
    auto digit = [&](size_t k) { return k < name.size() && name[k] >= '0' && name[k] <= '9'; };
    // A run starts only at a digit not preceded by one; after it i jumps past the run.
    if (digit(i) && (i == 0 || !digit(i - 1))) {
      size_t e = i;
      while (digit(e)) ++e;
      const std::string run = name.substr(i, e - i);
      if (run.size() == 4) {
        const int y = std::stoi(run);
        if (y == fromYear || y == fromYear - 1) {
          out += std::to_string(y + delta);
          i = e;
          continue;
        }
      }
      out += run;
      i = e;
      continue;
    }
    out.push_back(name[i++]);
  }
  return out;
}

Status MakeNewSeason(Archive& archive, const NewSeasonRequest& request,
                     const std::function<void(const std::string&)>& progress, NewSeasonOutcome* outcome) {
  *outcome = NewSeasonOutcome();
  auto say = [&](const std::string& what) {
    if (progress) progress(what);
  };
  Env* env = archive.env();
  std::error_code ec;
  // The target need not exist for weakly_canonical; an existing target is refused, so no folder is
  // ever overwritten.
  const fs::path source = fs::weakly_canonical(PathFromUtf8(request.source), ec);
  if (ec || !fs::is_directory(source)) return Status::InvalidArgument("cartella della stagione non trovata: " + request.source);
  const fs::path target = fs::weakly_canonical(PathFromUtf8(request.target), ec);
  if (ec || request.target.empty()) return Status::InvalidArgument("cartella della nuova stagione non valida");
  if (fs::exists(target)) return Status::InvalidArgument("la cartella " + request.target + " esiste già: scegline una nuova");
  // A target inside the source would be copied into itself.
  const std::string s = Utf8FromPath(source) + "/", t = Utf8FromPath(target) + "/";
  if (t.compare(0, s.size(), s) == 0)
    return Status::InvalidArgument("la nuova stagione non può stare dentro la cartella di questa");
  if (!fs::is_directory(target.parent_path()))
    return Status::InvalidArgument("la cartella " + Utf8FromPath(target.parent_path()) + " non esiste");
  if (request.toYear <= 0 || request.fromYear <= 0) return Status::InvalidArgument("anno della stagione non valido");

  // ---- the current season, backed up first
  say("Backup della stagione in corso...");
  {
    backup::SourceList list;
    auto failed = [](const backup::BackupStatus& b) {
      const std::string why = b.error == backup::BackupError::kHeldByOther
                                  ? b.path + " è in uso da un altro programma o da un'altra postazione"
                                  : b.ToString();
      return Status::IOError("backup della stagione non eseguito, nulla è stato creato: " + why);
    };
    // The backup is written before any folder is created, so its failure leaves nothing behind; a
    // file held by another program gets its own message.
    backup::BackupStatus listed = backup::ListSourceFiles(source, &list);
    if (!listed.ok()) return failed(listed);
    backup::BackupStatus written = backup::WriteBackupArchive(list, PathFromUtf8(request.backupZip));
    if (!written.ok()) return failed(written);
  }

  // ---- the new folder under a temporary name beside the target
  std::string suffix;
  {
    // The work folder is the target name plus ".nuova-" and a random number below one million;
    // create_directory fails when that name already exists.
    std::random_device rd;
    suffix = ".nuova-" + std::to_string(rd() % 1000000);
  }
  const fs::path work = PathFromUtf8(Utf8FromPath(target) + suffix);
  if (!fs::create_directory(work, ec) || ec) return Status::IOError("cartella " + Utf8FromPath(work) + " non creata");
  // Cleanup removes the work folder on every return until keep is set after the rename.
  struct Cleanup {
    fs::path dir;
    bool keep = false;
    ~Cleanup() {
      std::error_code ignored;
      if (!keep) fs::remove_all(dir, ignored);
    }
  } cleanup{work};

  // The general brackets, for the categories of the new year.
  const fs::path archiveDir = source / PathFromUtf8(std::string(kArchiveFolder));
  // The new year's categories use the general brackets of the current season's Categorie table, or
  // the defaults when that file does not exist.
  CategoryBounds bounds = DefaultCategoryBounds();
  {
    const std::string path = Utf8FromPath(archiveDir / PathFromUtf8(FindSchema("Categorie")->file));
    if (fs::exists(PathFromUtf8(path))) CM_RETURN_IF_ERROR(ReadGeneralBounds(archive, path, &bounds));
  }

  say("Copia dei file della stagione...");
  std::vector<fs::path> files;
  // The walk stops at the first error. Folders of the season's own are not entered; other
  // directories are created in the work folder at once, so the files gathered here can be written
  // into them later.
  for (auto it = fs::recursive_directory_iterator(source, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), source, ec);
    if (ec) break;
    const std::string top = AsciiLower(Utf8FromPath(*rel.begin()));
    if (it->is_directory()) {
      if (SeasonsOwnFolder(top)) it.disable_recursion_pending();
      else fs::create_directories(work / rel);
      continue;
    }
    if (!it->is_regular_file()) continue;
    const std::string name = AsciiLower(Utf8FromPath(rel.filename()));
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lck") == 0) continue;  // another process's lock
    files.push_back(rel);
  }
  if (ec) return Status::IOError("cartella della stagione non leggibile: " + ec.message());

  for (const fs::path& rel : files) {
    const std::string from = Utf8FromPath(source / rel);
    const std::string to = Utf8FromPath(work / rel);
    const std::string name = AsciiLower(Utf8FromPath(rel.filename()));
    const bool table = name.size() > 4 && name.compare(name.size() - 4, 4, ".dbf") == 0;
    // True only for a file exactly one level inside the archive folder, compared ignoring case;
    // tables elsewhere keep all their live records.
    const bool inArchive = AsciiLower(Utf8FromPath(*rel.begin())) == AsciiLower(std::string(kArchiveFolder)) && ++rel.begin() != rel.end() &&
                           std::next(rel.begin(), 2) == rel.end();
    ++outcome->files;
    if (!table) {
      CM_RETURN_IF_ERROR(CopyPlainFile(env, from, to));
      continue;
    }
    DbfHeader header;
    std::vector<std::string> records;
    // Deleted records are never copied, so every table reaches the new season without them,
    // whatever its carry.
    Status read = ReadLive(archive, from, &header, &records);
    if (!read.ok()) return Status::IOError(Utf8FromPath(rel) + ": " + read.message());
    const Carry carry = inArchive ? CarryOf(name) : Carry::kRecords;  // cfg.dbf and the like: as they are
    auto field = [&](std::string_view n) -> const Field* {
      for (const Field& f : header.fields)
        if (f.name == n) return &f;
      return nullptr;
    };
    switch (carry) {
      case Carry::kEmpty:
        records.clear();
        break;
      case Carry::kRecords:
        break;
      case Carry::kAthletes: {
        const Field* year = field("ANNO_NASC");
        const Field* sex = field("SESSO");
        const Field* cat = field("CATEGORIA");
        const Field* bib = field("PETTORALE");
        if (!year || !sex || !cat || !bib) return Status::Corruption("Atleti senza i campi delle categorie o del pettorale");
        // Each category is recomputed for toYear from birth year and sex; categoriesChanged counts
        // records whose trimmed new code differs from the old one. Bibs are blanked unless
        // keepBibs is set.
        for (std::string& r : records) {
          const std::string old = Trimmed(std::string_view(r).substr(cat->offset, cat->length));
          const std::string now =
              Categoria(Trimmed(std::string_view(r).substr(year->offset, year->length)),
                        Trimmed(std::string_view(r).substr(sex->offset, sex->length)), bounds, request.toYear);
          if (Trimmed(now) != old) ++outcome->categoriesChanged;
          PutText(r, *cat, now);
          if (!request.keepBibs) PutText(r, *bib, "");
        }
        outcome->athletes = int(records.size());
        break;
      }
      case Carry::kTrophies: {
        const Field* nameField = field("TROFEO");
        if (!nameField) return Status::Corruption("Trofei senza il campo TROFEO");
        for (std::string& r : records) {
          // The name goes through UTF-8 for MoveYears and back to Windows-1252 before PutText cuts
          // it to the field width.
          const std::string old = Cp1252ToUtf8(Trimmed(std::string_view(r).substr(nameField->offset, nameField->length)));
          PutText(r, *nameField, Utf8ToCp1252(MoveYears(old, request.fromYear, request.toYear)));
        }
        outcome->trophies = int(records.size());
        break;
      }
    }
    CM_RETURN_IF_ERROR(archive.WriteTableFile(to, header, records));
  }
  // The season's own folders exist, empty, as the program expects them.
  for (const char* d : {"PDF", "Giornale", "Regolamenti"})
    if (fs::is_directory(source / d)) fs::create_directories(work / d, ec);

  say("Chiusura della nuova stagione...");
  // The sync comes before the rename, so the target name appears only once its content is written;
  // keep then stops Cleanup, and the parent directory sync makes the rename itself durable.
  CM_RETURN_IF_ERROR(env->SyncFileSystem(Utf8FromPath(work)));
  fs::rename(work, target, ec);
  if (ec) return Status::IOError("cartella " + request.target + " non creata: " + ec.message());
  cleanup.keep = true;
  CM_RETURN_IF_ERROR(env->SyncDir(Utf8FromPath(target.parent_path())));
  return Status::OK();
}

}  // namespace cm::season
