/*
 * Runs a JavaScript highlighter over code and turns its JSON answer into checked runs of scopes,
 * on the calling thread or on a worker. The direct calls use the engine only while the worker is
 * idle; the others queue a task on the worker and finish in a continuation that updates this
 * object. Both ways share the helpers for loading the script and for calling it, which work only
 * on the engine and their arguments and so can run on either thread. The first load outcome to be
 * reported is kept and decides whether later calls try the engine at all.
 */
#include "components/code_editor/code_highlighter.h"

#include "core/json.h"
#include "core/json_try_parse.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "engine/javascript/javascript_engine.h"
#include "engine/javascript/javascript_worker.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace tandrel::studio {
namespace {

const Logger& logger() {
  static const Logger log("tandrel.code_highlighter");
  return log;
}

QString& sharedScriptPath() {
  static QString path;
  return path;
}

// Where the script's compiled code is kept between runs of the program, so
// that a later first highlight neither parses nor compiles it again; empty
// when the system names no cache folder.
QString codeCachePath(const QString& scriptPath) {
  // For a script ".../js/highlighter.js" the result is "<cache
  // folder>/javascript/highlighter.js.code"; the script's own folder plays no part.
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (folder.isEmpty()) return {};
  return folder + "/javascript/" + QFileInfo(scriptPath).fileName() + ".code";
}

// Loads the script into `engine`, on whichever thread has it; the failure's
// text, or "" when it loaded.
std::string loadHighlighterScript(engine::JavaScriptEngine& engine, const QString& scriptPath) {
  QFile file(scriptPath);
  // An empty path, which defaultScriptPath gives when no App is bound, ends here with the same
  // message as an unreadable file.
  if (scriptPath.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    return "The code highlighter's script could not be read (" + scriptPath.toStdString() +
           "): code is shown without highlighting";
  }
  try {
    const QString cache = codeCachePath(scriptPath);
    const QString source = QString::fromUtf8(file.readAll());
    if (cache.isEmpty()) {
      engine.evaluate(source, scriptPath.toStdString());
    } else {
      engine.evaluate(source, scriptPath.toStdString(), cache);
    }
    // A script that evaluates without an error still counts as failed when it lacks the function
    // highlightInEngine calls.
    if (!engine.isFunction("tandrelHighlight")) throw Error("it defines no tandrelHighlight");
  } catch (const std::exception& e) {
    return std::string("The code highlighter's script failed to load: ") + e.what();
  }
  return {};
}

// The script's highlight of `code`; none when it fails (`failure` then says
// why, when the engine failed) or its answer does not cover the code.
std::optional<HighlightedCode> highlightInEngine(engine::JavaScriptEngine& engine, const QString& code,
                                                 const std::string& languageId, std::string& failure) {
  Json value;
  try {
    value = engine.call("tandrelHighlight", {code, languageId});
  } catch (const std::exception& e) {
    failure = std::string("Highlighting failed: ") + e.what();
    return std::nullopt;
  }
  // From here on `failure` stays empty: an answer of the wrong shape gives none, and the callers
  // log nothing for it.
  if (!value.is_string()) return std::nullopt;
  const auto answer = json::tryParse(value.get_ref<const std::string&>());
  if (!answer || !answer->is_object()) return std::nullopt;
  const Json& parsed = *answer;
  try {
    HighlightedCode out;
    out.language = parsed.at("language").get<std::string>();
    out.chains = parsed.at("chains").get<std::vector<std::string>>();
    qsizetype covered = 0;
    for (const auto& run : parsed.at("runs")) {
      // Each run is a pair of chain index and length. For "int x" with chains ["type", ""], the
      // runs [0,3] and [1,2] cover 3 + 2 = 5 units, the size of the code.
      HighlightedCode::Run r{run.at(0).get<int>(), run.at(1).get<int>()};
      // This check lets users of the result index `chains` by a run's chain without testing it
      // again.
      if (r.chain < 0 || std::size_t(r.chain) >= out.chains.size() || r.length <= 0) return std::nullopt;
      covered += r.length;
      out.runs.push_back(r);
    }
    // Both sides count UTF-16 units, so a character outside the basic plane counts as two. With a
    // sum that differs, the scopes would sit on the wrong text.
    if (covered != code.size()) return std::nullopt;
    return out;
  } catch (const Json::exception&) {
    // A missing key or a value of the wrong type throws from `at` or `get` and ends here.
    return std::nullopt;
  }
}

// A highlight made on the worker, with the script's load when it ran one.
struct WorkerHighlight {
  std::optional<HighlightedCode> code;
  // False when the engine already had the script; `loadFailure` then says nothing about the load.
  bool loadRan = false;
  std::string loadFailure;
  std::string failure;
};

}  // namespace

CodeHighlighter::CodeHighlighter(QString scriptPath) : scriptPath_(std::move(scriptPath)) {}

// Ended before the members go, so that continuations still to come find `alive` expired and leave
// `this` alone.
CodeHighlighter::~CodeHighlighter() { lifetime_.end(); }

CodeHighlighter& CodeHighlighter::shared() {
  static CodeHighlighter highlighter(sharedScriptPath().isEmpty() ? defaultScriptPath() : sharedScriptPath());
  return highlighter;
}

void CodeHighlighter::setSharedScriptPath(const QString& path) { sharedScriptPath() = path; }

QString CodeHighlighter::defaultScriptPath() {
  return engine::isAppBound() ? engine::assetPath("js/highlighter.js") : QString();
}

engine::JavascriptWorker& CodeHighlighter::worker() {
  if (!worker_) worker_ = std::make_unique<engine::JavascriptWorker>();
  return *worker_;
}

// The first report wins. Several queued tasks may each report a load, and the later ones neither
// change the outcome nor log again.
bool CodeHighlighter::loaded(const std::string& failure) {
  if (loadTried_) return loaded_;
  loadTried_ = true;
  loaded_ = failure.empty();
  if (!loaded_) logger().warning(failure);
  return loaded_;
}

bool CodeHighlighter::load() {
  if (loadTried_) return loaded_;
  // A busy worker gives false without setting loadTried_, so a later call tries again, whereas a
  // load that failed is not repeated.
  if (!worker().isIdle()) return false;
  return loaded(loadHighlighterScript(worker().engine(), scriptPath_));
}

async::Future<bool> CodeHighlighter::prepare() {
  if (loadTried_) return async::Future<bool>::value(loaded_);
  if (!preparing_) {
    // A first highlight there too, so that its functions are compiled and
    // the compiled code kept before the loop's first highlight.
    auto loading = worker().run<std::string>([path = scriptPath_](engine::JavaScriptEngine& engine) {
      // The task holds a copy of the path and not `this`, so it reads no member from the worker's
      // thread.
      auto failure = loadHighlighterScript(engine, path);
      if (failure.empty()) {
        // A trial highlight that fails does not fail the load; it only skips saving the compiled
        // code.
        std::string ignored;
        if (highlightInEngine(engine, QStringLiteral("int main() { return 0; }"), "cpp", ignored)) {
          engine.saveCodeCache();
        }
      }
      return failure;
    });
    preparing_ = loading.then([this, alive = lifetime_.weak()](const std::string& failure) {
      // The future still completes, with false, when the highlighter is gone.
      if (alive.expired()) return false;
      if (failure.empty()) codeCacheWritten_ = true;
      return loaded(failure);
    });
  }
  return *preparing_;
}

std::optional<HighlightedCode> CodeHighlighter::highlight(const QString& code, const std::string& languageId) {
  // Once the script is loaded, load() answers without looking at the worker, so idleness is tested
  // again here; the engine must not be used from two threads at once.
  if (!load() || !worker().isIdle()) return std::nullopt;
  std::string failure;
  auto out = highlightInEngine(worker().engine(), code, languageId, failure);
  if (!failure.empty()) logger().fine(failure);
  // Kept after the first highlight, so that the code of the functions
  // highlighting runs is in it too.
  if (out && !codeCacheWritten_) {
    codeCacheWritten_ = true;
    worker().engine().saveCodeCache();
  }
  return out;
}

async::Future<std::optional<HighlightedCode>> CodeHighlighter::highlightLater(const QString& code,
                                                                             const std::string& languageId) {
  // Only a failure already reported ends here. While the outcome is open the task is queued and
  // finds out itself.
  if (loadTried_ && !loaded_) return async::Future<std::optional<HighlightedCode>>::value(std::nullopt);
  auto ran = worker().run<std::shared_ptr<WorkerHighlight>>(
      [path = scriptPath_, code, languageId](engine::JavaScriptEngine& engine) {
        auto out = std::make_shared<WorkerHighlight>();
        // The engine is asked instead of loadTried_, which belongs to the calling thread; a task
        // queued earlier may have loaded the script before its continuation ran.
        if (!engine.isFunction("tandrelHighlight")) {
          out->loadRan = true;
          out->loadFailure = loadHighlighterScript(engine, path);
          if (!out->loadFailure.empty()) return out;
        }
        out->code = highlightInEngine(engine, code, languageId, out->failure);
        return out;
      });
  return ran.then([this, alive = lifetime_.weak()](const std::shared_ptr<WorkerHighlight>& out) {
    // Only the steps that use the object depend on its lifetime. The highlight is held by `out`
    // and is returned either way.
    if (!alive.expired()) {
      if (out->loadRan) loaded(out->loadFailure);
      if (!out->failure.empty()) logger().fine(out->failure);
    }
    return out->code;
  });
}

std::vector<std::string> CodeHighlighter::languages() {
  if (!load() || !worker().isIdle()) return {};
  Json value;
  try {
    value = worker().engine().call("tandrelHighlighterLanguages", {});
  } catch (const std::exception& e) {
    logger().fine(std::string("Highlighting failed: ") + e.what());
    return {};
  }
  if (!value.is_string()) return {};
  const auto parsed = json::tryParse(value.get_ref<const std::string&>());
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& name : *parsed) {
    // An entry that is not a string is passed over and does not spoil the rest of the list.
    if (name.is_string()) out.push_back(name.get<std::string>());
  }
  return out;
}

}  // namespace tandrel::studio
