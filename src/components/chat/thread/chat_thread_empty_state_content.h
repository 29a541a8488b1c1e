#pragma once

// A title (and, optionally, a line under it) centred in the space of an
// empty thread-like view, at most 640 pixels wide, the title in the largest
// heading's face scaled by `titleScale`.

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace tandrel::chat {

struct ChatThreadEmptyStateContentParams {
  QString title;
  std::optional<QString> subtitle;
  double titleScale = 1.0;
};

class ChatThreadEmptyStateContent final : public QWidget {
public:
  static constexpr int kMaxWidth = 640;
  // The largest heading's size in the theme.
  static constexpr double kHeadingPixelSize = 24;

  explicit ChatThreadEmptyStateContent(ChatThreadEmptyStateContentParams params, QWidget* parent = nullptr);

  [[nodiscard]] QLabel* title() const { return title_; }
  [[nodiscard]] QLabel* subtitle() const { return subtitle_; }

private:
  QLabel* title_;
  QLabel* subtitle_ = nullptr;
};

// What a transcript viewer shows without a transcript.
[[nodiscard]] ChatThreadEmptyStateContentParams noTranscriptEmptyState();

}  // namespace tandrel::chat
