#pragma once

// The moving band of the status effects: a horizontal band that enters from
// beyond the left edge and leaves beyond the right edge once per period.
// `ProcessingStatusText` shimmers a hint with it; `PreviewSweepOverlay` dims a
// preview block and sweeps a darker band over it while its work runs.

#include <QColor>
#include <QFont>
#include <QLinearGradient>
#include <QWidget>

#include <array>

namespace tandrel::chat {

class RepeatingAnimation;

// The band for progress t over `box`: centred at 2.8t − 1.4 in the box's
// alignment coordinates (−1 left edge, +1 right edge), half-width 0.45, with
// `colors` at stops 0, 0.5 and 1.
[[nodiscard]] QLinearGradient processingSweepGradient(const QRectF& box, double t,
                                                      const std::array<QColor, 3>& colors);

class ProcessingStatusText final : public QWidget {
public:
  static constexpr int kSweepPeriodMs = 2000;

  ProcessingStatusText(QString text, QFont font, QColor color, QWidget* parent = nullptr);
  [[nodiscard]] QString text() const { return text_; }
  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString text_;
  QColor color_;
  RepeatingAnimation* sweep_;
};

class PreviewSweepOverlay final : public QWidget {
public:
  static constexpr int kSweepPeriodMs = 1700;
  explicit PreviewSweepOverlay(QWidget* parent = nullptr);

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  RepeatingAnimation* sweep_;
};

}  // namespace tandrel::chat
