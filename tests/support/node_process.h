#pragma once

// Runs node: the checked-in scripts that mint or read fixtures with an
// independent implementation (the pinned npm packages in tests/node_modules),
// or a line of JavaScript that checks a result against node's own library.
// Other installed oracles (python3) run the same way.

#include <QByteArray>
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

// Runs the installed program `name` (found on the PATH) with `arguments` and
// `input` on its standard input; a run that takes over a minute is killed.
inline NodeResult runInstalledProgram(const QString& name, const QStringList& arguments,
                                      const QByteArray& input = {}) {
  NodeResult result;
  const QString program = QStandardPaths::findExecutable(name);
  if (program.isEmpty()) {
    result.err = name.toStdString() + " is not installed";
    return result;
  }
  QProcess process;
  process.start(program, arguments);
  process.waitForStarted();
  process.write(input);
  process.closeWriteChannel();
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    result.err = name.toStdString() + " did not finish within a minute";
    return result;
  }
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

// Runs node with `arguments`.
inline NodeResult runNode(const QStringList& arguments, const QByteArray& input = {}) {
  return runInstalledProgram(QStringLiteral("node"), arguments, input);
}

inline NodeResult runNodeScript(const std::string& script, const std::vector<std::string>& arguments = {}) {
  QStringList args{QString::fromStdString(script)};
  for (const auto& argument : arguments) args << QString::fromStdString(argument);
  return runNode(args);
}

// Runs a line of JavaScript (`node -e`); `arguments` are process.argv.slice(1).
// `arguments` follow "--", so one that starts with "-" (a random PKCE
// verifier may) reaches the script instead of being read as an option of node.
inline NodeResult runNodeCode(const QString& code, const std::vector<std::string>& arguments = {}) {
  QStringList args{QStringLiteral("-e"), code, QStringLiteral("--")};
  for (const auto& argument : arguments) args << QString::fromStdString(argument);
  return runNode(args);
}

}  // namespace tandrel::testing
