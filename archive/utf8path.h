#pragma once
// The program's paths are UTF-8 text. std::filesystem reads a narrow string
// in the system's code page on Windows, so a race called "Città" or a
// profile folder C:\Users\Nicolò would name another file there: a path goes
// to std::filesystem, and comes back from it, through these two. (Files
// themselves are opened, renamed and removed through Env, which takes UTF-8.)

#include <filesystem>
#include <string>
#include <string_view>

namespace cm {

inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace cm
