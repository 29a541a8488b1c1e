#pragma once

// One agent message as a chat client or a thread session holds it: the
// message, its time and the binary attachment that travelled with it. The
// unit of a chat client's event stream and of a session's history.
//
// A session folds streamed deltas into the event that holds the first delta
// of an item (`replaceMessage`); views that show an event listen to it. The
// message may be shared with other events.

#include "tandrel_agents/messages/agent_message.h"

#include "core/change_emitter.h"
#include "core/json.h"
#include "core/subscription.h"
#include "core/timestamp.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>

namespace tandrel {

class AgentMessageEvent final {
public:
  // The time defaults to the message's created_at.
  explicit AgentMessageEvent(AgentMessagePtr message, std::optional<Timestamp> createdAt = std::nullopt,
                             std::optional<QByteArray> attachment = std::nullopt);
  [[nodiscard]] static std::shared_ptr<AgentMessageEvent> create(
      AgentMessagePtr message, std::optional<Timestamp> createdAt = std::nullopt,
      std::optional<QByteArray> attachment = std::nullopt);

  [[nodiscard]] const AgentMessagePtr& message() const { return message_; }
  [[nodiscard]] Timestamp createdAt() const { return createdAt_; }
  [[nodiscard]] const std::optional<QByteArray>& attachment() const { return attachment_; }

  // A fresh map: the message's JSON with "created_at" set to this event's
  // time.
  [[nodiscard]] Json payload() const;

  // Stores the new message (same place, time and attachment), then calls
  // every listener once, in registration order.
  void replaceMessage(AgentMessagePtr message);

  // Called after each replaceMessage; the handle removes the listener.
  [[nodiscard]] Subscription addListener(std::function<void()> listener);

private:
  AgentMessagePtr message_;
  Timestamp createdAt_;
  std::optional<QByteArray> attachment_;
  ChangeEmitter listeners_;
};

using AgentMessageEventPtr = std::shared_ptr<AgentMessageEvent>;

}  // namespace tandrel
