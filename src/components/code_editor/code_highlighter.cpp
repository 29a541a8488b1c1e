#include "components/code_editor/code_highlighter.h"

#include "core/json.h"
#include "core/json_try_parse.h"
#include "core/logging.h"
#include "engine/app_binding.h"
#include "engine/javascript/javascript_engine.h"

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
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (folder.isEmpty()) return {};
  return folder + "/javascript/" + QFileInfo(scriptPath).fileName() + ".code";
}

}  // namespace

CodeHighlighter::CodeHighlighter(QString scriptPath) : scriptPath_(std::move(scriptPath)) {}

CodeHighlighter::~CodeHighlighter() = default;

CodeHighlighter& CodeHighlighter::shared() {
  static CodeHighlighter highlighter(sharedScriptPath().isEmpty() ? defaultScriptPath() : sharedScriptPath());
  return highlighter;
}

void CodeHighlighter::setSharedScriptPath(const QString& path) { sharedScriptPath() = path; }

QString CodeHighlighter::defaultScriptPath() {
  return engine::isAppBound() ? engine::assetPath("js/highlighter.js") : QString();
}

bool CodeHighlighter::load() {
  if (loadTried_) return loaded_;
  loadTried_ = true;
  QFile file(scriptPath_);
  if (scriptPath_.isEmpty() || !file.open(QIODevice::ReadOnly)) {
    logger().warning("The code highlighter's script could not be read (" + scriptPath_.toStdString() +
                     "): code is shown without highlighting");
    return false;
  }
  auto engine = std::make_unique<engine::JavaScriptEngine>();
  try {
    const QString cache = codeCachePath(scriptPath_);
    const QString source = QString::fromUtf8(file.readAll());
    if (cache.isEmpty()) {
      engine->evaluate(source, scriptPath_.toStdString());
    } else {
      engine->evaluate(source, scriptPath_.toStdString(), cache);
    }
    if (!engine->isFunction("tandrelHighlight")) throw Error("it defines no tandrelHighlight");
  } catch (const std::exception& e) {
    logger().warning(std::string("The code highlighter's script failed to load: ") + e.what());
    return false;
  }
  engine_ = std::move(engine);
  loaded_ = true;
  return true;
}

Json CodeHighlighter::call(const char* function, std::initializer_list<engine::ScriptArgument> arguments) {
  if (!load()) return nullptr;
  try {
    return engine_->call(function, arguments);
  } catch (const std::exception& e) {
    logger().fine(std::string("Highlighting failed: ") + e.what());
    return nullptr;
  }
}

std::optional<HighlightedCode> CodeHighlighter::highlight(const QString& code, const std::string& languageId) {
  const Json value = call("tandrelHighlight", {code, languageId});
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
      HighlightedCode::Run r{run.at(0).get<int>(), run.at(1).get<int>()};
      if (r.chain < 0 || std::size_t(r.chain) >= out.chains.size() || r.length <= 0) return std::nullopt;
      covered += r.length;
      out.runs.push_back(r);
    }
    if (covered != code.size()) return std::nullopt;
    // Kept after the first highlight, so that the code of the functions
    // highlighting runs is in it too.
    if (!codeCacheWritten_) {
      codeCacheWritten_ = true;
      engine_->saveCodeCache();
    }
    return out;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> CodeHighlighter::languages() {
  const Json value = call("tandrelHighlighterLanguages", {});
  if (!value.is_string()) return {};
  const auto parsed = json::tryParse(value.get_ref<const std::string&>());
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& name : *parsed) {
    if (name.is_string()) out.push_back(name.get<std::string>());
  }
  return out;
}

}  // namespace tandrel::studio
