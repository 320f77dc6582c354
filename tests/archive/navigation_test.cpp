// Golden navigation traces: the record number (0 = EOF) and the result of
// each step over orders, scopes, filters, seeks and deleted records.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <random>

#include "archive/archive.h"
#include "archive/dataset.h"
#include "testutil.h"

namespace cm {
namespace {

using test::TempDir;

struct Row {
  const char* name;
  int group;
  const char* sex;
  const char* bib;
  bool deleted;
};

// recno:           1        2         3          4         5         6         7
const Row kRows[] = {{"ROSSI", 2, "M", "12", false},  {"BIANCHI", 1, "F", "123", false},
                     {"VERDI", 2, "F", "7", true},    {"NERI", 1, "M", "07", false},
                     {"ANTONI", 3, "M", "", false},   {"BIANCHI", 2, "M", "5", false},
                     {"ZETA", 1, "F", "99", false}};

class NavigationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(archive.CreateTable(path, {{"NOME", 'C', 20, 0},
                                           {"ID_GRUPPO", 'N', 5, 0},
                                           {"SESSO", 'C', 1, 0},
                                           {"PETTORALE", 'C', 5, 0},
                                           {"DATA", 'D', 8, 0},
                                           {"OK", 'L', 1, 0}})
                    .ok());
    Dataset w(archive, path);
    ASSERT_TRUE(w.Open().ok());
    int i = 0;
    for (const auto& r : kRows) {
      ASSERT_TRUE(w.Append().ok());
      ASSERT_TRUE(w.Set("NOME", Value(r.name)).ok());
      ASSERT_TRUE(w.Set("ID_GRUPPO", Value(r.group)).ok());
      ASSERT_TRUE(w.Set("SESSO", Value(r.sex)).ok());
      ASSERT_TRUE(w.Set("PETTORALE", Value(r.bib)).ok());
      ASSERT_TRUE(w.Set("DATA", Value(Date{2026, 5, 15 + i})).ok());  // 15..21 May
      ASSERT_TRUE(w.Set("OK", Value(i % 2 == 0)).ok());
      ASSERT_TRUE(w.Post().ok());
      if (r.deleted) {
        ASSERT_TRUE(w.Delete().ok());
      }
      ++i;
    }
  }

  struct Step {
    const char* what;
    std::function<bool(Dataset&)> op;
    uint32_t recno;
    bool result = true;
  };

  void Trace(Dataset& ds, const std::vector<Step>& steps) {
    for (const auto& s : steps) {
      bool r = s.op(ds);
      EXPECT_EQ(ds.RecNo(), s.recno) << s.what;
      EXPECT_EQ(r, s.result) << s.what;
    }
  }

  static std::function<bool(Dataset&)> Top() { return [](Dataset& d) { d.GoTop(); return !d.Eof(); }; }
  static std::function<bool(Dataset&)> Bottom() { return [](Dataset& d) { d.GoBottom(); return !d.Eof(); }; }
  static std::function<bool(Dataset&)> Next(long n = 1) { return [n](Dataset& d) { d.Skip(n); return !d.Eof(); }; }
  static std::function<bool(Dataset&)> Seek(Value v) { return [v](Dataset& d) { return d.Seek(v); }; }
  static std::function<bool(Dataset&)> Order(int n) { return [n](Dataset& d) { return d.SetOrder(n).ok(); }; }
  static std::function<bool(Dataset&)> Scope(Value v) { return [v](Dataset& d) { return d.SetScope(v).ok(); }; }
  static std::function<bool(Dataset&)> Filter(std::string f) { return [f](Dataset& d) { return d.SetFilter(f).ok(); }; }

  FixedClock clock{Date{2026, 5, 18}};
  Archive archive{Env::Default(), &clock};
  TempDir dir;
  std::string path = dir / "Atleti.dbf";
};

TEST_F(NavigationTest, PhysicalOrderSkipsDeleted) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  Trace(ds, {{"top", Top(), 1},
             {"skip", Next(), 2},
             {"skip over deleted 3", Next(), 4},
             {"skip", Next(), 5},
             {"skip 2", Next(2), 7},
             {"skip past the end", Next(), 0, false},
             {"back from EOF", Next(-1), 7},
             {"bottom", Bottom(), 7},
             {"back 4", Next(-4), 2},
             {"back past the top stays", Next(-5), 1}});
  EXPECT_TRUE(ds.Bof());
  EXPECT_EQ(ds.Count(), 6u);
}

TEST_F(NavigationTest, OrdersScopesAndSeeks) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"},
                       {"ID_GRUPPO", "STR(ID_GRUPPO)+SESSO+NOME"},
                       {"PETTORALE", "PETTORALE"},
                       {"GRP", "ID_GRUPPO"},
                       {"NOMED", "NOME", true}},
                      1)
                  .ok());
  Trace(ds, {
                // By name: ANTONI 5, BIANCHI 2, BIANCHI 6, NERI 4, ROSSI 1, ZETA 7 (VERDI deleted).
                {"top by name", Top(), 5},
                {"equal names keep record order", Next(), 2},
                {"skip", Next(), 6},
                {"skip", Next(), 4},
                {"seek a name", Seek(Value("ROSSI")), 1},
                {"seek a missing name stays", Seek(Value("MARRONI")), 1, false},
                {"seek a deleted record's name fails", Seek(Value("VERDI")), 1, false},
                {"seek a prefix finds the first", Seek(Value("BIAN")), 2},
                // Group+sex+name: 1F BIANCHI 2, 1F ZETA 7, 1M NERI 4, 2M BIANCHI 6, 2M ROSSI 1, 3M ANTONI 5.
                {"order 2", Order(2), 2},
                {"top", Top(), 2},
                {"scope to group 2 by STR()", Scope(Value(2)), 6},
                {"skip in scope", Next(), 1},
                {"past the scope", Next(), 0, false},
                {"scope with text key", Scope(Value("    1M")), 4},
                {"scope to a missing group", Scope(Value(9)), 0, true},
                {"clear scope", [](Dataset& d) { d.ClearScope(); return true; }, 2},
                // Bibs compare as text: "07" is not "7", "12" is not "123".
                {"order 3", Order(3), 2},
                {"exact bib 12", Seek(Value("12   ")), 1},
                {"exact bib 123", Seek(Value("123  ")), 2},
                {"bib 07", Seek(Value("07   ")), 4},
                {"bib 7 belongs to a deleted record", Seek(Value("7    ")), 4, false},
                // A numeric key sorts by value, and seeks by number.
                {"order 4", Order(4), 4},
                {"top by group", Top(), 2},
                {"seek group 3", Seek(Value(3)), 5},
                {"seek group given as text", Seek(Value("2")), 1},
                {"scope group 1", Scope(Value(1)), 2},
                {"bottom in scope", Bottom(), 7},
                {"clear", [](Dataset& d) { d.ClearScope(); return true; }, 2},
                // Descending: equal keys in reverse record order.
                {"order 5", Order(5), 2},
                {"top descending", Top(), 7},
                {"skip", Next(), 1},
                {"skip", Next(), 4},
                {"skip", Next(), 6},
                {"later BIANCHI first", Next(), 2},
            });
  EXPECT_FALSE(ds.SetOrder(9).ok());
}

TEST_F(NavigationTest, FiltersAndCounts) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  Trace(ds, {
                {"men", Filter("SESSO = 'M'"), 5},
                {"skip", Next(), 6},
                {"seek a woman is hidden", Seek(Value("ZETA")), 6, false},
                {"trailing blanks ignored", Filter("NOME = 'ROSSI   '"), 1},
                {"but otherwise exact", Filter("NOME = 'ROSS'"), 0},
                {"and", Filter("SESSO = 'M' .AND. ID_GRUPPO = 2"), 6},
                {"or, lower case", Filter("ID_GRUPPO = 3 .or. ID_GRUPPO = 1"), 5},
                {"logical", Filter("OK = .T."), 5},
                {"today or later", Filter("DATA > DATE() .OR. DATA = DATE()"), 5},
                {"dates before today", Filter("DATA < DATE()"), 2},
                {"no filter", Filter(""), 5},
                {"unknown field refused, filter kept", Filter("NOPE = 1"), 5, false},
                {"type mismatch refused", Filter("SESSO = 1"), 5, false},
                {"syntax error refused", Filter("SESSO = 'M"), 5, false},
            });
  struct Case {
    const char* filter;
    uint32_t count;
  } cases[] = {{"", 6},
               {"SESSO = 'M'", 4},
               {"SESSO = 'F'", 2},  // VERDI is F but deleted
               {"PETTORALE = '12'", 1},
               {"PETTORALE = '7'", 0},
               {"PETTORALE <> ''", 5},
               {"ID_GRUPPO >= 2", 3},
               {"DATA > DATE() .or. DATA = DATE()", 4},
               {".NOT. OK", 3},
               {"(ID_GRUPPO = 1 .OR. ID_GRUPPO = 3) .AND. SESSO = 'M'", 2},
               {"ID_GRUPPO=3.OR.ID_GRUPPO=1.AND.SESSO='M'", 2},  // .AND. binds tighter; no blanks needed
               {"ID_GRUPPO=1.AND..NOT.OK=.T.", 2},
               {".NOT. ID_GRUPPO = 1 .AND. SESSO = 'F'", 0}};
  for (const auto& c : cases) {
    ASSERT_TRUE(ds.SetFilter(c.filter).ok()) << c.filter;
    EXPECT_EQ(ds.Count(), c.count) << c.filter;
    EXPECT_EQ(ds.VisibleRecords().size(), c.count) << c.filter;
  }
  // Scoped count honours the filter too.
  ASSERT_TRUE(ds.SetFilter("SESSO = 'M'").ok());
  ASSERT_TRUE(ds.AddTag({"GRP", "ID_GRUPPO"}).ok());
  ASSERT_TRUE(ds.SetScope(Value(2)).ok());
  EXPECT_EQ(ds.Count(), 2u);
}

TEST_F(NavigationTest, FilterRowNodes) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  using M = Expr::Match;
  struct Case {
    std::shared_ptr<const Expr> e;
    uint32_t count;
  } cases[] = {
      {Expr::TextMatch("NOME", M::kBegins, "bian"), 2},
      {Expr::TextMatch("nome", M::kEnds, "HI"), 2},
      {Expr::TextMatch("NOME", M::kContains, "o"), 2},  // ROSSI, ANTONI
      {Expr::TextMatch("NOME", M::kContains, "'; DROP"), 0},
      {Expr::Compare("ID_GRUPPO", Expr::Op::kLe, Value(1)), 3},
      {Expr::Compare("DATA", Expr::Op::kEq, Value(Date{2026, 5, 16})), 1},
      {Expr::Compare("OK", Expr::Op::kEq, Value(false)), 3},
      {Expr::And(Expr::Compare("SESSO", Expr::Op::kEq, Value("M")), Expr::TextMatch("NOME", M::kBegins, "b")), 1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(ds.SetFilter(c.e).ok()) << c.e->ToString();
    EXPECT_EQ(ds.Count(), c.count) << c.e->ToString();
  }
  EXPECT_FALSE(ds.SetFilter(Expr::TextMatch("ID_GRUPPO", M::kBegins, "1")).ok());
  EXPECT_FALSE(ds.SetFilter(Expr::Compare("DATA", Expr::Op::kEq, Value("18-05-2026"))).ok());
}

TEST_F(NavigationTest, WritesReachEveryViewsOrders) {
  Dataset a(archive, path), b(archive, path);
  ASSERT_TRUE(a.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(b.Open({{"GRP", "STR(ID_GRUPPO)+NOME"}}).ok());
  ASSERT_TRUE(a.Seek(Value("ZETA")));
  ASSERT_TRUE(a.Replace({{"NOME", Value("AARON")}, {"ID_GRUPPO", Value(9)}}).ok());
  a.GoTop();
  EXPECT_EQ(a.RecNo(), 7u);  // AARON now first by name
  b.GoBottom();
  EXPECT_EQ(b.RecNo(), 7u);  // group 9 last in the other view
  EXPECT_EQ(b.Text("NOME"), "AARON");
  // A new record appears in both.
  ASSERT_TRUE(b.Append().ok());
  ASSERT_TRUE(b.Set("NOME", Value("AAA")).ok());
  ASSERT_TRUE(b.Set("ID_GRUPPO", Value(0)).ok());
  ASSERT_TRUE(b.Post().ok());
  EXPECT_EQ(b.RecNo(), 8u);
  a.GoTop();
  EXPECT_EQ(a.RecNo(), 8u);
  b.GoTop();
  EXPECT_EQ(b.RecNo(), 8u);
  // A deletion hides the record from both and moves on in the deleting view.
  ASSERT_TRUE(a.Delete().ok());
  EXPECT_EQ(a.RecNo(), 7u);
  b.GoTop();
  EXPECT_EQ(b.RecNo(), 2u);
  EXPECT_EQ(a.Count(), 6u);
}

// Views that ask for the same key share one index under their own tag
// names: what one view writes, every view finds in its place, also after
// the view that built the index has closed and when another opens then.
TEST_F(NavigationTest, ViewsWithTheSameKeyShareOneIndexKeptCurrentByAll) {
  auto names = [](Dataset& d) {
    std::vector<std::string> out;
    for (d.GoTop(); !d.Eof(); d.Skip()) out.push_back(d.Text("NOME") + std::to_string(d.RecNo()));
    return out;
  };
  auto first = std::make_unique<Dataset>(archive, path);
  Dataset second(archive, path), backwards(archive, path);
  ASSERT_TRUE(first->Open({{"PER_NOME", "NOME+SESSO"}}).ok());
  ASSERT_TRUE(second.Open({{"ALTRO", "NOME+SESSO"}, {"GRP", "STR(ID_GRUPPO)"}}, 1).ok());
  ASSERT_TRUE(backwards.Open({{"INDIETRO", "NOME+SESSO", true}}).ok());
  EXPECT_EQ(second.OrderName(), "ALTRO");
  const std::vector<std::string> start = {"ANTONI5", "BIANCHI2", "BIANCHI6", "NERI4", "ROSSI1", "ZETA7"};
  EXPECT_EQ(names(*first), start);
  EXPECT_EQ(names(second), start);
  // A key changed through one view, a record appended through the other.
  ASSERT_TRUE(first->Seek(Value("ZETA")));
  ASSERT_TRUE(first->Replace({{"NOME", Value("AARON")}}).ok());
  ASSERT_TRUE(second.Append().ok());
  ASSERT_TRUE(second.Set("NOME", Value("MORO")).ok());
  ASSERT_TRUE(second.Post().ok());
  const std::vector<std::string> after = {"AARON7", "ANTONI5", "BIANCHI2", "BIANCHI6", "MORO8", "NERI4", "ROSSI1"};
  EXPECT_EQ(names(*first), after);
  EXPECT_EQ(names(second), after);
  std::vector<std::string> reversed(after.rbegin(), after.rend());
  EXPECT_EQ(names(backwards), reversed);
  // The view that built the index goes; the index lives on with the other,
  // which keeps it current, and a view opened now takes it as it stands.
  first.reset();
  ASSERT_TRUE(second.Seek(Value("ROSSI")));
  ASSERT_TRUE(second.Delete().ok());
  Dataset late(archive, path);
  ASSERT_TRUE(late.Open({{"TARDI", "NOME+SESSO"}}).ok());
  const std::vector<std::string> last = {"AARON7", "ANTONI5", "BIANCHI2", "BIANCHI6", "MORO8", "NERI4"};
  EXPECT_EQ(names(late), last);
  EXPECT_EQ(names(second), last);
  ASSERT_TRUE(late.SetOrder("TARDI").ok());
  EXPECT_TRUE(late.Seek(Value("MORO")));
  EXPECT_EQ(late.RecNo(), 8u);
}

// Views opened together: each as Open would leave it, the orders over one
// key shared; one view that cannot open leaves every view of the list closed.
TEST_F(NavigationTest, ViewsOpenedTogetherShareTheirOrdersOrAllStayClosed) {
  Dataset byName(archive, path), alsoByName(archive, path), byGroup(archive, path);
  ASSERT_TRUE(Dataset::OpenTogether({{&byName, {{"N", "NOME"}}},
                                     {&alsoByName, {{"G", "STR(ID_GRUPPO)"}, {"N2", "NOME"}}, 2},
                                     {&byGroup, {{"G", "STR(ID_GRUPPO)+NOME"}}}})
                  .ok());
  EXPECT_EQ(byName.RecNo(), 5u);  // ANTONI, each at its first record
  EXPECT_EQ(alsoByName.OrderName(), "N2");
  EXPECT_EQ(alsoByName.RecNo(), 5u);
  EXPECT_EQ(byGroup.RecNo(), 2u);  // group 1, BIANCHI
  ASSERT_TRUE(byName.Seek(Value("ZETA")));
  ASSERT_TRUE(byName.Replace({{"NOME", Value("AARON")}}).ok());
  alsoByName.GoTop();
  EXPECT_EQ(alsoByName.RecNo(), 7u);
  byGroup.GoTop();
  EXPECT_EQ(byGroup.RecNo(), 7u);  // group 1, AARON
  Dataset a(archive, path), b(archive, path);
  const Status st = Dataset::OpenTogether({{&a, {{"N", "NOME"}}}, {&b, {{"X", "CAMPO_CHE_NON_CE"}}}});
  EXPECT_FALSE(st.ok());
  EXPECT_FALSE(a.IsOpen());
  EXPECT_FALSE(b.IsOpen());
}

TEST_F(NavigationTest, AppendWithReuseTakesTheBlankedDeletedRecord) {
  Dataset ds(archive, path, OpenMode::kStandard, /*reuse=*/true);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  // Record 3 was deleted without blanking: its key (VERDI) does not sort
  // first, so a new record goes to the end.
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("NUOVO")).ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.RecNo(), 8u);
  // Deleting in +reuse blanks the record: its empty key sorts first, and the
  // next append stores into it; the file does not grow.
  ASSERT_TRUE(ds.Seek(Value("NERI")));
  ASSERT_TRUE(ds.Delete().ok());
  EXPECT_EQ(ds.RecNo(), 8u);  // moved on to the next by name: NUOVO
  auto size = std::filesystem::file_size(path);
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("RIUSO")).ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.RecNo(), 4u);
  EXPECT_FALSE(ds.IsDeleted());
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_EQ(ds.Count(), 7u);

  // In physical order only a deleted first record of the file is reused.
  Dataset phys(archive, path, OpenMode::kStandard, true);
  ASSERT_TRUE(phys.Open().ok());
  phys.GoTop();
  ASSERT_TRUE(phys.Delete().ok());  // record 1, blanked
  ASSERT_TRUE(phys.Append().ok());
  ASSERT_TRUE(phys.Set("NOME", Value("PRIMO")).ok());
  ASSERT_TRUE(phys.Post().ok());
  EXPECT_EQ(phys.RecNo(), 1u);
  ASSERT_TRUE(phys.GoTo(2).ok());
  ASSERT_TRUE(phys.Delete().ok());  // record 2, not first: a new record is added
  ASSERT_TRUE(phys.Append().ok());
  ASSERT_TRUE(phys.Post().ok());
  EXPECT_EQ(phys.RecNo(), 9u);
  // A filter the blank record fails stops its reuse.
  ASSERT_TRUE(phys.GoTo(1).ok());
  ASSERT_TRUE(phys.Delete().ok());
  ASSERT_TRUE(phys.SetFilter("SESSO = 'M'").ok());
  ASSERT_TRUE(phys.Append().ok());
  ASSERT_TRUE(phys.Set("SESSO", Value("M")).ok());
  ASSERT_TRUE(phys.Post().ok());
  EXPECT_EQ(phys.RecNo(), 10u);
}

TEST_F(NavigationTest, EditBufferSaveAndCancel) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(ds.Seek(Value("ROSSI")));
  ASSERT_TRUE(ds.Edit().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("ROSSINI")).ok());
  EXPECT_EQ(ds.Text("NOME"), "ROSSINI");  // the buffer shows the change
  ds.Cancel();
  EXPECT_EQ(ds.Text("NOME"), "ROSSI");
  // Another view changes a field meanwhile; saving keeps that change.
  Dataset other(archive, path);
  ASSERT_TRUE(other.Open().ok());
  ASSERT_TRUE(other.GoTo(1).ok());
  ASSERT_TRUE(ds.Edit().ok());
  ASSERT_TRUE(other.Replace({{"PETTORALE", Value("555")}}).ok());
  ASSERT_TRUE(ds.Set("NOME", Value("ROSSINI")).ok());
  ASSERT_TRUE(ds.Post().ok());
  EXPECT_EQ(ds.RecNo(), 1u);
  EXPECT_EQ(ds.Text("PETTORALE"), "555");
  EXPECT_EQ(other.Text("NOME"), "ROSSINI");
  // A new record cancelled writes nothing.
  auto size = std::filesystem::file_size(path);
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("X")).ok());
  ds.Cancel();
  EXPECT_EQ(std::filesystem::file_size(path), size);
  EXPECT_FALSE(ds.Post().ok());
}

TEST_F(NavigationTest, PostStoresIntoTheRecordBeingEdited) {
  // Whatever moves the view while a record is being edited (a seek, a new
  // filter, a skip), saving stores the buffer into the record it was taken from.
  struct Case {
    const char* what;
    std::function<void(Dataset&)> move;
  } cases[] = {
      {"skip", [](Dataset& d) { d.Skip(); }},
      {"top", [](Dataset& d) { d.GoTop(); }},
      {"seek", [](Dataset& d) { (void)d.Seek(Value("ZETA")); }},
      {"filter", [](Dataset& d) { (void)d.SetFilter("SESSO = 'F'"); }},
      {"past the end", [](Dataset& d) { d.GoBottom(); d.Skip(); }},
  };
  int n = 0;
  for (const auto& c : cases) {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
    ASSERT_TRUE(ds.GoTo(4).ok());  // NERI
    ASSERT_TRUE(ds.Edit().ok());
    std::string pett = "E" + std::to_string(++n);
    ASSERT_TRUE(ds.Set("PETTORALE", Value(pett)).ok());
    c.move(ds);
    ASSERT_TRUE(ds.Post().ok()) << c.what;
    EXPECT_EQ(ds.RecNo(), 4u) << c.what;
    Dataset check(archive, path);
    ASSERT_TRUE(check.Open().ok());
    auto rows = check.Values({"NOME", "PETTORALE"});
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& r : rows)
      EXPECT_EQ(r[1].text() == pett, r[0].text() == "NERI") << c.what << ": " << r[0].text() << " " << r[1].text();
  }
}

TEST_F(NavigationTest, ChangesToARecordDeletedMeanwhileAreRefused) {
  // Another workstation deletes the record this one is changing: the change
  // is reported as not made, and the deleted record stays as it was.
  struct Case {
    const char* what;
    std::function<Status(Dataset&)> change;
  } cases[] = {
      {"edit buffer", [](Dataset& d) {
         CM_RETURN_IF_ERROR(d.Edit());
         CM_RETURN_IF_ERROR(d.Set("PETTORALE", Value("999")));
         return Status::OK();
       }},
      {"direct change", [](Dataset&) { return Status::OK(); }},
  };
  uint32_t recno = 4;
  for (const auto& c : cases) {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.GoTo(recno).ok());
    ASSERT_TRUE(c.change(ds).ok()) << c.what;
    {
      Archive other(Env::Default(), &clock);
      Dataset del(other, path);
      ASSERT_TRUE(del.Open().ok());
      ASSERT_TRUE(del.GoTo(recno).ok());
      ASSERT_TRUE(del.Delete().ok());
    }
    const std::string before = test::ReadFile(path);
    Status st = ds.state() == Dataset::State::kEdit ? ds.Post() : ds.Replace({{"PETTORALE", Value("999")}});
    EXPECT_TRUE(st.IsNotFound()) << c.what << ": " << st.message();
    EXPECT_EQ(test::ReadFile(path), before) << c.what;
    // The record lock was given back.
    ds.Cancel();
    EXPECT_TRUE(ds.table()->LockRecord(recno).ok()) << c.what;
    ds.table()->UnlockRecord(recno);
    ++recno;
  }
}

TEST_F(NavigationTest, ReplaceRecordsStoresEveryChangeOrNone) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"PETTORALE", "PETTORALE"}}).ok());
  ASSERT_TRUE(ds.GoTo(6).ok());
  auto bibs = [&] {
    std::vector<std::string> out;
    Dataset fresh(archive, path);
    EXPECT_TRUE(fresh.Open().ok());
    for (fresh.GoTop(); !fresh.Eof(); fresh.Skip()) out.push_back(fresh.Text("PETTORALE"));
    return out;
  };
  const std::vector<std::string> before = bibs();  // records 1, 2, 4, 5, 6, 7
  Archive other(Env::Default(), &clock);
  Dataset theirs(other, path);
  ASSERT_TRUE(theirs.Open().ok());
  using C = Dataset::RecordChange;
  const std::vector<C> batch = {C{1, {{"PETTORALE", Value("1")}}}, C{4, {{"PETTORALE", Value("4")}, {"OK", Value(true)}}},
                                C{6, {{"PETTORALE", Value("6")}}}};
  // Another workstation holds record 4: nothing is written, and every lock
  // taken is given back.
  ASSERT_TRUE(theirs.table()->LockRecord(4).ok());
  uint32_t failed = 0;
  EXPECT_TRUE(ds.ReplaceRecords(batch, &failed).IsLockConflict());
  EXPECT_EQ(failed, 4u);
  EXPECT_EQ(bibs(), before);
  EXPECT_TRUE(theirs.table()->LockRecord(1).ok());
  theirs.table()->UnlockRecord(1);
  theirs.table()->UnlockRecord(4);
  // A value that does not fit: nothing is locked or written.
  EXPECT_TRUE(ds.ReplaceRecords({C{1, {{"PETTORALE", Value("1")}}}, C{2, {{"ID_GRUPPO", Value(1234567)}}}}, &failed)
                  .IsInvalidArgument());
  EXPECT_EQ(failed, 2u);
  EXPECT_EQ(bibs(), before);
  // All go through: stored, in every view's order, the current record too.
  ASSERT_TRUE(ds.ReplaceRecords(batch, &failed).ok());
  EXPECT_EQ(failed, 0u);
  EXPECT_EQ(bibs(), (std::vector<std::string>{"1", "123", "4", "", "6", "99"}));
  EXPECT_EQ(ds.RecNo(), 6u);
  EXPECT_EQ(ds.Text("PETTORALE"), "6");
  EXPECT_TRUE(ds.Seek(Value("4")));
  EXPECT_TRUE(ds.Logical("OK"));
  // A record deleted meanwhile stops the batch before anything is written.
  ASSERT_TRUE(theirs.GoTo(7).ok());
  ASSERT_TRUE(theirs.Delete().ok());
  EXPECT_TRUE(ds.ReplaceRecords({C{5, {{"PETTORALE", Value("x")}}}, C{7, {{"PETTORALE", Value("y")}}}}, &failed)
                  .IsNotFound());
  EXPECT_EQ(failed, 7u);
  EXPECT_EQ(bibs(), (std::vector<std::string>{"1", "123", "4", "", "6"}));
}

TEST_F(NavigationTest, RestoredTempOrderFollowsWritesMadeMeanwhile) {
  // A list sorted by a column lends its view to a computation that puts its
  // own temporary order, writes, and gives the view back.
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.SetTempOrder("ID_GRUPPO", /*descending=*/false).ok());
  auto saved = ds.SaveState();
  ASSERT_TRUE(ds.SetTempOrder("NOME", false).ok());
  // Group 1 becomes 5 for every record, and a new record joins group 0.
  for (uint32_t r : ds.VisibleRecords()) {
    ASSERT_TRUE(ds.GoTo(r).ok());
    if (ds.Integer("ID_GRUPPO") == 1) {
      ASSERT_TRUE(ds.Replace({{"ID_GRUPPO", Value(5)}}).ok());
    }
  }
  ASSERT_TRUE(ds.Append().ok());
  ASSERT_TRUE(ds.Set("NOME", Value("NUOVO")).ok());
  ASSERT_TRUE(ds.Set("ID_GRUPPO", Value(0)).ok());
  ASSERT_TRUE(ds.Post().ok());
  ds.RestoreState(saved);
  EXPECT_EQ(ds.OrderPosition(), -1);
  std::vector<long long> groups;
  for (const auto& row : ds.Values({"ID_GRUPPO"})) groups.push_back(row[0].integer());
  EXPECT_EQ(groups, (std::vector<long long>{0, 2, 2, 3, 5, 5, 5}));
  ASSERT_TRUE(ds.Seek(Value(0)));
  EXPECT_EQ(ds.RecNo(), 8u);
}

TEST_F(NavigationTest, TempOrderStateAndValues) {
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(ds.SetFilter("SESSO = 'M'").ok());
  ASSERT_TRUE(ds.Seek(Value("NERI")));
  auto saved = ds.SaveState();
  ASSERT_TRUE(ds.SetTempOrder("ID_GRUPPO", /*descending=*/true).ok());
  ASSERT_TRUE(ds.SetFilter("").ok());
  ds.GoTop();
  EXPECT_EQ(ds.RecNo(), 5u);  // group 3
  auto v = ds.Values({"ID_GRUPPO", "NOME"});
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[0][0].integer(), 3);
  EXPECT_EQ(v[5][1].text(), "BIANCHI");  // group 1, recno 2 last (descending ties)
  ds.RestoreState(saved);
  EXPECT_EQ(ds.RecNo(), 4u);
  EXPECT_EQ(ds.OrderName(), "NOME");
  EXPECT_EQ(ds.Count(), 4u);
  ds.Skip();
  EXPECT_EQ(ds.RecNo(), 1u);  // ROSSI, the next man by name
}

TEST_F(NavigationTest, PlainCountComesFromTheHeader) {
  Dataset ds(archive, path, OpenMode::kPlain);
  ASSERT_TRUE(ds.Open().ok());
  ASSERT_TRUE(ds.SetFilter("SESSO = 'F'").ok());
  EXPECT_EQ(ds.Count(), 7u);  // includes the deleted and filtered records
}

TEST_F(NavigationTest, AppendFromAndTotals) {
  std::string work = dir / "Work.dbf";
  ASSERT_TRUE(archive.CreateTable(work, {{"NOME", 'C', 10, 0}, {"ID_GRUPPO", 'N', 8, 0}, {"PUNTI", 'N', 6, 0}}).ok());
  Dataset w(archive, work, OpenMode::kExclusive);
  ASSERT_TRUE(w.Open().ok());
  ASSERT_TRUE(w.AppendFrom(path, "SESSO = 'M'").ok());
  EXPECT_EQ(w.Count(), 4u);  // ROSSI, NERI, ANTONI, BIANCHI (VERDI deleted, women left out)
  // The same condition as an expression tree copies the same records.
  ASSERT_TRUE(w.AppendFrom(path, Expr::Compare("SESSO", Expr::Op::kEq, Value("M"))).ok());
  EXPECT_EQ(w.Count(), 8u);
  EXPECT_EQ(w.Values({"NOME"})[4][0].text(), "ROSSI");
  ASSERT_TRUE(w.Zap().ok());
  ASSERT_TRUE(w.AppendFrom(path, "SESSO = 'M'").ok());
  w.GoTop();
  EXPECT_EQ(w.Text("NOME"), "ROSSI");
  EXPECT_EQ(w.Integer("ID_GRUPPO"), 2);
  // Points for totals: set by hand.
  int pts = 10;
  for (w.GoTop(); !w.Eof(); w.Skip()) ASSERT_TRUE(w.Replace({{"PUNTI", Value(pts++)}}).ok());
  ASSERT_TRUE(w.AddTag({"GRP", "ID_GRUPPO"}).ok());
  std::string totals = dir / "Tot.dbf";
  ASSERT_TRUE(w.Total(totals, {"PUNTI"}, "").ok());
  Dataset t(archive, totals);
  ASSERT_TRUE(t.Open().ok());
  auto rows = t.Values({"ID_GRUPPO", "NOME", "PUNTI"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][0].integer(), 1);
  EXPECT_EQ(rows[0][2].integer(), 11);  // NERI
  EXPECT_EQ(rows[1][1].text(), "ROSSI");  // first record of group 2
  EXPECT_EQ(rows[1][2].integer(), 10 + 13);
  EXPECT_EQ(rows[2][2].integer(), 12);
  t.Close();
  // A condition: only records with PUNTI > 10 count; a run with none is left out.
  ASSERT_TRUE(w.Total(totals, {"PUNTI"}, "PUNTI > 10").ok());
  Dataset t2(archive, totals);
  ASSERT_TRUE(t2.Open().ok());
  rows = t2.Values({"ID_GRUPPO", "NOME", "PUNTI"});
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1][1].text(), "BIANCHI");
  EXPECT_EQ(rows[1][2].integer(), 13);
  // The destination cannot be replaced while it is open.
  EXPECT_TRUE(w.Total(totals, {"PUNTI"}, "").IsInUse());
  // Empty, then pack on an exclusive table.
  ASSERT_TRUE(w.Zap().ok());
  EXPECT_EQ(w.Count(), 0u);
  EXPECT_TRUE(w.Eof());
}

// ReplaceAllFrom puts the copies in place of every record at once: the
// views' orders follow, a shared view is refused, and another program
// reading the file finds the new records (never the old and the new mixed).
TEST_F(NavigationTest, ReplaceAllFromPutsTheCopiesInPlaceOfEveryRecord) {
  std::string work = dir / "Summary.dbf";
  ASSERT_TRUE(archive.CreateTable(work, {{"NOME", 'C', 10, 0}, {"SESSO", 'C', 1, 0}}).ok());
  {
    Dataset shared(archive, work);
    ASSERT_TRUE(shared.Open().ok());
    EXPECT_TRUE(shared.ReplaceAllFrom(path, nullptr).IsInUse());
  }
  Dataset w(archive, work, OpenMode::kExclusive);
  ASSERT_TRUE(w.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(w.ReplaceAllFrom(path, Expr::Compare("SESSO", Expr::Op::kEq, Value("M"))).ok());
  std::vector<std::string> names;
  for (const auto& r : w.Values({"NOME"})) names.push_back(r[0].text());
  EXPECT_EQ(names, (std::vector<std::string>{"ANTONI", "BIANCHI", "NERI", "ROSSI"}));
  ASSERT_TRUE(w.ReplaceAllFrom(path, Expr::Compare("SESSO", Expr::Op::kEq, Value("F"))).ok());
  names.clear();
  for (const auto& r : w.Values({"NOME"})) names.push_back(r[0].text());
  EXPECT_EQ(names, (std::vector<std::string>{"BIANCHI", "ZETA"}));  // VERDI was deleted
  // Nothing that passes: an empty table, still open.
  ASSERT_TRUE(w.ReplaceAllFrom(path, Expr::Compare("SESSO", Expr::Op::kEq, Value("X"))).ok());
  EXPECT_EQ(w.Count(), 0u);
  ASSERT_TRUE(w.ReplaceAllFrom(path, Expr::Compare("SESSO", Expr::Op::kEq, Value("F"))).ok());
  w.Close();
#ifndef _WIN32  // the independent reader is Linux's Python: the Linux build reads the file back
  std::string out;
  ASSERT_EQ(test::RunPython(dir.path(),
                            "import dbfread\n"
                            "print([r['NOME'] for r in dbfread.DBF('" + work + "', encoding='cp1252')])\n",
                            &out),
            0)
      << out;
  EXPECT_EQ(out, "['BIANCHI', 'ZETA']\n");
#endif
  // No temporary file left beside it.
  EXPECT_FALSE(std::filesystem::exists(work + ".pack~"));
}

TEST_F(NavigationTest, RecordsOtherWorkstationsAddShowUpInAnOpenView) {
  // A list open at this workstation; at another one each step starts by
  // adding a record whose name sorts before all the others.
  auto name = [](int n) { return std::string("AA") + static_cast<char>('Z' - n); };
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  Archive other(Env::Default(), &clock);
  Dataset writer(other, path);
  ASSERT_TRUE(writer.Open().ok());
  int added = 0;
  struct Case {
    const char* what;
    std::function<bool(Dataset&, int)> sees;  // given the number of the record just added
  } cases[] = {
      {"count", [](Dataset& d, int n) { return d.Count() == 6u + n; }},
      {"list", [](Dataset& d, int n) { return d.VisibleRecords().size() == 6u + n; }},
      {"seek", [&](Dataset& d, int n) { return d.Seek(Value(name(n))) && d.RecNo() == 7u + n; }},
      {"top", [](Dataset& d, int n) { d.GoTop(); return d.RecNo() == 7u + n; }},
      {"go to", [](Dataset& d, int n) { return d.GoTo(7 + n).ok(); }},
      {"filtered count", [](Dataset& d, int n) {
         bool ok = d.SetFilter("SESSO = 'X'").ok() && d.Count() == static_cast<uint32_t>(n);
         d.ClearFilter();
         return ok;
       }},
  };
  for (const auto& c : cases) {
    ++added;
    ASSERT_TRUE(writer.Append().ok());
    ASSERT_TRUE(writer.Set("NOME", Value(name(added))).ok());
    ASSERT_TRUE(writer.Set("SESSO", Value("X")).ok());
    ASSERT_TRUE(writer.Post().ok());
    EXPECT_TRUE(c.sees(ds, added)) << c.what;
  }
}

TEST_F(NavigationTest, AppendFromSeesRecordsOtherWorkstationsAdded) {
  // This workstation has the source open in a list; another one adds a record
  // to it; copying the source into a work table takes every record in the file.
  Dataset list(archive, path);
  ASSERT_TRUE(list.Open({{"NOME", "NOME"}}).ok());
  {
    Archive other(Env::Default(), &clock);
    Dataset ds(other, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NOME", Value("ALTRO")).ok());
    ASSERT_TRUE(ds.Set("SESSO", Value("M")).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  std::string work = dir / "Work.dbf";
  ASSERT_TRUE(archive.CreateTable(work, {{"NOME", 'C', 10, 0}}).ok());
  Dataset w(archive, work, OpenMode::kExclusive);
  ASSERT_TRUE(w.Open().ok());
  Status st = w.AppendFrom(path, "SESSO = 'M'");
  ASSERT_TRUE(st.ok()) << int(st.code()) << "[" << st.message() << "]";
  std::vector<std::string> names;
  for (const auto& row : w.Values({"NOME"})) names.push_back(row[0].text());
  EXPECT_EQ(names, (std::vector<std::string>{"ROSSI", "NERI", "ANTONI", "BIANCHI", "ALTRO"}));
}

// The tables' code page for the letters used below, written out by hand so
// the expected orders do not come from the engine's own conversion.
std::string ToCp1252(const std::string& utf8) {
  static const std::pair<std::string, char> kLetters[] = {
      {"\xC3\x80", '\xC0'}, {"\xC3\x89", '\xC9'}, {"\xC5\xA0", '\x8A'}, {"\xC5\x92", '\x8C'}};  // À É Š Œ
  std::string out;
  for (size_t i = 0; i < utf8.size();) {
    bool done = false;
    for (const auto& [seq, byte] : kLetters)
      if (utf8.compare(i, seq.size(), seq) == 0) {
        out.push_back(byte);
        i += seq.size();
        done = true;
        break;
      }
    if (!done) out.push_back(utf8[i++]);
  }
  return out;
}

TEST(LargeOrderTest, OrdersSortAsTheirKeysSay) {
  // Thousands of records with many equal keys, negative and blank numbers:
  // every order, as built at opening and after changes, lists the records
  // as the values sort (numbers as numbers, negative scores included; text
  // by its bytes in Windows-1252, not in UTF-8), equal keys by record number
  // (reversed when descending). The expected orders are worked out here
  // from the values written, never through the engine's keys.
  TempDir dir;
  FixedClock clock{Date{2026, 5, 18}};
  Archive archive(Env::Default(), &clock);
  std::string path = dir / "Big.dbf";
  DbfHeader h;
  ASSERT_TRUE(BuildHeader({{"NOME", 'C', 30, 0}, {"ID", 'N', 7, 1}, {"SESSO", 'C', 1, 0}, {"DATA", 'D', 8, 0}}, &h).ok());
  std::mt19937 rng(11);
  // In Windows-1252 Š < Œ < À < É; in UTF-8 the other way round.
  const char* names[] = {"ROSSI MARIO", "ROSSI MARIA", "BIANCHI", "", "ÀLVARO", "ROSSI MARIO BIS", "Z",
                         "ŠKODA", "ÉRIC", "ŒDIPO"};
  constexpr int kNames = 10;
  struct Row {
    std::string name;  // as typed (UTF-8)
    bool hasId = false;
    double id = 0;  // as stored: one decimal, halves away from zero
    char sex = 'M';
    std::string date;  // yyyymmdd, empty when blank
  };
  std::vector<Row> rows;
  std::vector<std::string> recs;
  for (int i = 0; i < 3000; ++i) {
    Row row;
    row.name = std::string(names[rng() % kNames]) + (rng() % 3 ? "" : std::to_string(rng() % 50));
    std::string r(h.recordLength, ' ');
    ASSERT_TRUE(EncodeField(h.fields[0], Value(row.name), r.data()).ok());
    if (rng() % 10) {
      // Now and then the score of a finisher without a paid registration.
      double v = rng() % 20 ? int(rng() % 400) / 4.0 - 50 : -9999;
      ASSERT_TRUE(EncodeField(h.fields[1], Value(v), r.data()).ok());
      row.hasId = true;
      row.id = std::round(v * 10) / 10;
    }
    row.sex = rng() % 2 ? 'M' : 'F';
    ASSERT_TRUE(EncodeField(h.fields[2], Value(std::string(1, row.sex)), r.data()).ok());
    if (rng() % 4) {
      Date d{2020 + int(rng() % 3), 1 + int(rng() % 12), 1 + int(rng() % 28)};
      ASSERT_TRUE(EncodeField(h.fields[3], Value(d), r.data()).ok());
      char buf[16];
      snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
      row.date = buf;
    }
    rows.push_back(row);
    recs.push_back(std::move(r));
  }
  ASSERT_TRUE(archive.WriteTableFile(path, h, recs).ok());
  const std::vector<TagSpec> tags = {{"NOME", "NOME"},         {"GRP", "STR(ID)+SESSO+NOME"}, {"ID", "ID"},
                                     {"NOMED", "NOME", true},  {"IDD", "ID", true},           {"DT", "DTOS(DATA)+UPPER(NOME)"},
                                     {"STRW", "STR(ID,8,2)"},  {"NS", "NOME+SESSO"}};
  auto padded = [](const std::string& utf8, size_t width) {
    std::string s = ToCp1252(utf8);
    s.resize(width, ' ');
    return s;
  };
  auto fixed = [](double v, int width, int dec) {
    // STR(): right-aligned, halves away from zero, no sign on a zero.
    double scaled = std::round(std::fabs(v) * std::pow(10, dec));
    char buf[64];
    snprintf(buf, sizeof buf, "%s%.*f", v < 0 && scaled != 0 ? "-" : "", dec, scaled / std::pow(10, dec));
    std::string s = buf;
    return std::string(width - s.size(), ' ') + s;
  };
  // Each tag's expected order: a comparison of two rows by their values.
  using Less = std::function<bool(const Row&, const Row&)>;
  auto textKey = [&](const std::function<std::string(const Row&)>& key) -> Less {
    return [key](const Row& a, const Row& b) { return key(a) < key(b); };  // char_traits: unsigned bytes
  };
  auto number = [](const Row& r) { return r.hasId ? r.id : 0.0; };  // a blank number counts as 0
  const Less byName = textKey([&](const Row& r) { return padded(r.name, 30); });
  const Less byNumber = [&](const Row& a, const Row& b) { return number(a) < number(b); };
  const std::vector<Less> expected = {
      byName,
      textKey([&](const Row& r) { return fixed(number(r), 7, 0) + r.sex + padded(r.name, 30); }),
      byNumber,
      byName,
      byNumber,
      textKey([&](const Row& r) {
        std::string upper = padded(r.name, 30);
        for (auto& c : upper)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return (r.date.empty() ? std::string(8, ' ') : r.date) + upper;
      }),
      textKey([&](const Row& r) { return fixed(number(r), 8, 2); }),
      // Its key extends NOME's, built in the same pass: sorted from it.
      textKey([&](const Row& r) { return padded(r.name, 30) + r.sex; }),
  };
  Dataset ds(archive, path);
  ASSERT_TRUE(ds.Open(tags).ok());
  auto check = [&](const char* when) {
    for (size_t t = 0; t < tags.size(); ++t) {
      std::vector<uint32_t> want(rows.size());
      for (size_t i = 0; i < rows.size(); ++i) want[i] = static_cast<uint32_t>(i + 1);
      std::stable_sort(want.begin(), want.end(),
                       [&](uint32_t a, uint32_t b) { return expected[t](rows[a - 1], rows[b - 1]); });
      if (tags[t].descending) std::reverse(want.begin(), want.end());
      ASSERT_TRUE(ds.SetOrder(static_cast<int>(t) + 1).ok());
      EXPECT_EQ(ds.VisibleRecords(), want) << when << ": " << tags[t].name;
    }
  };
  check("built");
  // The independent orders themselves put the letters and the signs where
  // the code page and arithmetic say.
  ASSERT_TRUE(byName(Row{"ŠKODA"}, Row{"ÀLVARO"}) && byName(Row{"ŒDIPO"}, Row{"ÉRIC"}) &&
              byName(Row{"Z"}, Row{"ŠKODA"}));
  ASSERT_TRUE(byNumber(Row{"", true, -50.0}, Row{"", true, -49.8}) && byNumber(Row{"", true, -9999}, Row{"", false}));
  for (uint32_t r = 1; r <= 3000; r += 31) {
    ASSERT_TRUE(ds.GoTo(r).ok());
    ASSERT_TRUE(ds.Replace({{"NOME", Value(names[r % kNames])}, {"ID", Value(int(r % 9) - 4)}}).ok());
    rows[r - 1].name = names[r % kNames];
    rows[r - 1].hasId = true;
    rows[r - 1].id = int(r % 9) - 4;
  }
  check("after changes");
}

TEST_F(NavigationTest, PackKeepsOrderAndRenumbers) {
  {
    Dataset shared(archive, path);
    ASSERT_TRUE(shared.Open().ok());
    EXPECT_TRUE(shared.Pack().IsInUse());
  }
  Dataset ds(archive, path, OpenMode::kExclusive);
  ASSERT_TRUE(ds.Open({{"NOME", "NOME"}}).ok());
  ASSERT_TRUE(ds.Pack().ok());
  EXPECT_EQ(test::ReadFile(path).size(), 32u + 6 * 32 + 1 + 6 * 41 + 1);
  auto names = ds.Values({"NOME"});
  ASSERT_EQ(names.size(), 6u);
  EXPECT_EQ(names[0][0].text(), "ANTONI");
  ASSERT_TRUE(ds.SetOrder(0).ok());
  ds.GoTop();
  std::vector<std::string> phys;
  for (; !ds.Eof(); ds.Skip()) phys.push_back(ds.Text("NOME"));
  EXPECT_EQ(phys, (std::vector<std::string>{"ROSSI", "BIANCHI", "NERI", "ANTONI", "BIANCHI", "ZETA"}));
  // Packing again with nothing deleted changes nothing.
  std::string before = test::ReadFile(path);
  ASSERT_TRUE(ds.Pack().ok());
  EXPECT_EQ(test::ReadFile(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".pack~"));
}

}  // namespace
}  // namespace cm
