#include "engine/javascript/javascript_engine.h"

#include <libplatform/libplatform.h>
#include <v8.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <unordered_map>
#include <vector>

#ifdef TANDREL_UBSAN_SUPPRESSIONS
// The sanitizer's start-up options in the test build (before any
// UBSAN_OPTIONS of the environment, which may add to them): see
// tests/ubsan.supp.
extern "C" const char* __ubsan_default_options() { return "suppressions=" TANDREL_UBSAN_SUPPRESSIONS; }
#endif

namespace tandrel::engine {

namespace {

// V8's platform for the whole process, started with the first engine and
// kept to the end: engines on other threads may outlive any owner of it.
v8::Platform& javascriptPlatform() {
  static v8::Platform* platform = [] {
    // Two background threads for the compiler and the collector: the
    // machine's other work matters more than a script's last milliseconds.
    auto* made = v8::platform::NewDefaultPlatform(2).release();
    v8::V8::InitializePlatform(made);
    v8::V8::Initialize();
    return made;
  }();
  return *platform;
}

// Below this many bytes of stack a script's recursion fails with a
// RangeError instead of running off the end of the thread's stack (the
// smallest stack of a thread here is the 8 MiB default; the sanitizers'
// frames are larger, so the margin is generous).
constexpr std::uintptr_t kJavascriptStackSize = 2 * 1024 * 1024;

// What a code cache file is made for: V8 itself checks only the source's
// length, so an edited script of the same length would run the old code.
// Two 64-bit word-at-a-time hashes: a check against a stale file, not a
// defence (whoever can write the cache folder can write the program's own
// files), and a small part of the time of a cryptographic digest of a large
// script. (Qt's qHash is seeded anew in every process.)
QByteArray sourceFingerprint(const QString& source) {
  const auto* units = source.utf16();
  const std::size_t count = std::size_t(source.size());
  std::uint64_t first = 0xcbf29ce484222325ULL;
  std::uint64_t second = 0x84222325cbf29ce4ULL;
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    std::uint64_t word;
    std::memcpy(&word, units + i, sizeof word);
    first = (first ^ word) * 0x100000001b3ULL;
    second = ((second ^ word) * 0x9e3779b97f4a7c15ULL) ^ (second >> 29);
  }
  for (; i < count; ++i) {
    first = (first ^ units[i]) * 0x100000001b3ULL;
    second = ((second ^ units[i]) * 0x9e3779b97f4a7c15ULL) ^ (second >> 29);
  }
  const std::uint64_t words[] = {first, second, std::uint64_t(count)};
  return QByteArray(reinterpret_cast<const char*>(words), sizeof words);
}

bool isScriptPath(std::string_view path) {
  bool start = true;
  for (const char c : path) {
    if (c == '.') {
      if (start) return false;
      start = true;
      continue;
    }
    const bool letter = std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '$';
    if (!letter && !(std::isdigit(static_cast<unsigned char>(c)) && !start)) return false;
    start = false;
  }
  return !start;
}

}  // namespace

struct JavaScriptEngine::State {
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator{v8::ArrayBuffer::Allocator::NewDefaultAllocator()};
  v8::Isolate* isolate = nullptr;
  v8::Global<v8::Context> context;
  // Per path and number of arguments, a function calling that path, so that
  // a call neither compiles anything nor writes its arguments as code.
  std::unordered_map<std::string, v8::Global<v8::Function>> callers;
  // The host's functions; the isolate holds pointers to them (a deque does
  // not move its elements).
  struct Native {
    State* state;
    NativeFunction function;
  };
  std::deque<Native> natives;
  int depth = 0;
  // The script run with a cache file, for saveCodeCache, and the
  // fingerprint of its source the file starts with.
  v8::Global<v8::UnboundScript> cachedScript;
  QString cacheFile;
  QByteArray cachedSourceHash;
  bool compiledFromCache = false;
  // Set by `terminate`, from whichever thread; once set no script runs again.
  std::atomic<bool> terminated{false};

  State() {
    javascriptPlatform();
    v8::Isolate::CreateParams params;
    params.array_buffer_allocator = allocator.get();
    isolate = v8::Isolate::New(params);
    v8::Isolate::Scope isolateScope(isolate);
    v8::HandleScope handles(isolate);
    context.Reset(isolate, v8::Context::New(isolate));
  }

  ~State() {
    cachedScript.Reset();
    callers.clear();
    context.Reset();
    isolate->Dispose();
  }

  v8::Local<v8::String> string(std::string_view text) const {
    return v8::String::NewFromUtf8(isolate, text.data(), v8::NewStringType::kNormal, int(text.size()))
        .ToLocalChecked();
  }

  v8::Local<v8::String> string(const QString& text) const {
    return v8::String::NewFromTwoByte(isolate, reinterpret_cast<const std::uint16_t*>(text.utf16()),
                                      v8::NewStringType::kNormal, int(text.size()))
        .ToLocalChecked();
  }

  std::string utf8(v8::Local<v8::String> text) const {
    std::string out(std::size_t(text->Utf8Length(isolate)), '\0');
    text->WriteUtf8(isolate, out.data(), int(out.size()), nullptr,
                    v8::String::REPLACE_INVALID_UTF8 | v8::String::NO_NULL_TERMINATION);
    return out;
  }

  // The value's text as String(value) gives it; "" when that throws.
  std::string textOf(v8::Local<v8::Context> local, v8::Local<v8::Value> value) const {
    v8::TryCatch failed(isolate);
    v8::Local<v8::String> text;
    if (!value->ToString(local).ToLocal(&text)) return {};
    return utf8(text);
  }

  v8::Local<v8::Value> fromJson(v8::Local<v8::Context> local, const Json& value) const {
    if (value.is_string()) return string(value.get_ref<const std::string&>());
    return v8::JSON::Parse(local, string(value.dump())).ToLocalChecked();
  }

  Json toJson(v8::Local<v8::Context> local, v8::Local<v8::Value> value) const {
    if (value->IsString()) return utf8(value.As<v8::String>());
    if (value->IsUndefined() || value->IsNull() || value->IsFunction() || value->IsSymbol()) return nullptr;
    if (value->IsBoolean()) return value->IsTrue();
    if (value->IsNumber()) {
      const double number = value.As<v8::Number>()->Value();
      if (!std::isfinite(number)) return nullptr;
      if (number == std::trunc(number) && std::fabs(number) < 9007199254740992.0) return std::int64_t(number);
      return number;
    }
    v8::Local<v8::String> text;
    if (!v8::JSON::Stringify(local, value).ToLocal(&text)) {
      throw ScriptError("The script's answer cannot be written as JSON", 0);
    }
    return json::parse(utf8(text));
  }

  [[noreturn]] void fail(v8::Local<v8::Context> local, const v8::TryCatch& caught) const {
    const auto message = caught.Message();
    const int line = message.IsEmpty() ? 0 : message->GetLineNumber(local).FromMaybe(0);
    const auto exception = caught.Exception();
    std::string text = exception.IsEmpty() ? std::string() : textOf(local, exception);
    if (caught.HasTerminated()) text = "The script was stopped";
    if (text.empty()) text = "unknown error";
    throw ScriptError(text, line);
  }

  // Runs the platform's tasks for this engine (the collector's finishing
  // steps) once the outermost call into it has returned.
  void afterCall() const {
    if (depth == 0) {
      while (v8::platform::PumpMessageLoop(&javascriptPlatform(), isolate)) {
      }
    }
  }

  v8::Local<v8::Value> run(v8::Local<v8::Context> local, v8::Local<v8::String> source, std::string_view fileName) {
    v8::TryCatch caught(isolate);
    v8::ScriptOrigin origin(isolate, string(fileName));
    v8::Local<v8::Script> script;
    v8::Local<v8::Value> result;
    if (!v8::Script::Compile(local, source, &origin).ToLocal(&script) || !script->Run(local).ToLocal(&result)) {
      fail(local, caught);
    }
    return result;
  }

  v8::Local<v8::Function> caller(v8::Local<v8::Context> local, std::string_view path, std::size_t count) {
    std::string key(path);
    key += '/';
    key += std::to_string(count);
    if (auto it = callers.find(key); it != callers.end()) return it->second.Get(isolate);
    if (!isScriptPath(path)) throw Error("Not a script name: " + std::string(path));
    std::string parameters;
    for (std::size_t i = 0; i < count; ++i) parameters += (i ? ",a" : "a") + std::to_string(i);
    const std::string source =
        "(function (" + parameters + ") { return " + std::string(path) + "(" + parameters + "); })";
    const auto made = run(local, string(source), "call").As<v8::Function>();
    callers.emplace(std::move(key), v8::Global<v8::Function>(isolate, made));
    return made;
  }
};

namespace {

// Every entry into an engine: its isolate and context entered, a handle
// scope for the call, and the stack's limit where this thread's stack is.
class JavascriptEntry final {
public:
  explicit JavascriptEntry(JavaScriptEngine::State& state)
      : state_(state), isolateScope_(state.isolate), handles_(state.isolate),
        context_(state.context.Get(state.isolate)), contextScope_(context_) {
    if (state_.terminated.load()) throw ScriptError("The script was stopped", 0);
    if (state_.depth++ == 0) {
      const char mark = 0;
      const auto here = reinterpret_cast<std::uintptr_t>(&mark);
      state_.isolate->SetStackLimit(here - kJavascriptStackSize);
    }
  }
  ~JavascriptEntry() {
    --state_.depth;
    state_.afterCall();
  }
  JavascriptEntry(const JavascriptEntry&) = delete;
  JavascriptEntry& operator=(const JavascriptEntry&) = delete;

  [[nodiscard]] v8::Local<v8::Context> context() const { return context_; }

private:
  JavaScriptEngine::State& state_;
  v8::Isolate::Scope isolateScope_;
  v8::HandleScope handles_;
  v8::Local<v8::Context> context_;
  v8::Context::Scope contextScope_;
};

void callJavascriptNative(const v8::FunctionCallbackInfo<v8::Value>& info) {
  auto* native = static_cast<JavaScriptEngine::State::Native*>(info.Data().As<v8::External>()->Value());
  auto& state = *native->state;
  auto* isolate = info.GetIsolate();
  const auto local = isolate->GetCurrentContext();
  std::string failure;
  try {
    const std::string argument = state.textOf(local, info.Length() > 0 ? info[0] : v8::Undefined(isolate).As<v8::Value>());
    ++state.depth;
    Json answer;
    try {
      answer = native->function(argument);
    } catch (...) {
      --state.depth;
      throw;
    }
    --state.depth;
    if (!answer.is_null()) info.GetReturnValue().Set(state.fromJson(local, answer));
    return;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown error";
  }
  isolate->ThrowException(v8::Exception::Error(state.string(failure)));
}

}  // namespace

JavaScriptEngine::JavaScriptEngine() : state_(std::make_unique<State>()) {}

JavaScriptEngine::~JavaScriptEngine() = default;

Json JavaScriptEngine::evaluate(std::string_view source, std::string_view fileName) {
  JavascriptEntry entry(*state_);
  return state_->toJson(entry.context(), state_->run(entry.context(), state_->string(source), fileName));
}

Json JavaScriptEngine::evaluate(const QString& source, std::string_view fileName) {
  JavascriptEntry entry(*state_);
  return state_->toJson(entry.context(), state_->run(entry.context(), state_->string(source), fileName));
}

Json JavaScriptEngine::evaluate(const QString& source, std::string_view fileName, const QString& cacheFile) {
  JavascriptEntry entry(*state_);
  auto& state = *state_;
  const auto local = entry.context();
  state.cacheFile = cacheFile;
  state.cachedSourceHash = sourceFingerprint(source);
  QByteArray kept;
  if (QFile file(cacheFile); file.open(QIODevice::ReadOnly)) kept = file.readAll();
  const bool usable = kept.size() > state.cachedSourceHash.size() && kept.startsWith(state.cachedSourceHash);
  v8::TryCatch caught(state.isolate);
  v8::ScriptOrigin origin(state.isolate, state.string(fileName));
  // The cached data only points into `kept`, which outlives the compile.
  v8::ScriptCompiler::Source compiled(
      state.string(source), origin,
      usable ? new v8::ScriptCompiler::CachedData(
                   reinterpret_cast<const std::uint8_t*>(kept.constData()) + state.cachedSourceHash.size(),
                   int(kept.size() - state.cachedSourceHash.size()))
             : nullptr);
  v8::Local<v8::Script> script;
  if (!v8::ScriptCompiler::Compile(local, &compiled,
                                   usable ? v8::ScriptCompiler::kConsumeCodeCache : v8::ScriptCompiler::kNoCompileOptions)
           .ToLocal(&script)) {
    state.fail(local, caught);
  }
  state.compiledFromCache = usable && !compiled.GetCachedData()->rejected;
  state.cachedScript.Reset(state.isolate, script->GetUnboundScript());
  v8::Local<v8::Value> result;
  if (!script->Run(local).ToLocal(&result)) state.fail(local, caught);
  return state.toJson(local, result);
}

bool JavaScriptEngine::saveCodeCache() {
  auto& state = *state_;
  if (state.cachedScript.IsEmpty() || state.compiledFromCache) return false;
  JavascriptEntry entry(state);
  const std::unique_ptr<v8::ScriptCompiler::CachedData> code(
      v8::ScriptCompiler::CreateCodeCache(state.cachedScript.Get(state.isolate)));
  if (!code || code->length <= 0) return false;
  QDir().mkpath(QFileInfo(state.cacheFile).absolutePath());
  QSaveFile file(state.cacheFile);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(state.cachedSourceHash);
  file.write(reinterpret_cast<const char*>(code->data), code->length);
  if (!file.commit()) return false;
  // Written once: the file now holds this script's code.
  state.compiledFromCache = true;
  return true;
}

Json JavaScriptEngine::call(std::string_view path, std::initializer_list<ScriptArgument> arguments) {
  JavascriptEntry entry(*state_);
  const auto local = entry.context();
  const auto function = state_->caller(local, path, arguments.size());
  std::vector<v8::Local<v8::Value>> values;
  values.reserve(arguments.size());
  for (const auto& argument : arguments) {
    std::visit(
        [&](const auto& value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, Json>) {
            values.push_back(state_->fromJson(local, value));
          } else {
            values.push_back(state_->string(value));
          }
        },
        argument.value());
  }
  v8::TryCatch caught(state_->isolate);
  v8::Local<v8::Value> result;
  if (!function->Call(local, local->Global(), int(values.size()), values.data()).ToLocal(&result)) {
    state_->fail(local, caught);
  }
  return state_->toJson(local, result);
}

bool JavaScriptEngine::isFunction(std::string_view path) {
  if (!isScriptPath(path)) return false;
  JavascriptEntry entry(*state_);
  const std::string source =
      "(function () { try { return typeof " + std::string(path) + " === 'function'; } catch (e) { return false; } })()";
  return state_->run(entry.context(), state_->string(source), "check")->IsTrue();
}

void JavaScriptEngine::setFunction(std::string_view object, std::string_view name, NativeFunction function) {
  JavascriptEntry entry(*state_);
  const auto local = entry.context();
  auto* isolate = state_->isolate;
  const auto global = local->Global();
  const auto objectName = state_->string(object);
  v8::Local<v8::Value> target = global->Get(local, objectName).ToLocalChecked();
  if (!target->IsObject()) {
    target = v8::Object::New(isolate);
    global->Set(local, objectName, target).Check();
  }
  auto* native = &state_->natives.emplace_back(State::Native{state_.get(), std::move(function)});
  const auto made =
      v8::Function::New(local, callJavascriptNative, v8::External::New(isolate, native)).ToLocalChecked();
  target.As<v8::Object>()->Set(local, state_->string(name), made).Check();
}

void JavaScriptEngine::terminate() {
  state_->terminated.store(true);
  state_->isolate->TerminateExecution();
}

}  // namespace tandrel::engine
