/*
 * Keeps at most one store bound to the current address and lays unconfirmed renames and deletions
 * over its entries. The constructor and update start rebind, which closes the old store, opens the
 * next and publishes it only if no newer binding has begun. rename and remove change pending_
 * before sending their request, and confirmFrom later drops what the store's entries already show.
 * The coroutines can outlive the object, so they hold a weak pointer to alive_ and test it after
 * waiting, before they touch members.
 */
#include "conversation/threads/chat_thread_list_binding.h"

#include "conversation/threads/chat_thread_list_store.h"
#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/chat/chat_client_messaging.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <utility>

namespace tandrel::chat {

ChatThreadListBinding::ChatThreadListBinding(RoomClient* room, BaseChatClient& chatClient, std::string address)
    : room_(room), chatClient_(&chatClient), address_(normalizedSelectedThreadPath(address)) {
  auto binding = rebind(false);
  binding.ignore();
}

ChatThreadListBinding::~ChatThreadListBinding() {
  // Expiring alive_ comes first, so suspended coroutines and the store's callback see that the
  // binding is gone before the store starts to close.
  alive_.reset();
  if (auto store = std::exchange(store_, nullptr)) {
    auto closing = store->close();
    // The store lives until its close is done.
    closing.then([store] {}).ignore();
  }
}

void ChatThreadListBinding::update(RoomClient* room, BaseChatClient& chatClient, std::string address) {
  const bool clientChanged = room != room_ || &chatClient != chatClient_;
  auto normalized = normalizedSelectedThreadPath(address);
  // Comparing normalized addresses means that added outer whitespace does not cause a new binding.
  if (!clientChanged && normalized == address_) return;
  room_ = room;
  chatClient_ = &chatClient;
  address_ = std::move(normalized);
  if (clientChanged) pending_.clear();
  auto binding = rebind(clientChanged);
  binding.ignore();
}

std::vector<ThreadListEntry> ChatThreadListBinding::entries() const {
  if (!store_) return {};
  return displayedThreadListEntries(store_->entries(), pending_);
}

async::Future<void> ChatThreadListBinding::closeStore() {
  // The store is detached before its close begins, so the binding reads as unbound during the wait
  // and a second call finds nothing to close.
  auto store = std::exchange(store_, nullptr);
  boundAddress_.reset();
  loading_ = false;
  if (!store) return async::readyFuture();
  auto closing = store->close();
  return closing.then([store] {});
}

async::Task<void> ChatThreadListBinding::rebind(bool clientChanged) {
  const std::weak_ptr<char> alive = alive_;
  const auto address = address_;
  if (store_ && boundAddress_ == address && !clientChanged) co_return;
  // Every later step checks that no newer binding has started since: a
  // store made for an older client must never become the bound one.
  const auto generation = ++bindGeneration_;
  const auto current = [this, alive, generation, address] {
    return !alive.expired() && bindGeneration_ == generation && address_ == address;
  };
  auto closing = closeStore();
  co_await closing;
  if (!current()) co_return;
  // A blank address was normalized to none: the old store is closed and the binding rests with no
  // store, no error and loading off.
  if (!address) {
    loadError_ = nullptr;
    notifyListeners();
    co_return;
  }
  loading_ = true;
  loadError_ = nullptr;
  notifyListeners();

  std::shared_ptr<ChatThreadListStore> store;
  std::exception_ptr failure;
  try {
    if (address->starts_with("agent://")) {
      auto starting = chatClient_->start();
      co_await starting;
      if (!current()) co_return;
      if (auto* messaging = dynamic_cast<MessagingChatClient*>(chatClient_)) {
        auto waiting = messaging->waitForAgentParticipant();
        co_await waiting;
      }
    }
    if (!current()) co_return;
    // The callback can fire while a store is closing after the binding was destroyed, so it checks
    // alive before using this.
    store = makeChatThreadListStore(*address, room_, *chatClient_, [this, alive] {
      if (!alive.expired()) onStoreChanged();
    });
    auto opening = store->open();
    co_await opening;
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A failure of an overtaken binding is dropped, since recording it would clear the state of
    // the newer one.
    if (alive.expired() || bindGeneration_ != generation) co_return;
    store_.reset();
    boundAddress_.reset();
    loading_ = false;
    loadError_ = failure;
    notifyListeners();
    co_return;
  }
  if (!current()) {
    auto abandoned = store->close();
    abandoned.then([store] {}).ignore();
    co_return;
  }
  store_ = std::move(store);
  boundAddress_ = address;
  loading_ = false;
  loadError_ = nullptr;
  // Changes the new store already reflects are retired before listeners read the entries.
  pending_.confirmFrom(store_->entries());
  notifyListeners();
}

void ChatThreadListBinding::onStoreChanged() {
  pending_.confirmFrom(store_ ? store_->entries() : std::vector<ThreadListEntry>{});
  notifyListeners();
}

async::Task<void> ChatThreadListBinding::rename(std::string path, std::string name) {
  const std::weak_ptr<char> alive = alive_;
  pending_.renames[path] = name;
  notifyListeners();
  std::exception_ptr failure;
  try {
    auto sending = chatClient_->sendAgentMessage(RenameThread::create(path, name));
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  // Success leaves the rename pending until the store reports the new name; dropping it here could
  // show the old name again for a while.
  if (!failure) co_return;
  if (!alive.expired()) {
    const auto it = pending_.renames.find(path);
    // Only this call's own name is undone. If "A" is sent, then "B", and "A" fails, the map holds
    // "B" and keeps it.
    if (it != pending_.renames.end() && it->second == name) pending_.renames.erase(it);
    notifyListeners();
  }
  std::rethrow_exception(failure);
}

async::Task<void> ChatThreadListBinding::remove(std::string path) {
  const std::weak_ptr<char> alive = alive_;
  pending_.deletions.insert(path);
  notifyListeners();
  std::exception_ptr failure;
  try {
    auto sending = chatClient_->sendAgentMessage(DeleteThread::create(path));
    co_await sending;
  } catch (...) {
    failure = std::current_exception();
  }
  // The path stays hidden after a successful send, until confirmFrom sees entries without it.
  if (!failure) co_return;
  if (!alive.expired()) {
    pending_.deletions.erase(path);
    notifyListeners();
  }
  std::rethrow_exception(failure);
}

}  // namespace tandrel::chat
