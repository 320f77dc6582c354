#pragma once
// What the live results pages show, read from the archive through views of
// their own: the races of the day, a race's order of arrival and a trophy's
// general standings, and the JSON the pages poll.
//
// Only public facts about a finish leave here: position, name, group,
// category, bib, arrival time, elapsed time and points. E-mail addresses,
// fiscal codes, birth years, wristband codes and notes are never read into
// these structures, so no page can show them.
//
// Every record is read as it is on the disk when a feed is built: the
// arrivals another process appended since are taken in, a deleted one is
// left out, and a position corrected in the finish-entry window counts at
// once (rows are ordered by the positions read now, not by the keys the
// views built when they were opened).

#include <QByteArray>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/date.h"
#include "archive/status.h"
#include "registry/categoryname.h"
#include "trophies/ranking.h"

namespace cm::live {

struct RaceSummary {
  long long idGara = 0;
  std::string nome;
  std::string localita;
  Date data;
  std::string oraPartenza;  // ORA_PART, "HH:MM:SS"
  long long idTrofeo = 0;
  std::string trofeo;
  uint32_t arrivi = 0;  // live arrivals recorded so far
  bool operator==(const RaceSummary&) const = default;
};

struct FeedArrival {
  long long posizione = 0;       // ORD_ARRIVO
  long long posizioneSesso = 0;  // ORD_ARR_U for a man, ORD_ARR_D for a woman (0: not ranked)
  std::string nome;              // NOME_ATLET
  std::string sesso;
  std::string categoria;  // sex and category code, as the placing mail writes it ("M40")
  std::string gruppo;     // NOME_GRUPP of the athlete's group, "" without one
  std::string pettorale;
  std::string ora;    // ORA_END
  std::string tempo;  // ORA_END - ORA_START as "H:MM:SS"; "" when the start is not set or after the end
  bool iscritto = false;
  long long punti = 0;  // PUNTEGGIO; meaningless (the -9999 marker) unless iscritto
  bool operator==(const FeedArrival&) const = default;
};

struct RaceFeed {
  RaceSummary gara;
  std::vector<FeedArrival> arrivi;  // the order of the finish-entry window's list
};

struct StandingRow {
  int posizione = 0;  // equal totals share one (1, 2, 2, 4); 0: short of the trophy's minimum of races
  long long idAtleta = 0;
  std::string nome;       // from the athlete's first qualifying record
  std::string categoria;  // the category's name (registry/categoryname.h) under that record's race
  std::string gruppo;
  long long punti = 0;  // the points that count over the races of the trophy
  int gare = 0;         // races run
  int contate = 0;      // results that count (all of them unless the trophy counts the best N)
  bool operator==(const StandingRow&) const = default;
};

struct ClubRow {
  int posizione = 0;  // equal totals share one
  std::string nome;
  int atleti = 0;  // athletes whose points counted
  int gare = 0;    // races in which the club scored
  long long punti = 0;
  bool operator==(const ClubRow&) const = default;
};

// The general standings of a trophy as the window "Trofei" shows them:
// registered finishers only, one row per athlete with the points that count
// under the trophy's rules (trophies/ranking.h), highest total first and,
// between equal totals, the higher ID_ATLETA first; athletes short of the
// minimum of races after the ranked. The clubs' standings beside them.
struct StandingsFeed {
  long long idTrofeo = 0;
  std::string trofeo;
  std::vector<StandingRow> uomini;
  std::vector<StandingRow> donne;
  std::vector<ClubRow> gruppi;
  std::string nota;  // the tie rule and the trophy's rules, as the prints' foot says them
};

// "H:MM:SS" from start to end ("HH:MM:SS" each); "" when either is not a
// time, the start is 00:00:00 (not set) or the end comes before the start.
std::string ElapsedTime(const std::string& start, const std::string& end);

// Views of the archive's tables for the feeds. Not thread-safe: one owner
// (the server's thread) uses it.
class FeedSource {
 public:
  // archiveDir: the folder Archivi; settingsPath: Corrimeta.Ini, where the
  // trophies' rules are (empty: every trophy as it always was).
  // REQUIRES: archive outlives the source.
  FeedSource(Archive& archive, const std::string& archiveDir, std::string settingsPath = {});

  // Opens the views (shared) unless they are open. A table that cannot be
  // opened is named in the status; the views already opened stay open.
  Status Open();
  bool IsOpen() const;

  // The races dated today, and the race alsoRace (0: none) whatever its
  // date, in ID_GARA order.
  std::vector<RaceSummary> RacesOfDay(const Date& today, long long alsoRace);
  // NotFound when no race has that identifier.
  Status Race(long long idGara, RaceFeed* out);
  // NotFound when no trophy and no race's arrival carries that identifier.
  Status Standings(long long idTrofeo, StandingsFeed* out);

 private:
  RaceSummary Summary();  // of m_gare's current record
  std::string GroupName(long long idGruppo);
  // The brackets of race idGara as ElencoGare has them now (none when unknown).
  const BracketNames* Brackets(long long idGara);
  void AddStandings(long long idTrofeo, const std::string& sesso, const TrophyRules& rules,
                    std::vector<StandingRow>* rows, std::vector<ClubResult>* clubResults);

  std::string m_settingsPath;
  std::map<long long, BracketNames> m_brackets;  // of one feed being built

  Dataset m_gare;          // ElencoGare: ID_GARA
  Dataset m_arrivi;        // Arrivi: STR(ID_GARA)+STR(ORD_ARRIVO), as the finish-entry list
  Dataset m_arriviTrofeo;  // Arrivi: STR(ID_TROFEO)+STR(ID_ATLETA)
  Dataset m_gruppi;        // Gruppi: ID_GRUPPO
  Dataset m_trofei;        // Trofei: ID_TROFEO
};

// The JSON of the pages (UTF-8, compact). Numbers are JSON numbers, texts
// JSON strings: the page puts them in as text, never as markup.
// featured: the race the finish-entry window has chosen (0: none), told as
// "inEvidenza" when it is among races (0 otherwise): the finish area's big
// screen opens on it.
QByteArray RacesJson(const std::vector<RaceSummary>& races, const Date& today, long long featured = 0);
QByteArray RaceJson(const RaceFeed& feed);
QByteArray StandingsJson(const StandingsFeed& feed);

}  // namespace cm::live
