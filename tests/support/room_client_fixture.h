#pragma once

// A room client against the test room server over real sockets, with the
// fake clock installed for every wait the client makes. The server greets
// every connection ("connected", "room_ready") unless told otherwise; the
// room's tools are served by `host`.

#include "async/async.h"
#include "core/logging.h"
#include "support/peers/handshake_refuser.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_room_server.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tandrel::testing {

class RoomClientFixture : public ::testing::Test {
protected:
  RoomClientFixture() {
    server.setOnConnection([this](RoomServerConnection& connection) {
      if (greetOnConnect) greetRoomClient(connection, greeting);
    });
  }
  ~RoomClientFixture() override {
    client.reset();
    async::drainMicrotasks();
  }

  // A factory that hands out protocols for `urls[0]`, `urls[1]`, ... and
  // the last URL for every later call.
  [[nodiscard]] RoomClient::ProtocolFactory factoryFor(std::vector<QUrl> urls, std::string token = "token") {
    return [this, urls = std::move(urls), token = std::move(token)] {
      const auto& url = urls[std::min(factoryCalls, urls.size() - 1)];
      ++factoryCalls;
      return std::make_shared<WebSocketClientProtocol>(url, token);
    };
  }

  RoomClient& makeClient(RoomClient::Options options = {}) { return makeClient(factoryFor({server.url()}), options); }
  RoomClient& makeClient(RoomClient::ProtocolFactory factory, RoomClient::Options options = {}) {
    client = std::make_unique<RoomClient>(std::move(factory), std::move(options));
    return *client;
  }

  // Starts the client (made with default options when there is none yet).
  RoomClient& startClient() {
    if (!client) makeClient();
    waitFor(client->start([this] { ++doneCalls; }, [this](std::exception_ptr e) { errors.push_back(e); }));
    return *client;
  }

  // Pumps real events until the client schedules a wait on the fake clock,
  // then runs it; the wait's length.
  // None when `stop` holds first or nothing is scheduled in time.
  std::optional<async::Duration> runNextWait(std::function<bool()> stop = {},
                                             std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const bool scheduled = pumpUntil([&] { return clock.pendingTimers() > 0 || (stop && stop()); }, timeout);
    if (!scheduled || clock.pendingTimers() == 0) return std::nullopt;
    auto wait = clock.nextDelay();
    clock.advance(*wait);
    return wait;
  }

  // The room event stream's events so far, from the fixture's subscription.
  void recordEvents() {
    eventSubscription = client->listen([this](const RoomEventPtr& event) { events.push_back(event); });
  }
  [[nodiscard]] std::vector<std::pair<std::string, std::string>> statusEvents() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& event : events) {
      if (const auto* status = eventAs<RoomStatusEvent>(event)) out.emplace_back(status->status(), status->message());
    }
    return out;
  }

  RoomServerConnection& connection(int index) {
    EXPECT_TRUE(server.waitForConnections(std::size_t(index) + 1));
    return *server.connection(index);
  }

  // Once the client has let go of connection `index`: waits until the room
  // saw it end and the client's socket is gone too (with its cut-off timer
  // on the fake clock, so only while no other wait is scheduled), then runs
  // what is queued. No late event can come from that connection after it.
  [[nodiscard]] bool waitUntilClientSocketGone(int index = 0) {
    if (!pumpUntil([&] { return !connection(index).isOpen() && clock.pendingTimers() == 0; })) return false;
    runQueued();
    return true;
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  TestRoomServer server;
  RoomToolHost host{server};
  bool greetOnConnect = true;
  RoomGreeting greeting;
  std::size_t factoryCalls = 0;
  std::unique_ptr<RoomClient> client;
  int doneCalls = 0;
  std::vector<std::exception_ptr> errors;
  std::vector<RoomEventPtr> events;
  Subscription eventSubscription;
};

// The RoomServerException of a failed future (fails the test otherwise).
template <class T>
RoomServerException roomErrorOf(const async::Future<T>& future) {
  pumpUntil([&] { return future.isDone(); });
  if (!future.hasError()) {
    ADD_FAILURE() << "expected the future to fail";
    return RoomServerException("");
  }
  if (const auto* error = errorAs<RoomServerException>(future.error())) return *error;
  ADD_FAILURE() << "not a RoomServerException: " << describeError(future.error());
  return RoomServerException(describeError(future.error()));
}

}  // namespace tandrel::testing
