/*
 * Wraps a client protocol in an object that starts it on construction and closes it on
 * destruction, so a test need only declare one. Messages without a handler of their own pile up in
 * a list, the end callbacks fill a counter and a list of errors, and the wait methods pump the
 * event loop until enough has arrived.
 */
#pragma once

// A WebSocketClientProtocol for tests that records what it receives (through
// a "*" handler) and how it ended.

#include "async/future.h"
#include "support/test_support.h"
#include "tandrel/wire/protocol.h"

#include <QUrl>

#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace tandrel::testing {

struct Received {
  std::uint64_t id;
  std::string type;
  QByteArray payload;
};

class ProtocolTestClient final {
public:
  explicit ProtocolTestClient(const QUrl& url, ProtocolLimits limits = {}, std::string token = "token-1") {
    protocol = WebSocketClientProtocol::createFactory(url, std::move(token), limits)();
    recorder = makeProtocolHandler([this](Protocol&, std::uint64_t id, std::string type, QByteArray payload) -> async::Task<void> {
      received.push_back({id, std::move(type), std::move(payload)});
      co_return;
    });
    protocol->setHandler("*", recorder);
    // Comes after setHandler so that no early message finds the protocol without a handler. The
    // callbacks hold this, hence the deleted copies.
    protocol->start([this] { ++doneCalls; }, [this](std::exception_ptr e) { errors.push_back(e); });
  }
  ~ProtocolTestClient() { protocol->close(); }
  ProtocolTestClient(const ProtocolTestClient&) = delete;
  ProtocolTestClient& operator=(const ProtocolTestClient&) = delete;

  bool waitForReceived(std::size_t count) {
    return pumpUntil([&] { return received.size() >= count; });
  }
  bool waitForEnd() {
    // Also completes when the client itself closes, in which case neither callback runs.
    auto closed = protocol->waitForClose();
    return pumpUntil([&] { return closed.isDone(); });
  }
  [[nodiscard]] std::vector<std::string> receivedTypes() const {
    std::vector<std::string> out;
    for (const auto& r : received) out.push_back(r.type);
    return out;
  }

  std::shared_ptr<WebSocketClientProtocol> protocol;
  ProtocolHandler recorder;
  std::vector<Received> received;
  int doneCalls = 0;
  std::vector<std::exception_ptr> errors;
};

}  // namespace tandrel::testing
