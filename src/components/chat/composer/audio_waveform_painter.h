#pragma once

// The recorder box's live waveform: one rounded 2-pixel bar per 4 pixels of
// width over the most recent microphone levels, newest rightmost. It redraws
// only when its colour or its levels differ from what it drew last.

#include <QColor>
#include <QWidget>

#include <vector>

namespace tandrel::chat {

class AudioWaveformPainter final : public QWidget {
public:
  static constexpr int kHeight = 32;
  static constexpr double kActiveOpacity = 0.66;
  static constexpr double kInactiveOpacity = 0.24;

  explicit AudioWaveformPainter(QWidget* parent = nullptr);

  void setLevels(std::vector<double> levels);
  void setColor(const QColor& color);
  [[nodiscard]] const std::vector<double>& levels() const { return levels_; }
  [[nodiscard]] QColor color() const { return color_; }
  // How many times the levels or the colour asked for a redraw.
  [[nodiscard]] int redrawRequests() const { return redrawRequests_; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  std::vector<double> levels_;
  QColor color_;
  int redrawRequests_ = 0;
};

}  // namespace tandrel::chat
