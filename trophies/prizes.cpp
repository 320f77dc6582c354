/*
 * Turns one race's arrivals into its prize lists and stores the result. BuildPrizes runs the steps
 * in a fixed order: it empties the summary, reads the race's arrivals through the view
 * (ReadRaceArrivals) and plans every award (PlanPrizes). It then writes the changed
 * PREMIO/ASSOLUTO values in one batch (WritePrizes) and refills the summary from Arrivi
 * (FillSummary). PlanPrizes keys every winner by record number, and the PrizePlan it returns is
 * what WritePrizes, FillCeremony and the window's tabs all read. PublishSummary copies the same
 * winners into the shared summary table, and ReadablePrize and FillCeremony turn the stored prize
 * codes into text for people.
 */
#include "trophies/prizes.h"

#include "common/elapsed.h"

#include <algorithm>

#include "archive/codepage.h"
#include "archive/dbf.h"
#include "archive/settings.h"

namespace cm {

namespace {

std::string Trimmed(std::string_view s) { return TrimmedText(s); }

// text as PREMIO holds it once stored and read again: cut to the field's
// width in the table's code page, trailing blanks dropped.
std::string AsStored(const std::string& text, int width) {
  // The text is converted to the table's code page first so that the width counts stored bytes; a
  // negative width (no PREMIO field, see BuildPrizes) means no cut.
  std::string cp = Utf8ToCp1252(text);
  if (width >= 0 && static_cast<int>(cp.size()) > width) cp.resize(static_cast<size_t>(width));
  while (!cp.empty() && cp.back() == ' ') cp.pop_back();
  return Cp1252ToUtf8(cp);
}

// st with what could not be done in front of its message, same kind.
Status WithContext(const Status& st, const std::string& what) {
  // The Ok status is returned unchanged, without the prefix; a code outside the switch falls back
  // to IOError.
  const std::string msg = what + ": " + st.message();
  switch (st.code()) {
    case Status::Code::kOk: return st;
    case Status::Code::kNotFound: return Status::NotFound(msg);
    case Status::Code::kCorruption: return Status::Corruption(msg);
    case Status::Code::kIOError: return Status::IOError(msg);
    case Status::Code::kLockConflict: return Status::LockConflict(msg);
    case Status::Code::kInUse: return Status::InUse(msg);
    case Status::Code::kInvalidArgument: return Status::InvalidArgument(msg);
    case Status::Code::kNotSupported: return Status::NotSupported(msg);
  }
  return Status::IOError(msg);
}

}  // namespace

// For example, race 42 keeps its settings in section "Gara42".
std::string RaceSettingsSection(long long idGara) { return "Gara" + std::to_string(idGara); }

bool ReadCumulativePrizes(const Settings& settings, long long idGara) {
  // A race with no stored setting counts as cumulative.
  return settings.ReadLogical(RaceSettingsSection(idGara), "PremiCumulabili", true);
}

Status WriteCumulativePrizes(Settings& settings, long long idGara, bool cumulative) {
  return settings.WriteLogical(RaceSettingsSection(idGara), "PremiCumulabili", cumulative);
}

// For each sex, ASSOLUTI_U/ASSOLUTI_D gives the absolute prize count (negative counts become 0),
// and ETA<n><U|D> gives bracket n's code. For example, ETA3U = 40 makes the men's bracket-3 list
// select CATEGORIA "40", with PREMICAT3U prizes and N_CAT3U as label and caption; a bound of 0
// leaves the list unused.
PrizeListSpecs DefinePrizeLists(const Dataset& race) {
  PrizeListSpecs specs;
  for (bool women : {false, true}) {
    const std::string x = women ? "D" : "U";
    PrizeListSpec& abs = specs[women ? kWomenAbsolute : kMenAbsolute];
    abs.sesso = women ? "F" : "M";
    abs.prizes = static_cast<int>(std::max(0LL, race.Integer("ASSOLUTI_" + x)));
    abs.label = women ? "A_D" : "A_U";
    abs.caption = women ? "Assolute" : "Assoluti";
    for (int n = 1; n <= 8; ++n) {
      const std::string k = std::to_string(n) + x;
      PrizeListSpec& cat = specs[CategoryList(women, n)];
      const long long bound = race.Integer("ETA" + k);
      cat.sesso = abs.sesso;
      cat.bracket = n;
      cat.code = std::to_string(bound);
      cat.inUse = bound != 0;
      cat.prizes = static_cast<int>(std::max(0LL, race.Integer("PREMICAT" + k)));
      cat.label = race.Text("N_CAT" + k);
      cat.caption = cat.label;
    }
  }
  return specs;
}

TagSpec PrizeListTag(int list) {
  // n is the list's distance from its sex's absolute list, so men's bracket 2 gets tag "C2U".
  if (IsAbsoluteList(list)) return {"ORD_ARRIVO", "STR(ID_GARA)+STR(ORD_ARRIVO)", false};
  const bool women = IsWomenList(list);
  const int n = list - (women ? kWomenAbsolute : kMenAbsolute);
  return {"C" + std::to_string(n) + (women ? "D" : "U"), "STR(ID_GARA)+STR(ORD_ARRIVO)+CATEGORIA", false};
}

TagSpec RaceArrivalsTag() { return {"GARA", "STR(ID_GARA)+STR(ORD_ARRIVO)+CATEGORIA", false}; }

Value RaceScope(long long idGara) { return Value(idGara); }

std::shared_ptr<const Expr> PrizeListFilter(const PrizeListSpec& spec) {
  // An unused list gets a condition that no record meets, so its view shows nothing.
  if (!spec.inUse) return Expr::Not(Expr::True());
  auto cond = Expr::And(Expr::Compare("ISCRITTO", Expr::Op::kEq, Value(true)),
                        Expr::Compare("SESSO", Expr::Op::kEq, Value(spec.sesso)));
  if (spec.bracket > 0) cond = Expr::And(cond, Expr::Compare("CATEGORIA", Expr::Op::kEq, Value(spec.code)));
  return cond;
}

std::shared_ptr<const Expr> AbsoluteWinnersFilter(const PrizeListSpec& spec) {
  return Expr::And(PrizeListFilter(spec), Expr::Compare("ASSOLUTO", Expr::Op::kEq, Value(true)));
}

// On any error, out keeps the arrivals read so far. Each of the ten fields is required and the
// first missing one is named in the NotFound; ORA_START is optional and leaves oraStart empty.
Status ReadRaceArrivals(Dataset& raceArrivals, std::vector<RaceArrival>* out) {
  out->clear();
  Table* table = raceArrivals.table();
  if (!table) return Status::InvalidArgument("archivio non aperto: " + raceArrivals.path());
  const char* names[] = {"ORD_ARRIVO", "SESSO",     "CATEGORIA", "ISCRITTO", "NOME_ATLET",
                         "PREMIO",     "ASSOLUTO",  "ID_GRUPPO", "ORA_END",  "PETTORALE"};
  const Field* f[10];
  for (int i = 0; i < 10; ++i) {
    f[i] = raceArrivals.FindField(names[i]);
    if (!f[i]) return Status::NotFound(std::string("campo inesistente: ") + names[i]);
  }
  const Field* start = raceArrivals.FindField("ORA_START");
  std::string rec;
  // Records come in the view's order and within its current scope, so the caller decides which
  // race is read.
  for (uint32_t r : raceArrivals.VisibleRecords()) {
    CM_RETURN_IF_ERROR(table->ReadRecord(r, &rec));
    // The first byte of a record is its deletion flag; deleted arrivals take no part in the plan.
    if (rec[0] == kDeleted) continue;
    RaceArrival a;
    a.recno = r;
    a.ordArrivo = DecodeField(*f[0], rec).integer();
    a.sesso = DecodeField(*f[1], rec).text();
    a.categoria = DecodeField(*f[2], rec).text();
    a.iscritto = DecodeField(*f[3], rec).logical();
    a.nome = DecodeField(*f[4], rec).text();
    a.premio = DecodeField(*f[5], rec).text();
    a.assoluto = DecodeField(*f[6], rec).logical();
    a.idGruppo = DecodeField(*f[7], rec).integer();
    a.oraEnd = DecodeField(*f[8], rec).text();
    a.pettorale = DecodeField(*f[9], rec).text();
    if (start) a.oraStart = DecodeField(*start, rec).text();
    out->push_back(std::move(a));
  }
  return Status::OK();
}

bool PrizePlan::SexAwarded(bool women) const {
  const int first = women ? kWomenAbsolute : kMenAbsolute;
  // Nine positions from the sex's absolute list: the absolute list and its eight category lists.
  for (int i = first; i < first + 9; ++i)
    if (awarded[i] > 0) return true;
  return false;
}

PrizePlan PlanPrizes(const std::vector<RaceArrival>& arrivals, const PrizeListSpecs& specs, int premioWidth,
                     bool cumulative) {
  PrizePlan plan;
  // Overall order number, then (within a category list every arrival has
  // the same code) the order in which the arrivals were recorded.
  std::vector<const RaceArrival*> ordered;
  ordered.reserve(arrivals.size());
  for (const auto& a : arrivals) ordered.push_back(&a);
  // recno is unique, so the order is total: equal finishing numbers fall back to recording order.
  std::stable_sort(ordered.begin(), ordered.end(), [](const RaceArrival* a, const RaceArrival* b) {
    return a->ordArrivo != b->ordArrivo ? a->ordArrivo < b->ordArrivo : a->recno < b->recno;
  });
  for (int l = 0; l < kPrizeLists; ++l) {
    const PrizeListSpec& s = specs[l];
    if (!s.inUse) continue;
    // A list holds every registered arrival of its sex and code, winners or not; only the first
    // `prizes` eligible entries are awarded later.
    for (const RaceArrival* a : ordered)
      if (a->iscritto && a->sesso == s.sesso && (s.bracket == 0 || a->categoria == s.code))
        plan.lists[l].push_back(a->recno);
  }
  auto award = [&](int l) {
    // Not cumulative: the category's prizes pass over its absolute winners
    // (the absolute lists are built first).
    std::vector<uint32_t> list;
    for (uint32_t r : plan.lists[l]) {
      auto won = plan.winners.find(r);
      // With cumulative off, someone already marked as an absolute winner is skipped in category
      // lists. This works only because both absolute lists are awarded before any category list
      // (see the calls below).
      if (cumulative || IsAbsoluteList(l) || won == plan.winners.end() || !won->second.assoluto) list.push_back(r);
    }
    // For example, 3 prizes and 2 eligible arrivals give awarded 2 and places 1 and 2; a list with
    // no arrivals awards 0.
    const int k = std::min<int>(specs[l].prizes, static_cast<int>(list.size()));
    plan.awarded[l] = std::max(0, k);
    for (int i = 0; i < k; ++i) {
      plan.awards.push_back({l, i + 1, list[i]});
      PrizePlan::Prize& p = plan.winners[list[i]];
      const std::string entry = std::to_string(i + 1) + " " + specs[l].label;
      if (IsAbsoluteList(l)) {
        // Absolute entries replace the text: as the absolute lists come first, the winner has no
        // earlier entry of this build.
        p.premio = AsStored(entry, premioWidth);
        p.assoluto = true;
      } else {
        // Category entries are appended with '+'. With cumulative on, the men's absolute winner
        // who also wins M40 ends up with "1 A_U+1 M40", which ReadablePrize shows as "1° assoluto
        // uomini, 1° M40".
        std::string text = Trimmed(p.premio);
        if (!text.empty()) text += "+";
        p.premio = AsStored(text + entry, premioWidth);
      }
    }
  };
  // This call order is also the order of plan.awards: men's absolute, women's absolute, men's
  // brackets 1 to 8, women's 1 to 8. FillCeremony lists the prizes in this order.
  award(kMenAbsolute);
  award(kWomenAbsolute);
  for (bool women : {false, true})
    for (int n = 1; n <= 8; ++n) award(CategoryList(women, n));
  return plan;
}

Status WritePrizes(Dataset& arrivi, const std::vector<RaceArrival>& arrivals, const PrizePlan& plan, int* written) {
  if (written) *written = 0;
  std::vector<Dataset::RecordChange> changes;
  for (const RaceArrival& a : arrivals) {
    auto it = plan.winners.find(a.recno);
    // Arrivals that won nothing get an empty PREMIO and ASSOLUTO false, which clears prizes left
    // by an earlier build of the race.
    const std::string premio = it != plan.winners.end() ? it->second.premio : std::string();
    const bool assoluto = it != plan.winners.end() && it->second.assoluto;
    // Records that already hold the planned values are not rewritten, so a repeat build of an
    // unchanged race writes nothing and leaves written at 0.
    if (a.premio == premio && a.assoluto == assoluto) continue;
    changes.push_back({a.recno, {{"PREMIO", Value(premio)}, {"ASSOLUTO", Value(assoluto)}}});
  }
  if (changes.empty()) return Status::OK();
  // Every change under its record's lock, flushed once: a failure stores
  // none of the race's prizes (a crash half way is mended by the next
  // build, see prizes.h).
  uint32_t failed = 0;
  const Status st = arrivi.ReplaceRecords(changes, &failed);
  if (st.ok()) {
    if (written) *written = static_cast<int>(changes.size());
    return st;
  }
  // failed names the record the batch stopped on; when it matches no arrival, the message lacks
  // the arrival's name.
  for (const RaceArrival& a : arrivals)
    if (a.recno == failed)
      return WithContext(st, "premi non registrati, fermo sull'arrivo " + std::to_string(a.ordArrivo) + " di " + a.nome);
  return WithContext(st, "premi non registrati");
}

TagSpec SummaryTag() { return {"RIEP", "STR(ORD_ARRIVO)+CATEGORIA", false}; }

Status FillSummary(Dataset& riepilogo, const std::string& arriviPath, long long idGara) {
  // FillSummary reads Arrivi from its path, so it sees the prizes WritePrizes has just stored, not
  // the view's in-memory state.
  CM_RETURN_IF_ERROR(riepilogo.Zap());
  return riepilogo.AppendFrom(arriviPath, Expr::And(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)),
                                                    Expr::Compare("PREMIO", Expr::Op::kNe, Value(std::string()))));
}

Status BuildPrizes(Dataset& raceArrivals, Dataset& riepilogo, const std::string& arriviPath, long long idGara,
                   const PrizeListSpecs& specs, PrizeBuild* out, bool cumulative) {
  *out = PrizeBuild{};
  // A build that stops leaves no summary of an earlier race behind.
  CM_RETURN_IF_ERROR(riepilogo.Zap());
  // The stages run in order and the first error stops the build. out then holds what was reached,
  // and the summary stays empty.
  CM_RETURN_IF_ERROR(ReadRaceArrivals(raceArrivals, &out->arrivals));
  const Field* premio = raceArrivals.FindField("PREMIO");
  // The field's declared length caps every prize text, so a long combined entry is cut as the
  // table would cut it.
  out->plan = PlanPrizes(out->arrivals, specs, premio ? premio->length : -1, cumulative);
  CM_RETURN_IF_ERROR(WritePrizes(raceArrivals, out->arrivals, out->plan, &out->written));
  return FillSummary(riepilogo, arriviPath, idGara);
}

Status PublishSummary(Archive& archive, const std::string& riepilogoPath, const std::string& arriviPath,
                      long long idGara) {
  // Exclusive opening keeps other readers out while the whole table is replaced.
  Dataset summary(archive, riepilogoPath, OpenMode::kExclusive);
  // Another workstation publishing its build holds the table for a moment:
  // it is waited for as a record lock is.
  const int64_t start = archive.clock().MonotonicMillis();
  Status st = summary.Open();
  // Only an in-use refusal is retried, every lockRetryMs (at least 1 ms) until lockTimeoutMs has
  // passed since the first try. Any other error, or the last in-use status, is returned without
  // touching the table.
  while (st.IsInUse() && archive.clock().MonotonicMillis() - start < archive.lockTimeoutMs()) {
    archive.env()->SleepMillis(std::max(1, archive.lockRetryMs()));
    st = summary.Open();
  }
  CM_RETURN_IF_ERROR(st);
  // This uses the same race and non-empty PREMIO condition as FillSummary, so the shared table
  // ends up with the same winners as the window's summary.
  return summary.ReplaceAllFrom(arriviPath, Expr::And(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)),
                                                      Expr::Compare("PREMIO", Expr::Op::kNe, Value(std::string()))));
}

// For example, place 2 gives "2ª" for women and "2°" otherwise.
std::string Ordinal(int place, bool women) { return std::to_string(place) + (women ? "ª" : "°"); }

namespace {

// "<digits> " at text[i]: where a prize entry begins.
bool EntryStarts(std::string_view text, size_t i) {
  size_t j = i;
  while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
  // For example, "12 M40" starts an entry, while "M40" and a bare "12" do not.
  return j > i && j < text.size() && text[j] == ' ';
}

}  // namespace

std::string ReadablePrize(std::string_view premio, std::string_view sesso) {
  const std::string text = TrimmedText(premio);
  const bool women = TrimmedText(sesso) == "F";
  std::vector<std::string> entries;
  size_t begin = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // A '+' splits only when a digit follows it, so a '+' inside a category label stays part of
    // that entry.
    if (i == text.size() || (text[i] == '+' && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '9')) {
      entries.push_back(text.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  std::string out;
  for (const std::string& e : entries) {
    // Empty pieces, such as those from a leading '+' or an empty PREMIO, add nothing; an empty
    // text gives an empty result.
    if (e.empty()) continue;
    if (!out.empty()) out += ", ";
    if (!EntryStarts(e, 0)) {
      out += e;  // not a prize entry of ours: as it stands
      continue;
    }
    // EntryStarts guarantees a blank after the digits, so blank is found.
    const size_t blank = e.find(' ');
    const int place = std::atoi(e.substr(0, blank).c_str());
    const std::string label = TrimmedText(e.substr(blank + 1));
    if (label == "A_U") out += Ordinal(place, false) + " assoluto uomini";
    else if (label == "A_D") out += Ordinal(place, true) + " assoluta donne";
    else out += Ordinal(place, women) + (label.empty() ? std::string() : " " + label);
  }
  return out;
}

const std::vector<FieldDef>& CeremonyFields() {
  // The ceremony table's layout, built once and shared; FillCeremony requires every one of these
  // names.
  static const std::vector<FieldDef> fields = {
      {"SEZIONE", 'N', 3, 0},     {"TITOLO", 'C', 60, 0},     {"POSTO", 'N', 3, 0},     {"PREMIO_T", 'C', 60, 0},
      {"NOME_ATLET", 'C', 100, 0}, {"NOME_GRUPP", 'C', 100, 0}, {"SESSO", 'C', 1, 0},     {"CAT_NOME", 'C', 20, 0},
      {"ORD_ARRIVO", 'N', 10, 0}, {"ORA_END", 'C', 8, 0},      {"PETTORALE", 'C', 5, 0}, {"LINEA", 'C', 254, 0},
      {"TEMPO", 'C', 8, 0}};
  return fields;
}

std::string CeremonyLabel(const PrizeListSpec& spec) {
  const std::string name = TrimmedText(spec.label);
  // Absolute lists keep their label. A category with an empty name falls back to sex plus code,
  // for example "M40".
  if (spec.bracket == 0 || !name.empty()) return name;
  return spec.sesso + spec.code;
}

std::string CeremonyTitle(const PrizeListSpec& spec) {
  const bool women = spec.sesso == "F";
  if (spec.bracket == 0) return women ? "Assolute donne" : "Assoluti uomini";
  // For example, "Uomini, categoria M40".
  return std::string(women ? "Donne" : "Uomini") + ", categoria " + CeremonyLabel(spec);
}

Status FillCeremony(Dataset& cerimonia, const std::vector<RaceArrival>& arrivals, const PrizePlan& plan,
                    const PrizeListSpecs& specs, const std::function<std::string(long long)>& clubName) {
  if (!cerimonia.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + cerimonia.path());
  std::map<uint32_t, const RaceArrival*> byRecno;
  for (const RaceArrival& a : arrivals) byRecno[a.recno] = &a;
  const char* names[] = {"SEZIONE", "TITOLO",   "POSTO",      "PREMIO_T", "NOME_ATLET", "NOME_GRUPP",
                         "SESSO",   "CAT_NOME", "ORD_ARRIVO", "ORA_END",  "PETTORALE",  "LINEA", "TEMPO"};
  const Field* f[13];
  for (int i = 0; i < 13; ++i) {
    f[i] = cerimonia.FindField(names[i]);
    if (!f[i]) return Status::NotFound(std::string("campo inesistente: ") + names[i]);
  }
  std::vector<std::string> recs;
  // Sections are numbered from 1 and advance each time the list changes, so each list's prizes
  // share one section.
  int section = 0;
  int lastList = -1;
  for (const PrizePlan::Award& award : plan.awards) {
    auto it = byRecno.find(award.recno);
    // An award whose record is not among arrivals is left out, without a gap in the section
    // numbers.
    if (it == byRecno.end()) continue;
    const RaceArrival& a = *it->second;
    const PrizeListSpec& spec = specs[award.list];
    if (award.list != lastList) {
      ++section;
      lastList = award.list;
    }
    const bool women = spec.sesso == "F";
    std::string prize = Ordinal(award.place, women) + " ";
    if (spec.bracket == 0) prize += women ? "assoluta donne" : "assoluto uomini";
    else prize += CeremonyLabel(spec);
    const std::string nome = TrimmedText(a.nome);
    // The club is looked up only when a lookup is given and the arrival belongs to a group
    // (idGruppo not 0).
    const std::string club = clubName && a.idGruppo != 0 ? TrimmedText(clubName(a.idGruppo)) : std::string();
    // For example, "1° M40 - <name> - <club>"; without a club the line ends after the name.
    std::string line = prize + " - " + nome;
    if (!club.empty()) line += " - " + club;
    std::string rec = cerimonia.table()->BlankRecord();
    const Value values[] = {Value(static_cast<long long>(section)),
                            Value(CeremonyTitle(spec)),
                            Value(static_cast<long long>(award.place)),
                            Value(prize),
                            Value(nome),
                            Value(club),
                            Value(spec.sesso),
                            Value(spec.bracket == 0 ? std::string() : CeremonyLabel(spec)),
                            Value(a.ordArrivo),
                            Value(TrimmedText(a.oraEnd)),
                            Value(TrimmedText(a.pettorale)),
                            Value(line),
                            Value(ElapsedTime(TrimmedText(a.oraStart), TrimmedText(a.oraEnd)))};
    // Every record is encoded before the table is emptied, so an encoding error returns with the
    // previous list still in place.
    for (int i = 0; i < 13; ++i) CM_RETURN_IF_ERROR(EncodeField(*f[i], values[i], rec.data()));
    recs.push_back(std::move(rec));
  }
  // The filter is cleared before emptying and the cursor returned to the top afterwards, so the
  // list's grid shows every new record from the first.
  cerimonia.ClearFilter();
  CM_RETURN_IF_ERROR(cerimonia.Zap());
  if (!recs.empty()) {
    uint32_t first = 0;
    CM_RETURN_IF_ERROR(cerimonia.table()->AppendRecords(recs, &first));
  }
  cerimonia.GoTop();
  return Status::OK();
}

PrintCopy PrizesCopy(std::string_view nome, std::string_view fileName) {
  // For example, fileName "X" gives "PDF\Premiazioni\XP.pdf" under the print title "Premiazioni".
  return {"Premiazioni", TrimmedText(nome), "PDF\\Premiazioni\\" + std::string(fileName) + "P.pdf"};
}

std::string PrizesMailSubject(std::string_view trofeo, std::string_view nome, const Date& data) {
  // For example, "<trofeo> - Elenco premiazioni <nome> del <date>", with both names trimmed.
  return TrimmedText(trofeo) + " - Elenco premiazioni " + TrimmedText(nome) + " del " + data.ToText();
}

std::string PrizesMailBody(std::string_view trofeo, std::string_view nome, const Date& data) {
  // The body repeats the subject, followed by a blank line.
  return PrizesMailSubject(trofeo, nome, data) + "\n\n";
}

}  // namespace cm
