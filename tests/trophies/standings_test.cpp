// The standings of a trophy on a small season built in code: who qualifies,
// the totals per athlete, the three orders and their ties, the work folder.

#include "trophies/standings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <tuple>

#include "seasonfixture.h"
#include "trophies/workfolder.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// (ID_ATLETA, NOME_ATLET, PUNTEGGIO, CATEGORIA) of every row a view shows, in order.
using Row = std::tuple<long long, std::string, long long, std::string>;
std::vector<Row> Rows(Dataset& ds) {
  std::vector<Row> out;
  for (const auto& v : ds.Values({"ID_ATLETA", "NOME_ATLET", "PUNTEGGIO", "CATEGORIA"}))
    out.emplace_back(v[0].integer(), v[1].text(), v[2].integer(), v[3].text());
  return out;
}

class StandingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(work.status().ok()) << work.status().message();
    ASSERT_TRUE(work.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1", "GruppiTrofeo"}).ok());
    ASSERT_TRUE(classificaU.Open().ok());
    ASSERT_TRUE(classificaD.Open().ok());
    ASSERT_TRUE(clubs.Open().ok());
  }

  // Trophy 7: races 1 and 2; trophy 8: race 3.
  void AddSeason() {
    using A = test::ArrivalRow;
    season.AddArrival(A{1, 7, 10, "ROSSI MARIO", "M", "40", 1, true, 50});
    season.AddArrival(A{1, 7, 20, "BIANCHI LUCA", "M", "40", 2, true, 47});
    season.AddArrival(A{1, 7, 40, "NERI ANNA", "F", "35", 3, true, 100});
    season.AddArrival(A{1, 7, 30, "VERDI PAOLO", "M", "45", 4, false, -9999});  // not paid
    season.AddArrival(A{1, 7, 50, "BIANCHI LUCA", "M", "50", 5, true, 47});   // namesake, later record
    season.AddArrival(A{2, 7, 20, "BIANCHI LUCA", "M", "45", 1, true, 50});   // his second race
    season.AddArrival(A{2, 7, 10, "ROSSI MARIO", "M", "40", 2, true, 47});
    season.AddArrival(A{2, 7, 60, "GIALLI SARA", "F", "", 3, true, 100});
    season.AddArrival(A{2, 7, 40, "NERI ANNA", "F", "35", 4, true, 98});
    season.AddArrival(A{3, 8, 10, "ROSSI MARIO", "M", "40", 1, true, 60});     // another trophy
    const uint32_t gone = season.AddArrival(A{2, 7, 70, "CANCELLATO", "M", "40", 9, true, 500});
    season.DeleteArrival(gone);
  }

  Status Build(long long trofeo, const TrophyRules& rules = {}, const StandingsNames* names = nullptr) {
    Status st = BuildStandings(classificaU, generaleU, season.Table("Arrivi"), "M", trofeo, rules, names);
    if (st.ok()) st = BuildStandings(classificaD, generaleD, season.Table("Arrivi"), "F", trofeo, rules, names);
    if (st.ok()) st = BuildClubStandings(clubs, classificaU, classificaD, rules, names);
    return st;
  }

  // Race 1 with brackets named by the organiser, race 2 with the 40s
  // unnamed; two clubs.
  StandingsNames Names() {
    StandingsNames n;
    n.races = {{1, "Prima"}, {2, "Seconda"}};
    BracketNames first;
    first.bounds.men = {35, 40, 45, 50, 0, 0, 0, 0};
    first.bounds.women = {35, 40, 0, 0, 0, 0, 0, 0};
    first.men = {"SM35", "SM40", "SM45", "SM50", "", "", "", ""};
    first.women = {"SF35", "SF40", "", "", "", "", "", ""};
    BracketNames second = first;
    second.men[1] = "";
    n.brackets = {{1, first}, {2, second}};
    n.clubs = {{1, "Atletica Colli"}, {2, "Runners Lago"}};
    return n;
  }

  void SetClub(uint32_t recno, long long club) {
    Dataset ds(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(recno).ok());
    ASSERT_TRUE(ds.Replace({{"ID_GRUPPO", Value(club)}}).ok());
  }

  test::SeasonFolder season;
  WorkFolder work;
  Dataset classificaU{work.archive(), work.TablePath("ClassificaU"), OpenMode::kExclusive};
  Dataset classificaD{work.archive(), work.TablePath("ClassificaD"), OpenMode::kExclusive};
  Dataset generaleU{work.archive(), work.TablePath("tempU1"), OpenMode::kExclusive};
  Dataset generaleD{work.archive(), work.TablePath("tempD1"), OpenMode::kExclusive};
  Dataset clubs{work.archive(), work.TablePath("GruppiTrofeo"), OpenMode::kExclusive};
};

// The text of fields of every row a view shows, "|" between them.
std::vector<std::string> Texts(Dataset& ds, const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const auto& row : ds.Values(fields)) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      if (i) line += "|";
      const Value& v = row[i];
      line += v.type() == Value::Type::kText      ? v.text()
              : v.type() == Value::Type::kLogical ? (v.logical() ? "T" : "F")
                                                  : std::to_string(v.integer());
    }
    out.push_back(line);
  }
  return out;
}

TEST_F(StandingsTest, TotalsPerAthleteWithTheTieRulesMenAndWomenApart) {
  AddSeason();
  ASSERT_TRUE(Build(7).ok());

  // General: one row per athlete, by total; 10 and 20 both have 97 and the
  // higher identifier comes first; 20's fields come from his earlier record
  // (category 40, not the 45 of his second race). The unpaid finisher, the
  // other trophy's race and the deleted record count for nobody.
  EXPECT_EQ(Rows(generaleU), (std::vector<Row>{{20, "BIANCHI LUCA", 97, "40"},
                                               {10, "ROSSI MARIO", 97, "40"},
                                               {50, "BIANCHI LUCA", 47, "50"}}));
  EXPECT_EQ(Rows(generaleD), (std::vector<Row>{{40, "NERI ANNA", 198, "35"}, {60, "GIALLI SARA", 100, ""}}));
  EXPECT_EQ(generaleU.OrderName(), "ORDINE");
  // Positions: the two level at 97 share the first.
  EXPECT_EQ(Texts(generaleU, {"POSIZIONE", "GARE", "CONTATE"}), (std::vector<std::string>{"1|2|2", "1|2|2", "3|1|1"}));

  // Race 1 by points: the two with 47, the later record first.
  ASSERT_TRUE(classificaU.SetOrder(StandingsOrder(false, false)).ok());
  ASSERT_TRUE(classificaU.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(1))).ok());
  EXPECT_EQ(Rows(classificaU), (std::vector<Row>{{10, "ROSSI MARIO", 50, "40"},
                                                 {50, "BIANCHI LUCA", 47, "50"},
                                                 {20, "BIANCHI LUCA", 47, "40"}}));
  // By name: the namesakes in the record order of Arrivi.
  ASSERT_TRUE(classificaU.SetOrder(StandingsOrder(false, true)).ok());
  EXPECT_EQ(Rows(classificaU), (std::vector<Row>{{20, "BIANCHI LUCA", 47, "40"},
                                                 {50, "BIANCHI LUCA", 47, "50"},
                                                 {10, "ROSSI MARIO", 50, "40"}}));
  // Without a race filter: every qualifying record of the trophy.
  classificaU.ClearFilter();
  EXPECT_EQ(classificaU.Count(), 5u);
  EXPECT_EQ(classificaD.Count(), 3u);
  // The general view is always by points.
  EXPECT_EQ(StandingsOrder(true, true), "PUNTEGGIO");
}

TEST_F(StandingsTest, WhatPeopleReadPositionsCategoryNamesClubsAndPrizes) {
  AddSeason();
  SetClub(1, 1);  // ROSSI's first race for Atletica Colli
  SetClub(7, 2);  // and his second for Runners Lago
  SetClub(2, 1);  // BIANCHI LUCA (20)
  {
    Dataset ds(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(6).ok());
    ASSERT_TRUE(ds.Replace({{"PREMIO", Value(std::string("1 A_U+1 M45"))}}).ok());
  }
  const StandingsNames names = Names();
  ASSERT_TRUE(Build(7, {}, &names).ok());
  // Race 1 by points: positions with ties, the category's name from the
  // race's brackets, the club, the prize as people read it.
  ASSERT_TRUE(classificaU.SetOrder(StandingsOrder(false, false)).ok());
  ASSERT_TRUE(classificaU.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(1))).ok());
  EXPECT_EQ(Texts(classificaU, {"POSIZIONE", "NOME_ATLET", "CAT_NOME", "NOME_GRUPP", "CONTA"}),
            (std::vector<std::string>{"1|ROSSI MARIO|SM40|Atletica Colli|T", "2|BIANCHI LUCA|SM50||T",
                                      "2|BIANCHI LUCA|SM40|Atletica Colli|T"}));
  // Race 2: the 40s have no name there; the general naming says "M40".
  ASSERT_TRUE(classificaU.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(2))).ok());
  EXPECT_EQ(Texts(classificaU, {"POSIZIONE", "NOME_ATLET", "CAT_NOME", "NOME_GRUPP", "PREMIO_T"}),
            (std::vector<std::string>{"1|BIANCHI LUCA|SM45||1° assoluto uomini, 1° M45", "2|ROSSI MARIO|M40|Runners Lago|"}));
  // Women: the blank category reads as the sex alone.
  EXPECT_EQ(Texts(generaleD, {"POSIZIONE", "NOME_ATLET", "CAT_NOME"}),
            (std::vector<std::string>{"1|NERI ANNA|SF35", "2|GIALLI SARA|F"}));
  // The clubs: ROSSI's points go to the club he ran each race for.
  EXPECT_EQ(Texts(clubs, {"POSIZIONE", "NOME_GRUPP", "ATLETI", "GARE", "PUNTEGGIO"}),
            (std::vector<std::string>{"1|Atletica Colli|2|1|97", "2|Runners Lago|1|1|47"}));
}

TEST_F(StandingsTest, TheTrophysRulesBestResultsMinimumRacesAndTheClubsBestK) {
  AddSeason();
  season.AddArrival(test::ArrivalRow{2, 7, 50, "BIANCHI LUCA", "M", "50", 6, true, 44});  // 50's second race
  for (uint32_t r : {1u, 2u, 5u, 7u}) SetClub(r, 1);  // race 1: 10, 20, 50; race 2: 10
  const StandingsNames names = Names();
  // Best result only, at least two races, the club's best athlete of each race.
  ASSERT_TRUE(Build(7, {1, 2, 1}, &names).ok());
  // 20: 47 and 50 -> 50; 10: 50 and 47 -> 50; 50: 47 and 44 -> 47. Levels
  // share the first place; the discarded results named with their race.
  EXPECT_EQ(Texts(generaleU, {"POSIZIONE", "ID_ATLETA", "PUNTEGGIO", "GARE", "CONTATE", "SCARTI"}),
            (std::vector<std::string>{"1|20|50|2|1|47 (Prima)", "1|10|50|2|1|47 (Seconda)",
                                      "3|50|47|2|1|44 (Seconda)"}));
  // A woman with one race is listed after the ranked ones, without a position.
  EXPECT_EQ(Texts(generaleD, {"POSIZIONE", "NOME_ATLET", "PUNTEGGIO", "GARE"}),
            (std::vector<std::string>{"1|NERI ANNA|100|2", "0|GIALLI SARA|100|1"}));
  // The race tables mark the result that does not count.
  ASSERT_TRUE(classificaU.SetOrder("ID_ATLETA").ok());
  ASSERT_TRUE(classificaU.SetFilter(Expr::Compare("ID_ATLETA", Expr::Op::kEq, Value(10))).ok());
  EXPECT_EQ(Texts(classificaU, {"ID_GARA", "CONTA"}), (std::vector<std::string>{"1|T", "2|F"}));
  // Club 1, best one per race: race 1 ROSSI 50, race 2 ROSSI 47.
  EXPECT_EQ(Texts(clubs, {"POSIZIONE", "NOME_GRUPP", "ATLETI", "GARE", "PUNTEGGIO"}),
            (std::vector<std::string>{"1|Atletica Colli|1|2|97"}));
  // Without rules the same season totals everything.
  ASSERT_TRUE(Build(7, {}, &names).ok());
  EXPECT_EQ(Texts(generaleU, {"POSIZIONE", "ID_ATLETA", "PUNTEGGIO", "SCARTI"}),
            (std::vector<std::string>{"1|20|97|", "1|10|97|", "3|50|91|"}));
  EXPECT_EQ(Texts(clubs, {"NOME_GRUPP", "ATLETI", "PUNTEGGIO"}), (std::vector<std::string>{"Atletica Colli|3|191"}));
}

TEST_F(StandingsTest, EachComputationStartsFromScratch) {
  AddSeason();
  ASSERT_TRUE(Build(7).ok());
  ASSERT_TRUE(classificaU.SetFilter(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(2))).ok());
  ASSERT_TRUE(Build(8).ok());
  // The filter went with the old content.
  EXPECT_EQ(classificaU.filter(), nullptr);
  EXPECT_EQ(Rows(generaleU), (std::vector<Row>{{10, "ROSSI MARIO", 60, "40"}}));
  EXPECT_EQ(classificaU.Count(), 1u);
  EXPECT_EQ(generaleD.Count(), 0u);
  // A trophy nobody finished: empty tables, still open.
  ASSERT_TRUE(Build(99).ok());
  EXPECT_TRUE(generaleU.IsOpen());
  EXPECT_EQ(generaleU.Count(), 0u);
  EXPECT_EQ(classificaU.Count(), 0u);
  // No trophy chosen: nothing, whatever Arrivi holds.
  ASSERT_TRUE(Build(7).ok());
  ASSERT_TRUE(ClearStandings(classificaU, generaleU).ok());
  EXPECT_EQ(classificaU.Count(), 0u);
  EXPECT_EQ(generaleU.Count(), 0u);
  EXPECT_TRUE(classificaU.SetOrder("NOME_ATLETA").ok());
  // A result recorded meanwhile is in the next computation.
  season.AddArrival(test::ArrivalRow{3, 8, 80, "ZETA", "M", "", 2, true, 58});
  ASSERT_TRUE(Build(8).ok());
  EXPECT_EQ(generaleU.Count(), 2u);
}

TEST_F(StandingsTest, WorkFolderIsNewPerInstanceAndGoesAway) {
  WorkFolder other;
  ASSERT_TRUE(other.status().ok());
  EXPECT_NE(other.path(), work.path());
  // (Windows gives the temporary folder with a separator at its end.)
  EXPECT_EQ((fs::path(other.path()).parent_path() / "").lexically_normal(),
            (fs::temp_directory_path() / "").lexically_normal());
  EXPECT_EQ(fs::path(other.TablePath("tempU1")).filename(), "tempU1.dbf");
  EXPECT_EQ(fs::path(other.TablePath("ClassificaU")).filename(), "ClassificaU.dbf");
#ifndef _WIN32
  // Readable by this user only (Windows keeps a profile's temporary folder to its user by itself).
  EXPECT_EQ(fs::status(other.path()).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
#endif
  std::string kept;
  {
    WorkFolder gone;
    kept = gone.path();
    ASSERT_TRUE(gone.CreateTables({"Riepilogo"}).ok());
    EXPECT_TRUE(fs::exists(gone.TablePath("Riepilogo")));
    EXPECT_TRUE(gone.CreateTables({"NonEsiste"}).IsNotFound());
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST_F(StandingsTest, TheArchiveWorkTablesAreLeftAsInstalled) {
  AddSeason();
  const std::string before = test::ReadFile(season.Table("ClassificaU")) + test::ReadFile(season.Table("tempU1"));
  // Another view holding the installed table exclusively changes nothing here.
  Dataset installed(season.archive, season.Table("ClassificaU"), OpenMode::kExclusive);
  ASSERT_TRUE(installed.Open().ok());
  ASSERT_TRUE(Build(7).ok());
  EXPECT_EQ(generaleU.Count(), 3u);
  EXPECT_EQ(test::ReadFile(season.Table("ClassificaU")) + test::ReadFile(season.Table("tempU1")), before);
}

TEST(StandingsTexts, TheWordTrofeoIsSaidOnce) {
  struct Case {
    const char* name;
    const char* title;
  } cases[] = {
      {"Coppa Colli", "Trofeo Coppa Colli"},
      {" Trofeo delle Colline 2026 ", "Trofeo delle Colline 2026"},
      {"TROFEO DEI LAGHI", "TROFEO DEI LAGHI"},
      {"trofeo", "trofeo"},
      {"Trofeone del Garda", "Trofeo Trofeone del Garda"},
      {"", "Trofeo "},
  };
  for (const Case& c : cases) EXPECT_EQ(TrophyTitle(c.name), c.title) << c.name;
  EXPECT_EQ(MenCaption("Trofeo delle Colline 2026", true, ""), "'Trofeo delle Colline 2026' - Classifica generale Uomini");
  EXPECT_EQ(WomenCaption("Trofeo delle Colline", false, "Giro"), "'Trofeo delle Colline' - Classifica Donne Giro");
}

TEST(StandingsTexts, TheNoteSaysTheTieRuleAndTheTrophysRules) {
  EXPECT_EQ(StandingsRulesNote({}), "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4).");
  EXPECT_EQ(StandingsRulesNote({3, 2, 0}),
            "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4). Contano i migliori 3 risultati di "
            "ogni atleta. In classifica chi ha corso almeno 2 gare.");
}

TEST(StandingsTexts, CaptionsFilesAndMail) {
  EXPECT_EQ(MenCaption(" Coppa Colli ", false, " Giro del Lago "), "'Trofeo Coppa Colli' - Classifica Uomini Giro del Lago");
  EXPECT_EQ(WomenCaption("Coppa Colli", false, ""), "'Trofeo Coppa Colli' - Classifica Donne ");
  EXPECT_EQ(MenCaption("Coppa Colli", true, "Giro"), "'Trofeo Coppa Colli' - Classifica generale Uomini");
  EXPECT_EQ(WomenCaption("Coppa Colli", true, "Giro"), "'Trofeo Coppa Colli' - Classifica generale Donne");
  const PrintCopy gen = GeneralStandingsCopy(7, " Coppa Colli ");
  EXPECT_EQ(gen.pdfTitle, "Classifica generale");
  EXPECT_EQ(gen.pdfSubject, "Coppa Colli");
  EXPECT_EQ(gen.pdfFile, "PDF\\Classifiche\\ClassificaGen7.pdf");
  const PrintCopy race = RaceStandingsCopy(12, "Coppa Colli");
  EXPECT_EQ(race.pdfTitle, "Classifica gara");
  EXPECT_EQ(race.pdfFile, "PDF\\Classifiche\\ClassificaGara12.pdf");
  EXPECT_EQ(StandingsMailSubject(" Coppa Colli ", Date{2026, 5, 17}), "Coppa Colli - Classifica al 17-05-2026");
  EXPECT_EQ(StandingsMailBody("Coppa Colli", Date{2026, 5, 17}), "Coppa Colli - Classifica al 17-05-2026\n\n");
}

}  // namespace
}  // namespace cm
