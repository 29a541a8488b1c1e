/*
 * Keeps script engines in a table under integer ids and evaluates source in the one a caller
 * names. "createEngine" adds an entry, engineOf finds it for "evaluate", and "dispose" destroys
 * it; engines never disposed live as long as the plugin.
 */
#include "plugins/javascript_engine_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

namespace tandrel::plugins {

void JavaScriptEnginePlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<JavaScriptEnginePlugin>(registrar.messenger()));
}

JavaScriptEnginePlugin::JavaScriptEnginePlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

JavaScriptEnginePlugin::~JavaScriptEnginePlugin() { channel_.setMethodCallHandler({}); }

// The reference stays valid until that id is disposed.
engine::JavaScriptEngine& JavaScriptEnginePlugin::engineOf(const Json& args) {
  auto it = engines_.find(json::reqInt(args, "engineId"));
  if (it == engines_.end()) throw engine::PlatformException("unknown_engine", "No JavaScript engine with that id");
  return *it->second;
}

async::Future<Json> JavaScriptEnginePlugin::handle(const engine::MethodCall& call) {
  if (call.method == "createEngine") {
    // Ids count up from 1 and aren't reused, so a disposed id gives "unknown_engine" and never
    // reaches a newer engine.
    const std::int64_t id = nextId_++;
    engines_[id] = std::make_unique<engine::JavaScriptEngine>();
    return answer(id);
  }
  if (call.method == "evaluate") {
    const Json& args = argumentMap(call);
    engine::JavaScriptEngine& js = engineOf(args);
    const std::string fileName = json::optString(args, "fileName").value_or("");
    // Only script errors become "js_error"; other exceptions pass through unchanged.
    try {
      return answer(js.evaluate(textArgument(args, "source"), fileName));
    } catch (const engine::ScriptError& e) {
      throw engine::PlatformException("js_error", e.what(), {{"line", e.line()}});
    }
  }
  if (call.method == "dispose") {
    // Erasing an id that isn't there does nothing, so disposing twice also answers null.
    engines_.erase(json::reqInt(argumentMap(call), "engineId"));
    return answer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
