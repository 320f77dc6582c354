/*
 * Fills a program folder with a complete demo season. It draws route pictures, then writes groups,
 * athletes, race types, two trophies with six races, a rules file per race, registrations and
 * arrivals. Season runs these steps in a fixed order: later steps read what earlier ones kept in
 * its members (group ids, athletes, races, who registered where). Every random choice comes from
 * one splitmix64 generator seeded from today's day number. So the same day gives the same season,
 * and a different day gives another. FillDemoSeason runs one Season and reports its counts.
 */
#include "tools/demo.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "archive/dataset.h"
#include "archive/schemas.h"
#include "archive/settings.h"
#include "races/raceprint.h"
#include "formats/rtf.h"
#include "registry/categoria.h"
#include "results/arrivo.h"
#include "results/scoring.h"
#include "tools/codicefiscale.h"
#include "tools/png.h"

namespace cm::install {

namespace fs = std::filesystem;

namespace {

// A small deterministic generator (splitmix64): the same season on every
// machine and every standard library.
class Rng {
 public:
  // The seed alone fixes the whole sequence of values.
  explicit Rng(uint64_t seed) : m_state(seed) {}
  // Each call moves the state on by a fixed odd step and mixes the result's bits.
  uint64_t Next() {
    uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number in [lo, hi].
  int Between(int lo, int hi) { return lo + static_cast<int>(Next() % static_cast<uint64_t>(hi - lo + 1)); }
  // True with probability percent/100.
  bool Chance(int percent) { return Between(1, 100) <= percent; }
  // The top 53 bits scaled by 2^-53 give a double in [0, 1).
  double Unit() { return (Next() >> 11) * (1.0 / 9007199254740992.0); }
  // v must not be empty, because the index is Next() modulo its size.
  template <class T>
  const T& Pick(const std::vector<T>& v) { return v[Next() % v.size()]; }
  // Fisher-Yates from the back: position i-1 swaps with a random index below i. Vectors of zero or
  // one element stay unchanged.
  template <class T>
  void Shuffle(std::vector<T>* v) {
    for (size_t i = v->size(); i > 1; --i) std::swap((*v)[i - 1], (*v)[Next() % i]);
  }

 private:
  uint64_t m_state;
};

// "Niccolò" carries an accent, which FoldLetters folds to O for the tax code and the email
// address.
const std::vector<std::string> kMen = {
    "Marco",    "Luca",      "Giuseppe", "Andrea",  "Francesco", "Alessandro", "Matteo",  "Davide",
    "Stefano",  "Roberto",   "Paolo",    "Giovanni", "Simone",   "Federico",   "Lorenzo", "Riccardo",
    "Massimo",  "Fabio",     "Antonio",  "Claudio", "Daniele",   "Emanuele",   "Nicola",  "Pietro",
    "Gianluca", "Alberto",   "Enrico",   "Filippo", "Michele",   "Tommaso",    "Niccolò", "Gabriele",
    "Sergio",   "Maurizio",  "Vittorio", "Carlo",   "Leonardo",  "Giacomo",    "Mattia",  "Franco"};
const std::vector<std::string> kWomen = {
    "Giulia",  "Francesca", "Chiara",  "Sara",     "Laura",    "Valentina", "Elena",    "Alessandra",
    "Silvia",  "Federica",  "Martina", "Elisa",    "Paola",    "Roberta",   "Anna",     "Maria",
    "Cristina", "Monica",   "Barbara", "Simona",   "Claudia",  "Ilaria",    "Beatrice", "Caterina",
    "Giorgia", "Marta",     "Serena",  "Veronica", "Daniela",  "Lucia",     "Irene",    "Noemi",
    "Camilla", "Alice",     "Aurora",  "Emma",     "Stefania", "Patrizia",  "Rita",     "Agnese"};
// Surnames with blanks or apostrophes lose them in the tax code and in the email: "De Luca" gives
// "deluca".
const std::vector<std::string> kSurnames = {
    "Rossi",    "Russo",     "Ferrari",   "Esposito", "Bianchi",  "Romano",   "Colombo",  "Ricci",
    "Marino",   "Greco",     "Bruno",     "Gallo",    "Conti",    "De Luca",  "Mancini",  "Costa",
    "Giordano", "Rizzo",     "Lombardi",  "Moretti",  "Barbieri", "Fontana",  "Santoro",  "Mariani",
    "Rinaldi",  "Caruso",    "Ferrara",   "Galli",    "Martini",  "Leone",    "Longo",    "Gentile",
    "Martinelli", "Vitale",  "Lombardo",  "Serra",    "Coppola",  "De Santis", "D'Angelo", "Marchetti",
    "Parisi",   "Villa",     "Conte",     "Ferraro",  "Ferri",    "Fabbri",   "Bianco",   "Marini",
    "Grasso",   "Valentini", "Messina",   "Sala",     "De Angelis", "Gatti",  "Pellegrini", "Palumbo",
    "Sanna",    "Farina",    "Rizzi",     "Monti",    "Cattaneo", "Morelli",  "Amato",    "Silvestri",
    "Mazza",    "Testa",     "Grassi",    "Pellegrino", "Carbone", "Giuliani", "Benedetti", "Barone",
    "Rossetti", "Caputo",    "Montanari", "Guerra",   "Palmieri", "Bernardi", "Martino",  "Fiore",
    "Tognazzi", "Bellucci",  "Fabbrini",  "Nannini",  "Brogi",    "Cecchi",   "Mugnai",   "Fusi"};
// Cadastral codes of some towns of birth.
const std::vector<std::string> kComuni = {"I726", "H501", "F205", "D612", "G702", "E625", "A390", "G999",
                                          "L219", "A944", "G337", "C847"};
// One Gruppi record is written for each name; the ids issued are kept in m_groupIds for the
// athletes.
const std::vector<std::string> kGroups = {"Atletica Valdelsa",          "G.S. Podistica Senese",
                                          "A.S.D. Runners Chianti",     "Polisportiva Monteriggioni",
                                          "Gruppo Podistico Le Torri",  "U.S. Poggibonsese Atletica"};
const std::vector<std::string> kRaceTypes = {"Corsa su strada", "Trail", "Campestre", "Mezza maratona",
                                             "Corsa in montagna", "Non competitiva"};

// An in-memory copy of each athlete record. Registrations and arrivals reuse its id, name, bib and
// wristband. bracciale is empty for athletes without a wristband, and idGruppo is 0 for athletes
// without a group.
struct Athlete {
  long long id = 0;
  std::string nominativo;
  std::string annoNasc;
  std::string sesso;
  std::string categoria;
  std::string pettorale;
  std::string bracciale;
  std::string email;
  long long idGruppo = 0;
};

// The sign of dayOffset decides what the race gets. A future race gets neither registrations nor
// arrivals. A race today gets registrations only. A past race gets both.
struct RacePlan {
  const char* nome;
  const char* tipo;
  const char* localita;
  const char* lunghezza;
  double km;
  int trophy;          // 0 or 1
  int dayOffset;       // from today
  double fee;
  int tipoId;          // 1 bib, 2 wristband
  const char* ritrovo;
  const char* oraRitro;
  const char* oraPart;
  int registrants;     // for races today or earlier
  int unregistered;    // finishers without registration, past races
  const char* percorso;  // picture in Percorsi, or nullptr
  const char* imgTop;
};

// A plan plus values derived when the race is written: its date, its trophy, its brackets and the
// scoring used for its arrivals.
struct Race {
  long long id = 0;
  RacePlan plan;
  Date date;
  long long idTrofeo = 0;
  std::string trofeo;
  CategoryBounds bounds;
  RaceScoring scoring;
};

// Bonus points for brackets 1 to 8, written to the PUNTICAT fields and used as both sexes' bonus
// lists.
const std::array<int, 8> kBonus = {2, 3, 4, 5, 6, 7, 8, 10};

// Wraps to one day: 90061 seconds becomes 3661, which prints as "01:01:01".
std::string Clock2(int seconds) {
  char buf[16];
  seconds %= 24 * 3600;
  snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
  return buf;
}

// Parts missing from the text stay 0: "09:30:00" gives 34200.
int Seconds(const std::string& hhmmss) {
  int h = 0, m = 0, s = 0;
  sscanf(hhmmss.c_str(), "%d:%d:%d", &h, &m, &s);
  return h * 3600 + m * 60 + s;
}

// FoldLetters returns only A-Z, so shifting each letter gives lower case: "Niccolò" gives
// "niccolo".
std::string Lower(const std::string& s) {
  std::string out = FoldLetters(s);
  for (auto& c : out) c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Every Set of one record; the first failure is kept and reported by Post.
class Record {
 public:
  // The Append happens here, and its status is the first one kept. Each later Set is skipped once
  // a step has failed.
  explicit Record(Dataset& ds) : m_ds(ds), m_st(ds.Append()) {}
  Record& Set(const std::string& field, const Value& v) {
    if (m_st.ok()) m_st = m_ds.Set(field, v);
    return *this;
  }
  // On failure, the appended record is cancelled rather than left pending, and the first error is
  // returned.
  Status Post() {
    if (!m_st.ok()) {
      m_ds.Cancel();
      return m_st;
    }
    return m_ds.Post();
  }

 private:
  Dataset& m_ds;
  Status m_st;
};

class Season {
 public:
  // m_today is declared before m_rng, so it is already set when the seed is computed from it.
  Season(Archive& archive, const std::string& folder)
      : m_archive(archive),
        m_folder(folder),
        m_settings((fs::path(folder) / "Corrimeta.Ini").string(), archive.env()),
        m_today(archive.clock().Today()),
        m_rng(0xC0221E7A000000ULL + static_cast<uint64_t>(m_today.DayNumber())) {}

  // The order matters. Athletes need m_groupIds, the rules and registrations need m_races, and
  // Arrivals needs m_registered. The generator is also drawn in this order. The first error stops
  // the fill, and out is written only on success.
  Status Fill(DemoSummary* out) {
    CM_RETURN_IF_ERROR(Pictures());
    CM_RETURN_IF_ERROR(Groups());
    CM_RETURN_IF_ERROR(Athletes());
    CM_RETURN_IF_ERROR(RaceTypes());
    CM_RETURN_IF_ERROR(TrophiesAndRaces());
    CM_RETURN_IF_ERROR(RulesDocuments());
    CM_RETURN_IF_ERROR(Registrations());
    CM_RETURN_IF_ERROR(Arrivals());
    *out = m_summary;
    return Status::OK();
  }

 private:
  // name must be a known schema name, because FindSchema's result is dereferenced.
  std::string TablePath(const char* name) const {
    return (fs::path(m_folder) / std::string(kArchiveFolder) / FindSchema(name)->file).string();
  }

  // ------------------------------------------------------------ pictures
  Status WritePicture(const std::string& name, const Picture& p) {
    std::string bytes = EncodePng(p);
    // An empty encoding counts as a failed compression.
    if (bytes.empty()) return Status::IOError("compressione dell'immagine " + name + " non riuscita");
    CM_RETURN_IF_ERROR(WriteFileAtomically(m_archive.env(), (fs::path(m_folder) / "Percorsi" / name).string(), bytes));
    // Counted only after the file has been written.
    ++m_summary.pictures;
    return Status::OK();
  }

  Status Pictures() {
    using Rgb = Picture::Rgb;
    {  // A lap around a lake: water, shore path, start and finish.
      Picture p(480, 320, Rgb{196, 224, 170});
      p.Ellipse(240, 165, 150, 95, Rgb{90, 150, 215});
      std::vector<std::pair<double, double>> lap;
      // 73 points from angle 0 to 2π. The last point equals the first, so the loop closes. The
      // radius swells by up to 5% in five bumps.
      for (int i = 0; i <= 72; ++i) {
        double a = i * 2 * M_PI / 72;
        double wobble = 1.0 + 0.05 * std::sin(5 * a);
        lap.emplace_back(240 + 185 * wobble * std::cos(a), 165 + 125 * wobble * std::sin(a));
      }
      for (size_t i = 1; i < lap.size(); ++i)
        p.Line(lap[i - 1].first, lap[i - 1].second, lap[i].first, lap[i].second, 5, Rgb{200, 30, 40});
      // A green disc with a white centre marks the start and finish at angle 0.
      p.Disc(lap[0].first, lap[0].second, 9, Rgb{20, 120, 40});
      p.Disc(lap[0].first, lap[0].second, 4, Rgb{255, 255, 255});
      CM_RETURN_IF_ERROR(WritePicture("Percorso_Giro_del_Lago.png", p));
    }
    {  // A trail over hills: contour bands, a winding track.
      Picture p(480, 320, Rgb{0, 0, 0});
      for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 480; ++x) {
          // The sum ranges over [-1.5, 1.5]. (h + 1.5) * 4 cuts it into bands: h = 0 gives band 6,
          // so g = 192, and the colour is {136, 192, 94}.
          double h = std::sin(x / 70.0) * std::cos(y / 55.0) + 0.5 * std::sin((x + y) / 40.0);
          int band = static_cast<int>(std::floor((h + 1.5) * 4));
          uint8_t g = static_cast<uint8_t>(120 + band * 12);
          p.Set(x, y, Rgb{static_cast<uint8_t>(g / 2 + 40), g, static_cast<uint8_t>(g / 3 + 30)});
        }
      double px = 30, py = 280;
      // Each step moves 7 px right and 3.6 px up, wiggled by a sine, so the track ends at x = 450.
      for (int i = 1; i <= 60; ++i) {
        double x = 30 + i * 7.0, y = 280 - i * 3.6 + 30 * std::sin(i / 4.0);
        p.Line(px, py, x, y, 4, Rgb{120, 60, 20});
        px = x;
        py = y;
      }
      p.Disc(30, 280, 8, Rgb{20, 120, 40});
      // px and py hold the last track point here, so the red finish disc sits at the track's end.
      p.Disc(px, py, 8, Rgb{200, 30, 40});
      CM_RETURN_IF_ERROR(WritePicture("Percorso_Trail_dei_Castagni.png", p));
    }
    {  // Flyer banner: warm gradient with light stripes.
      Picture p(800, 160, Rgb{});
      p.Gradient(Rgb{250, 160, 40}, Rgb{210, 40, 30});
      // Starting at -160 lets the stripes, which rise 160 px to the right, also cover the left
      // edge.
      for (int s = -160; s < 800; s += 60) p.Line(s, 160, s + 160, 0, 10, Rgb{255, 220, 150});
      p.Disc(90, 80, 50, Rgb{255, 255, 255});
      p.Disc(90, 80, 38, Rgb{210, 40, 30});
      CM_RETURN_IF_ERROR(WritePicture("Volantino_Top.png", p));
    }
    return Status::OK();
  }

  // A null name gives an empty field. Otherwise the path under Percorsi is made absolute when
  // possible, kept as joined when canonicalising fails, and written with backslashes.
  std::string PictureField(const char* name) {
    if (!name) return {};
    std::error_code ec;
    fs::path abs = fs::weakly_canonical(fs::path(m_folder) / "Percorsi" / name, ec);
    return PicturePathField(ec ? (fs::path(m_folder) / "Percorsi" / name).string() : abs.string());
  }

  // ------------------------------------------------------------ groups and athletes
  Status Groups() {
    Dataset ds(m_archive, TablePath("Gruppi"));
    CM_RETURN_IF_ERROR(ds.Open());
    IdCounter counter(m_settings, "UltimoGruppo");
    long long highest = 0;
    for (const auto& name : kGroups) {
      long long id;
      // Each call gets back the id it issued last time.
      CM_RETURN_IF_ERROR(counter.Issue(highest, &id));
      highest = id;
      CM_RETURN_IF_ERROR(Record(ds).Set("ID_GRUPPO", Value(id)).Set("NOME_GRUPP", Value(name)).Post());
      m_groupIds.push_back(id);
      ++m_summary.groups;
    }
    return Status::OK();
  }

  Status Athletes() {
    Dataset ds(m_archive, TablePath("Atleti"));
    CM_RETURN_IF_ERROR(ds.Open());
    IdCounter counter(m_settings, "UltimoAtleta");
    const CategoryBounds general = DefaultCategoryBounds();
    std::set<std::string> names, bibs, wristbands, emails;
    long long highest = 0;
    for (int i = 0; i < kDemoAthletes; ++i) {
      Athlete a;
      // About 62% of the athletes are men.
      a.sesso = m_rng.Chance(62) ? "M" : "F";
      std::string first, last;
      // Draws again until the "surname firstname" pair is unused, so NOMINATIVO is unique.
      do {
        first = m_rng.Pick(a.sesso == "M" ? kMen : kWomen);
        last = m_rng.Pick(kSurnames);
        a.nominativo = last + " " + first;
      } while (!names.insert(a.nominativo).second);
      // Days stop at 28, so every month gives a valid date.
      Date birth{m_rng.Between(1950, 2008), m_rng.Between(1, 12), m_rng.Between(1, 28)};
      a.annoNasc = std::to_string(birth.year);
      // The athlete's own category uses the general brackets in the current year.
      a.categoria = Categoria(a.annoNasc, a.sesso, general, m_today.year);
      // Bibs are unique in 1 to 1500, so the loop needs kDemoAthletes to be at most 1500.
      do a.pettorale = std::to_string(m_rng.Between(1, 1500));
      while (!bibs.insert(a.pettorale).second);
      // About 85% get a unique 10-digit hex wristband. The others keep it empty and are left out
      // of wristband races.
      if (m_rng.Chance(85)) {
        static const char kHex[] = "0123456789ABCDEF";
        do {
          a.bracciale.clear();
          for (int k = 0; k < 10; ++k) a.bracciale += kHex[m_rng.Between(0, 15)];
        } while (!wristbands.insert(a.bracciale).second);
      }
      if (m_rng.Chance(60)) {
        std::string base = Lower(first) + "." + Lower(last);
        a.email = base + "@example.org";
        for (int n = 2; !emails.insert(a.email).second; ++n) a.email = base + std::to_string(n) + "@example.org";
      }
      // About 6% belong to no group, which is stored as 0.
      a.idGruppo = m_rng.Chance(94) ? m_rng.Pick(m_groupIds) : 0;
      // FIDAL appears twice, so it is drawn twice as often; the empty entry means no card.
      static const std::vector<std::string> kTessere = {"FIDAL", "FIDAL", "UISP", "Runcard", ""};
      std::string tessera = m_rng.Pick(kTessere);
      if (!tessera.empty()) tessera += " n. " + std::to_string(m_rng.Between(100000, 999999));

      // The id is issued only after all draws for the athlete, so it follows record order.
      CM_RETURN_IF_ERROR(counter.Issue(highest, &a.id));
      highest = a.id;
      CM_RETURN_IF_ERROR(Record(ds)
                             .Set("ID_ATLETA", Value(a.id))
                             .Set("NOMINATIVO", Value(a.nominativo))
                             .Set("ANNO_NASC", Value(a.annoNasc))
                             .Set("CF", Value(CodiceFiscale(last, first, a.sesso, birth, m_rng.Pick(kComuni))))
                             .Set("SESSO", Value(a.sesso))
                             .Set("CATEGORIA", Value(a.categoria))
                             .Set("PETTORALE", Value(a.pettorale))
                             .Set("BRACCIALE", Value(a.bracciale))
                             .Set("IDONEITA", Value(m_rng.Chance(92)))
                             .Set("FOTO", Value(std::string()))
                             .Set("EMAIL", Value(a.email))
                             .Set("TESSERATO", Value(tessera))
                             .Set("ID_GRUPPO", Value(a.idGruppo))
                             .Set("S", Value(false))
                             .Post());
      m_athletes.push_back(std::move(a));
      ++m_summary.athletes;
    }
    return Status::OK();
  }

  Status RaceTypes() {
    Dataset ds(m_archive, TablePath("TipoGara"));
    CM_RETURN_IF_ERROR(ds.Open());
    for (const auto& t : kRaceTypes) {
      CM_RETURN_IF_ERROR(Record(ds).Set("TIPOGARA", Value(t)).Post());
      ++m_summary.raceTypes;
    }
    return Status::OK();
  }

  // ------------------------------------------------------------ trophies and races
  Status TrophiesAndRaces() {
    const std::string year = std::to_string(m_today.year);
    const std::string trophyNames[2] = {"Trofeo delle Colline " + year, "Circuito della Valdelsa " + year};
    long long trophyIds[2];
    {
      Dataset ds(m_archive, TablePath("Trofei"));
      CM_RETURN_IF_ERROR(ds.Open());
      IdCounter counter(m_settings, "UltimoTrofeo");
      long long highest = 0;
      // Two trophies; RacePlan.trophy selects one by index.
      for (int t = 0; t < 2; ++t) {
        CM_RETURN_IF_ERROR(counter.Issue(highest, &trophyIds[t]));
        highest = trophyIds[t];
        CM_RETURN_IF_ERROR(
            Record(ds).Set("ID_TROFEO", Value(trophyIds[t])).Set("TROFEO", Value(trophyNames[t])).Post());
        ++m_summary.trophies;
      }
    }
    // Three races per trophy: past ones with arrivals, one today, some ahead.
    const RacePlan plans[] = {
        {"StraColle", "Corsa su strada", "Colle di Val d'Elsa", "10 km", 10.0, 0, -42, 10.0, 1,
         "Piazza Arnolfo", "08:00:00", "09:30:00", 110, 2, nullptr, nullptr},
        {"Trail dei Castagni", "Trail", "Casole d'Elsa", "21 km", 21.0, 0, -21, 15.0, 2, "Campo sportivo comunale",
         "07:30:00", "08:30:00", 75, 1, "Percorso_Trail_dei_Castagni.png", nullptr},
        {"Corri a Monteriggioni", "Corsa su strada", "Monteriggioni", "12 km", 12.0, 0, 28, 10.0, 1,
         "Piazza Roma", "08:00:00", "09:30:00", 0, 0, nullptr, nullptr},
        {"Campestre di San Gimignano", "Campestre", "San Gimignano", "6 km", 6.0, 1, -14, 8.0, 1,
         "Parco della Rocca", "08:30:00", "10:00:00", 90, 1, nullptr, nullptr},
        {"Giro del Lago", "Corsa su strada", "Poggibonsi", "10 km", 10.0, 1, 0, 12.5, 1, "Piazza Cavour",
         "08:00:00", "09:30:00", 100, 0, "Percorso_Giro_del_Lago.png", "Volantino_Top.png"},
        {"Notturna del Borgo", "Non competitiva", "Castellina in Chianti", "8 km", 8.0, 1, 35, 10.0, 1,
         "Via delle Volte", "19:30:00", "21:00:00", 0, 0, nullptr, nullptr},
    };
    Dataset ds(m_archive, TablePath("ElencoGare"));
    CM_RETURN_IF_ERROR(ds.Open());
    IdCounter counter(m_settings, "UltimaGara");
    long long highest = 0;
    for (const RacePlan& plan : plans) {
      Race r;
      r.plan = plan;
      // Today's day number plus the offset, so -42 gives six weeks ago.
      r.date = Date::FromDayNumber(m_today.DayNumber() + plan.dayOffset);
      r.idTrofeo = trophyIds[plan.trophy];
      r.trofeo = trophyNames[plan.trophy];
      // The hills trophy uses the general brackets; the Valdelsa circuit
      // starts its brackets at 30, so some athletes' general codes find no
      // bonus there, as the scoring rules describe.
      const std::array<int, 8> bounds = plan.trophy == 0 ? std::array<int, 8>{35, 40, 45, 50, 55, 60, 65, 70}
                                                         : std::array<int, 8>{30, 35, 40, 45, 50, 55, 60, 65};
      r.bounds = CategoryBounds{bounds, bounds};
      r.scoring.puntiU = 150;
      r.scoring.puntiD = 100;
      r.scoring.bounds = r.bounds;
      r.scoring.bonusMen = kBonus;
      r.scoring.bonusWomen = kBonus;
      CM_RETURN_IF_ERROR(counter.Issue(highest, &r.id));
      highest = r.id;

      const std::string percorso = PictureField(plan.percorso);
      const std::string imgTop = PictureField(plan.imgTop);
      // Both picture paths must fit the PERCORSO width, so a folder path too deep is refused
      // before the race is written.
      const Field* pathField = ds.FindField("PERCORSO");
      if (pathField && (static_cast<int>(percorso.size()) > pathField->length ||
                        static_cast<int>(imgTop.size()) > pathField->length))
        return Status::InvalidArgument("percorso della cartella troppo lungo per i campi immagine: " + m_folder);

      // Kept as a named Record because the bracket fields are added in the loop below before Post.
      Record rec(ds);
      rec.Set("ID_GARA", Value(r.id))
          .Set("NOME", Value(plan.nome))
          .Set("TIPO", Value(plan.tipo))
          .Set("LOCALITA", Value(plan.localita))
          .Set("LUNGHEZZA", Value(plan.lunghezza))
          .Set("DATA", Value(r.date))
          .Set("ORA_RITRO", Value(plan.oraRitro))
          .Set("ORA_PART", Value(plan.oraPart))
          .Set("RITROVO", Value(plan.ritrovo))
          .Set("COSTOISCR", Value(plan.fee))
          .Set("TIPO_ID", Value(plan.tipoId))
          .Set("ID_TROFEO", Value(r.idTrofeo))
          .Set("TROFEO", Value(r.trofeo))
          .Set("N_ASSOL_U", Value("Assoluti"))
          .Set("N_ASSOL_D", Value("Assolute"))
          .Set("ASSOLUTI_U", Value(5))
          .Set("ASSOLUTI_D", Value(3))
          .Set("PUNTI_AU", Value(r.scoring.puntiU))
          .Set("PUNTI_AD", Value(r.scoring.puntiD))
          .Set("GRUPPI", Value(3))
          .Set("P_GRUPPI", Value(10))
          .Set("PUNTI_GR", Value(20))
          .Set("PERCORSO", Value(percorso))
          .Set("IMG_TOP", Value(imgTop))
          .Set("IMG_BOTTOM", Value(std::string()))
          .Set("IMG_CART", Value(std::string()))
          .Set("IMG_TOP_P", Value(std::string()))
          .Set("IMG_SFON_P", Value(std::string()))
          .Set("S", Value(false));
      // Eight brackets for each sex. For the hills trophy, n = 1 and "U" set N_CAT1U "M35", ETA1U
      // 35, PREMICAT1U 3 and PUNTICAT1U 2.
      for (int n = 1; n <= 8; ++n) {
        const std::string k = std::to_string(n);
        for (const char* s : {"U", "D"}) {
          rec.Set("N_CAT" + k + s, Value((s[0] == 'U' ? "M" : "F") + std::to_string(bounds[n - 1])))
              .Set("ETA" + k + s, Value(bounds[n - 1]))
              .Set("PREMICAT" + k + s, Value(s[0] == 'U' ? 3 : 2))
              .Set("PUNTICAT" + k + s, Value(kBonus[n - 1]));
        }
      }
      CM_RETURN_IF_ERROR(rec.Post());
      m_races.push_back(std::move(r));
      ++m_summary.races;
    }
    return Status::OK();
  }

  // ------------------------------------------------------------ rules documents
  // A short rules document per race, as the race editor writes them.
  Status RulesDocuments() {
    for (const Race& r : m_races) {
      rtf::CharFormat text;
      text.font = "Arial";
      text.halfPoints = 16;
      rtf::CharFormat title = text;
      title.bold = true;
      title.halfPoints = 24;
      title.color = rtf::Color{29, 78, 137};
      const RacePlan& p = r.plan;
      char fee[32];
      // 12.5 prints as "12.50" and, with the comma below, reads "12,50".
      std::snprintf(fee, sizeof fee, "%.2f", p.fee);
      std::string feeText = fee;
      std::replace(feeText.begin(), feeText.end(), '.', ',');
      rtf::Document d;
      d.paragraphs.push_back({rtf::Align::kCenter, false, {{std::string("Regolamento - ") + p.nome, title}}});
      d.paragraphs.push_back({rtf::Align::kJustify, false,
                              {{std::string("La gara ") + p.nome + " si corre a " + p.localita + " il " +
                                    r.date.ToText() + " sulla distanza di " + p.lunghezza + ".",
                                text}}});
      d.paragraphs.push_back({rtf::Align::kLeft, false,
                              {{std::string("Ritrovo alle ore ") + std::string(p.oraRitro).substr(0, 5) + " presso " +
                                    p.ritrovo + "; partenza alle ore " + std::string(p.oraPart).substr(0, 5) + ".",
                                text}}});
      d.paragraphs.push_back({rtf::Align::kLeft, true, {{"Quota di iscrizione: \u20ac " + feeText + ".", text}}});
      d.paragraphs.push_back(
          {rtf::Align::kLeft, true,
           {{std::string("Riconoscimento all'arrivo con ") + (p.tipoId == 2 ? "il bracciale." : "il pettorale."), text}}});
      d.paragraphs.push_back({rtf::Align::kLeft, true,
                              {{"Premi ai primi cinque uomini e alle prime tre donne assoluti e ai primi di ogni "
                                "categoria.",
                                text}}});
      d.paragraphs.push_back({rtf::Align::kLeft, false,
                              {{"Con l'iscrizione l'atleta dichiara di essere in regola con la certificazione medica "
                                "per l'attivit\u00e0 sportiva.",
                                text}}});
      // One file per race, placed by RulesFilePath from the folder and the race id.
      CM_RETURN_IF_ERROR(WriteFileAtomically(m_archive.env(), RulesFilePath(m_folder, r.id), rtf::Write(d)));
      ++m_summary.rules;
    }
    return Status::OK();
  }

  // ------------------------------------------------------------ registrations
  Status Registrations() {
    Dataset ds(m_archive, TablePath("Iscritti"));
    CM_RETURN_IF_ERROR(ds.Open());
    IdCounter counter(m_settings, "UltimoIscritto");
    long long highest = 0;
    for (const Race& race : m_races) {
      // Future races get no registrations; today's race does.
      if (race.plan.dayOffset > 0) continue;
      // A wristband race takes only athletes who have a wristband.
      std::vector<size_t> pool;
      for (size_t i = 0; i < m_athletes.size(); ++i)
        if (race.plan.tipoId != 2 || !m_athletes[i].bracciale.empty()) pool.push_back(i);
      m_rng.Shuffle(&pool);
      // The pool is capped at the plan's count. When fewer athletes qualify, all of them register.
      pool.resize(std::min<size_t>(pool.size(), race.plan.registrants));
      // Sorting back to athlete order writes the registrations in athlete order.
      std::sort(pool.begin(), pool.end());
      for (size_t i : pool) {
        const Athlete& a = m_athletes[i];
        // Registered from three weeks before the race to the day before.
        Date when = Date::FromDayNumber(race.date.DayNumber() - m_rng.Between(1, 20));
        // A time between 08:00:00 and 21:00:00.
        std::string at = Clock2(m_rng.Between(8 * 3600, 21 * 3600));
        long long id;
        CM_RETURN_IF_ERROR(counter.Issue(highest, &id));
        highest = id;
        CM_RETURN_IF_ERROR(Record(ds)
                               .Set("ID_ISCRIZI", Value(id))
                               .Set("ID_GARA", Value(race.id))
                               .Set("NOMEGARA", Value(race.plan.nome))
                               .Set("ID_ATLETA", Value(a.id))
                               .Set("NOMEATLETA", Value(a.nominativo))
                               // The race's brackets, in the year the registration was made.
                               .Set("CATEGORIA", Value(Categoria(a.annoNasc, a.sesso, race.bounds, when.year)))
                               .Set("ID_GRUPPO", Value(a.idGruppo))
                               .Set("DATAISCR", Value(when))
                               .Set("ORAISCR", Value(at))
                               .Set("TIPOISCR", Value("RITROVO"))
                               .Set("QUOTAISCR", Value(race.plan.fee))
                               .Set("PAGATOISCR", Value(true))
                               .Set("PETTORALE", Value(a.pettorale))
                               .Set("BRACCIALE", Value(a.bracciale))
                               .Post());
        // Read by Arrivals to choose finishers and to mark them as paid.
        m_registered[race.id].insert(i);
        ++m_summary.registrations;
      }
    }
    return Status::OK();
  }

  // ------------------------------------------------------------ arrivals
  // Minutes a kilometre for this athlete in this race: sex, age, terrain and form.
  double Pace(const Athlete& a, const Race& race) {
    int age = m_today.year - std::stoi(a.annoNasc);
    // A man of 40 with Unit 0.5 gets 3.9 + 0.35 + 1.1 = 5.35 minutes per km.
    double pace = (a.sesso == "M" ? 3.9 : 4.4) + 0.035 * std::abs(age - 30) + 2.2 * m_rng.Unit();
    // Wristband races are also timed as trails.
    if (race.plan.tipoId == 2 || std::string(race.plan.tipo) == "Trail") pace += 2.0;
    if (std::string(race.plan.tipo) == "Campestre") pace += 0.4;
    return pace;
  }

  Status Arrivals() {
    Dataset ds(m_archive, TablePath("Arrivi"));
    CM_RETURN_IF_ERROR(ds.Open());
    for (const Race& race : m_races) {
      // Only races before today get arrivals.
      if (race.plan.dayOffset >= 0) continue;
      const auto& registered = m_registered[race.id];
      const bool wristband = race.plan.tipoId == 2;
      // Most registered athletes finish; a few who never registered cross the
      // line too and are recorded without points.
      std::vector<std::pair<double, size_t>> finishers;
      // About 93% of the registered athletes finish.
      for (size_t i : registered)
        if (m_rng.Chance(93)) finishers.emplace_back(0.0, i);
      std::vector<size_t> others;
      for (size_t i = 0; i < m_athletes.size(); ++i)
        if (!registered.count(i) && (!wristband || !m_athletes[i].bracciale.empty())) others.push_back(i);
      m_rng.Shuffle(&others);
      for (int k = 0; k < race.plan.unregistered && k < static_cast<int>(others.size()); ++k)
        finishers.emplace_back(0.0, others[k]);
      // Finishing time in seconds: 5.35 × 10 km × 60 = 3210.
      for (auto& f : finishers) f.first = Pace(m_athletes[f.second], race) * race.plan.km * 60;
      // Sorting by time makes the appending order the finishing order.
      std::sort(finishers.begin(), finishers.end());

      const int start = Seconds(race.plan.oraPart);
      // Starts at its defaults and is moved on after each arrival, using the finisher's sex and
      // whether they paid.
      NextArrivalNumbers next;
      for (const auto& [seconds, i] : finishers) {
        const Athlete& a = m_athletes[i];
        ArrivalEntry e;
        e.idGara = race.id;
        e.gara = race.plan.nome;
        e.idTrofeo = race.idTrofeo;
        e.trofeo = race.trofeo;
        e.idAtleta = a.id;
        e.nominativo = a.nominativo;
        e.sesso = a.sesso;
        e.categoria = a.categoria;
        e.idGruppo = a.idGruppo;
        e.email = a.email;
        e.wristbandMode = wristband;
        // What an operator would type at the line: the wristband in wristband races, the bib
        // otherwise.
        e.typed = wristband ? a.bracciale : a.pettorale;
        e.pagato = registered.count(i) != 0;  // every demo registration is paid
        e.oraStart = race.plan.oraPart;
        // A 09:30:00 start (34200) plus 3210 seconds gives "10:23:30".
        e.oraEnd = Clock2(start + static_cast<int>(std::lround(seconds)));
        CM_RETURN_IF_ERROR(AppendArrival(ds, race.scoring, e, next));
        next = Advance(next, a.sesso, e.pagato);  // "Autoincremento" ticked
        ++m_summary.arrivals;
      }
    }
    return Status::OK();
  }

  Archive& m_archive;
  std::string m_folder;
  Settings m_settings;
  Date m_today;
  Rng m_rng;
  DemoSummary m_summary;
  std::vector<long long> m_groupIds;
  std::vector<Athlete> m_athletes;
  std::vector<Race> m_races;
  // Race id mapped to the indices in m_athletes of the athletes registered for that race.
  std::map<long long, std::set<size_t>> m_registered;
};

}  // namespace

// Turns forward slashes into backslashes: "/a/Percorsi/x.png" becomes "\a\Percorsi\x.png".
std::string PicturePathField(const std::string& absolutePath) {
  std::string out = absolutePath;
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

// summary may be null and is written only when the whole fill succeeds. Records posted before a
// failure stay in their tables.
Status FillDemoSeason(Archive& archive, const std::string& folder, DemoSummary* summary) {
  Season season(archive, folder);
  DemoSummary done;
  CM_RETURN_IF_ERROR(season.Fill(&done));
  if (summary) *summary = done;
  return Status::OK();
}

}  // namespace cm::install
