#include "trophies/prizes.h"

#include <algorithm>

#include "archive/codepage.h"
#include "archive/dbf.h"

namespace cm {

namespace {

std::string Trimmed(std::string_view s) { return TrimmedText(s); }

// text as PREMIO holds it once stored and read again: cut to the field's
// width in the table's code page, trailing blanks dropped.
std::string AsStored(const std::string& text, int width) {
  std::string cp = Utf8ToCp1252(text);
  if (width >= 0 && static_cast<int>(cp.size()) > width) cp.resize(static_cast<size_t>(width));
  while (!cp.empty() && cp.back() == ' ') cp.pop_back();
  return Cp1252ToUtf8(cp);
}

// st with what could not be done in front of its message, same kind.
Status WithContext(const Status& st, const std::string& what) {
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
  if (IsAbsoluteList(list)) return {"ORD_ARRIVO", "STR(ID_GARA)+STR(ORD_ARRIVO)", false};
  const bool women = IsWomenList(list);
  const int n = list - (women ? kWomenAbsolute : kMenAbsolute);
  return {"C" + std::to_string(n) + (women ? "D" : "U"), "STR(ID_GARA)+STR(ORD_ARRIVO)+CATEGORIA", false};
}

TagSpec RaceArrivalsTag() { return {"GARA", "STR(ID_GARA)+STR(ORD_ARRIVO)+CATEGORIA", false}; }

Value RaceScope(long long idGara) { return Value(idGara); }

std::shared_ptr<const Expr> PrizeListFilter(const PrizeListSpec& spec) {
  if (!spec.inUse) return Expr::Not(Expr::True());
  auto cond = Expr::And(Expr::Compare("ISCRITTO", Expr::Op::kEq, Value(true)),
                        Expr::Compare("SESSO", Expr::Op::kEq, Value(spec.sesso)));
  if (spec.bracket > 0) cond = Expr::And(cond, Expr::Compare("CATEGORIA", Expr::Op::kEq, Value(spec.code)));
  return cond;
}

std::shared_ptr<const Expr> AbsoluteWinnersFilter(const PrizeListSpec& spec) {
  return Expr::And(PrizeListFilter(spec), Expr::Compare("ASSOLUTO", Expr::Op::kEq, Value(true)));
}

Status ReadRaceArrivals(Dataset& raceArrivals, std::vector<RaceArrival>* out) {
  out->clear();
  Table* table = raceArrivals.table();
  if (!table) return Status::InvalidArgument("archivio non aperto: " + raceArrivals.path());
  const char* names[] = {"ORD_ARRIVO", "SESSO", "CATEGORIA", "ISCRITTO", "NOME_ATLET", "PREMIO", "ASSOLUTO"};
  const Field* f[7];
  for (int i = 0; i < 7; ++i) {
    f[i] = raceArrivals.FindField(names[i]);
    if (!f[i]) return Status::NotFound(std::string("campo inesistente: ") + names[i]);
  }
  std::string rec;
  for (uint32_t r : raceArrivals.VisibleRecords()) {
    CM_RETURN_IF_ERROR(table->ReadRecord(r, &rec));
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
    out->push_back(std::move(a));
  }
  return Status::OK();
}

bool PrizePlan::SexAwarded(bool women) const {
  const int first = women ? kWomenAbsolute : kMenAbsolute;
  for (int i = first; i < first + 9; ++i)
    if (awarded[i] > 0) return true;
  return false;
}

PrizePlan PlanPrizes(const std::vector<RaceArrival>& arrivals, const PrizeListSpecs& specs, int premioWidth) {
  PrizePlan plan;
  // Overall order number, then (within a category list every arrival has
  // the same code) the order in which the arrivals were recorded.
  std::vector<const RaceArrival*> ordered;
  ordered.reserve(arrivals.size());
  for (const auto& a : arrivals) ordered.push_back(&a);
  std::stable_sort(ordered.begin(), ordered.end(), [](const RaceArrival* a, const RaceArrival* b) {
    return a->ordArrivo != b->ordArrivo ? a->ordArrivo < b->ordArrivo : a->recno < b->recno;
  });
  for (int l = 0; l < kPrizeLists; ++l) {
    const PrizeListSpec& s = specs[l];
    if (!s.inUse) continue;
    for (const RaceArrival* a : ordered)
      if (a->iscritto && a->sesso == s.sesso && (s.bracket == 0 || a->categoria == s.code))
        plan.lists[l].push_back(a->recno);
  }
  auto award = [&](int l) {
    const auto& list = plan.lists[l];
    const int k = std::min<int>(specs[l].prizes, static_cast<int>(list.size()));
    plan.awarded[l] = std::max(0, k);
    for (int i = 0; i < k; ++i) {
      PrizePlan::Prize& p = plan.winners[list[i]];
      const std::string entry = std::to_string(i + 1) + " " + specs[l].label;
      if (IsAbsoluteList(l)) {
        p.premio = AsStored(entry, premioWidth);
        p.assoluto = true;
      } else {
        std::string text = Trimmed(p.premio);
        if (!text.empty()) text += "+";
        p.premio = AsStored(text + entry, premioWidth);
      }
    }
  };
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
    const std::string premio = it != plan.winners.end() ? it->second.premio : std::string();
    const bool assoluto = it != plan.winners.end() && it->second.assoluto;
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
  for (const RaceArrival& a : arrivals)
    if (a.recno == failed)
      return WithContext(st, "premi non registrati, fermo sull'arrivo " + std::to_string(a.ordArrivo) + " di " + a.nome);
  return WithContext(st, "premi non registrati");
}

TagSpec SummaryTag() { return {"RIEP", "STR(ORD_ARRIVO)+CATEGORIA", false}; }

Status FillSummary(Dataset& riepilogo, const std::string& arriviPath, long long idGara) {
  CM_RETURN_IF_ERROR(riepilogo.Zap());
  return riepilogo.AppendFrom(arriviPath, Expr::And(Expr::Compare("ID_GARA", Expr::Op::kEq, Value(idGara)),
                                                    Expr::Compare("PREMIO", Expr::Op::kNe, Value(std::string()))));
}

Status BuildPrizes(Dataset& raceArrivals, Dataset& riepilogo, const std::string& arriviPath, long long idGara,
                   const PrizeListSpecs& specs, PrizeBuild* out) {
  *out = PrizeBuild{};
  // A build that stops leaves no summary of an earlier race behind.
  CM_RETURN_IF_ERROR(riepilogo.Zap());
  std::vector<RaceArrival> arrivals;
  CM_RETURN_IF_ERROR(ReadRaceArrivals(raceArrivals, &arrivals));
  const Field* premio = raceArrivals.FindField("PREMIO");
  out->plan = PlanPrizes(arrivals, specs, premio ? premio->length : -1);
  CM_RETURN_IF_ERROR(WritePrizes(raceArrivals, arrivals, out->plan, &out->written));
  return FillSummary(riepilogo, arriviPath, idGara);
}

PrintCopy PrizesCopy(std::string_view nome, std::string_view fileName) {
  return {"Premiazioni", TrimmedText(nome), "PDF\\Premiazioni\\" + std::string(fileName) + "P.pdf"};
}

std::string PrizesMailSubject(std::string_view trofeo, std::string_view nome, const Date& data) {
  return TrimmedText(trofeo) + " - Elenco premiazioni " + TrimmedText(nome) + " del " + data.ToText();
}

std::string PrizesMailBody(std::string_view trofeo, std::string_view nome, const Date& data) {
  return PrizesMailSubject(trofeo, nome, data) + "\n\n";
}

}  // namespace cm
