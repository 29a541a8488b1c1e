#pragma once

// The host's recorder plugin played by a script on the platform end of an
// in-process engine messenger: recorder 7, permission and start refusal as
// set, its stop held back on request, and chunks sent as the plugin would.

#include "conversation/media/chat_audio_recorder.h"
#include "engine/engine_messenger.h"
#include "engine/method_channel.h"
#include "engine/platform_exception.h"

#include <QByteArray>

#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class ScriptedRecorderPlugin final {
public:
  static constexpr std::int64_t kId = 7;

  explicit ScriptedRecorderPlugin(engine::EngineMessenger& messenger)
      : channel_(chat::ChatAudioRecorder::kRecorderChannel, messenger.platformEnd()) {
    channel_.setMethodCallHandler([this](const engine::MethodCall& call) -> async::Future<Json> {
      calls.push_back(call.method);
      if (call.method == "create") return async::Future<Json>::value(Json(kId));
      if (call.method == "hasPermission") return async::Future<Json>::value(Json(permitted));
      if (call.method == "startStream") {
        config = call.arguments["config"];
        if (refuseStart)
          return async::Future<Json>::failed(
              engine::PlatformException("no_input_device", "No microphone is available"));
      }
      if (call.method == "stop" && holdStop) {
        heldStop.emplace();
        return heldStop->future();
      }
      return async::Future<Json>::value(nullptr);
    });
  }

  // The plugin calls App with `method` for recorder 7.
  void send(const QByteArray& bytes, const char* method = "onStreamData") {
    channel_
        .invokeMethod(method,
                      {{"recorderId", kId}, {"bytes", Json::binary({bytes.begin(), bytes.end()})}, {"message", "unplugged"}})
        .ignore();
  }
  // Lets a held stop answer.
  void releaseStop() {
    holdStop = false;
    if (heldStop) std::exchange(heldStop, std::nullopt)->complete(nullptr);
  }

  std::vector<std::string> calls;
  Json config;
  bool permitted = true;
  bool refuseStart = false;
  bool holdStop = false;
  std::optional<async::Completer<Json>> heldStop;

private:
  engine::MethodChannel channel_;
};

// A chunk of `bytes` bytes of a square wave at `loudness` (the high byte).
inline QByteArray pcmTone(qsizetype bytes, char loudness = 0x40) {
  QByteArray out(bytes, '\0');
  for (qsizetype i = 1; i < bytes; i += 2) out[i] = (i / 2) % 2 ? char(-loudness) : loudness;
  return out;
}

}  // namespace tandrel::testing
