#pragma once

// The independent agent peer of the WebSocket chat tests: the npm `ws`
// server with `@msgpack/msgpack` (tests/tandrel_agents/chat/chat_agent_ws_peer.js)
// run with node, and what it reported.

#include "core/json.h"
#include "support/peers/node_event_peer.h"
#include "support/test_support.h"

#include <QString>
#include <QUrl>

#include <algorithm>
#include <string>
#include <vector>

namespace tandrel::testing {

class NodeAgentPeer final {
public:
  bool start(std::string& problem) {
    return node_.start("tests/tandrel_agents/chat/chat_agent_ws_peer.js", {"ws", "@msgpack/msgpack"}, problem);
  }

  [[nodiscard]] QUrl url() const { return QUrl(QStringLiteral("ws://127.0.0.1:%1/agent").arg(node_.port())); }
  // The events of that kind from the `from`th on, waiting until there is one.
  std::vector<Json> events(const std::string& kind, std::size_t from = 0) {
    std::vector<Json> found;
    pumpUntil([&] {
      found.clear();
      const auto& all = node_.events();
      for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].value("event", "") == kind) found.push_back(all[i]);
      }
      return !found.empty();
    });
    return found;
  }
  // The decoded messages of that type the peer received from the `from`th
  // event on, without waiting.
  [[nodiscard]] std::vector<Json> received(const std::string& type, std::size_t from = 0) const {
    std::vector<Json> found;
    const auto& all = node_.events();
    for (std::size_t i = from; i < all.size(); ++i) {
      if (all[i].value("event", "") == "message" && all[i]["message"].value("type", "") == type) {
        found.push_back(all[i]["message"]);
      }
    }
    return found;
  }
  [[nodiscard]] std::size_t eventCount() const { return node_.events().size(); }
  [[nodiscard]] std::size_t countOf(const std::string& kind) const {
    const auto& all = node_.events();
    return std::size_t(
        std::count_if(all.begin(), all.end(), [&](const Json& e) { return e.value("event", "") == kind; }));
  }

private:
  NodeEventPeer node_;
};

}  // namespace tandrel::testing
