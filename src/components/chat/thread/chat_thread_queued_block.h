#pragma once

// The block above a thread's composer that lists the turns queued behind
// the running one: "Pending messages:", one line per turn, and, while the
// running turn can be interrupted, an animated hint that Escape sends them
// now. Hidden while nothing is queued.

#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace tandrel::chat {

class ProcessingStatusText;

class ChatThreadQueuedBlock final : public QWidget {
public:
  explicit ChatThreadQueuedBlock(QWidget* parent = nullptr);

  // Shows the lines (hidden when there are none) and the hint.
  void setQueued(const QStringList& lines, bool showInterruptHint);

  [[nodiscard]] const QStringList& lines() const { return lines_; }
  [[nodiscard]] bool showsInterruptHint() const { return hint_ != nullptr; }

private:
  QVBoxLayout* layout_;
  QVBoxLayout* linesLayout_;
  QStringList lines_;
  ProcessingStatusText* hint_ = nullptr;
};

}  // namespace tandrel::chat
