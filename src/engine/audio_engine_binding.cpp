/*
 * Fills a table of audio function pointers by name from the running process and remembers the
 * names it could not find. A missing symbol does not make lookUp() throw; the error surfaces in
 * functions(), so a caller can test isComplete() first.
 */
#include "engine/audio_engine_binding.h"

#include "core/errors.h"

#include <dlfcn.h>

namespace tandrel::engine {

namespace {

template <class F>
void bindOne(F& slot, const char* name, std::vector<std::string>& missing) {
  void* symbol = dlsym(RTLD_DEFAULT, name);
  if (!symbol) {
    missing.emplace_back(name);
    return;
  }
  slot = reinterpret_cast<F>(symbol);
}

}  // namespace

AudioEngineBinding AudioEngineBinding::lookUp() {
  AudioEngineBinding binding;
  auto& f = binding.functions_;
  auto& missing = binding.missing_;
  // Each index must match its name's position in kFunctionNames: the cast in bindOne accepts any
  // pairing, so a swapped index would compile and call the wrong function.
  const auto& n = kFunctionNames;
  bindOne(f.setEventCallback, n[0], missing);
  bindOne(f.init, n[1], missing);
  bindOne(f.isInitialized, n[2], missing);
  bindOne(f.deinit, n[3], missing);
  bindOne(f.loadFile, n[4], missing);
  bindOne(f.loadMemory, n[5], missing);
  bindOne(f.readSamplesFromFile, n[6], missing);
  bindOne(f.readSamplesFromMemory, n[7], missing);
  bindOne(f.createBufferStream, n[8], missing);
  bindOne(f.addStreamData, n[9], missing);
  bindOne(f.setDataEnded, n[10], missing);
  bindOne(f.play, n[11], missing);
  bindOne(f.stop, n[12], missing);
  bindOne(f.isValidVoiceHandle, n[13], missing);
  bindOne(f.disposeSound, n[14], missing);
  bindOne(f.free, n[15], missing);
  return binding;
}

const AudioEngineFunctions& AudioEngineBinding::functions() const {
  if (!missing_.empty()) {
    std::string names;
    // The separator goes before every name but the first: "a" and "b" give "a, b".
    for (const auto& name : missing_) names += (names.empty() ? "" : ", ") + name;
    throw StateError("Audio engine functions missing: " + names);
  }
  return functions_;
}

}  // namespace tandrel::engine
