#pragma once

// JavaScriptEngine: one isolated JavaScript engine (V8) with one global
// context and nothing of a browser or of node in it: no timers, no I/O, no
// `require`. Values cross as text and JSON: arguments go in as strings or as
// JSON values, answers come back as JSON (a string as itself, anything else
// through JSON.stringify; undefined, functions and symbols give null).
//
// An engine belongs to the thread that uses it: it may be made on one thread
// and handed to another, but only one thread may use it at a time, and
// calls into it block that thread until the script returns. Engines share
// nothing; the process-wide start of V8 happens once, with the first engine.

#include "core/errors.h"
#include "core/json.h"

#include <QString>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace tandrel::engine {

// A script that threw or did not compile. `what()` is the thrown value as
// text ("ReferenceError: x is not defined", or the text of a thrown string);
// `line()` the line of the script it was raised on (0 when unknown).
class ScriptError final : public Error {
public:
  ScriptError(const std::string& text, int line) : Error(text), line_(line) {}
  [[nodiscard]] const char* kind() const noexcept override { return "ScriptError"; }
  [[nodiscard]] int line() const { return line_; }

private:
  int line_ = 0;
};

// An argument of `JavaScriptEngine::call`: a string (UTF-8 or UTF-16) or a
// JSON value (built in the engine as JSON.parse would build it).
class ScriptArgument final {
public:
  ScriptArgument(std::string text) : value_(std::move(text)) {}
  ScriptArgument(const char* text) : value_(std::string(text)) {}
  ScriptArgument(QString text) : value_(std::move(text)) {}
  [[nodiscard]] static ScriptArgument json(Json value) { return ScriptArgument(std::move(value)); }

  [[nodiscard]] const std::variant<std::string, QString, Json>& value() const { return value_; }

private:
  explicit ScriptArgument(Json value) : value_(std::move(value)) {}
  std::variant<std::string, QString, Json> value_;
};

class JavaScriptEngine final {
public:
  // A function of the host the script calls with one value, seen as text
  // (String(value)); it answers with a JSON value (null gives undefined).
  // An exception it throws is thrown into the script as Error(what()).
  using NativeFunction = std::function<Json(const std::string& argument)>;

  JavaScriptEngine();
  ~JavaScriptEngine();
  JavaScriptEngine(const JavaScriptEngine&) = delete;
  JavaScriptEngine& operator=(const JavaScriptEngine&) = delete;

  // Runs `source` as a classic script; its completion value. ScriptError
  // when it does not compile or throws.
  Json evaluate(std::string_view source, std::string_view fileName = "script");
  Json evaluate(const QString& source, std::string_view fileName = "script");
  // Runs `source` as `evaluate` does, compiled from the code kept in
  // `cacheFile` when that was made from this very source (a fingerprint of
  // it is kept beside the code; anything else there is ignored, as is code
  // V8 refuses). `saveCodeCache`
  // later writes the code the script has by then.
  Json evaluate(const QString& source, std::string_view fileName, const QString& cacheFile);
  // Writes the compiled code of the script last run with a cache file, with
  // every function of it compiled so far, to that file (atomically), unless
  // it was compiled from that file. False when nothing was written.
  bool saveCodeCache();
  // Calls the function `path` names ("tandrel.applyChanges", resolved at
  // each call as the script would resolve it, with its object as `this`)
  // with `arguments`; its answer. ScriptError as `evaluate`.
  Json call(std::string_view path, std::initializer_list<ScriptArgument> arguments = {});
  // Whether `path` names a function now (false when any part is missing).
  [[nodiscard]] bool isFunction(std::string_view path);
  // Makes `object.name` the host's `function`; the global object `object` is
  // made when it does not exist. The function may call into the engine.
  void setFunction(std::string_view object, std::string_view name, NativeFunction function);
  // Stops the script running in the engine, from any thread: the call into
  // the engine fails with ScriptError, and so does every later one. For an
  // owner that goes while a worker runs the engine.
  void terminate();

  // The isolate and what the engine keeps in it (javascript_engine.cpp).
  struct State;

private:
  std::unique_ptr<State> state_;
};

}  // namespace tandrel::engine
