#pragma once

// The thread document behind a chat thread screen, held open through the
// room's document sync. Opening retries without end while it fails, waiting
// 0.5 s, 1 s, 2 s, ... up to a minute between attempts (on the async clock),
// and keeps the latest failure so the screen can say it is reconnecting.
//
// Every start, switch and end moves the open generation on; an open loop
// stops as soon as its generation is no longer current, and a document that
// arrives for a stale generation (the path or room changed, or the screen
// ended meanwhile) is closed again at once. A switch issues the new open
// before the old document is closed. Close failures are dropped: a room
// that is going away may refuse them.

#include "async/clock.h"
#include "tandrel/documents/document.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace tandrel {
class RoomClient;
}

namespace tandrel::chat {

class ChatThreadDocumentSource final {
public:
  // Told after every change of the document or of the last error.
  using OnChange = std::function<void()>;

  static constexpr async::Duration kFirstRetryDelay = std::chrono::milliseconds(500);
  static constexpr async::Duration kLongestRetryDelay = std::chrono::seconds(60);

  explicit ChatThreadDocumentSource(OnChange onChange);
  // Ends the source.
  ~ChatThreadDocumentSource();
  ChatThreadDocumentSource(const ChatThreadDocumentSource&) = delete;
  ChatThreadDocumentSource& operator=(const ChatThreadDocumentSource&) = delete;

  // Starts holding the path of the room open (the room outlives the
  // source's opens); a running source moves over: the new open is issued,
  // then the previous document, if one was open, is closed.
  void open(std::string path, RoomClient& room);
  // Stops opening and closes what is open; a later arrival is closed too.
  // Idempotent; nothing is told afterwards.
  void end();

  [[nodiscard]] const VornDocumentPtr& document() const;
  // The failure of the latest attempt, while no document is open.
  [[nodiscard]] std::exception_ptr lastError() const;
  [[nodiscard]] std::uint64_t generation() const;
  // Whether this source holds a document open (or is trying to).
  [[nodiscard]] bool managed() const;

  // The wait after the attempt with this index (0 for the first failure).
  [[nodiscard]] static async::Duration retryDelay(int attempt);

  struct State;

private:
  std::shared_ptr<State> state_;
};

}  // namespace tandrel::chat
