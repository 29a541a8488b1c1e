/*
 * Builds the store behind a thread list and turns its source into entries. The factory picks one
 * of two implementations by address prefix: one forwards to a repository, the other reads a
 * synchronised document straight from its element tree. Both attach the change callback in open()
 * and cancel it first in close(), and entries() is computed on request, so callers read it again
 * after each change. The document store also copes with close() arriving while open() is still
 * waiting, through closed_ and document_.
 */
#include "conversation/threads/chat_thread_list_store.h"

#include "conversation/threads/conversation_descriptor.h"
#include "core/errors.h"
#include "core/subscription.h"
#include "tandrel/client/room_client.h"
#include "tandrel/documents/document_node.h"
#include "tandrel/documents/sync_client.h"
#include "tandrel_agents/thread_lists/thread_list_agent.h"
#include "tandrel_agents/thread_lists/thread_list_dataset.h"

#include <QString>

#include <utility>

namespace tandrel::chat {

namespace {

// A missing attribute and one that is not a text both become empty, so callers test only for
// emptiness.
std::string trimmedListText(const Json* value) {
  if (!value || !value->is_string()) return {};
  return QString::fromStdString(value->get<std::string>()).trimmed().toStdString();
}

// Unlike trimmedListText this keeps surrounding white space, so the time texts reach the entry
// exactly as stored.
std::string storedListText(const Json* value) {
  return value && value->is_string() ? value->get<std::string>() : std::string();
}

// The agent's list and the dataset table: a repository the store listens to.
class RepositoryListStore final : public ChatThreadListStore {
public:
  RepositoryListStore(std::unique_ptr<ThreadStorageRepository> repository, std::function<void()> onChanged)
      : repository_(std::move(repository)), onChanged_(std::move(onChanged)) {}

  async::Task<void> open() override {
    // Listening starts before the repository opens, so a change reported during the opening
    // already reaches the callback.
    changes_ = repository_->addListener(onChanged_);
    auto opening = repository_->open();
    co_await opening;
  }

  async::Task<void> close() override {
    changes_.cancel();
    auto closing = repository_->close();
    co_await closing;
  }

  [[nodiscard]] std::vector<ThreadListEntry> entries() const override { return repository_->entries(); }

private:
  std::unique_ptr<ThreadStorageRepository> repository_;
  std::function<void()> onChanged_;
  // Declared after repository_, so it is destroyed before it, members being destroyed in reverse
  // order.
  Subscription changes_;
};

class DocumentListStore final : public ChatThreadListStore {
public:
  DocumentListStore(RoomClient& room, std::string address, std::function<void()> onChanged)
      : room_(room), address_(std::move(address)), onChanged_(std::move(onChanged)) {}

  async::Task<void> open() override {
    auto opening = room_.sync().open(address_);
    auto document = co_await opening;
    // close() may have run during the wait above; it found document_ null and released nothing,
    // which leaves the release to this branch. The store must stay alive until this task finishes,
    // as members are used after the wait.
    if (closed_) {
      // Closed while opening: the reference just taken goes back at once.
      auto closing = room_.sync().close(address_);
      closing.ignore();
      co_return;
    }
    document_ = document;
    changes_ = document_->addListener(onChanged_);
  }

  async::Task<void> close() override {
    closed_ = true;
    changes_.cancel();
    // A null document_ means open() has not finished, or an earlier close() already took it. The
    // exchange empties the member before the wait below, so a repeated close() does not release
    // twice and entries() is empty from here on.
    if (!std::exchange(document_, nullptr)) co_return;
    try {
      auto closing = room_.sync().close(address_);
      co_await closing;
    } catch (...) {
      // Releasing the document never fails the close.
    }
  }

  [[nodiscard]] std::vector<ThreadListEntry> entries() const override {
    if (!document_) return {};
    return threadListEntriesFromDocument(*document_->root());
  }

private:
  RoomClient& room_;
  std::string address_;
  std::function<void()> onChanged_;
  VornDocumentPtr document_;
  Subscription changes_;
  bool closed_ = false;
};

}  // namespace

std::shared_ptr<ChatThreadListStore> makeChatThreadListStore(const std::string& address, RoomClient* room,
                                                             BaseChatClient& client, std::function<void()> onChanged) {
  if (address.starts_with("agent://")) {
    return std::make_shared<RepositoryListStore>(std::make_unique<AgentThreadStorageRepository>(client),
                                                 std::move(onChanged));
  }
  // Checked after the agent case, which works with a null room, and before the two cases below
  // that dereference it.
  if (!room) throw StateError("Room thread lists require a room client.");
  if (address.starts_with("dataset://")) {
    return std::make_shared<RepositoryListStore>(std::make_unique<DatasetThreadStorage>(address, *room),
                                                 std::move(onChanged));
  }
  return std::make_shared<DocumentListStore>(*room, address, std::move(onChanged));
}

std::vector<ThreadListEntry> threadListEntriesFromDocument(const VornElement& root) {
  std::vector<ThreadListEntry> entries;
  for (const auto& child : root.children()) {
    const auto* element = child->asElement();
    if (!element || element->tagName() != "thread") continue;
    ThreadListEntry entry;
    entry.path = trimmedListText(element->getAttribute("path"));
    // The check sees the trimmed path, so " a/b " is judged, and listed, as "a/b". Repeated paths
    // are not merged: two elements with one path give two entries.
    if (entry.path.empty() || !isAcceptedThreadLocation(entry.path)) continue;
    entry.name = trimmedListText(element->getAttribute("name"));
    if (entry.name.empty()) entry.name = defaultThreadDisplayNameFromPath(entry.path);
    entry.createdAt = storedListText(element->getAttribute("created_at"));
    entry.modifiedAt = storedListText(element->getAttribute("modified_at"));
    entries.push_back(std::move(entry));
  }
  return entries;
}

}  // namespace tandrel::chat
