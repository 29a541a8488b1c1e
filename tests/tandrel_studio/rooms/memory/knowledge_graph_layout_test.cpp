// Where the knowledge graph puts its nodes and arrows, as tables.

#include "tandrel_studio/rooms/memory/knowledge_graph_layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace tandrel::studio {
namespace {

// Checks the layout against worked coordinates. The node count gives the canvas size, the canvas
// gives the centre and radius of the circle of nodes, and two node centres give the arrow between
// their boxes. The helper's nodes differ in id alone (n0, n1 and so on), because positions are
// looked up by id.
std::vector<MemoryGraphNode> graphLayoutNodes(std::size_t n) {
  std::vector<MemoryGraphNode> nodes;
  for (std::size_t i = 0; i < n; ++i) nodes.push_back({"n" + std::to_string(i), "N", "PERSON", {}, {}, {}});
  return nodes;
}

TEST(KnowledgeGraphLayout, CanvasGrowsWithTheNodes) {
  struct Case {
    std::size_t nodes;
    double width;
    double height;
  };
  // Width grows by 180 per node and height by 130, with a floor of 1200 by 900. Six nodes would
  // need 1080 by 780 and stay on the floor; seven give 1260 by 910.
  for (const auto& c : {Case{0, 1200, 900}, Case{1, 1200, 900}, Case{6, 1200, 900}, Case{7, 1260, 910},
                        Case{30, 5400, 3900}, Case{500, 90000, 65000}}) {
    EXPECT_EQ(knowledgeGraphCanvasSize(c.nodes), QSizeF(c.width, c.height)) << c.nodes;
  }
}

TEST(KnowledgeGraphLayout, NodesSitOnACircleFromTheTopClockwise) {
  struct Case {
    std::size_t nodes;
    bool ask;
    std::size_t index;
    double x;
    double y;
  };
  const double r7 = 0.38 * 910;  // 345.8
  // The radius is 0.38 of the shorter side, so a height of 900 gives 342 and the first of two
  // nodes sits at 450 - 342 = 108. A lone node takes the centre, and the ask flag moves the
  // expected positions down by 66.
  for (const auto& c : {Case{1, false, 0, 600, 450}, Case{2, false, 0, 600, 108}, Case{2, false, 1, 600, 792},
                        Case{1, true, 0, 600, 516}, Case{2, true, 0, 600, 174}, Case{2, true, 1, 600, 858},
                        Case{7, false, 0, 630, 455 - r7},
                        Case{7, false, 1, 630 + r7 * std::cos(2 * std::numbers::pi / 7 - std::numbers::pi / 2),
                             455 + r7 * std::sin(2 * std::numbers::pi / 7 - std::numbers::pi / 2)}}) {
    const auto nodes = graphLayoutNodes(c.nodes);
    const auto positions = knowledgeGraphViewPositions(nodes, c.ask);
    ASSERT_EQ(positions.size(), c.nodes);
    const QPointF at = positions.at(nodes[c.index].id);
    EXPECT_NEAR(at.x(), c.x, 1e-9) << c.nodes << " " << c.index;
    EXPECT_NEAR(at.y(), c.y, 1e-9) << c.nodes << " " << c.index;
  }
  EXPECT_NEAR(0.38 * std::min(1260.0, 910.0), 345.8, 1e-9);
  EXPECT_TRUE(layoutMemoryGraphNodes({}, QSizeF(1200, 900)).empty());
  // A later node with the same id takes the place.
  auto twice = graphLayoutNodes(3);
  twice[2].id = "n0";
  const auto positions = layoutMemoryGraphNodes(twice, QSizeF(1200, 900));
  EXPECT_EQ(positions.size(), 2u);
  // The repeated id still counts in the spacing: n0 lands in slot 2 of 3, two thirds of the way
  // round, though the map holds two entries.
  EXPECT_NEAR(positions.at("n0").x(), 600 + 342 * std::cos(4 * std::numbers::pi / 3 - std::numbers::pi / 2), 1e-9);
}

TEST(KnowledgeGraphLayout, ArrowsRunBetweenTheBoxEdges) {
  // Straight down, 684 apart: the inset is 22 (half the height plus 2).
  const auto down = knowledgeGraphEdgeGeometry({600, 108}, {600, 792}, 176);
  ASSERT_TRUE(down);
  EXPECT_EQ(down->start, QPointF(600, 130));
  EXPECT_EQ(down->tip, QPointF(600, 770));
  // The arrow head is 10 long. The label is centred between start and base, (130 + 760) / 2 = 445,
  // not between start and tip.
  EXPECT_EQ(down->base, QPointF(600, 760));
  EXPECT_EQ(down->left, QPointF(600 - 4.2, 760));
  EXPECT_EQ(down->right, QPointF(600 + 4.2, 760));
  EXPECT_EQ(down->labelCentre, QPointF(600, 445));
  // Sideways: the inset is half the width plus 2.
  const auto across = knowledgeGraphEdgeGeometry({0, 0}, {400, 0}, 176);
  ASSERT_TRUE(across);
  EXPECT_EQ(across->start, QPointF(90, 0));
  EXPECT_EQ(across->tip, QPointF(310, 0));
  struct Close {
    QPointF target;
    bool drawn;
  };
  // Boxes plus 12 px that overlap along the line draw nothing.
  for (const auto& c : {Close{{192, 0}, false}, Close{{192.01, 0}, true}, Close{{0, 56}, false}, Close{{0, 57}, true},
                        Close{{0, 0}, false}}) {
    // The distance must exceed both insets plus 12: 90 + 90 + 12 = 192 sideways and 22 + 22 + 12 =
    // 56 downwards. Equal centres give no arrow either.
    EXPECT_EQ(knowledgeGraphEdgeGeometry({0, 0}, c.target, 176).has_value(), c.drawn)
        << c.target.x() << "," << c.target.y();
  }
}

}  // namespace
}  // namespace tandrel::studio
