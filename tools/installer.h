#pragma once
// Lays out a program folder: the tables of Archivi created empty in their
// exact structure (the program never creates tables except its work tables),
// Categorie with the default brackets, cfg.dbf, cfg.txt with report design
// off, Corrimeta.Ini, the folders the windows write into, and copies of the
// report templates, of the help and of its pictures from the source tree. Optionally a demo
// season (demo.h). Standard C++ over the table engine.

#include <string>

#include "archive/clock.h"
#include "archive/status.h"
#include "tools/demo.h"

namespace cm::install {

struct Options {
  std::string folder;     // the program folder; created with its parents when missing
  bool demo = false;      // also fill a demo season
  bool force = false;     // lay out a folder that is not empty, replacing what the installer writes
  std::string resources;  // the source tree's resources/ folder; empty: copy nothing
  // The source tree's docs/ folder: its pictures of the windows (*.png),
  // which the help shows, go to the folder kHelpPictures beside the help.
  // Empty: none.
  std::string pictures;
};

// Where the help finds the pictures of the windows, inside the program folder.
inline constexpr const char* kHelpPictures = "Guida";

// What LayOut wrote, for the message of the command.
struct Summary {
  int tables = 0;          // tables created in Archivi
  int copiedFiles = 0;     // templates, help files and help pictures copied
  bool demo = false;
  DemoSummary season;      // when demo
};

// The folders below the program folder that the windows expect to exist.
const std::vector<std::string>& ProgramSubfolders();

// The text of cfg.txt: one record with every mail field empty and report
// design off, in the delimited-with-blank form the start-up loader reads.
std::string DefaultCfgText();

// The Corrimeta.Ini of a new installation: every counter at 1 (the first
// identifier issued is 2, as with no file), every FILES key empty, both
// registration mail switches on.
std::string DefaultSettingsText();

// Lays out opt.folder. Refuses (InvalidArgument, nothing written) a path that
// is not a folder, and a folder that is not empty unless opt.force. Dates of
// the demo season come from clock. A failure names what failed; what was
// written before it stays.
//
// The folder is new and nobody uses it yet, so single writes are not flushed
// one by one as the program flushes them: the whole file system holding the
// folder is flushed once at the end, before success is reported.
Status LayOut(const Clock& clock, const Options& opt, Summary* summary);

}  // namespace cm::install
