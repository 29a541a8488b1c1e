#pragma once

// The composer's voice input without its widgets: the microphone through the
// host's recorder plugin, chunks handed to the host's sink one at a time in
// order, the level history the waveform draws, and the three ways of
// recording (manual, realtime, and WebRTC where the host's connection carries
// the audio and only start and stop happen here).

#include "async/clock.h"
#include "async/future.h"
#include "async/work_chain.h"
#include "conversation/media/audio_levels.h"
#include "core/change_emitter.h"
#include "engine/method_channel.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

namespace tandrel::chat {

class ChatAudioRecorder final : public ChangeEmitter {
public:
  static constexpr const char* kRecorderChannel = "tandrel/audio_recorder";
  static constexpr int kSampleRate = 24000;
  static constexpr qsizetype kFlushBytes = 12'000;     // 250 ms
  static constexpr qsizetype kMinimumCommit = 4'800;  // 100 ms
  static constexpr double kSpeechLevel = 0.004;
  static constexpr auto kFlushInterval = std::chrono::milliseconds(250);

  struct Options {
    bool audioInputEnabled = false;
    bool realtimeAudio = false;
    std::function<async::Future<void>()> onRealtimeAudioStarted;
    std::function<async::Future<void>()> onStartWebrtcAudio;
    std::function<async::Future<void>()> onStopWebrtcAudio;
    std::function<async::Future<void>(const QByteArray& bytes, bool finalChunk)> onAudioChunk;
    std::function<void()> onInterrupt;
  };
  enum class Way { manual, realtime, webrtc };
  // A failure the composer shows as a destructive toast.
  using FailureSink = std::function<void(const QString& title, const QString& description)>;

  // `messenger` is App's end of the engine (none: the default one).
  ChatAudioRecorder(Options options, FailureSink onFailure, engine::BinaryMessenger* messenger = nullptr);
  // Teardown: no final chunk; the recorder and a WebRTC recording are
  // released without waiting.
  ~ChatAudioRecorder() override;
  ChatAudioRecorder(const ChatAudioRecorder&) = delete;
  ChatAudioRecorder& operator=(const ChatAudioRecorder&) = delete;

  // Turning voice input off during a recording cancels it.
  void setOptions(Options options);
  [[nodiscard]] const Options& options() const { return options_; }
  [[nodiscard]] Way way() const;

  async::Future<void> startAudioRecording();
  async::Future<void> stopAudioRecording(bool commit);
  async::Future<void> cancelAudioRecording();
  // What the realtime ways' stop button does: interrupt, commit, clear.
  async::Future<void> interruptAndStop();
  void resetAudioDraft();
  async::Future<void> enqueueAudioChunk(const QByteArray& bytes, bool finalChunk);
  void flushAudioBuffer();
  void appendAudioLevel(double level);
  void syncAudioLevelCapacity(double width);

  [[nodiscard]] bool isRecording() const { return recording_; }
  [[nodiscard]] bool isStopping() const { return stopping_; }
  [[nodiscard]] std::vector<double> levels() const { return levels_.levels(); }
  [[nodiscard]] int levelCapacity() const { return levels_.capacity(); }
  [[nodiscard]] std::int64_t bytesSent() const { return bytesSent_; }
  [[nodiscard]] qsizetype bufferedBytes() const { return buffer_.size(); }

  // The plugin's calls to App ("onStreamData", "onStreamDone",
  // "onStreamError"); routed to the recorder that owns the id.
  static async::Future<Json> handlePluginCall(const engine::MethodCall& call);

private:
  async::Task<void> startTask();
  async::Task<void> stopTask(bool commit);
  void onChunk(const QByteArray& bytes);
  void onStreamError(const QString& text);
  void flushAudioBufferNow();
  void clearTake();
  void releaseRecorder(std::int64_t id);
  void listenTo(std::int64_t id);
  void stopListening();

  Options options_;
  FailureSink onFailure_;
  engine::MethodChannel channel_;
  Way way_ = Way::manual;
  bool recording_ = false;
  bool stopping_ = false;
  bool starting_ = false;
  std::optional<std::int64_t> recorderId_;
  std::optional<std::int64_t> listening_;
  // The recorder a running stop is releasing.
  std::optional<std::int64_t> releasing_;
  async::Timer flushTimer_;
  QByteArray buffer_;
  async::WorkChain flushChain_;
  async::WorkChain deliveryChain_;
  std::int64_t bytesSent_ = 0;
  bool speechHeard_ = false;
  AudioLevelHistory levels_;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::chat
