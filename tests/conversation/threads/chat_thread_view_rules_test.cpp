// What a chat thread screen decides from a snapshot: the send it makes
// (steer or chat, toolkits, MCP, insert-locally), the queued turns and the
// waiting texts, the usage footer's texts, the typing throttle, and the document source's open loop
// against the test room server on the fake clock (refusals, a path change
// during a wait, an end during an open).

#include "conversation/status/chat_thread_usage_text.h"
#include "conversation/threads/chat_thread_document_source.h"
#include "conversation/threads/chat_thread_send_choice.h"
#include "conversation/threads/chat_thread_view_state.h"
#include "conversation/threads/typing_notices.h"

#include "conversation/chat_room_fixture.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;

// Runs the rules over hand-built snapshots, pending turns and settings, and uses a fake clock for
// whatever is timed. The text and send-choice functions are plain calls whose results are compared
// with tables. The document source tests drive a source by opening, switching and ending it, while
// a start hook on the test sync toolkit refuses, holds or lets through each open. Since opening
// and closing finish on the event loop, those tests pump until the wanted state appears before
// they check the next step.
TEST(ChatThreadUsageText, CountsFooterAndTooltip) {
  // The unit is picked from the magnitude before rounding, so 999.5 stays below the first limit
  // and prints as "1000", not "1K", and -1500 becomes "-1.5K". One decimal is kept and a zero
  // decimal is dropped: 12345 / 1000 = 12.345 gives "12.3K", 2000 gives "2K".
  const std::pair<double, const char*> counts[] = {
      {0, "0"},        {999, "999"},      {999.5, "1000"},     {1'000, "1K"},         {1'500, "1.5K"},
      {2'000, "2K"},   {12'345, "12.3K"}, {-1'500, "-1.5K"},   {1'240'000, "1.2M"},   {128'000, "128K"},
      {1'000'000, "1M"}, {-2'500'000, "-2.5M"},
  };
  for (const auto& [n, text] : counts) EXPECT_EQ(formatTokenCount(n), text) << n;

  AgentUsageSnapshot usage;
  usage.usedTokens = 12'345;
  usage.compactionThreshold = 100'000;
  usage.totalTokens = 200'000;
  usage.compactionMode = "auto";
  usage.usageValues = {{"output", 2'000}, {"input", 10'345}};
  // With both limits set, the compaction threshold is the one shown after the slash: 100K, not the
  // 200K total.
  EXPECT_EQ(usageFooterText(usage), "context 12.3K/100K");
  // The values are filled in with output first, yet the lines must come out with input first.
  EXPECT_EQ(usageTooltipText(usage),
            "context used: 12.3K\ncontext management: auto\ncontext threshold: 100K\nmodel window: 200K\n"
            "input: 10.3K\noutput: 2K");

  // Clearing the whole struct also drops the threshold, mode and values, so the footer falls back
  // to the total as its limit. The tooltip then has the used count alone: a total without
  // compaction settings adds no model window line.
  usage = {};
  usage.usedTokens = 12'345;
  usage.totalTokens = 128'000;
  EXPECT_EQ(usageFooterText(usage), "context 12.3K/128K");
  EXPECT_EQ(usageTooltipText(usage), "context used: 12.3K");
  // With neither limit the slash goes too, and without any usage the footer text is empty.
  usage.totalTokens.reset();
  EXPECT_EQ(usageFooterText(usage), "context 12.3K");
  EXPECT_EQ(usageFooterText(std::nullopt), "");
}

// Leaves the waiting flags at their defaults, so that a test sets just what differs. Those
// defaults matter below: a fresh turn still awaits acceptance but does not wait for the agent to
// come online.
PendingAgentMessage pending(std::string id, std::string type = "tandrel.agent.turn.start") {
  PendingAgentMessage message;
  message.id = std::move(id);
  message.type = std::move(type);
  message.path = "t.thread";
  message.text = "hi";
  return message;
}

TEST(ChatThreadViewState, QueuedLinesAndWaitingTexts) {
  auto message = pending("q1");
  message.text = " hi ";
  message.senderName = "ann@example.com";
  message.attachments = {{"room:///a.png", std::nullopt}, {"room:///b.png", std::nullopt}};
  message.awaitingAgentOnline = true;
  // The text is trimmed, the sender is cut at the "@", and attachments are given as a count, not
  // by path.
  EXPECT_EQ(queuedMessageLine(message, std::string("assistant")),
            "ann: hi 2 attachments (waiting for @assistant to come online)");
  message.attachments.pop_back();
  message.awaitingAgentOnline = false;
  EXPECT_EQ(queuedMessageLine(message, std::nullopt), "ann: hi 1 attachment");
  // Blank text and a missing sender vanish along with their separators, so the line starts with
  // the attachment count. A missing agent name reads as "agent".
  message.text = "  ";
  message.senderName.reset();
  message.awaitingAgentOnline = true;
  EXPECT_EQ(queuedMessageLine(message, std::nullopt), "1 attachment (waiting for @agent to come online)");

  ChatThreadSnapshot snapshot;
  snapshot.supportsAgentMessages = true;
  const std::vector<PendingAgentMessage> start = {pending("s1")};
  // Waiting for a start takes two things: no turn id in the snapshot and a pending turn of the
  // start type. The steer in the next check therefore does not count.
  EXPECT_TRUE(waitingForTurnStart(snapshot, start));
  EXPECT_FALSE(waitingForTurnStart(snapshot, {pending("s2", "tandrel.agent.turn.steer")}));
  EXPECT_FALSE(activeTurnCanBeInterrupted(snapshot, start));
  // Setting the turn id flips both answers for the same pending list. Interrupting also needs a
  // non-empty pending list and an agent that speaks agent messages; the checks after this take
  // those away one at a time.
  snapshot.turnId = "turn-1";
  EXPECT_FALSE(waitingForTurnStart(snapshot, start));
  EXPECT_TRUE(activeTurnCanBeInterrupted(snapshot, start));
  EXPECT_FALSE(activeTurnCanBeInterrupted(snapshot, {}));
  snapshot.supportsAgentMessages = false;
  EXPECT_FALSE(activeTurnCanBeInterrupted(snapshot, start));

  EXPECT_EQ(waitingForAgentLine(start, std::string("Bot@host")), std::nullopt);
  auto away = pending("w1");
  away.awaitingAgentOnline = true;
  // One turn that waits for the agent is enough, even behind one that does not. "Bot@host" is
  // shortened to "Bot".
  EXPECT_EQ(waitingForAgentLine({pending("s1"), away}, std::string("Bot@host")), "Waiting for Bot to come online.");
  EXPECT_EQ(waitingForAgentLine({away}, std::nullopt), "Waiting for agent to come online.");

  // Accepted turns come first. Queued are, while there is a status, the
  // turns the feed does not draw as rows of their own: steers here.
  snapshot.statusText = "  ";
  auto accepted = pending("a1");
  accepted.awaitingAcceptance = false;
  // c1 is passed in first and still awaits acceptance, so a1 in front proves the reordering and
  // not just the input order.
  const auto combined = combinedPendingMessages({pending("c1", "tandrel.agent.turn.steer"), accepted}, snapshot, false);
  ASSERT_EQ(combined.size(), 2u);
  EXPECT_EQ(combined[0].id, "a1");
  EXPECT_EQ(combined[1].id, "c1");
  // The status is two blanks here, which counts as no status, so nothing is queued although c1 is
  // a steer.
  EXPECT_TRUE(queuedPendingMessages(combined, snapshot).empty());
  snapshot.statusText = "Thinking";
  const auto queued = queuedPendingMessages(combined, snapshot);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].id, "c1");

  // The snapshot's record of a turn replaces the controller's.
  auto fromAgent = pending("c1");
  fromAgent.text = "from the agent";
  snapshot.pendingAgentMessages = {fromAgent};
  // Both records carry the id c1, so they merge into one entry and the text tells whose record was
  // kept.
  const auto replaced = combinedPendingMessages({pending("c1")}, snapshot, false);
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].text, "from the agent");
}

TEST(ChatThreadSendChoice, SteerOrChatToolkitsMcpAndInsertLocally) {
  const Connector files("files", std::nullopt, MCPServer{"files", std::string("https://mcp.test"), {}, {}, {}});
  const std::vector<ClientToolkitDescription> toolkits = {{"list", std::nullopt, std::nullopt, Json::object()}};
  // Rows are filled by position, and neighbouring bools would swap without a compile error, so
  // keep this order in step with the table.
  struct Case {
    const char* name;
    std::optional<std::string> statusMode;
    std::optional<std::string> turnId;
    bool supportsMcp;
    bool mcpEnabled;
    bool connectorSelected;
    std::optional<std::string> agentName;
    bool agentMessages;
    // Expected.
    const char* type;
    bool mcp;
    bool toolkits;
    bool insertLocally;
  };
  // A steer needs both the "steerable" mode and a turn id, and it offers no client toolkits. MCP
  // needs the agent's support, the toolkit switched on and a selected connector; the rows leave
  // out one of the three at a time. Inserting locally needs a blank or missing agent name together
  // with the older protocol.
  const Case cases[] = {
      {"new turn", std::nullopt, std::nullopt, false, false, false, "Agent", true, "chat", false, true, false},
      {"steerable with a turn", "steerable", "t1", false, false, false, "Agent", true, "steer", false, false, false},
      {"steerable without a turn", "steerable", std::nullopt, false, false, false, "Agent", true, "chat", false, true,
       false},
      {"busy with a turn", "busy", "t1", false, false, false, "Agent", true, "chat", false, true, false},
      {"mcp on and a connector", std::nullopt, std::nullopt, true, true, true, "Agent", true, "chat", true, true, false},
      {"mcp without support", std::nullopt, std::nullopt, false, true, true, "Agent", true, "chat", false, true, false},
      {"mcp toolkit off", std::nullopt, std::nullopt, true, false, true, "Agent", true, "chat", false, true, false},
      {"mcp without a connector", std::nullopt, std::nullopt, true, true, false, "Agent", true, "chat", false, true,
       false},
      {"no agent, older protocol", std::nullopt, std::nullopt, false, false, false, std::nullopt, false, "chat", false,
       true, true},
      {"blank agent, older protocol", std::nullopt, std::nullopt, false, false, false, "  ", false, "chat", false, true,
       true},
      {"no agent, agent messages", std::nullopt, std::nullopt, false, false, false, std::nullopt, true, "chat", false,
       true, false},
      {"named agent, older protocol", std::nullopt, std::nullopt, false, false, false, " Agent ", false, "chat", false,
       true, false},
  };
  for (const auto& c : cases) {
    ChatThreadSnapshot snapshot;
    snapshot.statusMode = c.statusMode;
    snapshot.turnId = c.turnId;
    snapshot.supportsMcp = c.supportsMcp;
    snapshot.supportsAgentMessages = c.agentMessages;
    ThreadSendChoice choice;
    // The choice holds only a pointer, so the snapshot must stay alive until chooseThreadSend has
    // returned.
    choice.snapshot = &snapshot;
    choice.agentName = c.agentName;
    choice.path = "t.thread";
    choice.mcpToolkitEnabled = c.mcpEnabled;
    if (c.connectorSelected) choice.selectedConnectors = {files};
    choice.clientToolkits = toolkits;
    choice.text = " hello ";
    choice.attachmentPaths = {"a.png", "b.txt"};
    const auto send = chooseThreadSend(choice);
    EXPECT_EQ(send.messageType, c.type) << c.name;
    EXPECT_EQ(send.mcp.has_value(), c.mcp) << c.name;
    if (send.mcp) {
      EXPECT_EQ(send.mcp->servers, std::vector<Json>{files.server().toJson()}) << c.name;
    }
    EXPECT_EQ(send.clientToolkits.has_value(), c.toolkits) << c.name;
    EXPECT_EQ(send.insertLocally, c.insertLocally) << c.name;
    // A name of blanks counts as no agent, while " Agent " is kept and comes out trimmed.
    EXPECT_EQ(send.agentName.has_value(), c.agentName && c.agentName->find_first_not_of(' ') != std::string::npos)
        << c.name;
    if (send.agentName) {
      EXPECT_EQ(*send.agentName, "Agent") << c.name;
    }
    // The turn id is passed on whatever the type: the busy row sends a chat that still carries t1.
    EXPECT_EQ(send.turnId, c.turnId) << c.name;
    EXPECT_EQ(send.speaksAgentMessages, c.agentMessages) << c.name;
    // Unlike the agent name, the text is not trimmed here, and the attachments keep their order.
    EXPECT_EQ(send.message.text, " hello ") << c.name;
    EXPECT_EQ(send.message.attachments, (std::vector<std::string>{"a.png", "b.txt"})) << c.name;
    EXPECT_EQ(send.message.id.size(), 36u) << c.name;
  }
  // No client toolkits at all: none offered.
  ChatThreadSnapshot snapshot;
  ThreadSendChoice choice;
  choice.snapshot = &snapshot;
  EXPECT_FALSE(chooseThreadSend(choice).clientToolkits.has_value());
}

TEST(TypingNoticeThrottle, OneNoticePerThreadPerSecond) {
  async::FakeClock clock;
  async::ScopedClock scoped(clock);
  TypingNoticeThrottle throttle;
  int sent = 0;
  // Ten keystrokes a second for three seconds.
  for (int i = 0; i < 30; ++i) {
    // Notices pass at 0, 1000 and 2000 ms, hence three in all. A full second since the last one is
    // enough; the tries between are refused and must not restart the second.
    if (throttle.take("a.thread")) ++sent;
    clock.advance(100ms);
  }
  EXPECT_EQ(sent, 3);
  EXPECT_TRUE(throttle.take("b.thread"));  // another thread starts over
  EXPECT_FALSE(throttle.take("b.thread"));
}

class ThreadDocumentSource : public testing::ChatRoomFixture {
protected:
  // Refuses the next `count` opens of any path.
  void refuse(int count) {
    // The count lives in the fixture because the hook runs long after this method has returned.
    refusals = count;
    sync.setOnStart([this](testing::TestSyncToolkit::OpenStream& stream) {
      // False lets the toolkit serve the open as usual; true says the hook has dealt with it.
      if (refusals == 0) return false;
      --refusals;
      stream.call->sendChunk(ErrorContent("denied"));
      return true;
    });
  }
  // Counts each start the server saw for the path, refused ones included.
  [[nodiscard]] std::size_t opensOf(const std::string& path) const { return sync.opensOf(path).size(); }

  int refusals = 0;
  int changes = 0;
};

TEST_F(ThreadDocumentSource, RetriesWithBackOffWithoutEnd) {
  auto& room = startClient();
  // Set before the open, so that the very first attempt is already refused.
  refuse(10);
  ChatThreadDocumentSource source([this] { ++changes; });
  source.open("a.thread", room);
  EXPECT_TRUE(source.managed());
  // The wait doubles from 500 ms and is capped: the eighth would be 500 ms * 2^7 = 64 s and
  // becomes 60 s.
  const std::vector<async::Duration> expected = {500ms, 1s, 2s, 4s, 8s, 16s, 32s, 60s, 60s, 60s};
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto wait = runNextWait();
    ASSERT_TRUE(wait) << i;
    EXPECT_EQ(*wait, expected[i]) << i;
    EXPECT_TRUE(source.lastError()) << i;
    EXPECT_FALSE(source.document()) << i;
  }
  // The tenth wait leads to the eleventh open, which is served. Success must also clear the error
  // left by the refusals.
  ASSERT_TRUE(pumpUntil([&] { return source.document() != nullptr; }));
  EXPECT_FALSE(source.lastError());
  EXPECT_EQ(opensOf("a.thread"), 11u);
  // Doubling 400 times would overflow any duration, so the cap has to hold for large attempt
  // numbers as well.
  EXPECT_EQ(ChatThreadDocumentSource::retryDelay(400), 60s);
  source.end();
  EXPECT_TRUE(pumpUntil([&] { return room.sync().openPaths().empty(); }));
}

TEST_F(ThreadDocumentSource, APathChangeEndsTheWaitAndClosesTheOldDocument) {
  auto& room = startClient();
  refuse(1);
  ChatThreadDocumentSource source([this] { ++changes; });
  source.open("a.thread", room);
  // A pending timer shows that the refused loop has reached its back-off. Without this the switch
  // could fall into the open itself and test something else.
  ASSERT_TRUE(pumpUntil([&] { return clock.pendingTimers() > 0; }));
  const auto generation = source.generation();
  source.open("b.thread", room);
  EXPECT_GT(source.generation(), generation);
  // Checked before any pumping: the new open drops the old path's error at once.
  EXPECT_FALSE(source.lastError());
  // Longer than the first back-off of 500 ms, so an old loop still alive would have tried a.thread
  // again.
  clock.advance(2s);
  ASSERT_TRUE(pumpUntil([&] { return source.document() != nullptr; }));
  EXPECT_EQ(opensOf("a.thread"), 1u);  // the waiting loop did not try again
  EXPECT_EQ(room.sync().openPaths(), std::vector<std::string>{"b.thread"});

  // From an open document to another: the old one is released.
  const auto bStream = sync.opensOf("b.thread").back();
  source.open("c.thread", room);
  ASSERT_TRUE(pumpUntil([&] { return source.document() != nullptr; }));
  // The list of exactly one path shows both that the new document is open and that the old one was
  // let go.
  EXPECT_TRUE(pumpUntil([&] { return room.sync().openPaths() == std::vector<std::string>{"c.thread"}; }));
  EXPECT_TRUE(pumpUntil([&] { return bStream->inputClosed; }));
  source.end();
  EXPECT_TRUE(pumpUntil([&] { return room.sync().openPaths().empty(); }));
}

TEST_F(ThreadDocumentSource, AnOpenThatArrivesAfterTheEndIsClosedAtOnce) {
  auto& room = startClient();
  testing::TestSyncToolkit::OpenStream* held = nullptr;
  // Returning true without sending anything leaves the open unanswered until the test answers it
  // by hand.
  sync.setOnStart([&](testing::TestSyncToolkit::OpenStream& stream) {
    held = &stream;
    return true;
  });
  {
    // The inner scope destroys the source while its open is still under way; no end() is called.
    ChatThreadDocumentSource source([this] { ++changes; });
    source.open("a.thread", room);
    ASSERT_TRUE(pumpUntil([&] { return held != nullptr; }));
    // Opening may already have reported changes, so the count restarts here. From now on neither
    // the destruction nor the late answer may call back.
    changes = 0;
  }
  // The source is gone by now, so whatever handles this answer has to close the stream without
  // touching it.
  sync.answer(*held);
  EXPECT_TRUE(pumpUntil([&] { return held->inputClosed; }));
  EXPECT_TRUE(room.sync().openPaths().empty());
  EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace tandrel::chat
