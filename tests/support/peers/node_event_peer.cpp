/*
 * Runs a node script as a child process and turns its stdout into parsed events. start() checks
 * for node and the packages, launches the script and pumps the event loop until read() has seen
 * the port. read() runs from the stdout signal, so new events come in only while the loop runs.
 */
#include "support/peers/node_event_peer.h"

#include "support/test_support.h"

#include <QFileInfo>
#include <QProcessEnvironment>
#include <QStandardPaths>

namespace tandrel::testing {

bool NodeEventPeer::start(const std::string& script, const std::vector<std::string>& packages,
                          std::string& problem) {
  const auto node = QStandardPaths::findExecutable(QStringLiteral("node"));
  if (node.isEmpty()) {
    problem = "node is not installed";
    return false;
  }
  const auto modules = QString::fromStdString(sourceDir() + "/tests/node_modules");
  for (const auto& package : packages) {
    if (!QFileInfo::exists(modules + "/" + QString::fromStdString(package))) {
      problem = "the " + package + " package is missing from tests/node_modules (run scripts/setup.sh)";
      return false;
    }
  }
  auto env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NODE_PATH"), modules);
  process_.setProcessEnvironment(env);
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { read(); });
  process_.start(node, {QString::fromStdString(sourceDir() + "/" + script)});
  // An exit ends the wait too, so a script that dies at once fails without using up the timeout;
  // the port then tells the two apart.
  if (!pumpUntil([&] { return port_ != 0 || process_.state() == QProcess::NotRunning; }) || port_ == 0) {
    problem = "the node peer " + script + " did not start";
    return false;
  }
  return true;
}

NodeEventPeer::~NodeEventPeer() {
  if (process_.state() != QProcess::NotRunning) {
    process_.closeWriteChannel();
    if (!process_.waitForFinished(5000)) process_.kill();
  }
}

void NodeEventPeer::read() {
  buffer_ += process_.readAllStandardOutput();
  qsizetype newline;
  // Output may stop in the middle of a line: the rest stays in buffer_ until its newline arrives.
  while ((newline = buffer_.indexOf('\n')) >= 0) {
    auto line = buffer_.left(newline);
    buffer_.remove(0, newline + 1);
    auto event = Json::parse(line.toStdString());
    if (event["event"] == "listening") port_ = event["port"].get<int>();
    events_.push_back(std::move(event));
  }
}

}  // namespace tandrel::testing
