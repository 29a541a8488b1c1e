#pragma once

// Points the process's code highlighter at the script the build put into
// App's assets in the build tree (tests run without App), and runs
// highlight.js itself in node for comparisons.

#include "components/code_editor/code_highlighter.h"
#include "support/node_process.h"
#include "support/test_support.h"

#include <string>

namespace tandrel::testing {

[[nodiscard]] inline QString builtAssetPath(const QString& relative) {
  return QString::fromStdString(binaryDir()) + "/share/tandrel_studio/assets/" + relative;
}

inline void useBuiltCodeHighlighter() {
  studio::CodeHighlighter::setSharedScriptPath(builtAssetPath("js/highlighter.js"));
}

// The highlighter's entry script run by node on the pinned package (the same
// highlight.js on another JavaScript engine): `code` runs with
// `tandrelHighlight` and `tandrelHighlighterLanguages` defined, and finds
// `arguments` from process.argv[2] on.
[[nodiscard]] inline NodeResult runNodeHighlighter(const QString& code, const std::vector<std::string>& arguments = {}) {
  const QString entry = QString::fromStdString(sourceDir()) + "/src/app/npm/highlighter/highlight_entry.js";
  std::vector<std::string> all{entry.toStdString()};
  all.insert(all.end(), arguments.begin(), arguments.end());
  return runNodeCode("require(process.argv[1]);\n" + code, all);
}

}  // namespace tandrel::testing
