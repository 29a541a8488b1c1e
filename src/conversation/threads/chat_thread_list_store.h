#pragma once

// Where a thread list comes from, chosen by its address: the agent itself
// ("agent://..."), a table of a room dataset ("dataset://..."), or any
// other address, a synchronised list document of the room whose root holds
// one "thread" element per thread. Each store tells its change callback
// whenever its list changes; `entries` is the list in the store's order.

#include "async/future.h"
#include "tandrel/documents/document.h"
#include "tandrel_agents/thread_lists/thread_list_entry.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tandrel {
class BaseChatClient;
class RoomClient;
class VornElement;
}  // namespace tandrel

namespace tandrel::chat {

class ChatThreadListStore {
public:
  virtual ~ChatThreadListStore() = default;
  ChatThreadListStore(const ChatThreadListStore&) = delete;
  ChatThreadListStore& operator=(const ChatThreadListStore&) = delete;

  // Completes when the first list is in.
  [[nodiscard]] virtual async::Task<void> open() = 0;
  // Never fails; the change callback is not called any more.
  [[nodiscard]] virtual async::Task<void> close() = 0;
  [[nodiscard]] virtual std::vector<ThreadListEntry> entries() const = 0;

protected:
  ChatThreadListStore() = default;
};

// The store of an address: "agent://" the agent's own list over `client`
// (the rest of the address is not used); otherwise StateError "Room thread
// lists require a room client." without a room; "dataset://" a dataset
// table (ArgumentError for a malformed address); anything else a list
// document. The client and room must outlive the store.
[[nodiscard]] std::shared_ptr<ChatThreadListStore> makeChatThreadListStore(const std::string& address,
                                                                           RoomClient* room, BaseChatClient& client,
                                                                           std::function<void()> onChanged);

// The entries of a list document's root: its "thread" element children in
// order, each with a "path" text that names a thread (a relative storage
// path of plain segments, or a "dataset://" or "tmp://" address; trimmed),
// its "name" trimmed (the path's display name when not a text or blank) and
// the "created_at" / "modified_at" texts as stored (empty when not texts).
// Other children and elements without such a path are skipped.
[[nodiscard]] std::vector<ThreadListEntry> threadListEntriesFromDocument(const VornElement& root);

}  // namespace tandrel::chat
