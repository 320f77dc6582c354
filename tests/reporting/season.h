#pragma once
// A small season built in code in a fresh program folder: every table of the
// archive in its exact structure (from archive/schemas.h), three groups,
// eight athletes, a trophy with two races, registrations, the arrivals of
// the first race, the standings and prize tables as the trophy and prize
// windows leave them, the report templates of resources/Reports, pictures
// and a rules document.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/value.h"
#include "tests/archive/testutil.h"

namespace cm::test {

using Fields = std::vector<std::pair<std::string, Value>>;

// Appends one record with the given fields; fails the test when it cannot.
void Put(Dataset& ds, const Fields& fields);

class Season {
 public:
  // Creates the folder with Archivi/ (every table empty), Reports/ (the
  // program's templates), Percorsi/ and Regolamenti/.
  Season();

  const std::string& dir() const { return m_dir.path(); }
  std::string Archivi(const std::string& file) const { return m_dir / ("Archivi/" + file); }
  Archive& archive() { return m_archive; }

  // Appends records to the named table (e.g. "Gruppi").
  void Add(const std::string& table, const std::vector<Fields>& records);

  // The whole season: groups, athletes, trophy, races, registrations,
  // arrivals, standings, prize summary, pictures, the rules of race 1.
  void FillAll();

  // What FillAll wrote that tests look for.
  static constexpr const char* kRace1 = "Corsa dei Colli";
  static constexpr const char* kRace2 = "Giro del Lago";
  static constexpr const char* kTrophy = "Trofeo Colli Veronesi";
  static constexpr const char* kRulesSentence = "Partenza da Piazza Bra alle ore 9:30";
  std::string rulesFile;    // Regolamenti/1.rtf, absolute
  std::string picture;      // Percorsi/sponsor.png, absolute
  std::string missingPicture;  // a path in Percorsi/ that does not exist

 private:
  TempDir m_dir;
  Archive m_archive;
};

}  // namespace cm::test
