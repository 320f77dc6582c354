// The live feeds over a program folder built in code: which rows, in which
// order, with which fields, what never leaves the archive, and the JSON.

#include "live/feed.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "tests/results/finishfolder.h"
#include "archive/settings.h"
#include "trophies/standings.h"

namespace cm::live {
namespace {

using test::FinishFolder;

// What must never reach a phone: every arrival of the fixture carries these.
constexpr const char* kEmail = "privato@example.test";
constexpr const char* kWristband = "BRC9988776";
constexpr const char* kNote = "nota-riservata";
constexpr const char* kFiscalCode = "RSSMRA80A01H501U";
constexpr const char* kBirthYear = "1971";

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddRace(10, "Giro del Lago");
    f.AddRace(11, "StraColle");
    f.Add("Gruppi", {{"ID_GRUPPO", Value(5)}, {"NOME_GRUPP", Value("Podistica Valdelsa")}});
    f.Add("Trofei", {{"ID_TROFEO", Value(3)}, {"TROFEO", Value("Trofeo dei Laghi")}});
    f.Add("Atleti", {{"ID_ATLETA", Value(1)}, {"NOMINATIVO", Value("Rossi Mario")}, {"CF", Value(kFiscalCode)},
                     {"ANNO_NASC", Value(kBirthYear)}, {"EMAIL", Value(kEmail)}, {"BRACCIALE", Value(kWristband)}});
  }

  // One arrival with every field the feed must leave out filled in.
  void Arrival(long long idGara, long long ord, long long ordU, long long ordD, long long idAtleta,
               const std::string& nome, const std::string& sesso, bool iscritto, long long punti,
               const std::string& end = "10:05:00", long long idGruppo = 0, long long idTrofeo = 3) {
    f.Add("Arrivi", {{"ID_GARA", Value(idGara)},
                     {"GARA", Value(idGara == 10 ? "Giro del Lago" : "StraColle")},
                     {"ID_TROFEO", Value(idTrofeo)},
                     {"TROFEO", Value("Trofeo dei Laghi")},
                     {"ID_ATLETA", Value(idAtleta)},
                     {"NOME_ATLET", Value(nome)},
                     {"SESSO", Value(sesso)},
                     {"CATEGORIA", Value("40")},
                     {"ID_GRUPPO", Value(idGruppo)},
                     {"EMAIL", Value(kEmail)},
                     {"PETTORALE", Value(std::to_string(100 + idAtleta))},
                     {"BRACCIALE", Value(kWristband)},
                     {"ORD_ARRIVO", Value(ord)},
                     {"ORD_ARR_U", Value(ordU)},
                     {"ORD_ARR_D", Value(ordD)},
                     {"ORA_START", Value("09:30:00")},
                     {"ORA_END", Value(end)},
                     {"ISCRITTO", Value(iscritto)},
                     {"PUNTEGGIO", Value(punti)},
                     {"NOTE", Value(kNote)}});
  }

  std::string ArchiveDir() const { return f.dir / "Archivi"; }

  // The names of a race's feed, in order.
  static std::vector<std::string> Names(const RaceFeed& feed) {
    std::vector<std::string> out;
    for (const auto& a : feed.arrivi) out.push_back(a.nome);
    return out;
  }

  FinishFolder f;
  Archive archive;
};

TEST_F(FeedTest, RaceFeedHasTheRaceArrivalsInOverallOrderWithTheirPublicFields) {
  Arrival(10, 2, 0, 1, 2, "Bianchi Anna", "F", true, 80, "10:06:10", 5);
  Arrival(11, 1, 1, 0, 3, "Altra Gara", "M", true, 100);
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 101, "10:05:00", 5);
  Arrival(10, 3, 0, 0, 4, "Verdi Luca", "M", false, -9999, "10:07:00");
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());

  RaceFeed feed;
  ASSERT_TRUE(source.Race(10, &feed).ok());
  EXPECT_EQ(feed.gara.idGara, 10);
  EXPECT_EQ(feed.gara.nome, "Giro del Lago");
  EXPECT_EQ(feed.gara.idTrofeo, 3);
  EXPECT_EQ(feed.gara.arrivi, 3u);
  ASSERT_EQ(Names(feed), (std::vector<std::string>{"Rossi Mario", "Bianchi Anna", "Verdi Luca"}));
  const FeedArrival& man = feed.arrivi[0];
  EXPECT_EQ(man.posizione, 1);
  EXPECT_EQ(man.posizioneSesso, 1);
  EXPECT_EQ(man.categoria, "M40");
  EXPECT_EQ(man.gruppo, "Podistica Valdelsa");
  EXPECT_EQ(man.pettorale, "101");
  EXPECT_EQ(man.ora, "10:05:00");
  EXPECT_EQ(man.tempo, "0:35:00");
  EXPECT_TRUE(man.iscritto);
  EXPECT_EQ(man.punti, 101);
  const FeedArrival& woman = feed.arrivi[1];
  EXPECT_EQ(woman.posizioneSesso, 1);  // the women's position for a woman
  EXPECT_EQ(woman.categoria, "F40");
  EXPECT_EQ(woman.tempo, "0:36:10");
  EXPECT_EQ(feed.arrivi[2].gruppo, "");
  EXPECT_FALSE(feed.arrivi[2].iscritto);

  // In the JSON the marker of a finisher without paid registration is no score.
  const QJsonObject json = QJsonDocument::fromJson(RaceJson(feed)).object();
  const QJsonArray rows = json.value("arrivi").toArray();
  ASSERT_EQ(rows.size(), 3);
  EXPECT_EQ(rows[0].toObject().value("punti").toInt(), 101);
  EXPECT_TRUE(rows[2].toObject().value("punti").isNull());
  EXPECT_EQ(json.value("gara").toObject().value("nome").toString(), "Giro del Lago");

  EXPECT_TRUE(source.Race(99, &feed).IsNotFound());
  EXPECT_TRUE(source.Race(0, &feed).IsNotFound());
}

TEST_F(FeedTest, WhatAnotherArchiveWritesIsSeenAtTheNextFeed) {
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 100);
  Arrival(10, 2, 2, 0, 2, "Neri Paolo", "M", true, 98);
  Arrival(10, 3, 3, 0, 3, "Gialli Ugo", "M", true, 97);
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());
  RaceFeed feed;
  ASSERT_TRUE(source.Race(10, &feed).ok());
  ASSERT_EQ(feed.arrivi.size(), 3u);

  // The finish-entry window: its own archive, as another workstation.
  Archive window;
  Dataset arrivi(window, f.Table("Arrivi"));
  ASSERT_TRUE(arrivi.Open().ok());
  // A new arrival, a deleted one and a corrected position.
  ArrivalRecord added;
  added.idGara = 10;
  added.idAtleta = 4;
  added.nomeAtlet = "Blu Carlo";
  added.sesso = "M";
  added.ordArrivo = 4;
  ASSERT_TRUE(WriteArrivalRecord(arrivi, added).ok());
  ASSERT_TRUE(arrivi.GoTo(2).ok());
  ASSERT_TRUE(arrivi.Delete().ok());
  ASSERT_TRUE(arrivi.GoTo(1).ok());
  ASSERT_TRUE(arrivi.Replace({{"ORD_ARRIVO", Value(5)}}).ok());

  ASSERT_TRUE(source.Race(10, &feed).ok());
  EXPECT_EQ(Names(feed), (std::vector<std::string>{"Gialli Ugo", "Blu Carlo", "Rossi Mario"}));
  EXPECT_EQ(feed.gara.arrivi, 3u);
}

TEST_F(FeedTest, NothingPrivateLeavesTheArchive) {
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 100, "10:05:00", 5);
  Arrival(10, 2, 0, 1, 2, "Bianchi Anna", "F", true, 80, "10:06:00", 5);
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());
  RaceFeed race;
  ASSERT_TRUE(source.Race(10, &race).ok());
  StandingsFeed standings;
  ASSERT_TRUE(source.Standings(3, &standings).ok());
  const Date today{2026, 5, 17};
  for (const QByteArray& json : {RaceJson(race), StandingsJson(standings), RacesJson(source.RacesOfDay(today, 0), today)}) {
    SCOPED_TRACE(json.toStdString());
    ASSERT_FALSE(json.isEmpty());
    for (const char* secret : {kEmail, kWristband, kNote, kFiscalCode, kBirthYear}) EXPECT_FALSE(json.contains(secret)) << secret;
  }
}

TEST_F(FeedTest, TextIsCarriedAsTextWhateverItHolds) {
  const std::string name = "<script>alert(\"x\")</script> & 'O\\Brien' \xC3\xA8";
  Arrival(10, 1, 1, 0, 1, name, "M", true, 100);
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());
  RaceFeed feed;
  ASSERT_TRUE(source.Race(10, &feed).ok());
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(RaceJson(feed), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_EQ(doc.object().value("arrivi").toArray()[0].toObject().value("nome").toString().toStdString(), name);
}

TEST_F(FeedTest, RacesOfTheDayAreTodaysAndTheFeaturedOne) {
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 100);
  Arrival(10, 2, 2, 0, 2, "Neri Paolo", "M", true, 98);
  // Race 11 on another day.
  {
    Dataset gare(archive, f.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok());
    ASSERT_TRUE(gare.Seek(Value(11)));
    ASSERT_TRUE(gare.Replace({{"DATA", Value(Date{2026, 5, 10})}}).ok());
  }
  f.AddRace(12, "Notturna");
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());
  auto ids = [](const std::vector<RaceSummary>& races) {
    std::vector<long long> out;
    for (const auto& r : races) out.push_back(r.idGara);
    return out;
  };
  const std::vector<RaceSummary> today = source.RacesOfDay(Date{2026, 5, 17}, 0);
  EXPECT_EQ(ids(today), (std::vector<long long>{10, 12}));
  EXPECT_EQ(today[0].arrivi, 2u);
  EXPECT_EQ(today[0].oraPartenza, "09:30:00");
  EXPECT_EQ(today[1].arrivi, 0u);
  EXPECT_EQ(ids(source.RacesOfDay(Date{2026, 5, 17}, 11)), (std::vector<long long>{10, 11, 12}));
  EXPECT_EQ(ids(source.RacesOfDay(Date{2026, 5, 18}, 0)), (std::vector<long long>{}));
  EXPECT_EQ(ids(source.RacesOfDay(Date{2026, 5, 18}, 10)), (std::vector<long long>{10}));

  // The JSON names the chosen race (the big screen opens on it) only when it
  // is listed; the races and the day are told as they were.
  struct Case {
    Date day;
    long long featured;
    std::vector<long long> listed;
    long long inEvidenza;
  } cases[] = {
      {Date{2026, 5, 17}, 0, {10, 12}, 0},
      {Date{2026, 5, 17}, 12, {10, 12}, 12},   // one of today's
      {Date{2026, 5, 17}, 11, {10, 11, 12}, 11},  // of another day
      {Date{2026, 5, 18}, 10, {10}, 10},
      {Date{2026, 5, 17}, 99, {10, 12}, 0},  // no such race
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.featured) + " " + c.day.ToText());
    const QJsonObject json =
        QJsonDocument::fromJson(RacesJson(source.RacesOfDay(c.day, c.featured), c.day, c.featured)).object();
    EXPECT_EQ(json.value("oggi").toString().toStdString(), c.day.ToText());
    std::vector<long long> listed;
    for (const QJsonValue& g : json.value("gare").toArray()) {
      listed.push_back(g.toObject().value("id").toInteger());
      EXPECT_TRUE(g.toObject().contains("arrivi"));
    }
    EXPECT_EQ(listed, c.listed);
    ASSERT_TRUE(json.value("inEvidenza").isDouble());
    EXPECT_EQ(json.value("inEvidenza").toInteger(), c.inEvidenza);
  }
}

TEST_F(FeedTest, StandingsTotalRegisteredFinishersOverTheTrophysRaces) {
  // Rossi: 50 + 47; Neri: 97 (ties with Rossi, higher ID_ATLETA first);
  // Gialli 40 and an unregistered finish that never counts; a woman; a
  // finish of another trophy.
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 50, "10:05:00", 5);
  Arrival(10, 2, 2, 0, 7, "Neri Paolo", "M", true, 97);
  Arrival(10, 3, 0, 0, 3, "Gialli Ugo", "M", false, -9999);
  Arrival(11, 1, 1, 0, 1, "Rossi M.", "M", true, 47);
  Arrival(11, 2, 2, 0, 3, "Gialli Ugo", "M", true, 40);
  Arrival(11, 3, 0, 1, 2, "Bianchi Anna", "F", true, 80);
  Arrival(11, 4, 3, 0, 9, "Altro Trofeo", "M", true, 500, "10:05:00", 0, 4);
  FeedSource source(archive, ArchiveDir());
  ASSERT_TRUE(source.Open().ok());
  StandingsFeed feed;
  ASSERT_TRUE(source.Standings(3, &feed).ok());
  EXPECT_EQ(feed.trofeo, "Trofeo dei Laghi");
  ASSERT_EQ(feed.uomini.size(), 3u);
  EXPECT_EQ(feed.uomini[0].idAtleta, 7);
  EXPECT_EQ(feed.uomini[0].punti, 97);
  EXPECT_EQ(feed.uomini[1].idAtleta, 1);
  EXPECT_EQ(feed.uomini[1].punti, 97);
  // Level on points, level in position, as in the window and the prints.
  EXPECT_EQ(feed.uomini[0].posizione, 1);
  EXPECT_EQ(feed.uomini[1].posizione, 1);
  EXPECT_EQ(feed.uomini[1].gare, 2);
  EXPECT_EQ(feed.uomini[1].nome, "Rossi Mario");  // from his first record
  EXPECT_EQ(feed.uomini[1].gruppo, "Podistica Valdelsa");
  EXPECT_EQ(feed.uomini[2].idAtleta, 3);
  EXPECT_EQ(feed.uomini[2].punti, 40);
  EXPECT_EQ(feed.uomini[2].gare, 1);
  EXPECT_EQ(feed.uomini[2].posizione, 3);
  ASSERT_EQ(feed.donne.size(), 1u);
  EXPECT_EQ(feed.donne[0].categoria, "F40");

  // A trophy no race carries is not found; one deleted from Trofei but
  // carried by arrivals keeps the name the arrivals copied.
  EXPECT_TRUE(source.Standings(8, &feed).IsNotFound());
  ASSERT_TRUE(source.Standings(4, &feed).ok());
  EXPECT_EQ(feed.trofeo, "Trofeo dei Laghi");
  EXPECT_EQ(feed.uomini.size(), 1u);
}

// The trophy's rules read from Corrimeta.Ini as the window reads them: the
// best result only, at least two races, the best athlete of each club per
// race; categories named from the race's brackets; the clubs' standings
// and the note in the JSON the phone reads.
TEST_F(FeedTest, StandingsUnderTheTrophysRulesWithClubsAsTheWindowHasThem) {
  f.Add("Gruppi", {{"ID_GRUPPO", Value(6)}, {"NOME_GRUPP", Value("Runners Chianti")}});
  {
    Dataset ds(archive, f.Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (ds.Integer("ID_GARA") == 10) ASSERT_TRUE(ds.Replace({{"ETA2U", Value(40)}, {"N_CAT2U", Value("SM40")}}).ok());
  }
  Arrival(10, 1, 1, 0, 1, "Rossi Mario", "M", true, 50, "10:05:00", 5);
  Arrival(10, 2, 2, 0, 7, "Neri Paolo", "M", true, 48, "10:06:00", 5);
  Arrival(10, 3, 3, 0, 3, "Gialli Ugo", "M", true, 47, "10:07:00", 6);
  Arrival(11, 1, 1, 0, 1, "Rossi Mario", "M", true, 30, "10:05:00", 5);
  Arrival(11, 2, 2, 0, 7, "Neri Paolo", "M", true, 50, "10:06:00", 5);
  Settings settings(f.dir / "Corrimeta.Ini");
  ASSERT_TRUE(WriteTrophyRules(settings, 3, {1, 2, 1}).ok());
  FeedSource source(archive, ArchiveDir(), f.dir / "Corrimeta.Ini");
  ASSERT_TRUE(source.Open().ok());
  StandingsFeed feed;
  ASSERT_TRUE(source.Standings(3, &feed).ok());
  // Rossi 50 (30 discarded), Neri 50 (48 discarded): level, both first;
  // Gialli one race: no position, after them.
  ASSERT_EQ(feed.uomini.size(), 3u);
  EXPECT_EQ((std::vector<long long>{feed.uomini[0].idAtleta, feed.uomini[1].idAtleta, feed.uomini[2].idAtleta}),
            (std::vector<long long>{7, 1, 3}));
  EXPECT_EQ((std::vector<int>{feed.uomini[0].posizione, feed.uomini[1].posizione, feed.uomini[2].posizione}),
            (std::vector<int>{1, 1, 0}));
  EXPECT_EQ(feed.uomini[0].punti, 50);
  EXPECT_EQ(feed.uomini[0].gare, 2);
  EXPECT_EQ(feed.uomini[0].contate, 1);
  EXPECT_EQ(feed.uomini[0].categoria, "SM40");  // his first race names its 40s
  // Clubs, best athlete per race: Valdelsa 50 + 50, Chianti 47.
  EXPECT_EQ(feed.gruppi, (std::vector<ClubRow>{{1, "Podistica Valdelsa", 2, 2, 100}, {2, "Runners Chianti", 1, 1, 47}}));
  EXPECT_EQ(feed.nota, StandingsRulesNote({1, 2, 1}));
  const QJsonObject json = QJsonDocument::fromJson(StandingsJson(feed)).object();
  const QJsonArray clubs = json.value("gruppi").toArray();
  ASSERT_EQ(clubs.size(), 2);
  EXPECT_EQ(clubs[0].toObject().value("nome").toString(), "Podistica Valdelsa");
  EXPECT_EQ(clubs[0].toObject().value("punti").toInt(), 100);
  EXPECT_EQ(json.value("uomini").toArray()[2].toObject().value("pos").toInt(), 0);
  EXPECT_EQ(json.value("uomini").toArray()[0].toObject().value("contate").toInt(), 1);
  EXPECT_TRUE(json.value("nota").toString().startsWith("A parità di punti"));

  // The race feed names the category from the race's brackets too.
  RaceFeed race;
  ASSERT_TRUE(source.Race(10, &race).ok());
  EXPECT_EQ(race.arrivi[0].categoria, "SM40");
  ASSERT_TRUE(source.Race(11, &race).ok());
  EXPECT_EQ(race.arrivi[0].categoria, "M40");
}

TEST(ElapsedTimeTest, FromStartToEnd) {
  struct Case {
    const char* start;
    const char* end;
    const char* want;
  } cases[] = {
      {"09:30:00", "10:05:07", "0:35:07"},
      {"09:30:00", "11:30:00", "2:00:00"},
      {"09:30:00", "09:30:00", "0:00:00"},
      {"00:00:00", "10:05:07", ""},  // no start time set
      {"10:00:00", "09:59:59", ""},  // end before start
      {"", "10:00:00", ""},
      {"09:30:00", "", ""},
      {"09:30", "10:00:00", ""},
      {"09:30:00", "25:00:00", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ElapsedTime(c.start, c.end), c.want) << c.start << " " << c.end;
}

}  // namespace
}  // namespace cm::live
