#pragma once

// RoomConnection: the state machine behind a room connection scope (the view
// is RoomConnectionScope in components/room_scope). It asks its
// authorization for the room's connection details, builds one RoomClient per
// attempt on them, starts it and switches room messaging on. Start-up
// failures that the room client marks as retryable are tried again after
// 0.5 s, doubling up to 30 s (on the current clock), each time with a new
// authorization call and a new client; any other failure ends the
// connection. A failed attempt's client is disposed. Once ready, the
// connection ends when its client ends (normally, or with an error after the
// client's own reconnection gave up); it does not connect again by itself.
//
// The state is what the scope shows, checked in this order (`status`):
//   notFound    the authorization said the room does not exist
//   done        ended or failed for good, with the error if any
//   retrying    no client, waiting for the next attempt, with the error
//   waiting     no client yet
//   connecting  the client is starting
//   ready       started, messaging on
// Listeners are notified whenever it changes.
//
// Every connect run carries the generation it started with; a run whose
// generation is no longer current (a dispose, a newer run) stops at its next
// wait without changing anything, and disposes a client it was starting.

#include "async/clock.h"
#include "async/future.h"
#include "core/change_emitter.h"
#include "tandrel/account/records/account_rooms_records.h"
#include "tandrel/client/room_client.h"

#include <QUrl>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tandrel::studio {

// Yields the participant token, project id and room address for one attempt.
using RoomAuthorization = std::function<async::Future<RoomConnectionInfo>()>;
// An authorization that always yields exactly these details.
[[nodiscard]] RoomAuthorization staticAuthorization(std::string participantToken, std::string projectId,
                                                    QUrl roomUrl);

// The room's requests, answered with the connection's current client.
using RoomOAuthTokenRequestHandler = std::function<async::Future<void>(RoomClient&, const OAuthTokenRequest&)>;
using RoomSecretRequestHandler = std::function<async::Future<void>(RoomClient&, const SecretRequest&)>;

struct RoomConnectionOptions {
  RoomAuthorization authorization;
  // Passed to the room clients only when given.
  RoomOAuthTokenRequestHandler oauthTokenRequestHandler;
  RoomSecretRequestHandler secretRequestHandler;
  // Told once, when the client has started and messaging is on.
  std::function<void(RoomClient&)> onReady;
  // The room clients' own retries (RoomClient::Options): none retries a
  // failing start-up and reconnects for as long as it takes, zero leaves
  // every failure to this connection's retries.
  std::optional<async::Duration> reconnectTimeout;
};

enum class RoomConnectionStatus { waiting, retrying, connecting, ready, notFound, done };

class RoomConnection final : public ChangeEmitter {
public:
  static constexpr async::Duration kRetryBase = std::chrono::milliseconds(500);
  static constexpr async::Duration kRetryCap = std::chrono::seconds(30);

  explicit RoomConnection(RoomConnectionOptions options);
  // Disposes.
  ~RoomConnection() override;
  RoomConnection(const RoomConnection&) = delete;
  RoomConnection& operator=(const RoomConnection&) = delete;

  // When the scope is first shown: installs the document runtime when the
  // process has none (without waiting for it), then connects. Once only.
  void start();
  // When the scope goes: stops every run, ends the connection and disposes
  // the client. Twice does nothing.
  void dispose();

  [[nodiscard]] RoomConnectionStatus status() const;
  // The client of the current attempt, or null; an ended client stays.
  [[nodiscard]] RoomClient* client() const { return client_.get(); }
  [[nodiscard]] const std::optional<RoomConnectionInfo>& connectionInfo() const { return connectionInfo_; }
  [[nodiscard]] bool isDone() const { return done_; }
  [[nodiscard]] bool isNotFound() const { return notFound_; }
  [[nodiscard]] bool isRetrying() const { return retrying_; }
  [[nodiscard]] bool isReady() const { return ready_; }
  // The last failure, or null.
  [[nodiscard]] std::exception_ptr error() const { return error_; }
  [[nodiscard]] int generation() const { return generation_; }

  // The wait before the next attempt after `attempt` failed ones (counting
  // from 0): 0.5 s doubled `attempt` times, at most 30 s.
  [[nodiscard]] static async::Duration retryDelay(int attempt);

private:
  async::Task<void> connect();
  [[nodiscard]] bool isStale(int generation) const;
  [[nodiscard]] std::shared_ptr<RoomClient> makeClient(const RoomConnectionInfo& info);
  void set(std::shared_ptr<RoomClient> client, bool ready, bool notFound, bool done, std::exception_ptr error,
           bool retrying);
  void onClientEnd(std::exception_ptr error);

  RoomConnectionOptions options_;
  std::shared_ptr<RoomClient> client_;
  std::optional<RoomConnectionInfo> connectionInfo_;
  bool done_ = false;
  bool notFound_ = false;
  std::exception_ptr error_;
  bool retrying_ = false;
  bool ready_ = false;
  int generation_ = 0;
  bool started_ = false;
  bool disposed_ = false;
  async::Lifetime lifetime_;
};

// What a scope shows for a state without a builder of its own: "Room Not
// Found", "Room Closed", "Room Disconnected: " and the error's text,
// "Waiting to retry...", "Initializing...", "Connecting to room..."; empty
// when ready.
[[nodiscard]] std::string roomConnectionStatusText(const RoomConnection& connection);

}  // namespace tandrel::studio
