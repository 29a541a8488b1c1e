#include "components/code_editor/code_highlighter.h"

#include "core/json.h"
#include "core/json_try_parse.h"
#include "core/logging.h"
#include "engine/app_binding.h"

#include <QFile>
#include <QJSEngine>
#include <QJSValue>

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
  auto engine = std::make_unique<QJSEngine>();
  const QJSValue result = engine->evaluate(QString::fromUtf8(file.readAll()), scriptPath_);
  if (result.isError() || !engine->globalObject().property("tandrelHighlight").isCallable()) {
    logger().warning("The code highlighter's script failed to load: " + result.toString().toStdString());
    return false;
  }
  engine_ = std::move(engine);
  loaded_ = true;
  return true;
}

QJSValue CodeHighlighter::call(const char* function, const QList<QJSValue>& arguments) {
  if (!load()) return QJSValue();
  return engine_->globalObject().property(QString::fromLatin1(function)).call(arguments);
}

std::optional<HighlightedCode> CodeHighlighter::highlight(const QString& code, const std::string& languageId) {
  const QJSValue value = call("tandrelHighlight", {QJSValue(code), QJSValue(QString::fromStdString(languageId))});
  if (!value.isString()) {
    if (value.isError()) logger().fine("Highlighting failed: " + value.toString().toStdString());
    return std::nullopt;
  }
  const auto answer = json::tryParse(value.toString().toStdString());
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
    return out;
  } catch (const Json::exception&) {
    return std::nullopt;
  }
}

std::vector<std::string> CodeHighlighter::languages() {
  const QJSValue value = call("tandrelHighlighterLanguages", {});
  if (!value.isString()) return {};
  const auto parsed = json::tryParse(value.toString().toStdString());
  if (!parsed || !parsed->is_array()) return {};
  std::vector<std::string> out;
  for (const auto& name : *parsed) {
    if (name.is_string()) out.push_back(name.get<std::string>());
  }
  return out;
}

}  // namespace tandrel::studio
