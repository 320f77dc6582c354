// Two desks on race morning: two processes on one program folder register
// different athletes for the same races at the same time, each for the
// races it ticked itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "registrations/registrationrun.h"
#include "tests/registrations/regfolder.h"
#include "tests/support/forked.h"

namespace cm {
namespace {

using test::Child;
using test::Wait;

class Quiet : public RunListener {
 public:
  void AlreadyRegistered(const AthleteCopy&, const RaceCopy&) override { ++already; }
  void Registered(const Registration&, double) override {}
  int already = 0;
};

TEST(TwoDesksTest, DifferentAthletesForTheSameRacesAtOnce) {
  constexpr int kPerDesk = 25;
  test::RegFolder f;
  for (long long id : {1, 2, 3}) f.AddRace({id, "Gara " + std::to_string(id), 10});
  for (long long id = 1; id <= 2 * kPerDesk; ++id) f.AddAthlete({id, "Atleta " + std::to_string(id)});
  const std::string racesBefore = test::ReadFile(f.Table("ElencoGare"));
  const std::string athletesBefore = test::ReadFile(f.Table("Atleti"));
  // The desks start together: each waits on the pipe until both are ready.
  Pipe go;
  ASSERT_TRUE(go.status().ok()) << go.status().message();
  // Desk 1 ticked races 1 and 2, desk 2 races 2 and 3; each registers its
  // own athletes, one run per athlete as the single page does.
  auto desk = [&](long long firstAthlete, std::vector<long long> races) {
    return Child([&, firstAthlete, races] {
      go.CloseWriteEnd();
      char c;
      size_t got = 1;
      if (!go.Read(&c, 1, &got).ok() || got != 0) return false;  // the parent closes its end: go
      Archive archive;
      archive.SetLockRetry(2, 60000);
      Settings settings(f.Ini());
      Dataset iscritti(archive, f.Table("Iscritti"));
      Dataset gare(archive, f.Table("ElencoGare"));
      Dataset atleti(archive, f.Table("Atleti"));
      if (!iscritti.Open().ok() || !gare.Open().ok() || !atleti.Open().ok()) return false;
      RunPlan plan;
      for (long long r : races) {
        RaceCopy race;
        if (!ReadRace(gare, r, &race)) return false;
        plan.races.push_back(race);
      }
      for (long long a = firstAthlete; a < firstAthlete + kPerDesk; ++a) {
        AthleteCopy athlete;
        if (!ReadAthlete(atleti, a, &athlete)) return false;
        RunPlan one{plan.races, {athlete}};
        IdCounter counter(settings, "UltimoIscritto");
        Quiet quiet;
        RunResult r = RunRegistrations(one, iscritti, counter, Clock::System(), quiet);
        if (!r.failure.ok()) {
          std::fprintf(stderr, "desk: %s\n", r.failure.message().c_str());
          return false;
        }
        if (r.written != static_cast<int>(races.size()) || quiet.already != 0) return false;
      }
      return true;
    });
  };
  auto one = desk(1, {1, 2});
  auto two = desk(1 + kPerDesk, {2, 3});
  go.CloseReadEnd();
  go.CloseWriteEnd();
  EXPECT_EQ(Wait(one), 0);
  EXPECT_EQ(Wait(two), 0);

  const auto rows = f.Registrations();
  ASSERT_EQ(rows.size(), 4u * kPerDesk);
  std::set<long long> ids;
  std::set<std::pair<long long, long long>> pairs;
  for (const auto& r : rows) {
    ids.insert(r.id);
    pairs.insert({r.atleta, r.gara});
    // No athlete of a desk is registered for the race only the other desk ticked.
    if (r.atleta <= kPerDesk) {
      EXPECT_TRUE(r.gara == 1 || r.gara == 2) << r.atleta << " " << r.gara;
    } else {
      EXPECT_TRUE(r.gara == 2 || r.gara == 3) << r.atleta << " " << r.gara;
    }
  }
  EXPECT_EQ(ids.size(), rows.size()) << "an identifier was issued twice";
  EXPECT_EQ(pairs.size(), rows.size()) << "a registration was stored twice";
  EXPECT_EQ(*ids.rbegin(), Settings(f.Ini()).ReadNumber("CODICI", "UltimoIscritto", 0));
  // The races and athletes (their selection marks included) are as they were found.
  EXPECT_EQ(test::ReadFile(f.Table("ElencoGare")), racesBefore);
  EXPECT_EQ(test::ReadFile(f.Table("Atleti")), athletesBefore);
}

}  // namespace
}  // namespace cm
