#pragma once
// The prints of the registrations window: the bib card of one registration
// (template CartellinoPettorale) and the list of registrations (template
// Iscrizioni), their PDF copies, and the views as the bib card's template
// reads them. Standard C++ only.

#include <string>
#include <string_view>

#include "archive/dataset.h"
#include "races/raceprint.h"

namespace cm {

inline constexpr const char* kCardTemplate = "CartellinoPettorale";
inline constexpr const char* kListTemplate = "Iscrizioni";
inline constexpr const char* kCashTemplate = "RiepilogoCassa";

// "Cartellino e pettorale", the athlete's and the race's names joined by
// " - ", "PDF\Iscrizioni\Cartellino_<id>.pdf": one copy per registration,
// so a card printed again replaces only its own.
PrintCopy CardCopy(long long idIscrizi, std::string_view athlete, std::string_view race);
// "Elenco iscrizioni", "Elenco iscrizioni", "PDF\Iscrizioni\Iscrizioni.pdf".
PrintCopy RegistrationListCopy();
// "PDF\Iscrizioni\Cassa_<idGara>.pdf": the cash summary of one race.
std::string CashCopyFile(long long idGara);

// While it lives, the three views stand as the bib card's template reads
// them: Iscritti on the registration (during a run filtered down to it, so
// it is the only one visible), Atleti by ID_ATLETA restricted to the
// registration's athlete, ElencoGare by ID_GARA restricted to its race
// (the date filter lifted). Afterwards Iscritti is as it was; Atleti is
// back by NOMINATIVO and ElencoGare by NOME (the race list is ordered by
// name once a card has been printed), both unrestricted, under their own
// filters again, standing on the registration's athlete and race.
// REQUIRES: the views outlive this object; atleti has the tags ID_ATLETA
// and NOMINATIVO, gare ID_GARA and NOME.
class CardViews {
 public:
  CardViews(Dataset& iscritti, Dataset& atleti, Dataset& gare, uint32_t registrationRecno, long long idIscrizi,
            bool onlyThisRegistration);
  ~CardViews();
  CardViews(const CardViews&) = delete;
  CardViews& operator=(const CardViews&) = delete;

 private:
  Dataset& m_iscritti;
  Dataset& m_atleti;
  Dataset& m_gare;
  Dataset::SavedState m_iscrittiState;
  std::shared_ptr<const Expr> m_atletiFilter;
  std::shared_ptr<const Expr> m_gareFilter;
  long long m_idAtleta = 0;
  long long m_idGara = 0;
};

}  // namespace cm
