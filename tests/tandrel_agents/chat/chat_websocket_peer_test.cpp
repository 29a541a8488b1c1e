// WebSocketChatClient against an independent agent: the npm `ws` server with
// `@msgpack/msgpack` (support/peers/node_agent_peer.h), run with node.
// Checks the handshake and the frames both ways with other implementations
// than ours, and the close codes 1003 and 1006.

#include "tandrel_agents/chat/chat_client_websocket.h"

#include "async/async.h"
#include "support/chat_test_support.h"
#include "support/peers/node_agent_peer.h"
#include "support/peers/shared_node_peer_suite.h"
#include "support/test_support.h"


#include <gtest/gtest.h>

#include <algorithm>

namespace tandrel {
namespace {

using testing::pumpUntil;
using testing::waitFor;

using testing::NodeAgentPeer;

// Runs the client against a separate node process and checks what each side decoded. The peer
// keeps a growing list of events, so each test remembers where the list stood at its start and
// reads from there. SetUp connects a fresh client, turn() sends a text that selects the peer's
// behaviour, and TearDown waits for the connections to close. Back-off waits use the fake clock,
// while the sockets and the process run in real time.
class WebSocketChatClientAgainstWs : public testing::SharedNodePeerSuite<NodeAgentPeer> {
protected:
  void SetUp() override {
    SharedNodePeerSuite::SetUp();
    // Without a ready peer the client stays null, which is why TearDown tests both pointers.
    if (!peerReady()) return;
    // Taken before the client exists, so this test's own connection event falls after the mark.
    from_ = peer_->eventCount();
    client_ = std::make_unique<WebSocketChatClient>(std::string("Ann"), "jwt.abc-123", peer_->url());
    waitFor(client_->start());
  }
  void TearDown() override {
    if (client_) waitFor(client_->stop());
    client_.reset();
    async::drainMicrotasks();
    // Every connection has ended before the next test looks at the events.
    if (peer_) pumpUntil([&] { return peer_->countOf("close") >= peer_->countOf("connection"); });
  }
  // Starts a thread and a turn with `text`.
  ChatThreadSessionPtr turn(const std::string& text) {
    auto result = waitFor(client_->startThread({.omitContent = true}));
    auto session = client_->openThread(result.threadId);
    auto sent = session->sendText({.text = text});
    // The result of the send is dropped, since some texts make the peer end the connection.
    // Callers judge the outcome by the session or by the peer's events.
    sent.ignore();
    return session;
  }

  async::FakeClock clock;
  async::ScopedClock scopedClock{clock};
  std::unique_ptr<WebSocketChatClient> client_;
  std::size_t from_ = 0;
};

TEST_F(WebSocketChatClientAgainstWs, HandshakeAndATurnBothWays) {
  // The token contains a dot itself, so the name has two dots, and the peer must receive it whole.
  const auto connection = peer_->events("connection", from_).at(0);
  EXPECT_EQ(connection["protocols"], Json::parse(R"(["tandrel-msgpack","tandrel-agent.jwt.abc-123"])"));
  EXPECT_EQ(connection["chosen"], "tandrel-msgpack");
  EXPECT_TRUE(connection["authorization"].is_null());

  auto session = turn("hello");
  ASSERT_TRUE(pumpUntil([&] {
    auto messages = session->messages();
    return !messages.empty() && messages.back()->message()->is<TurnEnded>();
  }));
  const AgentTextContentDelta* answer = nullptr;
  for (const auto& event : session->messages()) {
    // Keeps the last text delta of the history; the whole answer is expected in that one entry.
    if (const auto* text = event->message()->as<AgentTextContentDelta>()) answer = text;
  }
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer->text(), "Hello");

  // The peer decoded our frames into the same maps.
  Json turnStart;
  for (const auto& event : peer_->events("message", from_)) {
    if (event["message"]["type"] == "tandrel.agent.turn.start") turnStart = event["message"];
  }
  ASSERT_TRUE(turnStart.is_object());
  EXPECT_EQ(turnStart["thread_id"], "peer-thread");
  EXPECT_EQ(turnStart["content"], Json::parse(R"([{"type":"text","text":"hello"}])"));
  std::string shownId;
  for (const auto& event : session->messages()) {
    if (event->message()->is<TurnStart>()) shownId = event->message()->messageId();
  }
  // The id shown in the session and the id decoded by the peer must agree, which ties the local
  // entry to the frame that was sent.
  EXPECT_EQ(turnStart["message_id"], shownId);
}

TEST_F(WebSocketChatClientAgainstWs, MapsWithNonStringKeysDecode) {
  auto session = turn("odd keys");
  ASSERT_TRUE(pumpUntil([&] {
    auto messages = session->messages();
    return !messages.empty() && messages.back()->message()->is<AgentThreadEvent>();
  }));
  const Json event = session->messages().back()->message()->as<AgentThreadEvent>()->event();
  // Keys that are not strings become their text, so the integer 1 is found under "1" and the
  // boolean under "true". Binary values stay binary.
  EXPECT_EQ(event["1"], "one");
  EXPECT_TRUE(event["true"].is_binary());
}

TEST_F(WebSocketChatClientAgainstWs, AnArrayFrameIsClosedWith1003) {
  auto session = turn("array");
  const auto closes = peer_->events("close", from_);
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes[0]["code"], 1003);
  // The closing handshake arms the channel's timeout before the close ends.
  ASSERT_TRUE(pumpUntil([&] { return client_->closeCode().has_value(); }));
  EXPECT_EQ(client_->closeCode(), 1003);
}

TEST_F(WebSocketChatClientAgainstWs, AConnectionEndedWithoutACloseFrameIs1006) {
  testing::EventRecorder recorder(*client_);
  auto session = turn("terminate");
  // No close was started from this side, so the pending timer is the back-off, and the close code
  // is already set.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  EXPECT_EQ(client_->closeCode(), 1006);
  EXPECT_EQ(testing::errorOf(client_->sendAgentMessage(ModelsRequest::create())),
            "chat websocket is closed (code=1006)");
  async::drainMicrotasks();
  // The recorder was attached after SetUp had connected, so the newest status is compared and not
  // the whole list.
  EXPECT_EQ(recorder.statuses().back(), "reconnecting|Chat websocket disconnected; reconnecting|code=1006|1.00");
  // The peer is still there: the reconnection succeeds.
  clock.advance(*clock.nextDelay());
  ASSERT_TRUE(pumpUntil([&] { return client_->isConnected(); }));
}

}  // namespace
}  // namespace tandrel
