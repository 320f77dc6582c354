/*
 * Builds the trophy standings work tables from the finish records. Rebuild empties the race table,
 * appends the qualifying copies of Arrivi and ranks each race by points with shared positions. It
 * then asks RankAthletes for totals and discarded results, writes the readable fields into every
 * copy and rewrites the table in one batch with fresh tags. Last, it writes the general table as a
 * new file with one record per ranked athlete. BuildStandings and ClearStandings both go through
 * Rebuild; BuildClubStandings runs afterwards over the two race tables. The remaining functions
 * are small helpers for layouts, filter expressions, captions, print copies and mail text.
 */
#include "trophies/standings.h"

#include <algorithm>
#include <cctype>

#include "archive/dbf.h"
#include "trophies/prizes.h"

namespace cm {

// Built once on first call as a function-local static and returned by reference, so every caller
// shares the same vector for the program's lifetime.
const std::vector<FieldDef>& StandingsFields() {
  static const std::vector<FieldDef> fields = {
      {"POSIZIONE", 'N', 10, 0}, {"CAT_NOME", 'C', 20, 0}, {"NOME_GRUPP", 'C', 100, 0}, {"PREMIO_T", 'C', 200, 0},
      {"CONTA", 'L', 1, 0},      {"GARE", 'N', 5, 0},      {"CONTATE", 'N', 5, 0},     {"SCARTI", 'C', 200, 0},
      {"ORDINE", 'N', 10, 0}};
  return fields;
}

const std::vector<FieldDef>& ClubStandingsFields() {
  static const std::vector<FieldDef> fields = {{"POSIZIONE", 'N', 10, 0}, {"ID_GRUPPO", 'N', 10, 0},
                                               {"NOME_GRUPP", 'C', 100, 0}, {"ATLETI", 'N', 10, 0},
                                               {"GARE", 'N', 10, 0},       {"PUNTEGGIO", 'N', 10, 0}};
  return fields;
}

// Each entry is a tag name, its key expression and a flag; the flag is true only for PUNTEGGIO,
// the one order the header calls descending.
const std::vector<TagSpec>& ClassificaTags() {
  static const std::vector<TagSpec> tags = {
      {"ID_ATLETA", "ID_ATLETA", false}, {"PUNTEGGIO", "PUNTEGGIO", true}, {"NOME_ATLETA", "NOME_ATLET", false}};
  return tags;
}

const std::vector<FieldDef>& RulesFields() {
  static const std::vector<FieldDef> fields = {
      {"MIGLIORI", 'N', 3, 0}, {"MINIMO", 'N', 3, 0}, {"PERGRUPPO", 'N', 3, 0}, {"NOTA", 'C', 254, 0}};
  return fields;
}

// The open check returns before anything is touched. Zap then Append leaves exactly one record
// after success; a failure between them can leave the table empty or holding a partly set record.
Status WriteRulesRecord(Dataset& rules, const TrophyRules& trophyRules) {
  if (!rules.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + rules.path());
  CM_RETURN_IF_ERROR(rules.Zap());
  CM_RETURN_IF_ERROR(rules.Append());
  CM_RETURN_IF_ERROR(rules.Set("MIGLIORI", Value(static_cast<long long>(trophyRules.bestResults))));
  CM_RETURN_IF_ERROR(rules.Set("MINIMO", Value(static_cast<long long>(trophyRules.minRaces))));
  CM_RETURN_IF_ERROR(rules.Set("PERGRUPPO", Value(static_cast<long long>(trophyRules.clubBest))));
  CM_RETURN_IF_ERROR(rules.Set("NOTA", Value(StandingsRulesNote(trophyRules))));
  return rules.Post();
}

// One ascending tag keyed on ORDINE, so the general table reads in the place numbers Rebuild
// writes there.
const TagSpec& GeneraleTag() {
  static const TagSpec tag{"ORDINE", "ORDINE", false};
  return tag;
}

// The pointer goes into the map itself and stays usable only while this StandingsNames lives
// unchanged. For an unknown race it is null, which CategoryName receives as "no brackets".
const BracketNames* StandingsNames::BracketsOf(long long idGara) const {
  auto it = brackets.find(idGara);
  return it == brackets.end() ? nullptr : &it->second;
}

// An unknown race gives an empty name; Rebuild then writes "gara <id>" in SCARTI instead.
std::string StandingsNames::RaceName(long long idGara) const {
  auto it = races.find(idGara);
  return it == races.end() ? std::string() : it->second;
}

std::string StandingsNames::ClubName(long long idGruppo) const {
  auto it = clubs.find(idGruppo);
  return it == clubs.end() ? std::string() : it->second;
}

// The reset comes first, so a failed open returns with empty maps rather than names from an
// earlier call.
Status ReadStandingsNames(Archive& archive, const std::string& garePath, const std::string& gruppiPath,
                          StandingsNames* out) {
  *out = StandingsNames{};
  {
    // The block ends the life of this view of ElencoGare before Gruppi is read.
    Dataset gare(archive, garePath);
    CM_RETURN_IF_ERROR(gare.Open());
    for (gare.GoTop(); !gare.Eof(); gare.Skip()) {
      const long long id = gare.Integer("ID_GARA");
      // The first record of an identifier counts, as a seek would find it.
      if (out->races.count(id)) continue;
      out->races[id] = TrimmedText(gare.Text("NOME"));
      out->brackets[id] = BracketNames::FromRecord(gare);
    }
  }
  // ReadClubNames clears the clubs map itself.
  return ReadClubNames(archive, gruppiPath, &out->clubs);
}

Status ReadClubNames(Archive& archive, const std::string& gruppiPath, std::map<long long, std::string>* out) {
  out->clear();
  Dataset gruppi(archive, gruppiPath);
  CM_RETURN_IF_ERROR(gruppi.Open());
  for (gruppi.GoTop(); !gruppi.Eof(); gruppi.Skip()) {
    const long long id = gruppi.Integer("ID_GRUPPO");
    // A repeated identifier keeps the first name read, the same rule as for races.
    if (!out->count(id)) (*out)[id] = TrimmedText(gruppi.Text("NOME_GRUPP"));
  }
  return Status::OK();
}

std::shared_ptr<const Expr> RegisteredFinishers(std::string_view sesso) {
  return Expr::And(Expr::Compare("SESSO", Expr::Op::kEq, Value(std::string(sesso))),
                   Expr::Compare("ISCRITTO", Expr::Op::kEq, Value(true)));
}

// The trophy comparison comes first in the conjunction, ahead of sex and registration.
std::shared_ptr<const Expr> QualifyingArrivals(std::string_view sesso, long long idTrofeo) {
  return Expr::And(Expr::Compare("ID_TROFEO", Expr::Op::kEq, Value(idTrofeo)), RegisteredFinishers(sesso));
}

// The key puts the trophy ahead of the athlete, so a scope on one trophy's identifier gives a
// contiguous run of records ordered by athlete.
TagSpec TrophyAthleteTag() { return {"ID_ATLETA", "STR(ID_TROFEO)+STR(ID_ATLETA)", false}; }

namespace {

// The fields of a table the computation writes, looked up once.
struct StandingsFieldSet {
  const Field *idAtleta, *idGara, *idGruppo, *punteggio, *categoria, *sesso, *premio;
  const Field *posizione, *catNome, *nomeGrupp, *premioT, *conta, *gare, *contate, *scarti, *ordine;
  // It stops at the first missing field and names it. Pointers found before that are set; the rest
  // keep whatever they held, so the set is usable only after OK.
  Status Find(const Dataset& ds) {
    const std::pair<const Field**, const char*> wanted[] = {
        {&idAtleta, "ID_ATLETA"}, {&idGara, "ID_GARA"},     {&idGruppo, "ID_GRUPPO"},   {&punteggio, "PUNTEGGIO"},
        {&categoria, "CATEGORIA"}, {&sesso, "SESSO"},       {&premio, "PREMIO"},        {&posizione, "POSIZIONE"},
        {&catNome, "CAT_NOME"},   {&nomeGrupp, "NOME_GRUPP"}, {&premioT, "PREMIO_T"},   {&conta, "CONTA"},
        {&gare, "GARE"},          {&contate, "CONTATE"},    {&scarti, "SCARTI"},        {&ordine, "ORDINE"}};
    // Sixteen names, one per pointer member, in the order they are declared.
    for (auto [field, name] : wanted) {
      *field = ds.FindField(name);
      if (!*field) return Status::InvalidArgument(std::string("campo mancante nella tabella di lavoro: ") + name);
    }
    return Status::OK();
  }
};

// Decodes straight from the raw record bytes, without moving any dataset's cursor.
long long IntegerOf(const Field* f, std::string_view rec) { return DecodeField(*f, rec).integer(); }
std::string TextOf(const Field* f, std::string_view rec) { return DecodeField(*f, rec).text(); }

// Writes v into rec's field; a value too wide for it is the table's fault,
// never the user's: the status says which.
Status Put(const Field* f, const Value& v, std::string* rec) { return EncodeField(*f, v, rec->data()); }

// The records of a table file, in record order (deleted ones left out).
Status ReadAll(Dataset& ds, std::vector<std::string>* out) {
  out->clear();
  Table* t = ds.table();
  // The count includes deleted records, which the loop below drops by their flag byte. All n are
  // read in one call, starting at record 1.
  const uint32_t n = t->RecordCount();
  if (n == 0) return Status::OK();
  std::string buf;
  CM_RETURN_IF_ERROR(t->ReadRecords(1, n, &buf));
  // Records have a fixed length, so record i starts at i*len; with len 300 the third record starts
  // at byte 600.
  const size_t len = t->header().recordLength;
  for (uint32_t i = 0; i < n; ++i) {
    std::string rec = buf.substr(size_t(i) * len, len);
    // The first byte of a record is its deletion mark.
    if (rec[0] != kDeleted) out->push_back(std::move(rec));
  }
  return Status::OK();
}

// Empties classifica, fills it with the records of arriviPath that pass
// cond (none when cond is null) and what people read about each, builds
// its tags and writes generale anew.
Status Rebuild(Dataset& classifica, Dataset& generale, const std::string& arriviPath,
               const std::shared_ptr<const Expr>& cond, const TrophyRules& rules, const StandingsNames* names) {
  // Only classifica is checked; generale is closed and reopened further down whatever its state.
  if (!classifica.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + classifica.path());
  StandingsFieldSet f;
  // Fields are looked up before the Zap, so a table lacking one fails with its content still
  // intact.
  CM_RETURN_IF_ERROR(f.Find(classifica));
  // The copies go in without orders to keep up; the tags are built once
  // over the finished table.
  classifica.ClearTags();
  // With filter and scope cleared, the view shows every copy afterwards.
  classifica.ClearFilter();
  classifica.ClearScope();
  CM_RETURN_IF_ERROR(classifica.Zap());
  // A null cond (ClearStandings) leaves the table empty and never reads arriviPath.
  if (cond) CM_RETURN_IF_ERROR(classifica.AppendFrom(arriviPath, cond));

  // Every copy, in the record order of Arrivi.
  std::vector<std::string> recs;
  CM_RETURN_IF_ERROR(ReadAll(classifica, &recs));
  std::vector<AthleteResult> results;
  results.reserve(recs.size());
  // Each result carries its 1-based record number i+1; discarded and firstRecno below use the same
  // numbering.
  for (size_t i = 0; i < recs.size(); ++i)
    results.push_back({uint32_t(i + 1), IntegerOf(f.idAtleta, recs[i]), IntegerOf(f.idGara, recs[i]),
                       IntegerOf(f.punteggio, recs[i])});

  // Each race's positions by points, equal points sharing one.
  std::map<long long, std::vector<size_t>> byRace;
  for (size_t i = 0; i < recs.size(); ++i) byRace[results[i].idGara].push_back(i);
  std::vector<int> racePosition(recs.size());
  for (auto& [race, idx] : byRace) {
    // The stable sort keeps the Arrivi record order among equal points. TiedPositions then shares
    // positions: points 50, 40, 40, 30 give 1, 2, 2, 4.
    std::stable_sort(idx.begin(), idx.end(),
                     [&](size_t a, size_t b) { return results[a].punti > results[b].punti; });
    std::vector<long long> points;
    for (size_t i : idx) points.push_back(results[i].punti);
    const std::vector<int> pos = TiedPositions(points);
    // Written back through idx, so racePosition is indexed by record and not by rank.
    for (size_t k = 0; k < idx.size(); ++k) racePosition[idx[k]] = pos[k];
  }

  // The ranking comes in standings order; ORDINE below is taken from this order.
  const std::vector<AthleteStanding> ranking = RankAthletes(results, rules);
  // One extra slot because record numbers start at 1; slot 0 is never set.
  std::vector<bool> discarded(recs.size() + 1, false);
  for (const AthleteStanding& a : ranking)
    for (uint32_t r : a.discarded) discarded[r] = true;

  for (size_t i = 0; i < recs.size(); ++i) {
    std::string& rec = recs[i];
    const std::string sesso = TextOf(f.sesso, rec);
    // Without names the category is named without brackets and the club is left empty.
    const BracketNames* brackets = names ? names->BracketsOf(results[i].idGara) : nullptr;
    CM_RETURN_IF_ERROR(Put(f.posizione, Value(static_cast<long long>(racePosition[i])), &rec));
    CM_RETURN_IF_ERROR(Put(f.catNome, Value(CategoryName(sesso, TextOf(f.categoria, rec), brackets)), &rec));
    CM_RETURN_IF_ERROR(
        Put(f.nomeGrupp, Value(names ? names->ClubName(IntegerOf(f.idGruppo, rec)) : std::string()), &rec));
    CM_RETURN_IF_ERROR(Put(f.premioT, Value(ReadablePrize(TextOf(f.premio, rec), sesso)), &rec));
    // CONTA is false only for a record whose number RankAthletes listed among the athlete's
    // discarded results.
    CM_RETURN_IF_ERROR(Put(f.conta, Value(!discarded[i + 1]), &rec));
  }
  if (!recs.empty()) {
    // The second Zap drops the unedited copies, and AppendRecords writes the edited ones in one
    // batch. The first record number it returns is not used here.
    CM_RETURN_IF_ERROR(classifica.Zap());
    uint32_t first = 0;
    CM_RETURN_IF_ERROR(classifica.table()->AppendRecords(recs, &first));
  }
  // The tags are added after the data, so each is built once over the finished table.
  for (const TagSpec& tag : ClassificaTags()) CM_RETURN_IF_ERROR(classifica.AddTag(tag));
  CM_RETURN_IF_ERROR(classifica.SetOrder("ID_ATLETA"));

  // The general standings: one record per athlete, written in ascending
  // ID_ATLETA, each carrying the athlete's first record.
  std::vector<const AthleteStanding*> byId;
  for (const AthleteStanding& a : ranking) byId.push_back(&a);
  // The write order is ascending ID_ATLETA, while order keeps each athlete's place in the ranking.
  std::sort(byId.begin(), byId.end(),
            [](const AthleteStanding* a, const AthleteStanding* b) { return a->idAtleta < b->idAtleta; });
  std::map<long long, long long> order;  // ID_ATLETA -> place in the standings
  // For ranking ids 7, 3, 9 the map is {7:1, 3:2, 9:3}. The records are written as 3, 7, 9 with
  // ORDINE 2, 1, 3, and GeneraleTag shows them as 7, 3, 9.
  for (size_t i = 0; i < ranking.size(); ++i) order[ranking[i].idAtleta] = static_cast<long long>(i + 1);
  std::vector<std::string> totals;
  totals.reserve(byId.size());
  for (const AthleteStanding* a : byId) {
    // This copies the already edited race record, so name, club and CAT_NOME come from the
    // athlete's first qualifying record.
    std::string rec = recs[a->firstRecno - 1];
    std::string scarti;
    // Discarded 45 in a race named Seconda and 30 in race 12 without a name give "45 (Seconda), 30
    // (gara 12)".
    for (uint32_t r : a->discarded) {
      if (!scarti.empty()) scarti += ", ";
      const AthleteResult& d = results[r - 1];
      scarti += std::to_string(d.punti);
      const std::string race = names ? names->RaceName(d.idGara) : std::string();
      scarti += " (" + (race.empty() ? "gara " + std::to_string(d.idGara) : race) + ")";
    }
    CM_RETURN_IF_ERROR(Put(f.punteggio, Value(a->total), &rec));
    // No position for an athlete short of the minimum: blank, so that lists,
    // exports and prints show none rather than a 0.
    CM_RETURN_IF_ERROR(
        Put(f.posizione, a->position > 0 ? Value(static_cast<long long>(a->position)) : Value(), &rec));
    CM_RETURN_IF_ERROR(Put(f.gare, Value(static_cast<long long>(a->run)), &rec));
    CM_RETURN_IF_ERROR(Put(f.contate, Value(static_cast<long long>(a->counted)), &rec));
    CM_RETURN_IF_ERROR(Put(f.scarti, Value(scarti), &rec));
    CM_RETURN_IF_ERROR(Put(f.ordine, Value(order[a->idAtleta]), &rec));
    // The prize is cleared and CONTA set true, because both describe a single race result.
    CM_RETURN_IF_ERROR(Put(f.premioT, Value(std::string()), &rec));
    CM_RETURN_IF_ERROR(Put(f.conta, Value(true), &rec));
    totals.push_back(std::move(rec));
  }
  // The totals replace the file, which nobody may have open meanwhile.
  generale.Close();
  // The file takes classifica's header, so both tables share one record layout and the race
  // records fit unchanged.
  DbfHeader header = classifica.table()->header();
  CM_RETURN_IF_ERROR(classifica.table()->archive().WriteTableFile(generale.path(), header, totals));
  // The reopen is reached only when the write succeeded; otherwise generale stays closed and the
  // error is returned.
  return generale.Open({GeneraleTag()});
}

}  // namespace

Status BuildStandings(Dataset& classifica, Dataset& generale, const std::string& arriviPath, std::string_view sesso,
                      long long idTrofeo, const TrophyRules& rules, const StandingsNames* names) {
  return Rebuild(classifica, generale, arriviPath, QualifyingArrivals(sesso, idTrofeo), rules, names);
}

Status ClearStandings(Dataset& classifica, Dataset& generale) {
  // No condition, no rules and no names: Rebuild leaves both tables empty but still tagged, and
  // rewrites generale with no records.
  return Rebuild(classifica, generale, "", nullptr, {}, nullptr);
}

Status BuildClubStandings(Dataset& clubs, Dataset& men, Dataset& women, const TrophyRules& rules,
                          const StandingsNames* names) {
  if (!clubs.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + clubs.path());
  std::vector<ClubResult> results;
  for (Dataset* ds : {&men, &women}) {
    // A closed race table is skipped, so the clubs are ranked over whichever sex tables are open.
    if (!ds->IsOpen()) continue;
    std::vector<std::string> recs;
    CM_RETURN_IF_ERROR(ReadAll(*ds, &recs));
    // Fields are looked up per table, so each sex table is decoded with its own layout.
    const Field* gruppo = ds->FindField("ID_GRUPPO");
    const Field* gara = ds->FindField("ID_GARA");
    const Field* atleta = ds->FindField("ID_ATLETA");
    const Field* punti = ds->FindField("PUNTEGGIO");
    // The check fails before clubs is touched, so its old content survives.
    if (!gruppo || !gara || !atleta || !punti) return Status::InvalidArgument("campi mancanti in " + ds->path());
    for (const std::string& rec : recs)
      results.push_back({IntegerOf(gruppo, rec), IntegerOf(gara, rec), IntegerOf(atleta, rec), IntegerOf(punti, rec)});
  }
  // Without names every club name is empty and is written as "gruppo <id>" below.
  const std::vector<ClubStanding> ranking = RankClubs(
      results, rules.clubBest, [names](long long id) { return names ? names->ClubName(id) : std::string(); });
  const Field* fields[6];
  // The order of these names matches the fields indexes used for writing each record.
  const char* wanted[6] = {"POSIZIONE", "ID_GRUPPO", "NOME_GRUPP", "ATLETI", "GARE", "PUNTEGGIO"};
  for (int i = 0; i < 6; ++i) {
    fields[i] = clubs.FindField(wanted[i]);
    if (!fields[i]) return Status::InvalidArgument(std::string("campo mancante nella tabella di lavoro: ") + wanted[i]);
  }
  std::vector<std::string> recs;
  for (const ClubStanding& c : ranking) {
    // A blank record, so any field left unwritten reads empty.
    std::string rec = clubs.table()->BlankRecord();
    CM_RETURN_IF_ERROR(Put(fields[0], Value(static_cast<long long>(c.position)), &rec));
    CM_RETURN_IF_ERROR(Put(fields[1], Value(c.idGruppo), &rec));
    CM_RETURN_IF_ERROR(Put(fields[2], Value(c.nome.empty() ? "gruppo " + std::to_string(c.idGruppo) : c.nome), &rec));
    CM_RETURN_IF_ERROR(Put(fields[3], Value(static_cast<long long>(c.athletes)), &rec));
    CM_RETURN_IF_ERROR(Put(fields[4], Value(static_cast<long long>(c.races)), &rec));
    CM_RETURN_IF_ERROR(Put(fields[5], Value(c.total), &rec));
    recs.push_back(std::move(rec));
  }
  // The filter is cleared before the Zap, and GoTop afterwards puts the view on the first club, or
  // at the end when there are none.
  clubs.ClearFilter();
  CM_RETURN_IF_ERROR(clubs.Zap());
  if (!recs.empty()) {
    uint32_t first = 0;
    CM_RETURN_IF_ERROR(clubs.table()->AppendRecords(recs, &first));
  }
  clubs.GoTop();
  return Status::OK();
}

Status ClearClubStandings(Dataset& clubs) {
  if (!clubs.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + clubs.path());
  clubs.ClearFilter();
  return clubs.Zap();
}

// The match ignores letter case and needs the word to end the name or be followed by a space.
// "trofeo delle Colline" is kept as it is, "Trofeomania" becomes "Trofeo Trofeomania", and an
// empty name gives "Trofeo ".
std::string TrophyTitle(std::string_view trofeo) {
  const std::string name = TrimmedText(trofeo);
  static constexpr std::string_view kWord = "trofeo";
  bool starts = name.size() >= kWord.size();
  for (size_t i = 0; starts && i < kWord.size(); ++i)
    starts = std::tolower(static_cast<unsigned char>(name[i])) == kWord[i];
  if (starts && (name.size() == kWord.size() || name[kWord.size()] == ' ')) return name;
  return "Trofeo " + name;
}

// The tie sentence always comes first. A minimum of 0 or 1 adds no sentence; bestResults 4 and
// minRaces 3 add the best-4 and at-least-3 sentences.
std::string StandingsRulesNote(const TrophyRules& rules) {
  std::string note = "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4).";
  if (rules.bestResults > 0)
    note += " Contano i migliori " + std::to_string(rules.bestResults) + " risultati di ogni atleta.";
  if (rules.minRaces > 1)
    note += " In classifica chi ha corso almeno " + std::to_string(rules.minRaces) + " gare.";
  if (rules.clubBest > 0)
    note += " Per i gruppi contano i migliori " + std::to_string(rules.clubBest) + " atleti di ogni gara.";
  return note;
}

PrintCopy ClubStandingsCopy(long long idTrofeo, std::string_view trofeo) {
  return {"Classifica gruppi", TrimmedText(trofeo),
          "PDF\\Classifiche\\ClassificaGruppi" + std::to_string(idTrofeo) + ".pdf"};
}

// The general view always gives PUNTEGGIO whatever byName says; only the race view can give
// NOME_ATLETA.
std::string StandingsOrder(bool general, bool byName) {
  return !general && byName ? "NOME_ATLETA" : "PUNTEGGIO";
}

namespace {

// With trofeo "Colline" and race "Prima", the men's race caption is "'Trofeo Colline' - Classifica
// Uomini Prima" and the general one is "'Trofeo Colline' - Classifica generale Uomini".
std::string Caption(std::string_view trofeo, bool general, std::string_view gara, const char* sex) {
  const std::string head = "'" + TrophyTitle(trofeo) + "' - Classifica ";
  if (general) return head + "generale " + sex;
  return head + sex + " " + TrimmedText(gara);
}

}  // namespace

std::string MenCaption(std::string_view trofeo, bool general, std::string_view gara) {
  return Caption(trofeo, general, gara, "Uomini");
}

std::string WomenCaption(std::string_view trofeo, bool general, std::string_view gara) {
  return Caption(trofeo, general, gara, "Donne");
}

PrintCopy GeneralStandingsCopy(long long idTrofeo, std::string_view trofeo) {
  return {"Classifica generale", TrimmedText(trofeo),
          "PDF\\Classifiche\\ClassificaGen" + std::to_string(idTrofeo) + ".pdf"};
}

PrintCopy RaceStandingsCopy(long long idGara, std::string_view trofeo) {
  return {"Classifica gara", TrimmedText(trofeo), "PDF\\Classifiche\\ClassificaGara" + std::to_string(idGara) + ".pdf"};
}

std::string StandingsMailSubject(std::string_view trofeo, const Date& today) {
  return TrimmedText(trofeo) + " - Classifica al " + today.ToText();
}

std::string StandingsMailBody(std::string_view trofeo, const Date& today) {
  // The body repeats the subject, so both show the same date text from Date::ToText.
  return StandingsMailSubject(trofeo, today) + "\n\n";
}

}  // namespace cm
