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
//                              ID_ATLETA first (tempU1 is written in
//                              ascending ID_ATLETA)

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/expr.h"
#include "common/printcopy.h"

namespace cm {

// The tags of ClassificaU / ClassificaD, rebuilt at each computation:
// ID_ATLETA, PUNTEGGIO (descending) and NOME_ATLETA (key NOME_ATLET).
const std::vector<TagSpec>& ClassificaTags();
// The tag of tempU1 / tempD1: PUNTEGGIO, descending.
const TagSpec& GeneraleTag();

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

// One sex's standings of trophy idTrofeo.
//   classifica  a view of ClassificaU / ClassificaD opened exclusively: it
//               is emptied, its filter cleared, filled with a copy of every
//               qualifying record of the table file arriviPath (Arrivi as it
//               is on disk now, in record order, deleted records left out)
//               and given its tags; on return its order is ID_ATLETA.
//   generale    a view of tempU1 / tempD1 (closed here if open): the file is
//               written anew from classifica, one record per athlete in
//               ascending ID_ATLETA carrying the athlete's first qualifying
//               record with PUNTEGGIO replaced by the sum of his points, and
//               opened again exclusively, ordered by the total descending.
// On failure the tables may be partly built and the status says why.
Status BuildStandings(Dataset& classifica, Dataset& generale, const std::string& arriviPath, std::string_view sesso,
                      long long idTrofeo);

// The same tables when no trophy is chosen: both empty, with their tags.
Status ClearStandings(Dataset& classifica, Dataset& generale);

// The tag ClassificaU / ClassificaD is shown in: by points in the general
// view, else by name or by points as "Ordina" says.
std::string StandingsOrder(bool general, bool byName);

// The captions of the two standings groups for the trophy named trofeo
// and the race named gara (both trimmed here); general or race standings.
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
