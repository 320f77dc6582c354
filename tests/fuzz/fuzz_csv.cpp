// Reads arbitrary bytes as a CSV file of athletes to import: the reader
// gives UTF-8 fields on lines that only go forward, and planning an import
// of them against a small archive never fails on what the file holds.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/env.h"
#include "archive/schemas.h"
#include "exporting/csv.h"
#include "registry/athleteimport.h"

namespace {

// Checks only the shape of UTF-8: the lead byte gives the length from its top bits, and each
// following byte must be of the form 10xxxxxx. For example 0xC3 has c >> 5 == 6, so "\xC3\xA8" is
// one 2-byte character, while a lone 0xA8 matches no lead pattern and fails.
bool ValidUtf8(const std::string& s) {
  // Every field is the result of decoding: well-formed, or a bug.
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    // A sequence cut off by the end of the string fails as well.
    if (len == 0 || i + len > s.size()) return false;
    for (int k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    i += len;
  }
  return true;
}

// A folder holding Atleti and Gruppi tables, each with one record, so the import plan has an
// existing athlete and group to compare the file's rows against.
struct Archive {
  Archive() {
    // The folder is named after the process id, so fuzzer processes running side by side each get
    // their own tables.
    dir = (std::filesystem::temp_directory_path() / ("fuzz-csv-" + std::to_string(cm::CurrentProcessId()))).string();
    std::filesystem::create_directories(dir);
    for (const char* t : {"Atleti", "Gruppi"}) archive.CreateTable(dir + "/" + t + ".dbf", cm::FindSchema(t)->fields);
    atleti = std::make_unique<cm::Dataset>(archive, dir + "/Atleti.dbf");
    gruppi = std::make_unique<cm::Dataset>(archive, dir + "/Gruppi.dbf");
    atleti->Open();
    gruppi->Open();
    atleti->Append();
    atleti->Set("ID_ATLETA", cm::Value(3));
    atleti->Set("NOMINATIVO", cm::Value("Rossi Mario"));
    atleti->Set("ANNO_NASC", cm::Value("1980"));
    atleti->Set("CF", cm::Value("RSSMRA80A01H199Z"));
    atleti->Set("PETTORALE", cm::Value("7"));
    atleti->Post();
    gruppi->Append();
    gruppi->Set("ID_GRUPPO", cm::Value(2));
    gruppi->Set("NOME_GRUPP", cm::Value("Podisti"));
    gruppi->Post();
  }
  std::string dir;
  cm::Archive archive;
  std::unique_ptr<cm::Dataset> atleti, gruppi;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Built on the first input and kept for all the inputs that follow.
  static Archive* a = new Archive();
  static cm::Settings settings(a->dir + "/Corrimeta.Ini");
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const cm::csv::Document doc = cm::csv::Read(bytes);
  int line = 0;
  for (const auto& r : doc.records) {
    // Record lines must strictly increase, and no record may come out without fields.
    if (r.line <= line || r.fields.empty()) __builtin_trap();
    line = r.line;
    for (const auto& f : r.fields)
      if (!ValidUtf8(f)) __builtin_trap();
  }
  const cm::ImportFile file = cm::ParseImportFile(bytes);
  // Files the importer refuses are a normal outcome, not a failure.
  if (!file.problem.empty()) return 0;
  cm::ImportMapping mapping = cm::GuessMapping(file.headers, settings);
  // When no header is recognised as the name column, the first columns are mapped in order, so
  // that planning still runs over the data.
  if (mapping[cm::ImportField::kNominativo] < 0)
    for (int k = 0; k < cm::kImportFields && k < int(file.headers.size()); ++k) mapping.column[k] = k;
  cm::ImportPlan plan;
  if (!cm::PlanImport(file, mapping, *a->atleti, *a->gruppi, cm::DefaultCategoryBounds(), 2026, &plan).ok())
    __builtin_trap();
  // Each planned row must fall under exactly one of the four counts, and there is one plan row for
  // every CSV record except the header.
  if (plan.added + plan.changed + plan.unchanged + plan.refused != int(plan.rows.size()) ||
      plan.rows.size() + 1 != doc.records.size())
    __builtin_trap();
  return 0;
}
