/*
 * Reads, checks and restores backup archives with minizip, opening files through Env. ForEachEntry
 * is the single pass over an archive: it refuses bad names, links and duplicates, and gives each
 * entry a reader that checks the CRC. CheckBackupArchive counts entries through it. Both restores
 * check first, then Extract into a randomly named sibling folder whose tables must open and scan.
 * The new-folder restore renames that folder into place; the in-place restore first writes a
 * safety archive, then swaps the folder contents and moves them back if any rename fails.
 */
#include "backup/restore.h"

#include <minizip/unzip.h>

#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <system_error>

#include "archive/asciicase.h"
#include "archive/archive.h"
#include "archive/env.h"
#include "archive/utf8path.h"
#include "archive/schemas.h"
#include "archive/table.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "backup/zipstream.h"

namespace cm::backup {

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kLinkMode = 0120000;  // S_IFLNK in the Unix mode of an entry
// Picks the file-type bits out of a Unix mode, which ZIP keeps in the top 16 bits of an entry's
// external attributes.
constexpr uint32_t kTypeMask = 0170000;


// The archive read through the operating-system layer (UTF-8 names on
// every system).
struct Zip {
  std::unique_ptr<File> file;
  ZipStream stream;
  unzFile f = nullptr;
  // Only the minizip handle needs closing here; members are destroyed after this body runs, so the
  // stream and the file still exist during unzClose.
  ~Zip() {
    if (f) unzClose(f);
  }
};

// Visits every entry: its name, whether it is a folder, and a reader of its
// bytes (to the end, CRC checked) into sink. Stops at the first failure.
using EntryVisitor = std::function<Status(const std::string& name, bool folder,
                                          const std::function<Status(const std::function<Status(const char*, size_t)>&)>& read)>;

// An archive with no entries fails here instead of being visited as valid.
Status ForEachEntry(const fs::path& zip, const EntryVisitor& visit) {
  Zip z;
  if (Status st = Env::Default()->Open(Utf8FromPath(zip), Env::OpenMode::kReadOnly, &z.file); !st.ok())
    return Status::InvalidArgument("l'archivio non si apre: " + st.message());
  z.stream.file = z.file.get();
  zlib_filefunc64_def io = ZipStreamFunctions(&z.stream);
  z.f = unzOpen2_64(Utf8FromPath(zip).c_str(), &io);
  if (!z.f) return Status::InvalidArgument("il file non è un archivio ZIP leggibile");
  int rc = unzGoToFirstFile(z.f);
  if (rc == UNZ_END_OF_LIST_OF_FILE) return Status::InvalidArgument("l'archivio è vuoto");
  std::set<std::string> seen;
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    char name[4096];
    if (unzGetCurrentFileInfo64(z.f, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      return Status::Corruption("voce dell'archivio illeggibile");
    // strnlen keeps the copy inside the buffer even when it holds no terminating zero.
    const std::string entry(name, strnlen(name, sizeof name));
    // A trailing '/' marks a folder: "dati/" is checked and visited as "dati".
    const bool folder = !entry.empty() && entry.back() == '/';
    const std::string plain = folder ? entry.substr(0, entry.size() - 1) : entry;
    if (!SafeEntryName(plain)) return Status::InvalidArgument("nome non ammesso nell'archivio: " + entry);
    // The high byte of the version-made-by field names the host system, and 3 is Unix; only then
    // are the mode bits read for a symbolic link.
    const bool unix = (info.version >> 8) == 3;
    if (unix && ((info.external_fa >> 16) & kTypeMask) == kLinkMode)
      return Status::InvalidArgument("collegamento non ammesso nell'archivio: " + entry);
    // Only files are checked, in ASCII lower case, so "A.DBF" and "a.dbf" count as the same name.
    if (!folder && !seen.insert(AsciiLower(plain)).second)
      return Status::InvalidArgument("nome ripetuto nell'archivio: " + entry);
    // Opens the current entry, passes it to sink in kPieceBytes pieces and then closes it; a sink
    // error stops the reading, but the entry is still closed.
    auto read = [&](const std::function<Status(const char*, size_t)>& sink) -> Status {
      if (unzOpenCurrentFile(z.f) != UNZ_OK) return Status::Corruption(entry + ": voce illeggibile");
      std::unique_ptr<char[]> buf(new char[kPieceBytes]);
      Status st;
      for (;;) {
        const int n = unzReadCurrentFile(z.f, buf.get(), unsigned(kPieceBytes));
        if (n < 0) {
          st = Status::Corruption(entry + ": dati danneggiati");
          break;
        }
        if (n == 0) break;
        st = sink(buf.get(), size_t(n));
        if (!st.ok()) break;
      }
      const int closed = unzCloseCurrentFile(z.f);  // UNZ_CRCERROR when the bytes are not the ones stored
      // A read or sink error takes precedence over the CRC result.
      if (st.ok() && closed != UNZ_OK) st = Status::Corruption(entry + ": dati danneggiati (CRC)");
      return st;
    };
    CM_RETURN_IF_ERROR(visit(plain, folder, read));
    rc = unzGoToNextFile(z.f);
  }
  // The loop stops on any code other than UNZ_OK; only the normal end of the list counts as
  // success.
  if (rc != UNZ_END_OF_LIST_OF_FILE) return Status::Corruption("indice dell'archivio danneggiato");
  return Status::OK();
}

// True only for a ".dbf" file directly inside kArchiveFolder, compared in ASCII lower case: if
// that folder is "dati", "DATI/Gare.DBF" matches, while "dati/sub/x.dbf" and "dati/.dbf" do not.
bool IsArchiveTable(const std::string& entry) {
  const std::string l = AsciiLower(entry);
  const std::string prefix = AsciiLower(std::string(kArchiveFolder)) + "/";
  return l.compare(0, prefix.size(), prefix) == 0 && l.find('/', prefix.size()) == std::string::npos &&
         l.size() > prefix.size() + 4 && l.compare(l.size() - 4, 4, ".dbf") == 0;
}

// Extracts zip into a new folder beside target, opens its tables, and
// returns the folder's path in *built; removed again on failure.
Status Extract(const fs::path& zip, const fs::path& target, fs::path* built) {
  std::error_code ec;
  std::random_device rd;
  // Adds ".ripristino-" and a random number below 1000000 to the target's name, so the work folder
  // sits beside it; create_directory reports false for a folder that exists, so an existing one is
  // never reused.
  const fs::path work = PathFromUtf8(Utf8FromPath(target) + ".ripristino-" + std::to_string(rd() % 1000000));
  if (!fs::create_directory(work, ec) || ec) return Status::IOError("cartella " + Utf8FromPath(work) + " non creata");
  Env* env = Env::Default();
  Status st = ForEachEntry(zip, [&](const std::string& name, bool folder, const auto& read) -> Status {
    const fs::path to = work / PathFromUtf8(name);
    // Parents are made for every entry, because an archive need not list a folder before the files
    // in it.
    fs::create_directories(folder ? to : to.parent_path(), ec);
    if (ec) return Status::IOError("cartella " + Utf8FromPath(to.parent_path()) + " non creata");
    if (folder) return Status::OK();
    std::unique_ptr<File> out;
    CM_RETURN_IF_ERROR(env->Open(Utf8FromPath(to), Env::OpenMode::kCreateNew, &out));
    uint64_t off = 0;
    // off advances even after a failed write, but that failed status stops the reading at once, so
    // the next offset is never used.
    CM_RETURN_IF_ERROR(read([&](const char* p, size_t n) {
      Status w = out->WriteAt(off, std::string_view(p, n));
      off += n;
      return w;
    }));
    return out->Sync();
  });
  if (st.ok()) {
    // The tables open and read to their end.
    Archive archive(env);
    // The scan's callback always returns true, so every record is read, and a truncated table
    // fails here, before anything is moved.
    for (const auto& e : fs::directory_iterator(work / PathFromUtf8(std::string(kArchiveFolder)), ec)) {
      const std::string name = Utf8FromPath(e.path().filename());
      if (!IsArchiveTable(std::string(kArchiveFolder) + "/" + name)) continue;
      std::shared_ptr<Table> t;
      st = archive.OpenTable(Utf8FromPath(e.path()), false, &t);
      if (st.ok()) st = t->Scan([](uint32_t, std::string_view) { return true; });
      if (!st.ok()) {
        st = Status::Corruption(name + ": la tabella non si apre: " + st.message());
        break;
      }
    }
  }
  // On any failure, removal of the work folder is attempted with its own error ignored, and the
  // first failure is returned.
  if (!st.ok()) {
    fs::remove_all(work, ec);
    return st;
  }
  *built = work;
  return Status::OK();
}

}  // namespace

// Accepts only a relative name split by '/' whose every part is non-empty and not "." or "..":
// "a/b.dbf" passes, while "a//b", "a/../b", "/a", "c:x" and "a\b" fail.
bool SafeEntryName(const std::string& name) {
  if (name.empty() || name.front() == '/' || name.find('\\') != std::string::npos ||
      name.find(':') != std::string::npos || name.find('\0') != std::string::npos)
    return false;
  size_t b = 0;
  // The loop runs while b <= size, so a trailing '/' yields a last empty part: "a/" gives "a" and
  // then "", and is refused.
  while (b <= name.size()) {
    size_t e = name.find('/', b);
    if (e == std::string::npos) e = name.size();
    const std::string part = name.substr(b, e - b);
    if (part.empty() || part == "." || part == "..") return false;
    b = e + 1;
  }
  return true;
}

// *out is reset first, so after a failure it holds only what was counted before the error.
Status CheckBackupArchive(const fs::path& zip, RestoreCheck* out) {
  *out = RestoreCheck();
  CM_RETURN_IF_ERROR(ForEachEntry(zip, [&](const std::string& name, bool folder, const auto& read) -> Status {
    if (folder) return Status::OK();
    // The size counts the bytes actually decompressed, not the size stored in the header.
    uint64_t n = 0;
    CM_RETURN_IF_ERROR(read([&](const char*, size_t got) {
      n += got;
      return Status::OK();
    }));
    out->entries.push_back(name);
    out->bytes += n;
    if (IsArchiveTable(name)) ++out->tables;
    return Status::OK();
  }));
  // Files without any table in the archive folder are refused as not being a backup of this
  // program.
  if (out->tables == 0)
    return Status::InvalidArgument("l'archivio non contiene le tabelle della cartella " + std::string(kArchiveFolder) +
                                   ": non è un backup di Corrimeta");
  return Status::OK();
}

Status RestoreIntoNewFolder(const fs::path& zip, const fs::path& target) {
  RestoreCheck check;
  CM_RETURN_IF_ERROR(CheckBackupArchive(zip, &check));
  std::error_code ec;
  // An existing target is refused before anything is extracted.
  if (fs::exists(target)) return Status::InvalidArgument("la cartella " + Utf8FromPath(target) + " esiste già");
  fs::path built;
  CM_RETURN_IF_ERROR(Extract(zip, target, &built));
  // Only the checked work folder is moved to the target's name; if the rename fails, the work
  // folder is removed.
  fs::rename(built, target, ec);
  if (ec) {
    fs::remove_all(built, ec);
    return Status::IOError("cartella " + Utf8FromPath(target) + " non creata");
  }
  return Status::OK();
}

Status RestoreInPlace(const fs::path& zip, const fs::path& programFolder, const fs::path& safetyZip) {
  RestoreCheck check;
  CM_RETURN_IF_ERROR(CheckBackupArchive(zip, &check));
  // The safety copy takes the same locks as a backup: a table another
  // workstation is writing or holds exclusively stops the restore here.
  SourceList list;
  BackupStatus b = ListSourceFiles(programFolder, &list);
  // The safety archive is written only if listing succeeded; either failure stops before any
  // extraction.
  if (b.ok()) b = WriteBackupArchive(list, safetyZip);
  if (!b.ok())
    return Status::InUse("copia di sicurezza non eseguita, nulla è stato cambiato: " +
                         (b.error == BackupError::kHeldByOther ? b.path + " è in uso da un'altra postazione" : b.ToString()));
  fs::path built;
  // Extracts beside the program folder, so the current contents stay untouched until every
  // restored table has opened.
  CM_RETURN_IF_ERROR(Extract(zip, programFolder, &built));
  // The folder itself stays (it is the program's working folder, which
  // Windows does not let anyone rename); what is in it moves aside, and the
  // restored entries move in. Either step undone when it fails half way.
  std::error_code ec;
  std::random_device rd;
  // A second sibling, named with ".sostituita-" and a random number, receives the current
  // contents.
  const fs::path aside = PathFromUtf8(Utf8FromPath(programFolder) + ".sostituita-" + std::to_string(rd() % 1000000));
  if (!fs::create_directory(aside, ec) || ec) {
    fs::remove_all(built, ec);
    return Status::IOError("cartella " + Utf8FromPath(aside) + " non creata");
  }
  auto entries = [](const fs::path& dir) {
    std::vector<fs::path> out;
    std::error_code e;
    for (const auto& entry : fs::directory_iterator(dir, e)) out.push_back(entry.path().filename());
    return out;
  };
  // Renames the names in order, records each one that succeeded and stops at the first failure;
  // the record is what the rollback undoes.
  auto move = [](const std::vector<fs::path>& names, const fs::path& from, const fs::path& to,
                 std::vector<fs::path>* moved) {
    std::error_code e;
    for (const fs::path& n : names) {
      fs::rename(from / n, to / n, e);
      if (e) return false;
      moved->push_back(n);
    }
    return true;
  };
  std::vector<fs::path> movedAside, movedIn;
  const bool asideOk = move(entries(programFolder), programFolder, aside, &movedAside);
  // Restored entries move in only after all the old ones have moved aside, so no names collide.
  const bool inOk = asideOk && move(entries(built), built, programFolder, &movedIn);
  // Rollback: restored entries already moved in are deleted, the ones moved aside are renamed
  // back, the work folder is removed, and the aside folder is removed only if it is empty, so
  // nothing left in it is lost.
  if (!inOk) {
    std::error_code back;
    for (const fs::path& n : movedIn) fs::remove_all(programFolder / n, back);
    std::vector<fs::path> ignored;
    move(movedAside, aside, programFolder, &ignored);
    fs::remove_all(built, back);
    if (fs::is_empty(aside, back)) fs::remove(aside, back);
    return Status::IOError("la cartella " + Utf8FromPath(programFolder) +
                           " non si può sostituire: un suo file è in uso; nulla è stato cambiato");
  }
  // After a full move the work folder has no entries left; both removals ignore their errors.
  fs::remove_all(built, ec);
  fs::remove_all(aside, ec);  // the safety copy keeps it; a leftover is harmless
  return Status::OK();
}

}  // namespace cm::backup
