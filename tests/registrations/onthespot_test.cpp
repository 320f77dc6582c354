// A runner added and registered where he stands, registrations paid or to
// pay later, and the cash of a race: on archive folders built in code.

#include <gtest/gtest.h>

#include "archive/expr.h"
#include "registrations/onthespot.h"
#include "registrations/registration.h"
#include "registry/newathlete.h"
#include "tests/registrations/regfolder.h"

namespace cm {
namespace {

using test::NewRace;

// Fixture for the on-the-spot desk. It seeds race 7 with a fee of 12.5 and athlete 1, who holds
// bib "10" and wristband "AB01". The clash cases below depend on both codes.
class OnTheSpotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddRace({7, "Corsa del Mattino", 12.5});
    f.AddAthlete({1, "Rossi Mario", "10", "AB01"});
  }

  // Runs the whole on-the-spot step against the fixture's archive, Archivi folder, settings file
  // and fixed clock. It defaults to race 7 and a paid registration, and leaves the outcome in
  // result for the checks.
  Status Register(const cm::NewAthlete& a, long long idGara = 7, bool paid = true) {
    return RegisterOnTheSpot(f.archive, f.dir.path() + "/Archivi", f.Ini(), f.clock, OnTheSpot{a, idGara, paid}, &result);
  }

  // Every live athlete in file order: identifier, name, bib.
  std::vector<std::tuple<long long, std::string, std::string>> Athletes() {
    // A fresh view on each call reads what the file holds now, not what a view kept by the test
    // has buffered. EXPECT is used instead of ASSERT because a gtest ASSERT cannot appear in a
    // function that returns a value.
    Dataset ds(f.archive, f.Table("Atleti"));
    EXPECT_TRUE(ds.Open().ok());
    std::vector<std::tuple<long long, std::string, std::string>> out;
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      out.emplace_back(ds.Integer("ID_ATLETA"), ds.Text("NOMINATIVO"), ds.Text("PETTORALE"));
    return out;
  }

  test::RegFolder f;
  // Filled by Register. After a refused attempt the refusal test expects added.id to still be 0.
  OnTheSpotResult result;
};

// Checks NewAthleteProblem with 2026 as the current year. Lengths are checked at the edges: 100
// characters pass and 101 fail. Years 1899 and 2027 fail while 2026 passes, and sex must be upper
// case. A bib must be digits of at most five, and a wristband at most 20 characters. The form type
// is cm::NewAthlete, which is not the fixture's test::NewAthlete.
TEST(NewAthleteProblemTest, WhatTheFormRefuses) {
  struct Case {
    cm::NewAthlete form;
    std::string says;  // a word of the message; "" when the form is fine
  };
  const std::vector<Case> cases = {
      {{"Bianchi Luca", "M", "1985", 0, "123", ""}, ""},
      {{"Bianchi Luca", "F", "2026", 3, "", "XYZ-9"}, ""},
      {{"   ", "M", "1985"}, "cognome e nome"},
      {{std::string(101, 'a'), "M", "1985"}, "troppo lungo"},
      {{std::string(100, 'a'), "M", "1985"}, ""},
      {{"Bianchi Luca", "", "1985"}, "sesso"},
      {{"Bianchi Luca", "m", "1985"}, "sesso"},
      {{"Bianchi Luca", "M", "85"}, "Anno"},
      {{"Bianchi Luca", "M", "1899"}, "Anno"},
      {{"Bianchi Luca", "M", "2027"}, "Anno"},
      {{"Bianchi Luca", "M", "19a5"}, "Anno"},
      {{"Bianchi Luca", "M", "1985", 0, "12a"}, "pettorale"},
      {{"Bianchi Luca", "M", "1985", 0, "123456"}, "pettorale"},
      {{"Bianchi Luca", "M", "1985", 0, "", std::string(21, 'x')}, "bracciale"},
  };
  for (const Case& c : cases) {
    const std::string problem = NewAthleteProblem(c.form, 2026);
    // Streaming the name tells which case failed.
    if (c.says.empty()) EXPECT_EQ(problem, "") << c.form.nominativo;
    else EXPECT_NE(problem.find(c.says), std::string::npos) << c.form.nominativo << ": " << problem;
  }
}

TEST_F(OnTheSpotTest, TheAthleteAndHisRegistrationAreWrittenInOneStep) {
  // Seeding the athlete counter at 40 means the new athlete must get identifier 41.
  Settings(f.Ini()).WriteNumber("CODICI", "UltimoAtleta", 40);
  // Passing false makes this a registration to pay later, which PAGATOISCR and
  // result.registration.paid confirm below.
  ASSERT_TRUE(Register({"Verdi Anna", "F", "1980", 0, "77", "CHIP77"}, 7, false).ok());

  // The athlete: the next identifier, the category of the general brackets
  // (none written: the defaults, 45 for a woman of 46 in 2026).
  EXPECT_EQ(result.added.id, 41);
  // The new athlete is appended after the seeded one, so it is the last row.
  EXPECT_EQ(Athletes().back(), std::make_tuple(41LL, std::string("Verdi Anna"), std::string("77")));
  Dataset atleti(f.archive, f.Table("Atleti"));
  ASSERT_TRUE(atleti.Open().ok());
  // The result also carries the record number, so the new record can be reached directly.
  ASSERT_TRUE(atleti.GoTo(result.added.recno).ok());
  EXPECT_EQ(atleti.Text("SESSO"), "F");
  EXPECT_EQ(atleti.Text("ANNO_NASC"), "1980");
  EXPECT_EQ(atleti.Text("BRACCIALE"), "CHIP77");
  // The counter in the settings file moves on to the identifier just issued.
  EXPECT_EQ(Settings(f.Ini()).ReadNumber("CODICI", "UltimoAtleta", 0), 41);

  // The registration: his, for the race, to pay later, with the race's fee.
  ASSERT_EQ(f.Registrations().size(), 1u);
  EXPECT_EQ(f.Registrations()[0].atleta, 41);
  EXPECT_EQ(f.Registrations()[0].gara, 7);
  Dataset iscritti(f.archive, f.Table("Iscritti"));
  ASSERT_TRUE(iscritti.Open().ok());
  iscritti.GoTop();
  EXPECT_FALSE(iscritti.Logical("PAGATOISCR"));
  // The fee is copied from race 7's COSTOISCR, which AddRace set to 12.5.
  EXPECT_DOUBLE_EQ(iscritti.Get("QUOTAISCR").number(), 12.5);
  EXPECT_EQ(iscritti.Text("PETTORALE"), "77");
  EXPECT_EQ(iscritti.Text("BRACCIALE"), "CHIP77");
  EXPECT_FALSE(result.registration.paid);
}

// All cases share one fixture, so each case must leave it exactly as seeded: one athlete, no
// registration and a zero identifier in result. A case that wrongly wrote would make every later
// case fail too. Bib "10" and wristband "AB01" clash with the seeded athlete, "90" is not a
// four-digit year, and race 99 was never added.
TEST_F(OnTheSpotTest, ARefusedFormOrAHeldCodeOrAMissingRaceWritesNothing) {
  struct Case {
    const char* what;
    cm::NewAthlete form;
    long long race;
    std::string says;
  };
  const std::vector<Case> cases = {
      {"bib held", {"Neri Paolo", "M", "1990", 0, "10"}, 7, "Pettorale 10 già assegnato a Rossi Mario"},
      {"wristband held", {"Neri Paolo", "M", "1990", 0, "", "AB01"}, 7, "Bracciale AB01 già assegnato a Rossi Mario"},
      {"year", {"Neri Paolo", "M", "90"}, 7, "Anno di nascita"},
      {"race gone", {"Neri Paolo", "M", "1990"}, 99, "gara non esiste"},
  };
  for (const Case& c : cases) {
    // Labels any failure inside the loop with the case's name.
    SCOPED_TRACE(c.what);
    const Status st = Register(c.form, c.race);
    EXPECT_FALSE(st.ok());
    EXPECT_NE(st.message().find(c.says), std::string::npos) << st.message();
    EXPECT_EQ(result.added.id, 0);
    EXPECT_EQ(Athletes().size(), 1u);
    EXPECT_TRUE(f.Registrations().empty());
  }
}

// The second view is opened, with an index on PETTORALE, before the first desk writes.
// AddNewAthlete through that stale view with the same bib "55" must be refused, name the athlete
// stored first, and leave two athletes in the file: the seeded one and that athlete.
TEST_F(OnTheSpotTest, TwoDesksGivingOneBibAtOnceStoreOneAthlete) {
  // The second desk's view was opened before the first desk wrote: the
  // check reads the file as it is under the lock, not the view's memory.
  Dataset other(f.archive, f.Table("Atleti"));
  ASSERT_TRUE(other.Open({{"PETTORALE", "PETTORALE"}}, 1).ok());
  ASSERT_TRUE(Register({"Neri Paolo", "M", "1990", 0, "55"}).ok());
  Settings settings(f.Ini());
  AddedAthlete added;
  const Status st = AddNewAthlete(other, settings, {"Gallo Piero", "M", "1991", 0, "55"}, DefaultCategoryBounds(),
                                  2026, &added);
  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("già assegnato a Neri Paolo"), std::string::npos) << st.message();
  EXPECT_EQ(Athletes().size(), 2u);
}

// Adds race 8 with a fee of 0.1, a value that binary floating point cannot hold exactly, so the
// sums below show whether the cash adds up in cents. The three views are opened once, and a failed
// ASSERT stops SetUp.
class PaymentTest : public OnTheSpotTest {
 protected:
  void SetUp() override {
    // The base must seed race 7 and athlete 1 before race 8 is added and the views are opened.
    OnTheSpotTest::SetUp();
    f.AddRace({8, "Corsa della Sera", 0.1});
    ASSERT_TRUE(iscritti.Open().ok());
    ASSERT_TRUE(gare.Open().ok());
    ASSERT_TRUE(atleti.Open().ok());
  }
  // Copies the athlete and race through the open views, then writes one registration with
  // RegisterOnce, drawing identifiers from UltimoIscritto. The already flag is ignored. The
  // returned registration carries the record number and identifier that the payment and cash
  // checks use.
  Registration Write(long long idAtleta, long long idGara, bool paid) {
    AthleteCopy a;
    RaceCopy r;
    EXPECT_TRUE(ReadAthlete(atleti, idAtleta, &a));
    EXPECT_TRUE(ReadRace(gare, idGara, &r));
    IdCounter counter(settings, "UltimoIscritto");
    Registration reg;
    bool already = false;
    EXPECT_TRUE(RegisterOnce(iscritti, counter, f.clock, a, r, &reg, &already, paid).ok());
    return reg;
  }
  // Reads through its own fresh view, so it reports what the file holds rather than the buffer of
  // the iscritti view that SetPaid used.
  bool PaidAt(uint32_t recno) {
    Dataset ds(f.archive, f.Table("Iscritti"));
    EXPECT_TRUE(ds.Open().ok());
    EXPECT_TRUE(ds.GoTo(recno).ok());
    return ds.Logical("PAGATOISCR");
  }

  // The base class, and with it f, is built before these members, so f.Ini() and f.Table already
  // work here.
  Settings settings{f.Ini()};
  Dataset iscritti{f.archive, f.Table("Iscritti")};
  Dataset gare{f.archive, f.Table("ElencoGare")};
  Dataset atleti{f.archive, f.Table("Atleti")};
};

TEST_F(PaymentTest, ARegistrationToPayLaterIsMarkedPaidAndBackUnderItsIdentifier) {
  const Registration reg = Write(1, 7, false);
  EXPECT_FALSE(PaidAt(reg.recno));
  // SetPaid takes both the record number and the registration identifier, and it can switch the
  // flag either way.
  ASSERT_TRUE(SetPaid(iscritti, reg.recno, reg.id, true).ok());
  EXPECT_TRUE(PaidAt(reg.recno));
  ASSERT_TRUE(SetPaid(iscritti, reg.recno, reg.id, false).ok());
  EXPECT_FALSE(PaidAt(reg.recno));

  // Another desk deleted it: nothing is written, and the caller hears so.
  Dataset other(f.archive, f.Table("Iscritti"));
  ASSERT_TRUE(other.Open().ok());
  ASSERT_TRUE(other.GoTo(reg.recno).ok());
  ASSERT_TRUE(other.Delete().ok());
  // Once another view has deleted the record, SetPaid reports NotFound instead of writing.
  EXPECT_TRUE(SetPaid(iscritti, reg.recno, reg.id, true).IsNotFound());
  // And a record that holds another registration is not this one.
  EXPECT_TRUE(SetPaid(iscritti, reg.recno, reg.id + 1, true).IsNotFound());
}

// Race 7 gets athletes 1 (paid), 2 (unpaid) and 3 (paid, then deleted). Its summary must count
// only the two live registrations: one paid and one unpaid, 12.5 each. Race 8 gets 1 and 2 paid
// and 3 unpaid: 0.20 paid and 0.10 to pay.
TEST_F(PaymentTest, TheCashOfARaceCountsItsLiveRegistrationsPaidAndToPay) {
  f.AddAthlete({2, "Bianchi Luca", "11"});
  f.AddAthlete({3, "Verdi Anna", "12", "", "F"});
  Write(1, 7, true);
  Write(2, 7, false);
  const Registration gone = Write(3, 7, true);
  for (long long a : {1, 2, 3}) Write(a, 8, a != 3);
  ASSERT_TRUE(iscritti.GoTo(gone.recno).ok());
  ASSERT_TRUE(iscritti.Delete().ok());

  EXPECT_EQ(SummarizeCash(iscritti, 7), (CashSummary{7, 2, 1, 1, 12.5, 12.5}));
  const CashSummary evening = SummarizeCash(iscritti, 8);
  EXPECT_EQ(evening.registrations, 3);
  EXPECT_EQ(EuroText(evening.paidAmount), "0,20");
  EXPECT_EQ(EuroText(evening.unpaidAmount), "0,10");
  // A race with no registrations yields a summary whose other fields all hold their default
  // values.
  EXPECT_EQ(SummarizeCash(iscritti, 99), (CashSummary{99}));

  // Many small fees add up in cents, not in binary fractions.
  for (int i = 0; i < 100; ++i) f.AddAthlete({100 + i, "Atleta " + std::to_string(i)});
  for (int i = 0; i < 100; ++i) Write(100 + i, 8, true);
  // Race 8 now has 102 paid registrations at 0.1 each, so the paid amount must print as exactly
  // "10,20".
  EXPECT_EQ(EuroText(SummarizeCash(iscritti, 8).paidAmount), "10,20");
  // EuroText uses dots between thousands and a comma before two decimals, and it rounds: 999.999
  // becomes "1.000,00".
  EXPECT_EQ(EuroText(1234.5), "1.234,50");
  EXPECT_EQ(EuroText(1234567.891), "1.234.567,89");
  EXPECT_EQ(EuroText(0), "0,00");
  EXPECT_EQ(EuroText(999.999), "1.000,00");
}

}  // namespace
}  // namespace cm
