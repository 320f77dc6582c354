/*
 * Helpers for the backup tests: they build a scratch program folder of files with set contents,
 * times and modes, run the Python zip checker and parse its report, and start a helper process
 * that asks for a byte-range lock on a file. The data path is: MakeProgramFolder fills a TempDir
 * and returns what it wrote; the test runs the backup; ReadWithPython runs zipcheck.py through
 * RunProgram and turns each twelve-field tab-separated line into a ZipRow to compare with that
 * list. Under Windows the helpers run in Wine, so OutsidePath and the Z: drive map paths between
 * the Windows program and the Linux tools it starts.
 */
#include "backuptestsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "archive/env.h"
#include "archive/utf8path.h"

namespace cm::backup::test {

namespace {

#ifdef _WIN32
// Wine's drive for the Linux root; absent on Windows itself.
const fs::path kLinuxTmp = "Z:\\tmp";
#endif

}  // namespace

// Under Windows a path on Wine's Z: drive becomes the Linux path, e.g. "Z:\tmp\x.zip" loses "Z:"
// and its backslashes turn to slashes, giving "/tmp/x.zip"; any other path, and every path
// elsewhere, is only converted to UTF-8.
std::string OutsidePath(const fs::path& p) {
  std::string s = Utf8FromPath(p);
#ifdef _WIN32
  if (s.size() >= 2 && (s[0] == 'Z' || s[0] == 'z') && s[1] == ':') {
    s.erase(0, 2);
    std::replace(s.begin(), s.end(), '\\', '/');
  }
#endif
  return s;
}

// Under Wine the folder goes in Z:\tmp, when that exists, so the Linux checkers started later
// reach it through OutsidePath. If all 100 tries fail, m_path stays empty and the test gets a
// failure.
TempDir::TempDir() {
  std::random_device random;
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
#ifdef _WIN32
  if (fs::is_directory(kLinuxTmp, ec)) base = kLinuxTmp;
#endif
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[32];
    // "cm-backup-" plus eight hex digits is 18 characters, which fits the 32-byte buffer with its
    // terminator.
    std::snprintf(name, sizeof name, "cm-backup-%08x", random());
    // create_directory is false when the name was there already: not ours.
    if (fs::create_directory(base / name, ec)) {
      m_path = base / name;
      return;
    }
  }
  ADD_FAILURE() << "no temporary folder in " << base << ": " << ec.message();
}

TempDir::~TempDir() {
  std::error_code ec;
  // Read-only files and folders are no obstacle for remove_all as owner or
  // root on Linux; Windows removes a read-only file only once it is writable.
  for (const auto& e : fs::recursive_directory_iterator(m_path, ec))
    fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add | fs::perm_options::nofollow, ec);
  fs::remove_all(m_path, ec);
}

// Parent folders are made first, so a fixture can name a file deep in folders that do not exist
// yet.
void WriteBytes(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << p;
}

// A file that cannot be opened yields an empty string rather than an error.
std::string ReadBytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Fixed-width records from a seeded generator, so one seed always gives the same bytes. Each
// record is 85 characters, so a size of 50000 takes 589 records (50065 characters), which are then
// cut to exactly 50000.
std::string TableLikeText(std::size_t size, unsigned seed) {
  static const char* const kNames[] = {"ROSSI", "BIANCHI", "FERRARI", "ESPOSITO", "ROMANO",
                                       "COLOMBO", "RICCI", "MARINO", "GRECO", "BRUNO"};
  static const char* const kGroups[] = {"ATLETICA VALLE", "PODISTI UNITI", "G.S. CASTELLO",
                                        "RUNNERS LAGO"};
  std::mt19937 rng(seed);
  std::string s;
  // The last record overshoots the size by less than one record, which is under 128 bytes, so the
  // string does not grow again.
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

// Each 64-bit draw fills eight bytes; the last draw fills only what is left, e.g. 786555 bytes end
// with a three-byte copy.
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
  // -1 lets mktime work out whether summer time applies; it returns -1 when the time cannot be
  // represented.
  tm.tm_isdst = -1;
  return std::mktime(&tm);
}

void SetMtime(const fs::path& p, std::time_t t) {
  std::error_code ec;
  // file_clock::from_sys turns the system-clock time into the file clock's time; an error is
  // reported as a test failure instead of being thrown.
  fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), ec);
  if (ec) ADD_FAILURE() << "last_write_time " << p << ": " << ec.message();
}

// kPiece is 256 KiB, so Arrivi.dbf is exactly two pieces and arrivo.jpg, at three pieces plus 123
// bytes, spans four. File i gets the time 14:i:11, so the first is 14:00:11 and the ninth
// 14:08:11.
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
  // The content is written before the mode is set, so the 0444 file can still be written, and the
  // time is set last because writing the content would move it.
  for (const auto& f : files) {
    const fs::path p = root / PathFromUtf8(f.rel);
    WriteBytes(p, f.content);
    fs::permissions(p, static_cast<fs::perms>(f.mode), fs::perm_options::replace);
    SetMtime(p, f.mtime);
  }
  // Folders that hold no file are made separately, since writing a file only creates the folders
  // on its own path.
  for (const auto& d : EmptyFolders()) fs::create_directories(root / d);
  return files;
}

// "vuota" holds nothing but the empty folder "sotto".
std::vector<std::string> EmptyFolders() { return {"PDF/Arrivi", "Percorsi/vuota/sotto"}; }

#ifdef _WIN32
namespace {

// Text as one word of a POSIX shell.
std::string ShellWord(const std::string& s) {
  // Single quotes stop every shell expansion; each quote inside becomes '\'' (close, escaped
  // quote, reopen), so "it's" becomes 'it'\''s'.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// Wine starts a Linux program but hands neither its output nor its exit
// code back to the Windows program that started it: a Linux shell runs the
// checker with both written to files in /tmp, and the code's file, renamed
// into place last, says it has ended.
RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd) {
  RunResult r;
  static int runs = 0;
  // The process id and a per-process counter keep the file names of separate runs apart.
  const std::string base = "/tmp/cm-backup-run-" + std::to_string(CurrentProcessId()) + "-" + std::to_string(++runs);
  std::string command = "export LC_ALL=C.UTF-8;";
  if (!cwd.empty()) command += " cd " + ShellWord(OutsidePath(cwd)) + " &&";
  for (const std::string& a : argv) command += " " + ShellWord(a);
  // The status is written to .tmp and then renamed to .rc, so .rc only ever appears whole, after
  // the checker has ended.
  command += " >" + base + ".out 2>&1; echo $? >" + base + ".tmp; mv " + base + ".tmp " + base + ".rc";
  ProcessOptions options;
  options.argv = {"Z:\\bin\\sh", "-c", command};
  std::unique_ptr<ChildProcess> child;
  const Status st = StartProcess(options, &child);
  if (!st.ok()) {
    r.output = st.message();
    return r;
  }
  // The same /tmp files, seen through Wine's Z: drive.
  const fs::path rc = "Z:" + base + ".rc", out = "Z:" + base + ".out";
  std::error_code ec;
  // Bounded: a checker that never ends fails the test instead of hanging it.
  for (int i = 0; i < 1200 && !fs::exists(rc, ec); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (!fs::exists(rc, ec)) {
    r.output = "the checker did not end: " + command;
    return r;
  }
  r.output = ReadBytes(out);
  // atoi reads the number that echo wrote, stopping at its newline.
  r.exitCode = std::atoi(ReadBytes(rc).c_str());
  fs::remove(rc, ec);
  fs::remove(out, ec);
  return r;
}
#else
RunResult RunProgram(const std::vector<std::string>& argv, const fs::path& cwd) {
  RunResult r;
  ProcessOptions options;
  options.argv = argv;
  options.workingDir = Utf8FromPath(cwd);
  options.environment = {{"LC_ALL", "C.UTF-8"}};
  options.pipeOutput = true;
  std::unique_ptr<ChildProcess> child;
  const Status st = StartProcess(options, &child);
  if (!st.ok()) {
    r.output = st.message();
    return r;
  }
  // All of the output is read before Wait; exitCode is set only when the child exits normally, not
  // when a signal ends it.
  r.output = child->ReadAllOutput();
  ChildExit exit;
  if (child->Wait(&exit).ok() && exit.exited) r.exitCode = exit.code;
  return r;
}
#endif

std::vector<ZipRow> ReadWithPython(const fs::path& archive, const fs::path& programFolder) {
  const RunResult r = RunProgram({CORRIMETA_PYTHON, CORRIMETA_SOURCE_DIR "/tests/backup/zipcheck.py",
                                  OutsidePath(archive), OutsidePath(programFolder)});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<ZipRow> rows;
  std::istringstream in(r.output);
  std::string line;
  // Each line is split at every tab, and the text after the last tab is the last field; a line
  // with no tab gives one field.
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
    // zipcheck.py prints the Unix mode in octal, the DOS attributes in decimal and the flags in
    // hex; stoul and stoull throw on a field that is not a number.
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

// Local time with the seconds rounded down to even, as a DOS time keeps them: 14:03:11 gives
// "2016-03-05 14:03:10".
std::string DosDateTime(std::time_t t) {
  std::tm tm{};
#ifdef _WIN32
  localtime_s(&tm, &t);
#else
  localtime_r(&t, &tm);
#endif
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec & ~1);
  return buf;
}

// Keys are paths relative to root with '/' separators, as UTF-8 bytes; only regular files are
// listed, so empty folders do not appear. A missing root throws.
std::map<std::string, std::string> FilesUnder(const fs::path& root) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) {
      const std::u8string rel = e.path().lexically_relative(root).generic_u8string();
      out[std::string(rel.begin(), rel.end())] = ReadBytes(e.path());
    }
  return out;
}

// Files and folders at one level only, sorted by name so tests can compare them with a literal
// list.
std::vector<std::string> NamesIn(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(Utf8FromPath(e.path().filename()));
  std::sort(out.begin(), out.end());
  return out;
}

std::unique_ptr<LockHolder> LockHolder::Start(const fs::path& file, bool exclusive, std::uint64_t start,
                                              std::uint64_t len) {
  ProcessOptions options;
  std::string holder = CORRIMETA_LOCK_HOLDER;
#ifdef _WIN32
  // Under Wine the build's Linux folders are drive Z:.
  if (!holder.empty() && holder[0] == '/') {
    holder = "Z:" + holder;
    std::replace(holder.begin(), holder.end(), '/', '\\');
  }
#endif
  options.argv = {holder, Utf8FromPath(file), exclusive ? "exclusive" : "shared", std::to_string(start),
                  std::to_string(len)};
  options.pipeInput = true;
  options.pipeOutput = true;
  std::unique_ptr<ChildProcess> child;
  // nullptr only when the helper cannot start; a refused lock still gives a holder, with granted
  // false.
  if (!StartProcess(options, &child).ok()) return nullptr;
  // It answers with one line once it has tried: "1" granted, "0 why" refused.
  std::string answer;
  char c;
  size_t got = 0;
  while (child->ReadOutput(&c, 1, &got).ok() && got == 1 && c != '\n') answer += c;
  std::unique_ptr<LockHolder> h(new LockHolder);
  h->m_process = std::move(child);
  if (!answer.empty() && answer.back() == '\r') answer.pop_back();  // Windows' text-mode output
  h->m_granted = answer == "1";
  return h;
}

// The helper's input is closed before the wait, so the destructor returns only once the helper
// process has ended.
LockHolder::~LockHolder() {
  m_process->CloseInput();
  ChildExit exit;
  (void)m_process->Wait(&exit);
}

}  // namespace cm::backup::test
