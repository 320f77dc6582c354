// One finish-line station: the lookups by bib and wristband, the registration
// of the athlete found, the duplicate check, the numbering with and without
// "Autoincremento", the journal line before the record, failures that store
// nothing, and what another workstation changes meanwhile.

#include "results/finishline.h"

#include <gtest/gtest.h>

#include <set>

#include "archive/expr.h"
#include "results/journalrestore.h"
#include "results/pending.h"
#include "tests/results/finishfolder.h"

namespace cm {
namespace {

using Outcome = FinishLine::Outcome;
using test::FinishFolder;
using test::Station;

// Fails every write to the files named in `fail`, and logs the writes and
// flushes of every file, and the race's finish-line lock, in the order they happen.
class SelectiveEnv : public Env {
 public:
  std::set<std::string> fail;
  std::vector<std::string> log;

  Status Open(const std::string& path, OpenMode mode, std::unique_ptr<File>* out) override {
    std::unique_ptr<File> f;
    CM_RETURN_IF_ERROR(Env::Default()->Open(path, mode, &f));
    out->reset(new Logged(std::move(f), this, path.substr(path.find_last_of('/') + 1)));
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
  class Logged : public File {
   public:
    Logged(std::unique_ptr<File> f, SelectiveEnv* env, std::string name)
        : m_f(std::move(f)), m_env(env), m_name(std::move(name)) {}
    Status ReadAt(uint64_t o, size_t n, char* b, size_t* g) override { return m_f->ReadAt(o, n, b, g); }
    Status WriteAt(uint64_t off, std::string_view data) override {
      m_env->log.push_back("write " + m_name);
      if (m_env->fail.count(m_name)) return Status::IOError("disco pieno: " + m_name);
      return m_f->WriteAt(off, data);
    }
    Status Size(uint64_t* s) override { return m_f->Size(s); }
    Status Info(FileInfo* i) override { return m_f->Info(i); }
    Status Truncate(uint64_t s) override { return m_f->Truncate(s); }
    Status Sync() override {
      m_env->log.push_back("sync " + m_name);
      return m_f->Sync();
    }
    // The race's finish-line lock is logged as "lock" and "unlock".
    Status TryLock(uint64_t o, uint64_t l, bool x) override {
      Status st = m_f->TryLock(o, l, x);
      if (st.ok() && m_name == "Giornale.lck") m_env->log.push_back("lock " + m_name);
      return st;
    }
    Status Unlock(uint64_t o, uint64_t l) override {
      if (m_name == "Giornale.lck") m_env->log.push_back("unlock " + m_name);
      return m_f->Unlock(o, l);
    }

   private:
    std::unique_ptr<File> m_f;
    SelectiveEnv* m_env;
    std::string m_name;
  };
};

class FinishLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.AddRace(5, "Corri al Lago");
    f.AddAthlete(1, "Rossi Mario", "M", "40", "1");
    f.AddAthlete(2, "Bianchi Anna", "F", "35", "2");
    f.AddAthlete(3, "Verdi Luca", "M", "50", "3");
    f.AddAthlete(4, "Neri Paolo", "M", "", "4");
    f.AddAthlete(5, "Gialli Marco", "M", "70", "5");
    f.AddAthlete(6, "Russo Sara", "F", "", "6");
    f.AddAthlete(7, "Esposito Luigi", "M", "45", "7", "", 2);
    f.Add("Gruppi", {{"ID_GRUPPO", Value(2)}, {"NOME_GRUPP", Value("Podisti del Lago")}});
    f.Register(101, 5, 1, true);
    f.Register(102, 5, 2, true);
    f.Register(103, 5, 3, false);  // registered, not paid
    f.Register(105, 5, 5, true);
    f.Register(106, 5, 6, true);
    f.Register(107, 5, 7, true);
  }

  FinishFolder f;
  FixedClock clock{Date{2026, 5, 17}, "10:11:12"};
  Archive archive{Env::Default(), &clock};
};

// The numbers of the scoring rules at the finish line: the order of entry
// gives the overall number, paid finishers the number of their sex,
// unregistered and unpaid ones -9999 and no place; bonus by category.
TEST_F(FinishLineTest, TheWorkedNumbersOfARace) {
  Station s(archive, f, 5);
  EXPECT_EQ(s.next, (NextArrivalNumbers{1, 1, 1}));
  struct Row {
    const char* typed;
    Outcome outcome;
    long long ord, u, d;
    bool iscritto;
    long long points;
  } rows[] = {
      {"1", Outcome::kRecorded, 1, 1, 0, true, 102},     // first man: 100 + bonus of "40" (2)
      {"2", Outcome::kRecorded, 2, 0, 1, true, 81},      // first woman: 80 + bonus of "35" (1)
      {"3", Outcome::kRecorded, 3, 0, 0, false, -9999},  // registered, not paid
      {"4", Outcome::kRecorded, 4, 0, 0, false, -9999},  // not registered
      {"5", Outcome::kRecorded, 5, 2, 0, true, 106},     // second man: 100 - 2 + 8
      {"6", Outcome::kRecorded, 6, 0, 2, true, 78},      // second woman, no category: 80 - 2
      {"3", Outcome::kAlreadyIn, 0, 0, 0, false, 0},     // typed twice
      {"7", Outcome::kRecorded, 7, 3, 0, true, 100},     // third man: 100 - 3 + 3
  };
  for (const Row& r : rows) {
    const NextArrivalNumbers before = s.next;
    FinishLine::Result res = s.Type(r.typed);
    ASSERT_EQ(res.outcome, r.outcome) << r.typed << " " << res.status.message();
    if (r.outcome != Outcome::kRecorded) {
      EXPECT_EQ(s.next, before) << "nothing written, the numbers stay";
      continue;
    }
    EXPECT_EQ(res.record.ordArrivo, r.ord) << r.typed;
    EXPECT_EQ(res.record.ordArrU, r.u) << r.typed;
    EXPECT_EQ(res.record.ordArrD, r.d) << r.typed;
    EXPECT_EQ(res.record.iscritto, r.iscritto) << r.typed;
    EXPECT_EQ(res.record.punteggio, r.points) << r.typed;
    EXPECT_EQ(res.appended, std::vector<uint32_t>{res.recno});
  }
  // Unpaid finishers took no men's place: the third paid man is number 3.
  EXPECT_EQ(s.next, (NextArrivalNumbers{8, 4, 3}));

  const std::vector<ArrivalRecord> stored = f.Arrivals(5);
  ASSERT_EQ(stored.size(), 7u);
  const ArrivalRecord& last = stored.back();
  EXPECT_EQ(last.nomeAtlet, "Esposito Luigi");
  EXPECT_EQ(last.gara, "Corri al Lago");
  EXPECT_EQ(last.trofeo, "Trofeo dei Laghi");
  EXPECT_EQ(last.idTrofeo, 3);
  EXPECT_EQ(last.idGruppo, 2);
  EXPECT_EQ(last.pettorale, "7");
  EXPECT_EQ(last.bracciale, "");
  EXPECT_EQ(last.oraStart, "09:30:00");
  EXPECT_EQ(last.oraEnd, "10:00:00");
  EXPECT_EQ(last.email, "a7@corrimeta.test");

  // Locked again: the numbers counted from the table are those the station had.
  Station again(archive, f, 5);
  EXPECT_EQ(again.next, (NextArrivalNumbers{8, 4, 3}));
}

TEST_F(FinishLineTest, TheGroupNameForThePlacingMail) {
  Station s(archive, f, 5);
  EXPECT_EQ(s.Type("7").groupName, "Podisti del Lago");
  EXPECT_EQ(s.Type("1").groupName, "");
}

TEST_F(FinishLineTest, BibsCompareExactly) {
  f.AddAthlete(70, "Colombo Piero", "M", "40", "70");
  {
    Station s(archive, f, 5);
    EXPECT_EQ(s.Type("07").outcome, Outcome::kPending) << "nobody holds 07: kept to be assigned";
    FinishLine::Result r = s.Type("70");
    ASSERT_EQ(r.outcome, Outcome::kRecorded);
    EXPECT_EQ(r.record.nomeAtlet, "Colombo Piero");
    // "7" is not the arrival of "70".
    r = s.Type("7");
    ASSERT_EQ(r.outcome, Outcome::kRecorded);
    EXPECT_EQ(r.record.nomeAtlet, "Esposito Luigi");
  }
  FinishFolder g;
  g.AddRace(5, "Corri al Lago");
  g.AddAthlete(70, "Colombo Piero", "M", "40", "70");
  Station s(archive, g, 5);
  EXPECT_EQ(s.Type("7").outcome, Outcome::kPending);
  EXPECT_TRUE(g.Arrivals(5).empty()) << "an entry still to be assigned is no arrival";
}

TEST_F(FinishLineTest, WristbandRacesFindTheWristbandAndStoreItAlone) {
  f.AddRace(8, "Trail notturno", 2);
  f.AddAthlete(20, "Ferri Elena", "F", "40", "20", "0A1B2C3D4E");
  f.AddAthlete(21, "Galli Ugo", "M", "45", "21", "0A1B2C3D4");
  f.Register(120, 8, 20, true);
  Station s(archive, f, 8);
  EXPECT_EQ(s.Type("20").outcome, Outcome::kPending) << "a bib is no wristband";
  FinishLine::Result r = s.Type("0A1B2C3D4E");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.nomeAtlet, "Ferri Elena");
  EXPECT_EQ(r.record.bracciale, "0A1B2C3D4E");
  EXPECT_EQ(r.record.pettorale, "");
  EXPECT_EQ(r.record.punteggio, 82);
  EXPECT_EQ(s.Type("0A1B2C3D4E").outcome, Outcome::kAlreadyIn);
  // A code that is the beginning of another is another code.
  r = s.Type("0A1B2C3D4");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.nomeAtlet, "Galli Ugo");
}

// The registration is the race's registration of the athlete found, not
// the one whose copied bib matches: a bib moved to another athlete does not
// score him as paid.
TEST_F(FinishLineTest, TheRegistrationIsTheAthletesNotTheBibs) {
  f.AddAthlete(10, "Marino Carlo", "M", "40", "9");
  f.AddAthlete(11, "Greco Dino", "M", "40", "");
  f.Register(110, 5, 10, true, "9");
  {
    // Bib 9 goes from Marino to Greco.
    Archive a;
    Dataset atleti(a, f.Table("Atleti"));
    ASSERT_TRUE(atleti.Open().ok());
    for (atleti.GoTop(); !atleti.Eof(); atleti.Skip()) {
      if (atleti.Integer("ID_ATLETA") == 10) {
        ASSERT_TRUE(atleti.Replace({{"PETTORALE", Value("19")}}).ok());
      }
      if (atleti.Integer("ID_ATLETA") == 11) {
        ASSERT_TRUE(atleti.Replace({{"PETTORALE", Value("9")}}).ok());
      }
    }
  }
  Station s(archive, f, 5);
  FinishLine::Result greco = s.Type("9");
  ASSERT_EQ(greco.outcome, Outcome::kRecorded);
  EXPECT_EQ(greco.record.nomeAtlet, "Greco Dino");
  EXPECT_FALSE(greco.record.iscritto);
  EXPECT_EQ(greco.record.punteggio, kPunteggioNonIscritto);
  FinishLine::Result marino = s.Type("19");
  ASSERT_EQ(marino.outcome, Outcome::kRecorded);
  EXPECT_TRUE(marino.record.iscritto);
  EXPECT_EQ(marino.record.ordArrU, 1);
}

TEST_F(FinishLineTest, NumbersWithoutAutoincrementAreThoseTyped) {
  Station s(archive, f, 5);
  FinishLine::Entry e{"1", "09:30:00", "10:00:00", {40, 12, 9}, false};
  FinishLine::Result r = s.line->Record(e);
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.ordArrivo, 40);
  EXPECT_EQ(r.record.ordArrU, 12);
  EXPECT_EQ(r.next, (NextArrivalNumbers{40, 12, 9})) << "the fields keep what was typed";
  e.typed = "5";
  r = s.line->Record(e);
  EXPECT_EQ(r.record.ordArrivo, 40) << "used as typed, even again";
  // With "Autoincremento" ticked again the numbers go on after the highest stored.
  EXPECT_EQ(s.line->NextNumbers(), (NextArrivalNumbers{41, 13, 1}));
  s.next = {1, 1, 1};
  r = s.Type("2");
  EXPECT_EQ(r.record.ordArrivo, 41);
  EXPECT_EQ(r.record.ordArrD, 1);
}

TEST_F(FinishLineTest, ADeletedArrivalsNumberIsReusedOnlyWhenItWasTheHighest) {
  for (int i = 20; i < 30; ++i) {
    f.AddAthlete(i, "Atleta " + std::to_string(i), "M", "40", std::to_string(i));
    f.Register(200 + i, 5, i, true);
  }
  {
    Station s(archive, f, 5);
    for (int i = 20; i < 30; ++i) ASSERT_EQ(s.Type(std::to_string(i)).outcome, Outcome::kRecorded);
  }
  auto deleteOrd = [&](long long ord) {
    Archive a;
    Dataset ds(a, f.Table("Arrivi"));
    ASSERT_TRUE(ds.Open().ok());
    for (ds.GoTop(); !ds.Eof(); ds.Skip())
      if (ds.Integer("ORD_ARRIVO") == ord) {
        ASSERT_TRUE(ds.Delete().ok());
      }
  };
  deleteOrd(5);
  EXPECT_EQ(Station(archive, f, 5).next, (NextArrivalNumbers{11, 11, 1}));
  deleteOrd(10);
  EXPECT_EQ(Station(archive, f, 5).next, (NextArrivalNumbers{10, 10, 1}));
}

// Two races with the same name never mix: everything goes by the identifier.
TEST_F(FinishLineTest, ARaceOfTheSameNameIsAnotherRace) {
  f.AddRace(6, "Corri al Lago");
  f.Register(301, 6, 1, true);
  Station five(archive, f, 5);
  ASSERT_EQ(five.Type("1").outcome, Outcome::kRecorded);
  ASSERT_EQ(five.Type("2").outcome, Outcome::kRecorded);
  Station six(archive, f, 6);
  EXPECT_EQ(six.next, (NextArrivalNumbers{1, 1, 1}));
  FinishLine::Result r = six.Type("1");
  ASSERT_EQ(r.outcome, Outcome::kRecorded) << "bib 1 arrived in race 5, not in race 6";
  EXPECT_EQ(r.record.idGara, 6);
  EXPECT_EQ(r.record.ordArrivo, 1);
  EXPECT_TRUE(r.record.iscritto);
  EXPECT_FALSE(six.Type("2").record.iscritto) << "registered for race 5 only";
  EXPECT_EQ(f.Arrivals(5).size(), 2u);
  EXPECT_EQ(f.Arrivals(6).size(), 2u);
  EXPECT_TRUE(std::filesystem::exists(f.Journals() + "/Gara_5.csv"));
  EXPECT_TRUE(std::filesystem::exists(f.Journals() + "/Gara_6.csv"));
}

// The journal line is written and flushed before the record is; a record
// that cannot be written takes its journal line back, and a journal that
// cannot be written stores no record. Either way nothing advances.
TEST_F(FinishLineTest, JournalFirstAndAFailedWriteStoresNothing) {
  SelectiveEnv env;
  Archive a(&env, &clock);
  a.SetLockRetry(1, 20);
  Station s(a, f, 5);
  ASSERT_EQ(s.Type("1").outcome, Outcome::kRecorded);
  env.log.clear();
  ASSERT_EQ(s.Type("2").outcome, Outcome::kRecorded);
  std::vector<std::string> order;
  for (const auto& l : env.log)
    if (l.find("Gara_5.csv") != std::string::npos || l.find("Arrivi.Dbf") != std::string::npos) order.push_back(l);
  ASSERT_GE(order.size(), 3u);
  EXPECT_EQ(order[0], "write Gara_5.csv");
  EXPECT_EQ(order[1], "sync Gara_5.csv");
  EXPECT_EQ(order[2], "write Arrivi.Dbf");

  const std::string journalBefore = test::ReadFile(f.Journals() + "/Gara_5.csv");
  const std::string tableBefore = test::ReadFile(f.Table("Arrivi"));
  const NextArrivalNumbers numbers = s.next;
  env.fail = {"Arrivi.Dbf"};
  FinishLine::Result r = s.Type("5");
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_FALSE(r.status.ok());
  EXPECT_EQ(s.next, numbers);
  EXPECT_EQ(test::ReadFile(f.Journals() + "/Gara_5.csv"), journalBefore);
  EXPECT_EQ(f.Arrivals(5).size(), 2u);

  env.fail = {"Gara_5.csv"};
  r = s.Type("5");
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(s.next, numbers);
  EXPECT_EQ(test::ReadFile(f.Table("Arrivi")), tableBefore);

  // Once the disk takes writes again the same entry goes through.
  env.fail.clear();
  r = s.Type("5");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.ordArrivo, 3);
  EXPECT_EQ(r.record.ordArrU, 2);
}

// Another workstation's appends, edits in place, paid flags and reused
// records are all seen at the next entry.
TEST_F(FinishLineTest, WhatAnotherWorkstationChangesIsSeenAtOnce) {
  f.AddAthlete(30, "Longo Ada", "F", "40", "30");
  f.Register(130, 5, 30, false);
  f.Register(999, 9, 4, true);  // another race's registration, deleted below and its record reused
  Station mine(archive, f, 5);
  Archive otherArchive;
  Station other(otherArchive, f, 5);

  ASSERT_EQ(mine.Type("1").outcome, Outcome::kRecorded);
  FinishLine::Result r = other.Type("2");
  ASSERT_EQ(r.record.ordArrivo, 2) << "the other station continues the numbering";
  EXPECT_EQ(mine.Type("2").outcome, Outcome::kAlreadyIn);
  r = mine.Type("5");
  EXPECT_EQ(r.record.ordArrivo, 3);
  EXPECT_EQ(r.record.ordArrU, 2);
  ASSERT_EQ(r.appended.size(), 2u) << "the other station's arrival and ours";

  {
    // At the desk: Longo pays, athlete 4 registers (into a reused record),
    // and bib 44 is given to Neri (in place).
    Dataset iscritti(otherArchive, f.Table("Iscritti"), OpenMode::kStandard, true);
    ASSERT_TRUE(iscritti.Open({{"ID_GARA", "ID_GARA"}}).ok());
    for (iscritti.GoTop(); !iscritti.Eof(); iscritti.Skip())
      if (iscritti.Integer("ID_ATLETA") == 30) {
        ASSERT_TRUE(iscritti.Replace({{"PAGATOISCR", Value(true)}}).ok());
      }
    iscritti.GoTop();
    ASSERT_TRUE(iscritti.Seek(Value(9)));
    ASSERT_TRUE(iscritti.Delete().ok());
    const uint32_t before = iscritti.table()->RecordCount();
    ASSERT_TRUE(iscritti.Append().ok());
    ASSERT_TRUE(iscritti.Set("ID_ISCRIZI", Value(140)).ok());
    ASSERT_TRUE(iscritti.Set("ID_GARA", Value(5)).ok());
    ASSERT_TRUE(iscritti.Set("ID_ATLETA", Value(4)).ok());
    ASSERT_TRUE(iscritti.Set("PAGATOISCR", Value(true)).ok());
    ASSERT_TRUE(iscritti.Post().ok());
    ASSERT_EQ(iscritti.table()->RecordCount(), before) << "the deleted record was reused";
    Dataset atleti(otherArchive, f.Table("Atleti"));
    ASSERT_TRUE(atleti.Open().ok());
    for (atleti.GoTop(); !atleti.Eof(); atleti.Skip())
      if (atleti.Integer("ID_ATLETA") == 4) {
        ASSERT_TRUE(atleti.Replace({{"PETTORALE", Value("44")}}).ok());
      }
  }
  r = mine.Type("30");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_TRUE(r.record.iscritto);
  EXPECT_EQ(r.record.ordArrD, 2) << "after the other station's first woman";
  EXPECT_EQ(mine.Type("4").outcome, Outcome::kPending) << "bib 4 is no longer Neri's";
  r = mine.Type("44");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.nomeAtlet, "Neri Paolo");
  EXPECT_TRUE(r.record.iscritto) << "registered meanwhile, in a reused record";
  EXPECT_EQ(r.record.ordArrU, 3);

  // An arrival deleted elsewhere no longer counts as arrived.
  {
    Dataset arrivi(otherArchive, f.Table("Arrivi"));
    ASSERT_TRUE(arrivi.Open().ok());
    for (arrivi.GoTop(); !arrivi.Eof(); arrivi.Skip())
      if (arrivi.Text("PETTORALE") == "2") {
        ASSERT_TRUE(arrivi.Delete().ok());
      }
  }
  EXPECT_EQ(mine.Type("2").outcome, Outcome::kRecorded);
}

TEST_F(FinishLineTest, TheRaceLockHeldElsewhereStopsTheEntry) {
  archive.SetLockRetry(1, 30);
  Station s(archive, f, 5);
  Archive otherArchive;
  RaceJournal other(otherArchive, f.Journals(), 5);
  ASSERT_TRUE(other.Lock().ok());
  const NextArrivalNumbers numbers = s.next;
  FinishLine::Result r = s.Type("1");
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_TRUE(r.status.IsLockConflict()) << r.status.message();
  EXPECT_EQ(s.next, numbers);
  EXPECT_TRUE(f.Arrivals(5).empty());
  // Another race is not held.
  RaceJournal six(archive, f.Journals(), 6);
  EXPECT_TRUE(six.Lock().ok());
  other.Unlock();
  EXPECT_EQ(s.Type("1").outcome, Outcome::kRecorded);
}

TEST_F(FinishLineTest, ScoresToChangeAfterTheRaceOrThePlacesChanged) {
  Station s(archive, f, 5);
  for (const char* bib : {"1", "2", "3", "5"}) ASSERT_EQ(s.Type(bib).outcome, Outcome::kRecorded);
  EXPECT_TRUE(ScoresToChange(s.gare, s.arrivi).empty());
  {
    Dataset gare(archive, f.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open().ok());
    ASSERT_TRUE(gare.Replace({{"PUNTI_AU", Value(50)}}).ok());
  }
  s.gare.Skip(0);  // the race record as it is now
  const std::vector<ArrivalRecord> changed = ScoresToChange(s.gare, s.arrivi);
  ASSERT_EQ(changed.size(), 2u) << "the paid men; the woman and the unpaid man keep theirs";
  EXPECT_EQ(changed[0].pettorale, "1");
  EXPECT_EQ(changed[0].punteggio, 52);
  EXPECT_EQ(changed[1].pettorale, "5");
  EXPECT_EQ(changed[1].punteggio, 56);
}

// The recomputation the entry window runs (its button, every closing):
// nothing to change takes no lock and writes nothing; otherwise the lock is
// held only while the changed scores are journalled and written, in one
// batch with one flush of the table, and only they are written.
TEST_F(FinishLineTest, RescoreWritesOnlyTheChangedScoresOnceUnderTheLock) {
  SelectiveEnv env;
  Archive a(&env, &clock);
  Station s(a, f, 5);
  for (const char* bib : {"1", "2", "3", "4", "5", "6", "7"}) ASSERT_EQ(s.Type(bib).outcome, Outcome::kRecorded);
  const std::string table = test::ReadFile(f.Table("Arrivi"));
  const std::string journal = test::ReadFile(f.Journals() + "/Gara_5.csv");

  env.log.clear();
  RescoreResult r;
  ASSERT_TRUE(RescoreRace(s.gare, s.arrivi, s.journal, &r).ok());
  EXPECT_EQ(r.rewritten, 0);
  EXPECT_EQ(r.next, (NextArrivalNumbers{8, 4, 3}));
  for (const std::string& l : env.log) {
    EXPECT_EQ(l.find("lock"), std::string::npos) << l;
    EXPECT_EQ(l.find("write"), std::string::npos) << l;
  }
  EXPECT_EQ(test::ReadFile(f.Table("Arrivi")), table);
  EXPECT_EQ(test::ReadFile(f.Journals() + "/Gara_5.csv"), journal);

  // The men's base points change: the three paid men get new scores, no one else.
  {
    Dataset gare(archive, f.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open().ok());
    ASSERT_TRUE(gare.Replace({{"PUNTI_AU", Value(50)}}).ok());
  }
  s.gare.Skip(0);
  env.log.clear();
  ASSERT_TRUE(RescoreRace(s.gare, s.arrivi, s.journal, &r).ok());
  EXPECT_EQ(r.rewritten, 3);
  std::vector<std::string> table_, journal_;
  bool held = false;
  int locks = 0;
  for (const std::string& l : env.log) {
    if (l == "lock Giornale.lck") held = true, ++locks;
    if (l == "unlock Giornale.lck") held = false;
    if (l.find("Arrivi.Dbf") != std::string::npos) {
      EXPECT_TRUE(held) << l << ": written outside the race's lock";
      table_.push_back(l);
    }
    if (l.find("Gara_5.csv") != std::string::npos) journal_.push_back(l);
  }
  EXPECT_EQ(locks, 1);
  EXPECT_EQ(table_, (std::vector<std::string>{"write Arrivi.Dbf", "write Arrivi.Dbf", "write Arrivi.Dbf", "sync Arrivi.Dbf"}));
  EXPECT_EQ(journal_, (std::vector<std::string>{"write Gara_5.csv", "sync Gara_5.csv"}));
  const std::vector<ArrivalRecord> stored = f.Arrivals(5);
  ASSERT_EQ(stored.size(), 7u);
  const RaceScoring scoring = RaceScoring::FromRecord(s.gare);
  for (const ArrivalRecord& x : stored)
    EXPECT_EQ(x.punteggio, CalcolaPunteggio(scoring, x.ordArrU, x.ordArrD, x.sesso, x.categoria, x.iscritto)) << x.pettorale;
  JournalContents c;
  ASSERT_TRUE(s.journal.Read(&c).ok());
  ASSERT_GE(c.lines.size(), 3u);
  for (size_t i = c.lines.size() - 3; i < c.lines.size(); ++i) {
    EXPECT_EQ(c.lines[i].action, JournalAction::kPunteggio);
    EXPECT_EQ(c.lines[i].record.sesso, "M");
  }

  // A score that cannot be written (a record another workstation holds)
  // stores none, and the journal keeps no line for it.
  {
    Dataset gare(archive, f.Table("ElencoGare"));
    ASSERT_TRUE(gare.Open().ok());
    ASSERT_TRUE(gare.Replace({{"PUNTI_AU", Value(60)}}).ok());
  }
  s.gare.Skip(0);
  a.SetLockRetry(1, 20);
  Archive other;
  Dataset elsewhere(other, f.Table("Arrivi"));
  ASSERT_TRUE(elsewhere.Open().ok());
  ASSERT_TRUE(elsewhere.table()->LockRecord(5).ok());
  const std::string before = test::ReadFile(f.Table("Arrivi"));
  const std::string journalBefore = test::ReadFile(f.Journals() + "/Gara_5.csv");
  EXPECT_TRUE(RescoreRace(s.gare, s.arrivi, s.journal, &r).IsLockConflict());
  EXPECT_EQ(r.rewritten, 0);
  EXPECT_EQ(test::ReadFile(f.Table("Arrivi")), before);
  EXPECT_EQ(test::ReadFile(f.Journals() + "/Gara_5.csv"), journalBefore);
  EXPECT_FALSE(s.journal.locked());
}


namespace pending_tests {

using cm::test::ReadFile;

// Every live arrival of race 5 in overall order, with the athlete's
// identifier and every field the finish line writes.
std::vector<ArrivalRecord> Race5(FinishFolder& f) { return f.Arrivals(5); }

std::vector<PendingLine> OpenEntries(Station& s) {
  PendingContents c;
  EXPECT_TRUE(ReadPending(s.journal, &c).ok());
  EXPECT_EQ(c.unreadable, 0);
  return OpenPending(c.lines, 5);
}

// A bib nobody holds, typed among known ones, keeps its place; resolved
// later (by this station or after a restart), the race is exactly the race
// recorded with the runner's bib known at the finish: numbers of the sexes,
// the arrivals after it moved one down, every score.
TEST_F(FinishLineTest, AnEntryResolvedLaterGivesTheRaceOfTheBibKnown) {
  struct Case {
    const char* what;
    const char* sesso;
    const char* categoria;
    bool registered, paid;
    int at;  // the position in the typing order of the unknown runner
    bool afterRestart;
  } cases[] = {
      {"a paid man between the first woman and an unpaid man", "M", "40", true, true, 2, false},
      {"a paid woman first of all", "F", "45", true, true, 0, true},
      {"an unpaid man in the middle", "M", "50", true, false, 4, false},
      {"an unregistered woman", "F", "", false, false, 3, true},
      {"a paid man last", "M", "", true, true, 6, false},
      {"a paid woman between two women", "F", "35", true, true, 5, true},
  };
  const std::vector<std::string> known = {"1", "2", "3", "5", "6", "7"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same runners, twice: with bib 80 known, and with bib 80 unknown.
    FinishFolder withBib, without;
    for (FinishFolder* g : {&withBib, &without}) {
      g->AddRace(5, "Corri al Lago");
      g->AddAthlete(1, "Rossi Mario", "M", "40", "1");
      g->AddAthlete(2, "Bianchi Anna", "F", "35", "2");
      g->AddAthlete(3, "Verdi Luca", "M", "50", "3");
      g->AddAthlete(5, "Gialli Marco", "M", "70", "5");
      g->AddAthlete(6, "Russo Sara", "F", "", "6");
      g->AddAthlete(7, "Esposito Luigi", "M", "45", "7");
      g->AddAthlete(8, "Moretti Dario", c.sesso, c.categoria, g == &withBib ? "80" : "");
      g->Register(101, 5, 1, true);
      g->Register(102, 5, 2, true);
      g->Register(103, 5, 3, false);
      g->Register(105, 5, 5, true);
      g->Register(106, 5, 6, true);
      g->Register(107, 5, 7, true);
      if (c.registered) g->Register(108, 5, 8, c.paid);
    }
    std::vector<std::string> order = known;
    order.insert(order.begin() + c.at, "80");
    long long place = 0;
    {
      Station a(archive, withBib, 5);
      for (const auto& bib : order) ASSERT_EQ(a.Type(bib).outcome, Outcome::kRecorded) << bib;
    }
    NextArrivalNumbers nextAfterAll;
    {
      Station b(archive, without, 5);
      for (const auto& bib : order) {
        FinishLine::Result r = b.Type(bib);
        if (bib == "80") {
          ASSERT_EQ(r.outcome, Outcome::kPending);
          place = r.pending.ordArrivo;
          EXPECT_EQ(place, c.at + 1) << "the entry keeps its place";
          EXPECT_EQ(r.pending.pettorale, "80");
          EXPECT_EQ(r.pending.oraEnd, "10:00:00");
        } else {
          ASSERT_EQ(r.outcome, Outcome::kRecorded) << bib;
        }
      }
      EXPECT_EQ(Race5(without).size(), known.size()) << "no arrival without an athlete";
      nextAfterAll = b.next;
    }
    Station b(archive, without, 5);
    EXPECT_EQ(b.next.overall, nextAfterAll.overall) << "the place stays taken after a restart";
    ASSERT_EQ(OpenEntries(b).size(), 1u);
    FinishLine::Result r = b.line->Resolve(place, 8);
    ASSERT_EQ(r.outcome, Outcome::kRecorded) << r.status.message();
    EXPECT_TRUE(OpenEntries(b).empty());
    EXPECT_EQ(r.record.pettorale, "80") << "the athlete has no bib: the one typed";
    EXPECT_EQ(r.record.oraEnd, "10:00:00");

    // The stored race is the race with the bib known, field for field.
    EXPECT_EQ(Race5(without), Race5(withBib));
    // And the journal's last word on every arrival is what the table holds.
    JournalContents journal;
    ASSERT_TRUE(b.journal.Read(&journal).ok());
    std::vector<ArrivalRecord> replayed;
    for (const JournalArrival& j : ReplayJournal(journal.lines, 5)) replayed.push_back(j.record);
    std::sort(replayed.begin(), replayed.end(),
              [](const ArrivalRecord& x, const ArrivalRecord& y) { return x.ordArrivo < y.ordArrivo; });
    EXPECT_EQ(replayed, Race5(withBib));
    // The station numbers on as the one that knew the bib does.
    Station a(archive, withBib, 5);
    EXPECT_EQ(b.line->NextNumbers(), a.next);
  }
}

TEST_F(FinishLineTest, EntriesToBeAssignedSurviveARestartAndCanBeDropped) {
  {
    Station s(archive, f, 5);
    ASSERT_EQ(s.Type("1").outcome, Outcome::kRecorded);
    FinishLine::Result r = s.Type("99", "10:05:00");
    ASSERT_EQ(r.outcome, Outcome::kPending);
    EXPECT_EQ(r.next, (NextArrivalNumbers{3, 2, 1})) << "only the overall number moves on";
    ASSERT_EQ(s.Type("2").record.ordArrivo, 3);
    const NextArrivalNumbers before = s.next;
    EXPECT_EQ(s.Type("99").outcome, Outcome::kAlreadyIn) << "the same text while its entry is open";
    EXPECT_EQ(s.next, before);
  }
  Station s(archive, f, 5);
  EXPECT_EQ(s.next, (NextArrivalNumbers{4, 2, 2}));
  std::vector<PendingLine> open = OpenEntries(s);
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0].ordArrivo, 2);
  EXPECT_EQ(open[0].pettorale, "99");
  EXPECT_EQ(open[0].oraStart, "09:30:00");
  EXPECT_EQ(open[0].oraEnd, "10:05:00");
  EXPECT_EQ(open[0].data, "17-05-2026");

  EXPECT_TRUE(s.line->Drop(2).ok());
  EXPECT_TRUE(OpenEntries(s).empty());
  EXPECT_TRUE(s.line->Drop(2).IsNotFound()) << "dropped once";
  Station again(archive, f, 5);
  EXPECT_EQ(again.next.overall, 4) << "a dropped place is not given again";
  // Dropped, the text can be typed again: a new entry at the next place.
  FinishLine::Result r = again.Type("99");
  ASSERT_EQ(r.outcome, Outcome::kPending);
  EXPECT_EQ(r.pending.ordArrivo, 4);
}

TEST_F(FinishLineTest, AResolutionThatCannotBeStoresNothing) {
  Station s(archive, f, 5);
  ASSERT_EQ(s.Type("1").outcome, Outcome::kRecorded);
  ASSERT_EQ(s.Type("99").outcome, Outcome::kPending);
  ASSERT_EQ(s.Type("7").outcome, Outcome::kRecorded);
  const std::vector<ArrivalRecord> before = Race5(f);
  struct Case {
    const char* what;
    long long place, idAtleta;
    Outcome outcome;
  } cases[] = {
      {"no entry at that place", 3, 5, Outcome::kNotAssigned},
      {"no such athlete", 2, 999, Outcome::kNotAssigned},
      {"the athlete already arrived", 2, 7, Outcome::kAlreadyIn},
  };
  for (const Case& c : cases) {
    FinishLine::Result r = s.line->Resolve(c.place, c.idAtleta);
    EXPECT_EQ(r.outcome, c.outcome) << c.what;
    EXPECT_EQ(Race5(f), before) << c.what;
    EXPECT_EQ(OpenEntries(s).size(), 1u) << c.what;
  }

  // A table write that fails takes back the moved arrivals and the files' lines.
  SelectiveEnv env;
  Archive failing(&env, &clock);
  failing.SetLockRetry(1, 20);
  Station t(failing, f, 5);
  const std::string journal = ReadFile(f.Journals() + "/Gara_5.csv");
  const std::string entries = ReadFile(f.Journals() + "/DaAssegnare_5.csv");
  env.fail = {"Arrivi.Dbf"};
  FinishLine::Result r = t.line->Resolve(2, 5);
  EXPECT_EQ(r.outcome, Outcome::kFailed);
  EXPECT_EQ(Race5(f), before);
  EXPECT_EQ(ReadFile(f.Journals() + "/Gara_5.csv"), journal);
  EXPECT_EQ(ReadFile(f.Journals() + "/DaAssegnare_5.csv"), entries);
  // The entries' file refusing the write stops it before the table too.
  env.fail = {"DaAssegnare_5.csv"};
  EXPECT_EQ(t.line->Resolve(2, 5).outcome, Outcome::kFailed);
  EXPECT_EQ(Race5(f), before);
  EXPECT_EQ(ReadFile(f.Journals() + "/Gara_5.csv"), journal);
  EXPECT_EQ(t.Type("98").outcome, Outcome::kFailed) << "no entry kept without its line on the disk";
  env.fail.clear();
  r = t.line->Resolve(2, 5);
  ASSERT_EQ(r.outcome, Outcome::kRecorded) << r.status.message();
  EXPECT_EQ(r.record.ordArrU, 2);
  ASSERT_EQ(r.shifted.size(), 1u);
  EXPECT_EQ(r.shifted[0].nomeAtlet, "Esposito Luigi");
  EXPECT_EQ(r.shifted[0].ordArrU, 3);
  EXPECT_EQ(r.shifted[0].punteggio, 100 - 3 + 3);
}

// Another station numbering the same race hears of a resolution that moved
// the men's positions, and gives no position twice.
TEST_F(FinishLineTest, AResolutionElsewhereMovesTheOtherStationsNumbers) {
  Archive otherArchive{Env::Default(), &clock};
  Station mine(archive, f, 5);
  Station other(otherArchive, f, 5);
  ASSERT_EQ(mine.Type("1").outcome, Outcome::kRecorded);   // man 1
  ASSERT_EQ(mine.Type("99").outcome, Outcome::kPending);   // place 2
  ASSERT_EQ(mine.Type("5").outcome, Outcome::kRecorded);   // man 2
  ASSERT_EQ(other.line->Resolve(2, 7).outcome, Outcome::kRecorded);  // Esposito: man 2, Gialli moves to 3
  FinishLine::Result r = mine.Type("6");  // woman 1
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  r = mine.Type("4");  // not registered: no men's place
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  f.AddAthlete(9, "Fontana Ivo", "M", "40", "9");
  f.Register(110, 5, 9, true);
  r = mine.Type("9");
  ASSERT_EQ(r.outcome, Outcome::kRecorded);
  EXPECT_EQ(r.record.ordArrU, 4) << "after the three men the table holds now";
}

TEST(PendingFile, LinesReadBackAsWrittenAndALineCutShortIsNone) {
  PendingLine l;
  l.data = "17-05-2026";
  l.ora = "10:11:12";
  l.action = PendingAction::kAssegnato;
  l.idGara = 5;
  l.ordArrivo = 12;
  l.pettorale = "=1+2";  // no spreadsheet formula
  l.bracciale = "a;\"b\"";
  l.oraStart = "09:30:00";
  l.oraEnd = "10:00:00";
  l.idAtleta = 8;
  const std::string bytes = "\xEF\xBB\xBF" + PendingHeader() + "\r\n" + FormatPendingLine(l) + "\r\n";
  EXPECT_NE(FormatPendingLine(l).find("'=1+2"), std::string::npos);
  PendingContents c = ParsePending(bytes);
  ASSERT_EQ(c.lines.size(), 1u);
  EXPECT_EQ(c.lines[0], l);
  EXPECT_EQ(c.unreadable, 0);
  c = ParsePending(bytes + FormatPendingLine(l).substr(0, 20));
  EXPECT_EQ(c.lines.size(), 1u) << "a last line without its end was never written";
  c = ParsePending(bytes + "scritto a mano\r\n");
  EXPECT_EQ(c.unreadable, 1);
  // The last line of a place wins; other races are left out.
  PendingLine open = l;
  open.action = PendingAction::kDaAssegnare;
  PendingLine other = open;
  other.idGara = 6;
  other.ordArrivo = 30;
  EXPECT_EQ(OpenPending({open, l}, 5).size(), 0u);
  EXPECT_EQ(OpenPending({l, open}, 5).size(), 1u);
  EXPECT_EQ(HighestPendingPlace({open, other}, 5), 12);
  EXPECT_EQ(HighestPendingPlace({other}, 5), 0);
}

}  // namespace pending_tests

}  // namespace
}  // namespace cm
