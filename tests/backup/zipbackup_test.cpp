// The archive writer and the file list, without any window.

#include "backup/zipbackup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <set>

#include "backup/backupnames.h"
#include "backup/progressscale.h"
#include "archive/utf8path.h"
#include "backup/sourcelist.h"
#include "backuptestsupport.h"

namespace cm::backup {
namespace {

using namespace cm::backup::test;

// The Unix file type of a regular file, as ZIP tools read it beside the mode.
constexpr unsigned kUnixRegularFile = 0100000;

// The file_clock time is converted to system time and then to whole seconds, so it can be compared
// with the whole-second times the fixture sets.
std::time_t ModifiedAt(const fs::path& p) {
  const auto t = std::chrono::file_clock::to_sys(fs::last_write_time(p));
  return std::chrono::system_clock::to_time_t(std::chrono::time_point_cast<std::chrono::system_clock::duration>(t));
}

// This uses EXPECT rather than ASSERT so it can return a value; on failure the caller gets
// whatever the list holds.
SourceList ListOrFail(const fs::path& root) {
  SourceList list;
  const BackupStatus st = ListSourceFiles(root, &list);
  EXPECT_TRUE(st.ok()) << st.ToString();
  return list;
}

// Entry names come back in the list's own order, so comparing against a sorted vector also checks
// the sorting.
std::vector<std::string> EntryNames(const SourceList& list) {
  std::vector<std::string> names;
  for (const auto& f : list.files) names.push_back(f.entryName);
  return names;
}

// ---------------------------------------------------------------- file list

TEST(SourceList, TakesEveryFileRecursivelyWithRelativeSlashNamesAndNoFolders) {
  TempDir tmp;
  const fs::path root = tmp.path() / "Corrimeta Prog";
  const auto files = MakeProgramFolder(root);

  // With and without a trailing separator the names are the same.
  for (const fs::path& given : {root, fs::path(root.string() + "/")}) {
    SCOPED_TRACE(given.string());
    const SourceList list = ListOrFail(given);
    std::vector<std::string> expected;
    std::uint64_t total = 0;
    for (const auto& f : files) {
      expected.push_back(f.rel);
      // totalBytes must be the sum of the fixture contents, with no folder or metadata counted.
      total += f.content.size();
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(EntryNames(list), expected);  // sorted, '/' separated, no folder entries
    EXPECT_EQ(list.totalBytes, total);
    for (const auto& f : list.files)
      EXPECT_EQ(f.path.lexically_normal(), (root / PathFromUtf8(f.entryName)).lexically_normal());
  }
}

TEST(SourceList, FollowsLinksToFilesButNotToFoldersAndSkipsWhatCannotBeCopied) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links and named pipes, as the Linux build makes them";
#endif
  TempDir tmp;
  const fs::path root = tmp.path() / "prog";
  const fs::path outside = tmp.path() / "outside";
  WriteBytes(root / "a.txt", "abc");
  WriteBytes(outside / "secret.txt", "not ours");
  // The link to a file is listed under its own name, with the target's three bytes.
  fs::create_symlink(root / "a.txt", root / "link-to-file.txt");
  // The link to a folder is not followed, so outside/secret.txt must never appear.
  fs::create_directory_symlink(outside, root / "link-to-folder");
  fs::create_directory_symlink(root, root / "loop");  // would never end if followed
  fs::create_symlink(root / "gone.txt", root / "broken-link");
  // std::filesystem has no call that makes a named pipe, so the outside mkfifo program makes it.
  const RunResult fifo = RunProgram({"mkfifo", OutsidePath(root / "pipe")});
  ASSERT_EQ(fifo.exitCode, 0) << fifo.output;
  ASSERT_TRUE(fs::is_fifo(root / "pipe"));

  const SourceList list = ListOrFail(root);
  EXPECT_EQ(EntryNames(list), (std::vector<std::string>{"a.txt", "link-to-file.txt"}));
  // 6 is 3 bytes for a.txt plus 3 for the link that leads to it; the broken link and the pipe add
  // nothing.
  EXPECT_EQ(list.totalBytes, 6u);
}

TEST(SourceList, FolderThatCannotBeListedFails) {
  TempDir tmp;
  WriteBytes(tmp.path() / "file.txt", "x");
  for (const fs::path& p : {tmp.path() / "missing", tmp.path() / "file.txt"}) {
    SourceList list;
    // The stale entry shows that a failed listing clears the list instead of leaving earlier
    // contents.
    list.files.push_back({"stale", "stale", 1});
    const BackupStatus st = ListSourceFiles(p, &list);
    EXPECT_EQ(st.error, BackupError::kListFailed) << p;
    EXPECT_TRUE(list.files.empty());
  }
}

// ------------------------------------------------------------ names, scale

TEST(BackupNames, ProposedNameIsBkLDayMonthYear) {
  // The day and the month are padded to two digits and the year has four, so 9 January 2000 gives
  // BkL09012000.
  const struct {
    Date date;
    const char* name;
  } cases[] = {
      {{2016, 3, 5}, "BkL05032016.zip"},
      {{2015, 12, 25}, "BkL25122015.zip"},
      {{2000, 1, 9}, "BkL09012000.zip"},
  };
  for (const auto& c : cases) EXPECT_EQ(ProposedArchiveName(c.date), c.name);
}

TEST(BackupNames, BackupFolderIsBesideTheProgramFolder) {
  // Absolute on this system ("Z:/srv/gare" where Windows names a drive).
  const fs::path gare = fs::absolute("/srv/gare");
  EXPECT_EQ(BackupFolderFor(gare / "Corrimeta"), gare / "CorrimetaBackUp");
  EXPECT_EQ(BackupFolderFor(gare / "Corrimeta/"), gare / "CorrimetaBackUp");
  EXPECT_EQ(BackupFolderFor(gare / "x/../Corrimeta"), gare / "CorrimetaBackUp");
  // Even for ".", whose folder name is unknown here, the result is named CorrimetaBackUp, so the
  // name does not depend on the program folder's own name.
  EXPECT_EQ(BackupFolderFor("."), fs::current_path().parent_path() / "CorrimetaBackUp");
}

TEST(ProgressScale, FitsAnyTotalInAnIntRange) {
  const struct {
    std::uint64_t total;
    int maximum;
  } cases[] = {
      {0, 0},
      {1000, 1000},
      {INT_MAX, INT_MAX},
      {std::uint64_t{INT_MAX} + 1, 1 << 30},                  // one shift
      {std::uint64_t{5} << 40, static_cast<int>((std::uint64_t{5} << 40) >> 12)},  // 5 TiB
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.total);
    const ProgressScale s(c.total);
    EXPECT_EQ(s.Maximum(), c.maximum);
    EXPECT_GE(s.Maximum(), 0);
    EXPECT_EQ(s.Value(c.total), s.Maximum());
    // A value beyond the total, as from a file that grew after listing, is clamped to the maximum.
    EXPECT_EQ(s.Value(c.total + 12345), s.Maximum());  // a file that grew
    EXPECT_EQ(s.Value(0), 0);
    // Half the total maps to at most half the maximum, with 1 allowed for rounding.
    EXPECT_LE(s.Value(c.total / 2), s.Maximum() / 2 + 1);
  }
}

// ----------------------------------------------------------------- archive

// The archive of the program folder as two outside readers see it.
TEST(BackupArchive, IsReadByUnzipAndPythonWithEveryFileOnceAndNothingElse) {
  TempDir tmp;
  const fs::path root = tmp.path() / "Corrimeta Prog";
  const auto files = MakeProgramFolder(root);
  const fs::path backups = tmp.path() / "CorrimetaBackUp";
  fs::create_directories(backups);
  const fs::path target = backups / "BkL05032016.zip";

  const SourceList list = ListOrFail(root);
  const BackupStatus st = WriteBackupArchive(list, target);
  ASSERT_TRUE(st.ok()) << st.ToString();
  // Only the final name is left in the folder, so any temporary file was renamed or removed.
  EXPECT_EQ(NamesIn(backups), std::vector<std::string>{"BkL05032016.zip"});  // no temporary left

  // unzip's own integrity test.
  const RunResult t = RunProgram({"unzip", "-t", OutsidePath(target)});
  EXPECT_EQ(t.exitCode, 0) << t.output;
  EXPECT_NE(t.output.find("No errors detected"), std::string::npos) << t.output;

  // Python's zipfile: names, sizes, CRCs, method, times, attributes, data.
  const std::vector<ZipRow> rows = ReadWithPython(target, root);
  std::map<std::string, const FixtureFile*> expected;
  // These pointers point into files, which is not changed afterwards.
  for (const auto& f : files) expected[f.rel] = &f;
  std::multiset<std::string> seen;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    seen.insert(r.name);
    EXPECT_EQ(r.name.find('\\'), std::string::npos);
    EXPECT_NE(r.name.front(), '/');
    EXPECT_NE(r.name.back(), '/');  // no folder entries
    auto it = expected.find(r.name);
    // An ASSERT here ends the whole test at the first unexpected entry.
    ASSERT_NE(it, expected.end()) << "unexpected entry";
    const FixtureFile& f = *it->second;
    EXPECT_EQ(r.size, f.content.size());
    EXPECT_EQ(r.crc, r.diskCrc);
    EXPECT_EQ(r.content, "same");
    EXPECT_EQ(r.method, 8);  // deflate
    // Level 5: the same bytes as zlib gives at level 5 over the whole file.
    EXPECT_EQ(static_cast<long long>(r.compressedSize), r.level5Size);
    // The DOS time has a two-second step, so an odd-second mtime is compared after rounding by
    // DosDateTime.
    EXPECT_EQ(r.dateTime, DosDateTime(f.mtime));
    // For example, a read-only file with mode 0444 must show 0100444.
    EXPECT_EQ(r.unixMode, kUnixRegularFile | f.mode);
    // The DOS read-only bit is set exactly when the owner-write bit 0200 is clear.
    EXPECT_EQ(r.dosAttr & 0x01u, (f.mode & 0200) ? 0u : 1u);  // DOS read-only bit
    const bool ascii = std::all_of(f.rel.begin(), f.rel.end(), [](char c) { return (c & 0x80) == 0; });
    // Flag bit 0x800 marks a UTF-8 name; it is expected only on names that have a byte of 0x80 or
    // above.
    EXPECT_EQ((r.flags & 0x800u) != 0, !ascii);  // UTF-8 flag on the accented name only
  }
  for (const auto& f : files) EXPECT_EQ(seen.count(f.rel), 1u) << f.rel;
  EXPECT_EQ(rows.size(), files.size());

  // unzip restores the tree: the same files and bytes, exact times (the
  // extended timestamp) and modes, and the empty folders do not come back.
  const fs::path out = tmp.path() / "restored";
  const RunResult x = RunProgram({"unzip", "-q", OutsidePath(target), "-d", OutsidePath(out)});
  ASSERT_EQ(x.exitCode, 0) << x.output;
  const auto restored = FilesUnder(out);
  EXPECT_EQ(restored.size(), files.size());
  for (const auto& f : files) {
    SCOPED_TRACE(f.rel);
    const fs::path p = out / PathFromUtf8(f.rel);
    ASSERT_TRUE(restored.count(f.rel));
    EXPECT_TRUE(restored.at(f.rel) == f.content);
    // Exact seconds are possible only through the extended timestamp; the DOS time alone would
    // lose an odd second.
    EXPECT_EQ(ModifiedAt(p), f.mtime);
#ifdef _WIN32
    // Windows keeps one of the mode's bits: writable or read-only.
    EXPECT_EQ((fs::status(p).permissions() & fs::perms::owner_write) != fs::perms::none, (f.mode & 0200) != 0);
#else
    // The whole permission mask is compared, so an extra or missing bit fails.
    EXPECT_EQ(static_cast<unsigned>(fs::status(p).permissions() & fs::perms::mask), f.mode);
#endif
  }
  // The archive has no folder entries, so empty folders cannot come back.
  for (const auto& d : EmptyFolders()) EXPECT_FALSE(fs::exists(out / d)) << d;
}

TEST(BackupArchive, SavedInsideTheProgramFolderDoesNotContainItself) {
  TempDir tmp;
  const fs::path root = tmp.path() / "prog";
  const auto files = MakeProgramFolder(root);
  const fs::path inner = root / "CorrimetaBackUp";
  WriteBytes(inner / "BkL01012016.zip", "an older backup, an ordinary file of the folder");
  const fs::path target = inner / "BkL05032016.zip";

  // The list is taken before the target exists, so the new archive cannot be among its own
  // entries.
  const SourceList list = ListOrFail(root);  // taken before the archive exists
  const BackupStatus st = WriteBackupArchive(list, target);
  ASSERT_TRUE(st.ok()) << st.ToString();

  std::set<std::string> names;
  for (const auto& r : ReadWithPython(target, root)) names.insert(r.name);
  // The +1 is the older backup, which is listed as an ordinary file of the folder.
  EXPECT_EQ(names.size(), files.size() + 1);
  EXPECT_TRUE(names.count("CorrimetaBackUp/BkL01012016.zip"));
  for (const auto& n : names) {
    EXPECT_NE(n, "CorrimetaBackUp/BkL05032016.zip");
    // No entry name may contain ".part".
    EXPECT_EQ(n.find(".part"), std::string::npos) << n;
  }
}

TEST(BackupArchive, ReportsEveryFileAndEveryPieceOfAtMost256KiB) {
  TempDir tmp;
  const fs::path root = tmp.path() / "prog";
  MakeProgramFolder(root);
  const SourceList list = ListOrFail(root);

  std::vector<std::size_t> started;
  std::map<std::string, std::vector<std::uint64_t>> pieces;  // entry -> piece sizes
  std::string current;
  std::uint64_t last = 0;
  bool monotonic = true;
  BackupProgress progress;
  // The piece list is created at the start of each file, so a file with no data still gets an
  // empty entry.
  progress.fileStarted = [&](std::size_t i, const SourceFile& f) {
    started.push_back(i);
    current = f.entryName;
    pieces[current];
  };
  // done is the running total over the whole archive; each piece is its difference from the
  // previous report, and the total must strictly increase.
  progress.bytesWritten = [&](std::uint64_t done) {
    if (done <= last) monotonic = false;
    pieces[current].push_back(done - last);
    last = done;
  };
  const BackupStatus st = WriteBackupArchive(list, tmp.path() / "b.zip", progress);
  ASSERT_TRUE(st.ok()) << st.ToString();

  std::vector<std::size_t> all(list.files.size());
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  EXPECT_EQ(started, all);
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(last, list.totalBytes);
  using V = std::vector<std::uint64_t>;
  // The pieces are 262144 bytes each (256 KiB) with a shorter last one, so this photo is
  // 3·262144+123 = 786555 bytes. Arrivi is exactly two pieces, Riepilogo is empty and reports
  // nothing, and Atleti is one piece of 50000 bytes.
  EXPECT_EQ(pieces["FOTO/gara 1/arrivo.jpg"], (V{262144, 262144, 262144, 123}));
  EXPECT_EQ(pieces["Archivi/Arrivi.dbf"], (V{262144, 262144}));
  EXPECT_EQ(pieces["Archivi/Riepilogo.dbf"], V{});
  EXPECT_EQ(pieces["Archivi/Atleti.dbf"], V{50000});
}

TEST(BackupArchive, ReplacesAnOlderArchiveOfTheSameName) {
  TempDir tmp;
  const fs::path root = tmp.path() / "prog";
  const auto files = MakeProgramFolder(root);
  const fs::path target = tmp.path() / "bk" / "BkL05032016.zip";
  WriteBytes(target, "older archive");

  const BackupStatus st = WriteBackupArchive(ListOrFail(root), target);
  ASSERT_TRUE(st.ok()) << st.ToString();
  // The older file of the same name was replaced and nothing else is left beside it.
  EXPECT_EQ(NamesIn(target.parent_path()), std::vector<std::string>{"BkL05032016.zip"});
  EXPECT_EQ(ReadWithPython(target, root).size(), files.size());
}

// Each way a backup can fail: the status says which, the chosen name keeps
// the older archive byte for byte, and the folder holds nothing new.
TEST(BackupArchive, FailureKeepsTheOlderArchiveAndLeavesNoPartialFile) {
  const std::string kOlder = "PK older archive bytes";
  struct Case {
    const char* name;
    BackupError expected;
    // Runs after the list was taken; may change the folder or the target.
    std::function<void(const fs::path& root, fs::path& target)> after;
  };
  const Case cases[] = {
      {"file removed after listing", BackupError::kOpenFailed,
       [](const fs::path& root, fs::path&) { fs::remove(root / "Reports/Premiazioni.fr3"); }},
      // Windows does not open a folder as a file at all.
      {"file replaced by a folder",
#ifdef _WIN32
       BackupError::kOpenFailed,
#else
       BackupError::kReadFailed,
#endif
       [](const fs::path& root, fs::path&) {
         // The file is made writable first, so removing it also works where a read-only file
         // cannot be removed.
         fs::permissions(root / "Lingua/Italian.xml", fs::perms::owner_write, fs::perm_options::add);  // for Windows
         fs::remove(root / "Lingua/Italian.xml");
         // On Linux, a folder opens for reading but reading it fails, which is why the error here
         // is kReadFailed.
         fs::create_directory(root / "Lingua/Italian.xml");
       }},
      {"target folder missing", BackupError::kCreateFailed,
       [](const fs::path&, fs::path& target) { target = target.parent_path() / "missing" / "x.zip"; }},
      {"target is a folder", BackupError::kCommitFailed,
       [](const fs::path&, fs::path& target) {
         // The temporary file can be written, but it cannot take the name of an existing non-empty
         // folder, so the failure comes at commit.
         target = target.parent_path() / "a-folder.zip";
         fs::create_directories(target / "inside");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path root = tmp.path() / "prog";
    MakeProgramFolder(root);
    const fs::path backups = tmp.path() / "CorrimetaBackUp";
    fs::path target = backups / "BkL05032016.zip";
    WriteBytes(target, kOlder);
    const SourceList list = ListOrFail(root);
    c.after(root, target);
    const auto before = NamesIn(backups);

    const BackupStatus st = WriteBackupArchive(list, target);
    EXPECT_EQ(st.error, c.expected) << st.ToString();
    // The original name keeps the older bytes in every case, even where the case moved the target
    // elsewhere.
    EXPECT_EQ(ReadBytes(backups / "BkL05032016.zip"), kOlder);
    EXPECT_EQ(NamesIn(backups), before);
  }
}

// Another process holding a table: the locks our table engine takes make
// the file "held by another program"; a plain reader's lock does not.
TEST(BackupArchive, FileLockedByAnotherProcessStopsTheBackup) {
  const struct {
    const char* name;
    bool exclusive;
    std::uint64_t start, len;
    BackupError expected;
  } cases[] = {
      {"table opened exclusively", true, kExclusiveOpenByte, 1, BackupError::kHeldByOther},
      {"record 3 being written", true, kRecordLockBase + 3, 1, BackupError::kHeldByOther},
      {"bytes of the file being written", true, 0, 100, BackupError::kHeldByOther},
      {"another reader", false, 0, 0, BackupError::kNone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const fs::path root = tmp.path() / "prog";
    MakeProgramFolder(root);
    const fs::path table = root / "Archivi/Atleti.dbf";
    const fs::path target = tmp.path() / "BkL05032016.zip";
    WriteBytes(target, "older");
    const SourceList list = ListOrFail(root);
    BackupStatus st;
    {
      // The holder's scope ends before the checks, so its lock and process are gone before Python
      // reads the archive.
      auto holder = LockHolder::Start(table, c.exclusive, c.start, c.len);
      ASSERT_TRUE(holder && holder->granted());
      st = WriteBackupArchive(list, target);
    }
    EXPECT_EQ(st.error, c.expected) << st.ToString();
    if (c.expected != BackupError::kNone) {
      // The status names the held file, so the message can tell which table is in use.
      EXPECT_EQ(PathFromUtf8(st.path).lexically_normal(), table.lexically_normal());
      EXPECT_EQ(ReadBytes(target), "older");
    } else {
      EXPECT_EQ(ReadWithPython(target, root).size(), list.files.size());
    }
    // Neither success nor failure leaves a temporary file beside the archive.
    EXPECT_EQ(NamesIn(tmp.path()), (std::vector<std::string>{"BkL05032016.zip", "prog"}));
  }
}

// While a file is being copied, a writer of another process is kept out;
// when the backup is over, nothing of ours holds the file any more.
TEST(BackupArchive, HoldsAReadLockWhileCopyingAndReleasesItAfter) {
  TempDir tmp;
  const fs::path root = tmp.path() / "prog";
  MakeProgramFolder(root);
  const fs::path photo = root / "FOTO/gara 1/arrivo.jpg";
  const SourceList list = ListOrFail(root);

  std::string current;
  int probes = 0, writersLetIn = 0;
  BackupProgress progress;
  progress.fileStarted = [&](std::size_t, const SourceFile& f) { current = f.entryName; };
  // bytesWritten fires once per piece, so the four pieces of the photo give four probes. Each
  // probe is a separate process trying to take a write lock on one record byte while the copy is
  // under way.
  progress.bytesWritten = [&](std::uint64_t) {
    if (current != "FOTO/gara 1/arrivo.jpg") return;
    ++probes;
    auto writer = LockHolder::Start(photo, true, kRecordLockBase + 1, 1);
    // An ASSERT inside this callback ends only the callback, but the failure is still recorded.
    ASSERT_TRUE(writer);
    if (writer->granted()) ++writersLetIn;
  };
  const BackupStatus st = WriteBackupArchive(list, tmp.path() / "b.zip", progress);
  ASSERT_TRUE(st.ok()) << st.ToString();
  EXPECT_EQ(probes, 4);
  EXPECT_EQ(writersLetIn, 0);

  for (const auto& f : list.files) {
    // An exclusive lock over the whole file (len 0) succeeds only if no lock of ours remains on
    // any copied file.
    auto exclusive = LockHolder::Start(f.path, true, 0, 0);
    ASSERT_TRUE(exclusive);
    EXPECT_TRUE(exclusive->granted()) << f.entryName;
  }
}

}  // namespace
}  // namespace cm::backup
