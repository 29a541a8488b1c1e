// The room client's connection lifecycle: construction, start with its retry
// passes, the connection lifecycle with reconnection, terminal states and
// dispose.

#include "tandrel/room/room_connection.h"

#include "async/waiting.h"
#include "tandrel/common/record_reader.h"
#include "tandrel/room/participant.h"
#include "tandrel/room/room_connection_support.h"
#include "tandrel/wire/packed_message.h"

#include <algorithm>
#include <utility>

namespace tandrel {

using namespace room_connection_detail;

namespace {

// A protocol that ended cleanly (kind client or server) before the room was
// ready, during a retry.
class ProtocolStartupFailure final : public Error {
public:
  // The base class copies the reason before the member initialiser moves it, so the two cannot
  // swap roles. Without a reason the error text is the name of the close kind.
  ProtocolStartupFailure(ProtocolCloseKind closeKind, std::optional<std::string> reason)
      : Error(reason ? *reason : std::string(kindName(closeKind))),
        closeKind_(closeKind),
        reason_(std::move(reason)) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ProtocolStartupFailure"; }
  [[nodiscard]] ProtocolCloseKind closeKind() const { return closeKind_; }
  [[nodiscard]] const std::optional<std::string>& reason() const { return reason_; }

private:
  ProtocolCloseKind closeKind_;
  std::optional<std::string> reason_;
};

// An attempt that ran past the retry run's deadline.
class AttemptTimedOut final : public Error {
public:
  AttemptTimedOut() : Error("room connection attempt timed out") {}
  [[nodiscard]] const char* kind() const noexcept override { return "AttemptTimedOut"; }
};

// An attempt whose protocol was replaced or closed while it waited.
class AttemptSuperseded final : public Error {
public:
  // The retry loop has no branch of its own for this error, so it lands in the general one: the
  // protocol is closed and another pass follows.
  AttemptSuperseded() : Error("room connection attempt superseded") {}
};

// Fails with AttemptTimedOut when `work` has not finished within `timeout`.
async::Future<void> withAttemptTimeout(const async::Future<void>& work, std::optional<async::Duration> timeout) {
  return async::withTimeout(work, timeout, [] { return std::make_exception_ptr(AttemptTimedOut()); });
}

// Doubles from 0.5 s: pass 0 gives 0.5 s, pass 1 gives 1 s, pass 5 gives 16 s, and pass 6 reaches
// 32 s and is cut to 30 s. Doubling stops once the cap is reached, so a large pass number cannot
// overflow the duration.
async::Duration reconnectRetryDelay(int pass) {
  async::Duration delay = RoomConnection::kBackoffBase;
  for (int i = 0; i < pass && delay < RoomConnection::kBackoffCap; ++i) delay *= 2;
  return std::min(delay, RoomConnection::kBackoffCap);
}

// Picks the largest unit that divides the duration evenly, so nothing is rounded: 2,000,000 gives
// "2s", 1,500,000 gives "1500ms", 1,500 gives "1500us" and 0 gives "0s".
std::string durationText(async::Duration duration) {
  const auto micros = duration.count();
  if (micros % 1'000'000 == 0) return std::to_string(micros / 1'000'000) + "s";
  if (micros % 1000 == 0) return std::to_string(micros / 1000) + "ms";
  return std::to_string(micros) + "us";
}

std::string durationValue(async::Duration duration) { return std::to_string(duration.count()) + "us"; }

}  // namespace

RoomConnection::RoomConnection(ProtocolFactory factory, Options options)
    : factory_(std::move(factory)), reconnectTimeout_(options.reconnectTimeout) {
  // Zero is a valid value meaning no retries, so just negative durations are refused, before the
  // factory is called.
  if (reconnectTimeout_ && reconnectTimeout_->count() < 0) {
    throw ArgumentError("reconnectTimeout", "must be null or non-negative", durationValue(*reconnectTimeout_));
  }
  // Nobody has to ask for ready(), so a start-up error stored there must not count as unhandled.
  ready_.future().ignore();
  protocol_ = factory_();
  if (!protocol_) throw StateError("the protocol factory returned no protocol");
  proxy_ = std::make_unique<RoomProtocolProxy>(*this);
  proxy_->addHandler("__response__", methodHandler(&RoomConnection::onResponse));
  proxy_->addHandler("connected", methodHandler(&RoomConnection::onConnected));
  proxy_->addHandler("room_ready", methodHandler(&RoomConnection::onRoomReady));
  proxy_->addHandler("room.status", methodHandler(&RoomConnection::onRoomStatus));
  proxy_->addHandler("room.tool_call_response_chunk", methodHandler(&RoomConnection::onToolCallResponseChunk));
}

RoomConnection::~RoomConnection() { shutDown(); }

void RoomConnection::shutDown() {
  // The order matters: ending the lifetime stops the coroutines bound to it, and emptying the
  // callbacks leaves dispose nothing to call. A second run, from the base destructor after a
  // subclass has called this, finds the connection already disposed.
  lifetime_.end();
  onDone_ = {};
  onError_ = {};
  dispose();
}

// ---- Service hooks

Subscription RoomConnection::addServiceHooks(ServiceHooks hooks) {
  // Ids rise and are not reused, so a subscription still finds its own entry after others were
  // erased and positions in the vector have shifted.
  const auto id = nextHookId_++;
  hooks_.push_back({id, std::move(hooks)});
  // A connection being destroyed has run its hooks for the last time.
  return Subscription([this, id, alive = lifetime_.weak()] {
    if (alive.expired()) return;
    std::erase_if(hooks_, [id](const HookEntry& entry) { return entry.id == id; });
  });
}

std::vector<std::uint64_t> RoomConnection::hookIds() const {
  std::vector<std::uint64_t> ids;
  ids.reserve(hooks_.size());
  for (const auto& entry : hooks_) ids.push_back(entry.id);
  return ids;
}

const RoomConnection::ServiceHooks* RoomConnection::hooksOf(std::uint64_t id) const {
  for (const auto& entry : hooks_) {
    if (entry.id == id) return &entry.hooks;
  }
  return nullptr;
}

// Works on a snapshot of the ids: a hook added during the round waits for the next one, and an
// entry removed during it is skipped.
void RoomConnection::runHooks(std::function<void()> ServiceHooks::*hook) {
  for (const auto id : hookIds()) {
    const auto* hooks = hooksOf(id);
    if (!hooks || !(hooks->*hook)) continue;
    auto run = hooks->*hook;  // the hook may remove its own entry
    run();
  }
}

// An exception from a hook, or from the future it returns, leaves the loop, so the services after
// it are not run. During a restore this is what makes the whole attempt fail.
async::Task<void> RoomConnection::awaitHooks(std::function<async::Future<void>()> ServiceHooks::*hook) {
  co_await async::bind(lifetime_);
  for (const auto id : hookIds()) {
    const auto* hooks = hooksOf(id);
    if (!hooks || !(hooks->*hook)) continue;
    auto run = hooks->*hook;
    auto done = run();
    co_await done;
  }
}

// Used by dispose, which is synchronous and cannot wait. Unlike awaitHooks, it starts the next
// service's hook without waiting for the previous one to finish.
void RoomConnection::runStoppedHooksDetached() {
  for (const auto id : hookIds()) {
    const auto* hooks = hooksOf(id);
    if (!hooks || !hooks->stopped) continue;
    auto run = hooks->stopped;
    async::detach(run());
  }
}

ProtocolHandler RoomConnection::methodHandler(void (RoomConnection::*method)(Protocol&, std::uint64_t, QByteArray)) {
  return makeImmediateProtocolHandler([this, method](Protocol& protocol, std::uint64_t id, const std::string&,
                                                     QByteArray payload) { (this->*method)(protocol, id, std::move(payload)); });
}

// ---- State

async::Future<void> RoomConnection::waitForClose() const {
  // Until completeStart sets lifecycle_, the future belongs to the protocol that is current at the
  // time of the call. One taken before start therefore resolves when that protocol ends, even if a
  // retry goes on with another.
  if (!lifecycle_) return protocol_->waitForClose().then([](const ProtocolEnd&) {});
  return roomClosed_.future();
}

// The terminal state can be set well before roomClosed_ completes, because connectionLifecycle
// awaits the disconnected hooks in between. The client already counts as closed during that time.
bool RoomConnection::isClosed() const { return disposed_ || terminal_.has_value() || roomClosed_.isCompleted(); }

std::optional<ProtocolCloseKind> RoomConnection::closeKind() const {
  // A recorded kind wins over the protocol's own, since the current protocol may be a replacement
  // that knows nothing of how the connection was lost.
  return closeKind_ ? closeKind_ : protocol_->closeKind();
}

std::optional<std::string> RoomConnection::closeReason() const {
  return closeReason_ ? closeReason_ : normaliseReason(protocol_->closeReason());
}

// Forgets the last loss, so closeKind() and closeReason() read the live protocol again. The
// notification comes last so that waiters see the finished state.
void RoomConnection::markConnected() {
  connected_ = true;
  closeKind_.reset();
  closeReason_.reset();
  connectionChanged_.notify();
}

// Drops the one-way requests, whose answers can no longer arrive, but leaves pending requests and
// tool-call streams alone: the caller has to fail those with the error that fits.
void RoomConnection::markDisconnected(ProtocolCloseKind kind, std::optional<std::string> reason) {
  connected_ = false;
  closeKind_ = kind;
  closeReason_ = normaliseReason(reason);
  oneWayRequests_.clear();
  connectionChanged_.notify();
}

void RoomConnection::markRoomClosed() {
  roomClosed_.tryComplete();
  connectionChanged_.notify();
}

void RoomConnection::emitStatus(const std::string& status, const std::string& message) {
  addEvent(std::make_shared<RoomStatusEvent>(status, message));
}

// A null error selects onDone, anything else onError. The flag is set before the callback runs, so
// a callback that calls dispose does not cause a second call.
void RoomConnection::invokeTerminalCallbacks(std::exception_ptr error) {
  if (terminalCallbacksCalled_) return;
  terminalCallbacksCalled_ = true;
  if (error) {
    if (auto onError = std::exchange(onError_, {})) async::runGuarded([&] { onError(error); }, "room onError");
  } else {
    if (auto onDone = std::exchange(onDone_, {})) async::runGuarded([&] { onDone(); }, "room onDone");
  }
}

// ---- Server messages of the lifecycle

void RoomConnection::onConnected(Protocol& protocol, std::uint64_t, QByteArray payload) {
  if (!isCurrentProtocol(protocol)) return;
  const Message message = unpackMessage(std::move(payload));
  const RecordReader reader(message.header);
  const auto type = reader.field("type");
  // A "connected" message of another type leaves attemptConnected_ open, so openProtocol keeps
  // waiting for the "init" one.
  if (!type.isPresent() || !type.value->is_string() || type.value->get_ref<const std::string&>() != "init") return;
  auto participantId = reader.text("participantId");
  const Json& attributes = json::reqObject(message.header, "attributes");
  if (!localParticipant_) {
    localParticipant_ = std::make_shared<LocalParticipant>(*this, std::move(participantId));
    localParticipant_->applyAttributes(attributes);
  } else {
    // On a reconnection the local values win over the server's: server {"a":1,"b":2} with local
    // {"b":3} gives {"a":1,"b":3}. The participant object is kept and updated, so pointers handed
    // out earlier stay current.
    Json merged = attributes;
    for (const auto& [key, value] : localParticipant_->attributes().items()) merged[key] = value;
    localParticipant_->replaceIdentity(merged, std::move(participantId));
  }
  attemptConnected_.tryComplete();
  notifyListeners();
}

void RoomConnection::onRoomReady(Protocol& protocol, std::uint64_t, QByteArray payload) {
  if (!isCurrentProtocol(protocol)) return;
  const Message message = unpackMessage(std::move(payload));
  const RecordReader reader(message.header);
  auto roomName = reader.optText("room_name");
  auto sessionId = reader.optText("session_id");
  (void)reader.optText("room_url");
  // Both texts are read before either member changes, so a header that throws while being read
  // leaves the previous name and session in place.
  roomName_ = std::move(roomName);
  sessionId_ = std::move(sessionId);
  // ready_ completes once for the life of the client and later calls change nothing, while
  // attemptRoomReady_ is new for the attempt and is what openProtocol waits on.
  ready_.tryComplete();
  attemptRoomReady_.tryComplete();
}

// ---- Opening one connection

async::Task<void> RoomConnection::openProtocol(bool firstAttempt) {
  co_await async::bind(lifetime_);
  // Keeps this attempt's protocol alive and identifiable across the waits, during which
  // replaceProtocol may change protocol_.
  auto protocol = protocol_;
  attemptConnected_ = async::Completer<void>();
  attemptRoomReady_ = async::Completer<void>();
  auto connected = attemptConnected_.future();
  auto roomReady = attemptRoomReady_.future();
  // When the first wait fails, the second future is never awaited although it carries the same
  // error, so both are marked as needing no listener.
  connected.ignore();
  roomReady.ignore();
  // Captures the completers of this attempt rather than reading the members. A late close of an
  // old protocol then fails its own signals and not those of a newer attempt.
  auto failBoth = [connectedSignal = attemptConnected_, roomReadySignal = attemptRoomReady_](
                      const std::exception_ptr& error) mutable {
    connectedSignal.tryCompleteError(error);
    roomReadySignal.tryCompleteError(error);
  };
  // The callbacks are stored in the protocol itself, so a shared pointer in them would keep it
  // alive through its own members.
  std::weak_ptr<WebSocketClientProtocol> weak = protocol;
  // A close from this side (dispose, a time-out) calls neither callback; the
  // callbacks run before the close signal's listeners, so they win.
  protocol->waitForClose().listen([failBoth, weak](const async::Future<ProtocolEnd>&) mutable {
    failBoth(std::make_exception_ptr(roomClosedBeforeReadyError(weak.lock().get())));
  });
  protocol->start(
      [failBoth, weak]() mutable {
        failBoth(std::make_exception_ptr(roomClosedBeforeReadyError(weak.lock().get())));
      },
      [failBoth](std::exception_ptr error) mutable { failBoth(wrapRoomConnectionError(error)); });

  std::exception_ptr failure;
  try {
    // The messages may arrive in either order: a "room_ready" that comes first has already
    // completed its future when the second wait begins.
    co_await connected;
    co_await roomReady;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  const auto kind = protocol->closeKind().value_or(ProtocolCloseKind::error);
  // The first attempt reports the raw failure because recoverStartup classifies it. A close of
  // kind error is also passed on unchanged, so that the retry loop can read the status code.
  if (firstAttempt || kind == ProtocolCloseKind::error) std::rethrow_exception(failure);
  // A reconnection (the client has started) gives up on a close the platform
  // does not call retryable, an application code say: keep its code for the
  // retry loop to see.
  if (started_ && kind == ProtocolCloseKind::server) {
    const auto* serverError = errorAs<RoomServerException>(failure);
    if (serverError && serverError->code() && !serverError->retryable()) std::rethrow_exception(failure);
  }
  // What remains is a clean close by the client or server side. The retry loop decides from its
  // kind and reason whether another attempt makes sense.
  throw ProtocolStartupFailure(kind, protocol->closeReason());
}

// ---- Start

async::Task<void> RoomConnection::start(DoneCallback onDone, ErrorCallback onError) {
  co_await async::bind(lifetime_);
  // Thrown before anything is stored, so a second call cannot replace the callbacks of the first.
  if (startCalled_) throw RoomServerException("room client already started");
  startCalled_ = true;
  onDone_ = std::move(onDone);
  onError_ = std::move(onError);

  std::optional<RetryResult> end;
  // The exception is saved and dealt with after the block because C++ does not allow co_await
  // inside a catch handler. The same pattern recurs throughout this file.
  std::exception_ptr failure;
  try {
    co_await openProtocol(true);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) end = co_await recoverStartup(failure);
  // dispose may have run during the waits even though the attempt itself succeeded; this turns it
  // into a client-side end instead of starting a disposed client.
  if (!end && disposed_) end = RetryResult{false, ProtocolCloseKind::client, closeReason(), {}};
  // endStartup finishes by throwing, so the code below runs only when the room is ready.
  if (end) co_await endStartup(std::move(*end));

  failure = nullptr;
  try {
    completeStart();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    co_await cleanupFailedStart();
    std::rethrow_exception(failure);
  }
  co_await ready_.future();
}

async::Task<std::optional<RoomConnection::RetryResult>> RoomConnection::recoverStartup(std::exception_ptr failure) {
  co_await async::bind(lifetime_);
  const auto* serverError = errorAs<RoomServerException>(failure);
  // Tested before the time-out setting, so a refused token is reported with its own reason and
  // code even when retries are disabled.
  if (serverError && isDeadTokenStatus(serverError->code())) {
    co_return RetryResult{false, ProtocolCloseKind::error, deadTokenReason(*serverError),
                          {serverError->code(), false}};
  }
  if (const auto kind = protocol_->closeKind(); kind && !isRetryableStartupClose(*kind, protocol_->closeReason())) {
    co_return RetryResult{false, *kind, protocol_->closeReason(), {}};
  }
  const auto reason = normaliseReason(serverError ? serverError->message() : describeError(failure));
  const FailureInfo info = serverError ? FailureInfo{serverError->code(), serverError->retryable()} : FailureInfo{};
  if (reconnectTimeout_ && reconnectTimeout_->count() == 0) {
    co_return RetryResult{false, ProtocolCloseKind::error, reason, info};
  }
  log().fine("room startup attempt failed: " + describeError(failure));
  // Holds the first protocol, since the retry run replaces protocol_. Its close is awaited so that
  // the old connection has ended before a new one opens.
  auto first = protocol_;
  first->close();
  co_await first->waitForClose();
  auto result = co_await retryProtocolConnection(
      [this](std::optional<async::Duration> remaining) { return withAttemptTimeout(openProtocol(false), remaining); },
      "room startup attempt failed", reason, info, "unable to create replacement room protocol during initial startup");
  // No result means the room is ready and start can go on.
  if (result.success) co_return std::nullopt;
  co_return result;
}

async::Task<void> RoomConnection::endStartup(RetryResult end) {
  co_await async::bind(lifetime_);
  const auto reason = normaliseReason(end.reason);
  closeKind_ = end.kind;
  closeReason_ = reason;
  // The error text may borrow the protocol's reason, while closeReason_ holds just the reason
  // passed in.
  const auto shownReason = reason ? reason : normaliseReason(protocol_->closeReason());
  // A dispose during start-up has already set the terminal state, which is kept.
  if (!terminal_) {
    switch (end.kind) {
      case ProtocolCloseKind::error: terminal_ = RoomTerminalState::unexpectedClose(shownReason); break;
      case ProtocolCloseKind::client: terminal_ = RoomTerminalState::clientClosed(); break;
      case ProtocolCloseKind::server:
        terminal_ = RoomTerminalState::protocolClosed(normaliseReason(protocol_->closeReason()));
        break;
    }
  }
  const RoomServerException startupError(startupErrorText(end.kind, shownReason), end.info.code, end.info.retryable);
  auto error = std::make_exception_ptr(startupError);
  // Requests made before start waited on this start-up: nothing else would
  // ever settle them.
  failPendingRequests(startupError);
  failToolCallStreams(startupError);
  ready_.tryCompleteError(error);
  // Completed before the stopped hooks are awaited, so those waiting for the close do not depend
  // on the clean-up. This path calls neither onDone nor onError: the caller learns of the failure
  // from the exception.
  markRoomClosed();
  co_await cleanupFailedStart();
  std::rethrow_exception(error);
}

async::Task<void> RoomConnection::cleanupFailedStart() {
  co_await async::bind(lifetime_);
  co_await awaitHooks(&ServiceHooks::stopped);
  protocol_->close();
}

void RoomConnection::completeStart() {
  // The started hooks run while isStarted() and isConnected() are still false, the resumed hooks
  // once both are true. lifecycle_ comes last, so if a hook throws, no lifecycle loop is running
  // and start does the clean-up.
  runHooks(&ServiceHooks::started);
  started_ = true;
  markConnected();
  runHooks(&ServiceHooks::resumed);
  lifecycle_ = connectionLifecycle();
}

// ---- The retry loop

async::Future<void> RoomConnection::backoffWait(async::Duration delay) {
  // Kept in a member so that dispose can complete it and end the wait early. A finished wait
  // therefore does not prove that the delay has passed, and the retry loop checks disposed_
  // afterwards.
  backoffWaiter_ = async::Completer<void>();
  auto waiter = backoffWaiter_;
  backoffTimer_ = async::Timer::singleShot(delay, [waiter]() mutable { waiter.tryComplete(); });
  return backoffWaiter_.future();
}

void RoomConnection::replaceProtocol(std::shared_ptr<WebSocketClientProtocol> next) {
  // Unbinding comes before the swap and binding after it, so the room's handlers move from the old
  // protocol to the new one and are not left on both.
  proxy_->unbind(*protocol_);
  // Ids start again at 0 on the new protocol: nothing of the old one may be
  // settled by its responses.
  if (!pendingRequests_.empty()) {
    failPendingRequests(RoomTerminalState::protocolClosed(normaliseReason(protocol_->closeReason())).requestError());
  }
  oneWayRequests_.clear();
  protocol_ = std::move(next);
  proxy_->bind(*protocol_);
}

async::Task<RoomConnection::RetryResult> RoomConnection::retryProtocolConnection(Attempt attempt, std::string logText,
                                                                         std::optional<std::string> reason,
                                                                         FailureInfo info,
                                                                         std::string factoryFailureText) {
  co_await async::bind(lifetime_);
  auto recorded = normaliseReason(reason);
  FailureInfo recordedInfo = info;
  // The first non-empty reason wins and keeps the code and retryable flag that came with it. Later
  // failures do not hide what started the trouble.
  auto record = [&](const std::optional<std::string>& text, FailureInfo textInfo) {
    if (recorded) return;
    recorded = normaliseReason(text);
    if (recorded) recordedInfo = textInfo;
  };
  std::optional<std::int64_t> deadline;
  // One deadline covers the whole run, waits and attempts together, and is not renewed per
  // attempt.
  if (reconnectTimeout_) deadline = async::now().micros() + reconnectTimeout_->count();
  auto remaining = [&]() -> std::optional<async::Duration> {
    if (!deadline) return std::nullopt;
    return async::Duration(std::max<std::int64_t>(0, *deadline - async::now().micros()));
  };
  // With a 5 s limit and the recorded reason "link down" the text is "room reconnect timed out
  // after 5s (link down)". reconnect() recognises this opening, so the two must change together.
  // With no recorded reason the failure counts as retryable.
  auto timedOut = [&] {
    std::string text = "room reconnect timed out after " + durationText(reconnectTimeout_.value_or(async::Duration(0)));
    if (recorded) text += " (" + *recorded + ")";
    FailureInfo timedOutInfo = recordedInfo;
    if (!recorded) timedOutInfo.retryable = true;
    return RetryResult{false, ProtocolCloseKind::error, text, timedOutInfo};
  };
  auto disposedResult = [&] { return RetryResult{false, ProtocolCloseKind::client, closeReason(), {}}; };

  int pass = 0;
  bool firstPass = true;
  for (;;) {
    if (disposed_) co_return disposedResult();
    if (firstPass) {
      firstPass = false;
      // Without a deadline even the first attempt waits 0.5 s. With one it starts at once and pass
      // stays 0. For a 2 s limit and attempts that fail instantly, they run at 0, 0.5 and 1.5 s;
      // the next wait is cut from 2 s to 0.5 s and the run then times out.
      if (!deadline) co_await backoffWait(reconnectRetryDelay(pass++));
    } else {
      const auto left = remaining();
      if (left && left->count() == 0) co_return timedOut();
      auto wait = reconnectRetryDelay(pass++);
      if (left && *left < wait) wait = *left;
      if (wait.count() > 0) co_await backoffWait(wait);
    }
    // Checked again because dispose ends the back-off wait early, and no new protocol may be made
    // after it.
    if (disposed_) co_return disposedResult();
    if (const auto left = remaining(); left && left->count() == 0) co_return timedOut();

    std::shared_ptr<WebSocketClientProtocol> next;
    std::exception_ptr failure;
    try {
      next = factory_();
      if (!next) throw StateError("the protocol factory returned no protocol");
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // There is no new protocol to close here. The old one stays in place and the next pass waits
      // its back-off before calling the factory again.
      record(describeError(failure), {});
      log().fine(factoryFailureText + ": " + describeError(failure));
      continue;
    }
    // Has to precede the attempt, because openProtocol works on whatever protocol_ holds.
    replaceProtocol(next);

    try {
      co_await attempt(remaining());
    } catch (...) {
      failure = std::current_exception();
    }
    if (!failure) co_return RetryResult{true, ProtocolCloseKind::error, std::nullopt, {}};

    // The attempt was given all the time left, so its time-out is also the end of the run.
    if (errorAs<AttemptTimedOut>(failure)) {
      record(next->closeReason(), {});
      next->close();
      co_await next->waitForClose();
      co_return timedOut();
    }
    if (const auto* startup = errorAs<ProtocolStartupFailure>(failure)) {
      const auto kind = startup->closeKind();
      const auto startupReason = startup->reason();
      record(startupReason, {std::nullopt, true});
      next->close();
      co_await next->waitForClose();
      // A close that cannot be retried returns its own kind, not error, which leads reconnect() to
      // end the client through onDone instead of onError.
      if (isRetryableStartupClose(kind, startupReason)) continue;
      co_return RetryResult{false, kind, startupReason, {}};
    }
    const auto* serverError = errorAs<RoomServerException>(failure);
    if (serverError && isDeadTokenStatus(serverError->code())) {
      RetryResult result{false, ProtocolCloseKind::error, deadTokenReason(*serverError), {serverError->code(), false}};
      next->close();
      co_await next->waitForClose();
      co_return result;
    }
    // Applies to reconnections alone. During the initial start the same failure is recorded below
    // and tried again.
    if (started_ && serverError && serverError->code() && !serverError->retryable()) {
      RetryResult result{false, ProtocolCloseKind::error, serverError->message(), {serverError->code(), false}};
      next->close();
      co_await next->waitForClose();
      co_return result;
    }
    record(serverError ? serverError->message() : describeError(failure),
           serverError ? FailureInfo{serverError->code(), serverError->retryable()} : FailureInfo{});
    log().fine(logText + ": " + describeError(failure));
    // The failed protocol has to be closed completely before the next pass, so that two
    // connections do not overlap.
    next->close();
    co_await next->waitForClose();
  }
}

// ---- After start: losses and reconnection

async::Task<void> RoomConnection::connectionLifecycle() {
  co_await async::bind(lifetime_);
  for (;;) {
    // Taken anew in each round: after a successful reconnect, protocol_ is the replacement whose
    // end is watched next.
    auto protocol = protocol_;
    co_await protocol->waitForClose();
    const auto kind = protocol->closeKind().value_or(ProtocolCloseKind::error);
    const auto reason = normaliseReason(protocol->closeReason());
    const auto closedState = RoomTerminalState::protocolClosed(reason);
    // dispose has already failed the requests and called the callback, so completing the close
    // signal is all that is left.
    if (disposed_) {
      markRoomClosed();
      co_return;
    }
    const bool unexpected = kind != ProtocolCloseKind::client;
    // A client-side close is final, and the terminal state is set ahead of the hooks so that they
    // see a closed client. After any other kind the client may still recover, so nothing is set
    // yet.
    if (!unexpected && !terminal_) terminal_ = closedState;
    // Comes before the status event, so listeners to "disconnected" already find isConnected()
    // false.
    markDisconnected(kind, reason);
    emitStatus("disconnected", reason.value_or("room connection lost"));
    co_await awaitHooks(&ServiceHooks::disconnected);
    failPendingRequests(closedState.requestError());
    failToolCallStreams(closedState.toolCallError());
    protocol->close();
    co_await protocol->waitForClose();
    // The hooks and the close were awaited, so dispose may have run since the first check; without
    // this one a disposed client would go on to reconnect.
    if (disposed_) {
      markRoomClosed();
      co_return;
    }
    if (!unexpected) {
      closeKind_ = kind;
      closeReason_ = reason;
      markRoomClosed();
      invokeTerminalCallbacks(nullptr);
      co_return;
    }
    if (reconnectTimeout_ && reconnectTimeout_->count() == 0) {
      log().warning(reason ? "room connection lost (" + *reason + "); automatic reconnect disabled"
                           : "room connection lost; automatic reconnect disabled");
      closeAfterUnexpectedDisconnect(reason);
      co_return;
    }
    log().warning(reason ? "room connection lost (" + *reason + "); automatically attempting to reconnect"
                         : "room connection lost; automatically attempting to reconnect");
    // On false, reconnect() has already settled the requests, the close signal and the callbacks.
    if (!co_await reconnect(reason)) co_return;
  }
}

async::Task<bool> RoomConnection::reconnect(std::optional<std::string> lossReason) {
  co_await async::bind(lifetime_);
  const FailureInfo noFailure;
  // The reason for the loss goes in as the first recorded one, so a later time-out names why the
  // connection was lost; without it, the first failed attempt supplies the reason.
  auto result = co_await retryProtocolConnection(
      [this](std::optional<async::Duration> remaining) { return attemptReconnect(remaining); },
      "room reconnect attempt failed", lossReason, noFailure, "unable to create replacement room protocol");
  if (result.success) {
    // completeReconnect has already marked the connection as connected, so listeners to this event
    // can send at once.
    emitStatus("reconnected", "room connection restored");
    co_return true;
  }
  if (result.kind == ProtocolCloseKind::error) {
    if (result.reason && result.reason->starts_with("room reconnect timed out after")) {
      log().warning(*result.reason + "; closing room client");
    }
    closeAfterUnexpectedDisconnect(result.reason);
    co_return false;
  }
  // Reached for a client or server close that ends the client without an error, hence onDone. A
  // terminal state set earlier, by dispose for instance, is kept and supplies the texts below.
  if (!terminal_) terminal_ = RoomTerminalState::protocolClosed(normaliseReason(protocol_->closeReason()));
  closeKind_ = result.kind;
  closeReason_ = normaliseReason(result.reason);
  failPendingRequests(terminal_->requestError());
  failToolCallStreams(terminal_->toolCallError());
  markRoomClosed();
  invokeTerminalCallbacks(nullptr);
  co_return false;
}

async::Task<void> RoomConnection::attemptReconnect(std::optional<async::Duration> remaining) {
  co_await async::bind(lifetime_);
  std::exception_ptr failure;
  try {
    co_await withAttemptTimeout(completeReconnect(), remaining);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!failure) co_return;
  // A ProtocolStartupFailure comes from openProtocol, before any restoring began, so there is
  // nothing to undo. Other failures run the disconnected hooks again, even a refused handshake, so
  // these hooks must bear several calls for one loss. The flag is cleared here too, because a
  // timed-out attempt may still be suspended in its restore.
  if (!errorAs<ProtocolStartupFailure>(failure)) {
    restoring_ = false;
    co_await awaitHooks(&ServiceHooks::disconnected);
  }
  std::rethrow_exception(failure);
}

async::Task<void> RoomConnection::completeReconnect() {
  co_await async::bind(lifetime_);
  auto protocol = protocol_;
  co_await openProtocol(false);
  // A time-out may have given up on this attempt meanwhile.
  if (protocol != protocol_ || protocol->isClosed() || disposed_) throw AttemptSuperseded();
  // Stays set while the services resend their state, with isConnected() still false. It is cleared
  // on success and on failure alike.
  restoring_ = true;
  try {
    (void)resendLocalAttributesNowait();
    co_await awaitHooks(&ServiceHooks::restore);
    // The hooks may have waited a long time, so the protocol is checked again before this attempt
    // may declare the connection restored.
    if (protocol != protocol_ || protocol->isClosed() || disposed_) throw AttemptSuperseded();
    // Here the resumed hooks run before the connection counts as connected, the reverse of
    // completeStart.
    runHooks(&ServiceHooks::resumed);
    markConnected();
    restoring_ = false;
  } catch (...) {
    restoring_ = false;
    throw;
  }
}

void RoomConnection::closeAfterUnexpectedDisconnect(std::optional<std::string> reason) {
  reason = normaliseReason(reason);
  const auto state =
      RoomTerminalState::unexpectedClose(reason ? reason : normaliseReason(protocol_->closeReason()));
  closeKind_ = ProtocolCloseKind::error;
  closeReason_ = reason;
  // An earlier terminal state is kept, yet the requests and onError below use the state built
  // here.
  if (!terminal_) terminal_ = state;
  // What a restore was waiting for (a re-attach, a request made meanwhile)
  // fails with the error that ended the client.
  failPendingRequests(state.requestError());
  failToolCallStreams(state.toolCallError());
  markRoomClosed();
  invokeTerminalCallbacks(std::make_exception_ptr(state.requestError()));
}

// ---- Dispose

void RoomConnection::dispose() {
  if (disposed_) return;
  // Set before anything else, so that a hook or callback calling dispose again returns at once and
  // the waiting loops see it when they resume.
  disposed_ = true;
  backoffTimer_.cancel();
  // With the timer cancelled nothing else would complete this wait, and the retry loop would stay
  // suspended instead of noticing the disposal.
  backoffWaiter_.tryComplete();
  markDisconnected(closeKind().value_or(ProtocolCloseKind::client), closeReason());
  if (!terminal_) terminal_ = RoomTerminalState::clientClosed();
  // Work still pending fails with the client-closed texts, even if terminal_ already holds another
  // reason.
  const auto closed = RoomTerminalState::clientClosed();
  failPendingRequests(closed.requestError());
  failToolCallStreams(closed.toolCallError());
  // Takes the map out before looping, so entries removed from the member while a reader is
  // cancelled cannot disturb the iteration. A reader that is already gone is skipped.
  for (auto& [id, pumped] : std::exchange(requestPumps_, {})) {
    if (auto queue = pumped.lock()) queue->cancel();
  }
  // The stopped hooks are started while the protocol has not yet been closed by this method and
  // isStarted() still holds its value.
  runStoppedHooksDetached();
  protocol_->close();
  started_ = false;
  // Overrides the kind that markDisconnected kept from an earlier loss: once disposed, the client
  // reports a client-side close.
  closeKind_ = ProtocolCloseKind::client;
  markRoomClosed();
  invokeTerminalCallbacks(nullptr);
  // Released last, so the hooks and onDone can still read the local participant.
  localParticipant_.reset();
}

}  // namespace tandrel
