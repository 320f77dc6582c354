#include "mail/cfgtext.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <system_error>

#include "archive/env.h"
#include "mail/mailtext.h"

namespace cm::mail {

namespace {

constexpr size_t kFieldCount = 6;

// Reads one field starting at `i` (which is at the field's first character
// or at the end of the line); leaves `i` on the separator blank or at the end.
std::string ReadField(std::string_view line, size_t& i) {
  const size_t n = line.size();
  if (i < n && line[i] == '"') {
    std::string value;
    size_t j = i + 1;
    while (j < n) {
      if (line[j] != '"') {
        value += line[j++];
        continue;
      }
      if (j + 1 < n && line[j + 1] == '"') {  // doubled quote inside
        value += '"';
        j += 2;
        continue;
      }
      if (j + 1 == n || line[j + 1] == ' ') {  // closing quote
        i = j + 1;
        return value;
      }
      break;  // a quote followed by something else: not a quoted value
    }
    // No proper closing quote: fall through and read the field bare.
  }
  const size_t end = std::min(line.find(' ', i), n);
  std::string value(line.substr(i, end - i));
  i = end;
  return value;
}

std::vector<std::string> SplitLine(std::string_view line) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    fields.push_back(ReadField(line, i));
    if (i >= line.size()) break;
    ++i;  // the separator blank
  }
  return fields;
}

bool ReadLogical(std::string_view s) {
  const std::string t = Trim(s);
  return !t.empty() && (t[0] == 'T' || t[0] == 't' || t[0] == 'Y' || t[0] == 'y');
}

std::string FormatText(std::string_view raw) {
  std::string v(raw);
  for (char& c : v)
    if (c == '\r' || c == '\n') c = ' ';
  v = TrimRight(v);
  // Quoted also when it begins with a byte-order mark: bare at the start of
  // the file, the reader would take it for the file's own mark and drop it.
  const bool bom = v.compare(0, 3, "\xEF\xBB\xBF") == 0;
  if (v.find(' ') == std::string::npos && (v.empty() || v[0] != '"') && !bom) return v;
  std::string quoted = "\"";
  for (char c : v) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

std::vector<CfgRecord> ParseCfgText(std::string_view raw) {
  const std::string text = ToUtf8(raw);
  std::vector<CfgRecord> records;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find('\n', pos);
    if (eol == std::string::npos) eol = text.size();
    std::string_view line(text.data() + pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;

    std::vector<std::string> f = SplitLine(line);
    f.resize(std::max(f.size(), kFieldCount));
    CfgRecord r;
    r.server = std::move(f[0]);
    r.from = std::move(f[1]);
    r.user = std::move(f[2]);
    r.pass = std::move(f[3]);
    r.port = std::move(f[4]);
    r.design = ReadLogical(f[5]);
    records.push_back(std::move(r));
  }
  return records;
}

std::string FormatCfgText(const std::vector<CfgRecord>& records) {
  std::string out;
  for (const CfgRecord& r : records) {
    out += FormatText(r.server) + ' ' + FormatText(r.from) + ' ' + FormatText(r.user) + ' ' +
           FormatText(r.pass) + ' ' + FormatText(r.port) + ' ' + (r.design ? 'T' : 'F') + "\r\n";
  }
  return out;
}

CfgRecord LastCfgRecord(const std::vector<CfgRecord>& records) {
  return records.empty() ? CfgRecord{} : records.back();
}

std::vector<CfgRecord> ReadCfgTxt(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  return ParseCfgText(text);
}

bool WriteCfgTxt(const std::filesystem::path& file, const std::vector<CfgRecord>& records) {
  // Through a temporary name of its own, flushed and renamed, the folder
  // flushed after: two workstations saving at once never share a temporary
  // file, and a power cut leaves the old file or the new one.
  return WriteFileAtomically(Env::Default(), file.string(), FormatCfgText(records)).ok();
}

}  // namespace cm::mail
