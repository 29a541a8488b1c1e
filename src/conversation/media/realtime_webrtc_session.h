#pragma once

// A realtime voice thread spoken over a WebRTC peer connection: the
// microphone is captured, a peer connection with one data channel is made,
// its SDP offer is posted to the connection's endpoint and the endpoint's
// answer is applied. From then on the host's WebRTC stack carries the audio
// both ways (the remote audio plays through its pipeline); the session
// neither sends nor reads anything on the data channel.
//
// It speaks to the host's WebRTC plugin on "tandrel/webrtc". `start` and
// `stop` may be called at any time and in any order: a stop never waits for
// a start in flight, which notices it after its next waiting step and
// releases what it holds. A failed start holds nothing afterwards.

#include "conversation/media/realtime_webrtc_connection.h"

#include "async/future.h"

#include <QString>

#include <memory>

namespace tandrel::engine {
class BinaryMessenger;
}

namespace tandrel::chat {

class RealtimeWebrtcSession final {
public:
  // On the engine's default messenger (App's end), or on the given one.
  RealtimeWebrtcSession();
  explicit RealtimeWebrtcSession(engine::BinaryMessenger& messenger);
  // Stops. A start in flight still releases what it gathers afterwards, so
  // the messenger given must outlive it.
  ~RealtimeWebrtcSession();
  RealtimeWebrtcSession(const RealtimeWebrtcSession&) = delete;
  RealtimeWebrtcSession& operator=(const RealtimeWebrtcSession&) = delete;

  // Completes once connected (at once when it already is), or fails: with
  // StateError "Realtime connection is not WebRTC." for another protocol, the
  // ArgumentError of a refused endpoint, StateError "Unable to create WebRTC
  // offer.", StateError "Realtime WebRTC offer failed: <status> <body>", or
  // the failure of a step. A start while one is in flight joins it; a start
  // that a stop interrupted completes without a connection.
  [[nodiscard]] async::Future<void> start(const RealtimeConnectionInfo& connection);
  // Completes when every resource has been released; never fails.
  async::Future<void> stop();

  [[nodiscard]] bool isConnected() const;
  [[nodiscard]] bool isStarting() const;
  // The host the voice goes to while starting or connected; empty otherwise.
  [[nodiscard]] QString endpointHost() const;

  struct State;

private:
  std::shared_ptr<State> state_;
};

}  // namespace tandrel::chat
