/*
 * Keeps one handler per message type in its own table and writes the entries into protocol
 * objects. Adding a handler binds the whole table to the current protocol; bind and unbind accept
 * any protocol, so the table can move to a new one. The current protocol is asked for on each use
 * and never stored.
 */
#include "tandrel/room/room_protocol_proxy.h"

#include "core/errors.h"
#include "tandrel/room/room_connection.h"

#include <utility>

namespace tandrel {

RoomProtocolProxy::RoomProtocolProxy(RoomConnection& room) : room_(room) {}

void RoomProtocolProxy::addHandler(const std::string& type, ProtocolHandler handler) {
  if (handlers_.contains(type)) throw StateError("already registered handler for " + type);
  handlers_.emplace(type, std::move(handler));
  // Rebinding the whole table is harmless, as bind skips the entries the protocol already holds.
  bind(room_.currentProtocol());
}

void RoomProtocolProxy::removeHandler(const std::string& type, const ProtocolHandler& handler) {
  auto it = handlers_.find(type);
  if (it == handlers_.end() || it->second != handler) throw StateError("handler mismatch for " + type);
  handlers_.erase(it);
  Protocol& protocol = room_.currentProtocol();
  if (protocol.handler(type) == handler) protocol.removeHandler(type, handler);
}

async::Future<void> RoomProtocolProxy::send(std::string type, QByteArray payload, std::optional<std::uint64_t> id) {
  try {
    room_.throwIfDisconnected();
    return room_.currentProtocol().send(std::move(type), std::move(payload), id);
  } catch (...) {
    // A failure thrown before sending becomes a failed future, so callers have one error path.
    return async::Future<void>::failed(std::current_exception());
  }
}

const std::string& RoomProtocolProxy::token() const { return room_.currentProtocol().token(); }

void RoomProtocolProxy::bind(Protocol& protocol) const {
  for (const auto& [type, handler] : handlers_) {
    auto held = protocol.handler(type);
    if (held == handler) continue;
    if (held) throw StateError("already registered handler for " + type);
    protocol.setHandler(type, handler);
  }
}

void RoomProtocolProxy::unbind(Protocol& protocol) const {
  for (const auto& [type, handler] : handlers_) {
    if (protocol.handler(type) == handler) protocol.removeHandler(type, handler);
  }
}

}  // namespace tandrel
