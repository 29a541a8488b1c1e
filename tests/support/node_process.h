#pragma once

// Runs node: the checked-in scripts that mint or read fixtures with an
// independent implementation (the pinned npm packages in tests/node_modules),
// or a line of JavaScript that checks a result against node's own library.

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

#include <string>
#include <vector>

namespace tandrel::testing {

struct NodeResult {
  int exitCode = -1;
  std::string out;  // what the script wrote to stdout
  std::string err;
};

// Runs node with `arguments`; a run that takes over a minute is killed.
inline NodeResult runNode(const QStringList& arguments) {
  NodeResult result;
  const QString node = QStandardPaths::findExecutable("node");
  if (node.isEmpty()) {
    result.err = "node is not installed";
    return result;
  }
  QProcess process;
  process.start(node, arguments);
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    result.err = "node did not finish within a minute";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

inline NodeResult runNodeScript(const std::string& script, const std::vector<std::string>& arguments = {}) {
  QStringList args{QString::fromStdString(script)};
  for (const auto& argument : arguments) args << QString::fromStdString(argument);
  return runNode(args);
}

// Runs a line of JavaScript (`node -e`); `arguments` are process.argv.slice(1).
inline NodeResult runNodeCode(const QString& code, const std::vector<std::string>& arguments = {}) {
  QStringList args{QStringLiteral("-e"), code};
  for (const auto& argument : arguments) args << QString::fromStdString(argument);
  return runNode(args);
}

}  // namespace tandrel::testing
