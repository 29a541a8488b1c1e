#pragma once

// The syntax highlighter for short code (markdown code blocks, grid cells,
// tool-call previews): the pinned highlight.js with all of its built-in
// languages, run in a JavaScript engine of its own (engine/javascript).
// The process has one,
// made on first use and kept (`shared()`); its script is App's asset
// "js/highlighter.js" (or the file set before that first use).
//
// Highlighting returns the runs of the code and the highlighter scopes that
// enclose each run; it never throws: an unknown language, a missing or
// broken script, or a failure inside the highlighter gives none, and the
// caller shows the code plain. A script that fails to load is logged once.
// The script's compiled code is kept in the user's cache folder after the
// first highlight, and a later process compiles from it.

#include "core/json.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::engine {
class JavaScriptEngine;
class ScriptArgument;
}  // namespace tandrel::engine

namespace tandrel::studio {

struct HighlightedCode {
  struct Run {
    int chain = 0;   // index into `chains`
    int length = 0;  // UTF-16 code units
  };
  std::string language;
  // The scopes around a run, outermost first, separated by blanks
  // ("meta keyword"); "" for text outside every scope.
  std::vector<std::string> chains;
  // In order, covering the code exactly.
  std::vector<Run> runs;
};

class CodeHighlighter final {
public:
  explicit CodeHighlighter(QString scriptPath);
  ~CodeHighlighter();
  CodeHighlighter(const CodeHighlighter&) = delete;
  CodeHighlighter& operator=(const CodeHighlighter&) = delete;

  // The process's highlighter.
  [[nodiscard]] static CodeHighlighter& shared();
  // The script the shared highlighter loads when it is made (tests and tools
  // that run without App's assets); no effect once it exists.
  static void setSharedScriptPath(const QString& path);
  // App's asset path of the script, or an empty text when no App is bound.
  [[nodiscard]] static QString defaultScriptPath();

  [[nodiscard]] std::optional<HighlightedCode> highlight(const QString& code, const std::string& languageId);
  // The languages the script knows (empty when it did not load).
  [[nodiscard]] std::vector<std::string> languages();
  // Loads the script now (otherwise the first highlight does); false when it
  // cannot be loaded.
  bool load();

private:
  // The function's answer; null when the script is not loaded or the call
  // failed (logged).
  [[nodiscard]] Json call(const char* function, std::initializer_list<engine::ScriptArgument> arguments);

  QString scriptPath_;
  std::unique_ptr<engine::JavaScriptEngine> engine_;
  bool loadTried_ = false;
  bool loaded_ = false;
  bool codeCacheWritten_ = false;
};

}  // namespace tandrel::studio
