#pragma once

// RoomConnection: one connection to a room, what the room's service clients
// stand on. It owns the current protocol object (a fresh one per connection
// attempt, from the factory it was given), the handler proxy that keeps the
// room's message handlers bound to it, the local participant and the
// connection state. The service clients register what they do at its turns
// (start, loss, restore, end) as ServiceHooks; the room client
// (tandrel/client/room_client.h) is a connection with its service clients.
//
// Lifecycle. `start` opens the connection and completes once the server has
// sent "connected" and "room_ready"; failed attempts are retried with
// back-off (0.5 s doubling to 30 s, every wait through the async clock) as
// `reconnectTimeout` allows: none retries until success, disposal or a
// failure that cannot be retried; zero never retries; a positive duration
// bounds each run of retries. A connection lost after start emits the status
// event "disconnected", fails every pending request, and is reconnected the
// same way ("reconnected" once restored) until a close the start-up error
// calls not retryable. Once the client ends, every request still pending and
// every later one fails with what ended it; onDone / onError are called once.
//
// Start-up errors are RoomServerExceptions whose text names how the
// connection ended ("room connection unexpectedly closed before the room
// became ready: websocket connect failed with status 403: Forbidden"); their
// `code` is the underlying HTTP status or close code and `retryable` says
// whether a new attempt (say, with a fresh token) may help. A handshake
// refused with 401, 403 or 404 is never retried with the same token.
//
// Requests are packed messages settled by the server's "__response__" with
// the same message id; error content fails them with a RoomServerException
// carrying the server's text, and so does a response that cannot be read
// (with the reading error). Tool invocations add streamed input and output
// on top ("room.invoke_tool", "room.tool_call_request_chunk",
// "room.tool_call_response_chunk").
//
// Everything runs on the event loop. Destroying the connection disposes it
// (without calling onDone) and ends its coroutines.

#include "async/clock.h"
#include "async/future.h"
#include "async/stream.h"
#include "async/stream_queue.h"
#include "async/waiting.h"
#include "core/change_emitter.h"
#include "core/json.h"
#include "tandrel/room/participant_token.h"
#include "tandrel/room/room_events.h"
#include "tandrel/room/room_protocol_proxy.h"
#include "tandrel/room/room_server_exception.h"
#include "tandrel/room/tool_io.h"
#include "tandrel/room/toolkit_description.h"
#include "tandrel/specs/api_scope.h"
#include "tandrel/wire/content.h"
#include "tandrel/wire/protocol.h"

#include <QByteArray>

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel {

class LocalParticipant;

// Why a room client can no longer complete work, with the texts that fail a
// request, a tool call and a message send, each followed by ": " and the
// reason when there is one.
class RoomTerminalState final {
public:
  enum class Kind { clientClosed, protocolClosed, unexpectedClose };

  [[nodiscard]] static RoomTerminalState clientClosed() { return {Kind::clientClosed, std::nullopt}; }
  [[nodiscard]] static RoomTerminalState protocolClosed(std::optional<std::string> reason) {
    return {Kind::protocolClosed, std::move(reason)};
  }
  [[nodiscard]] static RoomTerminalState unexpectedClose(std::optional<std::string> reason) {
    return {Kind::unexpectedClose, std::move(reason)};
  }

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] const std::optional<std::string>& reason() const { return reason_; }

  [[nodiscard]] std::string requestText() const;
  [[nodiscard]] std::string toolCallText() const;
  [[nodiscard]] std::string messageSendText() const;
  // RoomServerExceptions with those texts, no code, not retryable.
  [[nodiscard]] RoomServerException requestError() const { return RoomServerException(requestText()); }
  [[nodiscard]] RoomServerException toolCallError() const { return RoomServerException(toolCallText()); }
  [[nodiscard]] RoomServerException messageSendError() const { return RoomServerException(messageSendText()); }

private:
  RoomTerminalState(Kind kind, std::optional<std::string> reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_;
  std::optional<std::string> reason_;
};

class RoomConnection : public ChangeEmitter {
public:
  using ProtocolFactory = WebSocketClientProtocol::Factory;
  using DoneCallback = std::function<void()>;
  using ErrorCallback = std::function<void(std::exception_ptr)>;

  struct Options {
    // None retries for ever, zero never, a positive duration bounds each run
    // of retries. Negative: ArgumentError.
    std::optional<async::Duration> reconnectTimeout;
  };

  // What a service client does at the connection's turns; any may be empty.
  // Hooks run in the order they were added, each awaited before the next.
  struct ServiceHooks {
    // The room is ready for the first time; the connection is not yet
    // counted as connected.
    std::function<void()> started;
    // A new connection is open (isRestoring): resend what the service holds
    // on the room before the connection counts as connected again.
    std::function<async::Future<void>()> restore;
    // The connection is usable: after the first start (once connected) and
    // after every restore (before it is counted as connected).
    std::function<void()> resumed;
    // The connection was lost, or a new one failed while being restored.
    std::function<async::Future<void>()> disconnected;
    // The connection ends for good: disposed, or a start that failed.
    std::function<async::Future<void>()> stopped;
  };

  static constexpr async::Duration kBackoffBase = std::chrono::milliseconds(500);
  static constexpr async::Duration kBackoffCap = std::chrono::seconds(30);

  // Calls the factory once for the first protocol (nothing opens yet) and
  // adds the connection's handlers.
  explicit RoomConnection(ProtocolFactory factory, Options options = {});
  ~RoomConnection() override;
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;

  // ---- Lifecycle

  // Opens the connection and completes when the room is ready. A second call
  // fails with "room client already started". onDone / onError are kept for
  // the client's end.
  [[nodiscard]] async::Task<void> start(DoneCallback onDone = {}, ErrorCallback onError = {});
  // Resolves at the first "room_ready"; fails with the start-up error.
  [[nodiscard]] async::Future<void> ready() const { return ready_.future(); }
  // Closes the client for good: every pending request and tool-call stream
  // fails with the client-closed texts, a start still waiting fails, onDone
  // is called. A second dispose does nothing.
  void dispose();
  // Before start: the current protocol's end; afterwards: the client's end.
  [[nodiscard]] async::Future<void> waitForClose() const;

  [[nodiscard]] bool isClosed() const;
  [[nodiscard]] bool isStarted() const { return started_; }
  [[nodiscard]] bool isConnected() const { return connected_; }
  // A new connection is open and the client is resending its state.
  [[nodiscard]] bool isRestoring() const { return restoring_; }
  [[nodiscard]] bool isDisposed() const { return disposed_; }
  [[nodiscard]] std::optional<ProtocolCloseKind> closeKind() const;
  [[nodiscard]] std::optional<std::string> closeReason() const;
  [[nodiscard]] const std::optional<async::Duration>& reconnectTimeout() const { return reconnectTimeout_; }
  // Set once the client can no longer complete work.
  [[nodiscard]] const std::optional<RoomTerminalState>& terminalState() const { return terminal_; }

  // From the latest "room_ready".
  [[nodiscard]] const std::optional<std::string>& roomName() const { return roomName_; }
  [[nodiscard]] const std::optional<std::string>& sessionId() const { return sessionId_; }
  // Created by the first "connected"; dropped on dispose. Listeners of the
  // client are notified when it is created or its identity changes.
  [[nodiscard]] const std::shared_ptr<LocalParticipant>& localParticipant() const { return localParticipant_; }

  [[nodiscard]] RoomProtocolProxy& protocol() { return *proxy_; }
  // Whether `protocol` is the current connection (handlers ignore others).
  [[nodiscard]] bool isCurrentProtocol(const Protocol& protocol) const { return &protocol == protocol_.get(); }

  // ---- Service hooks

  // Adds a service's hooks until the subscription ends. A service made on
  // the connection adds its own in its constructor.
  [[nodiscard]] Subscription addServiceHooks(ServiceHooks hooks);

  // ---- Requests and events

  // Sends a request (`json` packed with `data` as its tail) and returns the
  // response. Fails with the terminal state's request error, with
  // "room connection is disconnected" while the connection is down, or with
  // RoomServerException carrying the text of error content. Before start the
  // request waits on the protocol that start opens.
  [[nodiscard]] async::Task<ContentPtr> sendRequest(std::string type, Json json, QByteArray data = {});

  // The room event stream (broadcast: late listeners miss earlier events).
  [[nodiscard]] async::Stream<RoomEventPtr> events() const { return events_.stream(); }
  [[nodiscard]] Subscription listen(std::function<void(const RoomEventPtr&)> onEvent) const;
  // Adds an event to the stream (the service clients publish theirs here).
  void addEvent(RoomEventPtr event);

  // The current protocol's token decoded; none when empty or undecodable.
  [[nodiscard]] std::optional<ParticipantToken> participantToken() const;
  // The token's API scope; none without a participant token.
  [[nodiscard]] std::optional<ApiScope> apiGrant() const;

  // One-way sends for the room's own clients. They never throw: a send that
  // is skipped (closed, disconnected) or cannot be queued is logged and
  // gives no id. With `expectResponse`, an error answer is logged at warning
  // level under `description`.
  std::optional<std::uint64_t> sendProtocolNowait(QByteArray payload, const std::string& description,
                                                  const std::string& type, bool expectResponse = false);
  // "room.invoke_tool" one way, expecting a response.
  std::optional<std::uint64_t> sendRoomRequestNowait(const Json& json, const QByteArray& data,
                                                     const std::string& description);
  // "set_attributes" one way with the attribute map.
  std::optional<std::uint64_t> sendLocalAttributesNowait(const Json& attributes);
  // The local participant's whole attribute map again, when it has any.
  std::optional<std::uint64_t> resendLocalAttributesNowait();

  // For the messaging client's send queue: the terminal state's message-send
  // error when there is one.
  void raiseIfTerminalForMessages() const;
  // Completes once connected, checking every 50 ms; fails with the
  // message-send error once the client is closed.
  [[nodiscard]] async::Task<void> waitUntilConnectedForMessages();

  // ---- Tools

  // Invokes a tool with one content item or a stream of them; the result is
  // one item or, when the tool answers "open", a stream. A caller that needs
  // a stream gives `notStreamed`: a single result then fails the call at
  // once with that text, without waiting for the input to be sent (a room
  // that has answered for good may never answer the rest of it).
  [[nodiscard]] async::Task<ToolCallOutputPtr> invoke(std::string toolkit, std::string tool, ToolInputPtr input,
                                                      std::optional<std::string> notStreamed = std::nullopt);
  // Invokes a tool one way with JSON content; never fails the caller.
  void invokeNowait(const std::string& toolkit, const std::string& tool, Json json);
  // "room.call"; the result is discarded.
  [[nodiscard]] async::Task<void> call(std::string name, std::string url, Json arguments);
  // "room.list_toolkits".
  [[nodiscard]] async::Task<std::vector<ToolkitDescription>> listToolkits();

protected:
  // Ends the connection's coroutines and disposes it without calling onDone:
  // what destruction does. A subclass whose members registered hooks calls
  // it first in its destructor, while those members still exist.
  void shutDown();

private:
  friend class RoomProtocolProxy;

  // The underlying failure of a start-up or retry run.
  struct FailureInfo {
    std::optional<std::int64_t> code;
    bool retryable = false;
  };
  struct RetryResult {
    bool success = false;
    ProtocolCloseKind kind = ProtocolCloseKind::error;
    std::optional<std::string> reason;
    FailureInfo info;
  };
  using Attempt = std::function<async::Task<void>(std::optional<async::Duration> remaining)>;

  [[nodiscard]] WebSocketClientProtocol& currentProtocol() const { return *protocol_; }
  void throwIfDisconnected() const;
  [[nodiscard]] RoomServerException disconnectedError() const;
  [[nodiscard]] ProtocolHandler methodHandler(void (RoomConnection::*method)(Protocol&, std::uint64_t, QByteArray));

  // Lifecycle (room_connection.cpp).
  async::Task<void> openProtocol(bool firstAttempt);
  async::Task<std::optional<RetryResult>> recoverStartup(std::exception_ptr failure);
  // Records the end, cleans up and fails with the start-up error.
  async::Task<void> endStartup(RetryResult end);
  async::Task<void> cleanupFailedStart();
  void completeStart();
  async::Task<RetryResult> retryProtocolConnection(Attempt attempt, std::string logText,
                                                   std::optional<std::string> reason, FailureInfo info,
                                                   std::string factoryFailureText);
  async::Future<void> backoffWait(async::Duration delay);
  void replaceProtocol(std::shared_ptr<WebSocketClientProtocol> next);
  async::Task<void> connectionLifecycle();
  async::Task<bool> reconnect(std::optional<std::string> lossReason);
  async::Task<void> attemptReconnect(std::optional<async::Duration> remaining);
  async::Task<void> completeReconnect();
  void closeAfterUnexpectedDisconnect(std::optional<std::string> reason);
  void invokeTerminalCallbacks(std::exception_ptr error);
  void markConnected();
  void markDisconnected(ProtocolCloseKind kind, std::optional<std::string> reason);
  void markRoomClosed();
  void emitStatus(const std::string& status, const std::string& message);
  // The hooks by id, looked up again before each runs: a hook may remove
  // others (their service gone) while it runs.
  [[nodiscard]] std::vector<std::uint64_t> hookIds() const;
  [[nodiscard]] const ServiceHooks* hooksOf(std::uint64_t id) const;
  // Runs, or awaits one after the other, one hook of every service.
  void runHooks(std::function<void()> ServiceHooks::*hook);
  async::Task<void> awaitHooks(std::function<async::Future<void>()> ServiceHooks::*hook);
  void runStoppedHooksDetached();
  void onConnected(Protocol& protocol, std::uint64_t id, QByteArray payload);
  void onRoomReady(Protocol& protocol, std::uint64_t id, QByteArray payload);

  // Requests (room_connection_requests.cpp).
  void onResponse(Protocol& protocol, std::uint64_t id, QByteArray payload);
  void onRoomStatus(Protocol& protocol, std::uint64_t id, QByteArray payload);
  void failPendingRequests(const RoomServerException& error);

  // Tools (room_connection_tools.cpp).
  async::Task<void> streamInvokeToolRequestChunks(std::string toolCallId,
                                                  std::shared_ptr<async::StreamQueue<ContentPtr>> items);
  async::Task<ContentPtr> sendToolCallChunk(const std::string& toolCallId, const ContentPtr& chunk);
  void onToolCallResponseChunk(Protocol& protocol, std::uint64_t id, QByteArray payload);
  void closeToolCallStream(const std::string& toolCallId);
  void failToolCallStreams(const RoomServerException& error);

  ProtocolFactory factory_;
  std::optional<async::Duration> reconnectTimeout_;
  std::shared_ptr<WebSocketClientProtocol> protocol_;
  std::unique_ptr<RoomProtocolProxy> proxy_;

  struct HookEntry {
    std::uint64_t id;
    ServiceHooks hooks;
  };
  std::vector<HookEntry> hooks_;
  std::uint64_t nextHookId_ = 1;

  async::Completer<void> ready_;
  async::Completer<void> roomClosed_;
  // Notified whenever the connection counts as connected or not, or the room
  // closes: what the messaging client's send waits look at.
  async::Notifier connectionChanged_;
  async::Completer<void> attemptConnected_;
  async::Completer<void> attemptRoomReady_;
  async::Completer<void> backoffWaiter_;
  async::Timer backoffTimer_;

  std::map<std::uint64_t, async::Completer<ContentPtr>> pendingRequests_;
  std::map<std::uint64_t, std::string> oneWayRequests_;
  std::map<std::string, async::StreamController<ContentPtr>> toolCallStreams_;
  std::map<std::string, async::Completer<ContentPtr>> invokeWaiters_;
  // The input readers of streamed calls whose pump has not ended. The
  // connection owns them: dispose cancels each, since a pump waiting for an
  // input that never ends would otherwise outlive the connection.
  std::map<std::string, std::weak_ptr<async::StreamQueue<ContentPtr>>> requestPumps_;
  async::StreamController<RoomEventPtr> events_ = async::StreamController<RoomEventPtr>::broadcast();

  std::optional<async::Future<void>> lifecycle_;
  std::optional<RoomTerminalState> terminal_;
  bool startCalled_ = false;
  bool started_ = false;
  bool disposed_ = false;
  bool connected_ = false;
  bool restoring_ = false;
  bool terminalCallbacksCalled_ = false;
  std::optional<ProtocolCloseKind> closeKind_;
  std::optional<std::string> closeReason_;
  DoneCallback onDone_;
  ErrorCallback onError_;
  std::optional<std::string> roomName_;
  std::optional<std::string> sessionId_;
  std::shared_ptr<LocalParticipant> localParticipant_;

  async::Lifetime lifetime_;
};

}  // namespace tandrel
