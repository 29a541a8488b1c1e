#include "tandrel_studio/tabs/tabs.h"
#include "support/window_input.h"

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace tandrel::studio {
namespace {

// Every point of the path: line ends, arc ends and the arcs' control points.
std::vector<QPointF> corners(const QPainterPath& path) {
  std::vector<QPointF> out;
  for (int i = 0; i < path.elementCount(); ++i) {
    const auto e = path.elementAt(i);
    out.emplace_back(e.x, e.y);
  }
  return out;
}

TEST(TabPainterTest, DrawsTheBaseLineAndRaisesTheSelectedTab) {
  TabPainter painter;
  painter.tabCount = 3;
  painter.tabWidth = 100;
  const QSizeF size(316, 50);  // 3 × 100 + 16
  // No selection: the straight base line at height − 1.
  EXPECT_EQ(corners(painter.path(size)), (std::vector<QPointF>{{0, 49}, {316, 49}}));
  EXPECT_TRUE(painter.separators(size).size() == 2);
  painter.selectedIndex = 1;
  const auto path = painter.path(size);
  // L = 8 + 1 × 100 = 108: flare from 100, up at 108, top at 5, down at 208, out to 216.
  const std::vector<QPointF> expected{{0, 49}, {100, 49}, {108, 13}, {116, 5}, {200, 5}, {208, 41}, {316, 49}};
  const auto got = corners(path);
  for (const auto& point : expected) {
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const QPointF& p) { return (p - point).manhattanLength() < 0.01; }))
        << point.x() << "," << point.y();
  }
  EXPECT_EQ(path.currentPosition(), QPointF(316, 49));
  // The arcs pass through their end points: the foot at (108, 41), the top corner at (108, 13).
  EXPECT_TRUE(path.boundingRect().contains(QPointF(150, 20)));
  EXPECT_EQ(path.boundingRect().top(), 5);
}

TEST(TabPainterTest, SeparatorsSkipTheSelectedTabsEdges) {
  TabPainter painter;
  painter.tabCount = 5;
  painter.tabWidth = 100;
  painter.selectedIndex = 1;
  const auto lines = painter.separators(QSizeF(516, 50));
  std::vector<double> xs;
  for (const auto& line : lines) {
    xs.push_back(line.x1());
    EXPECT_EQ(line.y1(), 18);
    EXPECT_EQ(line.y2(), 49 - 16);
  }
  EXPECT_EQ(xs, (std::vector<double>{305, 405}));
  painter.tabCount = 1;
  painter.selectedIndex = 0;
  EXPECT_TRUE(painter.separators(QSizeF(116, 50)).empty());
  TabPainter changed = painter;
  EXPECT_FALSE(changed.shouldRepaint(painter));
  changed.selectedIndex = -1;
  EXPECT_TRUE(changed.shouldRepaint(painter));
}

TEST(TabsTest, TabsShareTheWidthUpTo250AndReportPresses) {
  int tapped = -1;
  auto makeTab = [&](int i) { return new CustomTab(new QLabel(QString("tab %1").arg(i)), [&tapped, i] { tapped = i; }); };
  TabsParams params;
  params.selectedIndex = 0;
  params.decoration.hoverColor = Qt::gray;
  params.tabs = {makeTab(0), makeTab(1)};
  Tabs tabs(params);
  tabs.resize(466, 50);
  tabs.show();
  EXPECT_EQ(tabs.tabWidth(), 200);  // (466 − 50 − 16) / 2
  EXPECT_EQ(tabs.tabArea()->width(), 416);
  tabs.resize(2000, 50);
  EXPECT_EQ(tabs.tabWidth(), 250);
  EXPECT_EQ(tabs.tabArea()->width(), 516);
  auto* second = static_cast<CustomTab*>(params.tabs[1]);
  testing::pressAt(testing::windowOf(second), testing::windowPosition(second));
  EXPECT_EQ(tapped, 1);  // on the press, without the release
  EXPECT_FALSE(second->isSelected());
  EXPECT_TRUE(static_cast<CustomTab*>(params.tabs[0])->isSelected());
  testing::releaseAt(testing::windowOf(second), testing::windowPosition(second));
  // New parameters with the same views keep them (and their hover state).
  params.selectedIndex = 1;
  tabs.setParams(params);
  EXPECT_TRUE(second->isSelected());
  // No tabs: only the base line under the other areas.
  Tabs empty(TabsParams{});
  empty.resize(300, 50);
  empty.show();
  EXPECT_FALSE(empty.tabArea()->isVisible());
}

}  // namespace
}  // namespace tandrel::studio
