/*
 * Imports athletes from a CSV file into the athletes table. The file is read and split into
 * headings and rows; GuessMapping ties fields to columns, from remembered headings first and then
 * from synonyms. PlanImport checks every row against the athletes and groups files as they are now
 * and decides to refuse, keep, update or add it, without writing. ApplyImport writes that plan,
 * rechecking under the table's lock what may have changed since planning. RememberMapping stores
 * the chosen headings for the next GuessMapping, and both plan and apply compare names and codes
 * in the Windows-1252 forms built by NameKey, Trim and Upper.
 */
#include "registry/athleteimport.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>

#include "archive/asciicase.h"
#include "archive/codepage.h"
#include "archive/dbf.h"

namespace cm {

namespace {

// The settings section where RememberMapping writes, and GuessMapping reads back, the heading
// chosen for each field, keyed by the field's archive name.
constexpr std::string_view kSection = "ImportaAtleti";

// Strips only spaces, tabs, CR and LF at both ends; other control characters stay and are caught
// later by the row checks.
std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
  return std::string(s.substr(b, e - b));
}

// The key two names are compared by: Windows-1252, lower case, blanks
// collapsed, so "ROSSI  Mario" and "Rossi Mario" are the same name.
std::string NameKey(std::string_view cp1252) {
  std::string k;
  k.reserve(cp1252.size());
  bool blank = false;
  for (char c : cp1252) {
    if (c == ' ' || c == '\t') {
      // A blank only marks a pending space once k has a character, and the space is pushed only
      // before a next character, so leading and trailing blanks vanish: "  ROSSI  Mario " gives
      // "rossi mario".
      blank = !k.empty();
      continue;
    }
    if (blank) k.push_back(' ');
    blank = false;
    k.push_back(Cp1252Lower(c));
  }
  return k;
}

// Upper-cases byte by byte through std::toupper; fiscal codes and sex are both compared and stored
// in this form.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}


// Characters of a UTF-8 text.
size_t Chars(std::string_view s) {
  size_t n = 0;
  // Counts every byte that is not a continuation byte (10xxxxxx), so "Città" is 5 characters
  // though 6 bytes.
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Empty text is not all digits, and only ASCII 0 to 9 count.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Indexes the info table by the enum's value, which holds because ImportFieldInfos lists the
// fields in enum order.
const char* FieldName(ImportField f) { return ImportFieldInfos()[static_cast<int>(f)].key; }

// Headings that plainly name a field, compared in lower case.
const std::vector<std::vector<std::string>>& Synonyms() {
  // One list per field, in the same order as ImportFieldInfos, since GuessMapping indexes it by
  // the field's enum value; within a list, earlier headings are tried first.
  static const std::vector<std::vector<std::string>> s = {
      // "nome" is the given name when the file has a surname column too (GuessMapping).
      {"nominativo", "nominativo atleta", "nome e cognome", "cognome e nome", "atleta", "nome"},
      {"anno", "anno nascita", "anno di nascita", "anno_nasc", "nascita"},
      {"cf", "codice fiscale", "codicefiscale", "cod. fiscale", "cod fiscale"},
      {"sesso", "genere", "sex"},
      {"pettorale", "pett.", "pett"},
      {"bracciale", "chip"},
      {"email", "e-mail", "mail", "email atleta", "posta elettronica"},
      {"tesserato", "tessera", "tesseramento", "n. tessera"},
      {"gruppo", "societa", "società", "squadra", "nome_grupp", "id_gruppo"},
      {"cognome"},
      {"nome", "nome proprio"},
      {"data di nascita", "data nascita", "data_nascita", "datanascita", "nato il", "data_nasc"},
  };
  return s;
}

// A live athlete record as planning reads it: record number and ID for the update, the stored name
// for messages, and the kept fields' raw values for comparing with a row.
struct Existing {
  uint32_t recno;
  long long id;
  std::string name;  // UTF-8, as stored
  std::map<std::string, std::string, std::less<>> values;  // Windows-1252, trimmed, by field
};

}  // namespace

const std::array<ImportFieldInfo, kImportFields>& ImportFieldInfos() {
  // Field, caption shown to the user, archive key, maximum characters and whether it is stored;
  // COGNOME, NOME and DATA_NASC only compose NOMINATIVO and ANNO_NASC and are never written as
  // columns of their own.
  static const std::array<ImportFieldInfo, kImportFields> infos = {{
      {ImportField::kNominativo, "Nominativo", "NOMINATIVO", 100},
      {ImportField::kAnnoNasc, "Anno di nascita", "ANNO_NASC", 4},
      {ImportField::kCf, "Codice fiscale", "CF", 16},
      {ImportField::kSesso, "Sesso", "SESSO", 1},
      {ImportField::kPettorale, "Pettorale", "PETTORALE", 5},
      {ImportField::kBracciale, "Bracciale", "BRACCIALE", 20},
      {ImportField::kEmail, "Email", "EMAIL", 100},
      {ImportField::kTesserato, "Tesserato", "TESSERATO", 100},
      {ImportField::kGruppo, "Gruppo (nome)", "NOME_GRUPP", 100},
      {ImportField::kCognome, "Cognome", "COGNOME", 100, false},
      {ImportField::kNome, "Nome", "NOME", 100, false},
      {ImportField::kDataNascita, "Data di nascita", "DATA_NASC", 20, false},
  }};
  return infos;
}

// A file can be empty in two ways: csv reports kEmpty, or it parses into no records at all. A
// heading-only file still returns its headings together with a problem, which PlanImport turns
// into an InvalidArgument.
ImportFile ParseImportFile(std::string_view bytes) {
  ImportFile f;
  f.doc = csv::Read(bytes);
  switch (f.doc.problem) {
    case csv::Document::Problem::kEmpty:
      f.problem = "Il file è vuoto.";
      return f;
    case csv::Document::Problem::kNotText:
      f.problem = "Il file non è un file di testo CSV.\nUn foglio di calcolo va prima salvato in formato CSV.";
      return f;
    case csv::Document::Problem::kNone:
      break;
  }
  if (f.doc.records.empty()) {
    f.problem = "Il file è vuoto.";
    return f;
  }
  // The headings are trimmed once here; GuessMapping trims and lower-cases them again for
  // matching.
  for (const auto& h : f.doc.records.front().fields) f.headers.push_back(Trim(h));
  if (f.doc.records.size() < 2) f.problem = "Il file non contiene righe di atleti dopo l'intestazione.";
  return f;
}

// Opens the file only to learn its size and refuses anything over kMaxImportBytes before reading
// it whole with ReadWholeFile.
ImportFile ReadImportFile(Env* env, const std::string& path) {
  ImportFile f;
  std::unique_ptr<File> file;
  uint64_t size = 0;
  Status st = env->Open(path, Env::OpenMode::kReadWrite, &file);
  if (st.ok()) st = file->Size(&size);
  if (!st.ok()) {
    f.problem = "Il file non si può leggere:\n" + st.message();
    return f;
  }
  if (size > kMaxImportBytes) {
    // Shifting by 20 turns bytes into MB for the message, so a limit of 16777216 bytes shows as
    // 16.
    f.problem = "Il file è troppo grande per essere importato (più di " + std::to_string(kMaxImportBytes >> 20) + " MB).";
    return f;
  }
  // The size handle is released before ReadWholeFile opens the path again.
  file.reset();
  std::string bytes;
  if (st = ReadWholeFile(env, path, &bytes); !st.ok()) {
    f.problem = "Il file non si può leggere:\n" + st.message();
    return f;
  }
  return ParseImportFile(bytes);
}

// Works in two passes: first the headings remembered in settings, then, for fields still unmapped,
// the synonyms in list order. Each column goes to at most one field, and fields earlier in
// ImportFieldInfos choose first; a negative entry means unmapped.
ImportMapping GuessMapping(const std::vector<std::string>& headers, const Settings& settings) {
  ImportMapping m;
  std::vector<std::string> lower;
  for (const auto& h : headers) lower.push_back(AsciiLower(Trim(h)));
  auto findHeading = [&](const std::string& wanted) {
    for (size_t c = 0; c < lower.size(); ++c)
      if (!wanted.empty() && lower[c] == wanted) return int(c);
    return -1;
  };
  std::vector<bool> taken(headers.size(), false);
  // First what was chosen last time.
  for (const auto& info : ImportFieldInfos()) {
    std::string remembered;
    if (!settings.ReadRaw(kSection, info.key, &remembered)) continue;
    int c = findHeading(AsciiLower(Trim(remembered)));
    if (c >= 0 && !taken[c]) {
      m[info.field] = c;
      taken[c] = true;
    }
  }
  // With a surname column, "Nome" is the given name, not the whole name.
  const bool splitNames = findHeading("cognome") >= 0 || m[ImportField::kCognome] >= 0;
  for (const auto& info : ImportFieldInfos()) {
    if (m[info.field] >= 0) continue;
    for (const auto& syn : Synonyms()[static_cast<int>(info.field)]) {
      if (splitNames && info.field == ImportField::kNominativo && syn == "nome") continue;
      int c = findHeading(syn);
      if (c >= 0 && !taken[c]) {
        m[info.field] = c;
        taken[c] = true;
        break;
      }
    }
  }
  return m;
}

// A row needs a name, either whole or composed from a surname.
bool MapsTheName(const ImportMapping& mapping) {
  return mapping[ImportField::kNominativo] >= 0 || mapping[ImportField::kCognome] >= 0;
}

// Accepts d/m/y or y/m/d with a single kind of separator among / - and ., a day and month of one
// or two digits, and a year of two or four digits; anything after the first blank is dropped.
bool BirthYearOfDate(std::string_view text, int currentYear, int* year, bool* twoDigits) {
  std::string t = Trim(text);
  if (size_t blank = t.find(' '); blank != std::string::npos) t.resize(blank);  // "03/07/1975 00:00:00"
  std::vector<std::string> parts;
  char sep = 0;
  std::string cur;
  for (char c : t) {
    if (c == '/' || c == '-' || c == '.') {
      if (sep && c != sep) return false;
      sep = c;
      parts.push_back(cur);
      cur.clear();
    } else if (c >= '0' && c <= '9') {
      cur.push_back(c);
    } else {
      return false;
    }
  }
  parts.push_back(cur);
  if (parts.size() != 3) return false;
  for (const auto& p : parts)
    if (p.empty() || p.size() > 4) return false;
  std::string d, m, y;
  // A four-digit first part means year first, as in "1975-07-03"; otherwise the day comes first.
  if (parts[0].size() == 4) {
    y = parts[0], m = parts[1], d = parts[2];
  } else {
    d = parts[0], m = parts[1], y = parts[2];
  }
  // Rejects a three-digit year and a long day or month, so stoi below never sees more than four
  // digits.
  if (d.size() > 2 || m.size() > 2 || (y.size() != 4 && y.size() != 2)) return false;
  const int day = std::stoi(d), month = std::stoi(m);
  int yr = std::stoi(y);
  *twoDigits = y.size() == 2;
  // A two-digit year goes to the current century when it is not above the current year's last two
  // digits, and to the previous century otherwise: with currentYear 2025, "25" gives 2025 and "26"
  // gives 1926.
  if (*twoDigits) yr += yr <= currentYear % 100 ? (currentYear / 100) * 100 : (currentYear / 100 - 1) * 100;
  // February allows 29 here; the leap check below then rejects 29/02/1975 and accepts 29/02/1976.
  static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  const bool leap = (yr % 4 == 0 && yr % 100 != 0) || yr % 400 == 0;
  if (month == 2 && day == 29 && !leap) return false;
  *year = yr;
  return true;
}

// Writes one key for every field, an empty heading for unmapped ones so an old remembered heading
// is cleared; it stops at the first failed write, leaving the earlier keys written.
Status RememberMapping(const std::vector<std::string>& headers, const ImportMapping& mapping, Settings& settings) {
  for (const auto& info : ImportFieldInfos()) {
    const int c = mapping[info.field];
    std::string heading = c >= 0 && c < int(headers.size()) ? headers[c] : std::string();
    // One line of the settings file each.
    std::replace_if(heading.begin(), heading.end(), [](char ch) { return ch == '\n' || ch == '\r'; }, ' ');
    CM_RETURN_IF_ERROR(settings.WriteText(kSection, info.key, heading));
  }
  return Status::OK();
}

// Classifies each data row in file order as refused, unchanged, update or add, with counts, and
// writes nothing. Matching, duplicate and code checks also look at rows already planned, so an
// earlier row wins over a later one.
Status PlanImport(const ImportFile& file, const ImportMapping& mapping, Dataset& atleti, Dataset& gruppi,
                  const CategoryBounds& bounds, int currentYear, ImportPlan* plan) {
  *plan = ImportPlan();
  // Any problem of the file, such as a heading only, ends planning with no rows.
  if (!file.problem.empty()) return Status::InvalidArgument(file.problem);
  if (!MapsTheName(mapping)) return Status::InvalidArgument("Manca la colonna del nominativo (o del cognome).");
  if (!atleti.IsOpen() || !gruppi.IsOpen()) return Status::InvalidArgument("archivio degli atleti non aperto");

  // ---- the athletes and groups as they are in the files now
  CM_RETURN_IF_ERROR(atleti.table()->Refresh());
  CM_RETURN_IF_ERROR(gruppi.table()->Refresh());
  const Table& at = *atleti.table();
  const Field* idField = at.FindField("ID_ATLETA");
  if (!idField) return Status::Corruption("Atleti senza ID_ATLETA");
  // Every kept field must exist; their trimmed Windows-1252 values are compared with the row's cp
  // forms later.
  std::vector<std::pair<std::string, const Field*>> kept;
  for (const char* name : {"NOMINATIVO", "ANNO_NASC", "CF", "SESSO", "CATEGORIA", "PETTORALE", "BRACCIALE", "EMAIL",
                           "TESSERATO", "ID_GRUPPO"}) {
    const Field* f = at.FindField(name);
    if (!f) return Status::Corruption(std::string("Atleti senza il campo ") + name);
    kept.emplace_back(name, f);
  }
  std::vector<Existing> existing;
  // The code maps keep the first record with a given code, because emplace keeps the first; the
  // name maps keep every record, so several athletes of one name can be detected.
  std::unordered_map<std::string, size_t> byCf, byBib, byWristband;
  std::unordered_map<std::string, std::vector<size_t>> byNameYear, byName;
  CM_RETURN_IF_ERROR(at.Scan([&](uint32_t recno, std::string_view rec) {
    // Deleted records are skipped, so they neither match a row nor hold a code.
    if (rec[0] == kDeleted) return true;
    Existing e;
    e.recno = recno;
    e.id = static_cast<long long>(DecodeNumber(*idField, rec));
    for (const auto& [name, f] : kept) {
      std::string_view raw = rec.substr(f->offset, f->length);
      e.values[name] = Trim(raw);
    }
    // The name is kept in UTF-8 for messages, while the values stay in Windows-1252 for comparing.
    e.name = Cp1252ToUtf8(e.values["NOMINATIVO"]);
    const size_t i = existing.size();
    // Fiscal codes are indexed upper-cased to match the row's upper-cased form; bibs and
    // wristbands are indexed as stored.
    if (!e.values["CF"].empty()) byCf.emplace(Upper(e.values["CF"]), i);
    if (!e.values["PETTORALE"].empty()) byBib.emplace(e.values["PETTORALE"], i);
    if (!e.values["BRACCIALE"].empty()) byWristband.emplace(e.values["BRACCIALE"], i);
    byNameYear[NameKey(e.values["NOMINATIVO"]) + '\x01' + e.values["ANNO_NASC"]].push_back(i);
    byName[NameKey(e.values["NOMINATIVO"])].push_back(i);
    existing.push_back(std::move(e));
    return true;
  }));
  std::unordered_map<std::string, long long> groupIds;  // NameKey -> ID_GRUPPO
  std::unordered_map<long long, std::string> groupKeyOfId;
  {
    const Table& gt = *gruppi.table();
    const Field* gid = gt.FindField("ID_GRUPPO");
    const Field* gname = gt.FindField("NOME_GRUPP");
    if (!gid || !gname) return Status::Corruption("Gruppi senza ID_GRUPPO o NOME_GRUPP");
    CM_RETURN_IF_ERROR(gt.Scan([&](uint32_t, std::string_view rec) {
      if (rec[0] == kDeleted) return true;
      const std::string key = NameKey(Trim(rec.substr(gname->offset, gname->length)));
      const long long id = static_cast<long long>(DecodeNumber(*gid, rec));
      groupIds.emplace(key, id);  // the first of two groups of one name
      // Maps an id back to its name key, to tell whether an athlete's current group is the one a
      // row names.
      groupKeyOfId.emplace(id, key);
      return true;
    }));
  }

  // ---- the rows
  const auto& infos = ImportFieldInfos();
  const size_t columns = file.headers.size();
  // These hold the line of the earlier row that claimed a bib, wristband, fiscal code,
  // name-and-year key or existing record, so a later row can cite it.
  std::unordered_map<std::string, int> bibLine, wristbandLine, cfLine, nameYearLine;
  std::unordered_map<uint32_t, int> recordLine;
  std::unordered_map<std::string, size_t> newGroupIndex;
  // Record 0 is the heading.
  for (size_t r = 1; r < file.doc.records.size(); ++r) {
    const csv::Record& rec = file.doc.records[r];
    ImportRow row;
    row.line = rec.line;
    // Marks the row refused with its reason, drops any warning and values, and stores it; each
    // caller continues right after, because row has been moved from.
    auto refuse = [&](std::string why) {
      row.action = ImportRow::Action::kRefused;
      row.detail = std::move(why);
      row.warning.clear();
      row.values.clear();
      ++plan->refused;
      plan->rows.push_back(std::move(row));
    };
    auto column = [&](ImportField f) {
      const int c = mapping[f];
      return c >= 0 && c < int(rec.fields.size()) ? Trim(rec.fields[c]) : std::string();
    };
    // A provisional name from the raw columns, so that even a row refused for its shape has a name
    // to show.
    row.name = column(ImportField::kNominativo);
    if (row.name.empty()) {
      row.name = column(ImportField::kCognome);
      if (std::string given = column(ImportField::kNome); !given.empty() && !row.name.empty()) row.name += " " + given;
    }
    if (row.name.size() > 200) row.name = row.name.substr(0, 200) + "...";
    if (rec.unterminated) {
      refuse("virgolette non chiuse fino alla fine del file");
      continue;
    }
    // A row saved in another encoding than the rest of the file: read in the
    // file's one it would be stored garbled.
    if (rec.reading == csv::Record::Reading::kUnreadable) {
      refuse(std::string("caratteri che non si leggono in ") +
             (file.doc.encoding == csv::Encoding::kCp1252 ? "Windows-1252" : "UTF-8") + ", la codifica del file");
      continue;
    }
    if (rec.reading == csv::Record::Reading::kOtherEncoding) {
      refuse("riga scritta in UTF-8, il resto del file in Windows-1252");
      continue;
    }
    // With a 5-column heading, a row of 4 fields is refused as "la riga ha 4 colonne invece di 5".
    if (rec.fields.size() != columns) {
      refuse("la riga ha " + std::to_string(rec.fields.size()) + " colonne invece di " + std::to_string(columns));
      continue;
    }
    // The row's values, UTF-8 trimmed, and their Windows-1252 form.
    std::array<std::string, kImportFields> v, cp;
    std::string problem;
    // Each mapped value is checked in turn: its length in characters against the field's width,
    // its round trip through Windows-1252, and then its control bytes. The first value that fails
    // refuses the whole row.
    for (const auto& info : infos) {
      const int c = mapping[info.field];
      if (c < 0 || c >= int(columns)) continue;
      std::string s = Trim(rec.fields[c]);
      if (info.field == ImportField::kCf || info.field == ImportField::kSesso) s = Upper(s);
      const int k = static_cast<int>(info.field);
      if (Chars(s) > size_t(info.width)) {
        problem = std::string(info.caption) + " troppo lungo (al massimo " + std::to_string(info.width) + " caratteri)";
        break;
      }
      // Converting back must give s again; a character Windows-1252 has no byte for fails this
      // comparison.
      cp[k] = Utf8ToCp1252(s);
      // The code page's undefined bytes would go back as the characters at
      // their places (U+0081, ...), but they are no text: never stored.
      if (Cp1252ToUtf8(cp[k]) != s || std::any_of(cp[k].begin(), cp[k].end(), IsCp1252Undefined)) {
        problem = std::string(info.caption) + ": caratteri che l'archivio non può contenere";
        break;
      }
      // Bytes below 0x20 include tab, CR and LF; accented letters lie above 0x7F and pass because
      // each byte is read as unsigned.
      for (char ch : cp[k])
        if (static_cast<unsigned char>(ch) < 0x20) {
          problem = std::string(info.caption) + ": contiene un a capo o un carattere di controllo";
          break;
        }
      // The break above leaves only the byte loop; this one leaves the field loop.
      if (!problem.empty()) break;
      v[k] = std::move(s);
    }
    if (!problem.empty()) {
      refuse(problem);
      continue;
    }
    auto val = [&](ImportField f) -> const std::string& { return v[static_cast<int>(f)]; };
    auto cpv = [&](ImportField f) -> const std::string& { return cp[static_cast<int>(f)]; };
    // Sets a value made from other columns in both forms, so later checks and the stored value
    // agree.
    auto derive = [&](ImportField f, std::string value) {
      cp[static_cast<int>(f)] = Utf8ToCp1252(value);
      v[static_cast<int>(f)] = std::move(value);
    };
    // Surname and given name make the name of a row that has none of its own.
    if (val(ImportField::kNominativo).empty() && !val(ImportField::kCognome).empty()) {
      std::string joined = val(ImportField::kCognome);
      if (!val(ImportField::kNome).empty()) joined += " " + val(ImportField::kNome);
      // The joined name must fit NOMINATIVO's 100 characters: a 60-character surname and a
      // 45-character given name make 106 and are refused.
      if (Chars(joined) > 100) {
        refuse("cognome e nome troppo lunghi insieme (al massimo 100 caratteri)");
        continue;
      }
      derive(ImportField::kNominativo, joined);
    }
    // From here on, row.name is the checked and possibly composed name rather than the raw
    // provisional one.
    row.name = val(ImportField::kNominativo);
    // The birth date gives the year of a row that has none of its own.
    if (val(ImportField::kAnnoNasc).empty() && !val(ImportField::kDataNascita).empty()) {
      int born = 0;
      bool twoDigits = false;
      if (!BirthYearOfDate(val(ImportField::kDataNascita), currentYear, &born, &twoDigits)) {
        refuse("data di nascita non valida: " + val(ImportField::kDataNascita) + " (per esempio 03/07/1975 o 1975-07-03)");
        continue;
      }
      // A two-digit year is accepted with a warning; in 2025, "03/07/75" is read as 1975.
      if (twoDigits)
        row.warning = "anno a due cifre: " + val(ImportField::kDataNascita) + " letto come " + std::to_string(born);
      derive(ImportField::kAnnoNasc, std::to_string(born));
    }
    if (row.name.empty()) {
      refuse("nominativo mancante");
      continue;
    }
    const std::string& year = val(ImportField::kAnnoNasc);
    // A year, given or derived from the date, must be four digits between 1900 and currentYear.
    if (!year.empty() && (year.size() != 4 || !AllDigits(year) || std::stoi(year) < 1900 || std::stoi(year) > currentYear)) {
      refuse("anno di nascita non valido: " + year);
      continue;
    }
    const std::string& sex = val(ImportField::kSesso);
    // Sex was upper-cased above, so "m" is accepted as M.
    if (!sex.empty() && sex != "M" && sex != "F") {
      refuse("sesso non valido: " + sex + " (M o F)");
      continue;
    }
    const std::string& bib = val(ImportField::kPettorale);
    if (!bib.empty() && !AllDigits(bib)) {
      refuse("pettorale non valido: " + bib + " (solo cifre)");
      continue;
    }

    // Which athlete the row is: the fiscal code first, then name and year.
    const std::string& cf = val(ImportField::kCf);
    // The fiscal code is tried first, upper-cased on both sides. Only when it finds nobody and the
    // row has a year is the name-and-year index used.
    long match = -1;
    if (!cf.empty()) {
      if (auto it = byCf.find(cpv(ImportField::kCf)); it != byCf.end()) match = long(it->second);
    }
    // Built from the Windows-1252 forms, like the keys of byNameYear, so a name matches whatever
    // its case or blanks.
    const std::string nameYearKey = NameKey(cpv(ImportField::kNominativo)) + '\x01' + cpv(ImportField::kAnnoNasc);
    if (match < 0 && !year.empty()) {
      if (auto it = byNameYear.find(nameYearKey); it != byNameYear.end()) {
        std::vector<size_t> same;
        for (size_t i : it->second) {
          const std::string& theirCf = existing[i].values["CF"];
          // Two different fiscal codes are two people.
          if (cf.empty() || theirCf.empty() || Upper(theirCf) == cpv(ImportField::kCf)) same.push_back(i);
        }
        // Two candidates left mean the row cannot be tied to one record, so it is refused rather
        // than guessed, for example two "Rossi Mario" born in 1980 without fiscal codes.
        if (same.size() > 1) {
          refuse("più atleti in archivio con lo stesso nominativo e anno di nascita");
          continue;
        }
        if (same.size() == 1) match = long(same.front());
      }
    }
    // The same athlete twice in the file.
    int earlier = 0;
    if (match >= 0) {
      if (auto it = recordLine.find(existing[match].recno); it != recordLine.end()) earlier = it->second;
    } else {
      if (!cf.empty())
        if (auto it = cfLine.find(cpv(ImportField::kCf)); it != cfLine.end()) earlier = it->second;
      if (!earlier && !year.empty())
        if (auto it = nameYearLine.find(nameYearKey); it != nameYearLine.end()) earlier = it->second;
    }
    if (earlier) {
      refuse("stesso atleta della riga " + std::to_string(earlier));
      continue;
    }
    const Existing* who = match >= 0 ? &existing[match] : nullptr;
    // Not the same athlete by fiscal code or by name and year, yet named as
    // one already present: added as new, but said, as it may be the same
    // person with a year missing or mistyped.
    if (!who)
      if (auto it = byName.find(NameKey(cpv(ImportField::kNominativo))); it != byName.end()) {
        // Only the first stored athlete of that name is cited in the warning.
        const Existing& same = existing[it->second.front()];
        const std::string& born = same.values.at("ANNO_NASC");
        std::string note = "in archivio c'è già " + same.name + (born.empty() ? "" : " (" + Cp1252ToUtf8(born) + ")") +
                           ": controllare che non sia la stessa persona";
        row.warning = row.warning.empty() ? note : row.warning + "; " + note;
      }
    // A new athlete needs a sex, while an existing one keeps its stored sex when the column is
    // empty.
    if (!who && sex.empty()) {
      refuse("sesso mancante (M o F)");
      continue;
    }
    // Bib and wristband belong to one athlete at most.
    auto heldElsewhere = [&](const std::unordered_map<std::string, size_t>& held,
                             const std::unordered_map<std::string, int>& claimed, const std::string& code,
                             const char* what) -> std::string {
      if (code.empty()) return {};
      if (auto it = held.find(code); it != held.end() && (!who || existing[it->second].recno != who->recno))
        return std::string(what) + " " + Cp1252ToUtf8(code) + " già assegnato a " + existing[it->second].name;
      if (auto it = claimed.find(code); it != claimed.end())
        return std::string(what) + " " + Cp1252ToUtf8(code) + " già dato alla riga " + std::to_string(it->second);
      return {};
    };
    if (std::string why = heldElsewhere(byBib, bibLine, cpv(ImportField::kPettorale), "pettorale"); !why.empty()) {
      refuse(why);
      continue;
    }
    if (std::string why = heldElsewhere(byWristband, wristbandLine, cpv(ImportField::kBracciale), "bracciale");
        !why.empty()) {
      refuse(why);
      continue;
    }

    // The group by name: an existing one, or one to create.
    const std::string& groupName = val(ImportField::kGruppo);
    long long groupId = 0;
    bool newGroup = false;
    std::string groupKey;
    if (!groupName.empty()) {
      // Group names compare by NameKey, so "ASD  Runners" finds "asd runners"; a group not found
      // is only marked new here and is created by ApplyImport.
      groupKey = NameKey(cpv(ImportField::kGruppo));
      if (auto it = groupIds.find(groupKey); it != groupIds.end()) groupId = it->second;
      else newGroup = true;
    }

    // The values the row sets, and for an athlete present the ones that change.
    std::vector<std::string> changes;
    // For an existing athlete, only values that differ from the stored ones go into row.values,
    // and their captions go into changes. For a new athlete, every non-empty stored field goes in.
    for (const auto& info : infos) {
      if (info.field == ImportField::kGruppo || !info.stored) continue;
      const int k = static_cast<int>(info.field);
      if (v[k].empty()) continue;  // not mapped, empty, and not made from other columns
      if (who) {
        const std::string& stored = who->values.at(info.key);
        // NOMINATIVO compares exactly, so a change only in the name's case counts as a change; CF
        // compares upper-cased.
        const bool same = info.field == ImportField::kNominativo ? stored == cp[k]
                          : info.field == ImportField::kCf       ? Upper(stored) == cp[k]
                                                                 : stored == cp[k];
        if (same) continue;
        changes.push_back(AsciiLower(info.caption));
      }
      row.values.emplace_back(info.key, v[k]);
    }
    // A row naming the athlete's current group sets nothing, and a group still to be created
    // always counts as a change.
    if (!groupName.empty()) {
      bool sameGroup = false;
      if (who && !newGroup) {
        // The "0" prefix lets stoll read an empty ID_GRUPPO as 0.
        auto it = groupKeyOfId.find(std::stoll("0" + who->values.at("ID_GRUPPO")));
        sameGroup = it != groupKeyOfId.end() && it->second == groupKey;
      }
      if (!sameGroup) {
        row.group = groupName;
        if (who) changes.push_back("gruppo");
      }
    }
    // Nothing differs, so the record is left as it is, but it is still entered in recordLine so
    // that a later row for the same athlete is refused.
    if (who && changes.empty()) {
      row.warning.clear();  // nothing is written
      row.action = ImportRow::Action::kUnchanged;
      row.recno = who->recno;
      row.idAtleta = who->id;
      row.group.clear();
      ++plan->unchanged;
      recordLine.emplace(who->recno, row.line);
      plan->rows.push_back(std::move(row));
      continue;
    }
    // The category, as the athletes window computes it when it saves.
    auto resulting = [&](ImportField f) {
      const int k = static_cast<int>(f);
      if (!v[k].empty()) return v[k];
      return who ? Cp1252ToUtf8(who->values.at(FieldName(f))) : std::string();
    };
    std::string categoria = Categoria(resulting(ImportField::kAnnoNasc), resulting(ImportField::kSesso), bounds,
                                      currentYear);
    // For an update, CATEGORIA is written only when it differs, and it never adds to changes, so
    // it alone never turns an unchanged row into an update.
    if (!who || Trim(categoria) != who->values.at("CATEGORIA")) row.values.emplace_back("CATEGORIA", categoria);

    if (newGroup && !newGroupIndex.count(groupKey)) {
      newGroupIndex.emplace(groupKey, plan->newGroups.size());
      plan->newGroups.push_back(groupName);
    }
    // Codes and keys are claimed only by rows that will be written, so a refused row blocks no
    // later one.
    if (!bib.empty()) bibLine.emplace(cpv(ImportField::kPettorale), row.line);
    if (!val(ImportField::kBracciale).empty()) wristbandLine.emplace(cpv(ImportField::kBracciale), row.line);
    if (who) {
      row.action = ImportRow::Action::kUpdate;
      row.recno = who->recno;
      row.idAtleta = who->id;
      std::string detail;
      // The captions are joined with commas, as in "email, gruppo".
      for (const auto& c : changes) detail += (detail.empty() ? "" : ", ") + c;
      row.detail = detail;
      recordLine.emplace(who->recno, row.line);
      ++plan->changed;
    } else {
      row.action = ImportRow::Action::kAdd;
      if (!cf.empty()) cfLine.emplace(cpv(ImportField::kCf), row.line);
      if (!year.empty()) nameYearLine.emplace(nameYearKey, row.line);
      ++plan->added;
    }
    if (!row.warning.empty()) ++plan->warned;
    plan->rows.push_back(std::move(row));
  }
  return Status::OK();
}

// Writes the plan under the athletes table's header lock. It checks that every planned update
// still targets its record and refuses rows whose bib or wristband another athlete took since
// planning. It then creates the missing groups the remaining rows name, replaces the updated
// records in one call and appends the new athletes in one call. Steps run in that order, so an
// error in a later step leaves the earlier ones written.
Status ApplyImport(const ImportPlan& plan, Dataset& atleti, Dataset& gruppi, Settings& settings,
                   ImportOutcome* outcome) {
  *outcome = ImportOutcome();
  Table& at = *atleti.table();
  Table& gt = *gruppi.table();
  const Field* idField = at.FindField("ID_ATLETA");
  const Field* groupField = at.FindField("ID_GRUPPO");
  const Field* gid = gt.FindField("ID_GRUPPO");
  const Field* gname = gt.FindField("NOME_GRUPP");
  if (!idField || !groupField || !gid || !gname) return Status::Corruption("tabelle degli atleti o dei gruppi non valide");

  const Field* bibField = at.FindField("PETTORALE");
  const Field* wristbandField = at.FindField("BRACCIALE");
  const Field* nameField = at.FindField("NOMINATIVO");
  if (!bibField || !wristbandField || !nameField) return Status::Corruption("tabella degli atleti non valida");

  // The athletes table's lock, from the check of the codes to the last
  // athlete written: the athletes window gives a bib or a wristband under
  // it too, so none is given twice.
  CM_RETURN_IF_ERROR(at.LockHeader());
  // Unlocks on every return below, error returns included, once the lock is held.
  struct HeaderLock {
    Table& t;
    ~HeaderLock() { t.UnlockHeader(); }
  } headerLock{at};

  // Every athlete to change must still be the one planned for.
  CM_RETURN_IF_ERROR(at.Refresh());
  // A mismatch in any planned update returns before anything is written.
  for (const ImportRow& row : plan.rows) {
    if (row.action != ImportRow::Action::kUpdate) continue;
    std::string rec;
    // A record number past the end, a read that fails, a deleted record or another ID all count as
    // a changed athlete.
    if (row.recno > at.RecordCount() || !at.ReadRecord(row.recno, &rec).ok() || rec[0] == kDeleted ||
        static_cast<long long>(DecodeNumber(*idField, rec)) != row.idAtleta)
      return Status::NotFound("l'atleta " + row.name + " è stato cancellato o cambiato nel frattempo: nulla è stato importato");
  }

  // ---- bibs and wristbands as the file holds them now
  struct Holder {
    uint32_t recno;
    std::string name;
  };
  // Rebuilt from the file after the lock is taken, since the codes the plan saw may have changed
  // since.
  std::unordered_map<std::string, Holder> bibs, wristbands;
  CM_RETURN_IF_ERROR(at.Scan([&](uint32_t recno, std::string_view rec) {
    if (rec[0] == kDeleted) return true;
    const std::string name = Cp1252ToUtf8(Trim(rec.substr(nameField->offset, nameField->length)));
    const std::string bib = Trim(rec.substr(bibField->offset, bibField->length));
    const std::string wristband = Trim(rec.substr(wristbandField->offset, wristbandField->length));
    if (!bib.empty()) bibs.emplace(bib, Holder{recno, name});
    if (!wristband.empty()) wristbands.emplace(wristband, Holder{recno, name});
    return true;
  }));
  // A row whose code another athlete holds now is refused, whole.
  std::vector<const ImportRow*> rows;
  for (const ImportRow& row : plan.rows) {
    if (row.action != ImportRow::Action::kAdd && row.action != ImportRow::Action::kUpdate) continue;
    std::string why;
    for (const auto& [field, value] : row.values) {
      const bool bib = field == "PETTORALE";
      if (!bib && field != "BRACCIALE") continue;
      const auto& held = bib ? bibs : wristbands;
      auto it = held.find(Utf8ToCp1252(value));
      // For an add, any holder conflicts; for an update, only a different record does. When both
      // bib and wristband conflict, the wristband's reason, met later in values, is the one kept.
      if (it != held.end() && (row.action == ImportRow::Action::kAdd || it->second.recno != row.recno))
        why = std::string(bib ? "pettorale " : "bracciale ") + value + " assegnato nel frattempo a " + it->second.name;
    }
    if (why.empty()) {
      rows.push_back(&row);
      continue;
    }
    // The refused copy goes to outcome->refused, and the plan itself stays untouched.
    ImportRow refused = row;
    refused.action = ImportRow::Action::kRefused;
    refused.detail = why;
    refused.values.clear();
    outcome->refused.push_back(std::move(refused));
  }

  // ---- the new groups (those the rows written name)
  std::unordered_map<std::string, long long> groupIds;
  CM_RETURN_IF_ERROR(gt.Refresh());
  CM_RETURN_IF_ERROR(gt.Scan([&](uint32_t, std::string_view rec) {
    if (rec[0] != kDeleted)
      groupIds.emplace(NameKey(Trim(rec.substr(gname->offset, gname->length))),
                       static_cast<long long>(DecodeNumber(*gid, rec)));
    return true;
  }));
  std::vector<std::string> toCreate;
  // A planned group is created only when it is still missing and at least one row being written
  // names it.
  for (const auto& name : plan.newGroups) {
    const std::string key = NameKey(Utf8ToCp1252(name));
    if (groupIds.count(key)) continue;  // another station may have made it
    if (std::none_of(rows.begin(), rows.end(),
                     [&](const ImportRow* r) { return !r->group.empty() && NameKey(Utf8ToCp1252(r->group)) == key; }))
      continue;  // named only by rows refused now
    toCreate.push_back(name);
  }
  if (!toCreate.empty()) {
    IdCounter counter(settings, "UltimoGruppo");
    long long first = 0;
    // The ids are consecutive from first, given the table's highest ID_GRUPPO: 3 groups with first
    // 41 get 41, 42 and 43.
    CM_RETURN_IF_ERROR(counter.IssueRange(static_cast<long long>(gruppi.HighestValue("ID_GRUPPO")),
                                          static_cast<long long>(toCreate.size()), &first));
    std::vector<std::string> recs;
    for (size_t i = 0; i < toCreate.size(); ++i) {
      std::string rec = gt.BlankRecord();
      CM_RETURN_IF_ERROR(EncodeField(*gid, Value(first + static_cast<long long>(i)), rec.data()));
      CM_RETURN_IF_ERROR(EncodeField(*gname, Value(toCreate[i]), rec.data()));
      recs.push_back(std::move(rec));
    }
    uint32_t firstRec = 0;
    CM_RETURN_IF_ERROR(gt.AppendRecords(recs, &firstRec));
    // The new groups join groupIds so that groupOf finds them.
    for (size_t i = 0; i < toCreate.size(); ++i)
      groupIds.emplace(NameKey(Utf8ToCp1252(toCreate[i])), first + static_cast<long long>(i));
    outcome->groupsCreated = static_cast<int>(toCreate.size());
  }
  // Returns 0 for an unknown name, the same value a row without a group stores.
  auto groupOf = [&](const std::string& name) {
    auto it = groupIds.find(NameKey(Utf8ToCp1252(name)));
    return it == groupIds.end() ? 0LL : it->second;
  };

  // ---- the changes, all or none
  std::vector<Dataset::RecordChange> changes;
  // Update rows carry only their changed fields, plus ID_GRUPPO when the group changes.
  for (const ImportRow* row : rows) {
    if (row->action != ImportRow::Action::kUpdate) continue;
    Dataset::RecordChange c;
    c.recno = row->recno;
    for (const auto& [field, value] : row->values) c.changes.emplace_back(field, Value(value));
    if (!row->group.empty()) c.changes.emplace_back("ID_GRUPPO", Value(groupOf(row->group)));
    changes.push_back(std::move(c));
  }
  if (!changes.empty()) {
    CM_RETURN_IF_ERROR(atleti.ReplaceRecords(changes));
    outcome->changed = static_cast<int>(changes.size());
  }

  // ---- the new athletes, in one append
  std::vector<const ImportRow*> adds;
  for (const ImportRow* row : rows)
    if (row->action == ImportRow::Action::kAdd) adds.push_back(row);
  // With no adds the import is done, and outcome->added stays 0.
  if (adds.empty()) return Status::OK();
  std::vector<std::string> recs;
  recs.reserve(adds.size());
  std::string blank = at.BlankRecord();
  for (const ImportRow* row : adds) {
    std::string rec = blank;
    for (const auto& [field, value] : row->values) {
      const Field* f = at.FindField(field);
      if (!f) return Status::Corruption("Atleti senza il campo " + field);
      CM_RETURN_IF_ERROR(EncodeField(*f, Value(value), rec.data()));
    }
    // ID_GRUPPO is always set, 0 when the row names no group.
    CM_RETURN_IF_ERROR(EncodeField(*groupField, Value(row->group.empty() ? 0LL : groupOf(row->group)), rec.data()));
    // IDONEITA, when the table has it, starts false for every new athlete.
    if (const Field* f = at.FindField("IDONEITA")) CM_RETURN_IF_ERROR(EncodeField(*f, Value(false), rec.data()));
    recs.push_back(std::move(rec));
  }
  IdCounter counter(settings, "UltimoAtleta");
  long long first = 0;
  // IDs are issued only after every record has been encoded, so an encoding error issues none; the
  // new athletes get first, first+1 and so on, in row order.
  CM_RETURN_IF_ERROR(counter.IssueRange(static_cast<long long>(atleti.HighestValue("ID_ATLETA")),
                                        static_cast<long long>(recs.size()), &first));
  for (size_t i = 0; i < recs.size(); ++i)
    CM_RETURN_IF_ERROR(EncodeField(*idField, Value(first + static_cast<long long>(i)), recs[i].data()));
  uint32_t firstRec = 0;
  CM_RETURN_IF_ERROR(at.AppendRecords(recs, &firstRec));
  outcome->added = static_cast<int>(recs.size());
  return Status::OK();
}

}  // namespace cm
