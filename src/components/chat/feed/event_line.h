#pragma once

// The row of an `event` entry: a one-line headline coloured by the event's
// state (a link when it names a file or another thread to open, with the
// details of a failed tool call on hover), then the command with its logs,
// one block per changed file, the logs alone, the detail lines, and for an
// open approval the Approve and Reject buttons. A decision goes to the
// thread's agent (approval_decision.h); while it is on its way the buttons
// are disabled, and a decision that could not be sent is said so in a
// toast. An entry that shows nothing makes an empty row.

#include "async/future.h"
#include "conversation/tool_calls/event_line_content.h"
#include "core/change_emitter.h"
#include "core/subscription.h"
#include "tandrel/documents/document_node.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QPushButton;

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class SpanTextView;
class ThreadPreviewBlock;

// The decisions being sent from one feed, by decision id: a row made anew
// while its decision is on its way keeps its buttons disabled.
class EventLineDecisions final : public ChangeEmitter {
public:
  [[nodiscard]] bool isSending(const QString& id) const { return sending_.contains(id); }
  void setSending(const QString& id, bool sending);
  // A row of the feed still shown, to show a failure when the row that
  // sent the decision is gone.
  void addRow(QWidget* row);
  [[nodiscard]] QWidget* anyRow();

private:
  std::set<QString> sending_;
  std::vector<QPointer<QWidget>> rows_;
};

class EventLine final : public QWidget {
public:
  static constexpr std::chrono::milliseconds kTooltipDelay{300};

  struct Params {
    VornElementPtr element;
    RoomClient* room = nullptr;
    QString threadPath;
    std::optional<bool> showToolCalls;
    std::optional<QString> agentName;
    std::function<void(const QString& path)> openFile;
    std::optional<QString> pendingItemId;
    // Shared by the rows of one feed; none: the row's own.
    std::shared_ptr<EventLineDecisions> decisions;
  };

  explicit EventLine(Params params, QWidget* parent = nullptr);
  ~EventLine() override;

  // None: the row is empty.
  [[nodiscard]] const std::optional<EventLineContent>& content() const { return content_; }
  [[nodiscard]] QWidget* headline() const { return headline_; }
  [[nodiscard]] QColor headlineColor() const { return headlineColor_; }
  [[nodiscard]] const std::vector<ThreadPreviewBlock*>& blocks() const { return blocks_; }
  [[nodiscard]] SpanTextView* details() const { return details_; }
  [[nodiscard]] QPushButton* approveButton() const { return approve_; }
  [[nodiscard]] QPushButton* rejectButton() const { return reject_; }
  [[nodiscard]] bool isSending() const;
  // What a press of the buttons does (also for tests).
  void sendDecision(bool approve);

private:
  void buildHeadline(QWidget* parent);
  void addBlock(ThreadPreviewBlock* block);
  void syncButtons();
  async::Task<void> runDecision(bool approve);

  Params params_;
  std::optional<EventLineContent> content_;
  QColor headlineColor_;
  QWidget* headline_ = nullptr;
  std::vector<ThreadPreviewBlock*> blocks_;
  SpanTextView* details_ = nullptr;
  QPushButton* approve_ = nullptr;
  QPushButton* reject_ = nullptr;
  Subscription decisionsChanged_;
};

}  // namespace tandrel::chat
