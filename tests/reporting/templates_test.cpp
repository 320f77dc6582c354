// Every template of resources/Reports printed over a season built in code,
// with the tables open as its calling window opens them: the PDF copy
// carries its four document information values (pdfinfo), shows what the
// template must show (pdftotext), and the template names nothing unknown.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <sstream>

#include "archive/schemas.h"
#include "reporting/preparedreport.h"
#include "reporting/qtreportengine.h"
#include "reporting/reportui.h"
#include "tests/reporting/pdfcheck.h"
#include "tests/reporting/season.h"
#include "tools/installer.h"
#include "trophies/prizes.h"
#include "results/pending.h"
#include "trophies/standings.h"
#include "trophies/workfolder.h"
#include "ui/messages.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

// The views a window has open, in its opening order.
class Views {
 public:
  // Keeps only a reference to the season's archive, so the Season must outlive these views.
  explicit Views(test::Season& s) : m_archive(s.archive()), m_dir(s.dir()) {}
  Views(Archive& archive, std::string dir) : m_archive(archive), m_dir(std::move(dir)) {}
  // Builds each view's file path from the schema's file name under Archivi/. Every view is kept in
  // m_views, so it lives as long as Views does and reaches the report in opening order. A failed
  // open is recorded as a test failure naming the table, but the view is still returned.
  Dataset& Open(const std::string& table, const std::vector<TagSpec>& tags = {}, int order = 0) {
    const TableSchema* schema = FindSchema(table);
    m_views.push_back(std::make_unique<Dataset>(m_archive, m_dir + "/Archivi/" + schema->file));
    EXPECT_TRUE(m_views.back()->Open(tags, order).ok()) << table;
    return *m_views.back();
  }
  // A work table of the windows' work folder, made empty and opened as
  // the window opens it.
  Dataset& OpenWork(const std::string& table, const std::vector<TagSpec>& tags = {}) {
    // The work folder is made on the first work table only, so windows without work tables never
    // make one. Every later work table goes into the same folder.
    if (!m_work) m_work = std::make_unique<WorkFolder>();
    EXPECT_TRUE(m_work->CreateTables({table}).ok()) << table;
    // Work tables are opened exclusively, through the work folder's own archive rather than the
    // season's.
    m_views.push_back(std::make_unique<Dataset>(m_work->archive(), m_work->TablePath(table), OpenMode::kExclusive));
    EXPECT_TRUE(m_views.back()->Open(tags).ok()) << table;
    return *m_views.back();
  }
  // The order of arrival's table of entries still to be assigned, as the
  // window fills it for its print.
  Dataset& OpenPending(const std::vector<PendingLine>& entries) {
    // The pending table sits in the program folder itself, not in Archivi/. It is created and
    // opened before FillPendingTable writes the entries through the open view.
    const std::string path = m_dir + "/DaAssegnare.dbf";
    EXPECT_TRUE(m_archive.CreateTable(path, PendingTableFields()).ok());
    m_views.push_back(std::make_unique<Dataset>(m_archive, path));
    EXPECT_TRUE(m_views.back()->Open().ok());
    EXPECT_TRUE(FillPendingTable(*m_views.back(), entries).ok());
    return *m_views.back();
  }
  Archive& archive() { return m_archive; }
  std::string Archivi(const std::string& file) const { return m_dir + "/Archivi/" + file; }
  // Returns raw pointers that Views still owns, in the order the views were opened. They stay
  // valid only while this Views lives.
  std::vector<Dataset*> All() const {
    std::vector<Dataset*> out;
    for (const auto& v : m_views) out.push_back(v.get());
    return out;
  }

 private:
  // A reference, not a copy: every view opened here shares the caller's archive.
  Archive& m_archive;
  std::string m_dir;
  std::unique_ptr<WorkFolder> m_work;  // made before, removed after the views on it
  std::vector<std::unique_ptr<Dataset>> m_views;  // closed before the work folder goes
};

// Uses a non-fatal expectation, so a failing step prints its status message and the case goes on
// to the print checks.
void Ok(const Status& st) { EXPECT_TRUE(st.ok()) << st.message(); }

// The registrations window's five views, shared by two templates.
void RegistrationViews(Views& v, Dataset** iscritti, Dataset** gare, Dataset** atleti, Dataset** gruppi) {
  *iscritti = &v.Open("Iscritti", {{"BRACCIALE", "BRACCIALE"}, {"NOMEATLETA", "NOMEATLETA"}, {"ID_GARA", "ID_GARA"}}, 3);
  *gare = &v.Open("ElencoGare", {{"NOME", "NOME"}, {"ID_GARA", "ID_GARA"}}, 2);
  *atleti = &v.Open("Atleti", {{"BRACCIALE", "BRACCIALE"}, {"NOMINATIVO", "NOMINATIVO"}, {"ID_ATLETA", "ID_ATLETA"},
                               {"PETTORALE", "PETTORALE"}}, 3);
  *gruppi = &v.Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}, {"NOME_GRUPP", "NOME_GRUPP"}}, 1);
  // A second Atleti view, ordered by group. It is opened so the window's full set of sources is
  // present, but the caller gets no pointer to it.
  v.Open("Atleti", {{"ID_GRUPPO", "ID_GRUPPO"}, {"NOMINATIVO", "NOMINATIVO"}}, 1);
}

// The trophy standings window's views, its work tables computed as the
// window computes them from Arrivi for trophy idTrofeo under rules; the
// race tables ordered by points, as "Ordina" > "Punteggio" leaves them.
void StandingsViews(Views& v, Dataset** u, Dataset** d, long long idTrofeo = 1, const TrophyRules& rules = {}) {
  *u = &v.OpenWork("ClassificaU");
  *d = &v.OpenWork("ClassificaD");
  // tempU1 and tempD1 receive the general totals that BuildStandings writes next to the per-race
  // ClassificaU and ClassificaD.
  Dataset& gu = v.OpenWork("tempU1", {GeneraleTag()});
  Dataset& gd = v.OpenWork("tempD1", {GeneraleTag()});
  // Trofei and the trophy-scoped ElencoGare are open only as report sources. The builds below read
  // the archive files by path.
  v.Open("Trofei", {{"TROFEO", "TROFEO"}});
  Ok(v.Open("ElencoGare", {{"ID_TROFEO", "ID_TROFEO"}}).SetScope(Value(idTrofeo)));
  // Opens one Arrivi view per sex, each filtered to registered finishers of that sex and scoped to
  // the trophy. That gives two views, M then F, in opening order.
  for (const char* sesso : {"M", "F"}) {
    Dataset& a = v.Open("Arrivi", {TrophyAthleteTag()});
    Ok(a.SetFilter(RegisteredFinishers(sesso)));
    Ok(a.SetScope(Value(idTrofeo)));
  }
  v.Open("Atleti", {{"NOMINATIVO", "NOMINATIVO"}});
  Dataset& clubs = v.OpenWork("GruppiTrofeo");
  Dataset& regole = v.OpenWork("RegoleTrofeo");
  // The race and club names are read once and shared by both sexes' builds and by the club build.
  StandingsNames names;
  Ok(ReadStandingsNames(v.archive(), v.Archivi("ElencoGare.Dbf"), v.Archivi("Gruppi.dbf"), &names));
  Ok(BuildStandings(**u, gu, v.Archivi("Arrivi.Dbf"), "M", idTrofeo, rules, &names));
  Ok(BuildStandings(**d, gd, v.Archivi("Arrivi.Dbf"), "F", idTrofeo, rules, &names));
  // Club standings combine the men's and women's tables, so this call must follow both
  // BuildStandings calls.
  Ok(BuildClubStandings(clubs, **u, **d, rules, &names));
  // Writes the rules record that lets the templates print how the standings were counted, e.g.
  // "Contano i migliori 1 risultati".
  Ok(WriteRulesRecord(regole, rules));
  // The order by points is set only after every build is done, matching the window's later
  // "Ordina" > "Punteggio".
  Ok((*u)->SetOrder("PUNTEGGIO"));
  Ok((*d)->SetOrder("PUNTEGGIO"));
}

// The second race's finishers, for the standings: Gallo 50 and Rossi 46
// (Gallo 97 and Rossi 96 over the trophy), Ricci 3 (level with Verdi at 50).
void AddSecondRace(test::Season& s) {
  // Writes straight into the season's Arrivi, so it must run before StandingsViews builds. From
  // the season's first race this gives totals of Gallo 47+50=97, Rossi 50+46=96 and Ricci 47+3=50.
  s.Add("Arrivi", {{{"ID_GARA", 2}, {"ID_TROFEO", 1}, {"ID_ATLETA", 5}, {"NOME_ATLET", "Gallo Paolo"}, {"SESSO", "M"},
                    {"CATEGORIA", "55"}, {"ID_GRUPPO", 3}, {"ISCRITTO", true}, {"PUNTEGGIO", 50}, {"ORD_ARRIVO", 1}},
                   {{"ID_GARA", 2}, {"ID_TROFEO", 1}, {"ID_ATLETA", 1}, {"NOME_ATLET", "Rossi Mario"}, {"SESSO", "M"},
                    {"CATEGORIA", "45"}, {"ID_GRUPPO", 1}, {"ISCRITTO", true}, {"PUNTEGGIO", 46}, {"ORD_ARRIVO", 2}},
                   {{"ID_GARA", 2}, {"ID_TROFEO", 1}, {"ID_ATLETA", 8}, {"NOME_ATLET", "Ricci Elena"}, {"SESSO", "F"},
                    {"CATEGORIA", "45"}, {"ID_GRUPPO", 1}, {"ISCRITTO", true}, {"PUNTEGGIO", 3}, {"ORD_ARRIVO", 3}}});
}

// The prize-giving window's views after building race idGara as it builds
// it: the prize texts in Arrivi, the archive's Riepilogo published, the
// ceremony's list made; the eighteen lists as plain views of the race.
void PrizeViews(Views& v, long long idGara) {
  // BuildPrizes, PublishSummary and the prize lists all use the same Arrivi file.
  const std::string arrivi = v.Archivi("Arrivi.Dbf");
  PrizeListSpecs specs;
  PrizeBuild build;
  {
    Dataset race(v.archive(), v.Archivi("ElencoGare.Dbf"));
    Ok(race.Open({{"ID_GARA", "ID_GARA"}}));
    Ok(race.SetScope(Value(idGara)));
    // The list specs come from the race record found by the scope. They drive both the build and
    // the eighteen list filters below.
    specs = DefinePrizeLists(race);
    Dataset raceArrivals(v.archive(), arrivi);
    Ok(raceArrivals.Open({RaceArrivalsTag()}));
    Ok(raceArrivals.SetScope(RaceScope(idGara)));
    WorkFolder work;
    Ok(work.CreateTables({"Riepilogo"}));
    Dataset riepilogo(work.archive(), work.TablePath("Riepilogo"), OpenMode::kExclusive);
    Ok(riepilogo.Open({SummaryTag()}));
    // Writes the prize texts into Arrivi and fills build with the arrivals and plan that
    // FillCeremony needs later.
    Ok(BuildPrizes(raceArrivals, riepilogo, arrivi, idGara, specs, &build));
  }
  // Publishes this race's summary into Archivi/Riepilogo.dbf, which the view opened after the loop
  // then reads.
  Ok(PublishSummary(v.archive(), v.Archivi("Riepilogo.dbf"), arrivi, idGara));
  Ok(v.Open("ElencoGare", {{"ID_GARA", "ID_GARA"}}).SetScope(Value(idGara)));
  // Each list i is a separate Arrivi view with its own tag, scoped to the race and filtered by
  // specs[i].
  for (int i = 0; i < 18; ++i) {
    Dataset& list = v.Open("Arrivi", {PrizeListTag(i)});
    Ok(list.SetScope(RaceScope(idGara)));
    Ok(list.SetFilter(PrizeListFilter(specs[i])));
  }
  v.Open("Riepilogo", {SummaryTag()});
  v.Open("Atleti", {{"ID_ATLETA", "ID_ATLETA"}});
  std::map<long long, std::string> clubs;
  Ok(ReadClubNames(v.archive(), v.Archivi("Gruppi.dbf"), &clubs));
  // Clubs missing from Gruppi map to an empty name, so an athlete without a known group gets a
  // blank club rather than a failure.
  Ok(FillCeremony(v.OpenWork("Cerimonia"), build.arrivals, build.plan, specs, [&clubs](long long id) {
    auto it = clubs.find(id);
    return it == clubs.end() ? std::string() : it->second;
  }));
}

// The first word of each line of the laid-out text that holds one of names.
std::vector<std::string> FirstWords(const std::string& pdf, const std::vector<std::string>& names) {
  std::string laidOut;
  // The -layout option keeps table columns on one line, so the position column is the first word.
  // Errors from pdftotext are dropped, and only its exit code is checked.
  EXPECT_EQ(test::Run("pdftotext -layout -enc UTF-8 '" + pdf + "' - 2>/dev/null", &laidOut), 0);
  std::vector<std::string> out;
  std::istringstream lines(laidOut);
  // A line holding several names adds one entry per name. Entries follow line order first, then
  // the order of names.
  for (std::string line; std::getline(lines, line);)
    for (const auto& n : names)
      if (line.find(n) != std::string::npos) {
        std::istringstream words(line);
        std::string first;
        words >> first;
        // For example, a laid-out line "1   Gallo Paolo   97" gives "Gallo Paolo:1", and an
        // unranked line starting with "-" gives "Verdi Anna:-".
        out.push_back(n + ":" + first);
      }
  return out;
}

struct TemplateCase {
  // Used only in SCOPED_TRACE, so several cases may share one template name.
  const char* label;
  // The template's file stem under resources/Reports. The test checks that the set of these names
  // equals the shipped stems.
  const char* name;
  // Sent with the request and expected back as the PDF's Title.
  const char* title;
  // Sent with the request and expected back as the PDF's Subject.
  const char* subject;
  // Relative to the program folder. Backslashes are turned into slashes before the file is looked
  // for.
  const char* pdf;
  // Opens the window's views on a fresh season. It may also add records or set AppValues before
  // the print.
  std::function<void(Views&, AppValues&, test::Season&)> open;
  // Each entry must appear as a substring of pdftotext's plain output.
  std::vector<std::string> shown;
  // Each entry must not appear anywhere in the text.
  std::vector<std::string> absent = {};
  int pages = 0;  // 0: not checked
  std::function<void(const std::string& pdf)> check = nullptr;  // more to read in the PDF
  std::vector<std::pair<std::string, std::string>> values = {};   // the window's own figures
};

// Every case runs on its own fresh Season, so records that one case adds (AddSecondRace) never
// reach another.
std::vector<TemplateCase> Cases() {
  using test::Season;
  return {
      {"calendario", "CalendarioGare", "Calendario gare", "Calendario gare", "PDF\\Classifiche\\Calendario.pdf",
       [](Views& v, AppValues&, Season&) {
         // Opened in record order with no tags.
         v.Open("ElencoGare");
         v.Open("Atleti");
       },
       {Season::kRace1, Season::kRace2, "Bardolino", "15-03-2015", "12-04-2015", "10,00", "8,50", "pagina 1 di 1"}},
      {"volantino", "VolantinoGara", "Volantino gara", "Trofeo Colli Veronesi Gara_1", "PDF\\Volantini\\Gara_1.pdf",
       [](Views& v, AppValues& values, Season& s) {
         // Filters the race list to race 1, the race whose rules document the season writes.
         Ok(v.Open("ElencoGare").SetFilter("ID_GARA = 1"));
         v.Open("Atleti");
         // The race list's form: program folder, \Regolamenti\, id, .rtf.
         values.CLINKREGOLAMENTO = s.dir() + "\\Regolamenti\\1.rtf";
       },
       {Season::kRace1, "Norme di partecipazione", Season::kRulesSentence, "Ristoro al 5\u00b0 km", "Piazza Bra",
        "ore 09:30:00", "Regolamento"},
       {Season::kRace2}},
      {"volantino senza regolamento", "VolantinoGara", "Volantino gara", "Trofeo Colli Veronesi Gara_2",
       "PDF\\Volantini\\Gara_2.pdf",
       [](Views& v, AppValues& values, Season& s) {
         Ok(v.Open("ElencoGare").SetFilter("ID_GARA = 2"));
         v.Open("Atleti");
         // The season writes rules only for race 1, so this path names no existing file.
         // "Regolamento" and the rules sentence must then be absent.
         values.CLINKREGOLAMENTO = s.dir() + "\\Regolamenti\\2.rtf";
       },
       {Season::kRace2, "Bardolino"},
       {"Regolamento", Season::kRulesSentence}},
      {"gruppi", "ElencoGruppi", "Elenco gruppi", "Gruppi", "PDF/ElencoGruppi.pdf",
       [](Views& v, AppValues&, Season&) {
         Dataset& g = v.Open("Gruppi", {{"NOME_GRUPP", "NOME_GRUPP"}});
         // Scopes the athletes to the current group, the first by name.
         Ok(v.Open("Atleti", {{"ID_GRUPPO", "ID_GRUPPO"}}).SetScope(Value(g.Integer("ID_GRUPPO"))));
       },
       // Each group with its own athletes, not only the selected group's.
       {"Atletica Valpolicella", "Runners Verona", "Podisti del Garda", "Rossi Mario", "Verdi Anna", "Colombo Davide",
        "atleti: 3"}},
      {"atleti", "ElencoAtleti", "Anagrafica atleti", "Atleti", "PDF/ElencoAtleti.pdf",
       [](Views& v, AppValues&, Season&) {
         // The GRUPPO tag is an expression key: group number, sex, category, then name.
         Dataset& a = v.Open("Atleti", {{"BRACCIALE", "BRACCIALE"}, {"NOMINATIVO", "NOMINATIVO"},
                                        {"GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"},
                                        {"PETTORALE", "PETTORALE"}}, 3);
         // The first Gruppi view follows the current athlete's group. The second, by name, is a
         // separate view.
         Ok(v.Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}}).SetScope(Value(a.Integer("ID_GRUPPO"))));
         v.Open("Gruppi", {{"NOME_GRUPP", "NOME_GRUPP"}});
         v.Open("Categorie");
       },
       {"Senza gruppo", "Esposito Chiara", "Atletica Valpolicella", "Rossi Mario", "Podisti del Garda", "Sesso F",
        "Categoria 45", "BR101"}},
      {"cassa", "RiepilogoCassa", "Riepilogo cassa", Season::kRace2, "PDF\\Iscrizioni\\Cassa_2.pdf",
       [](Views& v, AppValues&, Season&) {
         // Only race 2's registrations: Neri Giulia, unpaid, 8,50. That gives the 1 registered, 0
         // paid and 8,50 to pay listed in values.
         Ok(v.Open("Iscritti", {{"NOMEATLETA", "NOMEATLETA"}}, 1).SetFilter("ID_GARA = 2"));
         Ok(v.Open("ElencoGare", {{"ID_GARA", "ID_GARA"}}, 1).SetScope(Value(2)));
       },
       {"Riepilogo cassa", Season::kRace2, "Bardolino", "Pagate", "Da pagare", "Totale", "Neri Giulia",
        "202", "8,50", "Firma del cassiere"},
       {"Rossi Mario", "Nessuna iscrizione da pagare"},
       1,
       nullptr,
       {{"CASSA_GARA", Season::kRace2}, {"CASSA_DATA", "12-04-2015"}, {"CASSA_ISCRITTI", "1"},
        {"CASSA_PAGATI", "0"}, {"CASSA_IMPPAGATI", "0,00"}, {"CASSA_NONPAGATI", "1"},
        {"CASSA_IMPNONPAG", "8,50"}, {"CASSA_TOTALE", "8,50"}, {"CASSA_DAPAGARE", "si"}}},
      {"iscrizioni", "Iscrizioni", "Iscrizioni", "Iscrizioni", "PDF/Iscrizioni.pdf",
       [](Views& v, AppValues&, Season&) {
         Dataset *iscritti, *gare, *atleti, *gruppi;
         RegistrationViews(v, &iscritti, &gare, &atleti, &gruppi);
         // Each scope follows the current registration record, so the race, athlete and group
         // match it.
         Ok(gare->SetScope(Value(iscritti->Integer("ID_GARA"))));
         Ok(atleti->SetScope(Value(iscritti->Integer("ID_ATLETA"))));
         Ok(gruppi->SetScope(Value(iscritti->Integer("ID_GRUPPO"))));
       },
       {Season::kRace1, Season::kRace2, "Rossi Mario", "Neri Giulia", "Runners Verona", "15-03-2015", "12-04-2015",
        "iscritti: 5"}},
      {"cartellino", "CartellinoPettorale", "Cartellino", "Pettorale 101", "PDF/Cartellino.pdf",
       [](Views& v, AppValues&, Season&) {
         Dataset *iscritti, *gare, *atleti, *gruppi;
         RegistrationViews(v, &iscritti, &gare, &atleti, &gruppi);
         iscritti->GoTop();  // the registration of Rossi Mario to race 1
         Ok(atleti->SetScope(Value(iscritti->Integer("ID_ATLETA"))));
         Ok(gare->SetScope(Value(iscritti->Integer("ID_GARA"))));
       },
       {"101", "Rossi Mario", Season::kRace1, "M45", "BR101"},
       {"Verdi Anna"},
       2},
      {"ordine di arrivo", "OrdineArrivi", "Ordine di arrivo", "Corsa dei Colli", "PDF\\Arrivi\\Corsa dei Colli.pdf",
       [](Views& v, AppValues&, Season&) {
         // The race record and its arrivals, filtered to race 1 and ordered by arrival.
         Ok(v.Open("ElencoGare", {{"ID_GARA", "ID_GARA"}}).SetScope(Value(1)));
         Dataset& arrivi = v.Open("Arrivi", {{"ORD_ARRIVO", "ORD_ARRIVO"}});
         Ok(arrivi.SetFilter("ID_GARA = 1"));
         Ok(v.Open("Atleti", {{"BRACCIALE", "BRACCIALE"}, {"PETTORALE", "PETTORALE"}, {"ID_ATLETA", "ID_ATLETA"}}, 3)
                .SetScope(Value(arrivi.Integer("ID_ATLETA"))));
         Ok(v.Open("Iscritti", {{"BRACCIALE", "BRACCIALE"}, {"PETTORALE", "PETTORALE"}, {"ID_GARA", "ID_GARA"}}, 3)
                .SetScope(Value(1)));
         Ok(v.Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}}).SetScope(Value(arrivi.Integer("ID_GRUPPO"))));
         PendingLine unknown;
         // The sixth arrival has bib 999, which no registration has. Its time is 10:20:05 −
         // 09:30:00 = 0:50:05, and the print must show it as "da assegnare".
         unknown.ordArrivo = 6;
         unknown.pettorale = "999";
         unknown.oraStart = "09:30:00";
         unknown.oraEnd = "10:20:05";
         v.OpenPending({unknown});
       },
       {Season::kRace1, "Rossi Mario", "Bianchi Luca", "non iscritto", "Runners Verona", "Podisti del Garda",
        "10:12:45", "arrivati: 5", "Da assegnare: 1", "999", "0:50:05", "da assegnare"}},
      {"classifica generale", "ClassificaGenerale", "Classifica generale", "Trofeo Colli Veronesi",
       "PDF\\Classifiche\\ClassificaGen1.pdf",
       [](Views& v, AppValues& values, Season& s) {
         // Adds race 2 before the standings are built from Arrivi.
         AddSecondRace(s);
         Dataset *u, *d;
         StandingsViews(v, &u, &d);
         // Both flags on, so the print holds the men's and the women's sections.
         values.LUOMINI = values.LDONNE = true;
       },
       {Season::kTrophy, "Classifica uomini", "Gallo Paolo", "97", "Classifica donne", "Verdi Anna",
        "Podisti del Garda", "Runners Verona", "A parità di punti gli atleti condividono la posizione (1, 2, 2, 4)."},
       // The trophy's name is said as it is, never "Trofeo Trofeo".
       {"Trofeo Trofeo"},
       0,
       [](const std::string& pdf) {
         // Gallo 97 before Rossi 96; Verdi and Ricci level at 50, both first.
         EXPECT_EQ(FirstWords(pdf, {"Gallo Paolo", "Rossi Mario", "Verdi Anna", "Ricci Elena"}),
                   (std::vector<std::string>{"Gallo Paolo:1", "Rossi Mario:2", "Ricci Elena:1", "Verdi Anna:1"}));
       }},
      {"classifica generale, migliore risultato e due gare", "ClassificaGenerale", "Classifica generale",
       "Trofeo Colli Veronesi", "PDF\\Classifiche\\ClassificaGen1.pdf",
       [](Views& v, AppValues& values, Season& s) {
         AddSecondRace(s);
         Dataset *u, *d;
         // One best result counted, at least two races required, and the third field left at 0.
         // That gives the expected texts "Contano i migliori 1 risultati" and "almeno 2 gare".
         StandingsViews(v, &u, &d, 1, TrophyRules{1, 2, 0});
         values.LUOMINI = values.LDONNE = true;
       },
       {"Contate", "Contano i migliori 1 risultati", "In classifica chi ha corso almeno 2 gare"},
       {},
       0,
       [](const std::string& pdf) {
         // Best result only: Rossi 50, Gallo 50 level; Verdi (one race) unranked, "-".
         EXPECT_EQ(FirstWords(pdf, {"Gallo Paolo", "Rossi Mario", "Verdi Anna", "Ricci Elena"}),
                   (std::vector<std::string>{"Gallo Paolo:1", "Rossi Mario:1", "Ricci Elena:1", "Verdi Anna:-"}));
       }},
      {"classifica generale, solo donne", "ClassificaGenerale", "Classifica generale", "Trofeo Colli Veronesi",
       "PDF\\Classifiche\\ClassificaGenD.pdf",
       [](Views& v, AppValues& values, Season&) {
         Dataset *u, *d;
         StandingsViews(v, &u, &d);
         // Men off: "Classifica uomini" and Gallo must be absent. Without AddSecondRace, only the
         // first race counts here.
         values.LUOMINI = false;
         values.LDONNE = true;
       },
       {"Classifica donne", "Verdi Anna", "Ricci Elena"},
       {"Classifica uomini", "Gallo Paolo"}},
      {"classifica gara", "ClassificaGara", "Classifica gara", "Trofeo Colli Veronesi",
       "PDF\\Classifiche\\ClassificaGara1.pdf",
       [](Views& v, AppValues& values, Season& s) {
         AddSecondRace(s);
         Dataset *u, *d;
         StandingsViews(v, &u, &d);
         // Filtering both tables to race 1 leaves only that race's points: Rossi 50 and Gallo 47,
         // Verdi 50 and Ricci 47. The trophy totals 96 and 97 must not appear.
         Ok(u->SetFilter("ID_GARA = 1"));
         Ok(d->SetFilter("ID_GARA = 1"));
         values.LUOMINI = values.LDONNE = true;
       },
       {Season::kRace1, "Rossi Mario", "Gallo Paolo", "Ricci Elena", "1° assoluto uomini",
        "2ª assoluta donne, 1ª Over 45", "Atletica Valpolicella", "condividono la posizione"},
       {"96", "97", "A_U", "A_D"},
       0,
       [](const std::string& pdf) {
         EXPECT_EQ(FirstWords(pdf, {"Rossi Mario", "Gallo Paolo", "Verdi Anna", "Ricci Elena"}),
                   (std::vector<std::string>{"Rossi Mario:1", "Gallo Paolo:2", "Verdi Anna:1", "Ricci Elena:2"}));
       }},
      {"classifica gruppi", "ClassificaGruppi", "Classifica gruppi", "Trofeo Colli Veronesi",
       "PDF\\Classifiche\\ClassificaGruppi1.pdf",
       [](Views& v, AppValues&, Season& s) {
         AddSecondRace(s);
         Dataset *u, *d;
         // The third rules field set to 1 gives "contano i migliori 1 atleti di ogni gruppo in
         // ogni gara".
         StandingsViews(v, &u, &d, 1, TrophyRules{0, 0, 1});
       },
       {"Classifica gruppi", Season::kTrophy, "contano i migliori 1 atleti di ogni gruppo in ogni gara"},
       {},
       0,
       [](const std::string& pdf) {
         // The best athlete of each club per race: Garda 47 + 50, Valpolicella
         // 50 + 46 (Ricci's 47 and 3 left out), Verona 50.
         EXPECT_EQ(FirstWords(pdf, {"Atletica Valpolicella", "Podisti del Garda", "Runners Verona"}),
                   (std::vector<std::string>{"Podisti del Garda:1", "Atletica Valpolicella:2", "Runners Verona:3"}));
       }},
      {"premiati", "ElencoPremiati", "Premiazioni", "Corsa dei Colli", "PDF\\Premiazioni\\Corsa dei ColliP.pdf",
       [](Views& v, AppValues&, Season&) { PrizeViews(v, 1); },
       {Season::kRace1, "Assoluti uomini", "1° assoluto uomini - Rossi Mario - Atletica Valpolicella",
        "2° assoluto uomini - Gallo Paolo - Podisti del Garda", "Assolute donne",
        "1ª assoluta donne - Verdi Anna - Runners Verona", "2ª assoluta donne - Ricci Elena - Atletica Valpolicella",
        "premiati: 4"},
       {"Bianchi Luca", "A_U", "A_D"}},
  };
}

// For each case: build the season, open the views, print once through the scripted UI, then check
// the PDF's information values, its text and any extra check.
TEST(TemplatesTest, EveryTemplatePrintsOnTheSeasonToAPdfCopy) {
  std::set<std::string> templatesCovered;
  for (const auto& c : Cases()) {
    SCOPED_TRACE(c.label);
    test::Season season;
    season.FillAll();
    // The fixed date comes before both race dates of the season.
    FixedClock clock{Date{2015, 3, 5}};
    ui::ScriptedMessages messages;
    AppValues values;
    values.LDESIGN = false;
    ui::AppContext ctx;
    ctx.programDir = season.dir();
    ctx.archive = &season.archive();
    ctx.clock = &clock;
    ctx.messages = &messages;
    ctx.values = &values;
    report::ScriptedReportUi ui;
    std::vector<std::string> problems;
    // The report's unknown names are read when the preview is shown and checked after Print
    // returns.
    ui.onPreview = [&](const report::PreparedReport& r) { problems = r.Problems(); };
    QtReportEngine engine(ctx, &ui);
    Views views(season);
    c.open(views, values, season);

    // The sources are every view in opening order, the order the window would hand over.
    ReportRequest request{c.name, c.title, c.subject, c.pdf, ReportSources(views.All())};
    request.values = c.values;
    // A failed print stops the test here, since there would be no PDF to check.
    ASSERT_TRUE(engine.Print(nullptr, request));
    // No message box may have been raised. On failure, all texts are joined into the message.
    EXPECT_TRUE(messages.Boxes().empty()) << messages.Texts().join(" | ").toStdString();
    EXPECT_EQ(ui.previews, 1);
    EXPECT_TRUE(problems.empty()) << "unknown: " << ::testing::PrintToString(problems);

    std::string file = season.dir() + "/" + c.pdf;
    // Case paths use the window's backslash form and are turned into slashes before the file is
    // looked for.
    std::replace(file.begin(), file.end(), '\\', '/');
    ASSERT_TRUE(fs::exists(file)) << file;
    const auto info = test::PdfInfo(file);
    // A missing key compares as an empty string, so the failure shows what was expected.
    EXPECT_EQ(info.count("Title") ? info.at("Title") : "", c.title);
    EXPECT_EQ(info.count("Subject") ? info.at("Subject") : "", c.subject);
    EXPECT_EQ(info.count("Author") ? info.at("Author") : "", "Corrimeta");
    EXPECT_EQ(info.count("Creator") ? info.at("Creator") : "", "Corrimeta");
    // Page count is checked only when the case sets it.
    if (c.pages) {
      EXPECT_EQ(info.count("Pages") ? info.at("Pages") : "", std::to_string(c.pages));
    }

    const std::string text = test::PdfText(file);
    // Plain substring checks. On failure the whole text is printed to show what the template did
    // produce.
    for (const auto& s : c.shown) EXPECT_NE(text.find(s), std::string::npos) << "missing: " << s << "\n" << text;
    for (const auto& s : c.absent) EXPECT_EQ(text.find(s), std::string::npos) << "present: " << s << "\n" << text;
    if (c.check) c.check(file);
    // Recorded after the checks. An ASSERT failure above ends the test before this line.
    templatesCovered.insert(c.name);
  }
  // The twelve templates of the program folder, each printed.
  std::set<std::string> shipped;
  // Stems of the program's templates, e.g. ElencoGruppi from ElencoGruppi.html.
  for (const auto& e : fs::directory_iterator(std::string(CORRIMETA_SOURCE_DIR) + "/resources/Reports"))
    shipped.insert(e.path().stem().string());
  EXPECT_EQ(shipped.size(), 12u);
  // Equal sets: a shipped template without a case, or a case naming no shipped template, fails
  // here.
  EXPECT_EQ(templatesCovered, shipped);
}

// Whitespace runs as one blank: a long name may wrap in a table cell.
std::string Squeeze(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Treats space, newline, tab, carriage return and form feed as blank.
    const bool blank = c == ' ' || c == '\n' || c == '\t' || c == '\r' || c == '\f';
    if (blank) {
      // Blanks at the start are dropped, and each later run becomes one space. "Rossi\n  Mario"
      // becomes "Rossi Mario", and text ending in blanks keeps one trailing space.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

// The first record's field of a table in the given order (or record order).
std::string First(Archive& archive, const std::string& dir, const char* table, const char* field,
                  const std::vector<TagSpec>& tags = {}) {
  // With no tags the view stays in record order, so the first physical record is read.
  Dataset ds(archive, dir + "/Archivi/" + FindSchema(table)->file);
  EXPECT_TRUE(ds.Open(tags).ok()) << table;
  // Text fields come back as they are. Any other type is read as an integer and printed in
  // decimal, e.g. ID_GARA as "3".
  std::string text = ds.Get(field).type() == Value::Type::kText ? ds.Text(field) : std::to_string(ds.Integer(field));
  return text;
}

// The installer's demo season, in a program folder it lays out with the
// program's templates: every template prints over it, with the tables open
// as the windows open them.
TEST(TemplatesTest, EveryTemplatePrintsOnTheDemoSeason) {
  test::TempDir tmp;
  // Both date and time are fixed for the install and for each print.
  FixedClock clock{Date{2026, 1, 10}, "10:15:00"};
  const std::string dir = tmp / "Corrimeta";
  install::Options opt;
  opt.folder = dir;
  opt.demo = true;
  opt.resources = std::string(CORRIMETA_SOURCE_DIR) + "/resources";
  install::Summary summary;
  // Lays out the program folder with the demo season and the templates copied from the source
  // resources.
  const Status laid = install::LayOut(clock, opt, &summary);
  ASSERT_TRUE(laid.ok()) << laid.message();
  // Confirms the templates were copied before anything is printed.
  ASSERT_TRUE(fs::exists(dir + "/Reports/ElencoGruppi.html"));
  Archive archive(Env::Default(), &clock);

  // What the demo holds that each print must show.
  const std::string raced = First(archive, dir, "Arrivi", "ID_GARA");  // a race already run
  // The arrivals' race id, turned back into a number for the scopes below.
  const long long raceId = std::stoll(raced);
  std::string raceName;
  {
    Dataset gare(archive, dir + "/Archivi/" + FindSchema("ElencoGare")->file);
    ASSERT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok());
    // Seek on the ID_GARA tag finds the race record that has arrivals. Its name is what the prints
    // must show.
    ASSERT_TRUE(gare.Seek(Value(raceId)));
    raceName = gare.Text("NOME");
  }
  // Name and id are both read in trophy-name order, so they come from the same first record.
  const std::string firstTrophy = First(archive, dir, "Trofei", "TROFEO", {{"TROFEO", "TROFEO"}});
  const long long firstTrophyId = std::stoll(First(archive, dir, "Trofei", "ID_TROFEO", {{"TROFEO", "TROFEO"}}));
  const std::string firstGroup = First(archive, dir, "Gruppi", "NOME_GRUPP", {{"NOME_GRUPP", "NOME_GRUPP"}});
  const std::string firstArrival = First(archive, dir, "Arrivi", "NOME_ATLET", {{"ORD_ARRIVO", "ORD_ARRIVO"}});
  const std::string firstAthlete = First(archive, dir, "Atleti", "NOMINATIVO", {{"NOMINATIVO", "NOMINATIVO"}});
  // Read in record order, matching the record order the CartellinoPettorale case sets before
  // GoTop.
  const std::string firstRegistered = First(archive, dir, "Iscritti", "NOMEATLETA");
  const std::string firstBib = First(archive, dir, "Iscritti", "PETTORALE");
  ASSERT_FALSE(raceName.empty());
  ASSERT_FALSE(firstBib.empty());

  struct DemoCase {
    const char* name;
    std::function<void(Views&, AppValues&)> open;
    std::vector<std::string> shown;
  };
  // The race id as text, for the filters and the rules path.
  const std::string race = std::to_string(raceId);
  const DemoCase cases[] = {
      {"CalendarioGare", [](Views& v, AppValues&) { v.Open("ElencoGare"); v.Open("Atleti"); }, {raceName}},
      {"VolantinoGara",
       [&](Views& v, AppValues& values) {
         Ok(v.Open("ElencoGare").SetFilter("ID_GARA = " + race));
         v.Open("Atleti");
         // The path has the race list's form. The demo may or may not hold that file, and nothing
         // here checks it.
         values.CLINKREGOLAMENTO = dir + "\\Regolamenti\\" + race + ".rtf";
       },
       {raceName}},
      {"ElencoGruppi",
       [](Views& v, AppValues&) {
         Dataset& g = v.Open("Gruppi", {{"NOME_GRUPP", "NOME_GRUPP"}});
         Ok(v.Open("Atleti", {{"ID_GRUPPO", "ID_GRUPPO"}}).SetScope(Value(g.Integer("ID_GRUPPO"))));
       },
       {firstGroup}},
      {"ElencoAtleti",
       [](Views& v, AppValues&) {
         Dataset& a = v.Open("Atleti", {{"BRACCIALE", "BRACCIALE"}, {"NOMINATIVO", "NOMINATIVO"},
                                        {"GRUPPO", "STR(ID_GRUPPO)+SESSO+CATEGORIA+NOMINATIVO"},
                                        {"PETTORALE", "PETTORALE"}}, 3);
         Ok(v.Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}}).SetScope(Value(a.Integer("ID_GRUPPO"))));
         v.Open("Gruppi", {{"NOME_GRUPP", "NOME_GRUPP"}});
         v.Open("Categorie");
       },
       {firstAthlete, firstGroup}},
      {"Iscrizioni",
       [](Views& v, AppValues&) {
         Dataset *iscritti, *gare, *atleti, *gruppi;
         RegistrationViews(v, &iscritti, &gare, &atleti, &gruppi);
         // Only the race follows the current registration. Athletes and groups keep their order
         // without scopes.
         Ok(gare->SetScope(Value(iscritti->Integer("ID_GARA"))));
       },
       {firstRegistered}},
      {"CartellinoPettorale",
       [](Views& v, AppValues&) {
         Dataset *iscritti, *gare, *atleti, *gruppi;
         RegistrationViews(v, &iscritti, &gare, &atleti, &gruppi);
         // Order 0 is record order, so the top registration is the one whose bib and name First
         // read.
         Ok(iscritti->SetOrder(0));
         iscritti->GoTop();
         Ok(atleti->SetScope(Value(iscritti->Integer("ID_ATLETA"))));
         Ok(gare->SetScope(Value(iscritti->Integer("ID_GARA"))));
       },
       {firstBib, firstRegistered}},
      {"OrdineArrivi",
       [&](Views& v, AppValues&) {
         Ok(v.Open("ElencoGare", {{"ID_GARA", "ID_GARA"}}).SetScope(Value(raceId)));
         Ok(v.Open("Arrivi", {{"ORD_ARRIVO", "ORD_ARRIVO"}}).SetFilter("ID_GARA = " + race));
         v.Open("Atleti", {{"ID_ATLETA", "ID_ATLETA"}});
         Ok(v.Open("Iscritti", {{"ID_GARA", "ID_GARA"}}).SetScope(Value(raceId)));
         v.Open("Gruppi", {{"ID_GRUPPO", "ID_GRUPPO"}});
         // An empty pending table: the demo adds no unassigned arrivals.
         v.OpenPending({});
       },
       {raceName}},
      {"ClassificaGenerale",
       [&](Views& v, AppValues&) {
         Dataset *u, *d;
         // Standings of the first trophy by name, under the default rules.
         StandingsViews(v, &u, &d, firstTrophyId);
       },
       {firstTrophy, "Classifica uomini", "Classifica donne"}},
      {"ClassificaGara",
       [&](Views& v, AppValues&) {
         Dataset *u, *d;
         StandingsViews(v, &u, &d, firstTrophyId);
       },
       {firstTrophy, "Classifica gara"}},
      {"ClassificaGruppi",
       [&](Views& v, AppValues&) {
         Dataset *u, *d;
         StandingsViews(v, &u, &d, firstTrophyId);
       },
       {firstTrophy, "Classifica gruppi", firstGroup}},
      {"ElencoPremiati", [&](Views& v, AppValues&) { PrizeViews(v, raceId); }, {raceName, "1° assoluto uomini - "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ui::ScriptedMessages messages;
    AppValues values;
    values.LDESIGN = false;
    ui::AppContext ctx;
    ctx.programDir = dir;
    ctx.archive = &archive;
    ctx.clock = &clock;
    ctx.messages = &messages;
    ctx.values = &values;
    report::ScriptedReportUi ui;
    std::vector<std::string> problems;
    ui.onPreview = [&](const report::PreparedReport& r) { problems = r.Problems(); };
    QtReportEngine engine(ctx, &ui);
    Views views(archive, dir);
    c.open(views, values);
    // Each template writes to its own PDF, so no print overwrites another's file.
    const std::string pdf = std::string("PDF/Demo") + c.name + ".pdf";
    // The title is the template name and the subject is the same for every case. Both are checked
    // against pdfinfo below.
    ASSERT_TRUE(engine.Print(nullptr, ReportRequest{c.name, c.name, "Stagione dimostrativa", pdf,
                                                    ReportSources(views.All())}));
    EXPECT_EQ(ui.previews, 1) << c.name;  // the problems below were read in the preview
    EXPECT_TRUE(messages.Boxes().empty()) << messages.Texts().join(" | ").toStdString();
    EXPECT_TRUE(problems.empty()) << "unknown: " << ::testing::PrintToString(problems);
    const auto info = test::PdfInfo(dir + "/" + pdf);
    EXPECT_EQ(info.count("Title") ? info.at("Title") : "", c.name);
    EXPECT_EQ(info.count("Subject") ? info.at("Subject") : "", "Stagione dimostrativa");
    EXPECT_EQ(info.count("Author") ? info.at("Author") : "", "Corrimeta");
    EXPECT_EQ(info.count("Creator") ? info.at("Creator") : "", "Corrimeta");
    // Both the PDF text and each expected string are squeezed, so a name wrapped inside a cell
    // still matches.
    const std::string text = Squeeze(test::PdfText(dir + "/" + pdf));
    for (const auto& s : c.shown) EXPECT_NE(text.find(Squeeze(s)), std::string::npos) << "missing: " << s;
  }
}

}  // namespace
}  // namespace cm
