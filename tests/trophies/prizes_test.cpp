// The prize lists of a race built in code: men's brackets 35..70 with two
// prizes each, the absolute winners, category winners with "+" appended, an
// empty bracket, a bound left at 0, ties in the order of arrival, prizes of
// an earlier build cleared, the summary, a write that fails, the texts.

#include "trophies/prizes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "archive/settings.h"

#include "seasonfixture.h"
#include "trophies/workfolder.h"

namespace cm {
namespace {

using A = test::ArrivalRow;

class PrizesTest : public ::testing::Test {
 protected:
  // AddRace must run first: gare is then opened on its ID_GARA tag and sought to race 5. Build
  // hands gare to DefinePrizeLists, so every test starts with gare standing on that race's record.
  // The work folder's Riepilogo is created here and opened exclusively on SummaryTag. race is
  // opened on RaceArrivalsTag and gets its race scope only inside Build.
  void SetUp() override {
    AddRace();
    ASSERT_TRUE(gare.Open({{"ID_GARA", "ID_GARA"}}).ok());
    ASSERT_TRUE(gare.Seek(Value(5)));
    ASSERT_TRUE(work.CreateTables({"Riepilogo"}).ok());
    ASSERT_TRUE(riepilogo.Open({SummaryTag()}).ok());
    ASSERT_TRUE(race.Open({RaceArrivalsTag()}).ok());
  }

  void AddRace() {
    Dataset ds(season.archive, season.Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID_GARA", Value(5)).ok());
    ASSERT_TRUE(ds.Set("NOME", Value("Giro del Lago")).ok());
    ASSERT_TRUE(ds.Set("ASSOLUTI_U", Value(2)).ok());
    ASSERT_TRUE(ds.Set("ASSOLUTI_D", Value(1)).ok());
    for (int n = 1; n <= 8; ++n) {
      const std::string k = std::to_string(n);
      ASSERT_TRUE(ds.Set("ETA" + k + "U", Value(30 + 5 * n)).ok());  // 35, 40, ... 70
      // Men's brackets are named M35 to M70, each with two prizes, and all eight are in use.
      ASSERT_TRUE(ds.Set("N_CAT" + k + "U", Value("M" + std::to_string(30 + 5 * n))).ok());
      ASSERT_TRUE(ds.Set("PREMICAT" + k + "U", Value(2)).ok());
      // Women: 35 and 45 in use; the other six left at 0, one of them with prizes.
      const int bound = n == 1 ? 35 : n == 2 ? 45 : 0;
      ASSERT_TRUE(ds.Set("ETA" + k + "D", Value(bound)).ok());
      // A bracket left at 0 is named Over; only F35 and F45 carry a real bound.
      ASSERT_TRUE(ds.Set("N_CAT" + k + "D", Value(bound ? "F" + std::to_string(bound) : "Over")).ok());
      // Women's prize counts are F35 2 and F45 1, then 5 for the first bracket left at 0 and 0 for
      // the other five. The eighteen-lists test shows the bound 0 keeps that bracket out of use
      // despite its 5 prizes.
      ASSERT_TRUE(ds.Set("PREMICAT" + k + "D", Value(n == 1 ? 2 : n == 2 ? 1 : n == 3 ? 5 : 0)).ok());
    }
    ASSERT_TRUE(ds.Post().ok());
  }

  // Race 5's finishers (and one of race 6), recno by name.
  void AddFinishers() {
    // Each arrival's record number is kept under its name, so names here must stay unique;
    // SetPrize and the expected plans look records up by them. Fields run race, trophy, athlete
    // id, name, sex, category, order number, then paid and points where given.
    auto add = [&](A a) { recno[a.nome] = season.AddArrival(a); };
    // Race 6's finisher, recorded first: a build of race 5 must leave it alone.
    add(A{6, 1, 99, "ALTRA GARA", "M", "40", 1});
    add(A{5, 1, 1, "ANDREA", "M", "40", 1});
    add(A{5, 1, 2, "BRUNO", "M", "40", 2, false, -9999});  // crossed the line without a paid registration
    add(A{5, 1, 3, "CARLO", "M", "40", 3});
    add(A{5, 1, 4, "DORA", "F", "35", 4});
    add(A{5, 1, 5, "EZIO", "M", "40", 5});
    add(A{5, 1, 6, "FRANCO", "M", "55", 6});
    add(A{5, 1, 7, "GINA", "F", "0", 7});  // older than the highest bound in use
    add(A{5, 1, 8, "ILARIA", "F", "45", 8});
    // IVO has no category: he can win an absolute prize but falls in no bracket.
    add(A{5, 1, 9, "IVO", "M", "", 9});
    add(A{5, 1, 10, "LUCIA", "F", "35", 10});
    // Two men with the same order number: the one recorded first is ahead.
    add(A{5, 1, 11, "ZENO", "M", "60", 12});
    add(A{5, 1, 12, "MARIO", "M", "60", 12});
  }

  // Writes a PREMIO text and the ASSOLUTO flag straight into one arrival, standing for what an
  // earlier build left there.
  void SetPrize(const std::string& nome, const std::string& premio, bool assoluto) {
    Dataset ds(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(recno[nome]).ok());
    ASSERT_TRUE(ds.Replace({{"PREMIO", Value(premio)}, {"ASSOLUTO", Value(assoluto)}}).ok());
  }

  // PREMIO of every arrival that has one, by name; ASSOLUTO names.
  std::map<std::string, std::string> Prizes() {
    std::map<std::string, std::string> out;
    Dataset ds(season.archive, season.Table("Arrivi"));
    EXPECT_TRUE(ds.Open().ok());
    // Walks all of Arrivi in record order with no race scope, so other races' texts are seen too;
    // blank texts are skipped.
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (!ds.Text("PREMIO").empty()) out[ds.Text("NOME_ATLET")] = ds.Text("PREMIO");
    return out;
  }
  std::vector<std::string> Absolute() {
    std::vector<std::string> out;
    Dataset ds(season.archive, season.Table("Arrivi"));
    EXPECT_TRUE(ds.Open().ok());
    // Record order, which is why ALTRA GARA, recorded first, heads the expected absolute list.
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (ds.Logical("ASSOLUTO")) out.push_back(ds.Text("NOME_ATLET"));
    return out;
  }

  // Scopes race to race 5 before every build. The specs are read again from gare's current record,
  // so a test that edits ElencoGare moves gare first. No cumulative argument is passed; the
  // expectations here show the prizes accumulating.
  Status Build(PrizeBuild* build) {
    EXPECT_TRUE(race.SetScope(RaceScope(5)).ok());
    return BuildPrizes(race, riepilogo, season.Table("Arrivi"), 5, DefinePrizeLists(gare), build);
  }

  test::SeasonFolder season;
  WorkFolder work;
  Dataset gare{season.archive, season.Table("ElencoGare")};
  Dataset race{season.archive, season.Table("Arrivi")};
  // The summary lives in the work folder and, unlike the archive tables, is opened exclusively.
  Dataset riepilogo{work.archive(), work.TablePath("Riepilogo"), OpenMode::kExclusive};
  // Filled by AddFinishers; tests that add arrivals directly leave it empty.
  std::map<std::string, uint32_t> recno;
};

TEST_F(PrizesTest, TheEighteenListsOfTheRace) {
  const PrizeListSpecs specs = DefinePrizeLists(gare);
  EXPECT_EQ(specs[kMenAbsolute].caption, "Assoluti");
  EXPECT_EQ(specs[kMenAbsolute].label, "A_U");
  EXPECT_EQ(specs[kMenAbsolute].prizes, 2);
  EXPECT_EQ(specs[kWomenAbsolute].caption, "Assolute");
  EXPECT_EQ(specs[kWomenAbsolute].label, "A_D");
  EXPECT_EQ(specs[kWomenAbsolute].sesso, "F");
  for (int n = 1; n <= 8; ++n) {
    const PrizeListSpec& m = specs[CategoryList(false, n)];
    EXPECT_EQ(m.sesso, "M");
    EXPECT_EQ(m.code, std::to_string(30 + 5 * n));
    EXPECT_EQ(m.caption, "M" + m.code);
    EXPECT_EQ(m.prizes, 2);
    EXPECT_TRUE(m.inUse);
    // Only the women's brackets with a non-zero bound, the first two, are in use.
    EXPECT_EQ(specs[CategoryList(true, n)].inUse, n <= 2) << n;
  }
  // A bracket left at 0 carries code "0" and keeps its prize count of 5, though it is not in use.
  EXPECT_EQ(specs[CategoryList(true, 3)].code, "0");
  EXPECT_EQ(specs[CategoryList(true, 3)].prizes, 5);
}

TEST_F(PrizesTest, WinnersOfTheRaceWithThePlusAppendedAndNothingForAnUnusedBracket) {
  AddFinishers();
  // Prizes of an earlier build, on a finisher who wins nothing now and on one
  // without a paid registration: cleared. The other race keeps its own.
  SetPrize("EZIO", "9 vecchio", true);
  // BRUNO's text must go because he has no paid registration, and EZIO's because as fifth man in
  // M40 he wins nothing now. ALTRA GARA belongs to race 6 and keeps its text.
  SetPrize("BRUNO", "1 A_U", true);
  SetPrize("ALTRA GARA", "1 A_U", true);

  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  // Cumulative build: the two men's absolute winners also take M40's two prizes. DORA takes both
  // A_D and F35's first, leaving LUCIA second in F35. ZENO and MARIO share order 12, and ZENO,
  // recorded first, is first in M60. GINA and IVO win nothing.
  EXPECT_EQ(Prizes(), (std::map<std::string, std::string>{{"ALTRA GARA", "1 A_U"},
                                                          {"ANDREA", "1 A_U+1 M40"},
                                                          {"CARLO", "2 A_U+2 M40"},
                                                          {"DORA", "1 A_D+1 F35"},
                                                          {"FRANCO", "1 M55"},
                                                          {"ILARIA", "1 F45"},
                                                          {"LUCIA", "2 F35"},
                                                          {"ZENO", "1 M60"},
                                                          {"MARIO", "2 M60"}}));
  // ASSOLUTO is set only on absolute winners, and the flag of race 6 stays.
  EXPECT_EQ(Absolute(), (std::vector<std::string>{"ALTRA GARA", "ANDREA", "CARLO", "DORA"}));

  const PrizePlan& plan = build.plan;
  // Every paid man of race 5 in arrival order, IVO without a category included; BRUNO is left out
  // for lack of a paid registration.
  EXPECT_EQ(plan.lists[kMenAbsolute],
            (std::vector<uint32_t>{recno["ANDREA"], recno["CARLO"], recno["EZIO"], recno["FRANCO"], recno["IVO"],
                                   recno["ZENO"], recno["MARIO"]}));
  // awarded counts prizes actually given; here they equal the race's ASSOLUTI_U and ASSOLUTI_D
  // values of 2 and 1.
  EXPECT_EQ(plan.awarded[kMenAbsolute], 2);
  EXPECT_EQ(plan.awarded[kWomenAbsolute], 1);
  // BRUNO is absent from M40 too; in cumulative mode the two absolute winners still head it.
  EXPECT_EQ(plan.lists[CategoryList(false, 2)],
            (std::vector<uint32_t>{recno["ANDREA"], recno["CARLO"], recno["EZIO"]}));  // M40
  EXPECT_TRUE(plan.lists[CategoryList(false, 1)].empty());                              // M35: nobody
  EXPECT_EQ(plan.awarded[CategoryList(false, 1)], 0);
  // The bracket left at 0 with five prizes: GINA's code "0" does not put her in it.
  EXPECT_TRUE(plan.lists[CategoryList(true, 3)].empty());
  EXPECT_EQ(plan.awarded[CategoryList(true, 3)], 0);
  EXPECT_TRUE(plan.SexAwarded(false));
  EXPECT_TRUE(plan.SexAwarded(true));

  // The summary: the race's winners by order number.
  std::vector<std::string> summary;
  // Read in the summary tag's order: by order number, with the tie at 12 kept in recording order.
  for (const auto& v : riepilogo.Values({"NOME_ATLET", "PREMIO"})) summary.push_back(v[0].text() + "=" + v[1].text());
  EXPECT_EQ(summary, (std::vector<std::string>{"ANDREA=1 A_U+1 M40", "CARLO=2 A_U+2 M40", "DORA=1 A_D+1 F35",
                                               "FRANCO=1 M55", "ILARIA=1 F45", "LUCIA=2 F35", "ZENO=1 M60",
                                               "MARIO=2 M60"}));

  // Building again writes nothing and gives the same texts.
  const auto before = Prizes();
  PrizeBuild again;
  ASSERT_TRUE(Build(&again).ok());
  // Every PREMIO text already matches, so the second build writes no record, and the summary still
  // holds the race's eight winners.
  EXPECT_EQ(again.written, 0);
  EXPECT_EQ(Prizes(), before);
  EXPECT_EQ(riepilogo.Count(), 8u);
}

TEST_F(PrizesTest, TheListViewsShowWhatTheBuildPlanned) {
  AddFinishers();
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  const PrizeListSpecs specs = DefinePrizeLists(gare);
  // For each list, its index tag, race scope and filter must show the same records in the same
  // order as the plan, so a view over Arrivi agrees with the build.
  for (int l = 0; l < kPrizeLists; ++l) {
    Dataset view(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(view.Open({PrizeListTag(l)}).ok());
    ASSERT_TRUE(view.SetScope(RaceScope(5)).ok());
    ASSERT_TRUE(view.SetFilter(PrizeListFilter(specs[l])).ok());
    EXPECT_EQ(view.VisibleRecords(), build.plan.lists[l]) << l;
    if (IsAbsoluteList(l)) {
      // For the two absolute lists, the winners filter must count exactly the prizes awarded.
      ASSERT_TRUE(view.SetFilter(AbsoluteWinnersFilter(specs[l])).ok());
      EXPECT_EQ(view.Count(), static_cast<uint32_t>(build.plan.awarded[l])) << l;
    }
  }
}

TEST_F(PrizesTest, NoPrizesGivesNoIconAndPrizesBeyondTheListGoToEveryone) {
  season.AddArrival(A{5, 1, 1, "SOLO", "M", "40", 1});
  {
    Dataset ds(season.archive, season.Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    // ElencoGare holds one record, so Replace without a seek edits race 5: three men's absolute
    // prizes and none for women.
    ASSERT_TRUE(ds.Replace({{"ASSOLUTI_U", Value(3)}, {"ASSOLUTI_D", Value(0)}}).ok());
  }
  // Moves gare again so Build's DefinePrizeLists reads the edited values.
  gare.GoTop();
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  // Three prizes but one man: only one is awarded, and SOLO also takes M40's first.
  EXPECT_EQ(build.plan.awarded[kMenAbsolute], 1);
  // With ASSOLUTI_D at 0 and no woman finishing, no women's prize is given.
  EXPECT_FALSE(build.plan.SexAwarded(true));
  EXPECT_EQ(season.ArrivalTexts("PREMIO"), std::vector<std::string>{"1 A_U+1 M40"});
}

TEST_F(PrizesTest, AWriteThatFailsStopsTheBuildChangesNothingAndNamesTheAthlete) {
  AddFinishers();
  // EZIO keeps a stale text so the test can see that nothing was rewritten.
  SetPrize("EZIO", "9 vecchio", false);
  // Another workstation holds CARLO's record.
  Archive other;
  Dataset theirs(other, season.Table("Arrivi"));
  ASSERT_TRUE(theirs.Open().ok());
  // A second Archive locks CARLO's record, as another workstation would; the build must stop with
  // a lock conflict whose message names him.
  ASSERT_TRUE(theirs.table()->LockRecord(recno["CARLO"]).ok());
  PrizeBuild build;
  const Status st = Build(&build);
  EXPECT_TRUE(st.IsLockConflict()) << st.message();
  EXPECT_NE(st.message().find("CARLO"), std::string::npos) << st.message();
  EXPECT_EQ(riepilogo.Count(), 0u);  // no summary of a build that stopped
  // The race's prizes are stored whole or not at all: nothing changed.
  EXPECT_EQ(Prizes(), (std::map<std::string, std::string>{{"EZIO", "9 vecchio"}}));
  // Once the lock is released, the same build succeeds and CARLO's text is written along with the
  // others.
  theirs.table()->UnlockRecord(recno["CARLO"]);
  ASSERT_TRUE(Build(&build).ok());
  EXPECT_EQ(Prizes()["CARLO"], "2 A_U+2 M40");
}

TEST_F(PrizesTest, BracketsWithTheSameBoundBothGiveTheirPrizes) {
  {
    Dataset ds(season.archive, season.Table("ElencoGare"));
    ASSERT_TRUE(ds.Open().ok());
    // The third men's bracket is moved onto 40 and renamed Veterani with one prize, so two
    // brackets share the bound 40.
    ASSERT_TRUE(ds.Replace({{"ETA3U", Value(40)}, {"N_CAT3U", Value("Veterani")}, {"PREMICAT3U", Value(1)}}).ok());
  }
  gare.GoTop();
  season.AddArrival(A{5, 1, 1, "ANDREA", "M", "40", 1});
  season.AddArrival(A{5, 1, 2, "CARLO", "M", "40", 2});
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  // ANDREA takes the firsts of M40 and Veterani. CARLO is second in M40, but Veterani's single
  // prize is already gone.
  EXPECT_EQ(season.ArrivalTexts("PREMIO"),
            (std::vector<std::string>{"1 A_U+1 M40+1 Veterani", "2 A_U+2 M40"}));
}

TEST(PrizesPlan, ATextLongerThanTheFieldIsCutAsTheFieldWouldHoldIt) {
  PrizeListSpecs specs;
  for (int l = 0; l < kPrizeLists; ++l) specs[l].sesso = IsWomenList(l) ? "F" : "M";
  // Spec fields in order: sex, bracket number (0 for an absolute list), code, in use, prizes,
  // label, caption.
  specs[kMenAbsolute] = {"M", 0, "", true, 1, "A_U", "Assoluti"};
  specs[CategoryList(false, 2)] = {"M", 2, "40", true, 1, "M40", "M40"};
  specs[CategoryList(false, 3)] = {"M", 3, "40", true, 1, "Veterani", "Veterani"};
  // One paid man, record 7, order number 1, category 40, named ANDREA; the remaining fields are
  // empty.
  const std::vector<RaceArrival> arrivals = {{7, 1, "M", "40", true, "ANDREA", "", false, 0, "", ""}};
  // Each entry is added to the text as the field holds it: at 11 the third
  // entry does not fit at all; at 8 the second is stored as "1 A_U+1" (the
  // trailing blank dropped) and only the "+" of the third still fits.
  EXPECT_EQ(PlanPrizes(arrivals, specs, 11).winners.at(7).premio, "1 A_U+1 M40");
  EXPECT_EQ(PlanPrizes(arrivals, specs, 8).winners.at(7).premio, "1 A_U+1+");
  EXPECT_EQ(PlanPrizes(arrivals, specs, 150).winners.at(7).premio, "1 A_U+1 M40+1 Veterani");
}

TEST_F(PrizesTest, ArriviWrittenByTheBuildReadByDbfread) {
#ifdef _WIN32
  GTEST_SKIP() << "the independent reader is Debian's Python, on the Linux side";
#endif
  AddFinishers();
  // EZIO's stale text and absolute flag must be cleared on disk as well, so he is absent from the
  // output.
  SetPrize("EZIO", "9 vecchio", true);
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  std::string out;
  // dbfread reads Arrivi with its own reader. Only race 5's records with a prize text or the
  // absolute flag are printed, in record order.
  ASSERT_EQ(test::RunPython(season.dir.path(),
                            "import dbfread\n"
                            "for r in dbfread.DBF('" + season.Table("Arrivi") + "', encoding='cp1252'):\n"
                            "    if r['ID_GARA'] == 5 and (r['PREMIO'] or r['ASSOLUTO']):\n"
                            "        print(r['NOME_ATLET'], '|', r['PREMIO'], '|', r['ASSOLUTO'])\n",
                            &out),
            0)
      << out;
  EXPECT_EQ(out,
            "ANDREA | 1 A_U+1 M40 | True\n"
            "CARLO | 2 A_U+2 M40 | True\n"
            "DORA | 1 A_D+1 F35 | True\n"
            "FRANCO | 1 M55 | False\n"
            "ILARIA | 1 F45 | False\n"
            "LUCIA | 2 F35 | False\n"
            "ZENO | 1 M60 | False\n"
            "MARIO | 2 M60 | False\n");
}

// Small prize lists built in code: absolute prizes per sex, one category of
// each sex (men 40 "M40", women 35 "F35"), the prize counts of the case.
PrizeListSpecs SmallSpecs(int absU, int absD, int m40, int f35) {
  // Every list is switched off first, so only the four set below take part; each keeps the sex its
  // index implies.
  PrizeListSpecs specs;
  for (int l = 0; l < kPrizeLists; ++l) {
    specs[l].sesso = IsWomenList(l) ? "F" : "M";
    specs[l].inUse = false;
  }
  specs[kMenAbsolute] = {"M", 0, "", true, absU, "A_U", "Assoluti"};
  specs[kWomenAbsolute] = {"F", 0, "", true, absD, "A_D", "Assolute"};
  specs[CategoryList(false, 2)] = {"M", 2, "40", true, m40, "M40", "M40"};
  specs[CategoryList(true, 1)] = {"F", 1, "35", true, f35, "F35", "F35"};
  return specs;
}

TEST(PrizesPlan, CumulativeOrNotAndTiesAtTheCut) {
  // {recno, order of arrival, sex, category, paid, name}
  auto at = [](uint32_t recno, long long ord, const char* sesso, const char* cat, bool paid = true) {
    return RaceArrival{recno, ord, sesso, cat, paid, "N" + std::to_string(recno), "", false, 0, "", ""};
  };
  // Men 1, 2, 4 and 6 are paid and in 40, man 5 is unpaid; women 3, 7 and 8 are in 35. Record
  // number and order number coincide.
  const std::vector<RaceArrival> field = {at(1, 1, "M", "40"), at(2, 2, "M", "40"), at(3, 3, "F", "35"),
                                          at(4, 4, "M", "40"), at(5, 5, "M", "40", false), at(6, 6, "M", "40"),
                                          at(7, 7, "F", "35"), at(8, 8, "F", "35")};
  // Two men with the same order number 3: the one recorded first is ahead.
  const std::vector<RaceArrival> tied = {at(1, 1, "M", "40"), at(2, 3, "M", "40"), at(3, 3, "M", "40"),
                                         at(4, 4, "M", "40")};
  // Worked example with SmallSpecs(2,1,2,2): men 1 and 2 take A_U and woman 3 takes A_D.
  // Cumulative, M40 goes again to 1 and 2, and F35 to 3 then 7. Not cumulative, M40 passes to 4
  // and 6, skipping unpaid 5, and F35 to 7 and 8. With three absolute prizes man 4 takes the
  // third, leaving only 6 for M40's five prizes.
  struct Case {
    const char* what;
    std::vector<RaceArrival> arrivals;
    PrizeListSpecs specs;
    bool cumulative;
    std::map<uint32_t, std::string> prizes;
  } cases[] = {
      {"cumulative: the absolute winners also take the category's first prizes", field, SmallSpecs(2, 1, 2, 2), true,
       {{1, "1 A_U+1 M40"}, {2, "2 A_U+2 M40"}, {3, "1 A_D+1 F35"}, {7, "2 F35"}}},
      {"not cumulative: the category's prizes pass to the next of the category", field, SmallSpecs(2, 1, 2, 2), false,
       {{1, "1 A_U"}, {2, "2 A_U"}, {3, "1 A_D"}, {4, "1 M40"}, {6, "2 M40"}, {7, "1 F35"}, {8, "2 F35"}}},
      {"not cumulative, fewer left in the category than its prizes (the unpaid one is in no list)", field,
       SmallSpecs(3, 0, 5, 0), false, {{1, "1 A_U"}, {2, "2 A_U"}, {4, "3 A_U"}, {6, "1 M40"}}},
      {"not cumulative without absolute prizes: the categories as always", field, SmallSpecs(0, 0, 1, 1), false,
       {{1, "1 M40"}, {3, "1 F35"}}},
      {"a tie at the cut of the absolute prizes: the earlier recorded takes the last prize", tied,
       SmallSpecs(2, 0, 0, 0), true, {{1, "1 A_U"}, {2, "2 A_U"}}},
      {"a tie at the cut of a category, not cumulative", tied, SmallSpecs(1, 0, 2, 0), false,
       {{1, "1 A_U"}, {2, "1 M40"}, {3, "2 M40"}}},
  };
  for (const Case& c : cases) {
    // A field width of 150 leaves every text whole.
    const PrizePlan plan = PlanPrizes(c.arrivals, c.specs, 150, c.cumulative);
    std::map<uint32_t, std::string> got;
    for (const auto& [recno, prize] : plan.winners) got[recno] = prize.premio;
    EXPECT_EQ(got, c.prizes) << c.what;
    // Every prize given is also in the calling order, absolute lists first.
    size_t entries = 0;
    // Entries in a text are joined by '+', so there is one more entry than there are '+' signs: "1
    // A_U+1 M40" gives two. plan.awards must hold one entry per prize given.
    for (const auto& [recno, text] : c.prizes) entries += std::count(text.begin(), text.end(), '+') + 1;
    EXPECT_EQ(plan.awards.size(), entries) << c.what;
  }
}

TEST(PrizesTexts, PrizesAsPeopleReadThem) {
  struct Case {
    const char* premio;
    const char* sesso;
    const char* readable;
  } cases[] = {
      {"1 A_U", "M", "1° assoluto uomini"},
      {"2 A_U+1 M40", "M", "2° assoluto uomini, 1° M40"},
      {"1 A_D+1 F35", "F", "1ª assoluta donne, 1ª F35"},
      {"2 Over 40", "F", "2ª Over 40"},
      {"1 M70+", "M", "1° M70+"},
      {"1 A_U+1 M70++2 Veterani", "M", "1° assoluto uomini, 1° M70+, 2° Veterani"},
      {"1 A_U+1+", "M", "1° assoluto uomini, 1+"},  // cut by the field's width
      {"  ", "M", ""},
      {"premio speciale", "M", "premio speciale"},
  };
  // Men's ranks take "°" and women's "ª"; an absolute label becomes words for the sex. A category
  // caption is kept as written, even one ending in "+", as "M70++2 Veterani" shows. A blank text
  // reads as nothing, and a text with no leading rank passes through unchanged.
  for (const Case& c : cases) EXPECT_EQ(ReadablePrize(c.premio, c.sesso), c.readable) << c.premio;
}

TEST_F(PrizesTest, TheCeremonyListInCallingOrderWithClubs) {
  AddFinishers();
  {
    Dataset ds(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(recno["ANDREA"]).ok());
    // ANDREA gets club 3 and both start and end times, so his ceremony lines carry a club and a
    // race time; no other winner has either.
    ASSERT_TRUE(ds.Replace({{"ID_GRUPPO", Value(3)}, {"ORA_START", Value("09:30:00")}, {"ORA_END", Value("10:05:30")}})
                    .ok());
  }
  ASSERT_TRUE(work.CreateTables({"Cerimonia"}).ok());
  // Cerimonia is a work-folder table, opened exclusively like the summary.
  Dataset cerimonia(work.archive(), work.TablePath("Cerimonia"), OpenMode::kExclusive);
  ASSERT_TRUE(cerimonia.Open().ok());
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  const PrizeListSpecs specs = DefinePrizeLists(gare);
  // The club lookup names only club 3; an empty name leaves the club part out of a line.
  ASSERT_TRUE(FillCeremony(cerimonia, build.arrivals, build.plan, specs, [](long long id) {
                return id == 3 ? std::string("Gruppo Podistico X") : std::string();
              }).ok());
  std::vector<std::string> lines;
  for (const auto& row : cerimonia.Values({"SEZIONE", "TITOLO", "LINEA"}))
    lines.push_back(std::to_string(row[0].integer()) + "|" + row[1].text() + "|" + row[2].text());
  // Sections follow the lists: men's absolute, women's absolute, then men's and women's brackets
  // in bracket order, skipping brackets with no winner. Cumulative, ANDREA, CARLO and DORA are
  // each called twice.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "1|Assoluti uomini|1° assoluto uomini - ANDREA - Gruppo Podistico X",
                       "1|Assoluti uomini|2° assoluto uomini - CARLO",
                       "2|Assolute donne|1ª assoluta donne - DORA",
                       "3|Uomini, categoria M40|1° M40 - ANDREA - Gruppo Podistico X",
                       "3|Uomini, categoria M40|2° M40 - CARLO",
                       "4|Uomini, categoria M55|1° M55 - FRANCO",
                       "5|Uomini, categoria M60|1° M60 - ZENO",
                       "5|Uomini, categoria M60|2° M60 - MARIO",
                       "6|Donne, categoria F35|1ª F35 - DORA",
                       "6|Donne, categoria F35|2ª F35 - LUCIA",
                       "7|Donne, categoria F45|1ª F45 - ILARIA",
                   }));
  // The time each winner took, not the clock time; none without a start time.
  std::vector<std::string> times;
  for (const auto& row : cerimonia.Values({"NOME_ATLET", "TEMPO"})) times.push_back(row[0].text() + "=" + row[1].text());
  // 10:05:30 minus 09:30:00 gives 0:35:30.
  EXPECT_EQ(times[0], "ANDREA=0:35:30");
  EXPECT_EQ(times[1], "CARLO=");
  // Not cumulative: every winner called once, EZIO and LUCIA move up.
  ASSERT_TRUE(race.SetScope(RaceScope(5)).ok());
  // The same race is built again with cumulative set to false, into the same PrizeBuild.
  ASSERT_TRUE(BuildPrizes(race, riepilogo, season.Table("Arrivi"), 5, specs, &build, false).ok());
  // After the second fill Cerimonia holds only the new rows; with a null club lookup, no line
  // carries a club.
  ASSERT_TRUE(FillCeremony(cerimonia, build.arrivals, build.plan, specs, nullptr).ok());
  lines.clear();
  for (const auto& row : cerimonia.Values({"LINEA"})) lines.push_back(row[0].text());
  // Absolute winners drop out of their brackets. M40's only other paid man is EZIO, so one M40
  // prize is given; LUCIA moves to first in F35.
  EXPECT_EQ(lines, (std::vector<std::string>{"1° assoluto uomini - ANDREA", "2° assoluto uomini - CARLO",
                                             "1ª assoluta donne - DORA", "1° M40 - EZIO", "1° M55 - FRANCO",
                                             "1° M60 - ZENO", "2° M60 - MARIO", "1ª F35 - LUCIA", "1ª F45 - ILARIA"}));
  // The non-cumulative build rewrote the Arrivi texts as well.
  EXPECT_EQ(Prizes()["EZIO"], "1 M40");
  EXPECT_EQ(Prizes()["ANDREA"], "1 A_U");
}

TEST_F(PrizesTest, TheArchivesSummaryHoldsTheLastRaceBuiltWholeUnderItsLock) {
  AddFinishers();
  const std::string summary = season.Table("Riepilogo");
  PrizeBuild build;
  ASSERT_TRUE(Build(&build).ok());
  // Writes race 5's winners, taken from Arrivi, into the archive's own Riepilogo table.
  ASSERT_TRUE(PublishSummary(season.archive, summary, season.Table("Arrivi"), 5).ok());
  // Read by another program.
  const std::string script = "import dbfread\n"
                             "for r in dbfread.DBF('" + summary + "', encoding='cp1252'):\n"
                             "    print(r['ID_GARA'], r['NOME_ATLET'], r['PREMIO'], sep='|')\n";
  std::string out;
#ifndef _WIN32  // the independent reader is Linux's Python: the Linux build reads the file back
  ASSERT_EQ(test::RunPython(season.dir.path(), script, &out), 0) << out;
  EXPECT_EQ(out,
            "5|ANDREA|1 A_U+1 M40\n5|CARLO|2 A_U+2 M40\n5|DORA|1 A_D+1 F35\n5|FRANCO|1 M55\n5|ILARIA|1 F45\n"
            "5|LUCIA|2 F35\n5|ZENO|1 M60\n5|MARIO|2 M60\n");
#endif
  // Another race built: the summary holds it alone.
  SetPrize("ALTRA GARA", "1 A_U", true);
  // ALTRA GARA's text was set directly with no build for race 6; publishing race 6 replaces race
  // 5's rows.
  ASSERT_TRUE(PublishSummary(season.archive, summary, season.Table("Arrivi"), 6).ok());
#ifndef _WIN32
  ASSERT_EQ(test::RunPython(season.dir.path(), script, &out), 0) << out;
  EXPECT_EQ(out, "6|ALTRA GARA|1 A_U\n");
#endif
  // A workstation that has the summary open: the publication waits, then
  // says so, and the summary stays whole as it was.
  Archive other;
  Dataset theirs(other, summary);
  ASSERT_TRUE(theirs.Open().ok());
  // While another Archive holds the summary open, publication returns in-use and leaves the file
  // as race 6 left it.
  const Status st = PublishSummary(season.archive, summary, season.Table("Arrivi"), 5);
  EXPECT_TRUE(st.IsInUse()) << st.message();
  theirs.Close();
#ifndef _WIN32
  ASSERT_EQ(test::RunPython(season.dir.path(), script, &out), 0) << out;
  EXPECT_EQ(out, "6|ALTRA GARA|1 A_U\n");
#endif
}

TEST(PrizesSettings, CumulativeUnlessTheRaceSaysOtherwise) {
  test::TempDir dir;
  const std::string ini = dir / "Corrimeta.Ini";
  test::WriteFile(ini, "[CODICI]\r\nUltimaGara=9\r\n");
  Settings settings(ini);
  // No key for race 5 yet, so prizes are cumulative.
  EXPECT_TRUE(ReadCumulativePrizes(settings, 5));
  ASSERT_TRUE(WriteCumulativePrizes(settings, 5, false).ok());
  EXPECT_FALSE(ReadCumulativePrizes(settings, 5));
  // The setting is kept per race: race 6 stays cumulative.
  EXPECT_TRUE(ReadCumulativePrizes(settings, 6));
  ASSERT_TRUE(WriteCumulativePrizes(settings, 5, true).ok());
  EXPECT_TRUE(ReadCumulativePrizes(settings, 5));
  // Writing the key keeps the existing UltimaGara line.
  EXPECT_NE(test::ReadFile(ini).find("UltimaGara=9"), std::string::npos);
}

TEST(PrizesTexts, PdfCopyAndMail) {
  // The PDF subject and the file name come out without the surrounding blanks of " Giro del Lago
  // "; the file name ends in P.pdf under PDF\Premiazioni.
  const PrintCopy copy = PrizesCopy(" Giro del Lago ", "Giro del Lago");
  EXPECT_EQ(copy.pdfTitle, "Premiazioni");
  EXPECT_EQ(copy.pdfSubject, "Giro del Lago");
  EXPECT_EQ(copy.pdfFile, "PDF\\Premiazioni\\Giro del LagoP.pdf");
  // Both names are trimmed, and the date is written day-month-year with zero padding, as 03-05
  // shows.
  EXPECT_EQ(PrizesMailSubject(" Coppa Colli ", " Giro del Lago ", Date{2026, 5, 17}),
            "Coppa Colli - Elenco premiazioni Giro del Lago del 17-05-2026");
  EXPECT_EQ(PrizesMailBody("Coppa Colli", "Giro", Date{2026, 5, 3}), "Coppa Colli - Elenco premiazioni Giro del 03-05-2026\n\n");
}

}  // namespace
}  // namespace cm
