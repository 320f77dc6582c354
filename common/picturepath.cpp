/*
 * Turns a picked picture path into its stored form, and a stored form back into candidate files.
 * StoredPicturePath compares the lexically normalised file with the program folder part by part;
 * when the file lies strictly inside, it stores the rest joined with '\', otherwise the trimmed
 * whole path without a drive. PictureCandidates and FindPictureFile go the other way, trying a
 * stored value inside the program folder before trying it as an absolute path.
 */
#include "common/picturepath.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace cm {

namespace fs = std::filesystem;

namespace {

std::string Slashed(std::string_view s) {
  std::string out(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool HasDrive(std::string_view s) {
  return s.size() >= 2 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':';
}

fs::path PathOf(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string Utf8Of(const fs::path& p) {
  std::u8string u = p.generic_u8string();
  return std::string(u.begin(), u.end());
}

// On Windows parts compare without regard to ASCII case, so C:\Gare and c:\gare match; elsewhere
// path equality is exact.
bool SamePart(const fs::path& a, const fs::path& b) {
#ifdef _WIN32
  std::string x = Utf8Of(a), y = Utf8Of(b);
  return x.size() == y.size() && std::equal(x.begin(), x.end(), y.begin(), [](char c, char d) {
           return std::tolower(static_cast<unsigned char>(c)) == std::tolower(static_cast<unsigned char>(d));
         });
#else
  return a == b;
#endif
}

// Joins with exactly one '/' between the two; a folder of just "/" keeps its root, and an empty
// folder yields the rest alone.
std::string Join(std::string_view dir, std::string_view rest) {
  std::string d = Slashed(dir);
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  std::string r(rest);
  while (!r.empty() && r.front() == '/') r.erase(r.begin());
  if (d.empty()) return r;
  return d.back() == '/' ? d + r : d + "/" + r;
}

}  // namespace

std::string StoredPicturePath(std::string_view picked, std::string_view programDir) {
  const std::string file = Slashed(TrimBlanks(picked));
  const std::string dir = Slashed(TrimBlanks(programDir));
  if (file.empty()) return {};
  if (!dir.empty()) {
    const fs::path f = PathOf(file).lexically_normal();
    const fs::path d = PathOf(dir).lexically_normal();
    // The parts of the folder, then at least one more: the file lies inside.
    auto fi = f.begin();
    bool inside = true;
    for (auto di = d.begin(); di != d.end(); ++di) {
      if (di->empty()) continue;  // the empty last part of "dir/"
      if (fi == f.end() || !SamePart(*fi, *di)) {
        inside = false;
        break;
      }
      ++fi;
    }
    // fi != f.end() requires at least one part after the folder, so picking the folder itself
    // stores the whole path.
    if (inside && fi != f.end()) {
      std::string rel;
      for (; fi != f.end(); ++fi) {
        if (fi->empty()) continue;
        if (!rel.empty()) rel += '\\';
        rel += Utf8Of(*fi);
      }
      // A rest that still climbs out through ".." is not stored as relative, so it falls through
      // to the whole path.
      if (!rel.empty() && rel != ".." && rel.rfind("..\\", 0) != 0) return rel;
    }
  }
  std::string whole(TrimBlanks(picked));
  // The whole path keeps the user's own separators; only a leading drive and colon are removed, so
  // D:\Foto\giro.jpg becomes \Foto\giro.jpg.
  if (HasDrive(whole)) whole.erase(0, 2);
  return whole;
}

std::vector<std::string> PictureCandidates(std::string_view stored, std::string_view programDir) {
  std::string s = Slashed(TrimBlanks(stored));
  if (s.empty()) return {};
  std::string drive;
  if (HasDrive(s)) {
    drive = s.substr(0, 2);
    s.erase(0, 2);
  }
  if (s.empty()) return {};
  if (s.front() != '/') {
    return {Join(programDir, s)};
  }
#ifdef _WIN32
  return {Join(programDir, s), drive + s};
#else
  (void)drive;  // a drive letter means nothing here
  return {Join(programDir, s), s};
#endif
}

std::string FindPictureFile(std::string_view stored, std::string_view programDir) {
  for (const std::string& c : PictureCandidates(stored, programDir)) {
    std::error_code ec;
    if (fs::is_regular_file(PathOf(c), ec)) return c;
  }
  return {};
}

}  // namespace cm
