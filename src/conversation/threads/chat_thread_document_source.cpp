#include "conversation/threads/chat_thread_document_source.h"

#include "tandrel/client/room_client.h"
#include "tandrel/documents/sync_client.h"

#include <algorithm>

namespace tandrel::chat {

// Shared with the open loops, which outlive the source to close a document
// that arrives after the end.
struct ChatThreadDocumentSource::State {
  OnChange onChange;
  std::uint64_t generation = 0;
  bool ended = false;
  bool managed = false;
  std::string path;
  RoomClient* room = nullptr;
  VornDocumentPtr document;
  std::exception_ptr lastError;

  [[nodiscard]] bool current(std::uint64_t loop) const { return !ended && generation == loop; }
  void changed() const {
    if (onChange && !ended) onChange();
  }
};

namespace {

using SourceState = ChatThreadDocumentSource::State;

async::Task<void> closeManagedDocument(std::string path, RoomClient* room) {
  try {
    auto closing = room->sync().close(std::move(path));
    co_await closing;
  } catch (...) {
    // A path that is not open, or a room whose sync has gone: nothing to undo.
  }
}

async::Task<void> syncManagedDocument(std::shared_ptr<SourceState> state, std::uint64_t loop, std::string path,
                                      RoomClient* room) {
  for (int attempt = 0; state->current(loop); ++attempt) {
    std::exception_ptr failure;
    VornDocumentPtr document;
    try {
      auto opening = room->sync().open(path);
      document = co_await opening;
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) {
      if (!state->current(loop)) {
        closeManagedDocument(path, room).ignore();
        co_return;
      }
      state->document = std::move(document);
      state->lastError = nullptr;
      state->changed();
      co_return;
    }
    if (!state->current(loop)) co_return;
    state->document.reset();
    state->lastError = failure;
    state->changed();
    auto wait = async::delay(ChatThreadDocumentSource::retryDelay(attempt));
    co_await wait;
  }
}

}  // namespace

ChatThreadDocumentSource::ChatThreadDocumentSource(OnChange onChange) : state_(std::make_shared<State>()) {
  state_->onChange = std::move(onChange);
}

ChatThreadDocumentSource::~ChatThreadDocumentSource() { end(); }

async::Duration ChatThreadDocumentSource::retryDelay(int attempt) {
  // 500 ms doubled per attempt; past 2^7 the cap holds whatever the count.
  const int doublings = std::clamp(attempt, 0, 8);
  return std::min<async::Duration>(kFirstRetryDelay * (std::int64_t(1) << doublings), kLongestRetryDelay);
}

void ChatThreadDocumentSource::open(std::string path, RoomClient& room) {
  auto& state = *state_;
  if (state.ended) return;
  // Only a document that arrived is released here: an open still in flight
  // closes its own document when it arrives, and releasing a reference that
  // is not ours yet would take one of another holder of the same path.
  const bool wasHeld = state.managed && state.document;
  const std::string previousPath = state.path;
  RoomClient* previousRoom = state.room;
  state.document.reset();
  state.lastError = nullptr;
  state.path = std::move(path);
  state.room = &room;
  state.managed = true;
  const auto loop = ++state.generation;
  syncManagedDocument(state_, loop, state.path, &room).ignore();
  if (wasHeld) closeManagedDocument(previousPath, previousRoom).ignore();
  state.changed();
}

void ChatThreadDocumentSource::end() {
  auto& state = *state_;
  if (state.ended) return;
  ++state.generation;
  state.ended = true;
  state.onChange = nullptr;
  const bool held = state.managed && state.document;
  state.document.reset();
  if (held) closeManagedDocument(state.path, state.room).ignore();
  state.managed = false;
}

const VornDocumentPtr& ChatThreadDocumentSource::document() const { return state_->document; }
std::exception_ptr ChatThreadDocumentSource::lastError() const { return state_->lastError; }
std::uint64_t ChatThreadDocumentSource::generation() const { return state_->generation; }
bool ChatThreadDocumentSource::managed() const { return state_->managed; }

}  // namespace tandrel::chat
