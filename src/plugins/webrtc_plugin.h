#pragma once

// WebRTC peer connections (GStreamer's webrtcbin), on "tandrel/webrtc":
//   "getUserMedia" {"audio": bool, "video": bool} → {"streamId", "tracks":
//       [{"id", "kind"}]}; audio only ("NotFoundError" without a microphone,
//       "NotSupportedError" for video)
//   "stopTrack" {"trackId"} / "disposeStream" {"streamId"} → null
//   "createPeerConnection" {"configuration": {"iceServers": [{"urls"}]}} →
//       {"peerConnectionId"}
//   "createDataChannel" {"peerConnectionId", "label", "ordered", "protocol"}
//       → {"dataChannelId"}
//   "sendDataChannelMessage" {"dataChannelId", "text" | "data"} → null
//   "closeDataChannel" {"dataChannelId"} → null
//   "addTrack" {"peerConnectionId", "trackId", "streamIds"} → null; the
//       microphone is captured, Opus-encoded and sent
//   "createOffer" / "createAnswer" {"peerConnectionId"} → {"sdp", "type"}
//   "setLocalDescription" / "setRemoteDescription" {"peerConnectionId",
//       "sdp", "type"} → null
//   "addIceCandidate" {"peerConnectionId", "candidate", "sdpMLineIndex"} → null
//   "closePeerConnection" {"peerConnectionId"} → null
// The plugin calls App with "onIceCandidate" {"peerConnectionId",
// "candidate", "sdpMLineIndex"}, "onConnectionStateChanged"
// {"peerConnectionId", "state"} and "onDataChannelMessage" {"dataChannelId",
// "text" | "data"}. Received audio plays on the default output.
//
// webrtcbin reports on its own threads; everything it reports is handed to
// the event loop before it touches the plugin's state.

#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <QObject>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::plugins {

class WebRtcPlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/webrtc";

  struct Options {
    // The GStreamer source that "getUserMedia" captures, such as
    // "audiotestsrc is-live=true wave=sine" on machines without a microphone;
    // empty: the default input device (refused when there is none).
    std::string audioSource;
  };

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit WebRtcPlugin(engine::BinaryMessenger& messenger, Options options = {});
  ~WebRtcPlugin() override;

  struct PeerConnection;
  struct DataChannel;

  // For the pipelines' callbacks, on the event loop.
  void notifyApp(const char* method, Json arguments);
  void settle(std::int64_t request, bool ok, const std::string& error, const Json& value);
  void adoptRemoteChannel(std::int64_t connection, void* channel);

private:
  struct Track {
    std::string kind;
    bool ended = false;
  };

  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] PeerConnection& connectionOf(const Json& args);
  [[nodiscard]] DataChannel& channelOf(const Json& args);
  async::Future<Json> describe(PeerConnection& pc, bool offer);
  async::Future<Json> setDescription(PeerConnection& pc, const Json& args, bool local);
  void addTrack(PeerConnection& pc, const std::string& trackId);
  std::int64_t adoptChannel(std::int64_t connection, void* channel);
  void closeChannel(std::int64_t id);
  void closeConnection(std::int64_t id);

  engine::MethodChannel channel_;
  Options options_;
  std::map<std::string, Track> tracks_;
  std::map<std::string, std::vector<std::string>> streams_;
  std::map<std::int64_t, std::unique_ptr<PeerConnection>> connections_;
  std::map<std::int64_t, std::unique_ptr<DataChannel>> dataChannels_;
  std::map<std::int64_t, async::Completer<Json>> requests_;  // answers from webrtcbin's threads
  std::int64_t nextId_ = 1;
  // The context of what webrtcbin's threads post to the loop. The destructor
  // stops every pipeline (and so those threads) before it goes.
  std::unique_ptr<QObject> loop_ = std::make_unique<QObject>();

};

}  // namespace tandrel::plugins
