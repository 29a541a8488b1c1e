#pragma once

// A node script run as a test peer. The script reports what it sees as one
// JSON object a line on stdout; {"event":"listening","port":N} gives the port
// it serves on. NODE_PATH points at the pinned packages of tests/node_modules.

#include "core/json.h"

#include <QByteArray>
#include <QProcess>

#include <string>
#include <vector>

namespace tandrel::testing {

class NodeEventPeer final {
public:
  NodeEventPeer() = default;
  NodeEventPeer(const NodeEventPeer&) = delete;
  NodeEventPeer& operator=(const NodeEventPeer&) = delete;
  ~NodeEventPeer();

  // Runs `script` (relative to the source tree) and waits until it listens.
  // False, with `problem` set, when node or one of `packages` is missing or
  // the script did not start listening.
  bool start(const std::string& script, const std::vector<std::string>& packages, std::string& problem);

  [[nodiscard]] int port() const { return port_; }
  // Every event reported so far, in order.
  [[nodiscard]] const std::vector<Json>& events() const { return events_; }

private:
  void read();

  QProcess process_;
  QByteArray buffer_;
  std::vector<Json> events_;
  int port_ = 0;
};

}  // namespace tandrel::testing
