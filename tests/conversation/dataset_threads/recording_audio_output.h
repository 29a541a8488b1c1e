#pragma once

// A realtime audio output that records what the player asks of it, one line
// per call ("start 24000/1", "append <hex>", "complete", "stop"); starts fail
// while `failStarts`.

#include "conversation/dataset_threads/realtime_audio_output.h"
#include "core/errors.h"

#include <string>
#include <vector>

namespace tandrel::testing {

class RecordingAudioOutput final : public chat::RealtimeAudioOutput {
public:
  explicit RecordingAudioOutput(std::vector<std::string>& log) : log_(log) {}
  async::Future<void> start(int rate, int channels) override {
    log_.push_back("start " + std::to_string(rate) + "/" + std::to_string(channels));
    if (failStarts) return async::Future<void>::failed(StateError("no engine"));
    return async::readyFuture();
  }
  async::Future<void> append(const QByteArray& pcm) override {
    log_.push_back("append " + pcm.toHex().toStdString());
    return async::readyFuture();
  }
  async::Future<void> complete() override {
    log_.push_back("complete");
    return async::readyFuture();
  }
  async::Future<void> stop() override {
    log_.push_back("stop");
    return async::readyFuture();
  }
  bool failStarts = false;

private:
  std::vector<std::string>& log_;
};

}  // namespace tandrel::testing
