// This test program exports the audio engine as Tandrel_Studio does: App's
// binding finds every function by name in the running process.

#include "engine/audio_engine_binding.h"

#include <gtest/gtest.h>

namespace tandrel::engine {
namespace {

TEST(AudioEngineBindingTest, FindsEveryFunctionByNameInTheRunningProcess) {
  const AudioEngineBinding binding = AudioEngineBinding::lookUp();
  EXPECT_TRUE(binding.isComplete());
  EXPECT_TRUE(binding.missing().empty());
  const AudioEngineFunctions& f = binding.functions();
  EXPECT_EQ(f.isInitialized(), 0);
  // No audio device in the tests: the engine starts on the silent sink.
  EXPECT_EQ(f.init(24000, 0, 1), TANDREL_AUDIO_OK);
  EXPECT_EQ(f.isInitialized(), 1);
  std::uint32_t sound = 0;
  EXPECT_EQ(f.createBufferStream(24000, 1, TANDREL_AUDIO_PCM_S16, 11'520'000, 0.25, &sound), TANDREL_AUDIO_OK);
  std::uint32_t voice = 0;
  EXPECT_EQ(f.play(sound, 1.0f, &voice), TANDREL_AUDIO_OK);
  EXPECT_EQ(f.isValidVoiceHandle(voice), 1);
  EXPECT_EQ(f.disposeSound(sound), TANDREL_AUDIO_OK);
  EXPECT_EQ(f.isValidVoiceHandle(voice), 0);
  f.deinit();
  EXPECT_EQ(f.isInitialized(), 0);
}

}  // namespace
}  // namespace tandrel::engine
