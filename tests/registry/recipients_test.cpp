// The recipient list of a mail to every athlete.

#include "registry/recipients.h"

#include <gtest/gtest.h>

#include "archive/archive.h"
#include "archive/schemas.h"
#include "tests/archive/testutil.h"

namespace cm {
namespace {

// Each test gets a fresh, empty Atleti table in its own temporary folder.
class RecipientsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(archive.CreateTable(path, FindSchema("Atleti")->fields).ok()); }
  // Opens its own Dataset each time, so the record is posted through a separate view, not through
  // the one under test.
  void Add(const char* name, const char* email) {
    Dataset ds(archive, path);
    ASSERT_TRUE(ds.Open().ok());
    ASSERT_TRUE(ds.Append().ok());
    ASSERT_TRUE(ds.Set("NOMINATIVO", Value(name)).ok());
    ASSERT_TRUE(ds.Set("EMAIL", Value(email)).ok());
    ASSERT_TRUE(ds.Post().ok());
  }
  test::TempDir dir;
  // Built from dir, so dir must stay declared above path.
  std::string path = dir / "Atleti.dbf";
  Archive archive;
};

TEST_F(RecipientsTest, EveryAthleteInRecordOrderWhateverTheView) {
  Dataset atleti(archive, path);
  ASSERT_TRUE(atleti.Open().ok());
  // An empty table gives an empty string, not a lone comma.
  EXPECT_EQ(AllAthletesRecipients(atleti), "");  // nobody: nothing to send

  Add("Zeta", "  zeta@example.it ");
  Add("Alfa", "");
  Add("Beta", "beta@example.it");
  // Each address is trimmed and followed by a comma. An empty address still takes a slot, so
  // record order shows in the commas.
  EXPECT_EQ(AllAthletesRecipients(atleti), "zeta@example.it,,beta@example.it,");

  // Name order, a filter and a deleted athlete: still record order, live records only.
  ASSERT_TRUE(atleti.AddTag({"NOMINATIVO", "NOMINATIVO"}).ok());
  ASSERT_TRUE(atleti.SetFilter("NOMINATIVO = 'Beta'").ok());
  // The position before the call is kept, to check that the view is not moved.
  const uint32_t current = atleti.RecNo();
  EXPECT_EQ(AllAthletesRecipients(atleti), "zeta@example.it,,beta@example.it,");
  EXPECT_EQ(atleti.RecNo(), current);  // the view is not moved
  ASSERT_TRUE(atleti.SetFilter("").ok());
  // With the filter cleared, the NOMINATIVO tag puts Alfa first.
  atleti.GoTop();  // Alfa
  ASSERT_TRUE(atleti.Delete().ok());
  EXPECT_EQ(AllAthletesRecipients(atleti), "zeta@example.it,beta@example.it,");

  // Another workstation's athlete counts at once.
  Archive other;
  // A second Archive stands for another workstation writing the same file.
  Dataset theirs(other, path);
  ASSERT_TRUE(theirs.Open().ok());
  ASSERT_TRUE(theirs.Append().ok());
  ASSERT_TRUE(theirs.Set("EMAIL", Value("nuovo@example.it")).ok());
  ASSERT_TRUE(theirs.Post().ok());
  // The new record is counted without reopening atleti.
  EXPECT_EQ(AllAthletesRecipients(atleti), "zeta@example.it,beta@example.it,nuovo@example.it,");

  // A Dataset never opened yields an empty list.
  Dataset closed(archive, path);
  EXPECT_EQ(AllAthletesRecipients(closed), "");
}

TEST_F(RecipientsTest, InViewOrderFollowsTheOrderAndTheFilterOfTheView) {
  Add("Zeta", " zeta@example.it");
  Add("Alfa", "");
  Add("Beta", "beta@example.it");
  Dataset atleti(archive, path);
  ASSERT_TRUE(atleti.Open({{"NOMINATIVO", "NOMINATIVO"}}).ok());
  // Name order puts Alfa's empty address first, then Beta, then Zeta with its leading blank
  // trimmed.
  EXPECT_EQ(RecipientsInViewOrder(atleti), ",beta@example.it,zeta@example.it,");
  ASSERT_TRUE(atleti.Seek(Value("Beta")));
  const uint32_t current = atleti.RecNo();
  // Another workstation's athlete takes its place by name.
  Archive other;
  Dataset theirs(other, path);
  ASSERT_TRUE(theirs.Open().ok());
  ASSERT_TRUE(theirs.Append().ok());
  ASSERT_TRUE(theirs.Set("NOMINATIVO", Value("Gamma")).ok());
  ASSERT_TRUE(theirs.Set("EMAIL", Value("gamma@example.it")).ok());
  ASSERT_TRUE(theirs.Post().ok());
  // Gamma, posted elsewhere, sits between Beta and Zeta by name.
  EXPECT_EQ(RecipientsInViewOrder(atleti), ",beta@example.it,gamma@example.it,zeta@example.it,");
  EXPECT_EQ(atleti.RecNo(), current);
  // Only the rows the view shows.
  ASSERT_TRUE(atleti.SetFilter(Expr::Compare("NOMINATIVO", Expr::Op::kNe, Value("Alfa"))).ok());
  // Once Alfa is filtered out, the list no longer starts with an empty entry.
  EXPECT_EQ(RecipientsInViewOrder(atleti), "beta@example.it,gamma@example.it,zeta@example.it,");

  Dataset closed(archive, path);
  EXPECT_EQ(RecipientsInViewOrder(closed), "");
}

}  // namespace
}  // namespace cm
