#pragma once

// The host's audio engine as App sees it: every C function of
// audio_engine_api.h looked up by name in the running process
// (dlsym(RTLD_DEFAULT, …)). No library file is opened: the functions are
// there when the executable exports them, and missing otherwise.

#include "engine/audio_engine_api.h"

#include <array>
#include <string>
#include <vector>

namespace tandrel::engine {

struct AudioEngineFunctions {
  decltype(&tandrel_audio_set_event_callback) setEventCallback = nullptr;
  decltype(&tandrel_audio_init) init = nullptr;
  decltype(&tandrel_audio_is_initialized) isInitialized = nullptr;
  decltype(&tandrel_audio_deinit) deinit = nullptr;
  decltype(&tandrel_audio_load_file) loadFile = nullptr;
  decltype(&tandrel_audio_load_memory) loadMemory = nullptr;
  decltype(&tandrel_audio_read_samples_from_file) readSamplesFromFile = nullptr;
  decltype(&tandrel_audio_read_samples_from_memory) readSamplesFromMemory = nullptr;
  decltype(&tandrel_audio_create_buffer_stream) createBufferStream = nullptr;
  decltype(&tandrel_audio_add_stream_data) addStreamData = nullptr;
  decltype(&tandrel_audio_set_data_ended) setDataEnded = nullptr;
  decltype(&tandrel_audio_play) play = nullptr;
  decltype(&tandrel_audio_stop) stop = nullptr;
  decltype(&tandrel_audio_is_valid_voice_handle) isValidVoiceHandle = nullptr;
  decltype(&tandrel_audio_dispose_sound) disposeSound = nullptr;
  decltype(&tandrel_audio_free) free = nullptr;
};

class AudioEngineBinding final {
public:
  // The exported names, in the order of AudioEngineFunctions.
  static constexpr std::array<const char*, 16> kFunctionNames = {
      "tandrel_audio_set_event_callback",     "tandrel_audio_init",
      "tandrel_audio_is_initialized",         "tandrel_audio_deinit",
      "tandrel_audio_load_file",              "tandrel_audio_load_memory",
      "tandrel_audio_read_samples_from_file", "tandrel_audio_read_samples_from_memory",
      "tandrel_audio_create_buffer_stream",   "tandrel_audio_add_stream_data",
      "tandrel_audio_set_data_ended",         "tandrel_audio_play",
      "tandrel_audio_stop",                   "tandrel_audio_is_valid_voice_handle",
      "tandrel_audio_dispose_sound",          "tandrel_audio_free"};

  // Looks every function up in the running process.
  [[nodiscard]] static AudioEngineBinding lookUp();

  // Whether every function was found.
  [[nodiscard]] bool isComplete() const { return missing_.empty(); }
  // The names that were not found.
  [[nodiscard]] const std::vector<std::string>& missing() const { return missing_; }
  // The functions; StateError "Audio engine functions missing: …" unless complete.
  [[nodiscard]] const AudioEngineFunctions& functions() const;

private:
  AudioEngineFunctions functions_;
  std::vector<std::string> missing_;
};

}  // namespace tandrel::engine
