#include "tandrel_studio/shell/neighbour_views.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <memory>

namespace tandrel::studio {
namespace {

// A type of the test's own, whose 7 cannot be mistaken for the -1 noted when the object is
// missing.
struct Lent {
  int value = 7;
};

class NeighbourViewsTest : public ::testing::Test {
protected:
  void TearDown() override { NeighbourViews::clear(); }
};

TEST_F(NeighbourViewsTest, AViewWithoutABuilderIsAStandInNamingItAndItsArguments) {
  const std::unique_ptr<QWidget> view(
      NeighbourViews::build("FeedsConfig", NeighbourViewArguments{{{"project", "p1"}, {"room", "lobby"}}}));
  const auto* standIn = dynamic_cast<NeighbourViewStandIn*>(view.get());
  ASSERT_NE(standIn, nullptr);
  EXPECT_EQ(standIn->name(), "FeedsConfig");
  QStringList texts;
  for (const auto* label : view->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(texts.contains("FeedsConfig"));
  EXPECT_TRUE(texts.contains("project: p1\nroom: lobby"));
}

TEST_F(NeighbourViewsTest, AnAddedBuilderReplacesTheStandInAndSeesWhatTheHostLends) {
  Lent lent;
  int seen = 0;
  QString room;
  NeighbourViews::add("RoutesConfig", [&](const NeighbourViewArguments& arguments, QWidget* parent) {
    seen = arguments.object<Lent>("lent") ? arguments.object<Lent>("lent")->value : -1;
    room = arguments.value("room");
    // Asked for as another type, a lent object is not there.
    EXPECT_EQ(arguments.object<int>("lent"), nullptr);
    EXPECT_EQ(arguments.object<Lent>("missing"), nullptr);
    return new QLabel("routes", parent);
  });
  EXPECT_TRUE(NeighbourViews::has("RoutesConfig"));
  NeighbourViewArguments arguments;
  // The second "room" replaces the first, and the lent object is kept apart from the values, so
  // one value is counted at the end.
  arguments.set("room", "old").set("room", "lobby").lend("lent", &lent);
  const std::unique_ptr<QWidget> view(NeighbourViews::build("RoutesConfig", arguments));
  ASSERT_NE(dynamic_cast<QLabel*>(view.get()), nullptr);
  EXPECT_EQ(seen, 7);
  EXPECT_EQ(room, "lobby");
  EXPECT_EQ(arguments.values().size(), 1u);
}

}  // namespace
}  // namespace tandrel::studio
