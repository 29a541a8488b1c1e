// The chat thread screen against the test room server with the scripted
// agent standing in the room: the loading, reconnecting and pending
// screens, turns in both protocols (agent messages, and the older "chat"
// written into the document first), the queued block and Escape, the
// typing throttle, attachments that are not ready, an agent that never
// comes online, the members it writes, the controller it owns, and threads
// whose reply a second room client writes into the document through the
// application's yjs runtime (a short one, and one long enough to span many
// updates of tens of kilobytes).

#include "components/chat/thread/chat_thread.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/chat/thread/chat_thread_empty_state_content.h"
#include "components/chat/thread/chat_thread_queued_block.h"
#include "components/chat/thread/chat_thread_usage_footer.h"
#include "conversation/attachments/file_upload.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/threads/chat_thread_display_mode.h"
#include "conversation/threads/chat_thread_document_source.h"
#include "conversation/threads/chat_thread_view_state.h"
#include "session/documents/runtime_test_support.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;

constexpr const char* kPath = "t.thread";

// Fixture for the thread screen. A test calls startRoom(), usually opens a document, then builds
// the view with make(params()) and waits for resolved(). It checks the view's snapshot, feed and
// composer on one side and the messages the agent received on the other.
class ThreadView : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    window.resize(1000, 700);
    window.setLayout(new QVBoxLayout());
    window.show();
  }
  void TearDown() override {
    // A test that deletes the view itself must set the pointer to null, or it would be deleted
    // twice here.
    delete view;
    async::drainMicrotasks();
  }

  RoomClient& startRoom() {
    auto& room = startClient();
    room.messaging().enable();
    // EXPECT is used because ASSERT returns without a value and so cannot be used in a function
    // that returns a reference. Both waits matter: tests send to the agent or take the first
    // remote participant right away.
    EXPECT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    EXPECT_TRUE(pumpUntil([&] { return !room.messaging().remoteParticipants().empty(); }));
    return room;
  }

  ChatThreadParams params() {
    ChatThreadParams p;
    p.path = kPath;
    // Null until startRoom() has run, so that call has to come first. No controller is set, so the
    // view makes its own unless a test supplies one.
    p.room = client.get();
    p.agentName = "Agent";
    p.includeLocalParticipant = true;
    p.showUsageFooter = true;
    return p;
  }

  ChatThread& make(ChatThreadParams p) {
    view = new ChatThread(std::move(p), &window);
    window.layout()->addWidget(view);
    view->show();
    return *view;
  }

  bool resolved() {
    return pumpUntil([&] { return view->screen() == ChatThread::Screen::resolved; });
  }
  [[nodiscard]] QString reason() const {
    // An empty string means that the composer gives no reason against sending.
    return view->composer()->parameters().sendDisabledReason.value_or(QString());
  }
  void type(const QString& text) {
    // Replaces the whole text through the controller, not by key events. The microtasks are
    // drained so that the composer's parameters reflect the new text before a test reads them.
    view->controller().composerText().setText(text);
    async::drainMicrotasks();
  }
  void pressEnter() {
    tandrel::testing::pressKey(view->composer()->field(), Qt::Key_Return);
    async::drainMicrotasks();
  }
  // Hands the text over and waits until the composer is ready again.
  void sendText(const QString& text) {
    // Not suited to a send that has to stay open: a test whose message waits for an absent agent
    // calls type() and pressEnter() itself, because the wait below would not end.
    type(text);
    pressEnter();
    EXPECT_TRUE(pumpUntil([&] { return !view->composer()->isSending(); }));
  }
  // The agent messages of one type the agent received.
  [[nodiscard]] std::vector<Json> agentMessages(const std::string& type) const {
    std::vector<Json> out;
    // Agent messages share one outer type, so the inner "type" is compared. The result keeps the
    // order of arrival, and a message without a type counts as an empty string.
    for (const auto& sent : agent.receivedOf("agent-message")) {
      if (sent.message.value("type", "") == type) out.push_back(sent.message);
    }
    return out;
  }

  testing::ScriptedRoomAgent agent{messaging};
  QWidget window;
  ChatThread* view = nullptr;
};

TEST_F(ThreadView, LoadingThenReconnectingWhileOpensFailThenTheThread) {
  auto& room = startRoom();
  // The hook refuses the first two opens. Returning true means it dealt with the stream itself;
  // returning false lets the third open go through as usual.
  int refusals = 2;
  sync.setOnStart([&](testing::TestSyncToolkit::OpenStream& stream) {
    if (refusals == 0) return false;
    --refusals;
    stream.call->sendChunk(ErrorContent("denied"));
    return true;
  });
  make(params());
  // Read before events are pumped, so this is the state right after construction: loading, with no
  // error shown yet.
  EXPECT_EQ(view->screen(), ChatThread::Screen::connecting);
  EXPECT_EQ(reason(), "Thread is loading.");
  EXPECT_FALSE(view->composer()->parameters().canSend);
  EXPECT_FALSE(view->unableLabel()->isVisible());

  // The first retry waits 500 ms. After it the screen has seen a failure, so the reason changes
  // from loading to reconnecting and the error label appears.
  EXPECT_EQ(runNextWait(), std::optional<async::Duration>(500ms));
  async::drainMicrotasks();
  EXPECT_EQ(reason(), "Thread is reconnecting.");
  EXPECT_TRUE(view->unableLabel()->isVisible());
  EXPECT_EQ(view->unableLabel()->text(), "Unable to load thread");
  // The wait doubles from 500 ms to 1 s. By then both refusals are used up, so the next open
  // succeeds.
  EXPECT_EQ(runNextWait(), std::optional<async::Duration>(1s));

  ASSERT_TRUE(resolved());
  EXPECT_FALSE(view->lastError());
  EXPECT_TRUE(view->composer()->parameters().canSend);
  EXPECT_TRUE(view->feed()->isVisible());
  EXPECT_FALSE(view->unableLabel()->isVisible());
  // The two failed opens left no extra hold behind: a single reference remains, the view's.
  EXPECT_EQ(room.sync().referenceCount(kPath), 1);

  // The view it made is its own: the controller goes with it, and so does
  // its hold on the document.
  EXPECT_TRUE(view->ownsController());
  delete view;
  view = nullptr;
  // Closing the document is not finished when the destructor returns, so the empty list has to be
  // waited for.
  EXPECT_TRUE(pumpUntil([&] { return room.sync().openPaths().empty(); }));
}

TEST_F(ThreadView, ATurnSentBeforeTheDocumentOpensShowsAsAPendingRow) {
  startRoom();
  std::shared_ptr<testing::TestSyncToolkit::OpenStream> held;
  // Claims the open without answering it, which keeps the document loading until the test sends
  // something on the held stream.
  sync.setOnStart([&](testing::TestSyncToolkit::OpenStream&) { return true; });
  // Declared in the test body, so the view, which points to it, has to be deleted before the body
  // ends.
  ChatThreadController controller(client.get());
  auto p = params();
  p.controller = &controller;
  make(std::move(p));
  ASSERT_TRUE(sync.waitForStarts(1));
  held = sync.lastOpen();

  PendingAgentMessage first;
  first.id = "first";
  first.type = "tandrel.agent.turn.start";
  // The path must be that of the shown thread, since this message is to appear in its feed.
  first.path = kPath;
  first.text = "Start a thread about the counters";
  controller.markPendingAgentMessage(first);
  async::drainMicrotasks();
  // One pending message is enough to replace the connecting screen with the feed, although there
  // is no document yet.
  EXPECT_EQ(view->screen(), ChatThread::Screen::pending);
  EXPECT_EQ(reason(), "Thread is loading.");
  EXPECT_TRUE(view->feed()->isVisible());
  ASSERT_FALSE(view->feed()->rows().empty());
  EXPECT_EQ(view->feed()->rows().front().key, pendingThreadMessageKey(first));
  // No cancel is offered here: the turn is merely pending.
  EXPECT_FALSE(view->feed()->params().onCancel);

  // The failure outweighs the pending row: the screen goes back from pending to connecting and
  // shows the error.
  held->call->sendChunk(ErrorContent("denied"));
  ASSERT_TRUE(pumpUntil([&] { return view->lastError() != nullptr; }));
  async::drainMicrotasks();
  EXPECT_EQ(view->screen(), ChatThread::Screen::connecting);
  EXPECT_TRUE(view->unableLabel()->isVisible());
  EXPECT_EQ(reason(), "Thread is reconnecting.");

  // A given controller outlives the view.
  delete view;
  view = nullptr;
  EXPECT_FALSE(controller.isDisposed());
}

TEST_F(ThreadView, TurnsQueueWhileTheAgentWorksAndEscapeInterrupts) {
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  std::string runningTurn;
  // Turns whose text contains "wait" go to this handler, which notes the id and does not finish
  // the turn. "hello there" does not match and is answered at once.
  agent.agent().onTurnText("wait", [&](const std::string&, const std::string& turnId, const std::string&) {
    runningTurn = turnId;
  });
  make(params());
  ASSERT_TRUE(resolved());
  // Whether the agent takes agent messages is learned after the thread resolves, so sending
  // earlier could take another route than the one tested here.
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->supportsAgentMessages; }));

  // A turn that the agent answers at once, with usage.
  sendText("hello there");
  ASSERT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.turn.start").size() == 1; }));
  const auto start = agentMessages("tandrel.agent.turn.start")[0];
  // The thread is identified by its document path.
  EXPECT_EQ(start["thread_id"], kPath);
  EXPECT_EQ(start["content"][0]["text"], "hello there");
  EXPECT_TRUE(start.contains("mcp") == false);
  EXPECT_TRUE(view->controller().composerText().text().isEmpty());
  // The agent's answer carries usage, which the footer turns into a line starting with "context ".
  ASSERT_TRUE(pumpUntil([&] { return view->usageFooter()->text().startsWith("context "); }));
  EXPECT_FALSE(view->usageFooter()->tooltipText().isEmpty());

  // A turn that keeps running; the agent reports it as steerable.
  sendText("wait for it");
  ASSERT_TRUE(pumpUntil([&] { return !runningTurn.empty(); }));
  // The status must name the running turn: its mode and turn_id are what let the next message
  // steer that turn and let Escape interrupt it.
  agent.agent().reply({{"type", "tandrel.agent.thread.status"},
                       {"thread_id", kPath},
                       {"status", "Working on it"},
                       {"mode", "steerable"},
                       {"turn_id", runningTurn}});
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->statusMode == std::optional<std::string>("steerable"); }));
  EXPECT_EQ(view->snapshot()->turnId, runningTurn);

  // Another message now steers the running turn and waits in the queue.
  agent.answering = false;
  type("and the lines counter too");
  pressEnter();
  // The same gesture as before now produces a steer and not a second start. The agent no longer
  // answers, so the message stays in the queue long enough to be seen.
  ASSERT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.turn.steer").size() == 1; }));
  EXPECT_FALSE(agentMessages("tandrel.agent.turn.steer")[0].contains("client_toolkits"));
  ASSERT_TRUE(pumpUntil([&] { return view->queuedBlock()->isVisible(); }));
  ASSERT_EQ(view->queuedBlock()->lines().size(), 1);
  // Compared by its ending, so that the line may have something in front of the message text.
  EXPECT_TRUE(view->queuedBlock()->lines()[0].endsWith("and the lines counter too"));
  EXPECT_TRUE(view->queuedBlock()->showsInterruptHint());
  ASSERT_TRUE(view->composer()->parameters().onInterrupt);

  tandrel::testing::pressKey(view->composer()->field(), Qt::Key_Escape);
  ASSERT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.turn.interrupt").size() == 1; }));
  // The interrupt names the running turn, not the message waiting in the queue.
  EXPECT_EQ(agentMessages("tandrel.agent.turn.interrupt")[0]["turn_id"], runningTurn);

  // Control+L clears the thread.
  tandrel::testing::pressKey(view->composer()->field(), Qt::Key_L, Qt::ControlModifier);
  EXPECT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.thread.clear").size() == 1; }));
}

TEST_F(ThreadView, WithAPendingTurnStartSendingWaitsForItToStart) {
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  // Without an answer the start stays unconfirmed, which is the state that blocks the next send.
  agent.answering = false;
  make(params());
  ASSERT_TRUE(resolved());
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->supportsAgentMessages; }));
  type("first");
  pressEnter();
  ASSERT_TRUE(pumpUntil([&] { return agentMessages("tandrel.agent.turn.start").size() == 1; }));
  ASSERT_TRUE(pumpUntil([&] { return !view->composer()->parameters().canSend; }));
  EXPECT_EQ(reason(), "Wait for the previous message to start before sending another one.");
  type("second");
  pressEnter();
  // Gives a second start time to reach the agent before the count is checked.
  roundTrip();
  EXPECT_EQ(agentMessages("tandrel.agent.turn.start").size(), 1u);
  // A blocked Enter keeps the text in the composer, so the user loses nothing.
  EXPECT_EQ(view->controller().composerText().text(), "second");
}

TEST_F(ThreadView, TheOlderChatIsWrittenIntoTheDocumentFirstWithoutAnAgent) {
  testing::ScriptedRoomAgent::Options options;
  options.id = "agent-2";
  options.name = "Helper";
  // These attributes announce an agent that does not take agent messages, so the screen falls back
  // to the "chat" message.
  options.attributes = Json{{"supports_agent_messages", false}, {"supports_mcp", false}};
  testing::ScriptedRoomAgent older(messaging, options);
  auto& room = startRoom();
  // Only the agent of the older protocol stays in the room.
  agent.leave(connection(0));
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().size() == 1; }));
  auto document = openThread(kPath, {"Ann", "Helper"});
  auto p = params();
  // Without a name the screen is not tied to "Agent", which has left the room.
  p.agentName.reset();
  make(std::move(p));
  ASSERT_TRUE(resolved());
  type("plain old chat");
  pressEnter();
  ASSERT_TRUE(pumpUntil([&] { return !older.receivedOf("chat").empty(); }));
  EXPECT_EQ(older.receivedOf("chat")[0].message["text"], "plain old chat");
  EXPECT_EQ(older.receivedOf("chat")[0].message["path"], kPath);
  // Read without another wait after the agent got the chat: the message must be in the document by
  // then. This is what shows that the write came before the send.
  const auto messages = messagesOf(*document);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0]->getAttribute("text")->get<std::string>(), "plain old chat");
  EXPECT_EQ(messages[0]->getAttribute("role")->get<std::string>(), "user");
}

TEST_F(ThreadView, TypingIsAnnouncedOncePerSecondToTheOtherOnlineMembers) {
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent", "Bob"});
  make(params());
  ASSERT_TRUE(resolved());
  // Ten keystrokes a second for two seconds, and a caret move.
  QString text;
  // The fake clock stands at 0 ms for the first keystroke and at 1900 ms for the twentieth. With
  // one notice per second, those at 0 ms and 1000 ms are announced, which makes two.
  for (int i = 0; i < 20; ++i) {
    text += QChar('a' + i);
    type(text);
    clock.advance(100ms);
  }
  // The clock is now at 2000 ms, so the throttle would let another notice through; the count stays
  // at two because moving the caret is not typing.
  view->controller().composerText().setSelection({1, 1});
  roundTrip();
  EXPECT_TRUE(pumpUntil([&] { return agent.receivedOf("typing").size() == 2; }));
  // A second round trip gives a third notice time to arrive before the exact count is compared.
  roundTrip();
  EXPECT_EQ(agent.receivedOf("typing").size(), 2u);
  EXPECT_EQ(agent.receivedOf("typing")[0].message, (Json{{"path", kPath}}));
}

TEST_F(ThreadView, AttachmentsStillUploadingOrFailedAreNeverSent) {
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  make(params());
  ASSERT_TRUE(resolved());
  // Nothing is added to this stream, so the upload stays unfinished until the test makes it fail.
  async::StreamController<QByteArray> uploading;
  auto attachment = waitFor(view->controller().uploadFile("notes.txt", uploading.stream(), 10));
  type("see the notes");
  async::drainMicrotasks();
  EXPECT_FALSE(view->composer()->parameters().canSend);
  EXPECT_EQ(reason(), "Wait for the attachments to finish uploading before sending.");
  // Enter has to be refused just as the send button is, and the text has to stay.
  pressEnter();
  roundTrip();
  EXPECT_TRUE(agentMessages("tandrel.agent.turn.start").empty());
  EXPECT_EQ(view->controller().composerText().text(), "see the notes");

  // A failed upload still blocks sending, but the reason changes: waiting no longer helps, the
  // attachment has to be removed.
  uploading.addError(std::make_exception_ptr(Error("disk gone")));
  ASSERT_TRUE(pumpUntil([&] { return attachment->status() == UploadStatus::failed; }));
  async::drainMicrotasks();
  EXPECT_EQ(reason(), "Remove the attachment that failed to upload before sending.");
  // The upload's own futures fail along with it. Ignoring them keeps these expected errors from
  // being reported as unhandled.
  if (auto* upload = dynamic_cast<TandrelFileUpload*>(attachment.get())) {
    upload->done().ignore();
    upload->downloadUrl().ignore();
  }
  // Removing the failed attachment is enough to make sending possible again.
  view->controller().removeFileUpload(attachment);
  async::drainMicrotasks();
  EXPECT_TRUE(view->composer()->parameters().canSend);
}

TEST_F(ThreadView, MembersAreWrittenOnlyWhenMissing) {
  auto& room = startRoom();
  auto document = openThread(kPath, {"Ann"});
  // Opened with the schema alone and not through openThread, so its root stays empty.
  auto bare = waitFor(client->sync().open("bare.thread", testing::threadTestSchema()));
  auto p = params();
  p.participants = std::vector<ParticipantPtr>{room.messaging().remoteParticipants().front()};
  make(p);
  ASSERT_TRUE(resolved());
  const auto names = [&] { return view->controller().getParticipantNames(*document); };
  // The one missing name is appended and "Ann" is not repeated, although the local participant is
  // included in the parameters.
  EXPECT_EQ(names(), (std::vector<std::string>{"Ann", "Agent"}));
  // Rebuilds write nothing more.
  const auto children = document->root()->getElementsByTagName("members").front()->children().size();
  view->setParams(p);
  async::drainMicrotasks();
  // Counts the elements rather than the names, so a duplicate entry would be noticed too.
  EXPECT_EQ(document->root()->getElementsByTagName("members").front()->children().size(), children);

  // A document without "members" is never written.
  p.path = "bare.thread";
  view->setParams(p);
  // Both sides get the same document object for one path, so comparing pointers tells when the
  // view has switched over.
  ASSERT_TRUE(pumpUntil([&] { return view->document() == bare; }));
  EXPECT_TRUE(bare->root()->children().empty());
}

// The application's document runtime (yjs) in both room clients: the
// screen's, and the agent's own, which writes the user's turn and a reply
// growing a piece at a time (with a code block) and a tool event into the
// thread document.
TEST_F(ThreadView, AReplyWrittenIntoTheDocumentByTheAgentsOwnClientStreamsIntoTheFeed) {
  // Installed before either client opens a document and declared first, so it is destroyed after
  // the second client.
  testing::InstalledRuntime yjs;
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  RoomClient agentRoom(factoryFor({server.url()}));
  waitFor(agentRoom.start());
  auto agentDocument = waitFor(agentRoom.sync().open(kPath));
  // The handler below takes the first "messages" element, which is undefined on an empty list, so
  // the second client must have received the document's structure first.
  ASSERT_TRUE(pumpUntil([&] { return !agentDocument->root()->getElementsByTagName("messages").empty(); }));

  // The code fence opens in the second piece and closes in the third, so the feed can be given a
  // half-finished code block on the way.
  const std::vector<std::string> pieces = {"Here is the fix:\n\n", "```cpp\nint cell = widest();\n", "```\n\nDone."};
  agent.agent().onTurnText("fix", [&](const std::string& threadId, const std::string& turnId, const std::string& text) {
    const auto starts = agent.agent().receivedOf("tandrel.agent.turn.start");
    // The user's turn is written under the id the screen sent, so that it can be matched with the
    // pending row and take its place.
    const auto messageId = starts.back().value("message_id", "");
    auto list = agentDocument->root()->getElementsByTagName("messages").front();
    list->createChildElement("message", Json{{"id", messageId},
                                             {"text", text},
                                             {"author_name", "Ann"},
                                             {"role", "user"},
                                             {"created_at", "2026-01-01T00:00:00Z"}});
    list->createChildElement("event", Json{{"kind", "tool"},
                                           {"name", "read_file"},
                                           {"state", "completed"},
                                           {"item_id", "tool-1"},
                                           {"headline", "Read counters.cpp"}});
    // The reply starts empty. Each piece then sets the whole text so far, so the attribute is
    // replaced and not appended to.
    auto reply = list->createChildElement("message", Json{{"id", "reply-1"},
                                                          {"text", ""},
                                                          {"author_name", "Agent"},
                                                          {"role", "agent"},
                                                          {"created_at", "2026-01-01T00:00:01Z"}});
    std::string grown;
    for (const auto& piece : pieces) {
      grown += piece;
      reply->setAttribute("text", grown);
    }
    // The turn ends after the last write, so the full text is in the agent's document before the
    // finish is announced.
    agent.agent().finishTurn(threadId, turnId);
  });
  make(params());
  ASSERT_TRUE(resolved());
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->supportsAgentMessages; }));
  type("fix the counters");
  pressEnter();

  std::string full;
  for (const auto& piece : pieces) full += piece;
  // Reduces the feed to comparable strings: a pending row becomes "pending", an entry gives its
  // text or, without one, its tag name, and other kinds of row are skipped. The tool event
  // therefore reads "event".
  const auto shownTexts = [&] {
    std::vector<std::string> texts;
    for (const auto& row : view->feed()->rows()) {
      if (row.kind == ThreadFeedRow::Kind::pending) texts.push_back("pending");
      if (row.kind != ThreadFeedRow::Kind::entry) continue;
      const auto* text = row.element->getAttribute("text");
      texts.push_back(text && text->is_string() ? text->get<std::string>() : row.element->tagName());
    }
    return texts;
  };
  // Newest first: the reply and the user's turn, no pending row; the
  // completed tool call once the feed's menu asks for them.
  ASSERT_TRUE(pumpUntil([&] { return shownTexts() == std::vector<std::string>{full, "fix the counters"}; }))
      << ::testing::PrintToString(shownTexts());
  // Calls the callback behind the menu entry directly, without opening the menu.
  view->feed()->params().onShowCompletedToolCallsChanged(true);
  ASSERT_TRUE(pumpUntil([&] {
    return shownTexts() == std::vector<std::string>{full, "event", "fix the counters"};
  })) << ::testing::PrintToString(shownTexts());
  // One user turn and one reply: the screen must not have written the user's message a second
  // time. The tool event is not a message and does not count.
  EXPECT_EQ(messagesOf(*document).size(), 2u);
  waitFor(agentRoom.sync().close(kPath));
}

TEST_F(ThreadView, ALongReplyOfEveryCharacterWidthStreamsThroughYjsIntoTheFeed) {
  // 20 000 characters of one to four bytes, written 2 000 at a time by the
  // agent's own client: every update carries the whole text so far, far
  // beyond the 100 bytes that once stopped the runtime reading them.
  testing::InstalledRuntime yjs;
  startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  RoomClient agentRoom(factoryFor({server.url()}));
  waitFor(agentRoom.start());
  auto agentDocument = waitFor(agentRoom.sync().open(kPath));
  ASSERT_TRUE(pumpUntil([&] { return !agentDocument->root()->getElementsByTagName("messages").empty(); }));

  // The five entries take 1, 2, 3, 4 and 1 bytes, 11 in all. 20 000 characters are 4000 rounds of
  // them, so the full text is 44 000 bytes long.
  static const char* const characters[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", " "};
  std::string full;
  for (int i = 0; i < 20000; ++i) full += characters[i % 5];
  agent.agent().onTurnText("write", [&](const std::string& threadId, const std::string& turnId, const std::string&) {
    auto list = agentDocument->root()->getElementsByTagName("messages").front();
    auto reply = list->createChildElement("message", Json{{"id", "reply-1"},
                                                          {"text", ""},
                                                          {"author_name", "Agent"},
                                                          {"role", "agent"},
                                                          {"created_at", "2026-01-01T00:00:01Z"}});
    std::string grown;
    for (int i = 0; i < 20000; ++i) {
      grown += characters[i % 5];
      // Writes after characters 2000, 4000 and so on up to 20 000: ten updates, from 4400 to 44
      // 000 bytes. The last one falls on the final character, so nothing is left unwritten, and
      // text is added by whole characters, so no update ends inside one.
      if ((i + 1) % 2000 == 0) reply->setAttribute("text", grown);
    }
    agent.agent().finishTurn(threadId, turnId);
  });
  make(params());
  ASSERT_TRUE(resolved());
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->supportsAgentMessages; }));
  type("write a long story");
  pressEnter();

  // Finds the reply by its role, because the feed also holds the user's row. The result is empty
  // until the reply appears.
  const auto replyText = [&]() -> std::string {
    for (const auto& row : view->feed()->rows()) {
      if (row.kind != ThreadFeedRow::Kind::entry) continue;
      const auto* text = row.element->getAttribute("text");
      const auto* role = row.element->getAttribute("role");
      if (text && text->is_string() && role && *role == "agent") return text->get<std::string>();
    }
    return {};
  };
  // Describes the feed and the document for the failure message: the kind, tag, role and text size
  // in bytes of each row. The streamed expression is evaluated only when the assertion fails.
  const auto rowsSeen = [&] {
    std::string out;
    for (const auto& row : view->feed()->rows()) {
      out += std::to_string(int(row.kind));
      if (row.element) {
        const auto* text = row.element->getAttribute("text");
        const auto* role = row.element->getAttribute("role");
        out += " " + row.element->tagName() + " " + (role ? role->dump() : "-") + " " +
               std::to_string(text && text->is_string() ? text->get<std::string>().size() : 0);
      }
      out += "; ";
    }
    return out + " document: " + std::to_string(messagesOf(*document).size()) + " " +
           std::to_string(messagesOf(*document).empty() ? 0 : messagesOf(*document).back()->getAttribute("text")->get<std::string>().size());
  };
  // Each step is drawn as markdown, which takes a while in a sanitized build.
  ASSERT_TRUE(pumpUntil([&] { return replyText().size() == full.size(); }, 60s)) << rowsSeen();
  // The wait compared sizes, which is cheap to repeat; the contents are compared once here, so
  // that damaged characters of the right total length are caught too.
  EXPECT_EQ(replyText(), full);
  // The screen's own copy of the document must hold the same text, which separates a fault in the
  // synchronisation from one in the feed.
  EXPECT_EQ(messagesOf(*document).back()->getAttribute("text")->get<std::string>(), full);
  waitFor(agentRoom.sync().close(kPath));
}

TEST_F(ThreadView, AnAgentThatNeverComesOnlineCanBeWaitedForOrGivenUp) {
  auto& room = startRoom();
  auto document = openThread(kPath, {"Ann", "Agent"});
  make(params());
  ASSERT_TRUE(resolved());
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->supportsAgentMessages; }));
  // One answered turn: the room's status store knows the thread speaks
  // agent messages after its agent has gone.
  sendText("hello");
  // Usage arrives with the answer, so its presence shows that the turn was really answered before
  // the agent leaves.
  ASSERT_TRUE(pumpUntil([&] { return view->snapshot()->usage.has_value(); }));
  agent.leave(connection(0));
  ASSERT_TRUE(pumpUntil([&] { return room.messaging().remoteParticipants().empty(); }));
  type("are you there?");
  pressEnter();
  // The send is held back while the agent is away, and the composer offers a way to give it up.
  ASSERT_TRUE(pumpUntil([&] { return bool(view->composer()->parameters().onCancelPendingSend); }));
  EXPECT_EQ(view->composer()->parameters().pendingSendTooltip, "Waiting for Agent to come online.");
  view->composer()->parameters().onCancelPendingSend();
  // Cancelling ends the sending state without a message going out, and the text is still there to
  // be sent later.
  ASSERT_TRUE(pumpUntil([&] { return !view->composer()->isSending(); }));
  EXPECT_EQ(view->controller().composerText().text(), "are you there?");
  async::drainMicrotasks();
  // The callback exists only as long as a send is waiting.
  EXPECT_FALSE(view->composer()->parameters().onCancelPendingSend);
}

TEST(ChatThreadEmptyState, TheNoTranscriptTitleIsAScaledHeading) {
  ChatThreadEmptyStateContent content(noTranscriptEmptyState());
  EXPECT_EQ(content.title()->text(), "No transcript available");
  // The product is 17.28, and a pixel size is a whole number, so it becomes 17.
  EXPECT_EQ(content.title()->font().pixelSize(), 17);  // 24 x 0.72
  EXPECT_EQ(content.subtitle(), nullptr);
  EXPECT_EQ(content.maximumWidth(), ChatThreadEmptyStateContent::kMaxWidth);
  // Title, optional second line and title scale. Giving the second line is what makes the subtitle
  // label exist.
  ChatThreadEmptyStateContent withLine({"Nothing yet", QStringLiteral("Say hello"), 1.0});
  ASSERT_NE(withLine.subtitle(), nullptr);
  EXPECT_EQ(withLine.subtitle()->text(), "Say hello");
  // The text form includes the name of the enumeration, not just that of the value.
  EXPECT_EQ(toString(ChatThreadDisplayMode::multiThreadComposer), "ChatThreadDisplayMode.multiThreadComposer");
}

}  // namespace
}  // namespace tandrel::chat
