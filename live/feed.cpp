/*
 * Builds the live results feed from the race archive: race lists, one race's arrivals and trophy
 * standings, each serialised to compact JSON. FeedSource keeps five Dataset views, two of them
 * over Arrivi.Dbf with different tags; Open must succeed before any query, and each query checks
 * IsOpen. Queries move the views' current record, scope and filter, so Summary reads whichever
 * m_gare record the caller has positioned. Race and Standings clear the per-race m_brackets cache,
 * which Brackets fills on demand; the *Json functions only format the structs these queries fill.
 */
#include "live/feed.h"

#include "common/elapsed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <map>

#include "archive/settings.h"
#include "results/finishline.h"
#include "trophies/standings.h"

namespace cm::live {

namespace {

// Removes leading and trailing spaces only; a string of spaces alone gives an empty string.
std::string Trimmed(std::string s) {
  const size_t b = s.find_first_not_of(' ');
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Numeric fields are inserted as doubles, so the JSON holds them as plain numbers.
QJsonObject RaceObject(const RaceSummary& r) {
  QJsonObject o;
  o.insert(QStringLiteral("id"), double(r.idGara));
  o.insert(QStringLiteral("nome"), Q(r.nome));
  o.insert(QStringLiteral("localita"), Q(r.localita));
  o.insert(QStringLiteral("data"), Q(r.data.ToText()));
  o.insert(QStringLiteral("partenza"), Q(r.oraPartenza));
  o.insert(QStringLiteral("idTrofeo"), double(r.idTrofeo));
  o.insert(QStringLiteral("trofeo"), Q(r.trofeo));
  o.insert(QStringLiteral("arrivi"), double(r.arrivi));
  return o;
}

QJsonArray StandingArray(const std::vector<StandingRow>& rows) {
  QJsonArray a;
  for (const StandingRow& r : rows) {
    QJsonObject o;
    o.insert(QStringLiteral("pos"), r.posizione);
    o.insert(QStringLiteral("nome"), Q(r.nome));
    o.insert(QStringLiteral("categoria"), Q(r.categoria));
    o.insert(QStringLiteral("gruppo"), Q(r.gruppo));
    o.insert(QStringLiteral("punti"), double(r.punti));
    o.insert(QStringLiteral("gare"), r.gare);
    o.insert(QStringLiteral("contate"), r.contate);
    a.append(o);
  }
  return a;
}

QJsonArray ClubArray(const std::vector<ClubRow>& rows) {
  QJsonArray a;
  for (const ClubRow& r : rows) {
    QJsonObject o;
    o.insert(QStringLiteral("pos"), r.posizione);
    o.insert(QStringLiteral("nome"), Q(r.nome));
    o.insert(QStringLiteral("atleti"), r.atleti);
    o.insert(QStringLiteral("gare"), r.gare);
    o.insert(QStringLiteral("punti"), double(r.punti));
    a.append(o);
  }
  return a;
}

}  // namespace

// Forwards to cm::ElapsedTime so that callers of this namespace reach it here.
std::string ElapsedTime(const std::string& start, const std::string& end) { return cm::ElapsedTime(start, end); }

// m_arrivi and m_arriviTrofeo open the same file, so the race listing and the trophy queries each
// keep their own scope and position.
FeedSource::FeedSource(Archive& archive, const std::string& archiveDir, std::string settingsPath)
    : m_settingsPath(std::move(settingsPath)),
      m_gare(archive, archiveDir + "/ElencoGare.Dbf"),
      m_arrivi(archive, archiveDir + "/Arrivi.Dbf"),
      m_arriviTrofeo(archive, archiveDir + "/Arrivi.Dbf"),
      m_gruppi(archive, archiveDir + "/Gruppi.dbf"),
      m_trofei(archive, archiveDir + "/Trofei.Dbf") {}

// Views that are already open are skipped, so calling Open again after a failure opens only the
// ones still closed. The first failure is returned, and the views after it stay closed.
Status FeedSource::Open() {
  struct View {
    Dataset& ds;
    std::vector<TagSpec> tags;
  };
  View views[] = {{m_gare, {{"ID_GARA", "ID_GARA"}}},
                  {m_arrivi, FinishArriviListTags()},
                  {m_arriviTrofeo, {TrophyAthleteTag()}},
                  {m_gruppi, FinishGruppiTags()},
                  {m_trofei, {{"ID_TROFEO", "ID_TROFEO"}}}};
  for (View& v : views) {
    if (v.ds.IsOpen()) continue;
    if (Status st = v.ds.Open(v.tags, 1); !st.ok()) return st;
  }
  return Status::OK();
}

bool FeedSource::IsOpen() const {
  return m_gare.IsOpen() && m_arrivi.IsOpen() && m_arriviTrofeo.IsOpen() && m_gruppi.IsOpen() && m_trofei.IsOpen();
}

// Reads the current m_gare record; the arrival count is filled only when scoping m_arrivi to the
// race succeeds.
RaceSummary FeedSource::Summary() {
  RaceSummary r;
  r.idGara = m_gare.Integer("ID_GARA");
  r.nome = Trimmed(m_gare.Text("NOME"));
  r.localita = Trimmed(m_gare.Text("LOCALITA"));
  r.data = m_gare.DateOf("DATA");
  r.oraPartenza = Trimmed(m_gare.Text("ORA_PART"));
  r.idTrofeo = m_gare.Integer("ID_TROFEO");
  r.trofeo = Trimmed(m_gare.Text("TROFEO"));
  if (m_arrivi.SetScope(Value(r.idGara)).ok()) r.arrivi = m_arrivi.Count();
  return r;
}

std::vector<RaceSummary> FeedSource::RacesOfDay(const Date& today, long long alsoRace) {
  std::vector<RaceSummary> out;
  if (!IsOpen()) return out;
  // The scope is cleared so that every race record is visited.
  m_gare.ClearScope();
  // The dates are read from each record as it is now (the view's order is
  // by identifier, so a date changed elsewhere counts at once).
  std::vector<uint32_t> chosen;
  for (m_gare.GoTop(); !m_gare.Eof(); m_gare.Skip()) {
    if (m_gare.DateOf("DATA") == today || (alsoRace != 0 && m_gare.Integer("ID_GARA") == alsoRace))
      chosen.push_back(m_gare.RecNo());
  }
  // Matching record numbers are collected first and visited again by GoTo; a record whose GoTo
  // fails is left out.
  for (uint32_t recno : chosen)
    if (m_gare.GoTo(recno).ok()) out.push_back(Summary());
  return out;
}

// Group 0 or an unknown group gives an empty name; this moves m_gruppi's position.
std::string FeedSource::GroupName(long long idGruppo) {
  if (idGruppo == 0 || !m_gruppi.Seek(Value(idGruppo))) return {};
  return Trimmed(m_gruppi.Text("NOME_GRUPP"));
}

// Results are cached per race; an unknown race returns nullptr. The pointer stays valid until Race
// or Standings clears the cache.
const BracketNames* FeedSource::Brackets(long long idGara) {
  auto it = m_brackets.find(idGara);
  if (it == m_brackets.end()) {
    m_gare.ClearScope();
    if (idGara <= 0 || !m_gare.Seek(Value(idGara))) return nullptr;
    it = m_brackets.emplace(idGara, BracketNames::FromRecord(m_gare)).first;
  }
  return &it->second;
}

// out is reset first, so every error return leaves an empty feed.
Status FeedSource::Race(long long idGara, RaceFeed* out) {
  *out = RaceFeed{};
  if (!IsOpen()) return Status::InvalidArgument("archivi non aperti");
  m_gare.ClearScope();
  if (idGara <= 0 || !m_gare.Seek(Value(idGara))) return Status::NotFound("gara " + std::to_string(idGara));
  out->gara = Summary();
  m_brackets.clear();
  const BracketNames brackets = BracketNames::FromRecord(m_gare);
  std::map<long long, std::string> groups;
  CM_RETURN_IF_ERROR(m_arrivi.SetScope(Value(idGara)));
  for (; !m_arrivi.Eof(); m_arrivi.Skip()) {
    FeedArrival a;
    a.posizione = m_arrivi.Integer("ORD_ARRIVO");
    a.sesso = Trimmed(m_arrivi.Text("SESSO"));
    // Women take their position among women; every other value of SESSO uses the men's field.
    a.posizioneSesso = m_arrivi.Integer(a.sesso == "F" ? "ORD_ARR_D" : "ORD_ARR_U");
    a.nome = Trimmed(m_arrivi.Text("NOME_ATLET"));
    a.categoria = CategoryName(a.sesso, m_arrivi.Text("CATEGORIA"), &brackets);
    const long long idGruppo = m_arrivi.Integer("ID_GRUPPO");
    auto g = groups.find(idGruppo);
    // Each group name is looked up once per call.
    if (g == groups.end()) g = groups.emplace(idGruppo, GroupName(idGruppo)).first;
    a.gruppo = g->second;
    a.pettorale = Trimmed(m_arrivi.Text("PETTORALE"));
    a.ora = Trimmed(m_arrivi.Text("ORA_END"));
    a.tempo = ElapsedTime(Trimmed(m_arrivi.Text("ORA_START")), a.ora);
    a.iscritto = m_arrivi.Logical("ISCRITTO");
    a.punti = m_arrivi.Integer("PUNTEGGIO");
    out->arrivi.push_back(std::move(a));
  }
  // The view's keys are those of the opening and of this process's own
  // writes; a position corrected by another view of the table since is read
  // above, and puts its row where the finish-entry list shows it.
  std::stable_sort(out->arrivi.begin(), out->arrivi.end(),
                   [](const FeedArrival& x, const FeedArrival& y) { return x.posizione < y.posizione; });
  // The count replaces the one Summary set, so it always matches the rows returned.
  out->gara.arrivi = static_cast<uint32_t>(out->arrivi.size());
  return Status::OK();
}

// Appends to rows and clubResults, so calling it for both sexes gathers the club results of the
// two together.
void FeedSource::AddStandings(long long idTrofeo, const std::string& sesso, const TrophyRules& rules,
                              std::vector<StandingRow>* rows, std::vector<ClubResult>* clubResults) {
  struct First {
    long long idGara = 0;
    std::string nome, categoria;
    long long idGruppo = 0;
  };
  std::vector<AthleteResult> results;
  std::map<uint32_t, First> firsts;  // what each result's record says, by record
  (void)m_arriviTrofeo.SetFilter(RegisteredFinishers(sesso));
  if (m_arriviTrofeo.SetScope(Value(idTrofeo)).ok()) {
    for (; !m_arriviTrofeo.Eof(); m_arriviTrofeo.Skip()) {
      const uint32_t recno = m_arriviTrofeo.RecNo();
      const long long idAtleta = m_arriviTrofeo.Integer("ID_ATLETA");
      const long long idGara = m_arriviTrofeo.Integer("ID_GARA");
      const long long punti = m_arriviTrofeo.Integer("PUNTEGGIO");
      const long long idGruppo = m_arriviTrofeo.Integer("ID_GRUPPO");
      results.push_back({recno, idAtleta, idGara, punti});
      clubResults->push_back({idGruppo, idGara, idAtleta, punti});
      // Keyed by record number, because RankAthletes reports each athlete's first record by that
      // number.
      firsts[recno] = {idGara, Trimmed(m_arriviTrofeo.Text("NOME_ATLET")), m_arriviTrofeo.Text("CATEGORIA"), idGruppo};
    }
  }
  m_arriviTrofeo.ClearScope();
  m_arriviTrofeo.ClearFilter();
  std::map<long long, std::string> groups;
  // The athlete's name, category and group come from his first record in Arrivi.
  for (const AthleteStanding& a : RankAthletes(results, rules)) {
    // operator[] returns an empty First for a record number that was never stored.
    const First& f = firsts[a.firstRecno];
    StandingRow row;
    row.posizione = a.position;
    row.idAtleta = a.idAtleta;
    row.nome = f.nome;
    // Brackets can be nullptr when the race record no longer exists; CategoryName receives it as
    // it is.
    row.categoria = CategoryName(sesso, f.categoria, Brackets(f.idGara));
    auto g = groups.find(f.idGruppo);
    if (g == groups.end()) g = groups.emplace(f.idGruppo, GroupName(f.idGruppo)).first;
    row.gruppo = g->second;
    row.punti = a.total;
    row.gare = a.run;
    row.contate = a.counted;
    rows->push_back(std::move(row));
  }
}

Status FeedSource::Standings(long long idTrofeo, StandingsFeed* out) {
  *out = StandingsFeed{};
  if (!IsOpen()) return Status::InvalidArgument("archivi non aperti");
  if (idTrofeo <= 0) return Status::NotFound("trofeo " + std::to_string(idTrofeo));
  out->idTrofeo = idTrofeo;
  bool known = false;
  if (m_trofei.Seek(Value(idTrofeo))) {
    known = true;
    out->trofeo = Trimmed(m_trofei.Text("TROFEO"));
  }
  // Without a settings path, default rules apply.
  const TrophyRules rules =
      m_settingsPath.empty() ? TrophyRules{} : ReadTrophyRules(Settings(m_settingsPath), idTrofeo);
  m_brackets.clear();
  std::vector<ClubResult> clubResults;
  // The men are ranked before the women, and the clubs from the results of both.
  AddStandings(idTrofeo, "M", rules, &out->uomini, &clubResults);
  AddStandings(idTrofeo, "F", rules, &out->donne, &clubResults);
  for (const ClubStanding& c :
       RankClubs(clubResults, rules.clubBest, [this](long long id) { return GroupName(id); })) {
    // A club whose name is not found is shown as "gruppo" followed by its id.
    out->gruppi.push_back({c.position, c.nome.empty() ? "gruppo " + std::to_string(c.idGruppo) : c.nome, c.athletes,
                           c.races, c.total});
  }
  out->nota = StandingsRulesNote(rules);
  if (!known) {
    // A trophy deleted since its races were run: its name as the arrivals copied it.
    if (m_arriviTrofeo.SetScope(Value(idTrofeo)).ok() && !m_arriviTrofeo.Eof()) {
      known = true;
      out->trofeo = Trimmed(m_arriviTrofeo.Text("TROFEO"));
    }
    m_arriviTrofeo.ClearScope();
  }
  // Even on this NotFound, out keeps the standings that were computed.
  if (!known) return Status::NotFound("trofeo " + std::to_string(idTrofeo));
  return Status::OK();
}

// inEvidenza holds the featured id only when that race is among those listed, otherwise 0.
QByteArray RacesJson(const std::vector<RaceSummary>& races, const Date& today, long long featured) {
  QJsonArray a;
  bool featuredListed = false;
  for (const RaceSummary& r : races) {
    a.append(RaceObject(r));
    if (featured != 0 && r.idGara == featured) featuredListed = true;
  }
  QJsonObject o;
  o.insert(QStringLiteral("oggi"), Q(today.ToText()));
  o.insert(QStringLiteral("gare"), a);
  o.insert(QStringLiteral("inEvidenza"), featuredListed ? double(featured) : 0.0);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray RaceJson(const RaceFeed& feed) {
  QJsonArray rows;
  for (const FeedArrival& a : feed.arrivi) {
    QJsonObject o;
    o.insert(QStringLiteral("pos"), double(a.posizione));
    o.insert(QStringLiteral("posSesso"), double(a.posizioneSesso));
    o.insert(QStringLiteral("nome"), Q(a.nome));
    o.insert(QStringLiteral("sesso"), Q(a.sesso));
    o.insert(QStringLiteral("categoria"), Q(a.categoria));
    o.insert(QStringLiteral("gruppo"), Q(a.gruppo));
    o.insert(QStringLiteral("pettorale"), Q(a.pettorale));
    o.insert(QStringLiteral("ora"), Q(a.ora));
    o.insert(QStringLiteral("tempo"), Q(a.tempo));
    o.insert(QStringLiteral("iscritto"), a.iscritto);
    // The -9999 marker of a finisher without paid registration is no score.
    o.insert(QStringLiteral("punti"), a.iscritto ? QJsonValue(double(a.punti)) : QJsonValue());
    rows.append(o);
  }
  QJsonObject o;
  o.insert(QStringLiteral("gara"), RaceObject(feed.gara));
  o.insert(QStringLiteral("arrivi"), rows);
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

QByteArray StandingsJson(const StandingsFeed& feed) {
  QJsonObject o;
  o.insert(QStringLiteral("idTrofeo"), double(feed.idTrofeo));
  o.insert(QStringLiteral("trofeo"), Q(feed.trofeo));
  o.insert(QStringLiteral("uomini"), StandingArray(feed.uomini));
  o.insert(QStringLiteral("donne"), StandingArray(feed.donne));
  o.insert(QStringLiteral("gruppi"), ClubArray(feed.gruppi));
  o.insert(QStringLiteral("nota"), Q(feed.nota));
  return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

}  // namespace cm::live
