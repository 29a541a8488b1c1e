/*
 * Keeps a local list of an agent's threads in step with the agent. open() subscribes to the
 * client's events, asks to watch threads and requests a listing, then waits until handleEvent sees
 * the answer. From then on created, updated and deleted events change the entries and notify
 * listeners, until close() ends the watch. The closed_ flag is checked again after awaits because
 * close() may run in between.
 */
#include "tandrel_agents/thread_lists/thread_list_agent.h"

#include <QString>
#include <utility>
#include <vector>

#include "async/uncaught.h"
#include "core/errors.h"
#include "tandrel_agents/chat/chat_client.h"
#include "tandrel_agents/messages/agent_message_kinds.h"
#include "tandrel_agents/messages/agent_thread_records.h"

namespace tandrel {

namespace {

std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

}  // namespace

// Path and name are trimmed and the times pass through unchanged. A blank path gives no entry,
// since entries are removed by path; a blank name is replaced by one derived from the trimmed
// path.
std::optional<ThreadListEntry> threadListEntryFromAgent(const AgentThreadListEntry& thread) {
  ThreadListEntry entry;
  entry.path = trimmed(thread.path);
  if (entry.path.empty()) return std::nullopt;
  entry.name = trimmed(thread.name);
  if (entry.name.empty()) entry.name = defaultThreadDisplayNameFromPath(entry.path);
  entry.createdAt = thread.createdAt;
  entry.modifiedAt = thread.modifiedAt;
  return entry;
}

AgentThreadStorageRepository::AgentThreadStorageRepository(BaseChatClient& client) : client_(client) {}

// The listener captures this, so it must not outlive the object.
AgentThreadStorageRepository::~AgentThreadStorageRepository() { events_.cancel(); }

async::Task<void> AgentThreadStorageRepository::open() {
  co_await async::bind(lifetime_);
  if (!closed_) co_return;
  closed_ = false;
  // Listening and setting listReady_ both come before the first send, so an answer that arrives
  // during the send still finds them.
  events_ = client_.events().listen([this](const AgentMessageEventPtr& event) { handleEvent(event); });
  async::Completer<void> ready;
  listReady_ = ready;

  auto watched = watchAndList();
  co_await watched;
  if (closed_) co_return;
  // Uses the local completer, because handleEvent or close() may already have emptied listReady_.
  auto waiting = ready.future();
  co_await waiting;
}

async::Task<void> AgentThreadStorageRepository::requestList() {
  if (closed_) co_return;
  auto request = ListThreads::create(kPageSize, 0);
  // Stored before sending so that a quick answer can be matched to this request.
  pendingListRequestId_ = request->messageId();
  auto sending = client_.sendAgentMessage(request);
  co_await sending;
}

async::Task<void> AgentThreadStorageRepository::watchAndList() {
  co_await async::bind(lifetime_);
  if (closed_) co_return;
  // Watching starts before listing, so a change made between the two requests is reported as an
  // event rather than missed.
  auto watching = client_.sendAgentMessage(WatchThreads::create());
  co_await watching;
  if (closed_) co_return;
  auto listing = requestList();
  co_await listing;
}

void AgentThreadStorageRepository::handleEvent(const AgentMessageEventPtr& event) {
  const AgentMessage& message = *event->message();
  if (const auto* status = message.as<AgentConnectionStatus>()) {
    if (QString::fromStdString(status->status()).trimmed().toLower() == u"reconnected") {
      auto again = watchAndList();
      // A failed resend leaves the list as it was until the next listing.
      again.ignore();
    }
  } else if (const auto* deleted = message.as<ThreadDeleted>()) {
    const std::string path = trimmed(deleted->path());
    if (path.empty()) {
      async::reportUncaught(std::make_exception_ptr(ArgumentError("threadPath", "thread path cannot be empty")),
                            "agent thread list");
      return;
    }
    if (entries_.remove(path) && !closed_) notifyListeners();
  } else if (const auto* created = message.as<ThreadCreated>()) {
    upsertThread(created->thread());
  } else if (const auto* updated = message.as<ThreadUpdated>()) {
    upsertThread(updated->thread());
  } else if (const auto* listed = message.as<ThreadsListed>()) {
    std::vector<ThreadListEntry> entries;
    for (const auto& thread : listed->threads()) {
      if (auto entry = threadListEntryFromAgent(thread)) entries.push_back(std::move(*entry));
    }
    entries_.replaceAll(std::move(entries));
    // A listing that answers an older request still replaces the entries, but does not end the
    // wait in open(): with "b" pending, an answer to "a" leaves it waiting.
    if (listReady_ && !listReady_->isCompleted() &&
        (!pendingListRequestId_ || listed->sourceMessageId() == *pendingListRequestId_)) {
      auto ready = std::exchange(listReady_, std::nullopt);
      ready->complete();
    }
    if (!closed_) notifyListeners();
  }
}

void AgentThreadStorageRepository::upsertThread(const AgentThreadListEntry& thread) {
  auto entry = threadListEntryFromAgent(thread);
  if (!entry) return;
  entries_.put(std::move(*entry));
  if (!closed_) notifyListeners();
}

async::Task<void> AgentThreadStorageRepository::close() {
  co_await async::bind(lifetime_);
  // Set before the await below, so events that arrive during the unwatch no longer notify
  // listeners.
  closed_ = true;
  Subscription events = std::move(events_);
  pendingListRequestId_.reset();
  // Releases an open() still waiting for its listing; it returns normally, without one.
  if (auto ready = std::exchange(listReady_, std::nullopt); ready && !ready->isCompleted()) ready->complete();
  try {
    auto unwatching = client_.sendAgentMessage(UnwatchThreads::create());
    co_await unwatching;
  } catch (...) {
    // The remote side never makes close fail.
  }
  events.cancel();
}

}  // namespace tandrel
