#pragma once

// Internal to the room client's sources: its logger, reason normalising and
// the texts and errors of connection failures.

#include "core/logging.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/wire/protocol.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>

namespace tandrel::room_connection_detail {

// The logger "room_server_client".
[[nodiscard]] const Logger& log();

// Trimmed; empty counts as none.
[[nodiscard]] std::optional<std::string> normaliseReason(const std::optional<std::string>& reason);

// "websocket connect failed with status <code>", with ": <phrase>" for the
// statuses that have one.
[[nodiscard]] std::string connectFailureText(std::int64_t status);

// A refusal that the same token cannot get past.
[[nodiscard]] bool isDeadTokenStatus(std::optional<std::int64_t> code);
// The reason of such a refusal: the message trimmed, else the connect text.
[[nodiscard]] std::string deadTokenReason(const RoomServerException& error);

// The protocol's error callback's error as a RoomServerException.
[[nodiscard]] std::exception_ptr wrapRoomConnectionError(const std::exception_ptr& error);
// The protocol ended cleanly before the room was ready.
[[nodiscard]] RoomServerException roomClosedBeforeReadyError(WebSocketClientProtocol* protocol);

// A clean close during start-up that a new attempt may get past.
[[nodiscard]] bool isRetryableStartupClose(ProtocolCloseKind kind, const std::optional<std::string>& reason);

// "client", "server" or "error".
[[nodiscard]] std::string_view kindName(ProtocolCloseKind kind);

// The text of the start-up error of a kind, with ": " and the reason.
[[nodiscard]] std::string startupErrorText(ProtocolCloseKind kind, const std::optional<std::string>& reason);

}  // namespace tandrel::room_connection_detail
