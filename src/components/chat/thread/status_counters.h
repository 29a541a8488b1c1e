#pragma once

// The rolling counters of the status row: each digit is a wheel in a cell as
// wide as the widest digit, so that nothing jitters while digits roll. The
// seconds counter ("5 seconds"), the byte counter ("1,234 bytes", rolling up
// from 100 when first shown) and the signed line counter ("+12"). Only the
// counter itself repaints on its animation frames.

#include "conversation/status/status_counter_state.h"

#include <QColor>
#include <QFont>
#include <QWidget>

#include <optional>

namespace tandrel::chat {

// The cell of one digit in `font` made bold: the widest and tallest of "0"
// to "9", each rounded up to a whole pixel.
[[nodiscard]] QSize measureStatusCounterDigit(const QFont& font);
// The laid-out size of `text` on one line.
[[nodiscard]] QSize measureStatusCounterText(const QFont& font, const QString& text);

class StatusValueCounter : public QWidget {
public:
  ~StatusValueCounter() override;

  void setValue(std::int64_t value) { state_.setValue(value); }
  [[nodiscard]] const StatusCounterState& state() const { return state_; }
  // The text shown at rest ("1,234 bytes"): what a reader of the row sees.
  [[nodiscard]] QString restText() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

protected:
  StatusValueCounter(StatusCounterKind kind, std::int64_t value, QFont font, QString prefix,
                     std::optional<QColor> color, QWidget* parent);
  void paintEvent(QPaintEvent* event) override;

private:
  [[nodiscard]] QString suffix() const;
  void onFrame();

  StatusCounterKind kind_;
  QFont font_;
  QFont boldFont_;
  QString prefix_;
  std::optional<QColor> color_;
  QSize cell_;
  StatusCounterState state_;
  int lastWidth_ = 0;
};

class StatusSecondCounter final : public StatusValueCounter {
public:
  StatusSecondCounter(std::int64_t seconds, QFont font, QWidget* parent = nullptr)
      : StatusValueCounter(StatusCounterKind::seconds, seconds, std::move(font), {}, std::nullopt, parent) {}
};

class StatusByteCounter final : public StatusValueCounter {
public:
  StatusByteCounter(std::int64_t bytes, QFont font, QWidget* parent = nullptr)
      : StatusValueCounter(StatusCounterKind::bytes, bytes, std::move(font), {}, std::nullopt, parent) {}
};

class StatusSignedCounter final : public StatusValueCounter {
public:
  StatusSignedCounter(std::int64_t value, QString sign, QFont font, std::optional<QColor> color = std::nullopt,
                      QWidget* parent = nullptr)
      : StatusValueCounter(StatusCounterKind::signedValue, value, std::move(font), std::move(sign),
                           std::move(color), parent) {}
};

// The " • " between the status text and its figure.
[[nodiscard]] QString statusCounterSeparator();

}  // namespace tandrel::chat
