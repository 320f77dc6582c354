#pragma once
// The text image of the mail account table: cfg.txt in the program folder.
//
// One line per record, CR LF at the end; the fields in the order SERVER,
// FROM, USER, PASS, PORT, LDESIGN, each followed by one blank except the
// last. Texts are written without trailing blanks, logicals as T or F; an
// empty value shows as two blanks in a row. A text that holds a blank (or
// begins with a double quote) is written between double quotes, with each
// double quote inside it doubled, so it reads back whole; every other value
// is written bare, exactly as the dBASE delimited-with-blank form has it.
//
// Reading never fails: missing fields are empty (LDESIGN false), extra
// fields are ignored, empty lines are skipped, a quote that does not close
// properly is taken as a plain character. Files that are not UTF-8 are read
// as Windows-1252. Standard library only.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace cm::mail {

// One record of cfg: the mail account and the report design switch.
struct CfgRecord {
  std::string server;
  std::string from;
  std::string user;
  std::string pass;
  std::string port;
  bool design = false;

  bool operator==(const CfgRecord&) const = default;
};

// Every record the text holds, in file order.
std::vector<CfgRecord> ParseCfgText(std::string_view text);

// The text of the given records, one CR LF-terminated line each. Trailing
// blanks of texts are dropped; a CR or LF inside a text becomes a blank
// (a line break cannot be stored in a line).
std::string FormatCfgText(const std::vector<CfgRecord>& records);

// The record the loader takes its values from: the last one read, or an
// empty account with design off when there is none.
CfgRecord LastCfgRecord(const std::vector<CfgRecord>& records);

// The records of the file; none when the file is missing or unreadable.
std::vector<CfgRecord> ReadCfgTxt(const std::filesystem::path& file);

// Writes the file anew through a temporary file renamed over it, so a
// failed write leaves the old file whole. False when the write failed.
bool WriteCfgTxt(const std::filesystem::path& file, const std::vector<CfgRecord>& records);

}  // namespace cm::mail
