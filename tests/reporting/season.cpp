/*
 * Builds a season folder for the reporting tests: subfolders, one empty table for each archive
 * schema, and copies of the shipped report templates. Tests then fill tables with `Add`, which
 * opens the table named by its schema and appends each record through `Put`. `FillAll` writes the
 * sponsor picture and the rules RTF, then fills groups, athletes, trophies, categories, races,
 * entries, arrivals and standings with data that agree with one another. The picture and rules
 * paths are set by the constructor, but their files exist only after `FillAll` has run.
 */
#include "tests/reporting/season.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <filesystem>

#include "archive/schemas.h"
#include "formats/rtf.h"

namespace cm::test {

// Appends one record, sets the given fields in order, and posts it. A failed ASSERT returns from
// `Put` alone, so `Add` still goes on to the next record.
void Put(Dataset& ds, const Fields& fields) {
  ASSERT_TRUE(ds.Append().ok());
  for (const auto& [name, value] : fields) ASSERT_TRUE(ds.Set(name, value).ok()) << name;
  ASSERT_TRUE(ds.Post().ok());
}

// `picture`, `missingPicture` and `rulesFile` are only paths here; nothing is written to them
// until `FillAll`.
Season::Season() {
  namespace fs = std::filesystem;
  for (const char* sub : {"Archivi", "Reports", "Percorsi", "Regolamenti", "PDF/Classifiche", "PDF/Volantini",
                          "PDF/Arrivi", "PDF/Premiazioni"})
    fs::create_directories(m_dir / sub);
  // Every table named in the schemas is created empty, so `Add` can open any of them.
  for (const auto& schema : ArchiveSchemas())
    EXPECT_TRUE(m_archive.CreateTable(Archivi(schema.file), schema.fields).ok()) << schema.file;
  for (const auto& entry : fs::directory_iterator(std::string(CORRIMETA_SOURCE_DIR) + "/resources/Reports"))
    fs::copy_file(entry.path(), m_dir / ("Reports/" + entry.path().filename().string()));
  picture = m_dir / "Percorsi/sponsor.png";
  // No code here writes this file. A race's IMG_BOTTOM points at it as a picture that does not
  // exist.
  missingPicture = m_dir / "Percorsi/non-esiste.png";
  rulesFile = m_dir / "Regolamenti/1.rtf";
}

// Looks up the schema by table name and opens its file. An unknown name fails the assertion before
// any record is added. Records pile up across calls, so a test can extend a table already filled
// in `SetUp`.
void Season::Add(const std::string& table, const std::vector<Fields>& records) {
  const TableSchema* schema = FindSchema(table);
  ASSERT_NE(schema, nullptr) << table;
  Dataset ds(m_archive, Archivi(schema->file));
  ASSERT_TRUE(ds.Open().ok()) << table;
  for (const auto& r : records) Put(ds, r);
}

void Season::FillAll() {
  // A 400 by 160 blue picture with a yellow box set 20 px in from each edge.
  QImage img(400, 160, QImage::Format_RGB32);
  img.fill(QColor(29, 78, 137));
  {
    // The painter lives in its own block so that it finishes before the image is saved.
    QPainter p(&img);
    p.fillRect(20, 20, 360, 120, QColor(255, 204, 0));
  }
  ASSERT_TRUE(img.save(QString::fromStdString(picture)));

  rtf::CharFormat title;
  title.bold = true;
  // Half points, so 28 gives a 14 pt title.
  title.halfPoints = 28;
  title.font = "Arial";
  rtf::CharFormat plain;
  plain.font = "Arial";
  // A centred title, a justified sentence, and two bullet paragraphs.
  rtf::Document rules{{{rtf::Align::kCenter, false, {{"Norme di partecipazione", title}}},
                       {rtf::Align::kJustify, false, {{kRulesSentence, plain}}},
                       {rtf::Align::kLeft, true, {{"Ristoro al 5\u00b0 km", plain}}},
                       {rtf::Align::kLeft, true, {{"Pacco gara a tutti gli iscritti", plain}}}}};
  WriteFile(rulesFile, rtf::Write(rules));

  Add("Gruppi", {{{"ID_GRUPPO", 1}, {"NOME_GRUPP", "Atletica Valpolicella"}},
                 {{"ID_GRUPPO", 2}, {"NOME_GRUPP", "Runners Verona"}},
                 {{"ID_GRUPPO", 3}, {"NOME_GRUPP", "Podisti del Garda"}}});

  struct Athlete {
    int id;
    const char* name;
    const char* year;
    const char* sex;
    const char* cat;
    const char* bib;
    int group;
  };
  // Athlete 6 has group 0, which matches none of the three groups. A blank " " category stands for
  // an athlete with no age category.
  const Athlete athletes[] = {{1, "Rossi Mario", "1975", "M", "45", "101", 1},
                              {2, "Bianchi Luca", "1990", "M", " ", "102", 1},
                              {3, "Verdi Anna", "1982", "F", "40", "201", 2},
                              {4, "Neri Giulia", "1995", "F", " ", "202", 2},
                              {5, "Gallo Paolo", "1968", "M", "55", "301", 3},
                              {6, "Esposito Chiara", "1970", "F", "50", "401", 0},
                              {7, "Colombo Davide", "1988", "M", " ", "302", 3},
                              {8, "Ricci Elena", "1979", "F", "45", "103", 1}};
  std::vector<Fields> atleti;
  for (const auto& a : athletes)
    atleti.push_back({{"ID_ATLETA", a.id},
                      {"NOMINATIVO", a.name},
                      {"ANNO_NASC", a.year},
                      {"SESSO", a.sex},
                      {"CATEGORIA", a.cat},
                      {"PETTORALE", a.bib},
                      {"BRACCIALE", std::string("BR") + a.bib},
                      {"IDONEITA", true},
                      {"EMAIL", std::string(a.bib) + "@example.it"},
                      {"ID_GRUPPO", a.group}});
  Add("Atleti", atleti);

  Add("Trofei", {{{"ID_TROFEO", 1}, {"TROFEO", kTrophy}}});
  Add("Categorie", {{{"ETA1U", 35}, {"ETA2U", 40}, {"ETA3U", 45}, {"ETA1D", 35}, {"ETA2D", 40}, {"ETA3D", 45}}});
  Add("ElencoGare", {{{"ID_GARA", 1},
                      {"NOME", kRace1},
                      {"TIPO", "Corsa su strada"},
                      {"LOCALITA", "Verona"},
                      {"LUNGHEZZA", "10 km"},
                      {"DATA", Date{2015, 3, 15}},
                      {"ORA_RITRO", "08:30:00"},
                      {"ORA_PART", "09:30:00"},
                      {"RITROVO", "Piazza Bra"},
                      {"COSTOISCR", 10.0},
                      {"TIPO_ID", 1},
                      {"ID_TROFEO", 1},
                      {"TROFEO", kTrophy},
                      {"ASSOLUTI_U", 3},
                      {"ASSOLUTI_D", 3},
                      {"IMG_TOP", picture},
                      {"IMG_BOTTOM", missingPicture},
                      {"PERCORSO", picture},
                      {"IMG_CART", picture},
                      {"IMG_TOP_P", picture},
                      {"IMG_SFON_P", picture}},
                     {{"ID_GARA", 2},
                      {"NOME", kRace2},
                      {"TIPO", "Corsa in collina"},
                      {"LOCALITA", "Bardolino"},
                      {"LUNGHEZZA", "12 km"},
                      {"DATA", Date{2015, 4, 12}},
                      {"COSTOISCR", 8.5},
                      {"TIPO_ID", 2},
                      {"ID_TROFEO", 1},
                      {"TROFEO", kTrophy}}});

  std::vector<Fields> iscritti;
  int n = 0;
  // The array is in id order, so `athletes[id - 1]` is that athlete. `n` numbers the five race-1
  // entries 1 to 5, and the race-2 entry below gets 6.
  for (int id : {1, 3, 5, 6, 8}) {
    const Athlete& a = athletes[id - 1];
    iscritti.push_back({{"ID_ISCRIZI", ++n},
                        {"ID_GARA", 1},
                        {"NOMEGARA", kRace1},
                        {"ID_ATLETA", a.id},
                        {"NOMEATLETA", a.name},
                        {"CATEGORIA", a.cat},
                        {"ID_GRUPPO", a.group},
                        {"DATAISCR", Date{2015, 3, 1}},
                        {"ORAISCR", "18:00:00"},
                        {"TIPOISCR", "RITROVO"},
                        {"QUOTAISCR", 10.0},
                        {"PAGATOISCR", true},
                        {"PETTORALE", a.bib},
                        {"BRACCIALE", std::string("BR") + a.bib}});
  }
  // The one race-2 entry is Neri Giulia, unpaid and with no category.
  iscritti.push_back({{"ID_ISCRIZI", ++n},
                      {"ID_GARA", 2},
                      {"NOMEGARA", kRace2},
                      {"ID_ATLETA", 4},
                      {"NOMEATLETA", "Neri Giulia"},
                      {"ID_GRUPPO", 2},
                      {"DATAISCR", Date{2015, 4, 1}},
                      {"QUOTAISCR", 8.5},
                      {"PAGATOISCR", false},
                      {"PETTORALE", "202"}});
  Add("Iscritti", iscritti);

  struct Arrival {
    int race, order, orderU, orderD, athlete;
    bool registered;
    int points;
    const char* prize;
    const char* end;
  };
  // Each row holds the race, overall order, order among men, order among women (0 when not placed
  // in that list), and the athlete id. Athlete 2 is not registered and gets -9999 points and no
  // prize.
  const Arrival arrivals[] = {{1, 1, 1, 0, 1, true, 50, "1 A_U", "10:05:12"},
                              {1, 2, 0, 1, 3, true, 50, "1 A_D", "10:07:40"},
                              {1, 3, 0, 0, 2, false, -9999, "", "10:09:02"},
                              {1, 4, 2, 0, 5, true, 47, "2 A_U", "10:11:30"},
                              {1, 5, 0, 2, 8, true, 47, "2 A_D+1 Over 45", "10:12:45"}};
  std::vector<Fields> arrivi, riepilogo, classU, classD;
  // Every arrival goes to Arrivi. Only the four with a prize go to Riepilogo. Registered arrivals
  // are split by sex: ClassificaU gets athletes 1 and 5, and ClassificaD gets 3 and 8. ASSOLUTO is
  // true whenever the prize contains "A_", which includes "2 A_D+1 Over 45".
  for (const auto& r : arrivals) {
    const Athlete& a = athletes[r.athlete - 1];
    Fields f = {{"ID_GARA", r.race},
                {"GARA", kRace1},
                {"ID_TROFEO", 1},
                {"TROFEO", kTrophy},
                {"ID_ATLETA", a.id},
                {"NOME_ATLET", a.name},
                {"SESSO", a.sex},
                {"CATEGORIA", a.cat},
                {"ID_GRUPPO", a.group},
                {"PETTORALE", a.bib},
                {"ORD_ARRIVO", r.order},
                {"ORD_ARR_U", r.orderU},
                {"ORD_ARR_D", r.orderD},
                {"ORA_START", "09:30:00"},
                {"ORA_END", r.end},
                {"ISCRITTO", r.registered},
                {"PUNTEGGIO", r.points},
                {"PREMIO", r.prize},
                {"ASSOLUTO", std::string(r.prize).find("A_") != std::string::npos}};
    arrivi.push_back(f);
    if (*r.prize) riepilogo.push_back(f);
    if (r.registered) (std::string(a.sex) == "M" ? classU : classD).push_back(f);
  }
  Add("Arrivi", arrivi);
  Add("Riepilogo", riepilogo);
  // Race 2 counts in the general standings only.
  classU.push_back({{"ID_GARA", 2}, {"ID_TROFEO", 1}, {"ID_ATLETA", 1}, {"NOME_ATLET", "Rossi Mario"}, {"SESSO", "M"},
                    {"CATEGORIA", "45"}, {"ISCRITTO", true}, {"PUNTEGGIO", 46}, {"ORD_ARRIVO", 2}});
  classU.push_back({{"ID_GARA", 2}, {"ID_TROFEO", 1}, {"ID_ATLETA", 5}, {"NOME_ATLET", "Gallo Paolo"}, {"SESSO", "M"},
                    {"CATEGORIA", "55"}, {"ISCRITTO", true}, {"PUNTEGGIO", 50}, {"ORD_ARRIVO", 1}});
  Add("ClassificaU", classU);
  Add("ClassificaD", classD);
  // The totals add both races: Rossi 50 + 46 = 96 and Gallo 47 + 50 = 97. The women ran only race
  // 1, so tempD1 repeats their 50 and 47.
  Add("tempU1", {{{"ID_ATLETA", 1}, {"NOME_ATLET", "Rossi Mario"}, {"SESSO", "M"}, {"CATEGORIA", "45"}, {"PUNTEGGIO", 96}},
                 {{"ID_ATLETA", 5}, {"NOME_ATLET", "Gallo Paolo"}, {"SESSO", "M"}, {"CATEGORIA", "55"}, {"PUNTEGGIO", 97}}});
  Add("tempD1", {{{"ID_ATLETA", 3}, {"NOME_ATLET", "Verdi Anna"}, {"SESSO", "F"}, {"CATEGORIA", "40"}, {"PUNTEGGIO", 50}},
                 {{"ID_ATLETA", 8}, {"NOME_ATLET", "Ricci Elena"}, {"SESSO", "F"}, {"CATEGORIA", "45"}, {"PUNTEGGIO", 47}}});
}

}  // namespace cm::test
