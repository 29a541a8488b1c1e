#pragma once

// JavaScript engines (engine/javascript), on "tandrel/javascript":
//   "createEngine" → engine id
//   "evaluate" {"engineId", "source", "fileName": text or null} → the value
//       as JSON (undefined and functions give null); a script error gives
//       the error "js_error" with the engine's message and line
//   "dispose" {"engineId"} → null
// App's document runtime may embed its own engine directly; this is for
// callers that go through the channel.

#include "engine/javascript/javascript_engine.h"
#include "engine/method_channel.h"
#include "engine/plugin_registry.h"

#include <cstdint>
#include <map>
#include <memory>

namespace tandrel::plugins {

class JavaScriptEnginePlugin final : public engine::Plugin {
public:
  static constexpr const char* kChannel = "tandrel/javascript";

  static void registerWith(engine::PluginRegistrar& registrar);
  explicit JavaScriptEnginePlugin(engine::BinaryMessenger& messenger);
  ~JavaScriptEnginePlugin() override;

private:
  async::Future<Json> handle(const engine::MethodCall& call);
  [[nodiscard]] engine::JavaScriptEngine& engineOf(const Json& args);

  engine::MethodChannel channel_;
  std::map<std::int64_t, std::unique_ptr<engine::JavaScriptEngine>> engines_;
  std::int64_t nextId_ = 1;
};

}  // namespace tandrel::plugins
