#pragma once

// Runs one of the checked-in node scripts that mint or read fixtures with an
// independent implementation (the pinned npm packages in tests/node_modules).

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

inline NodeResult runNodeScript(const std::string& script, const std::vector<std::string>& arguments = {}) {
  NodeResult result;
  const QString node = QStandardPaths::findExecutable("node");
  if (node.isEmpty()) {
    result.err = "node is not installed";
    return result;
  }
  QStringList args{QString::fromStdString(script)};
  for (const auto& argument : arguments) args << QString::fromStdString(argument);
  QProcess process;
  process.start(node, args);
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

}  // namespace tandrel::testing
