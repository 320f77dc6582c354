// Where athletes' photos are kept: inside the program folder they are
// stored relative to it; from anywhere else they are copied into FOTO under
// a name of their own that always fits the field.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "registry/photo.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

void Write(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(AthletePhoto, InsideStaysWhereItIsOutsideIsCopiedUnderAFreeName) {
  test::TempDir dir;
  const fs::path program = fs::path(dir.path()) / "Corrimeta";
  const fs::path elsewhere = fs::path(dir.path()) / "Scaricati";
  Write(program / "FOTO" / "rossi.jpg", "già qui");
  Write(elsewhere / "rossi.jpg", "foto nuova");
  std::string stored;

  ASSERT_TRUE(KeepAthletePhoto(Env::Default(), (program / "FOTO" / "rossi.jpg").string(), program.string(), &stored).ok());
  EXPECT_EQ(stored, "FOTO\\rossi.jpg");

  // Same name as a photo already kept: a name of its own, the old one untouched.
  ASSERT_TRUE(KeepAthletePhoto(Env::Default(), (elsewhere / "rossi.jpg").string(), program.string(), &stored).ok());
  EXPECT_EQ(stored, "FOTO\\rossi_2.jpg");
  EXPECT_EQ(Read(program / "FOTO" / "rossi_2.jpg"), "foto nuova");
  EXPECT_EQ(Read(program / "FOTO" / "rossi.jpg"), "già qui");
  ASSERT_TRUE(KeepAthletePhoto(Env::Default(), (elsewhere / "rossi.jpg").string(), program.string(), &stored).ok());
  EXPECT_EQ(stored, "FOTO\\rossi_3.jpg");
  // Nothing but the photos is left in FOTO (no temporary files).
  int files = 0;
  for (const auto& e : fs::directory_iterator(program / "FOTO")) files += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(files, 3);
}

TEST(AthletePhoto, ALongPathFromElsewhereStillFitsTheField) {
  test::TempDir dir;
  const fs::path program = fs::path(dir.path()) / "Corrimeta";
  fs::path deep = fs::path(dir.path());
  for (int i = 0; i < 6; ++i) deep /= std::string(30, char('a' + i));
  const std::string name = "Società sportiva " + std::string(120, 'x') + ".png";
  // UTF-8 both ways, as the program spells paths (Windows' narrow paths
  // would read the accents in the ANSI code page).
  const fs::path file = deep / fs::path(std::u8string(name.begin(), name.end()));
  Write(file, "png");
  const std::u8string fileText = file.u8string();
  std::string stored;
  ASSERT_TRUE(KeepAthletePhoto(Env::Default(), std::string(fileText.begin(), fileText.end()), program.string(), &stored).ok());
  EXPECT_LE(stored.size(), kFotoFieldWidth);
  EXPECT_EQ(stored.rfind("FOTO\\Società sportiva ", 0), 0u) << stored;
  EXPECT_EQ(stored.substr(stored.size() - 4), ".png");
  const std::string kept = stored.substr(5);
  EXPECT_EQ(Read(program / "FOTO" / fs::path(std::u8string(kept.begin(), kept.end()))), "png");
}

TEST(AthletePhoto, WhatIsNoPictureFileIsRefusedAndLeavesNothing) {
  test::TempDir dir;
  const fs::path program = fs::path(dir.path()) / "Corrimeta";
  const fs::path folder = fs::path(dir.path()) / "cartella";
  fs::create_directories(folder);
  std::string stored = "prima";
  for (const fs::path& p : {folder, fs::path(dir.path()) / "manca.jpg"})
    EXPECT_FALSE(KeepAthletePhoto(Env::Default(), p.string(), program.string(), &stored).ok()) << p;
  EXPECT_EQ(stored, "prima");
  EXPECT_FALSE(fs::exists(program / "FOTO") && !fs::is_empty(program / "FOTO"));
}

}  // namespace
}  // namespace cm
