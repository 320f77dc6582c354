#pragma once
// The standings of a trophy: the qualifying finish records of one sex
// copied into the work table ClassificaU (men) or ClassificaD (women), and
// the general standings tempU1 / tempD1 with one record per athlete and the
// total of his points over every race of the trophy. What the window
// "Trofei" shows and prints; standard C++ over the table engine.
//
// Orders and their ties (the engine breaks ties by record number, and a
// descending order is the exact reverse of the ascending one):
//   race standings by name     NOME_ATLET ascending; equal names in the
//                              record order of Arrivi (the copies are
//                              appended in that order)
//   race standings by points   PUNTEGGIO descending; equal points: the
//                              later record of Arrivi first
//   general standings          total descending; equal totals: the higher
//                              ID_ATLETA first; athletes short of the
//                              trophy's minimum of races after the ranked
//                              ones (tag ORDINE over the order RankAthletes
//                              gives, trophies/ranking.h)
//
// Beside the copies, each computation writes what people read: positions
// with ties (1, 2, 2, 4), the category's name from the race's brackets, the
// club, the prize as a text, and in the general standings the races run,
// counted and discarded under the trophy's rules (TrophyRules). A third
// table, GruppiTrofeo, holds the clubs' standings of the trophy.

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/expr.h"
#include "common/printcopy.h"
#include "registry/categoryname.h"
#include "trophies/ranking.h"

namespace cm {

// The fields the standings' work tables carry beyond those of Arrivi:
//   POSIZIONE   race tables: the position in its race by points, ties
//               sharing; general tables: the position in the standings
//               (blank for an athlete short of the minimum of races)
//   CAT_NOME    the category's name (registry/categoryname.h) under the
//               brackets of the record's race
//   NOME_GRUPP  the club's name (Gruppi), empty without one
//   PREMIO_T    race tables: the prize as people read it (ReadablePrize)
//   CONTA       race tables: the result counts in the general total
//   GARE        general tables: races run
//   CONTATE     general tables: results counted in the total
//   SCARTI      general tables: the discarded results, "45 (Seconda)"
//   ORDINE      general tables: the row's place (1, 2, ...), their order
const std::vector<FieldDef>& StandingsFields();
// The clubs' standings (GruppiTrofeo), one record per club in standings
// order: POSIZIONE, ID_GRUPPO, NOME_GRUPP, ATLETI, GARE, PUNTEGGIO.
const std::vector<FieldDef>& ClubStandingsFields();

// The trophy's rules as the prints read them (RegoleTrofeo, one record):
// MIGLIORI, MINIMO, PERGRUPPO (TrophyRules) and NOTA (StandingsRulesNote).
const std::vector<FieldDef>& RulesFields();
// Empties rules (a view of RegoleTrofeo opened exclusively) and writes the
// one record of the trophy's rules.
Status WriteRulesRecord(Dataset& rules, const TrophyRules& trophyRules);

// The tags of ClassificaU / ClassificaD, rebuilt at each computation:
// ID_ATLETA, PUNTEGGIO (descending) and NOME_ATLETA (key NOME_ATLET).
const std::vector<TagSpec>& ClassificaTags();
// The tag of tempU1 / tempD1: ORDINE, the standings' order.
const TagSpec& GeneraleTag();

// What the computation looks up by identifier: each race's brackets and
// name, each club's name.
struct StandingsNames {
  std::map<long long, BracketNames> brackets;  // by ID_GARA
  std::map<long long, std::string> races;      // NOME by ID_GARA, trimmed
  std::map<long long, std::string> clubs;      // NOME_GRUPP by ID_GRUPPO, trimmed
  const BracketNames* BracketsOf(long long idGara) const;
  std::string RaceName(long long idGara) const;
  std::string ClubName(long long idGruppo) const;
};
// Every club of Gruppi (gruppiPath) by identifier, names trimmed (the first
// record of an identifier).
Status ReadClubNames(Archive& archive, const std::string& gruppiPath, std::map<long long, std::string>* out);
// Reads every race of ElencoGare (garePath) and every club of Gruppi
// (gruppiPath) as they are now.
Status ReadStandingsNames(Archive& archive, const std::string& garePath, const std::string& gruppiPath,
                          StandingsNames* out);

// The finish records that count for trophy idTrofeo and sex sesso ("M" or
// "F"): ID_TROFEO = idTrofeo .AND. SESSO = sesso .AND. ISCRITTO = .T. (the
// trophy first: most records of the season fail there).
std::shared_ptr<const Expr> QualifyingArrivals(std::string_view sesso, long long idTrofeo);
// The same without the trophy: SESSO = sesso .AND. ISCRITTO = .T.
std::shared_ptr<const Expr> RegisteredFinishers(std::string_view sesso);
// An order of Arrivi by athlete within each trophy, so that a view scoped on
// a trophy (its identifier as the scope value) and filtered by
// RegisteredFinishers holds the qualifying records in ID_ATLETA order
// without walking the rest of the season.
TagSpec TrophyAthleteTag();

// One sex's standings of trophy idTrofeo under the trophy's rules; names
// null: categories named without race brackets, no club names.
//   classifica  a view of ClassificaU / ClassificaD opened exclusively: it
//               is emptied, its filter cleared, filled with a copy of every
//               qualifying record of the table file arriviPath (Arrivi as it
//               is on disk now, in record order, deleted records left out)
//               and given its tags; on return its order is ID_ATLETA.
//               The copies get the fields of StandingsFields that race
//               tables carry.
//   generale    a view of tempU1 / tempD1 (closed here if open): the file is
//               written anew from classifica, one record per athlete in
//               ascending ID_ATLETA carrying the athlete's first qualifying
//               record with PUNTEGGIO replaced by the points that count
//               (all of them unless rules.bestResults), and opened again
//               exclusively in the standings' order (GeneraleTag).
// REQUIRES: both tables have the fields of WorkTableFields (workfolder.h).
// On failure the tables may be partly built and the status says why.
Status BuildStandings(Dataset& classifica, Dataset& generale, const std::string& arriviPath, std::string_view sesso,
                      long long idTrofeo, const TrophyRules& rules = {}, const StandingsNames* names = nullptr);

// The same tables when no trophy is chosen: both empty, with their tags.
Status ClearStandings(Dataset& classifica, Dataset& generale);

// The clubs' standings of the trophy whose men's and women's race tables
// men and women hold (as BuildStandings left them): clubs, a view of
// GruppiTrofeo opened exclusively, emptied and filled in standings order
// (RankClubs, with rules.clubBest).
Status BuildClubStandings(Dataset& clubs, Dataset& men, Dataset& women, const TrophyRules& rules,
                          const StandingsNames* names);
// Empties the clubs' standings.
Status ClearClubStandings(Dataset& clubs);

// The trophy's name as captions and titles say it: "Trofeo <name>", or the
// name alone when it already begins with the word Trofeo (any letter case),
// so that nobody reads "Trofeo Trofeo delle Colline".
std::string TrophyTitle(std::string_view trofeo);

// The footer line of the standings' prints and the note under the lists:
// the tie rule, and the trophy's rules when it has any.
std::string StandingsRulesNote(const TrophyRules& rules);

// The clubs' standings' PDF copy: "Classifica gruppi", the trophy's name
// trimmed, "PDF\Classifiche\ClassificaGruppi<idTrofeo>.pdf".
PrintCopy ClubStandingsCopy(long long idTrofeo, std::string_view trofeo);

// The tag ClassificaU / ClassificaD is shown in: by points in the general
// view, else by name or by points as "Ordina" says.
std::string StandingsOrder(bool general, bool byName);

// The captions of the two standings groups for the trophy named trofeo
// and the race named gara (both trimmed here); general or race standings:
// "'Trofeo <name>' - Classifica ...", with the word Trofeo said once
// (TrophyTitle).
std::string MenCaption(std::string_view trofeo, bool general, std::string_view gara);
std::string WomenCaption(std::string_view trofeo, bool general, std::string_view gara);

// The general standings' PDF copy: "Classifica generale", the trophy's name
// trimmed, "PDF\Classifiche\ClassificaGen<idTrofeo>.pdf" (the chosen
// trophy's identifier, whether or not it has a race).
PrintCopy GeneralStandingsCopy(long long idTrofeo, std::string_view trofeo);
// The race standings' PDF copy: "Classifica gara", the trophy's name
// trimmed, "PDF\Classifiche\ClassificaGara<idGara>.pdf".
PrintCopy RaceStandingsCopy(long long idGara, std::string_view trofeo);

// The standings mail: "<trofeo trimmed> - Classifica al dd-mm-yyyy"; the
// body is the subject and two line feeds.
std::string StandingsMailSubject(std::string_view trofeo, const Date& today);
std::string StandingsMailBody(std::string_view trofeo, const Date& today);

}  // namespace cm
