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
//
// The engine runs on a worker thread of the highlighter's own for what takes
// long: `prepare` loads the script there (so that the first highlight does
// not pay for the engine's start), and `highlightLater` highlights there.
// While the worker has the engine, `highlight` gives none (the code shows
// plain) instead of holding up the event loop.

#include "async/future.h"
#include "core/json.h"

#include <QString>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::engine {
class JavascriptWorker;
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
  // The same on the worker (the script loaded there first when it is not
  // yet); completes on this thread, in the order asked.
  [[nodiscard]] async::Future<std::optional<HighlightedCode>> highlightLater(const QString& code,
                                                                            const std::string& languageId);
  // The languages the script knows (empty when it did not load, or while the
  // worker has the engine).
  [[nodiscard]] std::vector<std::string> languages();
  // Loads the script now (otherwise the first highlight does); false when it
  // cannot be loaded, or while the worker has the engine.
  bool load();
  // Loads the script on the worker; true when it loaded. Every call returns
  // the same future, or a done one when the script was loaded already.
  [[nodiscard]] async::Future<bool> prepare();

private:
  // The worker, made with its engine on first use.
  engine::JavascriptWorker& worker();
  // The load's outcome, logged the first time.
  bool loaded(const std::string& failure);

  QString scriptPath_;
  std::unique_ptr<engine::JavascriptWorker> worker_;
  std::optional<async::Future<bool>> preparing_;
  bool loadTried_ = false;
  bool loaded_ = false;
  bool codeCacheWritten_ = false;
  async::Lifetime lifetime_;
};

}  // namespace tandrel::studio
