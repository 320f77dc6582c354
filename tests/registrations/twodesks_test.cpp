// Two desks on race morning: two processes on one program folder register
// different athletes for the same races at the same time, each for the
// races it ticked itself.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <map>
#include <set>

#include "registrations/registrationrun.h"
#include "tests/registrations/regfolder.h"
#include "tests/archive/stoppingenv.h"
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

// Desks that register the same runners for the same race at the same
// moment, one run per runner as the single page does: each runner is
// stored once, whichever desk got there first, and the other desk is told
// he is already registered.
TEST(TwoDesksTest, TheSameRunnersAtTwoDesksAtOnceAreEachStoredOnce) {
  constexpr int kRunners = 300;
  test::RegFolder f;
  f.AddRace({7, "Gara del Borgo", 10});
  {
    // The athletes written in bulk, unflushed.
    UnflushedEnv quick;
    Archive bulk(&quick, &f.clock);
    Dataset ds(bulk, f.Table("Atleti"));
    ASSERT_TRUE(ds.Open().ok());
    for (long long id = 1; id <= kRunners; ++id) {
      ASSERT_TRUE(ds.Append().ok());
      ASSERT_TRUE(ds.Set("ID_ATLETA", Value(id)).ok());
      ASSERT_TRUE(ds.Set("NOMINATIVO", Value("Atleta " + std::to_string(id))).ok());
      ASSERT_TRUE(ds.Set("SESSO", Value("M")).ok());
      ASSERT_TRUE(ds.Set("ANNO_NASC", Value("1980")).ok());
      ASSERT_TRUE(ds.Post().ok());
    }
  }
  Pipe go;
  ASSERT_TRUE(go.status().ok()) << go.status().message();
  struct Desk {
    Pipe report;  // "<written> <already>" at the end
    std::unique_ptr<ChildProcess> process;
  };
  Desk desks[2];
  for (Desk& d : desks) {
    ASSERT_TRUE(d.report.status().ok());
    d.process = Child([&] {
      d.report.CloseReadEnd();
      go.CloseWriteEnd();
      Archive archive;
      archive.SetLockRetry(2, 60000);
      Settings settings(f.Ini());
      Dataset iscritti(archive, f.Table("Iscritti"));
      Dataset gare(archive, f.Table("ElencoGare"));
      Dataset atleti(archive, f.Table("Atleti"));
      if (!iscritti.Open().ok() || !gare.Open().ok() || !atleti.Open().ok()) return false;
      RaceCopy race;
      if (!ReadRace(gare, 7, &race)) return false;
      std::vector<AthleteCopy> athletes(kRunners);
      for (long long a = 1; a <= kRunners; ++a)
        if (!ReadAthlete(atleti, a, &athletes[a - 1])) return false;
      char c;
      size_t got = 1;
      if (!go.Read(&c, 1, &got).ok() || got != 0) return false;  // both start when the parent lets go
      int written = 0, already = 0;
      for (const AthleteCopy& athlete : athletes) {
        IdCounter counter(settings, "UltimoIscritto");
        Quiet quiet;
        RunResult r = RunRegistrations(RunPlan{{race}, {athlete}}, iscritti, counter, Clock::System(), quiet);
        if (!r.failure.ok()) {
          std::fprintf(stderr, "desk: %s\n", r.failure.message().c_str());
          return false;
        }
        written += r.written;
        already += r.alreadyRegistered;
      }
      return d.report.Write(std::to_string(written) + " " + std::to_string(already) + "\n").ok();
    });
    ASSERT_TRUE(d.process);
    d.report.CloseWriteEnd();
  }
  go.CloseReadEnd();
  go.CloseWriteEnd();
  int writtenInAll = 0;
  for (Desk& d : desks) {
    std::string line;
    ASSERT_TRUE(d.report.ReadLine(&line));
    const int written = std::stoi(line), already = std::stoi(line.substr(line.find(' ') + 1));
    EXPECT_EQ(written + already, kRunners) << line;
    writtenInAll += written;
    EXPECT_EQ(Wait(d.process), 0);
  }
  const auto rows = f.Registrations();
  std::map<long long, int> perAthlete;
  std::set<long long> ids;
  for (const auto& r : rows) {
    ++perAthlete[r.atleta];
    ids.insert(r.id);
  }
  int twice = 0;
  for (const auto& [atleta, n] : perAthlete) twice += n > 1;
  EXPECT_EQ(twice, 0) << "athletes registered twice";
  EXPECT_EQ(perAthlete.size(), size_t(kRunners));
  EXPECT_EQ(rows.size(), size_t(kRunners));
  EXPECT_EQ(writtenInAll, kRunners) << "each desk was told the truth: written or already registered";
  EXPECT_EQ(ids.size(), rows.size()) << "an identifier was issued twice";
}

// Runs hook once, right after the first lock of a file it opened is let go:
// the settings file's counters, when a desk has issued its identifier and is
// about to store the registration.
class AfterUnlockEnv : public Env {
 public:
  std::function<void()> hook;
  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(Env::Default()->Open(path, mode, &f));
    out->reset(new Hooked(std::move(f), this));
    return Status::OK();
  }
  Status Rename(const std::string& a, const std::string& b) override { return Env::Default()->Rename(a, b); }
  bool RenameReplacesOpenFiles() const override { return Env::Default()->RenameReplacesOpenFiles(); }
  Status SyncDir(const std::string& d) override { return Env::Default()->SyncDir(d); }
  Status Remove(const std::string& p) override { return Env::Default()->Remove(p); }
  bool Exists(const std::string& p) override { return Env::Default()->Exists(p); }
  std::string Canonical(const std::string& p) override { return Env::Default()->Canonical(p); }
  void SleepMillis(int ms) override { Env::Default()->SleepMillis(ms); }

 private:
  class Hooked : public File {
   public:
    Hooked(std::unique_ptr<File> f, AfterUnlockEnv* env) : m_f(std::move(f)), m_env(env) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t o, std::string_view d) override { return m_f->WriteAt(o, d); }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Info(FileInfo* i) override { return m_f->Info(i); }
    Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    Status Sync() override { return m_f->Sync(); }
    Status TryLock(uint64_t o, uint64_t l, bool x) override { return m_f->TryLock(o, l, x); }
    Status Unlock(uint64_t o, uint64_t l) override {
      Status st = m_f->Unlock(o, l);
      if (auto hook = std::exchange(m_env->hook, nullptr)) hook();
      return st;
    }

   private:
    std::unique_ptr<File> m_f;
    AfterUnlockEnv* m_env;
  };
};

// The moment between one desk's "already registered?" and its write: a
// second desk registering the same athlete for the same race right then
// must not store a second registration. While the first desk holds the
// table's lock the second cannot write (here it does not wait: it is told
// the registration was not stored); run again afterwards, it is told the
// athlete is already registered.
TEST(TwoDesksTest, ADeskRegisteringTheSameAthleteMeanwhileStoresNothing) {
  test::RegFolder f;
  f.AddRace({7, "Gara del Borgo", 10});
  f.AddAthlete({1, "Rossi Mario"});
  AfterUnlockEnv settingsEnv;
  Settings firstSettings(f.Ini(), &settingsEnv);
  Dataset firstIscritti(f.archive, f.Table("Iscritti")), gare(f.archive, f.Table("ElencoGare")),
      atleti(f.archive, f.Table("Atleti"));
  ASSERT_TRUE(firstIscritti.Open().ok() && gare.Open().ok() && atleti.Open().ok());
  RaceCopy race;
  AthleteCopy athlete;
  ASSERT_TRUE(ReadRace(gare, 7, &race));
  ASSERT_TRUE(ReadAthlete(atleti, 1, &athlete));

  Archive secondArchive(Env::Default(), &f.clock);
  secondArchive.SetLockRetry(1, 0);  // no wait: what it finds at that moment
  Settings secondSettings(f.Ini());
  Dataset secondIscritti(secondArchive, f.Table("Iscritti"));
  ASSERT_TRUE(secondIscritti.Open().ok());
  RunResult second;
  settingsEnv.hook = [&] {
    IdCounter counter(secondSettings, "UltimoIscritto");
    Quiet quiet;
    second = RunRegistrations(RunPlan{{race}, {athlete}}, secondIscritti, counter, f.clock, quiet);
  };
  IdCounter counter(firstSettings, "UltimoIscritto");
  Quiet quiet;
  const RunResult first = RunRegistrations(RunPlan{{race}, {athlete}}, firstIscritti, counter, f.clock, quiet);
  EXPECT_EQ(settingsEnv.hook, nullptr) << "the second desk ran";
  EXPECT_TRUE(first.failure.ok()) << first.failure.message();
  EXPECT_EQ(first.written, 1);
  EXPECT_EQ(second.written, 0);
  EXPECT_TRUE(second.failure.IsLockConflict()) << second.failure.message();
  EXPECT_EQ(f.Registrations().size(), 1u);

  IdCounter again(secondSettings, "UltimoIscritto");
  Quiet told;
  const RunResult retried = RunRegistrations(RunPlan{{race}, {athlete}}, secondIscritti, again, f.clock, told);
  EXPECT_TRUE(retried.failure.ok()) << retried.failure.message();
  EXPECT_EQ(retried.alreadyRegistered, 1);
  EXPECT_EQ(told.already, 1);
  EXPECT_EQ(f.Registrations().size(), 1u);
}

// A desk killed at every step of a registration's write, then run again:
// the athlete holds one registration for the race, whether the killed desk
// stored it (its count reached the file: the run again says "already
// registered") or not (the run again stores it).
TEST(TwoDesksTest, ADeskKilledWhileWritingAndRunAgainStoresOnce) {
  test::RegFolder f;
  f.AddRace({7, "Gara del Borgo", 10});
  f.AddAthlete({1, "Rossi Mario"});
  f.AddAthlete({2, "Bianchi Luca"});
  const std::string empty = test::ReadFile(f.Table("Iscritti"));
  size_t recordLength = 0;
  {
    Dataset ds(f.archive, f.Table("Iscritti"));
    ASSERT_TRUE(ds.Open().ok());
    recordLength = ds.table()->header().recordLength;
  }
  // The record's bytes after the end mark, its first byte over the mark,
  // then the header's date and count: a stop before anything, within and at
  // the end of each of those writes, and after the last.
  const long rl = long(recordLength), total = rl + 1 + 7;
  const std::vector<long> stops = {0, 1, rl / 2, rl - 1, rl, rl + 1, rl + 2, rl + 4, rl + 5, rl + 7, total};
  auto run = [&](Archive& archive, long long idAtleta, RunResult* out) {
    Settings settings(f.Ini());
    Dataset iscritti(archive, f.Table("Iscritti")), gare(archive, f.Table("ElencoGare")), atleti(archive, f.Table("Atleti"));
    if (!iscritti.Open().ok() || !gare.Open().ok() || !atleti.Open().ok()) return false;
    RaceCopy race;
    AthleteCopy athlete;
    if (!ReadRace(gare, 7, &race) || !ReadAthlete(atleti, idAtleta, &athlete)) return false;
    IdCounter counter(settings, "UltimoIscritto");
    Quiet quiet;
    *out = RunRegistrations(RunPlan{{race}, {athlete}}, iscritti, counter, f.clock, quiet);
    return out->failure.ok();
  };
  for (long stop : stops) {
    SCOPED_TRACE("killed after " + std::to_string(stop) + " bytes");
    test::WriteFile(f.Table("Iscritti"), empty);
    {
      // Athlete 2 was registered before.
      RunResult r;
      ASSERT_TRUE(run(f.archive, 2, &r));
    }
    test::StoppingEnv env;
    env.StopAfter(stop);
    auto desk = Child([&] {
      Archive archive(&env, &f.clock);
      RunResult r;
      return run(archive, 1, &r) && r.written == 1;
    });
    const int code = Wait(desk);
    EXPECT_EQ(code == 0, stop == total) << code;
    Archive again(Env::Default(), &f.clock);
    RunResult r;
    ASSERT_TRUE(run(again, 1, &r)) << r.failure.message();
    EXPECT_EQ(r.written + r.alreadyRegistered, 1);
    std::map<long long, int> perAthlete;
    for (const auto& row : f.Registrations()) ++perAthlete[row.atleta];
    EXPECT_EQ(perAthlete[1], 1);
    EXPECT_EQ(perAthlete[2], 1);
    EXPECT_EQ(perAthlete.size(), 2u);
  }
}

}  // namespace
}  // namespace cm
