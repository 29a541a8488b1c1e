/*
 * Lays out and paints a bar chart of spend, with free functions that tell hourly points from daily
 * ones, name their periods and find the average. chartLayout() works out the geometry afresh from
 * the points, width, font and clock; painting, hit testing and the tooltip all go through it, so
 * they agree without a cache to invalidate. A mouse move runs barAt(), then setHovered(), which
 * asks for a repaint when the index changes. That index outlives a change of points, so readers
 * use hoveredIndex(), which checks its range.
 */
#include "tandrel_studio/shell/usage_graph.h"

#include "async/clock.h"
#include "async/uncaught.h"
#include "components/ui/studio_theme.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QImage>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <map>

namespace tandrel::studio {

namespace {

// A local day lasts only 23 hours when clocks go forward by one, so daily points can be that
// close; the test is a strict less-than, and exactly 23 hours still counts as daily.
constexpr std::int64_t kHourlyGapMicros = 82'800'000'000;  // 23 hours
// kInset and kTop repeat the (32, 24) default of ChartLayout::title, so change them together or
// the caption loses its alignment with the total and the chart.
constexpr double kInset = 32;
constexpr double kTop = 24;
constexpr double kAxisGap = 16;
constexpr double kHitSlack = 3;
constexpr double kCaptionWidth = 280;
const QString kCaption = QStringLiteral("Total Spend");
const QString kSampleLabel = QStringLiteral("Apr 29");

QDateTime localTime(Timestamp t) { return QDateTime::fromMSecsSinceEpoch(t.millis()); }

QColor mix(const QColor& from, const QColor& to, double amount) {
  return QColor::fromRgbF(float(from.redF() + (to.redF() - from.redF()) * amount),
                          float(from.greenF() + (to.greenF() - from.greenF()) * amount),
                          float(from.blueF() + (to.blueF() - from.blueF()) * amount));
}

QColor withAlpha(QColor c, double alpha) {
  c.setAlphaF(float(alpha));
  return c;
}

// The dark theme's chart colours, all from one light muted blue.
struct Palette {
  QColor base{0x8f, 0xb3, 0xe8};
  QColor background = color(colors::kBackground);
  QColor foreground = color(colors::kForeground);
  // Members are initialised in declaration order, so base, background and foreground must stay
  // above the colours mixed from them.
  QColor surface = mix(background, base, 0.13);
  QColor edge = withAlpha(base, 0.48);
  QColor label = mix(foreground, base, 0.14);
  QColor rule = withAlpha(base, 0.72);
  QColor bar{0x3b, 0x82, 0xf6};
  QColor currentBar{0x6d, 0x9e, 0xe8};
  QColor hoveredBar{0x82, 0xb8, 0xff};
};

struct Fonts {
  QFont title, total, label, tooltip, empty;
  explicit Fonts(const QFont& base) : title(base), total(base), label(base), tooltip(base), empty(base) {
    title.setPixelSize(14);
    title.setWeight(QFont::DemiBold);
    total.setPixelSize(20);
    total.setWeight(QFont::Bold);
    label.setPixelSize(13);
    label.setWeight(QFont::Normal);
    tooltip.setPixelSize(12);
    tooltip.setWeight(QFont::Normal);
    empty.setPixelSize(13);
  }
};

// The local period a time falls in, as a sortable key.
std::int64_t periodKey(Timestamp t, bool hourly) {
  const QDateTime local = localTime(t);
  const QDate d = local.date();
  // 3 PM on 29 April 2025 becomes 20250429 for a day and 2025042915 for an hour, so keys compare
  // only when made with the same `hourly`.
  std::int64_t key = (std::int64_t(d.year()) * 100 + d.month()) * 100 + d.day();
  return hourly ? key * 100 + local.time().hour() : key;
}

// The text cut to `maxWidth` with "..." at its end.
QString elideWithDots(const QFontMetricsF& metrics, const QString& text, double maxWidth) {
  if (metrics.horizontalAdvance(text) <= maxWidth) return text;
  const QString dots = QStringLiteral("...");
  // Drops one character at a time and measures again; when not even the dots fit, keep reaches 0
  // and the dots come back alone, wider than maxWidth.
  qsizetype keep = text.size();
  while (keep > 0 && metrics.horizontalAdvance(text.left(keep) + dots) > maxWidth) --keep;
  return text.left(keep) + dots;
}

void drawLine(QPainter& painter, const QFont& font, const QColor& colour, const QPointF& topLeft, const QString& text,
              double maxWidth) {
  painter.setFont(font);
  painter.setPen(colour);
  const QFontMetricsF metrics(font);
  const QString shown = elideWithDots(metrics, text, maxWidth);
  painter.drawText(QPointF(topLeft.x(), topLeft.y() + metrics.ascent()), shown);
}

// A premultiplied image blurred in place: three box passes each way, close
// to a Gaussian of the given sigma.
void blur(QImage& image, double sigma) {
  // A box of width n has variance (n * n - 1) / 12, and the variances of three passes add up,
  // which gives the square root here as n. For sigma 4 that is sqrt(65), about 8.06; half of it
  // rounds to radius 4, a box 9 pixels wide.
  const int radius = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
  const int w = image.width();
  const int h = image.height();
  // Holds a copy of one row or column, four ints per pixel, because the pass overwrites pixels
  // whose old values their neighbours still need.
  std::vector<int> line(std::size_t(std::max(w, h)) * 4);
  auto pass = [&](bool horizontal) {
    const int length = horizontal ? w : h;
    const int lines = horizontal ? h : w;
    for (int l = 0; l < lines; ++l) {
      auto pixel = [&](int i) -> QRgb* {
        return horizontal ? reinterpret_cast<QRgb*>(image.scanLine(l)) + i
                          : reinterpret_cast<QRgb*>(image.scanLine(i)) + l;
      };
      for (int i = 0; i < length; ++i) {
        const QRgb p = *pixel(i);
        line[std::size_t(i) * 4] = qAlpha(p);
        line[std::size_t(i) * 4 + 1] = qRed(p);
        line[std::size_t(i) * 4 + 2] = qGreen(p);
        line[std::size_t(i) * 4 + 3] = qBlue(p);
      }
      for (int i = 0; i < length; ++i) {
        int sum[4] = {0, 0, 0, 0};
        const int from = std::max(0, i - radius);
        const int to = std::min(length - 1, i + radius);
        for (int j = from; j <= to; ++j) {
          for (int k = 0; k < 4; ++k) sum[k] += line[std::size_t(j) * 4 + std::size_t(k)];
        }
        // The full box width divides even at the edges, so everything outside the image counts as
        // transparent: at radius 4 the first pixel sums 5 samples and still divides by 9. All
        // channels are divided alike, so no colour exceeds its alpha, as premultiplied pixels
        // require.
        const int n = 2 * radius + 1;
        *pixel(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
      }
    }
  };
  for (int i = 0; i < 3; ++i) {
    pass(true);
    pass(false);
  }
}

QPainterPath tooltipShape(const QRectF& box, double pointerX) {
  QPainterPath shape;
  shape.addRoundedRect(box, 6, 6);
  QPainterPath pointer;
  pointer.moveTo(pointerX - 6, box.bottom());
  pointer.lineTo(pointerX, box.bottom() + 7);
  pointer.lineTo(pointerX + 6, box.bottom());
  pointer.closeSubpath();
  return shape.united(pointer);
}

}  // namespace

bool isHourlyUsage(const std::vector<UsageGraphPoint>& points) {
  if (points.size() < 2) return false;
  for (std::size_t i = 1; i < points.size(); ++i) {
    // The absolute gap lets points run in either direction, and a single close pair is enough to
    // make the whole list hourly.
    if (std::llabs(points[i].periodStart.micros() - points[i - 1].periodStart.micros()) < kHourlyGapMicros) {
      return true;
    }
  }
  return false;
}

QString usagePeriodLabel(Timestamp periodStart, bool hourly) {
  const QLocale locale(QLocale::English, QLocale::UnitedStates);
  const QDateTime local = localTime(periodStart);
  QString label = locale.toString(local, QStringLiteral("MMM d"));
  if (hourly) label += QLatin1Char(' ') + locale.toString(local, QStringLiteral("h AP"));
  return label;
}

bool isCurrentUsagePeriod(Timestamp periodStart, bool hourly, Timestamp now) {
  return periodKey(periodStart, hourly) == periodKey(now, hourly);
}

std::optional<double> usageAverage(const std::vector<UsageGraphPoint>& points, bool hourly, Timestamp now) {
  std::vector<double> chosen;
  for (const auto& p : points) {
    // The current period is still filling up and could pull the average down.
    if (!isCurrentUsagePeriod(p.periodStart, hourly, now)) chosen.push_back(p.value);
  }
  // With 10 for yesterday and 20 for today only one period is finished, so both are used and the
  // average is 15.
  if (chosen.size() < 2) {
    chosen.clear();
    for (const auto& p : points) chosen.push_back(p.value);
  }
  if (chosen.size() <= 1) return std::nullopt;
  double sum = 0;
  double max = -std::numeric_limits<double>::infinity();
  for (double v : chosen) {
    sum += v;
    max = std::max(max, v);
  }
  // The negated comparisons also turn away NaN.
  if (!(sum > 0) || !(max > 0)) return std::nullopt;
  const double average = sum / double(chosen.size());
  // The maximum equals the average only when all values are equal; the tolerance absorbs rounding
  // in the sum.
  if (max - average < 0.000001) return std::nullopt;
  return average;
}

UsageGraph::UsageGraph(std::vector<UsageGraphPoint> points, QString title, Formatter valueFormatter,
                       std::vector<UsageGraphPoint> highlightedPoints, QWidget* parent)
    : QWidget(parent),
      points_(std::move(points)),
      highlighted_(std::move(highlightedPoints)),
      title_(std::move(title)),
      format_(std::move(valueFormatter)) {
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // Without tracking, Qt sends move events only while a button is held, and hovering would not
  // work.
  setMouseTracking(true);
  if (!format_) format_ = [](double v) { return QString::number(v, 'f', 2); };
}

void UsageGraph::setPoints(std::vector<UsageGraphPoint> points, std::vector<UsageGraphPoint> highlightedPoints) {
  auto same = [](const std::vector<UsageGraphPoint>& a, const std::vector<UsageGraphPoint>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const UsageGraphPoint& x, const UsageGraphPoint& y) {
      return x.periodStart == y.periodStart && x.value == y.value;
    });
  };
  // Must run before the moves below, which replace the old values it compares with.
  const bool unchanged = same(points, points_) && same(highlightedPoints, highlighted_);
  points_ = std::move(points);
  highlighted_ = std::move(highlightedPoints);
  // The hovered index is kept: the pointer rests where it was.
  if (!unchanged) update();
}

// setPoints() may leave the stored index past the end of a shorter list; it is hidden here rather
// than cleared, so it counts again if the list grows back.
std::optional<int> UsageGraph::hoveredIndex() const {
  if (hovered_ && *hovered_ >= 0 && std::size_t(*hovered_) < points_.size()) return hovered_;
  return std::nullopt;
}

QString UsageGraph::totalText() const {
  double sum = 0;
  for (const auto& p : points_) sum += p.value;
  return format_(sum);
}

UsageGraph::ChartLayout UsageGraph::chartLayout() const {
  const Fonts fonts(font());
  const double ht = QFontMetricsF(fonts.title).height();
  const double hv = QFontMetricsF(fonts.total).height();
  const double hl = QFontMetricsF(fonts.label).height();
  ChartLayout layout;
  layout.total = {kInset, kTop + ht + 6};
  // Stacks caption, 6 px gap, total and 14 px gap above the chart; the height below also reserves
  // room for the period labels. With text heights of 17, 24 and 16, the chart starts at 24 + 17 +
  // 6 + 24 + 14 = 85 and is 280 - 85 - 40 = 155 high.
  const double top = kTop + ht + 6 + hv + 14;
  const double chartHeight = std::max(0.0, kHeight - top - (hl + kAxisGap + 8));
  layout.chart = QRectF(kInset, top, std::max(double(width()) - 2 * kInset, 0.0), chartHeight);

  const auto n = points_.size();
  for (const auto& p : points_) layout.maxValue = std::max(layout.maxValue, p.value);
  const double wc = layout.chart.width();
  const double hc = layout.chart.height();
  // bars is either empty or has one entry per point at the same index; barAt(), tooltipBox() and
  // paintEvent() depend on that to go from a bar to its point.
  if (n > 0 && wc > 0 && hc > 0) {
    const double slot = wc / double(n);
    // At 640 px wide the chart has 576: 12 points give slots of 48 and bars of 34.56. The limits
    // take over at slots under about 2.8 or over about 58.3.
    const double barWidth = std::clamp(0.72 * slot, 2.0, 42.0);
    for (std::size_t i = 0; i < n; ++i) {
      // A negative value beside a positive maximum gives a negative height, which the height tests
      // in the callers skip.
      const double h = layout.maxValue > 0 ? hc * points_[i].value / layout.maxValue : 0;
      const double left = layout.chart.left() + double(i) * slot + slot / 2 - barWidth / 2;
      layout.bars.emplace_back(left, layout.chart.bottom() - h, barWidth, h);
    }
  }
  layout.average = usageAverage(points_, isHourly(), async::now());
  if (layout.average && layout.maxValue > 0) {
    layout.averageY = layout.chart.bottom() - hc * std::clamp(*layout.average / layout.maxValue, 0.0, 1.0);
  }
  return layout;
}

std::optional<int> UsageGraph::barAt(const QPointF& position) const {
  const auto layout = chartLayout();
  for (std::size_t i = 0; i < layout.bars.size(); ++i) {
    const QRectF& bar = layout.bars[i];
    if (!(bar.height() > 0)) continue;
    // The slack areas of close bars overlap, in which case the left bar wins because the search
    // stops at the first hit.
    if (position.x() >= bar.left() - kHitSlack && position.x() < bar.right() + kHitSlack &&
        position.y() >= bar.top() - kHitSlack && position.y() < bar.bottom() + kHitSlack) {
      return int(i);
    }
  }
  return std::nullopt;
}

std::optional<QRectF> UsageGraph::tooltipBox() const {
  const auto index = hoveredIndex();
  if (!index) return std::nullopt;
  const auto layout = chartLayout();
  // A valid index may still have no bar, when the widget is too narrow, or a bar of height 0 after
  // new points arrived under a resting pointer.
  if (std::size_t(*index) >= layout.bars.size() || !(layout.bars[std::size_t(*index)].height() > 0)) {
    return std::nullopt;
  }
  const QRectF& bar = layout.bars[std::size_t(*index)];
  const Fonts fonts(font());
  const QFontMetricsF metrics(fonts.tooltip);
  const QString period = usagePeriodLabel(points_[std::size_t(*index)].periodStart, isHourly());
  const QString value = format_(points_[std::size_t(*index)].value);
  const double wider = std::max(metrics.horizontalAdvance(period), metrics.horizontalAdvance(value));
  // The padding, 10 px at each side, 7 above and below and 2 between the lines, must match the
  // text offsets in paintEvent().
  const double boxWidth = 20 + wider;
  const double boxHeight = metrics.height() + 2 + metrics.height() + 14;
  const double ax = bar.center().x();
  // std::clamp needs an upper bound no less than the lower, which the inner max ensures; a box too
  // wide for the widget starts at the left inset.
  const double left = std::clamp(ax - boxWidth / 2, kInset, std::max(double(width()) - kInset - boxWidth, kInset));
  const double top = std::max(bar.top() - boxHeight - 7 - 6, 4.0);
  return QRectF(left, top, boxWidth, boxHeight);
}

void UsageGraph::setHovered(std::optional<int> index) {
  // Moves within one bar stop here and cause no repaint.
  if (index == hovered_) return;
  hovered_ = index;
  setCursor(hoveredIndex() ? Qt::PointingHandCursor : Qt::ArrowCursor);
  update();
}

void UsageGraph::mouseMoveEvent(QMouseEvent* event) { setHovered(barAt(event->position())); }

void UsageGraph::leaveEvent(QEvent*) { setHovered(std::nullopt); }

void UsageGraph::paintEvent(QPaintEvent*) {
  ++paints_;
  async::runGuarded(
      [&] {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Palette colours;
        const Fonts fonts(font());
        const auto layout = chartLayout();
        const QRectF& chart = layout.chart;
        const bool hourly = isHourly();
        const double measure = std::clamp(chart.width(), 0.0, kCaptionWidth);

        // 1. The surface.
        painter.setPen(QPen(colours.edge, 1));
        painter.setBrush(colours.surface);
        // The half-pixel inset centres the 1 px pen on whole pixels and keeps the right and bottom
        // edges inside the widget.
        painter.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));

        // 2. Caption and total.
        drawLine(painter, fonts.title, colours.label, layout.title, kCaption, std::max(measure, 1.0));
        drawLine(painter, fonts.total, colours.foreground, layout.total, totalText(), std::max(measure, 1.0));

        // 3. No points: a note and nothing else.
        if (points_.empty()) {
          painter.setFont(fonts.empty);
          painter.setPen(color(colors::kMuted));
          const QRectF note(chart.center().x(), chart.center().y(), kCaptionWidth,
                            QFontMetricsF(fonts.empty).height());
          painter.drawText(note, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                           QStringLiteral("No usage in this period"));
          // The steps below rely on points: the last one calls front() and back(), which are
          // undefined on an empty vector.
          return;
        }

        // 4. The baseline.
        painter.setPen(QPen(colours.rule, 1));
        painter.drawLine(QPointF(chart.left(), chart.bottom() - 0.5), QPointF(chart.right(), chart.bottom() - 0.5));

        // 5. Highlighted sums per period.
        std::map<std::int64_t, double> highlightedSums;
        // Keyed by period, not index, so the highlighted list may have another length or order,
        // and several entries in one period add up.
        for (const auto& p : highlighted_) highlightedSums[periodKey(p.periodStart, hourly)] += p.value;

        // 6. Bars and their highlighted segments.
        const auto hovered = hoveredIndex();
        const Timestamp now = async::now();
        painter.setPen(Qt::NoPen);
        for (std::size_t i = 0; i < layout.bars.size(); ++i) {
          const QRectF& bar = layout.bars[i];
          if (!(bar.height() > 0)) continue;
          const auto& point = points_[i];
          const QColor fill = hovered == int(i)                                         ? colours.hoveredBar
                              : isCurrentUsagePeriod(point.periodStart, hourly, now) ? colours.currentBar
                                                                                     : colours.bar;
          painter.setBrush(fill);
          painter.drawRect(bar);
          const auto sum = highlightedSums.find(periodKey(point.periodStart, hourly));
          if (point.value > 0 && sum != highlightedSums.end() && sum->second > 0) {
            // A highlighted 25 in a bar of 100 fills its lowest quarter; the clamp keeps a larger
            // sum from rising above the bar.
            const double share = std::clamp(sum->second / point.value, 0.0, 1.0);
            painter.setBrush(mix(fill, colours.foreground, 0.48));
            painter.drawRect(QRectF(bar.left(), bar.bottom() - share * bar.height(), bar.width(), share * bar.height()));
          }
        }

        // 7. The average line and its label.
        const double hl = QFontMetricsF(fonts.label).height();
        if (layout.average && layout.averageY) {
          const double y = *layout.averageY;
          QPen dash(colours.bar, 1);
          dash.setCapStyle(Qt::RoundCap);
          painter.setPen(dash);
          for (double x = chart.left(); x < chart.right(); x += 9) {
            painter.drawLine(QPointF(x, y), QPointF(std::min(x + 4, chart.right()), y));
          }
          const QString text = QStringLiteral("avg ") + format_(*layout.average);
          const double textWidth = QFontMetricsF(fonts.label).horizontalAdvance(text);
          const double top = std::clamp(y - hl - 4, chart.top(), std::max(chart.top(), chart.bottom() - hl));
          drawLine(painter, fonts.label, colours.label, QPointF(chart.right() - textWidth, top), text, textWidth + 1);
        }

        // 8. The tooltip.
        if (const auto box = tooltipBox()) {
          // A box exists only for a valid hovered index with a bar, so both lookups are in range.
          const QRectF& bar = layout.bars[std::size_t(*hovered)];
          // Keeps the pointer's 12 px base clear of the 6 px rounded corners; the box must be at
          // least 36 px wide for the bounds to stay in order.
          const double px = std::clamp(bar.center().x(), box->left() + 18, box->right() - 18);
          const QPainterPath shape = tooltipShape(*box, px);
          // The blur spreads three passes of radius 4, so 12 px of margin holds the shadow without
          // clipping.
          const double pad = 12;
          QImage shadow(QSize(int(box->width() + 2 * pad), int(box->height() + 7 + 2 * pad)),
                        QImage::Format_ARGB32_Premultiplied);
          shadow.fill(Qt::transparent);
          {
            // The block ends this painter before blur() touches the pixels directly.
            QPainter s(&shadow);
            s.setRenderHint(QPainter::Antialiasing);
            s.translate(pad - box->left(), pad - box->top());
            s.fillPath(shape, withAlpha(colours.foreground, 0.12));
          }
          blur(shadow, 4);
          painter.drawImage(QPointF(box->left() - pad, box->top() - pad + 2), shadow);
          painter.setPen(QPen(color(colors::kBorder), 1));
          painter.setBrush(color(colors::kCard));
          painter.drawPath(shape);

          const QFontMetricsF metrics(fonts.tooltip);
          const QString period = usagePeriodLabel(points_[std::size_t(*hovered)].periodStart, hourly);
          const QString value = format_(points_[std::size_t(*hovered)].value);
          const double wider = std::max(metrics.horizontalAdvance(period), metrics.horizontalAdvance(value));
          const double firstX = box->left() + 10 + (wider - metrics.horizontalAdvance(period)) / 2;
          const double secondX = box->left() + 10 + (wider - metrics.horizontalAdvance(value)) / 2;
          const double firstY = box->top() + 7;
          drawLine(painter, fonts.tooltip, colours.label, QPointF(firstX, firstY), period, wider + 1);
          drawLine(painter, fonts.tooltip, colours.foreground, QPointF(secondX, firstY + metrics.height() + 2), value,
                   wider + 1);
        }

        // 9. The first and last periods under the chart.
        const QString first = usagePeriodLabel(points_.front().periodStart, hourly);
        const QString last = usagePeriodLabel(points_.back().periodStart, hourly);
        const double labelTop = chart.bottom() + kAxisGap;
        const QFontMetricsF labelMetrics(fonts.label);
        drawLine(painter, fonts.label, colours.label, QPointF(chart.left(), labelTop), first,
                 labelMetrics.horizontalAdvance(first) + 1);
        drawLine(painter, fonts.label, colours.label,
                 QPointF(chart.right() - labelMetrics.horizontalAdvance(last), labelTop), last,
                 labelMetrics.horizontalAdvance(last) + 1);
      },
      "usage graph paint");
}

}  // namespace tandrel::studio
