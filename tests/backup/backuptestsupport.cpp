#include "backuptestsupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

extern char** environ;

namespace cm::backup::test {

TempDir::TempDir() {
  std::string tmpl = (fs::temp_directory_path() / "cm-backup-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  m_path = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders are no obstacle for remove_all as owner or root.
  fs::remove_all(m_path, ec);
}

void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string TableLikeText(std::size_t size, unsigned seed) {
  static const char* const kNames[] = {"ROSSI", "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO",
                                       "COLOMBO", "RICCI", "MARINO", "GRECO", "BRUNO"};
  static const char* const kGroups[] = {"ATLETICA VALLE", "PODISTI UNITI", "G.S. CASTELLO",
                                        "RUNNERS LAGO"};
  std::mt19937 rng(seed);
  std::string s;
  s.reserve(size + 128);
  while (s.size() < size) {
    char rec[128];
    std::snprintf(rec, sizeof rec, " %06u%-20s%-20s%-16s%c%04u%02u%02u%5u%8.2f",
                  static_cast<unsigned>(rng() % 999999), kNames[rng() % 10], kNames[rng() % 10],
                  kGroups[rng() % 4], (rng() & 1) ? 'M' : 'F', static_cast<unsigned>(1940 + rng() % 70),
                  static_cast<unsigned>(1 + rng() % 12), static_cast<unsigned>(1 + rng() % 28), static_cast<unsigned>(rng() % 3000), (rng() % 100000) / 100.0);
    s += rec;
  }
  s.resize(size);
  return s;
}

std::string NoiseBytes(std::size_t size, unsigned seed) {
  std::mt19937_64 rng(seed);
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(&s[i], &v, std::min<std::size_t>(8, size - i));
  }
  return s;
}

std::time_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetMtime(const fs::path& p, std::time_t t) {
  struct timespec ts[2];
  ts[0].tv_sec = t;
  ts[0].tv_nsec = 0;
  ts[1] = ts[0];
  if (::utimensat(AT_FDCWD, p.c_str(), ts, 0) != 0) ADD_FAILURE() << "utimensat " << p;
}

std::vector<FixtureFile> MakeProgramFolder(const fs::path& root) {
  constexpr std::size_t kPiece = 262144;
  std::vector<FixtureFile> files = {
      {"Corrimeta.Ini", "[CODICI]\r\nUltimaGara=12\r\nUltimoAtleta=345\r\n", 0, 0644},
      {"cfg.txt", "smtp.example.it\r\ngara@example.it\r\n", 0, 0644},
      {"Archivi/Atleti.dbf", TableLikeText(50000, 1), 0, 0644},
      {"Archivi/Arrivi.dbf", TableLikeText(2 * kPiece, 2), 0, 0644},  // exactly two pieces
      {"Archivi/Riepilogo.dbf", "", 0, 0644},                         // empty file
      {"Reports/Premiazioni.fr3", TableLikeText(9000, 3), 0, 0644},
      {"Lingua/Italian.xml", "<?xml version=\"1.0\"?><lingua/>", 0, 0444},  // read-only
      {"Regolamenti/Città più bella.rtf", "{\\rtf1 Regolamento}", 0, 0644},
      {"FOTO/gara 1/arrivo.jpg", NoiseBytes(3 * kPiece + 123, 4), 0, 0644},
  };
  // Distinct odd-second times: the DOS field keeps even seconds, the
  // extended timestamp keeps the exact second.
  for (std::size_t i = 0; i < files.size(); ++i)
    files[i].mtime = LocalTime(2016, 3, 5, 14, static_cast<int>(i), 11);
  for (const auto& f : files) {
    const fs::path p = root / fs::path(f.rel);
    WriteBytes(p, f.content);
    fs::permissions(p, static_cast<fs::perms>(f.mode), fs::perm_options::replace);
    SetMtime(p, f.mtime);
  }
  for (const auto& d : EmptyFolders()) fs::create_directories(root / d);
  return files;
}

std::vector<std::string> EmptyFolders() { return {"PDF/Arrivi", "Percorsi/vuota/sotto"}; }

RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd) {
  RunResult r;
  // Everything the child needs is prepared before fork.
  std::vector<std::string> envStrings;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "LC_ALL=", 7) != 0) envStrings.emplace_back(*e);
  envStrings.emplace_back("LC_ALL=C.UTF-8");
  std::vector<char*> envp;
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = argv;
  std::vector<char*> cargs;
  for (auto& a : args) cargs.push_back(a.data());
  cargs.push_back(nullptr);
  const std::string dir = cwd.string();

  int out[2];
  if (::pipe2(out, O_CLOEXEC) != 0) return r;
  const pid_t pid = ::fork();
  if (pid < 0) return r;
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(out[1], 2);
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execvpe(cargs[0], cargs.data(), envp.data());
    ::_exit(127);
  }
  ::close(out[1]);
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(out[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    r.output.append(buf, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  return r;
}

std::vector<ZipRow> ReadWithPython(const fs::path& archive, const fs::path& programFolder) {
  const RunResult r = RunProgram({CORRIMETA_PYTHON, CORRIMETA_SOURCE_DIR "/tests/backup/zipcheck.py",
                           archive.string(), programFolder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<ZipRow> rows;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<std::string> f;
    std::size_t start = 0;
    for (;;) {
      const std::size_t tab = line.find('\t', start);
      f.push_back(line.substr(start, tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (f.size() != 12) {
      ADD_FAILURE() << "unexpected line from zipcheck.py: " << line;
      continue;
    }
    ZipRow row;
    row.name = f[0];
    row.size = std::stoull(f[1]);
    row.crc = f[2];
    row.diskCrc = f[3];
    row.method = std::stoi(f[4]);
    row.dateTime = f[5];
    row.unixMode = static_cast<unsigned>(std::stoul(f[6], nullptr, 8));
    row.dosAttr = static_cast<unsigned>(std::stoul(f[7]));
    row.flags = static_cast<unsigned>(std::stoul(f[8], nullptr, 16));
    row.content = f[9];
    row.compressedSize = std::stoull(f[10]);
    row.level5Size = std::stoll(f[11]);
    rows.push_back(row);
  }
  return rows;
}

std::string DosDateTime(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec & ~1);
  return buf;
}

std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out[e.path().lexically_relative(root).generic_string()] = ReadBytes(e.path());
  return out;
}

std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<LockHolder> LockHolder::Start(const fs::path& file, short type, off_t start, off_t len) {
  const std::string path = file.string();
  int ready[2], release[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return nullptr;
  if (::pipe2(release, O_CLOEXEC) != 0) {
    ::close(ready[0]);
    ::close(ready[1]);
    return nullptr;
  }
  const pid_t pid = ::fork();
  if (pid < 0) return nullptr;
  if (pid == 0) {
    // Only async-signal-safe calls from here: the parent may have threads.
    ::close(ready[0]);
    ::close(release[1]);
    char ok = '0';
    const int fd = ::open(path.c_str(), O_RDWR);
    if (fd >= 0) {
      struct flock lk {};
      lk.l_type = type;
      lk.l_whence = SEEK_SET;
      lk.l_start = start;
      lk.l_len = len;
      if (::fcntl(fd, F_OFD_SETLK, &lk) == 0) ok = '1';
    }
    if (::write(ready[1], &ok, 1) != 1) ::_exit(1);
    char c;
    while (::read(release[0], &c, 1) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(release[0]);
  std::unique_ptr<LockHolder> h(new LockHolder);
  h->m_pid = pid;
  h->m_release = release[1];
  char ok = '0';
  ssize_t n;
  while ((n = ::read(ready[0], &ok, 1)) < 0 && errno == EINTR) {
  }
  ::close(ready[0]);
  h->m_granted = (n == 1 && ok == '1');
  return h;
}

LockHolder::~LockHolder() {
  if (m_release >= 0) ::close(m_release);
  int status;
  if (m_pid > 0)
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace cm::backup::test
