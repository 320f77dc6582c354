// The registry through which a window opens another room's window by name:
// the registered opener runs with the context and the parent it is given;
// a name nobody registered, or a context without a registry, opens nothing.

#include "ui/windowregistry.h"

#include <gtest/gtest.h>

#include <QWidget>
#include <string>
#include <vector>

#include "ui/appcontext.h"

namespace cm::ui {
namespace {

TEST(WindowRegistryTest, OpensWhatIsRegisteredUnderItsNameAndNothingElse) {
  AppContext ctx;
  QWidget parent;
  std::vector<std::string> opened;
  WindowRegistry registry;
  registry.Register("TTrofei", [&](AppContext& c, QWidget* p) {
    EXPECT_EQ(&c, &ctx);
    EXPECT_EQ(p, &parent);
    opened.push_back("TTrofei");
  });
  registry.Register("GestioneTrofei", [&](AppContext&, QWidget*) { opened.push_back("GestioneTrofei"); });
  EXPECT_FALSE(OpenWindow("TTrofei", ctx, &parent)) << "no registry in the context";
  EXPECT_TRUE(opened.empty());
  ctx.windows = &registry;
  EXPECT_TRUE(OpenWindow("TTrofei", ctx, &parent));
  EXPECT_TRUE(OpenWindow("GestioneTrofei", ctx, &parent));
  EXPECT_FALSE(OpenWindow("Premi", ctx, &parent));
  EXPECT_FALSE(OpenWindow("ttrofei", ctx, &parent)) << "names are exact";
  EXPECT_EQ(opened, (std::vector<std::string>{"TTrofei", "GestioneTrofei"}));
  // A second registration replaces the first.
  registry.Register("TTrofei", [&](AppContext&, QWidget*) { opened.push_back("altro"); });
  EXPECT_TRUE(registry.Open("TTrofei", ctx, &parent));
  EXPECT_EQ(opened.back(), "altro");
  EXPECT_TRUE(registry.Has("GestioneTrofei"));
  EXPECT_FALSE(registry.Has("Premi"));
}

}  // namespace
}  // namespace cm::ui
