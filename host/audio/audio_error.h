#pragma once

// A failure inside the audio engine, carrying the C interface's result code.

#include "engine/audio_engine_api.h"

#include <stdexcept>
#include <string>

namespace tandrel::audio {

class AudioError final : public std::runtime_error {
public:
  AudioError(TandrelAudioResult result, const std::string& message) : std::runtime_error(message), result_(result) {}
  [[nodiscard]] TandrelAudioResult result() const noexcept { return result_; }

private:
  TandrelAudioResult result_;
};

}  // namespace tandrel::audio
