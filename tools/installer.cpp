/*
 * Lays out a new program folder. LayOut checks the target, makes the folders, creates every table
 * of Archivi empty, fills Categorie with the default brackets, then writes the cfg table, cfg.txt
 * and Corrimeta.Ini, copies templates, help and pictures, and may add a demo season. All writes go
 * through an environment that does not flush them one by one, so the single file-system flush at
 * the end must come last. Counts build up in a local Summary that reaches the caller only on
 * success.
 */
#include "tools/installer.h"


#include <filesystem>
#include <system_error>

#include "archive/dataset.h"
#include "archive/schemas.h"
#include "registry/categoria.h"

namespace cm::install {

namespace fs = std::filesystem;

namespace {

// Syncs the whole file system that holds folder, not just that folder's files.
Status FlushFileSystem(const fs::path& folder) { return Env::Default()->SyncFileSystem(folder.string()); }

Status MakeFolder(const fs::path& p) {
  std::error_code ec;
  fs::create_directories(p, ec);
  // An existing folder counts as success; the is_directory check refuses a path that still is not
  // a folder afterwards.
  if (ec || !fs::is_directory(p)) return Status::IOError("impossibile creare la cartella " + p.string());
  return Status::OK();
}

// Copies every file below from into to, keeping subfolders; *count gets the
// number of files copied. A missing source folder copies nothing.
Status CopyTree(const fs::path& from, const fs::path& to, int* count) {
  std::error_code ec;
  // An empty source path, like a missing one, copies nothing.
  if (from.empty() || !fs::is_directory(from, ec)) return Status::OK();
  // Every filesystem call here shares ec, so any error ends the loop and is reported after it.
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // For example, from/a/b.txt gives a/b.txt, copied to to/a/b.txt.
    fs::path rel = fs::relative(it->path(), from, ec);
    if (ec) break;
    fs::path dest = to / rel;
    if (it->is_directory(ec)) {
      CM_RETURN_IF_ERROR(MakeFolder(dest));
    } else if (it->is_regular_file(ec)) {
      // The parent is made here too, in case the file is reached before its folder.
      CM_RETURN_IF_ERROR(MakeFolder(dest.parent_path()));
      fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
      if (ec) return Status::IOError("impossibile copiare " + it->path().string() + " in " + dest.string());
      ++*count;
    }
  }
  if (ec) return Status::IOError("impossibile leggere " + from.string() + ": " + ec.message());
  return Status::OK();
}

// Copies the PNG pictures directly inside from (not below it) into to.
// A missing source folder copies nothing.
Status CopyPictures(const fs::path& from, const fs::path& to, int* count) {
  std::error_code ec;
  if (!fs::is_directory(from, ec)) return Status::OK();
  // The destination is made only at the first picture, so a source with no PNG leaves no empty
  // folder.
  bool made = false;
  for (auto it = fs::directory_iterator(from, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // The comparison is exact, so only a lowercase ".png" extension is copied.
    if (!it->is_regular_file(ec) || it->path().extension() != ".png") continue;
    if (!made) {
      CM_RETURN_IF_ERROR(MakeFolder(to));
      made = true;
    }
    const fs::path dest = to / it->path().filename();
    fs::copy_file(it->path(), dest, fs::copy_options::overwrite_existing, ec);
    if (ec) return Status::IOError("impossibile copiare " + it->path().string() + " in " + dest.string());
    ++*count;
  }
  if (ec) return Status::IOError("impossibile leggere " + from.string() + ": " + ec.message());
  return Status::OK();
}

// Appends one record to the Categorie table, which must already exist: ETA1U to ETA8U get
// b.men[0..7], and ETA1D to ETA8D get b.women[0..7].
Status WriteDefaultBrackets(Archive& archive, const std::string& path) {
  const CategoryBounds b = DefaultCategoryBounds();
  Dataset ds(archive, path);
  CM_RETURN_IF_ERROR(ds.Open());
  CM_RETURN_IF_ERROR(ds.Append());
  for (int n = 1; n <= 8; ++n) {
    CM_RETURN_IF_ERROR(ds.Set("ETA" + std::to_string(n) + "U", Value(b.men[n - 1])));
    CM_RETURN_IF_ERROR(ds.Set("ETA" + std::to_string(n) + "D", Value(b.women[n - 1])));
  }
  return ds.Post();
}

}  // namespace

const std::vector<std::string>& ProgramSubfolders() {
  static const std::vector<std::string> folders = {
      std::string(kArchiveFolder), "Reports",    "Lingua",      "PDF/Classifiche", "PDF/Volantini",
      "PDF/Arrivi",                "PDF/Premiazioni", "Regolamenti", "Percorsi",   "FOTO",
      "Giornale"};  // the finish-line journals
  return folders;
}

std::string DefaultCfgText() {
  // SERVER FROM USER PASS PORT LDESIGN: five empty texts, each followed by
  // its separating blank, then the logical F.
  std::string line;
  // One blank for each field but the last, which is the logical F. With six fields this gives five
  // blanks, then "F\r\n".
  for (size_t i = 0; i + 1 < CfgSchema().fields.size(); ++i) line += ' ';
  return line + "F\r\n";
}

std::string DefaultSettingsText() {
  std::string t = "[CODICI]\r\n";
  for (const char* k : {"UltimaGara", "UltimoAtleta", "UltimoGruppo", "UltimoIscritto", "UltimoTrofeo"})
    t += std::string(k) + "=1\r\n";
  t += "\r\n[FILES]\r\n";
  for (const char* k : {"cFileBodyArrivi", "cFileBottomArrivi", "cFileAllegatiArrivi", "cFileBodyIscr",
                        "cFileBottomIscr", "cFileAllegatiIscr", "cFileBodyTest", "cFileBottomTest",
                        "cFileAllegatiTest", "cFileBodyVolantino", "cFileBottomVolantino", "cFileBottomCalendario",
                        "cFileBottomPremi", "cFileBottomClassificaGen", "cFileBottomClassificaGara"})
    t += std::string(k) + "=\r\n";
  t += "\r\n[Settaggi]\r\nMailSingoloIscritto=.T.\r\nMailGruppoIscritto=.T.\r\n";
  return t;
}

Status LayOut(const Clock& clock, const Options& opt, Summary* summary) {
  // Writes are not flushed one at a time; FlushFileSystem at the end flushes them all.
  UnflushedEnv env(Env::Default());  // flushed all together at the end
  Archive archive(&env, &clock);
  Summary done;
  // Every refusal below happens before anything is written.
  if (opt.folder.empty()) return Status::InvalidArgument("cartella del programma non indicata");
  std::error_code ec;
  const fs::path root = fs::absolute(opt.folder, ec);
  if (ec) return Status::InvalidArgument("cartella non valida: " + opt.folder);
  // A root that does not exist passes and is created below.
  if (fs::exists(root, ec)) {
    if (!fs::is_directory(root, ec)) return Status::InvalidArgument(root.string() + " non è una cartella");
    if (!fs::is_empty(root, ec) && !opt.force)
      return Status::InvalidArgument("la cartella " + root.string() +
                                     " non è vuota (--force per scriverci comunque, sostituendo archivi e impostazioni)");
  }
  CM_RETURN_IF_ERROR(MakeFolder(root));
  for (const auto& sub : ProgramSubfolders()) CM_RETURN_IF_ERROR(MakeFolder(root / sub));

  const fs::path archivi = root / std::string(kArchiveFolder);
  for (const auto& s : ArchiveSchemas()) {
    CM_RETURN_IF_ERROR(archive.CreateTable((archivi / s.file).string(), s.fields));
    ++done.tables;
  }
  // This runs after the loop above, which created the Categorie table empty.
  CM_RETURN_IF_ERROR(WriteDefaultBrackets(archive, (archivi / FindSchema("Categorie")->file).string()));
  CM_RETURN_IF_ERROR(archive.CreateTable((root / CfgSchema().file).string(), CfgSchema().fields));
  CM_RETURN_IF_ERROR(WriteFileAtomically(archive.env(), (root / "cfg.txt").string(), DefaultCfgText()));
  CM_RETURN_IF_ERROR(WriteFileAtomically(archive.env(), (root / "Corrimeta.Ini").string(), DefaultSettingsText()));

  if (!opt.resources.empty()) {
    const fs::path res(opt.resources);
    CM_RETURN_IF_ERROR(CopyTree(res / "Reports", root / "Reports", &done.copiedFiles));
    // The help lies in the program folder itself, beside the program.
    CM_RETURN_IF_ERROR(CopyTree(res / "help", root, &done.copiedFiles));
  }
  if (!opt.pictures.empty()) CM_RETURN_IF_ERROR(CopyPictures(opt.pictures, root / kHelpPictures, &done.copiedFiles));

  // This comes after the tables, Corrimeta.Ini and Percorsi exist, which FillDemoSeason requires.
  if (opt.demo) {
    CM_RETURN_IF_ERROR(FillDemoSeason(archive, root.string(), &done.season));
    done.demo = true;
  }
  CM_RETURN_IF_ERROR(FlushFileSystem(root));
  // summary may be null, and it is left untouched when any step fails.
  if (summary) *summary = done;
  return Status::OK();
}

}  // namespace cm::install
