// A prize build killed in the middle of writing the race's prize texts, at
// every step of the batch (between records and within one). The batch is
// flushed once at its end, so a crash can leave some arrivals with the new
// texts and the rest with the old: the texts are worked out from the
// arrivals alone, and the next build of the race writes every text that
// differs, so it mends them. Nothing but PREMIO and ASSOLUTO is touched.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "seasonfixture.h"
#include "tests/archive/stoppingenv.h"
#include "tests/support/forked.h"
#include "trophies/prizes.h"
#include "trophies/workfolder.h"

namespace cm {
namespace {

using A = test::ArrivalRow;

void AddRace(test::SeasonFolder& season) {
  Dataset ds(season.archive, season.Table("ElencoGare"));
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("ID_GARA", Value(5)).ok());
  ASSERT_TRUE(ds.Set("NOME", Value("Giro del Lago")).ok());
  ASSERT_TRUE(ds.Set("ASSOLUTI_U", Value(3)).ok());
  ASSERT_TRUE(ds.Set("ASSOLUTI_D", Value(2)).ok());
  for (int n = 1; n <= 8; ++n) {
    const std::string k = std::to_string(n);
    ASSERT_TRUE(ds.Set("ETA" + k + "U", Value(30 + 5 * n)).ok());
    ASSERT_TRUE(ds.Set("N_CAT" + k + "U", Value("M" + std::to_string(30 + 5 * n))).ok());
    ASSERT_TRUE(ds.Set("PREMICAT" + k + "U", Value(2)).ok());
    ASSERT_TRUE(ds.Set("ETA" + k + "D", Value(30 + 5 * n)).ok());
    ASSERT_TRUE(ds.Set("N_CAT" + k + "D", Value("F" + std::to_string(30 + 5 * n))).ok());
    ASSERT_TRUE(ds.Set("PREMICAT" + k + "D", Value(1)).ok());
  }
  ASSERT_TRUE(ds.Post().ok());
}

// Builds race 5's prizes through archive (its views and a work folder of its own).
Status Build(Archive& archive, test::SeasonFolder& season) {
  Dataset gare(archive, season.Table("ElencoGare"));
  Dataset race(archive, season.Table("Arrivi"));
  CM_RETURN_IF_ERROR(gare.Open({{"ID_GARA", "ID_GARA"}}));
  if (!gare.Seek(Value(5))) return Status::NotFound("gara 5");
  CM_RETURN_IF_ERROR(race.Open({RaceArrivalsTag()}));
  CM_RETURN_IF_ERROR(race.SetScope(RaceScope(5)));
  WorkFolder work;
  CM_RETURN_IF_ERROR(work.CreateTables({"Riepilogo"}));
  Status st;
  {
    Dataset riepilogo(work.archive(), work.TablePath("Riepilogo"), OpenMode::kExclusive);
    CM_RETURN_IF_ERROR(riepilogo.Open({SummaryTag()}));
    PrizeBuild build;
    st = BuildPrizes(race, riepilogo, season.Table("Arrivi"), 5, DefinePrizeLists(gare), &build);
  }
  return st;
}

TEST(PrizeCrashTest, ABuildKilledAtEveryStepOfItsWriteIsMendedByTheNext) {
  test::SeasonFolder season;
  AddRace(season);
  // Forty finishers of race 5 and one of race 6; an earlier build (other
  // prize counts) left texts on many of them.
  season.AddArrival(A{6, 1, 999, "ALTRA GARA", "M", "40", 1});
  for (int i = 1; i <= 40; ++i) {
    const uint32_t recno = season.AddArrival(
        A{5, 1, i, "ATLETA " + std::to_string(i), i % 3 ? "M" : "F", std::to_string(35 + 5 * (i % 4)), i, i % 7 != 0});
    if (i % 2) {
      Dataset ds(season.archive, season.Table("Arrivi"));
      ASSERT_TRUE(ds.Open().ok());
      ASSERT_TRUE(ds.GoTo(recno).ok());
      ASSERT_TRUE(ds.Replace({{"PREMIO", Value(std::to_string(i) + " vecchio")}, {"ASSOLUTO", Value(i < 10)}}).ok());
    }
  }
  const std::string before = test::ReadFile(season.Table("Arrivi"));
  {
    Archive clean;
    ASSERT_TRUE(Build(clean, season).ok());
  }
  const std::string built = test::ReadFile(season.Table("Arrivi"));
  ASSERT_NE(built, before);

  // Where PREMIO and ASSOLUTO lie in a record.
  std::vector<std::pair<size_t, size_t>> prizeBytes;
  size_t hl = 0, rl = 0;
  {
    Dataset fields(season.archive, season.Table("Arrivi"));
    ASSERT_TRUE(fields.Open().ok());
    for (const char* name : {"PREMIO", "ASSOLUTO"}) {
      const Field* f = fields.FindField(name);
      ASSERT_TRUE(f) << name;
      prizeBytes.emplace_back(f->offset, f->length);
    }
    hl = fields.table()->header().headerLength;
    rl = fields.table()->header().recordLength;
  }
  // The batch writes one whole record per arrival whose texts change.
  int changed = 0;
  for (size_t off = hl; off + rl <= before.size(); off += rl) changed += before.compare(off, rl, built, off, rl) != 0;
  ASSERT_GT(changed, 10);

  std::vector<long> stops;
  for (int k = 0; k <= changed; ++k)
    for (long within : {0L, long(prizeBytes[0].first) + 2, long(rl) - 1}) stops.push_back(long(k) * long(rl) + within);
  int killed = 0;
  for (long stop : stops) {
    SCOPED_TRACE("killed after " + std::to_string(stop) + " bytes of the batch");
    test::WriteFile(season.Table("Arrivi"), before);
    test::StoppingEnv env;
    env.StopAfter(stop);
    auto child = test::Child([&] {
      Archive archive(&env);
      return Build(archive, season).ok();
    });
    killed += test::Wait(child) == 100;
    // Whatever the kill left: the same records, with nothing but their
    // prize texts changed.
    const std::string left = test::ReadFile(season.Table("Arrivi"));
    ASSERT_EQ(left.size(), before.size());
    EXPECT_EQ(left.compare(0, hl, before, 0, hl), 0) << "the header";
    for (size_t off = hl; off + rl <= before.size(); off += rl) {
      std::string a = left.substr(off, rl), b = before.substr(off, rl);
      for (const auto& [offset, length] : prizeBytes) {
        a.replace(offset, length, length, ' ');
        b.replace(offset, length, length, ' ');
      }
      EXPECT_EQ(a, b) << "record " << (off - hl) / rl + 1;
    }
    // The next build gives the race exactly what a build without a crash gave.
    Archive next;
    ASSERT_TRUE(Build(next, season).ok());
    EXPECT_EQ(test::ReadFile(season.Table("Arrivi")), built);
  }
  EXPECT_GT(killed, 0);
}

}  // namespace
}  // namespace cm
