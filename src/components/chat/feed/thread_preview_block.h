#pragma once

// The dark code block of an event line: a header with its title and a copy
// button, the code (highlighted in its language, or one tinted row per line
// of a diff) and the logs (terminal colours kept, standard error on a dark
// red), each scrolling sideways; while the agent works on the item a sweep
// runs over the whole block. Highlighting is cached by content, so a
// thread of many commands stays cheap to build again.

#include "conversation/elements/thread_elements.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPushButton;

namespace tandrel::chat {

class PreviewSweepOverlay;
class SpanTextView;

struct ThreadPreviewBlockParams {
  QString content;
  QString fallbackLanguage;
  QString title;
  QString fileName;
  std::optional<std::vector<ThreadEventLog>> logs;
  bool showProcessingOverlay = false;
};

class ThreadPreviewBlock final : public QWidget {
public:
  static inline const QColor kBackground = QColor::fromRgba(0xFF050505);
  static inline const QColor kHeaderBackground = QColor::fromRgba(0xFF111111);
  static inline const QColor kCodeColor = QColor::fromRgba(0xFFE5E7EB);
  static inline const QColor kAddedLine = QColor::fromRgba(0x801B5E20);
  static inline const QColor kRemovedLine = QColor::fromRgba(0x807F1D1D);
  static inline const QColor kStderrBackground = QColor::fromRgba(0xFF2A0B0B);
  static constexpr int kRadius = 8;

  // The content is normalised (normalizedPreviewText); none when it is
  // then empty and there are no logs.
  [[nodiscard]] static ThreadPreviewBlock* build(const ThreadPreviewBlockParams& params, QWidget* parent);

  [[nodiscard]] const QString& content() const { return content_; }
  [[nodiscard]] const QString& languageId() const { return languageId_; }
  [[nodiscard]] const QString& title() const;
  [[nodiscard]] QPushButton* copyButton() const { return copy_; }
  [[nodiscard]] SpanTextView* code() const { return code_; }
  // The log records, one after the other (none without logs).
  [[nodiscard]] SpanTextView* logs() const { return logs_; }
  [[nodiscard]] PreviewSweepOverlay* overlay() const { return overlay_; }

protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  ThreadPreviewBlock(const ThreadPreviewBlockParams& params, QString content, QWidget* parent);

  QString content_;
  QString languageId_;
  SpanTextView* title_ = nullptr;
  QWidget* header_ = nullptr;
  QPushButton* copy_ = nullptr;
  SpanTextView* code_ = nullptr;
  SpanTextView* logs_ = nullptr;
  PreviewSweepOverlay* overlay_ = nullptr;
};

}  // namespace tandrel::chat
