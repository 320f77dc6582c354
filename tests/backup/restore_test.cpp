// Restoring a backup archive: the folder comes back byte for byte, into a
// new folder or in place of the current one after a safety copy; archives
// with names that reach outside the folder, links, damaged data or tables
// that do not open are refused with nothing written. Hostile archives are
// made by Python's zipfile, not by our writer.

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/schemas.h"
#include "archive/table.h"
#include "backup/restore.h"
#include "backup/sourcelist.h"
#include "backup/zipbackup.h"
#include "tests/backup/backuptestsupport.h"

namespace cm::backup {
namespace {

namespace fs = std::filesystem;
using test::FilesUnder;
using test::NamesIn;

// Each test starts from a fresh temporary folder holding a program folder named Corrimeta and,
// beside it, a backup of that folder written by our own writer. The program folder has the Atleti
// table with one record, the empty Gruppi table, an ini file, a report and a file with an accented
// name.
class RestoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = dir.path() / "Corrimeta";
    fs::create_directories(program / "Archivi");
    for (const char* t : {"Atleti", "Gruppi"}) {
      const std::string path = (program / "Archivi" / FindSchema(t)->file).string();
      ASSERT_TRUE(archive.CreateTable(path, FindSchema(t)->fields).ok());
    }
    Dataset ds(archive, (program / "Archivi" / FindSchema("Atleti")->file).string());
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NOMINATIVO", Value("Longo Fabio")).ok());
    ASSERT_TRUE(ds.Post().ok());
    test::WriteBytes(program / "Corrimeta.Ini", "[CODICI]\r\nUltimoAtleta=1\r\n");
    test::WriteBytes(program / "Reports" / "Calendario.html", "<html></html>");
    // The accented name carries a non-ASCII UTF-8 entry name through both the writer and the
    // restore.
    test::WriteBytes(program / "Regolamenti" / "Città.rtf", "{\\rtf1}");
    // The archive sits beside the program folder, not inside it, so the program folder's contents
    // and the archive are separate.
    zip = dir.path() / "BkL01012026.zip";
    SourceList list;
    ASSERT_TRUE(ListSourceFiles(program, &list).ok());
    ASSERT_TRUE(WriteBackupArchive(list, zip).ok());
  }

  // An archive written by Python: each entry (name, bytes, Unix mode or 0).
  fs::path PythonZip(const std::string& name, const std::string& entries) {
    const fs::path out = dir.path() / name;
    const fs::path script = dir.path() / "make.py";
    // The entries text is spliced in verbatim as a Python list of (name, data, mode) tuples. A
    // nonzero mode marks the entry as made on Unix (create_system 3) and puts the mode in the
    // upper 16 bits of external_attr; this is how the symbolic-link mode 0o120777 reaches the
    // reader.
    test::WriteBytes(script,
                     "import sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED)\n"
                     "for name, data, mode in " + entries + ":\n"
                     "    i = zipfile.ZipInfo(name)\n"
                     "    i.compress_type = zipfile.ZIP_DEFLATED\n"
                     "    if mode:\n"
                     "        i.create_system = 3\n"
                     "        i.external_attr = mode << 16\n"
                     "    z.writestr(i, data)\n"
                     "z.close()\n");
    // Debian's Python; paths as it names them (under Wine, the Linux ones).
    auto r = test::RunProgram({CORRIMETA_PYTHON, test::OutsidePath(script), test::OutsidePath(out)});
    // This is an EXPECT, not an ASSERT, because the helper returns a value; if Python fails, the
    // caller still gets the path and the restore then fails on a missing file.
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return out;
  }

  // dir is declared first, so it is destroyed last, after archive.
  test::TempDir dir;
  Archive archive;
  fs::path program, zip;
};

TEST_F(RestoreTest, TheFolderComesBackAsItWasIntoANewFolder) {
  RestoreCheck check;
  ASSERT_TRUE(CheckBackupArchive(zip, &check).ok());
  EXPECT_EQ(check.tables, 2);
  // Five entries here: the two tables and the three files written in SetUp.
  EXPECT_EQ(check.entries.size(), 5u);
  const fs::path target = dir.path() / "Ripristinata";
  Status st = RestoreIntoNewFolder(zip, target);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(FilesUnder(target), FilesUnder(program));
  // An existing folder is never written into.
  EXPECT_FALSE(RestoreIntoNewFolder(zip, target).ok());
  // Three names remain: the folder, the ZIP and the restored folder. The refused second restore
  // left no temporary folder beside them.
  EXPECT_EQ(NamesIn(dir.path()).size(), 3u) << "Corrimeta, the ZIP, Ripristinata and nothing else";
}

TEST_F(RestoreTest, InPlaceAfterASafetyCopyOfWhatIsThereNow) {
  // This snapshot is what the archive holds, because SetUp wrote the archive from this same state.
  const auto backedUp = FilesUnder(program);
  test::WriteBytes(program / "Corrimeta.Ini", "[CODICI]\r\nUltimoAtleta=99\r\n");
  // The added PDF is not in the archive, so it must be gone after the restore: the folder is
  // replaced, not merged.
  test::WriteBytes(program / "PDF" / "nuovo.pdf", "%PDF");
  const auto now = FilesUnder(program);
  const fs::path safety = dir.path() / "PrimaDelRipristino.zip";
  Status st = RestoreInPlace(zip, program, safety);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(FilesUnder(program), backedUp);
  // The safety copy restores what was there before.
  ASSERT_TRUE(RestoreIntoNewFolder(safety, dir.path() / "Prima").ok());
  EXPECT_EQ(FilesUnder(dir.path() / "Prima"), now);
  // After a successful in-place restore, no name containing ".sostituita-" remains in the parent
  // folder.
  for (const auto& n : NamesIn(dir.path())) EXPECT_EQ(n.find(".sostituita-"), std::string::npos) << n;
}

// Another workstation holding a table exclusively: the safety copy cannot
// read it, and nothing is changed.
TEST_F(RestoreTest, InPlaceRefusedWhileATableIsHeldExclusively) {
  // A second Archive stands in for the other workstation; held keeps the table open until the end
  // of the test.
  Archive other;
  std::shared_ptr<Table> held;
  ASSERT_TRUE(other.OpenTable((program / "Archivi" / FindSchema("Gruppi")->file).string(), true, &held).ok());
  test::WriteBytes(program / "Corrimeta.Ini", "changed");
  const auto now = FilesUnder(program);
  Status st = RestoreInPlace(zip, program, dir.path() / "PrimaDelRipristino.zip");
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("in uso"), std::string::npos) << st.message();
  EXPECT_EQ(FilesUnder(program), now);
}

TEST_F(RestoreTest, HostileOrDamagedArchivesAreRefusedWithNothingWritten) {
  // Python reads the real Atleti bytes when the script runs, so every hostile archive but the last
  // two contains a table that opens. The refusal must therefore come from the other entry.
  const std::string table = "('Archivi/Atleti.dbf', open(r'" + test::OutsidePath(program / "Archivi" / FindSchema("Atleti")->file) +
                            "', 'rb').read(), 0)";
  struct Case {
    const char* what;
    std::string entries;
    const char* says;
  } cases[] = {
      {"parent", "[" + table + ", ('../fuori.txt', b'x', 0)]", "nome non ammesso"},
      {"nested parent", "[" + table + ", ('Reports/../../fuori.txt', b'x', 0)]", "nome non ammesso"},
      {"absolute", "[" + table + ", ('/tmp/fuori.txt', b'x', 0)]", "nome non ammesso"},
      {"drive", "[" + table + ", ('C:/fuori.txt', b'x', 0)]", "nome non ammesso"},
      {"backslash", "[" + table + ", ('Reports\\\\..\\\\..\\\\fuori.txt', b'x', 0)]", "nome non ammesso"},
      {"link", "[" + table + ", ('Reports/link', b'/etc/passwd', 0o120777)]", "collegamento"},
      {"twice", "[" + table + ", ('Reports/a.html', b'1', 0), ('reports/A.html', b'2', 0)]", "ripetuto"},
      {"not ours", "[('foto.jpg', b'JPEG', 0)]", "non è un backup"},
      {"table that does not open", "[('Archivi/Atleti.dbf', b'not a table', 0)]", "non si apre"},
  };
  // All cases reuse the same archive and target names; the archive is removed at the end of each
  // pass so the next case writes a new one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path hostile = PythonZip("hostile.zip", c.entries);
    const fs::path target = dir.path() / "Ripristinata";
    Status st = RestoreIntoNewFolder(hostile, target);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
    EXPECT_FALSE(fs::exists(target));
    // A name like ../fuori.txt extracted under dir/Ripristinata would land here, at dir/fuori.txt.
    EXPECT_FALSE(fs::exists(dir.path() / "fuori.txt"));
    for (const auto& n : NamesIn(dir.path())) EXPECT_EQ(n.find(".ripristino-"), std::string::npos) << n;
    fs::remove(hostile);
  }
  // Damaged data: a byte of the deflate stream changed.
  std::string bytes = test::ReadBytes(zip);
  // The local header comes before the central directory, so the first match is the name in the
  // local header. The fixed part of a local header is 30 bytes, ending with the name length at
  // offset 26 and the extra length at offset 28, both little-endian.
  const size_t at = bytes.find("Corrimeta.Ini");  // in its local header, 30 bytes after the header's start
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(bytes.compare(at - 30, 4, "PK\x03\x04"), 0);
  const size_t nameLength = uint8_t(bytes[at - 4]) | uint8_t(bytes[at - 3]) << 8;
  const size_t extraLength = uint8_t(bytes[at - 2]) | uint8_t(bytes[at - 1]) << 8;
  // The entry's data starts right after the name and the extra field; XOR with 0x55 changes its
  // third byte.
  bytes[at + nameLength + extraLength + 2] ^= 0x55;
  const fs::path damaged = dir.path() / "damaged.zip";
  test::WriteBytes(damaged, bytes);
  RestoreCheck check;
  Status st = CheckBackupArchive(damaged, &check);
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(RestoreIntoNewFolder(damaged, dir.path() / "Ripristinata").ok());
  EXPECT_FALSE(fs::exists(dir.path() / "Ripristinata"));
}

// ".." is refused only as a whole path component, so "a/b/c..d" passes. Empty components, "."
// components, a leading slash, a backslash or any colon make a name unsafe.
TEST(SafeEntryNameTest, OnlyPlainRelativeNames) {
  for (const char* ok : {"Archivi/Atleti.dbf", "Corrimeta.Ini", "Regolamenti/Città.rtf", "a/b/c..d"})
    EXPECT_TRUE(SafeEntryName(ok)) << ok;
  for (const char* bad : {"", "/etc/passwd", "../x", "a/../../x", "a//b", "./a", "a/.", "C:/x", "a\\b", "a:b"})
    EXPECT_FALSE(SafeEntryName(bad)) << bad;
}

}  // namespace
}  // namespace cm::backup
