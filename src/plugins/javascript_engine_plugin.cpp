#include "plugins/javascript_engine_plugin.h"

#include "core/errors.h"
#include "plugins/plugin_support.h"

namespace tandrel::plugins {

namespace {

// The value as JSON, through the engine's own JSON.stringify.
Json toJson(QJSEngine& engine, const QJSValue& value) {
  QJSValue stringify = engine.globalObject().property("JSON").property("stringify");
  const QJSValue text = stringify.call({value});
  if (!text.isString()) return nullptr;  // undefined, functions, symbols
  return json::parse(text.toString().toStdString());
}

}  // namespace

void JavaScriptEnginePlugin::registerWith(engine::PluginRegistrar& registrar) {
  registrar.addPlugin(std::make_unique<JavaScriptEnginePlugin>(registrar.messenger()));
}

JavaScriptEnginePlugin::JavaScriptEnginePlugin(engine::BinaryMessenger& messenger) : channel_(kChannel, messenger) {
  channel_.setMethodCallHandler([this](const engine::MethodCall& call) { return handle(call); });
}

JavaScriptEnginePlugin::~JavaScriptEnginePlugin() { channel_.setMethodCallHandler({}); }

QJSEngine& JavaScriptEnginePlugin::engineOf(const Json& args) {
  auto it = engines_.find(json::reqInt(args, "engineId"));
  if (it == engines_.end()) throw engine::PlatformException("unknown_engine", "No JavaScript engine with that id");
  return *it->second;
}

async::Future<Json> JavaScriptEnginePlugin::handle(const engine::MethodCall& call) {
  if (call.method == "createEngine") {
    const std::int64_t id = nextId_++;
    engines_[id] = std::make_unique<QJSEngine>();
    return answer(id);
  }
  if (call.method == "evaluate") {
    const Json& args = argumentMap(call);
    QJSEngine& js = engineOf(args);
    const QString fileName = QString::fromStdString(json::optString(args, "fileName").value_or(""));
    QStringList stack;
    const QJSValue result = js.evaluate(textArgument(args, "source"), fileName, 1, &stack);
    if (result.isError() || !stack.isEmpty()) {
      throw engine::PlatformException("js_error", result.toString().toStdString(),
                                      {{"line", result.property("lineNumber").toInt()}});
    }
    return answer(toJson(js, result));
  }
  if (call.method == "dispose") {
    engines_.erase(json::reqInt(argumentMap(call), "engineId"));
    return answer();
  }
  throw engine::MethodNotImplemented();
}

}  // namespace tandrel::plugins
