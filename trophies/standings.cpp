#include "trophies/standings.h"

namespace cm {

const std::vector<TagSpec>& ClassificaTags() {
  static const std::vector<TagSpec> tags = {
      {"ID_ATLETA", "ID_ATLETA", false}, {"PUNTEGGIO", "PUNTEGGIO", true}, {"NOME_ATLETA", "NOME_ATLET", false}};
  return tags;
}

const TagSpec& GeneraleTag() {
  static const TagSpec tag{"PUNTEGGIO", "PUNTEGGIO", true};
  return tag;
}

std::shared_ptr<const Expr> RegisteredFinishers(std::string_view sesso) {
  return Expr::And(Expr::Compare("SESSO", Expr::Op::kEq, Value(std::string(sesso))),
                   Expr::Compare("ISCRITTO", Expr::Op::kEq, Value(true)));
}

std::shared_ptr<const Expr> QualifyingArrivals(std::string_view sesso, long long idTrofeo) {
  return Expr::And(Expr::Compare("ID_TROFEO", Expr::Op::kEq, Value(idTrofeo)), RegisteredFinishers(sesso));
}

TagSpec TrophyAthleteTag() { return {"ID_ATLETA", "STR(ID_TROFEO)+STR(ID_ATLETA)", false}; }

namespace {

// Empties classifica, fills it with the records of arriviPath that pass
// cond (none when cond is null), builds its tags and writes generale anew.
Status Rebuild(Dataset& classifica, Dataset& generale, const std::string& arriviPath,
               const std::shared_ptr<const Expr>& cond) {
  if (!classifica.IsOpen()) return Status::InvalidArgument("archivio non aperto: " + classifica.path());
  // The copies go in without orders to keep up; the tags are built once
  // over the finished table.
  classifica.ClearTags();
  classifica.ClearFilter();
  classifica.ClearScope();
  CM_RETURN_IF_ERROR(classifica.Zap());
  if (cond) CM_RETURN_IF_ERROR(classifica.AppendFrom(arriviPath, cond));
  for (const TagSpec& tag : ClassificaTags()) CM_RETURN_IF_ERROR(classifica.AddTag(tag));
  CM_RETURN_IF_ERROR(classifica.SetOrder("ID_ATLETA"));
  // The totals replace the file, which nobody may have open meanwhile.
  generale.Close();
  CM_RETURN_IF_ERROR(classifica.Total(generale.path(), {"PUNTEGGIO"}, ""));
  return generale.Open({GeneraleTag()});
}

}  // namespace

Status BuildStandings(Dataset& classifica, Dataset& generale, const std::string& arriviPath, std::string_view sesso,
                      long long idTrofeo) {
  return Rebuild(classifica, generale, arriviPath, QualifyingArrivals(sesso, idTrofeo));
}

Status ClearStandings(Dataset& classifica, Dataset& generale) { return Rebuild(classifica, generale, "", nullptr); }

std::string StandingsOrder(bool general, bool byName) {
  return !general && byName ? "NOME_ATLETA" : "PUNTEGGIO";
}

namespace {

std::string Caption(std::string_view trofeo, bool general, std::string_view gara, const char* sex) {
  const std::string head = "'Trofeo " + TrimmedText(trofeo) + "' - Classifica ";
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
  return StandingsMailSubject(trofeo, today) + "\n\n";
}

}  // namespace cm
