// The room client's failure texts: terminal states, start-up errors and the
// wrapping of connection errors.

#include "tandrel/room/room_connection.h"
#include "tandrel/room/room_connection_support.h"
#include "tandrel/wire/websocket_channel.h"

#include <algorithm>
#include <cctype>

namespace tandrel {

namespace {

// Builds the texts and exceptions that describe why a room connection ended or never became ready.
// Connection errors of several types are reduced to RoomServerException, carrying a message, an
// optional status or close code and a flag that tells whether a retry may help. Terminal states
// and start-up failures instead combine a fixed sentence per kind with an optional reason. The
// functions keep no state apart from the shared logger.
std::string withReason(std::string text, const std::optional<std::string>& reason) {
  if (reason) text += ": " + *reason;
  return text;
}

// The caller names the interrupted work. For example, protocolClosed with "request" and the reason
// "bye" ends up as "room connection closed before request completed: bye".
std::string terminalText(RoomTerminalState::Kind kind, std::string_view what) {
  switch (kind) {
    case RoomTerminalState::Kind::clientClosed:
      return "room client was closed before " + std::string(what) + " completed";
    case RoomTerminalState::Kind::protocolClosed:
      return "room connection closed before " + std::string(what) + " completed";
    case RoomTerminalState::Kind::unexpectedClose:
      return "room connection unexpectedly closed before " + std::string(what) + " completed";
  }
  // Reached only by a value outside the enumerators. With no default case, compilers can warn when
  // a new kind is not handled.
  return {};
}

}  // namespace

std::string RoomTerminalState::requestText() const { return withReason(terminalText(kind_, "request"), reason_); }

std::string RoomTerminalState::toolCallText() const {
  return withReason(terminalText(kind_, "tool call"), reason_);
}

std::string RoomTerminalState::messageSendText() const {
  return withReason(terminalText(kind_, "message send"), reason_);
}

namespace room_connection_detail {

// The static is built on the first call, so logging does not depend on the initialisation order of
// other globals.
const Logger& log() {
  static const Logger logger("room_server_client");
  return logger;
}

std::optional<std::string> normaliseReason(const std::optional<std::string>& reason) {
  if (!reason) return std::nullopt;
  // The unsigned char parameter matters: passing a negative char to std::isspace is undefined.
  auto isSpace = [](unsigned char c) { return std::isspace(c) != 0; };
  auto begin = std::find_if_not(reason->begin(), reason->end(), isSpace);
  auto end = std::find_if_not(reason->rbegin(), reason->rend(), isSpace).base();
  // For "  bye " begin is at offset 2 and end at 5, giving "bye". In an all-blank string begin
  // runs to the end and end falls back to the start, so the test must be >= and not ==.
  if (begin >= end) return std::nullopt;
  return std::string(begin, end);
}

// A status without a phrase stops at the number: 500 gives "websocket connect failed with status
// 500".
std::string connectFailureText(std::int64_t status) {
  std::string text = "websocket connect failed with status " + std::to_string(status);
  const char* phrase = nullptr;
  switch (status) {
    case 403: phrase = "Forbidden"; break;
    case 404: phrase = "Not Found"; break;
    case 408: phrase = "Request Timeout"; break;
    case 429: phrase = "Too Many Requests"; break;
    case 502: phrase = "Bad Gateway"; break;
    case 503: phrase = "Service Unavailable"; break;
    case 504: phrase = "Gateway Timeout"; break;
    default: break;
  }
  if (phrase) text += std::string(": ") + phrase;
  return text;
}

// An empty code equals none of these values, so an error without a code does not count as a dead
// token.
bool isDeadTokenStatus(std::optional<std::int64_t> code) {
  // 401 joins 403 and 404: an expired or revoked token fails the same way on
  // every attempt, so only a fresh token (the caller's job) can help.
  return code == 401 || code == 403 || code == 404;
}

std::string deadTokenReason(const RoomServerException& error) {
  auto reason = normaliseReason(error.message());
  // A blank message falls back to the connect text, where a missing code shows as status 0.
  return reason ? *reason : connectFailureText(error.code().value_or(0));
}

std::exception_ptr wrapRoomConnectionError(const std::exception_ptr& error) {
  // Already in the target form; returning the same pointer keeps its code and retry flag.
  if (errorAs<RoomServerException>(error)) return error;
  // A socket exception without an HTTP status matches no special case and gets the general text at
  // the end.
  if (const auto* socket = errorAs<WebSocketChannelException>(error); socket && socket->httpStatus()) {
    const int status = *socket->httpStatus();
    // So 503 is retryable and 404 is not.
    const bool retryable = status == 408 || status == 429 || status >= 500;
    return std::make_exception_ptr(RoomServerException(connectFailureText(status), status, retryable));
  }
  if (const auto* close = errorAs<ProtocolCloseException>(error)) {
    auto reason = close->reason();
    std::string message = reason && !reason->empty()
                              ? *reason
                              : "room connection closed with status " + std::to_string(close->code());
    // The close code is kept as the error's code, and 1013 is the only one marked retryable.
    return std::make_exception_ptr(RoomServerException(message, close->code(), close->code() == 1013));
  }
  return std::make_exception_ptr(RoomServerException("room connection error: " + describeError(error)));
}

RoomServerException roomClosedBeforeReadyError(WebSocketClientProtocol* protocol) {
  std::optional<int> code;
  std::optional<std::string> reason;
  if (protocol) {
    if (const auto* connection = protocol->webSocketChannel().connection()) {
      code = connection->closeCode();
      reason = connection->closeReason();
    }
  }
  // A null protocol or a missing connection leaves code empty and counts like a normal 1000 close:
  // retryable, with no code attached. The close reason is not used here.
  if (!code || *code == 1000) {
    return RoomServerException("room connection closed before request completed", std::nullopt, true);
  }
  // For example, code 1011 with no reason gives "room connection closed with status 1011", not
  // retryable.
  std::string message = reason && !reason->empty() ? *reason : "room connection closed with status " + std::to_string(*code);
  return RoomServerException(message, *code, *code == 1013);
}

bool isRetryableStartupClose(ProtocolCloseKind kind, const std::optional<std::string>& reason) {
  // Server and error closes are retryable whatever their reason. A client close qualifies only
  // when its reason text contains "1013", since no numeric code reaches this function.
  if (kind != ProtocolCloseKind::client) return true;
  if (!reason) return false;
  std::string lower = *reason;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return lower.find("1013") != std::string::npos;
}

// The views point at string literals, so they stay valid for the whole run.
std::string_view kindName(ProtocolCloseKind kind) {
  switch (kind) {
    case ProtocolCloseKind::client: return "client";
    case ProtocolCloseKind::server: return "server";
    case ProtocolCloseKind::error: return "error";
  }
  return {};
}

std::string startupErrorText(ProtocolCloseKind kind, const std::optional<std::string>& reason) {
  std::string text;
  switch (kind) {
    case ProtocolCloseKind::error:
      text = "room connection unexpectedly closed before the room became ready";
      break;
    case ProtocolCloseKind::client:
      text = "room client was closed before the room became ready";
      break;
    case ProtocolCloseKind::server:
      text = "room connection closed before the room became ready";
      break;
  }
  // The reason is appended untrimmed, so a present but empty one leaves a trailing ": ". Callers
  // can pass it through normaliseReason first.
  return withReason(std::move(text), reason);
}

}  // namespace room_connection_detail
}  // namespace tandrel
