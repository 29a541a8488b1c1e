#pragma once

// The user's turns a dataset-backed thread shows before the agent has
// confirmed them: from the thread status, the controller's pending map and
// the steers its rows hold without an outcome. Nothing is stored; the view
// recomputes the list on every build from the rows, the status and the
// controller.

#include "conversation/dataset_threads/dataset_chat_thread.h"
#include "conversation/elements/pending_agent_message.h"

#include <string_view>
#include <vector>

namespace tandrel::chat {

// The feed already shows the pending turn: a message that is not the
// agent's, with its id (any id for a new-thread turn) and its text and
// files.
[[nodiscard]] bool datasetThreadMessageMatchesPendingAgentMessage(const DatasetThreadMessage& message,
                                                                 const PendingAgentMessage& pending);

// The steers the rows (in row order) record whose outcome they do not yet:
// an accepted steer no longer awaits acceptance; a steered or rejected one
// is gone. A later steer row of one id replaces its entry in place.
[[nodiscard]] std::vector<PendingAgentMessage> pendingSteeringMessagesFromRows(
    const std::vector<const DatasetThreadRow*>& rowsInOrder, std::string_view threadPath);

// The sources merged by id in order (a later source replaces an entry in
// place), those a message of `messages` shows dropped, and the accepted
// ones before those still awaiting acceptance.
[[nodiscard]] std::vector<PendingAgentMessage> combinePendingMessages(
    const std::vector<const std::vector<PendingAgentMessage>*>& sources,
    const std::vector<DatasetThreadMessagePtr>& messages);

}  // namespace tandrel::chat
