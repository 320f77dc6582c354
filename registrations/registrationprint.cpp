#include "registrations/registrationprint.h"

namespace cm {

PrintCopy CardCopy(long long idIscrizi, std::string_view athlete, std::string_view race) {
  return {"Cartellino e pettorale", TrimmedText(athlete) + " - " + TrimmedText(race),
          "PDF\\Iscrizioni\\Cartellino_" + std::to_string(idIscrizi) + ".pdf"};
}

PrintCopy RegistrationListCopy() {
  return {"Elenco iscrizioni", "Elenco iscrizioni", "PDF\\Iscrizioni\\Iscrizioni.pdf"};
}

std::string CashCopyFile(long long idGara) { return "PDF\\Iscrizioni\\Cassa_" + std::to_string(idGara) + ".pdf"; }

namespace {

// Puts the view on the first record of its active order whose key is id
// (the view's filter aside) and keeps it there.
void Restrict(Dataset& view, const char* tag, long long id) {
  if (!view.IsOpen()) return;
  view.ClearFilter();
  (void)view.SetOrder(tag);
  (void)view.SetScope(Value(id));
}

// Lifts the restriction, orders by tag, puts the filter back and stands on
// the record of identifier id when the view shows it.
void Release(Dataset& view, const char* tag, const char* idField, long long id,
             const std::shared_ptr<const Expr>& filter) {
  if (!view.IsOpen()) return;
  const uint32_t on = view.RecNo() != 0 && view.Integer(idField) == id ? view.RecNo() : 0;
  view.ClearScope();
  (void)view.SetOrder(tag);
  (void)view.SetFilter(filter);
  if (on != 0) (void)view.GoTo(on);
}

}  // namespace

CardViews::CardViews(Dataset& iscritti, Dataset& atleti, Dataset& gare, uint32_t registrationRecno,
                     long long idIscrizi, bool onlyThisRegistration)
    : m_iscritti(iscritti), m_atleti(atleti), m_gare(gare) {
  m_iscrittiState = iscritti.SaveState();
  if (iscritti.IsOpen()) {
    if (onlyThisRegistration) (void)iscritti.SetFilter(Expr::Compare("ID_ISCRIZI", Expr::Op::kEq, Value(idIscrizi)));
    (void)iscritti.GoTo(registrationRecno);
    m_idAtleta = iscritti.Integer("ID_ATLETA");
    m_idGara = iscritti.Integer("ID_GARA");
  }
  m_atletiFilter = atleti.filter();
  m_gareFilter = gare.filter();
  Restrict(atleti, "ID_ATLETA", m_idAtleta);
  Restrict(gare, "ID_GARA", m_idGara);
}

CardViews::~CardViews() {
  m_iscritti.RestoreState(m_iscrittiState);
  Release(m_atleti, "NOMINATIVO", "ID_ATLETA", m_idAtleta, m_atletiFilter);
  Release(m_gare, "NOME", "ID_GARA", m_idGara, m_gareFilter);
}

}  // namespace cm
