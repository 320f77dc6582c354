/*
 * Decides the FOTO value for a picked picture. When StoredPicturePath gives a relative path, the
 * file is already inside the program folder and that path is kept. Otherwise the file is read
 * whole, a free name is sought in programDir/FOTO by trying the bare name and then _2, _3 and so
 * on, and the bytes are written there. The stem is cut at a character boundary so that prefix,
 * stem, suffix and extension together fit the field width.
 */
#include "registry/photo.h"

#include <filesystem>
#include <system_error>

#include "common/picturepath.h"

namespace cm {

namespace fs = std::filesystem;

namespace {

// Cuts a UTF-8 text to at most n bytes without splitting a character.
std::string CutUtf8(const std::string& s, size_t n) {
  if (s.size() <= n) return s;
  size_t end = n;
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return s.substr(0, end);
}

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8(const fs::path& p) {
  const std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

}  // namespace

Status KeepAthletePhoto(Env* env, std::string_view picked, std::string_view programDir, std::string* stored) {
  const std::string inside = StoredPicturePath(picked, programDir);
  // A relative result means the file lies inside the program folder already.
  if (!inside.empty() && inside.front() != '\\' && inside.front() != '/') {
    *stored = inside;
    return Status::OK();
  }
  const fs::path source = PathOf(std::string(picked));
  // Only a regular file of a picture's size is read: a pipe would block.
  std::error_code ec;
  // is_regular_file refuses pipes and folders; file_size is only evaluated for a regular file.
  if (!fs::is_regular_file(source, ec) || fs::file_size(source, ec) > kMaxPhotoBytes)
    return Status::InvalidArgument("Il file scelto non è una foto leggibile: " + std::string(picked));
  std::string bytes;
  CM_RETURN_IF_ERROR(ReadWholeFile(env, std::string(picked), &bytes));

  const fs::path folder = PathOf(std::string(programDir)) / "FOTO";
  fs::create_directories(folder, ec);
  if (ec) return Status::IOError("Impossibile creare la cartella " + Utf8(folder) + ": " + ec.message());

  const std::string prefix = "FOTO\\";
  std::string stem = Utf8(source.stem()), ext = Utf8(source.extension());
  if (stem.empty()) stem = "foto";
  // Capping the extension at ten bytes keeps room large: 100 minus 5 for "FOTO\", minus 5 for
  // "_9999", minus 10 leaves 80 bytes for the stem.
  if (ext.size() > 10) ext.clear();
  for (int n = 1; n < 10000; ++n) {
    const std::string suffix = n == 1 ? std::string() : "_" + std::to_string(n);
    const size_t room = kFotoFieldWidth - prefix.size() - suffix.size() - ext.size();
    const std::string name = CutUtf8(stem, room) + suffix + ext;
    const fs::path target = folder / PathOf(name);
    // A taken name moves on to the next suffix; 9999 attempts without a free name end in the error
    // below.
    if (env->Exists(Utf8(target))) continue;
    CM_RETURN_IF_ERROR(WriteFileAtomically(env, Utf8(target), bytes));
    *stored = prefix + name;
    return Status::OK();
  }
  return Status::IOError("Nessun nome libero per la foto in " + Utf8(folder));
}

}  // namespace cm
