// Several real processes on one archive: appends, record locks, exclusive
// use and identifier counters.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <thread>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "archive/locks.h"
#include "archive/settings.h"
#include "tests/support/forked.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

const std::vector<FieldDef> kFields = {{"ID", 'N', 10, 0}, {"NOME", 'C', 30, 0}, {"NOTE", 'C', 10, 0}};

using test::Child;
using test::Signal;
using test::Wait;

class SharingTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(archive.CreateTable(path, kFields).ok()); }
  Archive archive;
  TempDir dir;
  std::string path = dir / "Arrivi.dbf";
};

TEST_F(SharingTest, TwoWritersAppendWhileAThirdRewrites) {
  constexpr int kEach = 2000;
  // Integrity is what is tested here, not the lock timeout: a disk that
  // stalls a flush for seconds on a busy machine must not fail a writer.
  auto report = [](const char* who, const Status& st) {
    if (!st.ok()) fprintf(stderr, "%s: %s\n", who, st.message().c_str());
    return st.ok();
  };
  auto writer = [&](int who) {
    return Child([&, who] {
      Archive a;
      a.SetLockRetry(20, 120000);
      Dataset ds(a, path);
      if (!report("writer open", ds.Open())) return false;
      for (int i = 0; i < kEach; ++i) {
        if (!ds.Append().ok()) return false;
        (void)ds.Set("ID", Value(who * 100000 + i));
        (void)ds.Set("NOME", Value("W" + std::to_string(who) + "-" + std::to_string(i)));
        if (!report("writer post", ds.Post())) return false;
      }
      return true;
    });
  };
  auto a = writer(1), b = writer(2);
  auto c = Child([&] {
    Archive ar;
    ar.SetLockRetry(20, 120000);
    Dataset ds(ar, path);
    if (!report("rewriter open", ds.Open())) return false;
    int done = 0;
    for (int round = 0; round < 100000 && done < 1500; ++round) {
      ds.GoBottom();
      if (ds.Eof()) continue;
      uint32_t last = ds.RecNo();
      if (!report("rewriter go to", ds.GoTo(1 + (round * 7919) % last))) return false;
      if (!report("rewriter replace", ds.Replace({{"NOTE", Value("rw" + std::to_string(round % 100))}}))) return false;
      ++done;
    }
    // Other processes' appends reach this view: it rewrote records all along.
    return done == 1500;
  });
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  EXPECT_EQ(Wait(c), 0);

  std::string bytes = test::ReadFile(path);
  const size_t hl = 32 + 3 * 32 + 1, rl = 51;
  ASSERT_EQ(bytes.size(), hl + 2 * kEach * rl + 1);
  uint32_t count = static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8);
  EXPECT_EQ(count, 2u * kEach);
  EXPECT_EQ(bytes.back(), 0x1A);
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  std::set<long long> ids;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
    long long id = ds.Integer("ID");
    std::string want = "W" + std::to_string(id / 100000) + "-" + std::to_string(id % 100000);
    ASSERT_EQ(ds.Text("NOME"), want) << "torn or mixed record " << ds.RecNo();
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), 2u * kEach);
}

// Time that passes only when the engine sleeps between two lock attempts:
// a wait measured on it takes no real time and no busy machine stretches it.
struct DrivenTime {
  class SleepEnv : public Env {
   public:
    explicit SleepEnv(DrivenTime* t) : m_t(t) {}
    Status Open(const std::string& p, OpenMode m, std::unique_ptr<File>* out) override { return base()->Open(p, m, out); }
    Status Rename(const std::string& a, const std::string& b) override { return base()->Rename(a, b); }
    bool RenameReplacesOpenFiles() const override { return base()->RenameReplacesOpenFiles(); }
    Status SyncDir(const std::string& d) override { return base()->SyncDir(d); }
    Status Remove(const std::string& p) override { return base()->Remove(p); }
    bool Exists(const std::string& p) override { return base()->Exists(p); }
    std::string Canonical(const std::string& p) override { return base()->Canonical(p); }
    void SleepMillis(int ms) override {
      m_t->now += ms;
      ++m_t->sleeps;
    }

   private:
    static Env* base() { return Env::Default(); }
    DrivenTime* m_t;
  };
  class DrivenClock : public FixedClock {
   public:
    explicit DrivenClock(DrivenTime* t) : FixedClock(Date{2026, 5, 17}), m_t(t) {}
    int64_t MonotonicMillis() const override { return m_t->now; }

   private:
    DrivenTime* m_t;
  };
  int64_t now = 1000000;
  int sleeps = 0;
  SleepEnv env{this};
  DrivenClock clock{this};
};

TEST_F(SharingTest, ALockedRecordOrHeaderIsRefusedAfterFiveSeconds) {
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NOME", Value("prima")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  const std::string before = test::ReadFile(path);
  // Another workstation holds record 1 and the header (an append of its own).
  Signal ready, done;
  auto holder = Child([&] {
    std::unique_ptr<File> f;
    if (!Env::Default()->Open(path, Env::OpenMode::kReadWrite, &f).ok()) return false;
    if (!f->TryLock(locks::RecordOffset(1), 1, true).ok() || !f->TryLock(locks::kHeader, 1, true).ok()) return false;
    ready.Notify();
    done.WaitFor();
    return true;
  });
  ready.WaitFor();
  DrivenTime time;
  Archive driven(&time.env, &time.clock);
  Dataset ds(driven, path);
  ASSERT_TRUE(ds.Open().ok());
  const int64_t timeout = driven.lockTimeoutMs(), retry = driven.lockRetryMs();
  ASSERT_EQ(timeout, 5000);
  auto checkWait = [&](const Status& st, const char* what) {
    EXPECT_TRUE(st.IsLockConflict()) << what << ": " << st.message();
    EXPECT_NE(st.message().find(path), std::string::npos) << what;
    // Tried again every retry interval until five seconds had passed, then given up.
    EXPECT_GE(time.now - 1000000, timeout) << what;
    EXPECT_LT(time.now - 1000000, timeout + retry) << what;
    EXPECT_EQ(time.sleeps, timeout / retry) << what;
    time.now = 1000000;
    time.sleeps = 0;
  };
  checkWait(ds.Replace({{"NOME", Value("dopo")}}), "direct change");
  ASSERT_TRUE(ds.Edit().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("dopo")).ok());
  checkWait(ds.Post(), "saved edit");
  ds.Cancel();
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("nuovo")).ok());
  checkWait(ds.Post(), "append");
  ds.Cancel();
  // Nothing was written.
  EXPECT_EQ(test::ReadFile(path), before);
  done.Notify();
  EXPECT_EQ(Wait(holder), 0);
  // With the holder gone the locks are free again, at once.
  EXPECT_TRUE(ds.Replace({{"NOME", Value("dopo")}}).ok());
  EXPECT_EQ(time.sleeps, 0);
}

TEST_F(SharingTest, TwoWorkstationsEditingOneRecordKeepEachOthersFields) {
  {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("ID", Value(1)).ok());
    ASSERT_TRUE(ds.Set("NOME", Value("Rossi")).ok());
    ASSERT_TRUE(ds.Set("NOTE", Value("n0")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  // This workstation edits the name; meanwhile the other edits the note,
  // and saves first. An edit stores only the fields assigned since Edit().
  Dataset mine(archive, path);
  ASSERT_TRUE(mine.Open().ok());
  ASSERT_TRUE(mine.Edit().ok());
  ASSERT_TRUE(mine.Set("NOME", Value("Rossi Mario")).ok());
  auto other = Child([&] {
    Archive a;
    Dataset ds(a, path);
    if (!ds.Open().ok() || !ds.Edit().ok()) return false;
    return ds.Set("NOTE", Value("pagato")).ok() && ds.Post().ok();
  });
  ASSERT_EQ(Wait(other), 0);
  ASSERT_TRUE(mine.Post().ok());
  EXPECT_EQ(mine.Text("NOME"), "Rossi Mario");
  EXPECT_EQ(mine.Text("NOTE"), "pagato");  // the view shows the stored record, the other's note included

  // Both save at once: the other holds the record lock while it stores its
  // change; this save waits for it and then keeps what the other stored.
  ASSERT_TRUE(mine.Edit().ok());
  ASSERT_TRUE(mine.Set("ID", Value(2)).ok());
  Signal locked;
  auto racer = Child([&] {
    Archive a;
    std::shared_ptr<Table> t;
    if (!a.OpenTable(path, false, &t).ok() || !t->LockRecord(1).ok()) return false;
    locked.Notify();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // this workstation's save is waiting for the lock now
    std::string rec;
    if (!t->ReadRecord(1, &rec).ok()) return false;
    const Field* note = t->FindField("NOTE");
    rec.replace(note->offset, note->length, std::string("ritirato").append(note->length - 8, ' '));
    Status st = t->WriteRecord(1, rec);
    t->UnlockRecord(1);
    return st.ok();
  });
  locked.WaitFor();
  ASSERT_TRUE(mine.Post().ok());
  EXPECT_EQ(Wait(racer), 0);
  Archive fresh;
  Dataset check(fresh, path);
  ASSERT_TRUE(check.Open().ok());
  EXPECT_EQ(check.Integer("ID"), 2);
  EXPECT_EQ(check.Text("NOME"), "Rossi Mario");
  EXPECT_EQ(check.Text("NOTE"), "ritirato");
  EXPECT_EQ(check.Count(), 1u);
}

TEST_F(SharingTest, AnEditNeverLandsOnARecordReusedMeanwhile) {
  // Two Archive objects are two workstations: each has its own descriptor of
  // the file, and the record locks belong to the descriptor.
  struct Case {
    const char* file;
    std::vector<FieldDef> fields;
    const char* idField;  // what tells the records apart
    Value oldId, newId;
  } cases[] = {
      // A known table with its identifier not first: the name stays, the identifier changes.
      {"Gruppi.dbf", {{"NOME_GRUPP", 'C', 30, 0}, {"ID_GRUPPO", 'N', 10, 0}}, "ID_GRUPPO", Value(5), Value(9)},
      {"Iscritti.Dbf", {{"NOME_GRUPP", 'C', 30, 0}, {"ID_ISCRIZI", 'N', 10, 0}}, "ID_ISCRIZI", Value(5), Value(9)},
      // A table without an identifier: its first field tells.
      {"Note.dbf", {{"TESTO", 'C', 20, 0}, {"NOME_GRUPP", 'C', 30, 0}}, "TESTO", Value("uno"), Value("due")},
  };
  for (const auto& c : cases) {
    const std::string p = dir / c.file;
    ASSERT_TRUE(archive.CreateTable(p, c.fields).ok());
    Archive ours, theirs;
    {
      Dataset fill(theirs, p);
      ASSERT_TRUE(fill.Open().ok());
      ASSERT_TRUE(fill.Append().ok());
      ASSERT_TRUE(fill.Set("NOME_GRUPP", Value("Podisti")).ok());
      ASSERT_TRUE(fill.Set(c.idField, c.oldId).ok());
      ASSERT_TRUE(fill.Post().ok());
    }
    Dataset editor(ours, p), shown(ours, p);
    ASSERT_TRUE(editor.Open().ok());
    ASSERT_TRUE(shown.Open().ok());
    ASSERT_TRUE(editor.Edit().ok());
    ASSERT_TRUE(editor.Set("NOME_GRUPP", Value("Podisti Uniti")).ok());
    // The other workstation deletes the record and a new one takes its place.
    Dataset reuser(theirs, p, OpenMode::kStandard, true);
    ASSERT_TRUE(reuser.Open({{"K", c.idField}}).ok());
    ASSERT_TRUE(reuser.Delete().ok());
    ASSERT_TRUE(reuser.Append().ok());
    ASSERT_TRUE(reuser.Set("NOME_GRUPP", Value("Podisti")).ok());
    ASSERT_TRUE(reuser.Set(c.idField, c.newId).ok());
    ASSERT_TRUE(reuser.Post().ok());
    ASSERT_EQ(reuser.RecNo(), 1u) << c.file;
    const std::string after = test::ReadFile(p);

    Status st = editor.Post();
    EXPECT_TRUE(st.IsNotFound()) << c.file << ": " << st.message();
    EXPECT_NE(st.message().find(p), std::string::npos) << st.message();
    EXPECT_TRUE(shown.Replace({{"NOME_GRUPP", Value("cambiato")}}).IsNotFound()) << c.file;
    EXPECT_TRUE(shown.Delete().IsNotFound()) << c.file;
    EXPECT_EQ(test::ReadFile(p), after) << c.file << ": nothing written into the new record";
  }
}

TEST_F(SharingTest, ExclusiveUseBetweenProcesses) {
  Signal ready, done;
  auto owner = Child([&] {
    Archive a;
    Dataset ds(a, path, OpenMode::kExclusive);
    if (!ds.Open().ok()) return false;
    ready.Notify();
    done.WaitFor();
    return true;
  });
  ready.WaitFor();
  {
    Dataset shared(archive, path);
    Status st = shared.Open();
    EXPECT_TRUE(st.IsInUse()) << st.message();
    EXPECT_NE(st.message().find(path), std::string::npos) << st.message();
    EXPECT_FALSE(shared.IsOpen());
    EXPECT_EQ(shared.Count(), 0u);  // a list on it shows nothing
    EXPECT_TRUE(shared.SetFilter("ID = 1").ok());  // and a filter has no effect
    Dataset excl(archive, path, OpenMode::kExclusive);
    EXPECT_TRUE(excl.Open().IsInUse());
  }
  done.Notify();
  EXPECT_EQ(Wait(owner), 0);

  Signal ready2, done2;
  auto reader = Child([&] {
    Archive a;
    Dataset ds(a, path);
    if (!ds.Open().ok()) return false;
    ready2.Notify();
    done2.WaitFor();
    return true;
  });
  ready2.WaitFor();
  Dataset excl(archive, path, OpenMode::kExclusive);
  EXPECT_TRUE(excl.Open().IsInUse());
  Dataset shared(archive, path);
  EXPECT_TRUE(shared.Open().ok());
  done2.Notify();
  EXPECT_EQ(Wait(reader), 0);
  shared.Close();
  EXPECT_TRUE(excl.Open().ok());
}

TEST_F(SharingTest, TwoWorkstationsNeverIssueTheSameIdentifier) {
  std::string ini = dir / "Corrimeta.Ini";
  std::string groups = dir / "Gruppi.dbf";
  ASSERT_TRUE(archive.CreateTable(groups, {{"ID_GRUPPO", 'N', 10, 0}}).ok());
  constexpr int kEach = 150;
  auto station = [&] {
    return Child([&] {
      Archive a;
      Settings s(ini);
      IdCounter counter(s, "UltimoGruppo");  // both read the same working copy
      Dataset ds(a, groups);
      if (!ds.Open().ok()) return false;
      for (int i = 0; i < kEach; ++i) {
        long long id = 0;
        if (!counter.Issue(0, &id).ok()) return false;
        if (!ds.Append().ok() || !ds.Set("ID_GRUPPO", Value(id)).ok() || !ds.Post().ok()) return false;
      }
      return true;
    });
  };
  auto a = station(), b = station();
  EXPECT_EQ(Wait(a), 0);
  EXPECT_EQ(Wait(b), 0);
  Dataset ds(archive, groups);
  ASSERT_TRUE(ds.Open().ok());
  std::set<long long> ids;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) ids.insert(ds.Integer("ID_GRUPPO"));
  EXPECT_EQ(ids.size(), 2u * kEach);
  EXPECT_EQ(*ids.begin(), 2);
  EXPECT_EQ(*ids.rbegin(), 2 * kEach + 1);
  EXPECT_EQ(Settings(ini).ReadNumber("codici", "ultimogruppo", 0), 2 * kEach + 1);
}

}  // namespace
}  // namespace cm
