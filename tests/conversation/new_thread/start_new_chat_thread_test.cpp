/*
 * Checks how a chat thread is started in a room: the named agent is looked up and sent the first
 * message, and the path in its answer becomes the value of the returned future. A scripted agent
 * plays the other side, while the fixture's storage decides whether the thread's document exists,
 * which the start waits for too. Time comes from a fake clock, so the 30 second and 5 second
 * limits run in virtual time. Every test first brings the client online through start(), and an
 * agent's handler has to be registered before the start that it answers.
 */
#include "conversation/new_thread/start_new_chat_thread.h"

#include "conversation/new_thread/chat_file_prompt_action.h"

#include "conversation/chat_room_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace tandrel::testing {
namespace {

using namespace std::chrono_literals;

class StartNewChatThreadTest : public ChatRoomFixture {
protected:
  RoomClient& start() {
    auto& room = startClient();
    room.messaging().enable();
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    return room;
  }

  // Moves the fake clock on in 50 ms steps, each after a round trip through
  // the room (so that what the last step set off has arrived), until
  // `future` is done or `limit` of virtual time has passed; the virtual time
  // it took.
  template <class T>
  async::Duration runUntilDone(const async::Future<T>& future, async::Duration limit = 60s) {
    // Measured from the call, not from the start of the future, so time that passed earlier is not
    // part of the result.
    const auto begin = clock.now();
    auto elapsed = [&] { return async::Duration(clock.now().micros() - begin.micros()); };
    while (true) {
      roundTrip();
      // Reaching the limit returns just like success does, so callers check isDone() or the error
      // themselves. The check comes after the round trip and before the next step, so an answer
      // already on its way costs no virtual time.
      if (future.isDone() || elapsed() >= limit) return elapsed();
      clock.advance(50ms);
    }
  }

  // The agent's threads get documents in storage as soon as they start.
  void storeThreadDocuments() {
    agent.agent().on("tandrel.agent.thread.start", [this](const Json& message) {
      // The file is stored before the reply goes out, so the document is already there when the
      // start begins to look for it.
      storage.files["thread-1"] = StoredFile{};
      // The thread id is padded on purpose: the tests expect "thread-1", so the start has to trim
      // it before using it as a path.
      agent.agent().reply(Json{{"type", "tandrel.agent.thread.started"},
                               {"source_message_id", message["message_id"]},
                               {"thread_id", " thread-1 "}});
    });
  }

  ScriptedRoomAgent agent{messaging};
};

TEST_F(StartNewChatThreadTest, AnAgentInTheRoomGetsTheStartAndItsThreadPathComesBack) {
  auto& room = start();
  storeThreadDocuments();
  roundTrip();
  // The agent's name is padded as well and still has to match the participant named "Agent".
  auto started = chat::startNewChatThread("  Agent ", "Summarise docs/a.pdf", room);
  EXPECT_EQ(waitFor(started), "thread-1");

  const auto sends = agent.receivedOf("agent-message");
  // An ASSERT, because front() on an empty list would be undefined.
  ASSERT_EQ(sends.size(), 1u);
  const auto& body = sends.front().message;
  EXPECT_EQ(body["type"], "tandrel.agent.thread.start");
  EXPECT_EQ(body["sender_name"], "Ann");
  EXPECT_EQ(body["content"], Json::parse(R"([{"type":"text","text":"Summarise docs/a.pdf"}])"));
  // Options that the caller did not give must be absent from the message, not sent as null or as
  // empty values.
  for (const char* key : {"name", "model", "provider", "voice", "output_modalities", "toolkits"}) {
    EXPECT_FALSE(body.contains(key)) << key;
  }
  // A blank text sends an empty content list.
  auto blank = chat::startNewChatThread("Agent", "  ", room);
  EXPECT_EQ(waitFor(blank), "thread-1");
  EXPECT_EQ(agent.receivedOf("agent-message").back().message["content"], Json::array());
}

TEST_F(StartNewChatThreadTest, AFilePromptStartsWithItsRenderedPrompt) {
  auto& room = start();
  storeThreadDocuments();
  auto started = chat::startChatFilePromptThread(chat::ChatFilePromptAction("Agent", "Read", "Read {{file}} now"),
                                                 "docs/a.md", room);
  EXPECT_EQ(waitFor(started), "thread-1");
  // The action's template "Read {{file}} now" and the path "docs/a.md" give the text that is sent.
  EXPECT_EQ(agent.receivedOf("agent-message").front().message["content"][0]["text"], "Read docs/a.md now");
}

TEST_F(StartNewChatThreadTest, OnlyTheAnswerOfThisStartFromThatAgentCounts) {
  auto& room = start();
  ScriptedRoomAgent impostor(messaging, {.id = "user-9", .name = "Other", .role = "user"});
  impostor.join(connection(0));
  // Several answers arrive for one start and just the last one fits. Before it come the right
  // message id from another participant, another start's id, a blank thread id and a message of
  // unknown type. The last is wrapped in "payload", which has to be read too.
  agent.agent().on("tandrel.agent.thread.start", [&](const Json& message) {
    const auto id = message["message_id"];
    impostor.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", id}, {"thread_id", "evil"}},
                  &connection(0));
    agent.push(Json{{"type", "tandrel.agent.thread.started"}, {"source_message_id", "other"}, {"thread_id", "t-2"}});
    agent.push(Json{{"payload", {{"type", "tandrel.agent.thread.started"}, {"source_message_id", id},
                                 {"thread_id", "  "}}}});
    agent.push(Json{{"type", "tandrel.agent.unknown"}});
    agent.push(Json{{"payload", {{"type", "tandrel.agent.thread.started"}, {"source_message_id", id},
                                 {"thread_id", "t-1"}}}});
  });
  // Just this document exists, so settling on "evil" or "t-2" could not end with the expected
  // path.
  storage.files["t-1"] = StoredFile{};
  auto started = chat::startNewChatThread("Agent", "hi", room);
  EXPECT_EQ(waitFor(started), "t-1");
}

TEST_F(StartNewChatThreadTest, FailuresAreTheRoomsErrorsWithTheirTexts) {
  auto& room = start();
  // No name.
  EXPECT_EQ(roomErrorOf(chat::startNewChatThread(" ", "hi", room)).message(), "Agent name is required.");

  // A rejection fails at once with the agent's reason.
  agent.agent().rejectStarts = true;
  auto rejected = chat::startNewChatThread("Agent", "hi", room);
  // Pumps without moving the clock, which shows that a rejection does not wait for a timeout.
  pumpUntil([&] { return rejected.isDone(); });
  ASSERT_TRUE(rejected.isDone());
  const auto reason = roomErrorOf(rejected);
  EXPECT_FALSE(reason.message().empty());
  EXPECT_FALSE(reason.retryable());
  // A start that has failed must not leave its timeout timer behind.
  EXPECT_EQ(clock.pendingTimers(), 0u);

  // Two agents of that name: none gets the start.
  agent.agent().rejectStarts = false;
  ScriptedRoomAgent twin(messaging, {.id = "agent-2", .name = "Agent"});
  twin.join(connection(0));
  roundTrip();
  // Counted after the twin's join has gone through, so that the comparison below covers the
  // refused start alone.
  const auto sendsBefore = messaging.sent().size();
  EXPECT_EQ(roomErrorOf(chat::startNewChatThread("Agent", "hi", room)).message(),
            "More than one agent is named \"Agent\", so the thread was not started.");
  EXPECT_EQ(messaging.sent().size(), sendsBefore);

  // A person who took the name is no agent: the real one is the only match.
  twin.leave(connection(0));
  ScriptedRoomAgent person(messaging, {.id = "user-3", .name = "Agent", .role = "user"});
  person.join(connection(0));
  storeThreadDocuments();
  // Lets the twin's leaving and the person's joining reach the client before the name is looked up
  // again.
  roundTrip();
  EXPECT_EQ(waitFor(chat::startNewChatThread("Agent", "hi", room)), "thread-1");
  EXPECT_TRUE(person.received().empty());
}

TEST_F(StartNewChatThreadTest, AnAgentThatNeverComesTimesOutAfterThirtySeconds) {
  // Emptied before the client starts, so that it comes online in a room without the agent.
  messaging.participants.clear();
  auto& room = start();
  auto started = chat::startNewChatThread("Agent", "hi", room);
  const auto took = runUntilDone(started);
  EXPECT_EQ(roomErrorOf(started).message(), "Timed out waiting for agent \"Agent\" to come online");
  EXPECT_GE(took, 30s);
  // The upper bound leaves room for one more 250 ms look at the participants after the 30 seconds
  // are over.
  EXPECT_LE(took, 30250ms);
}

TEST_F(StartNewChatThreadTest, AnAgentJoiningLateLeavesTheRestOfTheBudgetForTheStart) {
  messaging.participants.clear();
  auto& room = start();
  agent.agent().on("tandrel.agent.thread.start", [](const Json&) {});  // never answers
  auto started = chat::startNewChatThread("Agent", "hi", room);
  // Uses up 20 of the 30 seconds while the agent is still away; the limit is what ends this call.
  runUntilDone(started, 20s);
  EXPECT_FALSE(started.isDone());
  agent.join(connection(0));
  roundTrip();
  clock.advance(250ms);  // the next look finds it
  ASSERT_TRUE(pumpUntil([&] { return !agent.receivedOf("agent-message").empty(); }));
  // About ten seconds are left of the thirty.
  clock.advance(9250ms);
  roundTrip();
  EXPECT_FALSE(started.isDone());
  clock.advance(750ms);
  // The text differs from that of an agent that never came, so it tells which stage ran out of
  // time.
  EXPECT_EQ(roomErrorOf(started).message(), "Timed out waiting for thread to start.");
}

TEST_F(StartNewChatThreadTest, TheThreadDocumentIsAwaitedForFiveSecondsAtMost) {
  auto& room = start();
  agent.agent().on("tandrel.agent.thread.start", [this](const Json& message) {
    agent.agent().reply(Json{{"type", "tandrel.agent.thread.started"},
                             {"source_message_id", message["message_id"]},
                             {"thread_id", "threads/new.thread"}});
  });
  // Late: it shows up after about two seconds of polling.
  auto late = chat::startNewChatThread("Agent", "hi", room);
  // The agent has answered by now, but the path is held back because its document is missing.
  runUntilDone(late, 2s);
  EXPECT_FALSE(late.isDone());
  storage.files["threads/new.thread"] = StoredFile{};
  runUntilDone(late);
  EXPECT_EQ(waitFor(late), "threads/new.thread");

  // Never: after fifty checks the start fails instead of handing out a
  // path that leads nowhere.
  storage.files.clear();
  // The late start made checks of its own, so the count is taken as a difference.
  const auto checksBefore = host.callsOf("storage", "exists").size();
  auto never = chat::startNewChatThread("Agent", "hi", room);
  const auto took = runUntilDone(never);
  EXPECT_EQ(roomErrorOf(never).message(), "The thread \"threads/new.thread\" was not created in time.");
  EXPECT_EQ(host.callsOf("storage", "exists").size() - checksBefore, 50u);
  // Fifty checks in 5 to 5.1 seconds means one about every 100 ms.
  EXPECT_GE(took, 5s);
  EXPECT_LE(took, 5100ms);
}

}  // namespace
}  // namespace tandrel::testing
