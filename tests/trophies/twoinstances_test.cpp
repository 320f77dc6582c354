// Two program instances on one archive compute the standings of different
// trophies at the same moment, again and again: each gets its own right
// results, neither waits for or disturbs the other, and the work tables the
// installer put in Archivi stay as they were.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <utility>

#include "seasonfixture.h"
#include "tests/support/forked.h"
#include "trophies/standings.h"
#include "trophies/workfolder.h"

namespace cm {
namespace {

namespace fs = std::filesystem;

using Standings = std::vector<std::pair<long long, long long>>;  // (ID_ATLETA, total), in order

// A season of two trophies of four races each; athletes differ per trophy.
struct TwoTrophies {
  std::map<long long, Standings> men, women;

  explicit TwoTrophies(test::SeasonFolder& season) {
    for (long long t : {1, 2}) {
      std::map<long long, long long> totals[2];
      for (int r = 1; r <= 4; ++r) {
        for (int a = 1; a <= 40; ++a) {
          if ((a + r) % 4 == 0) continue;  // not every athlete runs every race
          const bool woman = a > 30;
          const long long id = t * 1000 + a;
          const long long points = (a * 7 + r * 3 + t) % 50 + 1;
          season.AddArrival(test::ArrivalRow{t * 10 + r, t, id, "ATLETA " + std::to_string(id), woman ? "F" : "M", "40",
                                             a, true, points});
          totals[woman][id] += points;
        }
      }
      for (int w = 0; w < 2; ++w) {
        Standings s(totals[w].begin(), totals[w].end());
        std::sort(s.begin(), s.end(), [](const auto& x, const auto& y) {
          return x.second != y.second ? x.second > y.second : x.first > y.first;
        });
        (w ? women : men)[t] = s;
      }
    }
  }
};

Standings Read(Dataset& generale) {
  Standings out;
  for (const auto& v : generale.Values({"ID_ATLETA", "PUNTEGGIO"})) out.emplace_back(v[0].integer(), v[1].integer());
  return out;
}

TEST(TwoInstances, StandingsOfDifferentTrophiesAtTheSameTime) {
  test::SeasonFolder season;
  TwoTrophies expected(season);
  const std::string installed =
      test::ReadFile(season.Table("ClassificaU")) + test::ReadFile(season.Table("tempU1"));
  const std::string arrivi = season.Table("Arrivi");
  Pipe ready, go, out;  // out: the children tell their work folders
  for (const Pipe* p : {&ready, &go, &out}) ASSERT_TRUE(p->status().ok()) << p->status().message();

  auto instance = [&](long long trofeo) {
    return test::Child([&, trofeo] {
      bool ok = true;
      Archive archive;
      WorkFolder work;
      ok = work.status().ok() &&
           work.CreateTables({"ClassificaU", "ClassificaD", "tempU1", "tempD1"}).ok();
      Dataset classificaU(work.archive(), work.TablePath("ClassificaU"), OpenMode::kExclusive);
      Dataset classificaD(work.archive(), work.TablePath("ClassificaD"), OpenMode::kExclusive);
      Dataset generaleU(work.archive(), work.TablePath("tempU1"), OpenMode::kExclusive);
      Dataset generaleD(work.archive(), work.TablePath("tempD1"), OpenMode::kExclusive);
      ok = ok && classificaU.Open().ok() && classificaD.Open().ok();
      (void)ready.Write("r");
      char c;
      size_t got = 0;
      (void)go.Read(&c, 1, &got);
      for (int i = 0; ok && i < 25; ++i) {
        Status st = BuildStandings(classificaU, generaleU, arrivi, "M", trofeo);
        if (st.ok()) st = BuildStandings(classificaD, generaleD, arrivi, "F", trofeo);
        if (!st.ok()) fprintf(stderr, "trofeo %lld: %s\n", trofeo, st.message().c_str());
        ok = st.ok() && Read(generaleU) == expected.men.at(trofeo) && Read(generaleD) == expected.women.at(trofeo);
      }
      // Each instance's folder is its own, and goes with it.
      (void)out.Write(work.path() + "\n");
      return ok;
    });
  };

  const auto a = instance(1);
  const auto b = instance(2);
  ASSERT_TRUE(a && b);
  out.CloseWriteEnd();  // the children hold their own: out ends when both have ended
  char c[2];
  size_t got = 0;
  ASSERT_TRUE(ready.Read(&c[0], 1, &got).ok());
  ASSERT_EQ(got, 1u);
  ASSERT_TRUE(ready.Read(&c[1], 1, &got).ok());
  ASSERT_EQ(got, 1u);
  ASSERT_TRUE(go.Write("gg").ok());
  EXPECT_EQ(test::Wait(a), 0);
  EXPECT_EQ(test::Wait(b), 0);
  std::string folders;
  char buf[512];
  while (out.Read(buf, sizeof buf, &got).ok() && got > 0) folders.append(buf, got);
  const size_t nl = folders.find('\n');
  ASSERT_NE(nl, std::string::npos) << folders;
  const std::string first = folders.substr(0, nl);
  const std::string second = folders.substr(nl + 1, folders.find('\n', nl + 1) - nl - 1);
  EXPECT_NE(first, second);
  EXPECT_FALSE(first.empty());
  EXPECT_FALSE(fs::exists(first));
  EXPECT_FALSE(fs::exists(second));
  EXPECT_EQ(test::ReadFile(season.Table("ClassificaU")) + test::ReadFile(season.Table("tempU1")), installed);
  // The two trophies really differ, so a mix-up would have shown.
  EXPECT_NE(expected.men.at(1), expected.men.at(2));
}

}  // namespace
}  // namespace cm
