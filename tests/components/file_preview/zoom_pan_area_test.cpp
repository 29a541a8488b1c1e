#include "components/file_preview/zoom_pan_area.h"
#include "support/window_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QWheelEvent>

namespace tandrel::studio {
namespace {

TEST(ZoomPanArea, ZoomsAboutAPointWithinItsLimitsAndPansWithoutGaps) {
  QWidget window;
  window.resize(400, 300);
  auto* child = new QWidget;
  ZoomPanArea area(child, ZoomPanArea::kDefaultMinScale, 2.5, &window);
  area.setGeometry(0, 0, 400, 300);
  window.show();
  EXPECT_EQ(child->geometry(), QRect(0, 0, 400, 300));

  // The point under the pointer stays put.
  area.zoomBy(2, QPointF(100, 100));
  EXPECT_DOUBLE_EQ(area.scale(), 2);
  EXPECT_EQ(child->size(), QSize(800, 600));
  EXPECT_EQ(area.offset(), QPointF(-100, -100));

  area.zoomBy(10, QPointF(0, 0));
  EXPECT_DOUBLE_EQ(area.scale(), 2.5);
  EXPECT_EQ(child->size(), QSize(1000, 750));

  area.panBy(QPointF(5000, 5000));  // no gap at the top or left
  EXPECT_EQ(area.offset(), QPointF(0, 0));
  area.panBy(QPointF(-5000, -5000));  // nor at the bottom or right
  EXPECT_EQ(area.offset(), QPointF(400 - 1000, 300 - 750));

  area.zoomBy(0.01, QPointF(200, 150));  // smaller than the area: centred
  EXPECT_DOUBLE_EQ(area.scale(), ZoomPanArea::kDefaultMinScale);
  EXPECT_EQ(child->geometry(), QRect(40, 30, 320, 240));

  // The wheel zooms, a drag pans.
  area.setScale(1);
  testing::wheelAt(testing::windowOf(&area), testing::windowPosition(&area, QPoint(200, 150)), QPoint(0, 120));
  EXPECT_DOUBLE_EQ(area.scale(), ZoomPanArea::kWheelStep);
  area.setScale(2);
  const QPointF before = area.offset();
  testing::drag(&area, QPoint(200, 150), nullptr, QPoint(180, 140));
  EXPECT_EQ(area.offset(), before + QPointF(-20, -10));
}

}  // namespace
}  // namespace tandrel::studio
