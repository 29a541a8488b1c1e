#pragma once

// UsageGraph: a bar chart of spend over time, painted in one pass. One bar
// per period (an hour or a day, in local time), the caption "Total Spend"
// with the total, a dashed average line, a lighter segment in each bar for
// a highlighted subset, the first and last period under the chart, and a
// tooltip for the bar under the pointer. It does no data access: the caller
// passes the points (in display order) and formats the values.

#include "core/timestamp.h"

#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace tandrel::studio {

struct UsageGraphPoint {
  Timestamp periodStart;  // the start of the hour or the day
  double value = 0;
};

// Whether the points are hourly: two or more, and some neighbours less than
// 23 hours apart.
[[nodiscard]] bool isHourlyUsage(const std::vector<UsageGraphPoint>& points);
// The local date as "Apr 29", with the hour ("Apr 29 3 PM") when hourly.
[[nodiscard]] QString usagePeriodLabel(Timestamp periodStart, bool hourly);
// Whether `point` lies in the period that `now` is in (local time).
[[nodiscard]] bool isCurrentUsagePeriod(Timestamp periodStart, bool hourly, Timestamp now);
// The average the dashed line marks: over the finished periods (all
// periods when fewer than two are finished); none for one point, a total
// not above 0, or bars that are all equal.
[[nodiscard]] std::optional<double> usageAverage(const std::vector<UsageGraphPoint>& points, bool hourly,
                                                 Timestamp now);

class UsageGraph final : public QWidget {
public:
  using Formatter = std::function<QString(double value)>;
  static constexpr int kHeight = 280;

  // Where everything goes at the current width.
  struct ChartLayout {
    QRectF chart;
    QPointF title{32, 24};
    QPointF total;
    std::vector<QRectF> bars;  // empty without points or room
    double maxValue = 0;
    std::optional<double> average;
    std::optional<double> averageY;
  };

  UsageGraph(std::vector<UsageGraphPoint> points, QString title, Formatter valueFormatter,
             std::vector<UsageGraphPoint> highlightedPoints = {}, QWidget* parent = nullptr);

  // New points; the view repaints only when something it shows changed.
  void setPoints(std::vector<UsageGraphPoint> points, std::vector<UsageGraphPoint> highlightedPoints = {});
  [[nodiscard]] const std::vector<UsageGraphPoint>& points() const { return points_; }
  [[nodiscard]] const QString& title() const { return title_; }

  // The hovered bar, when it lies within the points.
  [[nodiscard]] std::optional<int> hoveredIndex() const;
  [[nodiscard]] bool isHourly() const { return isHourlyUsage(points_); }
  [[nodiscard]] QString totalText() const;
  [[nodiscard]] ChartLayout chartLayout() const;
  // The bar under a position of the view (3 px of slack around each bar),
  // never a bar of height 0.
  [[nodiscard]] std::optional<int> barAt(const QPointF& position) const;
  // The tooltip's box for the hovered bar (without its pointer); none
  // without a hovered bar.
  [[nodiscard]] std::optional<QRectF> tooltipBox() const;
  // How often the view was painted (tests of the repaint rule).
  [[nodiscard]] int paintCount() const { return paints_; }

  [[nodiscard]] QSize sizeHint() const override { return {640, kHeight}; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

private:
  void setHovered(std::optional<int> index);

  std::vector<UsageGraphPoint> points_;
  std::vector<UsageGraphPoint> highlighted_;
  QString title_;
  Formatter format_;
  std::optional<int> hovered_;
  int paints_ = 0;
};

}  // namespace tandrel::studio
