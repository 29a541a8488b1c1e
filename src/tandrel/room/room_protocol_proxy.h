#pragma once

// RoomProtocolProxy (`RoomConnection::protocol()`): the room client's table of
// message handlers by message type, kept bound to whichever protocol object
// is current, so that handlers added once (by the room client, its service
// clients and hosted toolkits) follow the client across reconnections.
//
// Handlers see messages of every protocol they are bound to; a handler that
// must ignore a replaced connection checks
// `RoomConnection::isCurrentProtocol(protocol)`.

#include "async/future.h"
#include "tandrel/wire/protocol.h"

#include <QByteArray>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace tandrel {

class RoomConnection;

class RoomProtocolProxy final {
public:
  explicit RoomProtocolProxy(RoomConnection& room);
  RoomProtocolProxy(const RoomProtocolProxy&) = delete;
  RoomProtocolProxy& operator=(const RoomProtocolProxy&) = delete;

  // StateError "already registered handler for <type>" when the table has
  // one for the type; otherwise records it and binds the table to the
  // current protocol.
  void addHandler(const std::string& type, ProtocolHandler handler);
  // StateError "handler mismatch for <type>" unless that very handler is
  // registered; removes it here and from the current protocol when it holds
  // that same handler.
  void removeHandler(const std::string& type, const ProtocolHandler& handler);
  [[nodiscard]] bool hasHandler(const std::string& type) const { return handlers_.contains(type); }

  // Sends through the current protocol and completes when the frames are out.
  // Fails with "room connection is disconnected" (and ": " and the close
  // reason) when the client has started but is neither connected nor
  // restoring a connection.
  [[nodiscard]] async::Future<void> send(std::string type, QByteArray payload,
                                         std::optional<std::uint64_t> id = std::nullopt);

  // The participant token kept by the current protocol. A bearer credential:
  // never log or show it.
  [[nodiscard]] const std::string& token() const;

  // Writes every entry into `protocol`'s table (StateError "already
  // registered handler for <type>" when it holds another handler for a
  // type); `unbind` removes the entries that hold the proxy's very handlers.
  void bind(Protocol& protocol) const;
  void unbind(Protocol& protocol) const;

private:
  RoomConnection& room_;
  std::map<std::string, ProtocolHandler> handlers_;
};

}  // namespace tandrel
