// Registrations without a window: finding an athlete by the code typed at
// the desk, the record a registration writes and its identifier, the
// already-registered check, runs over races and athletes with their total
// (a failed write among them), the texts of the run and of the mail, and
// the views a bib card is printed from.

#include <gtest/gtest.h>

#include <memory>

#include "registrations/registration.h"
#include "registrations/registrationmail.h"
#include "registrations/registrationprint.h"
#include "registrations/registrationrun.h"
#include "tests/archive/failingenv.h"
#include "tests/registrations/regfolder.h"

namespace cm {
namespace {

using test::NewAthlete;
using test::NewRace;
using Row = test::RegFolder::Row;

// Records what the run tells the window, in order.
class Recorder : public RunListener {
 public:
  // Records an already-registered event as "gia", the athlete's name and the race's name.
  void AlreadyRegistered(const AthleteCopy& a, const RaceCopy& r) override {
    events.push_back("gia " + a.nominativo + " " + r.nome);
  }
  // The total is formatted with std::to_string, which always gives six decimals, hence "12.500000"
  // in the expected events.
  void Registered(const Registration& reg, double total) override {
    events.push_back("iscritto " + reg.athlete.nominativo + " " + reg.race.nome + " " + std::to_string(reg.id) +
                     " totale " + std::to_string(total));
    regs.push_back(reg);
    // The hook runs after the event is recorded, so a test can act between two registrations of a
    // run.
    if (after) after(reg);
  }
  std::vector<std::string> events;
  std::vector<Registration> regs;
  // Empty by default, and only called when set.
  std::function<void(const Registration&)> after;
};

class RegistrationTest : public ::testing::Test {
 protected:
  // The card test later checks that CardViews hands atleti back ordered on NOMINATIVO and gare on
  // NOME, as these opens leave them.
  void OpenViews() {
    ASSERT_TRUE(iscritti.Open().ok());
    ASSERT_TRUE(gare.Open({{"NOME", "NOME"}, {"ID_GARA", "ID_GARA"}}, 2).ok());
    ASSERT_TRUE(atleti.Open({{"BRACCIALE", "BRACCIALE"},
                             {"NOMINATIVO", "NOMINATIVO"},
                             {"ID_ATLETA", "ID_ATLETA"},
                             {"PETTORALE", "PETTORALE"}},
                            2)
                    .ok());
  }
  RaceCopy Race(long long id) {
    RaceCopy r;
    // EXPECT is used because the function returns a value. A missing race gives a default copy and
    // the streamed identifier names it.
    EXPECT_TRUE(ReadRace(gare, id, &r)) << id;
    return r;
  }
  AthleteCopy Athlete(long long id) {
    AthleteCopy a;
    EXPECT_TRUE(ReadAthlete(atleti, id, &a)) << id;
    return a;
  }
  // The plan keeps the order given. A new counter on UltimoIscritto is built each time, so a
  // second run continues from what the settings file holds.
  RunResult Run(std::vector<long long> races, std::vector<long long> athletes, Recorder& rec) {
    RunPlan plan;
    for (long long r : races) plan.races.push_back(Race(r));
    for (long long a : athletes) plan.athletes.push_back(Athlete(a));
    IdCounter counter(settings, "UltimoIscritto");
    return RunRegistrations(plan, iscritti, counter, f.clock, rec);
  }

  test::RegFolder f;
  // Built after f, so the settings path and table files exist.
  Settings settings{f.Ini()};
  Dataset iscritti{f.archive, f.Table("Iscritti")};
  Dataset gare{f.archive, f.Table("ElencoGare")};
  Dataset atleti{f.archive, f.Table("Atleti")};
};

// The codes include quotes and wildcard and operator characters, to show that a typed code is
// matched literally against the whole field. "AB'12" must not find "AB'12\"C", "ab" must not find
// "AB", and "07", "7" and "70" stay distinct. A leading blank counts, unlike a trailing one.
TEST_F(RegistrationTest, TheCodeTypedFindsExactlyItsAthlete) {
  f.AddAthlete({1, "Sette", "7", "AB'12\"C"});
  f.AddAthlete({2, "Settanta", "70", "AB"});
  f.AddAthlete({3, "Zero sette", "07", "x.*' OR '1'='1"});
  f.AddAthlete({4, "Senza codici"});
  f.AddAthlete({5, "Cancellato", "9", "DEL"});
  OpenViews();
  // Athletes are appended in order, so record 5 is the athlete added with identifier 5.
  ASSERT_TRUE(atleti.GoTo(5).ok());
  ASSERT_TRUE(atleti.Delete().ok());
  struct Case {
    IdentifyBy by;
    std::string typed;
    long long athlete;  // 0: none
  } cases[] = {
      {IdentifyBy::kBib, "7", 1},
      {IdentifyBy::kBib, "70", 2},
      {IdentifyBy::kBib, "07", 3},
      {IdentifyBy::kBib, "7   ", 1},  // trailing blanks never count
      {IdentifyBy::kBib, " 7", 0},
      {IdentifyBy::kBib, "700", 0},
      {IdentifyBy::kBib, "9", 0},  // a deleted athlete's bib
      {IdentifyBy::kWristband, "AB'12\"C", 1},
      {IdentifyBy::kWristband, "AB", 2},
      {IdentifyBy::kWristband, "ab", 0},
      {IdentifyBy::kWristband, "AB'12", 0},
      {IdentifyBy::kWristband, "x.*' OR '1'='1", 3},
      {IdentifyBy::kWristband, "DEL", 0},
  };
  for (const Case& c : cases) {
    // FindFirst returns 0 when no live record matches.
    uint32_t recno = atleti.FindFirst(AthleteWithCode(c.by, c.typed));
    long long found = 0;
    if (recno != 0) {
      ASSERT_TRUE(atleti.GoTo(recno).ok());
      found = atleti.Integer("ID_ATLETA");
    }
    EXPECT_EQ(found, c.athlete) << IdentifierField(c.by) << " [" << c.typed << "]";
  }
  // The widths of the two identifier fields: 5 for a bib and 20 for a wristband.
  EXPECT_EQ(IdentifierWidth(IdentifyBy::kBib), 5);
  EXPECT_EQ(IdentifierWidth(IdentifyBy::kWristband), 20);
}

TEST_F(RegistrationTest, ARegistrationCopiesTheAthleteAndTheRaceAsTheyAreNow) {
  // The race's own brackets start at 30, not at the default 35.
  f.AddRace({12, "Giro del Lago", 12.5, "Coppa Colli", Date{2026, 6, 1}, {30, 35, 40, 45, 50, 55, 60, 65}});
  f.AddAthlete({7, "Rossi Anna", "", "W-77", "F", "1990", "anna@example.it", 4});
  OpenViews();
  IdCounter counter(settings, "UltimoIscritto");
  Registration reg;
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(7), Race(12), &reg).ok());
  // No settings file: the first registration is number 2, and the file says so.
  EXPECT_EQ(reg.id, 2);
  EXPECT_EQ(settings.ReadNumber("CODICI", "UltimoIscritto", 0), 2);
  // Born 1990, 36 in 2026: above the race's 35, not above 40 (the general
  // brackets would say blank).
  EXPECT_EQ(reg.categoria, "35");
  Dataset check(f.archive, f.Table("Iscritti"));
  ASSERT_TRUE(check.Open().ok());
  ASSERT_TRUE(check.GoTo(reg.recno).ok());
  EXPECT_EQ(check.Integer("ID_ISCRIZI"), 2);
  EXPECT_EQ(check.Integer("ID_GARA"), 12);
  EXPECT_EQ(check.Text("NOMEGARA"), "Giro del Lago");
  EXPECT_EQ(check.Integer("ID_ATLETA"), 7);
  EXPECT_EQ(check.Text("NOMEATLETA"), "Rossi Anna");
  EXPECT_EQ(check.Text("CATEGORIA"), "35");
  EXPECT_EQ(check.Integer("ID_GRUPPO"), 4);
  // The date and time come from the folder's fixed clock.
  EXPECT_EQ(check.DateOf("DATAISCR"), (Date{2026, 5, 17}));
  EXPECT_EQ(check.Text("ORAISCR"), "10:11:12");
  EXPECT_EQ(check.Text("TIPOISCR"), "RITROVO");
  EXPECT_DOUBLE_EQ(check.Number("QUOTAISCR"), 12.5);
  // WriteRegistration, called without a paid flag, stores the registration as paid.
  EXPECT_TRUE(check.Logical("PAGATOISCR"));
  EXPECT_EQ(check.Text("PETTORALE"), "");  // no bib: an empty bib
  EXPECT_EQ(check.Text("BRACCIALE"), "W-77");

  // The counter never issues at or below the table's highest identifier,
  // and after that counts on from there.
  ASSERT_TRUE(check.Replace({{"ID_ISCRIZI", Value(50)}}).ok());
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(7), Race(12), &reg).ok());
  EXPECT_EQ(reg.id, 51);
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(7), Race(12), &reg).ok());
  EXPECT_EQ(reg.id, 52);
  EXPECT_EQ(settings.ReadNumber("CODICI", "UltimoIscritto", 0), 52);
}

TEST_F(RegistrationTest, TheCategoryUsesTheRegistrationsYearAndTheRacesBrackets) {
  // Registered in December 2026 for a race in January 2027: 2026 counts.
  f.AddRace({1, "Befana", 5, "", Date{2027, 1, 6}, {35, 40, 45, 50, 55, 60, 65, 70}});
  f.AddAthlete({1, "Nato nel 1991", "1", "", "M", "1991"});
  // An athlete without a sex gets a blank category even at 76.
  f.AddAthlete({2, "Senza sesso", "2", "", "", "1950"});
  f.AddAthlete({3, "Donna", "3", "", "F", "1950"});
  // The clock is moved before any write, so the registration's year is 2026.
  f.clock.Set(Date{2026, 12, 30}, "18:00:00");
  OpenViews();
  IdCounter counter(settings, "UltimoIscritto");
  Registration reg;
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(1), Race(1), &reg).ok());
  EXPECT_EQ(reg.categoria, " ");  // 35 in 2026: not above 35
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(2), Race(1), &reg).ok());
  EXPECT_EQ(reg.categoria, " ");
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(3), Race(1), &reg).ok());
  // Born 1950, she is 76 in 2026, above the top bracket of 70.
  EXPECT_EQ(reg.categoria, "70");
}

// IsRegistered must go by athlete and race identifiers, not by codes. After the wristbands are
// swapped, athlete 10 is still registered for race 1 and athlete 11 is not.
TEST_F(RegistrationTest, AlreadyRegisteredMeansTheSameAthleteForTheSameRace) {
  f.AddRace({1, "Uno"});
  f.AddRace({2, "Due"});
  f.AddAthlete({10, "Primo", "5", "OLD"});
  f.AddAthlete({11, "Secondo", "6", "X"});
  OpenViews();
  IdCounter counter(settings, "UltimoIscritto");
  Registration reg;
  ASSERT_TRUE(WriteRegistration(iscritti, counter, f.clock, Athlete(10), Race(1), &reg).ok());
  // His wristband is replaced, and his old one given to someone else.
  ASSERT_TRUE(atleti.GoTo(1).ok());
  ASSERT_TRUE(atleti.Replace({{"BRACCIALE", Value("NEW")}}).ok());
  ASSERT_TRUE(atleti.GoTo(2).ok());
  ASSERT_TRUE(atleti.Replace({{"BRACCIALE", Value("OLD")}}).ok());
  EXPECT_TRUE(IsRegistered(iscritti, 10, 1));
  EXPECT_FALSE(IsRegistered(iscritti, 11, 1));
  EXPECT_FALSE(IsRegistered(iscritti, 10, 2));
  // Another desk's registration counts at once (another process's view of the file).
  {
    // A second Archive on the default Env, with its own settings, stands for another process. The
    // copies carry only the fields this write needs, and the block closes everything before the
    // check.
    Archive other(Env::Default(), &f.clock);
    Dataset desk2(other, f.Table("Iscritti"));
    ASSERT_TRUE(desk2.Open().ok());
    Settings s2(f.Ini());
    IdCounter c2(s2, "UltimoIscritto");
    RaceCopy due;
    due.id = 2;
    due.nome = "Due";
    AthleteCopy secondo;
    secondo.id = 11;
    ASSERT_TRUE(WriteRegistration(desk2, c2, f.clock, secondo, due, &reg).ok());
  }
  // The iscritti view was opened before that write, yet it must see the new registration.
  EXPECT_TRUE(IsRegistered(iscritti, 11, 2));
  // A deleted registration does not count.
  ASSERT_TRUE(iscritti.GoTo(1).ok());
  ASSERT_TRUE(iscritti.Delete().ok());
  EXPECT_FALSE(IsRegistered(iscritti, 10, 1));
}

// The counter is preset to 40, so the first identifier issued is 41. The races are ticked as 2,
// then 1, and the total is 3 × 12.5 + 3 × 10 = 67.5.
TEST_F(RegistrationTest, AGroupRunRegistersEveryAthleteForEveryRaceWithOneTotal) {
  f.AddRace({1, "Uno", 10});
  f.AddRace({2, "Due", 12.5});
  f.AddAthlete({10, "Anna"});
  f.AddAthlete({11, "Bruno"});
  f.AddAthlete({12, "Carla"});
  ASSERT_TRUE(settings.WriteNumber("CODICI", "UltimoIscritto", 40).ok());
  OpenViews();
  Recorder rec;
  RunResult r = Run({2, 1}, {10, 11, 12}, rec);
  EXPECT_TRUE(r.failure.ok());
  EXPECT_EQ(r.written, 6);
  EXPECT_EQ(r.alreadyRegistered, 0);
  EXPECT_DOUBLE_EQ(r.total, 3 * 12.5 + 3 * 10);
  // Race by race in the order ticked, athletes in list order, the total running on.
  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            "iscritto Anna Due 41 totale 12.500000",
                            "iscritto Bruno Due 42 totale 25.000000",
                            "iscritto Carla Due 43 totale 37.500000",
                            "iscritto Anna Uno 44 totale 47.500000",
                            "iscritto Bruno Uno 45 totale 57.500000",
                            "iscritto Carla Uno 46 totale 67.500000",
                        }));
  EXPECT_EQ(f.Registrations(), (std::vector<Row>{{41, 10, 2}, {42, 11, 2}, {43, 12, 2}, {44, 10, 1}, {45, 11, 1},
                                                 {46, 12, 1}}));
  EXPECT_EQ(settings.ReadNumber("CODICI", "UltimoIscritto", 0), 46);

  // The same run again: everyone is already registered; nothing is written,
  // nothing is added, and the counter stays.
  Recorder again;
  // On the repeat every pair is skipped, so no identifier is used up and the counter stays at 46.
  r = Run({2, 1}, {10, 11, 12}, again);
  EXPECT_EQ(r.written, 0);
  EXPECT_EQ(r.alreadyRegistered, 6);
  EXPECT_EQ(r.total, 0);
  EXPECT_EQ(again.events.front(), "gia Anna Due");
  EXPECT_EQ(f.Registrations().size(), 6u);
  EXPECT_EQ(settings.ReadNumber("CODICI", "UltimoIscritto", 0), 46);

  // What the files hold, read by dbfread.
  std::string out;
  // An independent dBase reader checks the file written: each row's fields, the fee as 12.5 or
  // 10.0, the paid flag as True, and the clock's date and time. The script finds the table by
  // replacing its own file name in sys.argv[0].
  ASSERT_EQ(test::RunPython(f.dir.path(), R"PY(
import sys, dbfread
t = dbfread.DBF(sys.argv[0].replace('check.py', 'Archivi/Iscritti.Dbf'), encoding='cp1252')
for r in t:
    print(r['ID_ISCRIZI'], r['ID_GARA'], r['NOMEGARA'], r['ID_ATLETA'], r['NOMEATLETA'], r['TIPOISCR'], r['QUOTAISCR'], r['PAGATOISCR'], r['DATAISCR'].isoformat(), r['ORAISCR'])
)PY",
                            &out),
            0)
      << out;
  EXPECT_EQ(out,
            "41 2 Due 10 Anna RITROVO 12.5 True 2026-05-17 10:11:12\n"
            "42 2 Due 11 Bruno RITROVO 12.5 True 2026-05-17 10:11:12\n"
            "43 2 Due 12 Carla RITROVO 12.5 True 2026-05-17 10:11:12\n"
            "44 1 Uno 10 Anna RITROVO 10.0 True 2026-05-17 10:11:12\n"
            "45 1 Uno 11 Bruno RITROVO 10.0 True 2026-05-17 10:11:12\n"
            "46 1 Uno 12 Carla RITROVO 10.0 True 2026-05-17 10:11:12\n");
}

// With no settings file, the first run gives the one registration, for the second athlete and race
// 1, identifier 2. In the second run the skipped pair uses no identifier: the others get 3 to 7,
// and the total is 2 × 10 + 3 × 20 = 80.
TEST_F(RegistrationTest, AnAthleteAlreadyRegisteredForOneRaceIsSkippedAndTheRestGoOn) {
  f.AddRace({1, "Uno", 10});
  f.AddRace({2, "Due", 20});
  f.AddAthlete({10, "Anna"});
  f.AddAthlete({11, "Bruno"});
  f.AddAthlete({12, "Carla"});
  OpenViews();
  Recorder first;
  Run({1}, {11}, first);
  ASSERT_EQ(f.Registrations().size(), 1u);
  Recorder rec;
  RunResult r = Run({1, 2}, {10, 11, 12}, rec);
  EXPECT_EQ(r.written, 5);
  EXPECT_EQ(r.alreadyRegistered, 1);
  EXPECT_DOUBLE_EQ(r.total, 2 * 10 + 3 * 20);
  EXPECT_EQ(rec.events, (std::vector<std::string>{
                            "iscritto Anna Uno 3 totale 10.000000",
                            "gia Bruno Uno",
                            "iscritto Carla Uno 4 totale 20.000000",
                            "iscritto Anna Due 5 totale 40.000000",
                            "iscritto Bruno Due 6 totale 60.000000",
                            "iscritto Carla Due 7 totale 80.000000",
                        }));
  EXPECT_EQ(f.Registrations().size(), 6u);
}

TEST_F(RegistrationTest, AFailedWriteStopsTheRunAndNamesWhatWasNotStored) {
  // The failing Env only affects this folder's archive. Its tables are still created through the
  // default Env.
  test::FailingEnv env(Env::Default());
  test::RegFolder folder(&env);
  folder.AddRace({1, "Uno", 10});
  folder.AddRace({2, "Due", 20});
  folder.AddAthlete({10, "Anna"});
  folder.AddAthlete({11, "Bruno"});
  Settings s(folder.Ini());
  Dataset isc(folder.archive, folder.Table("Iscritti"));
  Dataset gar(folder.archive, folder.Table("ElencoGare"));
  Dataset atl(folder.archive, folder.Table("Atleti"));
  ASSERT_TRUE(isc.Open().ok());
  ASSERT_TRUE(gar.Open().ok());
  ASSERT_TRUE(atl.Open().ok());
  RunPlan plan;
  for (long long id : {1, 2}) {
    RaceCopy r;
    ASSERT_TRUE(ReadRace(gar, id, &r));
    plan.races.push_back(r);
  }
  for (long long id : {10, 11}) {
    AthleteCopy a;
    ASSERT_TRUE(ReadAthlete(atl, id, &a));
    plan.athletes.push_back(a);
  }
  Recorder rec;
  // The disk fills up right after the first registration.
  rec.after = [&](const Registration&) { env.FailAfter(0); };
  IdCounter counter(s, "UltimoIscritto");
  RunResult r = RunRegistrations(plan, isc, counter, folder.clock, rec);
  // Turning failure off before the checks lets the reads below work.
  env.FailAfter(-1);
  EXPECT_FALSE(r.failure.ok());
  EXPECT_EQ(r.written, 1);
  EXPECT_DOUBLE_EQ(r.total, 10);  // the failed registration's fee is not added
  EXPECT_EQ(rec.events, std::vector<std::string>{"iscritto Anna Uno 2 totale 10.000000"});
  EXPECT_EQ(r.failedAthlete.nominativo, "Bruno");
  EXPECT_EQ(r.failedRace.nome, "Uno");
  // The pairs not tried are the rest of the run, in order: the first athlete and the second
  // athlete, both for the second race.
  ASSERT_EQ(r.notTried.size(), 2u);
  EXPECT_EQ(r.notTried[0].first.nominativo, "Anna");
  EXPECT_EQ(r.notTried[0].second.nome, "Due");
  EXPECT_EQ(r.notTried[1].first.nominativo, "Bruno");
  // Only the first registration is in the file, for this process and any other.
  EXPECT_EQ(folder.Registrations(), (std::vector<Row>{{2, 10, 1}}));
  // A separate Archive counts what is actually on disk.
  Archive other;
  Dataset fresh(other, folder.Table("Iscritti"));
  ASSERT_TRUE(fresh.Open().ok());
  EXPECT_EQ(fresh.Count(), 1u);
  const std::string text = RunStoppedText(r);
  // The text opens with the pair that failed. It then carries the failure's message and lists the
  // pairs not tried, one per line.
  EXPECT_EQ(text.rfind("Iscrizione non registrata: Bruno alla gara Uno\n", 0), 0u) << text;
  EXPECT_NE(text.find("disco pieno"), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nIscrizioni interrotte, non eseguite:\nAnna - Due\nBruno - Due"), std::string::npos) << text;
  // Run again once the disk has room: what was stored is not doubled.
  Recorder retry;
  IdCounter counter2(s, "UltimoIscritto");
  // A new counter reads the stored value again. The stored pair is recognised as already
  // registered, so the retry writes the other three.
  r = RunRegistrations(plan, isc, counter2, folder.clock, retry);
  EXPECT_TRUE(r.failure.ok());
  EXPECT_EQ(r.written, 3);
  EXPECT_EQ(r.alreadyRegistered, 1);
  EXPECT_EQ(folder.Registrations().size(), 4u);
}

TEST(RegistrationTextsTest, RunTexts) {
  // The count is right-aligned so the line is always 27 characters: 16 for the label, then 10
  // blanks before "2" or 9 before "12".
  EXPECT_EQ(ConfirmRunText(2), "Gare selezionate          2\nProseguire con l'iscrizione?");
  EXPECT_EQ(ConfirmRunText(12), "Gare selezionate         12\nProseguire con l'iscrizione?");
  EXPECT_EQ(TotalText(25), "Importo da pagare -> Euro 25.00");
  // Unlike EuroText, TotalText has a decimal point and no thousands separator. 0.1 + 0.2 still
  // prints as 0.30.
  EXPECT_EQ(TotalText(1234.5), "Importo da pagare -> Euro 1234.50");
  EXPECT_EQ(TotalText(0.1 + 0.2), "Importo da pagare -> Euro 0.30");
  AthleteCopy a;
  a.nominativo = "Rossi Anna";
  RaceCopy r;
  r.nome = "Giro del Lago";
  EXPECT_EQ(AlreadyRegisteredText(a, r, false), "Atleta già iscritto alla gara\nGiro del Lago");
  // With true, the athlete's name comes first.
  EXPECT_EQ(AlreadyRegisteredText(a, r, true), "Rossi Anna Atleta già iscritto alla gara\nGiro del Lago");
}

Registration SampleRegistration() {
  Registration reg;
  reg.id = 9;
  reg.race.nome = "Giro del Lago";
  reg.race.trofeo = "Coppa Colli";
  reg.race.data = Date{2026, 6, 1};
  reg.athlete.nominativo = "Rossi Mario";
  reg.athlete.sesso = "M";
  reg.athlete.pettorale = "123";
  reg.athlete.bracciale = "AB12";
  // Blanks around the address let the mail test show that the recipient is trimmed.
  reg.athlete.email = "  mario@example.it ";
  reg.categoria = "35";
  reg.dataIscr = Date{2026, 5, 17};
  reg.oraIscr = "10:11:12";
  return reg;
}

TEST(RegistrationTextsTest, MailSubjectAndBody) {
  Registration reg = SampleRegistration();
  // The subject is the trophy, " - Iscrizione a ", the race name and its date as dd-mm-yyyy.
  EXPECT_EQ(RegistrationMailSubject(reg.race), "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026");
  EXPECT_EQ(RegistrationMailBody(reg, "Podisti Colle"),
            "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026\n"
            "\n"
            "Nominativo: Rossi Mario\n"
            "Data iscrizione: 17-05-2026\n"
            "Ora iscrizione: 10:11:12\n"
            "Pettorale: 123\n"
            "Bracciale: AB12\n"
            "Categoria: M35\n"
            "Gruppo: Podisti Colle");
  // A race without a trophy; an athlete in no category and no group.
  reg.race.trofeo = "";
  reg.categoria = " ";
  const std::string body = RegistrationMailBody(reg, "");
  // An empty trophy leaves the subject starting with " - ".
  EXPECT_EQ(RegistrationMailSubject(reg.race), " - Iscrizione a Giro del Lago del 01-06-2026");
  EXPECT_NE(body.find("\nCategoria: M \nGruppo: "), std::string::npos) << body;
  EXPECT_EQ(body.back(), ' ');  // "Gruppo: " and nothing after it
}

TEST(RegistrationTextsTest, MailArgumentsOfTheTwoPages) {
  Registration reg = SampleRegistration();
  RegistrationMailFiles files{"corpo.txt", "saluti.txt", "regolamento.pdf"};
  MailArguments single = RegistrationMail(reg, "Gruppo A", files, false);
  EXPECT_EQ(single.subject, "Coppa Colli - Iscrizione a Giro del Lago del 01-06-2026");
  EXPECT_EQ(single.to, "mario@example.it");
  EXPECT_EQ(single.bodyFile, "corpo.txt");
  EXPECT_EQ(single.closingFile, "saluti.txt");
  EXPECT_EQ(single.attachment, "regolamento.pdf");
  EXPECT_NE(single.bodyText.find("Gruppo: Gruppo A"), std::string::npos);
  // For a group the body file is dropped in favour of the composed text. The closing file and the
  // attachment stay.
  MailArguments group = RegistrationMail(reg, "Gruppo A", files, true);
  EXPECT_EQ(group.bodyFile, "");  // the composed text always
  EXPECT_EQ(group.bodyText, single.bodyText);
  EXPECT_EQ(group.closingFile, "saluti.txt");
  EXPECT_EQ(group.attachment, "regolamento.pdf");

  struct Case {
    const char* email;
    AthleteAddress want;
  } cases[] = {{"", AthleteAddress::kNone},
               {"   ", AthleteAddress::kNone},
               {" anna@example.it ", AthleteAddress::kOne},
               {"anna@example.it,bruno@example.it", AthleteAddress::kSeveral},
               {"anna@example.it;bruno@example.it", AthleteAddress::kSeveral},
               {"anna@example.it bruno@example.it", AthleteAddress::kSeveral}};
  // Blank or empty means no address, and surrounding blanks are ignored. A comma, semicolon or
  // blank between two addresses means several.
  for (const Case& c : cases) EXPECT_EQ(CheckAthleteAddress(c.email), c.want) << c.email;
}

TEST(RegistrationTextsTest, MailFilesAreReadFromTheSettings) {
  test::TempDir dir;
  Settings s(dir / "Corrimeta.Ini");
  // Entries that were never written read back as empty names.
  RegistrationMailFiles none = ReadRegistrationMailFiles(s);
  EXPECT_EQ(none.body + none.closing + none.attachment, "");
  ASSERT_TRUE(s.WriteText("FILES", "cFileBodyIscr", "corpo.txt").ok());
  // The section is written in lower case yet read back, so section names match regardless of case.
  ASSERT_TRUE(s.WriteText("files", "cFileBottomIscr", "fine.txt").ok());
  ASSERT_TRUE(s.WriteText("FILES", "cFileAllegatiIscr", "All.pdf").ok());
  RegistrationMailFiles all = ReadRegistrationMailFiles(s);
  EXPECT_EQ(all.body, "corpo.txt");
  EXPECT_EQ(all.closing, "fine.txt");
  EXPECT_EQ(all.attachment, "All.pdf");
}

TEST(RegistrationTextsTest, PrintCopies) {
  // Names are trimmed and joined with " - ". The file name carries the registration identifier,
  // here 41, in a backslash-separated path.
  PrintCopy card = CardCopy(41, "Rossi Mario ", " Giro del Lago");
  EXPECT_EQ(card.pdfTitle, "Cartellino e pettorale");
  EXPECT_EQ(card.pdfSubject, "Rossi Mario - Giro del Lago");
  EXPECT_EQ(card.pdfFile, "PDF\\Iscrizioni\\Cartellino_41.pdf");
  PrintCopy list = RegistrationListCopy();
  EXPECT_EQ(list.pdfTitle, "Elenco iscrizioni");
  EXPECT_EQ(list.pdfFile, "PDF\\Iscrizioni\\Iscrizioni.pdf");
}

TEST_F(RegistrationTest, TheCardsViewsAndWhatTheyAreLeftAsAfterwards) {
  f.AddRace({1, "Zeta", 10});
  f.AddRace({2, "Alfa", 10});
  f.AddAthlete({10, "Zorro", "1"});
  f.AddAthlete({11, "Abele", "2"});
  OpenViews();
  Recorder rec;
  // The run makes four registrations in this order: first athlete for Zeta, second athlete for
  // Zeta, first athlete for Alfa, second athlete for Alfa.
  Run({1, 2}, {10, 11}, rec);
  ASSERT_EQ(rec.regs.size(), 4u);
  const Registration& third = rec.regs[2];  // Zorro for Alfa
  // A filter on races dated today or later is set, to show that CardViews gives it back unchanged.
  auto toRun = Expr::CompareToday("DATA", Expr::Op::kGe);
  ASSERT_TRUE(gare.SetFilter(toRun).ok());
  // Starting on record 1 lets the position check below show the view was put back.
  iscritti.GoTop();
  {
    // With true, iscritti is narrowed to the new registration, and atleti and gare are ordered by
    // identifier and narrowed to its athlete and race. When the scope ends, each view gets its
    // order, filter and position back.
    CardViews views(iscritti, atleti, gare, third.recno, third.id, true);
    EXPECT_EQ(iscritti.RecNo(), third.recno);
    EXPECT_EQ(iscritti.Count(), 1u);  // only the new registration is visible
    EXPECT_EQ(atleti.OrderName(), "ID_ATLETA");
    EXPECT_EQ(atleti.Count(), 1u);
    EXPECT_EQ(atleti.Text("NOMINATIVO"), "Zorro");
    EXPECT_EQ(gare.OrderName(), "ID_GARA");
    EXPECT_EQ(gare.Count(), 1u);
    EXPECT_EQ(gare.Text("NOME"), "Alfa");
  }
  EXPECT_EQ(iscritti.RecNo(), 1u);  // as it was
  EXPECT_EQ(iscritti.Count(), 4u);
  EXPECT_EQ(atleti.OrderName(), "NOMINATIVO");
  EXPECT_EQ(atleti.Count(), 2u);
  EXPECT_EQ(atleti.Text("NOMINATIVO"), "Zorro");
  EXPECT_EQ(gare.OrderName(), "NOME");
  EXPECT_EQ(gare.filter(), toRun);
  EXPECT_EQ(gare.Text("NOME"), "Alfa");
  // From the list: every registration stays visible.
  {
    // With false, all registrations stay visible, but the view stands on the one given: the second
    // athlete for Zeta.
    CardViews views(iscritti, atleti, gare, rec.regs[1].recno, rec.regs[1].id, false);
    EXPECT_EQ(iscritti.Count(), 4u);
    EXPECT_EQ(iscritti.Integer("ID_ISCRIZI"), rec.regs[1].id);
    EXPECT_EQ(atleti.Text("NOMINATIVO"), "Abele");
  }
}

}  // namespace
}  // namespace cm
