#pragma once

// AgentThreadStorageRepository: a thread list the agent keeps. `open` asks
// the agent to watch its threads ("tandrel.agent.thread.watch") and for the
// first page of them ("tandrel.agent.thread.list", 200 from offset 0), and
// completes with the listing that answers that request (or when closed
// first). Created, updated and deleted notices change the list; every
// listing replaces it, whoever asked. After the chat client reports
// "reconnected" the watch and the list request are sent again. `close` sends
// "tandrel.agent.thread.unwatch", ignoring failures.
//
// A deleted notice with a blank path is reported as an uncaught
// ArgumentError ("threadPath", "thread path cannot be empty") and changes
// nothing.

#include <cstdint>
#include <optional>
#include <string>

#include "async/future.h"
#include "core/subscription.h"
#include "tandrel_agents/messages/agent_message_event.h"
#include "tandrel_agents/thread_lists/thread_list_repository.h"

namespace tandrel {

class BaseChatClient;
struct AgentThreadListEntry;

class AgentThreadStorageRepository final : public ThreadStorageRepository {
 public:
  static constexpr std::int64_t kPageSize = 200;

  // The client is not owned; its owner starts it and keeps it alive longer
  // than the repository. Nothing is sent until `open`.
  explicit AgentThreadStorageRepository(BaseChatClient& client);
  ~AgentThreadStorageRepository() override;

  [[nodiscard]] async::Task<void> open() override;
  [[nodiscard]] async::Task<void> close() override;

 private:
  void handleEvent(const AgentMessageEventPtr& event);
  async::Task<void> requestList();
  async::Task<void> watchAndList();
  void upsertThread(const AgentThreadListEntry& thread);

  BaseChatClient& client_;
  Subscription events_;
  std::optional<async::Completer<void>> listReady_;
  std::optional<std::string> pendingListRequestId_;
  bool closed_ = true;
  async::Lifetime lifetime_;
};

// The entry of an agent's thread: path trimmed (blank: none), name trimmed
// or the path's display name, the times as sent.
[[nodiscard]] std::optional<ThreadListEntry> threadListEntryFromAgent(const AgentThreadListEntry& thread);

}  // namespace tandrel
