// WebSocketChatClient against the test agent socket over real sockets, with
// the fake clock for every wait: subprotocols, every turn flow with the
// scripted agent, reconnection delays, undecodable frames (1003), lost
// connections (1006), stopping and the refused addresses.

#include "tandrel_agents/chat/chat_client_websocket.h"

#include "async/async.h"
#include "support/chat_scripted_agent.h"
#include "support/chat_test_support.h"
#include "support/test_support.h"
#include "support/peers/test_agent_socket.h"

#include <QNetworkInterface>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using testing::errorOf;
using testing::EventRecorder;
using testing::historyTypes;
using testing::pumpUntil;
using testing::waitFor;
using testing::waitForLast;

// Each test joins a client to a socket server whose incoming messages go to a scripted agent, and
// the agent's answers return through the same server. Socket traffic is real, so tests pump events
// until a condition holds. Waits armed on the clock run on fake time and elapse when a test
// advances it. Results are read from two places: the session's history for thread messages, and
// the recorder for connection statuses. A test needing its own options calls makeClient before
// startClient, which otherwise builds the default client.
class WebSocketChatClientTest : public ::testing::Test {
protected:
  WebSocketChatClientTest() {
    // The constructor body runs after all members are built, so the handler can refer to the agent
    // although it is declared after the server.
    server.setOnMessage([this](testing::AgentSocketConnection&, const Json& message) { agent.receive(message); });
  }
  ~WebSocketChatClientTest() override {
    // The recorder was built on the client, so it goes first. Draining last lets continuations
    // queued by the client's end run while the server and the fake clock still exist.
    recorder.reset();
    client.reset();
    async::drainMicrotasks();
  }

  // The default name and token carry surrounding spaces on purpose: the tests expect "Ann" and
  // "tok-1" at the agent, so trimming is covered along the way.
  WebSocketChatClient& makeClient(std::string jwt = " tok-1 ", WebSocketChatClient::Options options = {},
                                  std::optional<QUrl> url = std::nullopt) {
    client = std::make_unique<WebSocketChatClient>(std::string(" Ann "), std::move(jwt), url.value_or(server.url()),
                                                   options);
    // Attached before any start, so that the first "connected" status is recorded too.
    recorder = std::make_unique<EventRecorder>(*client);
    return *client;
  }
  WebSocketChatClient& startClient() {
    // A client that a test has already made is kept, with its options; this also allows starting
    // the same client again after a stop.
    if (!client) makeClient();
    waitFor(client->start());
    return *client;
  }
  // Processes real events until the client arms a fake-clock wait, then
  // runs it; the wait's length (none when nothing was armed in time).
  std::optional<async::Duration> runNextWait() {
    // The five seconds are real time for socket events. The fake clock stands still while pumping,
    // so the wait cannot run out by itself here.
    if (!pumpUntil([&] { return clock.pendingTimers() > 0; }, std::chrono::seconds(5))) return std::nullopt;
    // The length is read before advancing, because the advance lets the timer fire and the client
    // may then arm another one.
    auto wait = clock.nextDelay();
    clock.advance(*wait);
    return wait;
  }
  // Waits until the client has armed its back-off. A closing handshake arms
  // the channel's own timeout first, so a pending timer alone does not say
  // that the client is waiting to reconnect.
  bool waitForBackOff() {
    // A status reads "kind|message|detail", with the delay as a further field when reconnecting.
    // Looking at the newest one alone keeps an earlier back-off, since followed by a connection,
    // from counting.
    return pumpUntil([&] {
      auto seen = statuses();
      return !seen.empty() && seen.back().rfind("reconnecting|", 0) == 0;
    });
  }
  [[nodiscard]] std::vector<std::string> statuses() {
    // Statuses still queued as microtasks must reach the recorder before its list is read.
    async::drainMicrotasks();
    return recorder->statuses();
  }
  // Waits until the session's history ends with a message of `type`.
  ChatThreadSessionPtr startedThread(const std::string& text = "hi") {
    // Waits for the answer that carries the thread id, not for the thread to load. A test that
    // depends on a settled history still has to wait for thread.loaded.
    auto result = waitFor(client->startThread({.text = text}));
    return client->openThread(result.threadId);
  }

  async::FakeClock clock;
  // Installed before the server, agent and client are built and removed after they are destroyed,
  // so their timers see the fake clock throughout.
  async::ScopedClock scopedClock{clock};
  testing::TestAgentSocketServer server;
  testing::ScriptedChatAgent agent{[this](const Json& message) { server.send(message); }};
  std::unique_ptr<WebSocketChatClient> client;
  std::unique_ptr<EventRecorder> recorder;
};

TEST_F(WebSocketChatClientTest, OffersTheTokenOnlyAsASubprotocol) {
  startClient();
  ASSERT_TRUE(server.waitForConnections(1));
  // The token travels as a protocol name, "tandrel-agent." plus the trimmed token. The server
  // picks the plain name, so its answer does not repeat the token.
  EXPECT_EQ(server.last().offeredProtocols(), "tandrel-msgpack, tandrel-agent.tok-1");
  EXPECT_EQ(server.last().chosenProtocol(), QStringLiteral("tandrel-msgpack"));
  EXPECT_FALSE(server.last().hasAuthorizationHeader());
  EXPECT_TRUE(client->isConnected());
  EXPECT_EQ(statuses(), std::vector<std::string>{"connected|Chat websocket connected|"});

  // A token of blanks trims to nothing, and then no token protocol is offered at all. The list can
  // be read without starting the client.
  WebSocketChatClient blank(std::nullopt, " \t", server.url());
  EXPECT_EQ(blank.resolvedProtocols(), std::vector<std::string>{"tandrel-msgpack"});
}

TEST_F(WebSocketChatClientTest, APlainTurnStreamsIntoOneAnswer) {
  startClient();
  auto result = waitFor(client->startThread({.text = "hi"}));
  EXPECT_EQ(result.threadId, "thread-1");
  auto session = client->openThread(result.threadId);
  // Sending after the load has finished fixes the order of the history compared below; otherwise
  // thread.loaded could land among the messages of the turn.
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  // The sender name of the start is the client's participant name.
  EXPECT_EQ(agent.receivedOf("tandrel.agent.thread.start")[0]["sender_name"], "Ann");

  auto sent = session->sendText({.text = "hello"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  EXPECT_EQ(historyTypes(*session),
            (std::vector<std::string>{"tandrel.agent.turn.start", "tandrel.agent.thread.loaded", "tandrel.agent.turn.start",
                                      "tandrel.agent.turn.started", "tandrel.agent.text_content.delta",
                                      "tandrel.agent.usage.updated", "tandrel.agent.turn.ended"}));
  // Index 4 is the text_content.delta in the list above. The single entry holds the whole answer,
  // and index 5 is the usage update that follows it.
  auto answer = session->messages()[4]->message()->as<AgentTextContentDelta>();
  EXPECT_EQ(answer->text(), "Hello");
  EXPECT_EQ(session->messages()[5]->message()->as<AgentUsageUpdated>()->contextWindow().usedTokens, 5);
  EXPECT_TRUE(session->pendingInputs().empty());
  EXPECT_EQ(session->lastTurnId(), "turn-1");
  // What went over the wire is the message's JSON.
  const auto turn = agent.receivedOf("tandrel.agent.turn.start")[0];
  // The future of sendText yields the message id, which must be the id the agent received, so that
  // answers can be matched to the shown input.
  EXPECT_EQ(turn["message_id"], sent.get());
  EXPECT_EQ(turn["thread_id"], "thread-1");
  EXPECT_EQ(turn["content"], Json::parse(R"([{"type":"text","text":"hello"}])"));
  // The models answer reaches only the event stream.
  async::drainMicrotasks();
  const auto types = recorder->types();
  EXPECT_NE(std::find(types.begin(), types.end(), "tandrel.agent.models.response"), types.end());
}

TEST_F(WebSocketChatClientTest, SteeringAndInterruptingARunningTurn) {
  startClient();
  auto session = startedThread();
  auto first = session->sendText({.text = "wait for it"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.started"));
  // This text keeps the turn running until something steers or interrupts it. "turn-1" is the
  // agent's first turn: starting the thread uses up no turn number, as the plain turn test shows.
  auto steer = session->sendText({.text = "now", .steer = true, .turnId = "turn-1"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto types = historyTypes(*session);
  EXPECT_NE(std::find(types.begin(), types.end(), "tandrel.agent.turn.steered"), types.end());
  // The steering input stays in the history once, while its acceptance is absent from it. An
  // interrupt differs: its acceptance is expected in the history below.
  EXPECT_EQ(std::count(types.begin(), types.end(), "tandrel.agent.turn.steer"), 1);
  EXPECT_EQ(std::count(types.begin(), types.end(), "tandrel.agent.turn.steer.accepted"), 0);
  EXPECT_TRUE(session->pendingInputs().empty());

  auto second = session->sendText({.text = "wait again"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.started"));
  // The id is taken from the newest message rather than assumed, since this is no longer the first
  // turn.
  const auto turnId = session->messages().back()->message()->as<TurnStarted>()->turnId();
  waitFor(session->interruptTurn(turnId));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto after = historyTypes(*session);
  // The last three entries fix the order: acceptance, then interruption, then the end. An
  // interrupted turn still ends, and so becomes the last turn id.
  EXPECT_EQ(std::vector<std::string>(after.end() - 3, after.end()),
            (std::vector<std::string>{"tandrel.agent.turn.interrupt.accepted", "tandrel.agent.turn.interrupted",
                                      "tandrel.agent.turn.ended"}));
  EXPECT_EQ(session->lastTurnId(), turnId);
}

TEST_F(WebSocketChatClientTest, ToolCallsWithApprovalRejectionAndClientTools) {
  startClient();
  auto session = startedThread();
  auto sent = session->sendText({.text = "tool please"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.tool_call.approval_requested"));
  // The pointer is null if the message has another type, hence the assertion before use. The
  // approval must name the thread, turn and item of this very request.
  const auto* request = session->messages().back()->message()->as<AgentToolCallApprovalRequested>();
  ASSERT_NE(request, nullptr);
  EXPECT_EQ((*request->arguments())["command"], "ls");
  waitFor(client->sendAgentMessage(ApproveAgentToolCall::create(session->threadPath(), request->turnId(), request->itemId())));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  // The two log deltas of the call fold into one event.
  int logs = 0;
  for (const auto& event : session->messages()) {
    if (const auto* log = event->message()->as<AgentToolCallLogDelta>()) {
      ++logs;
      ASSERT_EQ(log->lines().size(), 2u);
      EXPECT_EQ(log->lines()[1].text, "b.txt");
    }
  }
  EXPECT_EQ(logs, 1);

  auto rejected = session->sendText({.text = "tool again"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.tool_call.approval_requested"));
  // The variable is pointed at the newest request; answering with the first one's ids would
  // address a call that is already over.
  request = session->messages().back()->message()->as<AgentToolCallApprovalRequested>();
  waitFor(client->sendAgentMessage(RejectAgentToolCall::create(session->threadPath(), request->turnId(), request->itemId())));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto& messages = session->messages();
  // The turn's end is the last message, so the end of the rejected tool call is the one before it,
  // at size - 2.
  const auto* ended = messages[messages.size() - 2]->message()->as<AgentToolCallEnded>();
  ASSERT_NE(ended, nullptr);
  EXPECT_EQ(ended->error()->message, "rejected by the user");

  auto client_tool = session->sendText({.text = "client tool"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.client_tool_call.requested"));
  const auto* call = session->messages().back()->message()->as<AgentClientToolCallRequested>();
  // The request id ties the result to the waiting call. The JSON content arrives nested, under
  // "response" and then "json", as checked below.
  waitFor(session->respondToClientToolCall(call->requestId(), JsonContent(Json{{"entries", Json::array()}}), call->turnId()));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto response = agent.receivedOf("tandrel.agent.client_tool_call.response")[0];
  EXPECT_EQ(response["request_id"], call->requestId());
  EXPECT_EQ(response["response"]["json"]["entries"], Json::array());
}

TEST_F(WebSocketChatClientTest, SecretsCapabilitiesModelsAndAudio) {
  startClient();
  auto session = startedThread();
  auto sent = session->sendText({.text = "secret stuff"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.secret.requested"));
  const auto* secret = session->messages().back()->message()->as<AgentSecretRequested>();
  EXPECT_EQ(secret->secretName(), "api_key");
  // The answer repeats the thread, turn and request ids of the secret request, and the turn ends
  // after it has arrived.
  waitFor(client->sendAgentMessage(
      AgentSecretResponse::create({session->threadPath(), secret->turnId(), secret->requestId(), std::string("s3cr3t")})));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  EXPECT_EQ(agent.receivedOf("tandrel.agent.secret.response")[0]["value"], "s3cr3t");

  waitFor(client->sendAgentMessage(CapabilitiesRequest::create(session->threadPath())));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.capabilities_response"));
  EXPECT_EQ(session->messages().back()->message()->as<CapabilitiesResponse>()->toolkits()[1].name, "storage");

  waitFor(session->changeModel(std::nullopt, std::string("gpt-x"), std::string("openai")));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.model.changed"));
  EXPECT_EQ(session->messages().back()->message()->as<AgentModelChanged>()->model(), "gpt-x");

  // Audio chunks need attachments, which this transport does not carry.
  EXPECT_EQ(errorOf(session->sendRealtimeAudioChunk(QByteArray("pcm"), Json::object())),
            "WebSocketChatClient does not support binary attachments yet.");
  // Committing leads to two messages at the agent: the commit itself, whose id the future yields,
  // and a turn.start with the given turn id and voice. That turn has an empty content list because
  // the input is audio, not text.
  auto commit = session->commitRealtimeAudio({.turnId = "voice-1", .voice = "alloy"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto commits = agent.receivedOf("tandrel.agent.realtime_audio.commit");
  ASSERT_EQ(commits.size(), 1u);
  EXPECT_EQ(commits[0]["message_id"], commit.get());
  const auto turns = agent.receivedOf("tandrel.agent.turn.start");
  EXPECT_EQ(turns.back()["turn_id"], "voice-1");
  EXPECT_EQ(turns.back()["voice"], "alloy");
  EXPECT_EQ(turns.back()["content"], Json::array());

  waitFor(session->close());
  // Closing completes on the client's side before the agent need have read the message, so its
  // arrival is pumped for.
  EXPECT_TRUE(pumpUntil([&] { return !agent.receivedOf("tandrel.agent.thread.close").empty(); }));
}

TEST_F(WebSocketChatClientTest, ReconnectsAfter1248AndThen10SecondsAndReopensOpenThreads) {
  startClient();
  auto session = startedThread();
  auto sent = session->sendText({.text = "hello"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.ended"));
  const auto shown = session->messageCount();

  // While the server is paused, attempts fail. Each pass of the loop below runs one wait, whose
  // failed attempt arms the next.
  server.pause();
  server.last().drop();
  std::vector<async::Duration> waits;
  for (int i = 0; i < 6; ++i) {
    auto wait = runNextWait();
    ASSERT_TRUE(wait.has_value()) << i;
    waits.push_back(*wait);
  }
  using std::chrono::seconds;
  EXPECT_EQ(waits, (std::vector<async::Duration>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(10), seconds(10)}));
  // A seventh wait is now armed but not run. The statuses are therefore "connected" at index 0 and
  // seven "reconnecting" entries at 1 to 7, which is why at least eight are required.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  auto retries = statuses();
  ASSERT_GE(retries.size(), 8u);
  EXPECT_EQ(retries[1], "reconnecting|Chat websocket disconnected; reconnecting|code=1006|1.00");
  // The text after the last bar is the delay in seconds, with three digits: 1.00 and 2.00, but
  // 10.0 at the cap.
  EXPECT_EQ(retries[2].substr(retries[2].rfind('|')), "|2.00");
  EXPECT_EQ(retries[7].substr(retries[7].rfind('|')), "|10.0");

  // The agent is back: the next attempt connects and reopens the thread
  // after its last ended turn, which replays nothing already shown.
  server.resume();
  // Runs the seventh wait, left armed above, now that the server accepts connections again.
  clock.advance(*clock.nextDelay());
  ASSERT_TRUE(server.waitForConnections(2));
  ASSERT_TRUE(pumpUntil([&] { return !server.last().receivedOf("tandrel.agent.thread.open").empty(); }));
  const auto reopen = server.last().receivedOf("tandrel.agent.thread.open")[0];
  EXPECT_EQ(reopen["load"], true);
  EXPECT_EQ(reopen["since_turn"], "turn-1");
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  EXPECT_EQ(statuses().back(), "reconnected|Chat websocket reconnected|");
  // The one extra event is the new thread.loaded. A replayed message would raise the count
  // further.
  EXPECT_EQ(session->messageCount(), shown + 1);

  // Connected again, the delays start over.
  server.last().drop();
  // After the successful connection the wait is one second again, not the ten it had reached.
  EXPECT_EQ(runNextWait(), std::optional<async::Duration>(seconds(1)));
}

TEST_F(WebSocketChatClientTest, AFullReplayAfterReconnectionShowsEachMessageOnce) {
  startClient();
  auto session = startedThread("wait");
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  auto running = session->sendText({.text = "wait here"});
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.turn.started"));
  const auto before = historyTypes(*session);
  // No ended turn yet: the reopen loads the whole thread again.
  server.last().drop();
  // One back-off runs, and the server was not paused, so the first attempt reconnects.
  ASSERT_TRUE(runNextWait().has_value());
  ASSERT_TRUE(server.waitForConnections(2));
  ASSERT_TRUE(pumpUntil([&] { return !server.last().receivedOf("tandrel.agent.thread.open").empty(); }));
  // The reopen can name a starting point only after a turn has ended. Here the turn is still
  // running, so the field is left out rather than sent empty.
  EXPECT_FALSE(server.last().receivedOf("tandrel.agent.thread.open")[0].contains("since_turn"));
  ASSERT_TRUE(waitForLast(*session, "tandrel.agent.thread.loaded"));
  auto after = historyTypes(*session);
  // The replay starts from an empty history: the thread's messages once each.
  EXPECT_EQ(std::count(after.begin(), after.end(), "tandrel.agent.turn.started"), 1);
  // std::count compares whole strings, so "turn.started" does not count as a "turn.start".
  EXPECT_EQ(std::count(after.begin(), after.end(), "tandrel.agent.turn.start"), 1);
}

TEST_F(WebSocketChatClientTest, UndecodableFramesCloseWith1003AndReconnect) {
  startClient();
  ASSERT_TRUE(server.waitForConnections(1));
  // Text frames are not agent messages: ignored.
  server.last().sendText(QStringLiteral("{\"type\":\"tandrel.agent.thread.status\"}"));
  // These bytes are valid MessagePack but hold an array, and a message must be a map. The frame
  // therefore fails on its shape, not on its encoding.
  server.last().sendBinary(jsonToMessagePack(Json::array({1, 2})));
  ASSERT_TRUE(pumpUntil([&] { return !server.last().isOpen(); }));
  EXPECT_EQ(server.last().clientCloseCode(), 1003);
  ASSERT_TRUE(waitForBackOff());
  // The exact list also proves that the text frame left no status. The decoding failure is
  // reported as a disconnection of its own before the back-off.
  EXPECT_EQ(statuses(), (std::vector<std::string>{
                            "connected|Chat websocket connected|",
                            "disconnected|Chat websocket message could not be decoded|chat websocket received a "
                            "non-object message",
                            "reconnecting|Chat websocket disconnected; reconnecting|code=1003|1.00"}));
  EXPECT_EQ(client->closeCode(), 1003);
  // A send during the back-off fails at once, and its error gives the decoding reason in place of
  // the close code.
  EXPECT_EQ(errorOf(client->sendAgentMessage(ModelsRequest::create())),
            "chat websocket is closed: chat websocket received a non-object message");
}

TEST_F(WebSocketChatClientTest, FramesBeyondTheDecodingLimitsTakeTheDecodePath) {
  WebSocketChatClient::Options options;
  options.limits.maxDepth = 4;
  options.limits.maxFrameBytes = 512;
  // The limits go in when the client is built; startClient then keeps this client instead of
  // making a default one.
  makeClient(" tok-1 ", options);
  startClient();
  ASSERT_TRUE(server.waitForConnections(1));
  // Five maps are nested here: the message, "event", and the values of "a", "b" and "c". That is
  // one more than the depth of 4 allows, while the frame stays well below 512 bytes.
  Json deep = {{"type", "tandrel.agent.thread.event"}, {"thread_id", "t"}, {"event", {{"a", {{"b", {{"c", {{"d", 1}}}}}}}}}};
  server.last().send(deep);
  ASSERT_TRUE(pumpUntil([&] { return !server.last().isOpen(); }));
  EXPECT_EQ(server.last().clientCloseCode(), 1003);
  auto seen = statuses();
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[1].rfind("disconnected|Chat websocket message could not be decoded|", 0), 0u) << seen[1];

  ASSERT_TRUE(waitForBackOff());
  ASSERT_TRUE(runNextWait().has_value());
  ASSERT_TRUE(server.waitForConnections(2));
  // Both ends must be open before the next frame goes out, or it could be sent on a connection
  // that the client does not yet count as connected.
  ASSERT_TRUE(pumpUntil([&] { return server.last().isOpen() && client->isConnected(); }));
  // A flat map, so the depth limit does not apply, but the 600 characters of the id alone exceed
  // 512 bytes.
  server.last().send({{"type", "tandrel.agent.thread.status"}, {"thread_id", std::string(600, 't')}});
  ASSERT_TRUE(pumpUntil([&] { return !server.last().isOpen(); }));
  EXPECT_EQ(server.last().clientCloseCode(), 1003);
}

TEST_F(WebSocketChatClientTest, ALostConnectionReadsAsCode1006) {
  startClient();
  ASSERT_TRUE(server.waitForConnections(1));
  // The connection ends without a close frame. 1006 is the code reserved for that case and is not
  // sent on the wire, so there is no reason text either.
  server.last().drop();
  ASSERT_TRUE(waitForBackOff());
  EXPECT_EQ(client->closeCode(), 1006);
  EXPECT_FALSE(client->closeReason().has_value());
  EXPECT_EQ(errorOf(client->sendAgentMessage(ModelsRequest::create())), "chat websocket is closed (code=1006)");
  EXPECT_EQ(statuses().back(), "reconnecting|Chat websocket disconnected; reconnecting|code=1006|1.00");

  // A close with a code and a reason.
  ASSERT_TRUE(runNextWait().has_value());
  ASSERT_TRUE(server.waitForConnections(2));
  ASSERT_TRUE(pumpUntil([&] { return client->isConnected(); }));
  // Codes from 4000 to 4999 are free for applications. Both the code and the reason must reach the
  // status, joined as "code=4001: agent going away".
  server.last().close(4001, QStringLiteral("agent going away"));
  ASSERT_TRUE(waitForBackOff());
  EXPECT_EQ(client->closeCode(), 4001);
  // The delay reads 1.00 again because a connection succeeded between the two losses.
  EXPECT_EQ(statuses().back(), "reconnecting|Chat websocket disconnected; reconnecting|code=4001: agent going away|1.00");
}

TEST_F(WebSocketChatClientTest, StoppingClosesWith1000AndEndsReconnection) {
  makeClient();
  // Stopping a client that was never started completes and still reports one disconnection.
  waitFor(client->stop());
  EXPECT_EQ(statuses(), std::vector<std::string>{"disconnected|Chat websocket disconnected|client_stopped"});

  startClient();
  ASSERT_TRUE(server.waitForConnections(1));
  auto waiting = client->startThread({.text = "never answered"});
  agent.rejectStarts = false;
  // The handler is removed before any socket event is pumped, so the start request cannot be
  // answered and its future is still waiting when the client stops.
  server.setOnMessage({});  // the agent goes quiet
  async::drainMicrotasks();
  waitFor(client->stop());
  EXPECT_EQ(errorOf(waiting), "Chat client stopped while waiting for the agent to start the thread.");
  ASSERT_TRUE(pumpUntil([&] { return !server.last().isOpen(); }));
  EXPECT_EQ(server.last().clientCloseCode(), 1000);
  async::drainMicrotasks();
  // No timer may remain, neither a back-off nor a timeout of the closing handshake; one left over
  // could act on a client that has stopped.
  EXPECT_EQ(clock.pendingTimers(), 0u);
  // After a deliberate stop the error carries no code and no reason, unlike after a lost
  // connection.
  EXPECT_EQ(errorOf(client->sendAgentMessage(ModelsRequest::create())), "chat websocket is closed");

  // A start after stop is a first connection again.
  waitFor(client->start());
  // The status is "connected", not "reconnected": stopping also clears the memory of the earlier
  // connection.
  EXPECT_EQ(statuses().back(), "connected|Chat websocket connected|");
}

TEST_F(WebSocketChatClientTest, AFailedFirstConnectionFailsStartWithoutRetrying) {
  server.pause();
  makeClient();
  auto started = client->start();
  const auto error = errorOf(started);
  EXPECT_FALSE(error.empty());
  async::drainMicrotasks();
  // The same error text appears in three places: the failed start, the detail of this status, and
  // the error of later sends.
  EXPECT_EQ(statuses(), std::vector<std::string>{"disconnected|Chat websocket connection failed|" + error});
  EXPECT_EQ(clock.pendingTimers(), 0u);
  EXPECT_EQ(errorOf(client->sendAgentMessage(ModelsRequest::create())), "chat websocket is closed: " + error);
  // An attachment is refused before anything else.
  EXPECT_EQ(errorOf(client->sendAgentMessage(ModelsRequest::create(), QByteArray("x"))),
            "WebSocketChatClient does not support binary attachments yet.");
}

TEST_F(WebSocketChatClientTest, RefusesPlainWsToOtherHostsBeforeSendingTheToken) {
  // A listener on every address: a connection to a non-loopback address of
  // this machine would reach it.
  QTcpServer listener;
  ASSERT_TRUE(listener.listen(QHostAddress::Any));
  int accepted = 0;
  QObject::connect(&listener, &QTcpServer::newConnection, [&] { ++accepted; });
  QString outside = QStringLiteral("example.org");
  for (const auto& address : QNetworkInterface::allAddresses()) {
    // Takes the last non-loopback IPv4 address found. The host name set above stays in use on a
    // machine that has none.
    if (!address.isLoopback() && address.protocol() == QAbstractSocket::IPv4Protocol) outside = address.toString();
  }
  makeClient(" tok-1 ", {}, QUrl(QStringLiteral("ws://%1:%2/agent").arg(outside).arg(listener.serverPort())));
  auto started = client->start();
  EXPECT_EQ(errorOf(started), "refusing to send the agent token over unencrypted ws:// to " + outside.toStdString() +
                                  "; the agent address must use wss://");
  // A connection of the test's own, made after, is the only one the listener
  // accepts.
  QTcpSocket probe;
  // The probe gives the listener something to accept, so the test need not wait for an absence.
  // Had the client connected as well, the count would reach 2.
  probe.connectToHost(QHostAddress::LocalHost, listener.serverPort());
  ASSERT_TRUE(testing::pumpUntil([&] { return accepted > 0; }));
  testing::runQueued();
  EXPECT_EQ(accepted, 1);

  // Loopback addresses may use plain ws; a token that cannot be a
  // subprotocol is refused too.
  for (const char* host : {"localhost", "127.0.0.1"}) {
    // These use the test server's port, so they really connect, unlike the refused address above.
    WebSocketChatClient local(std::nullopt, "t", QUrl(QStringLiteral("ws://%1:%2/agent").arg(host).arg(server.url().port())));
    waitFor(local.start());
    waitFor(local.stop());
  }
  // A comma separates the entries of the protocol header and neither it nor a space may occur in a
  // name, so this token cannot be offered unchanged.
  WebSocketChatClient badToken(std::nullopt, "a, b", server.url());
  EXPECT_EQ(errorOf(badToken.start()), "the agent token cannot be offered as a WebSocket subprotocol");
}

TEST(WebSocketChatClientDelays, DoubleFromOneSecondUpToTen) {
  using std::chrono::seconds;
  std::vector<async::Duration> delays;
  // Attempts 0 to 3 give 1, 2, 4 and 8 seconds; attempt 4 would give 16 and is held at 10. Attempt
  // 100 checks that a large count does not overflow the doubling, and -1 falls back to the first
  // delay.
  for (std::int64_t attempt : {0, 1, 2, 3, 4, 5, 6, 7, 100, -1}) delays.push_back(WebSocketChatClient::reconnectDelay(attempt));
  EXPECT_EQ(delays, (std::vector<async::Duration>{seconds(1), seconds(2), seconds(4), seconds(8), seconds(10), seconds(10),
                                                  seconds(10), seconds(10), seconds(10), seconds(1)}));
}

}  // namespace
}  // namespace tandrel
