/*
 * Joins two ends in one process so that a message sent on either reaches the other's handler
 * through the event loop. send() queues deliver() for the peer, deliver() runs the handler with a
 * once-only reply, and that reply is queued back to the sender. The EngineMessenger is the context
 * object of both queued calls, so Qt discards those still pending when it is destroyed.
 */
#include "engine/engine_messenger.h"

#include "async/uncaught.h"

#include <QMetaObject>
#include <QPointer>

#include <map>

namespace tandrel::engine {

class EngineMessenger::End final : public BinaryMessenger {
public:
  explicit End(EngineMessenger& owner) : owner_(owner) {}

  void connectTo(End& peer) { peer_ = &peer; }

  void send(const QString& channel, const QByteArray& message, BinaryReply reply) override {
    End* peer = peer_;
    QMetaObject::invokeMethod(
        &owner_, [peer, channel, message, reply = std::move(reply)] { peer->deliver(channel, message, reply); },
        Qt::QueuedConnection);
  }

  void setMessageHandler(const QString& channel, BinaryMessageHandler handler) override {
    if (handler) {
      handlers_[channel] = std::move(handler);
    } else {
      handlers_.erase(channel);
    }
  }

private:
  // Runs this end's handler of `channel`; its answer goes back to the sender
  // on a later turn, once.
  void deliver(const QString& channel, const QByteArray& message, const BinaryReply& reply) {
    auto answered = std::make_shared<bool>(false);
    // A handler may keep this reply longer than the messenger lives, hence the QPointer; the
    // shared flag lets all copies of the reply answer only once between them.
    BinaryReply once = [owner = QPointer<QObject>(&owner_), answered, reply](const QByteArray& answer) {
      if (*answered) return;
      *answered = true;
      if (!reply || !owner) return;
      QMetaObject::invokeMethod(owner, [reply, answer] { async::runGuarded([&] { reply(answer); }, "channel reply"); },
                                Qt::QueuedConnection);
    };
    auto it = handlers_.find(channel);
    if (it == handlers_.end()) {
      once({});
      return;
    }
    BinaryMessageHandler handler = it->second;  // the handler may replace itself
    try {
      handler(message, once);
    } catch (...) {
      async::reportUncaught(std::current_exception(), "channel handler");
      // Gives the sender an empty answer if the handler threw before replying; after a reply this
      // does nothing.
      once({});
    }
  }

  EngineMessenger& owner_;
  End* peer_ = nullptr;
  std::map<QString, BinaryMessageHandler> handlers_;
};

EngineMessenger::EngineMessenger()
    : app_(std::make_unique<End>(*this)), platform_(std::make_unique<End>(*this)) {
  app_->connectTo(*platform_);
  platform_->connectTo(*app_);
}

EngineMessenger::~EngineMessenger() = default;

BinaryMessenger& EngineMessenger::appEnd() { return *app_; }
BinaryMessenger& EngineMessenger::platformEnd() { return *platform_; }

}  // namespace tandrel::engine
