/*
 * Runs a room connection as one coroutine, connect, which loops over attempts: authorize, build a
 * client, start it, then finish or wait and try again. start launches it, dispose and onClientEnd
 * end it from outside, and status derives the visible state from the flags they share. After each
 * wait the loop checks that its run is still the current one, because the state may have changed
 * meanwhile. Flags are set before listeners are notified, so a listener reads the finished state.
 */
#include "session/room/room_connection.h"

#include "async/event_loop.h"
#include "core/errors.h"
#include "core/logging.h"
#include "session/documents/document_runtime_impl.h"
#include "tandrel/account/tandrel_exception.h"
#include "tandrel/documents/runtime.h"
#include "tandrel/services/messaging_client.h"
#include "tandrel/wire/protocol.h"

#include <algorithm>

namespace tandrel::studio {

namespace {

// Work that a disposed client fails (a hosted toolkit's stop, a document's
// close) finishes in microtasks that still use the client; it goes after
// them.
void releaseLater(std::shared_ptr<RoomClient> client) {
  // Null is accepted because dispose may run before a client exists and an attempt may fail while
  // building one.
  if (!client) return;
  async::scheduleMicrotask([client = std::move(client)]() mutable { client.reset(); });
}

}  // namespace

RoomAuthorization staticAuthorization(std::string participantToken, std::string projectId, QUrl roomUrl) {
  return [info = RoomConnectionInfo{std::move(participantToken), std::move(projectId), std::move(roomUrl)}] {
    return async::Future<RoomConnectionInfo>::value(info);
  };
}

RoomConnection::RoomConnection(RoomConnectionOptions options) : options_(std::move(options)) {}

// dispose runs while the members are still usable; ending the lifetime then expires the weak
// handles that the client callbacks test before they touch this object.
RoomConnection::~RoomConnection() {
  dispose();
  lifetime_.end();
}

async::Duration RoomConnection::retryDelay(int attempt) {
  // Past 2^6 the cap holds whatever the count; no shift may overflow.
  if (attempt >= 6) return kRetryCap;
  // Attempt 0 gives 0.5 s, attempt 3 gives 4 s and attempt 5 gives 16 s; attempt 6 would give 32
  // s, which is why the cap starts there.
  return std::min<async::Duration>(kRetryBase * (std::int64_t(1) << attempt), kRetryCap);
}

void RoomConnection::start() {
  if (started_ || disposed_) return;
  started_ = true;
  if (!documentRuntime()) {
    // A failure here is only logged, and the room connects regardless.
    initializeDocumentRuntime().catchError([](std::exception_ptr error) {
      rootLogger().warning("unable to start the document runtime: " + describeError(error));
    });
  }
  connect();
}

void RoomConnection::dispose() {
  if (disposed_) return;
  // Set before the client is disposed, so that an end callback fired by that disposal returns at
  // the guard in onClientEnd. Listeners are not notified from here.
  disposed_ = true;
  ++generation_;
  done_ = true;
  ready_ = false;
  if (client_) client_->dispose();
  releaseLater(std::move(client_));
}

RoomConnectionStatus RoomConnection::status() const {
  // The order matters because flags overlap: disposing after a failed lookup sets done_ too, and
  // the state must stay notFound. retrying_ counts only without a client, ready_ only with one.
  if (notFound_) return RoomConnectionStatus::notFound;
  if (done_) return RoomConnectionStatus::done;
  if (!client_) return retrying_ ? RoomConnectionStatus::retrying : RoomConnectionStatus::waiting;
  return ready_ ? RoomConnectionStatus::ready : RoomConnectionStatus::connecting;
}

bool RoomConnection::isStale(int generation) const { return disposed_ || generation != generation_; }

std::shared_ptr<RoomClient> RoomConnection::makeClient(const RoomConnectionInfo& info) {
  RoomClient::Options options;
  options.reconnectTimeout = options_.reconnectTimeout;
  // The room client can outlive this object, since releaseLater holds it until a microtask runs.
  // The handlers therefore test this handle before reading a member, and also client_, which is
  // null between attempts.
  const std::weak_ptr<char> alive = lifetime_.weak();
  // The handlers answer with whichever client is current when the room asks.
  if (options_.oauthTokenRequestHandler) {
    options.oauthTokenRequestHandler = [this, alive](const OAuthTokenRequest& request) {
      if (alive.expired() || !client_) return async::Future<void>::failed(StateError("The room connection has ended"));
      return options_.oauthTokenRequestHandler(*client_, request);
    };
  }
  if (options_.secretRequestHandler) {
    options.secretRequestHandler = [this, alive](const SecretRequest& request) {
      if (alive.expired() || !client_) return async::Future<void>::failed(StateError("The room connection has ended"));
      return options_.secretRequestHandler(*client_, request);
    };
  }
  return std::make_shared<RoomClient>(WebSocketClientProtocol::createFactory(info.roomUrl, info.jwt),
                                      std::move(options));
}

void RoomConnection::onClientEnd(std::exception_ptr error) {
  if (disposed_ || done_) return;
  done_ = true;
  ready_ = false;
  // connect cleared error_ before starting the client, so a normal end leaves it null and the
  // status text reads "Room Closed" instead of "Room Disconnected".
  if (error) error_ = error;
  notifyListeners();
}

async::Task<void> RoomConnection::connect() {
  co_await async::bind(lifetime_);
  // Taking a new number makes an earlier run stale, so two runs cannot both write the state.
  const int generation = ++generation_;
  int attempt = 0;
  while (!disposed_ && !done_ && generation == generation_) {
    std::optional<RoomConnectionInfo> info;
    // Failures are carried out of the catch blocks in this variable because C++ allows no co_await
    // inside a handler, and a retry has to wait.
    std::exception_ptr failure;
    try {
      auto authorizing = options_.authorization();
      info = co_await authorizing;
    } catch (...) {
      failure = std::current_exception();
    }
    // Tested before the result is used, so that a run overtaken during authorization cannot
    // overwrite the newer state.
    if (isStale(generation)) co_return;
    if (failure) {
      // Authorization failures are never retried.
      client_.reset();
      ready_ = false;
      (errorAs<NotFoundException>(failure) ? notFound_ : done_) = true;
      error_ = failure;
      retrying_ = false;
      notifyListeners();
      co_return;
    }

    connectionInfo_ = info;
    std::shared_ptr<RoomClient> room;
    // The client's end acts only once its attempt has started.
    auto started = std::make_shared<bool>(false);
    const std::weak_ptr<char> alive = lifetime_.weak();
    try {
      room = makeClient(*info);
      // Published before the start, so that status reports connecting and a token or secret
      // request made during start-up finds its client.
      client_ = room;
      ready_ = false;
      notFound_ = false;
      error_ = nullptr;
      retrying_ = false;
      notifyListeners();
      auto starting = room->start(
          [this, alive, started] {
            if (*started && !alive.expired()) onClientEnd(nullptr);
          },
          [this, alive, started](std::exception_ptr error) {
            if (*started && !alive.expired()) onClientEnd(error);
          });
      co_await starting;
      // Inside the try, so a failure to enable messaging counts as a failed start-up.
      room->messaging().enable();
    } catch (...) {
      failure = std::current_exception();
    }

    if (!failure) {
      if (isStale(generation)) {
        room->dispose();
        releaseLater(std::move(room));
        co_return;
      }
      // Up to this point the end callbacks do nothing, and start-up is judged only by how the
      // co_await ends. From here on they may end the connection.
      ready_ = true;
      *started = true;
      notifyListeners();
      if (options_.onReady) options_.onReady(*room);
      co_return;
    }

    if (room) room->dispose();
    // client_ may still share this client; handing the local reference to the microtask first
    // keeps the client alive past the reset of client_ below.
    releaseLater(std::move(room));
    if (isStale(generation)) co_return;
    const auto* serverError = errorAs<RoomServerException>(failure);
    // An error of another type is final too, even if it might be temporary.
    if (!serverError || !serverError->retryable()) {
      client_.reset();
      ready_ = false;
      done_ = true;
      error_ = failure;
      retrying_ = false;
      notifyListeners();
      co_return;
    }
    client_.reset();
    ready_ = false;
    error_ = failure;
    retrying_ = true;
    notifyListeners();
    auto waiting = async::delay(retryDelay(attempt));
    co_await waiting;
    // Clearing the flag moves the status from retrying to waiting while the next authorization
    // runs. With the count raised below, the waits go 0.5 s, 1 s, 2 s.
    if (!disposed_ && !done_ && generation == generation_) {
      retrying_ = false;
      notifyListeners();
    }
    ++attempt;
  }
}

std::string roomConnectionStatusText(const RoomConnection& connection) {
  switch (connection.status()) {
    case RoomConnectionStatus::notFound: return "Room Not Found";
    case RoomConnectionStatus::done:
      return connection.error() ? "Room Disconnected: " + describeError(connection.error()) : "Room Closed";
    case RoomConnectionStatus::retrying: return "Waiting to retry...";
    case RoomConnectionStatus::waiting: return "Initializing...";
    case RoomConnectionStatus::connecting: return "Connecting to room...";
    case RoomConnectionStatus::ready: return {};
  }
  return {};
}

}  // namespace tandrel::studio
