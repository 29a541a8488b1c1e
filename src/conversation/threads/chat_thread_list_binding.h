#pragma once

// The state behind a thread list view: the store bound to the list's
// address, the load error of the last binding, the loading flag, and the
// renames and deletions sent to the agent that the store has not reported
// back yet. Listeners hear of every change of what the view shows.
//
// Binding waits for the chat client (and, for the agent's list over room
// messaging, for the agent to be in the room) before it makes and opens the
// store; after each wait it gives up when the binding was ended or given
// another address meanwhile, closing a store it had already opened. A
// failure is kept as the load error until the next binding.
//
// Renames and deletions show at once and are requests to the agent,
// whatever the store; a request that cannot be sent undoes its change and
// fails the returned future.

#include "async/future.h"
#include "conversation/threads/chat_thread_list_rules.h"
#include "core/change_emitter.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {
class BaseChatClient;
class RoomClient;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadListStore;

class ChatThreadListBinding final : public ChangeEmitter {
public:
  // The client (and the room, when given) must outlive the binding, or be
  // replaced first. Binding starts at once.
  ChatThreadListBinding(RoomClient* room, BaseChatClient& chatClient, std::string address);
  ~ChatThreadListBinding() override;

  // Another room or chat client: pending changes are dropped and the store
  // is bound anew, also for the same address. Another address alone binds
  // anew too; the same ones do nothing.
  void update(RoomClient* room, BaseChatClient& chatClient, std::string address);

  [[nodiscard]] bool loading() const { return loading_; }
  [[nodiscard]] const std::exception_ptr& loadError() const { return loadError_; }
  [[nodiscard]] bool isBound() const { return store_ != nullptr; }
  [[nodiscard]] const std::optional<std::string>& boundAddress() const { return boundAddress_; }
  // What the list shows: the store's entries with the pending changes, in
  // list order (none without a store).
  [[nodiscard]] std::vector<ThreadListEntry> entries() const;
  [[nodiscard]] const ThreadListPendingChanges& pending() const { return pending_; }
  [[nodiscard]] BaseChatClient& chatClient() const { return *chatClient_; }

  // Shows the new name at once and asks the agent to rename the thread.
  [[nodiscard]] async::Task<void> rename(std::string path, std::string name);
  // Hides the thread at once and asks the agent to delete it.
  [[nodiscard]] async::Task<void> remove(std::string path);

private:
  async::Task<void> rebind(bool clientChanged);
  async::Future<void> closeStore();
  void onStoreChanged();

  RoomClient* room_;
  BaseChatClient* chatClient_;
  std::optional<std::string> address_;
  std::shared_ptr<ChatThreadListStore> store_;
  std::optional<std::string> boundAddress_;
  std::exception_ptr loadError_;
  bool loading_ = true;
  ThreadListPendingChanges pending_;
  std::uint64_t bindGeneration_ = 0;
  std::shared_ptr<char> alive_ = std::make_shared<char>(0);
};

}  // namespace tandrel::chat
