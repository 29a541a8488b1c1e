#pragma once

// The byte-level link between App and the native plugins: named channels, one
// handler per channel at each end, and one reply for every message. Method
// channels (method_channel.h) are built on it; nothing else should be.

#include <QByteArray>
#include <QString>

#include <functional>

namespace tandrel::engine {

// The answer to one message. An empty reply means that nobody handles the
// channel or the method; callers report it as a missing plugin.
using BinaryReply = std::function<void(const QByteArray& reply)>;

// Receives one message and answers it through `reply`, now or later; only the
// first answer counts. A handler that drops `reply` without calling it leaves
// the sender's reply uncalled.
using BinaryMessageHandler = std::function<void(const QByteArray& message, const BinaryReply& reply)>;

// One end of the link. Both ends live in the same process and the same
// thread; messages are never delivered inside `send`.
class BinaryMessenger {
public:
  virtual ~BinaryMessenger() = default;

  // Delivers `message` to the other end's handler of `channel` on a later turn
  // of the event loop; `reply` (may be empty) receives the answer on a later
  // turn as well.
  virtual void send(const QString& channel, const QByteArray& message, BinaryReply reply) = 0;

  // Sets this end's handler of `channel`; an empty handler removes it.
  virtual void setMessageHandler(const QString& channel, BinaryMessageHandler handler) = 0;
};

}  // namespace tandrel::engine
