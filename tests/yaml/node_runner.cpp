/*
 * Starts a program through QProcess, feeds it the whole input, waits for it to end and returns its
 * exit code and output; a node script is run the same way with its path as first argument.
 */
#include "node_runner.h"

#include "support/test_support.h"

#include <QProcess>
#include <QStringList>

#include <stdexcept>

namespace tandrel::testing {

NodeResult runProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input) {
  QProcess process;
  QStringList arguments;
  for (const auto& arg : args) arguments << QString::fromStdString(arg);
  process.start(QString::fromStdString(program), arguments);
  // Waits up to 30 seconds; a program that cannot start throws and gives no result.
  if (!process.waitForStarted(30000)) throw std::runtime_error("cannot start " + program);
  process.write(input.data(), qint64(input.size()));
  // Signals the end of input; a program that reads standard input to its end would otherwise wait
  // until the timeout.
  process.closeWriteChannel();
  if (!process.waitForFinished(240000)) {
    process.kill();
    throw std::runtime_error(program + " did not finish");
  }
  NodeResult result;
  // After a crash the exit code means nothing, so -1 stands for it.
  result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  result.out = process.readAllStandardOutput().toStdString();
  result.err = process.readAllStandardError().toStdString();
  return result;
}

NodeResult runNodeScript(const std::string& script, const std::vector<std::string>& args,
                         const std::string& input) {
  std::vector<std::string> all{sourceDir() + "/tests/yaml/" + script};
  all.insert(all.end(), args.begin(), args.end());
  return runProgram("node", all, input);
}

}  // namespace tandrel::testing
