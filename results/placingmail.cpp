/*
 * Builds the plain texts of the arrival mails from race and arrival fields, trimming blanks and
 * tabs from the ends of each text before joining.
 */
#include "results/placingmail.h"

namespace cm {

namespace {

// Returns a view into the caller's text, which must outlive it.
std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string PlacingMailSubject(std::string_view trofeo, std::string_view nome, const Date& data) {
  std::string s(Trimmed(trofeo));
  s += " - Ordine arrivo ";
  s += Trimmed(nome);
  s += " del ";
  s += data.ToText();
  return s;
}

std::string PlacingMailBody(std::string_view subject, const ArrivalRecord& a, std::string_view groupName) {
  std::vector<std::string> lines = {std::string(subject), "", "Nominativo: " + a.nomeAtlet,
                                    "Ordine arrivo generale : " + std::to_string(a.ordArrivo)};
  // A sex other than M or F, after trimming, gives no position line by sex.
  const std::string_view sesso = Trimmed(a.sesso);
  if (sesso == "M") lines.push_back("Ordine arrivo uomini : " + std::to_string(a.ordArrU));
  if (sesso == "F") lines.push_back("Ordine arrivo donne : " + std::to_string(a.ordArrD));
  lines.push_back("Ora partenza: " + a.oraStart);
  lines.push_back("Ora arrivo: " + a.oraEnd);
  lines.push_back("Pettorale: " + a.pettorale);
  lines.push_back("Bracciale: " + a.bracciale);
  // Sex and trimmed category are joined directly: "M" and " 40 " give "M40".
  lines.push_back("Categoria: " + std::string(sesso) + std::string(Trimmed(a.categoria)));
  lines.push_back("Gruppo: " + std::string(groupName));
  std::string body;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) body += '\n';
    body += lines[i];
  }
  return body;
}

// A comma follows every address, the last included: " a@x " and "b@y" give "a@x,b@y,".
std::string ArrivalRecipients(const std::vector<std::string>& emails) {
  std::string to;
  for (const auto& e : emails) {
    to += Trimmed(e);
    to += ',';
  }
  return to;
}

}  // namespace cm
