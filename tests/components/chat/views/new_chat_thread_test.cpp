// The new-thread view against the test room server with the scripted agent
// standing in the room, used as a new user would: type, Enter, wait for the
// agent and cancel, type again, see the thread the host then selects, and go
// back with Control+N; a start that times out shows the alert; the voice
// callbacks follow the model; a view without room shows nothing below 72
// pixels.

#include "components/chat/thread/new_chat_thread.h"

#include "conversation/media/scripted_recorder_plugin.h"

#include "components/chat/composer/audio_recorder_box.h"
#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/chat_thread_input_frame.h"
#include "components/chat/composer/chat_voice_input.h"
#include "components/chat/composer/composer_send_slot.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/composer/file_drop_area.h"
#include "components/chat/feed/chat_thread_messages.h"
#include "components/ui/badge.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/dataset_thread_values.h"
#include "support/test_support.h"
#include "support/window_input.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QFile>
#include <QLabel>
#include <QMimeData>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using namespace std::chrono_literals;
using testing::pumpUntil;
using testing::waitFor;

// Drives one NewChatThread inside a real window, with a scripted agent on the other end of the
// room. The test class also plays the host: params() hands the view its callbacks,
// onThreadPathChanged stores the reported path in selected and gives it back through setParams,
// and only then does the view show that thread. Tests that need the room call startRoom first,
// then params and make, and after that act on the view and settle. What the host was told is read
// from reports, what the agent was sent from startsSent.
class NewThreadView : public testing::ChatRoomFixture {
protected:
  void SetUp() override {
    ChatRoomFixture::SetUp();
    window.resize(1000, 600);
    window.setLayout(new QVBoxLayout());
    window.show();
  }
  void TearDown() override {
    // The view goes here, while the objects its parameters point at still exist. Left to its
    // parent window, which is declared first and so destroyed last, it would outlive models and
    // the other members below. Deleting null is harmless, so a test may delete the view itself if
    // it also clears the pointer.
    delete view;
    async::drainMicrotasks();
  }

  // Has to run before params(), which copies the raw client and controller pointers as they are at
  // that moment.
  RoomClient& startRoom() {
    (void)startController();
    roundTrip();
    return *client;
  }

  // The host: selects what the view reports, builds a label per thread.
  NewChatThreadParams params() {
    NewChatThreadParams p;
    p.room = client.get();
    p.agentName = "Agent";
    p.controller = controller.get();
    p.modelController = &models;
    p.threadPath = selected;
    p.threadBuilder = [](const std::string& path) { return new QLabel(QString::fromStdString("thread " + path)); };
    // The path is stored before setParams because params() reads selected; the other way round the
    // view would get its old path back. The parameters are built afresh, so what a test changed on
    // its own copy, such as the messenger, is not carried over. It uses the view member, which
    // make() sets only once the constructor has returned.
    p.onThreadPathChanged = [this](const std::optional<std::string>& path) {
      reports.push_back("path " + path.value_or("none"));
      selected = path;
      view->setParams(params());
    };
    // Only logs, so that tests can check that this report comes before the path report and which
    // name it carries.
    p.onThreadResolved = [this](const std::optional<std::string>& path, const std::optional<std::string>& name) {
      reports.push_back("resolved " + path.value_or("none") + " " + name.value_or("none"));
    };
    return p;
  }

  NewChatThread& make(NewChatThreadParams p) {
    view = new NewChatThread(std::move(p), &window);
    window.layout()->addWidget(view);
    view->show();
    settle();
    return *view;
  }

  // Microtasks run once more after the Qt events, since handling those events can queue new ones.
  // This neither moves the clock nor waits for the room; roundTrip and pumpUntil are for that.
  void settle() {
    async::drainMicrotasks();
    QApplication::processEvents();
    async::drainMicrotasks();
  }

  // Types into the field without clearing it, so text adds to a draft already there: "Hello" and
  // later " there" are sent as "Hello there".
  void typeAndPressEnter(const QString& text) {
    auto* field = view->composer()->field();
    testing::type(field, text);
    testing::pressKey(field, Qt::Key_Return);
    settle();
  }

  // A drop target has to see the drag enter before the drop, so both are sent. The events only
  // point at the mime data on the stack, which is enough because sendEvent returns after the event
  // is handled.
  void dropFile(const QUrl& url) {
    QMimeData data;
    data.setUrls({url});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->dropArea(), &enter);
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view->dropArea(), &dropped);
    settle();
  }

  // Filters the messages the agent received down to thread starts. A message without a type reads
  // as an empty string and is left out.
  std::vector<Json> startsSent() {
    std::vector<Json> out;
    for (const auto& send : agent.receivedOf("agent-message")) {
      if (send.message.value("type", "") == "tandrel.agent.thread.start") out.push_back(send.message);
    }
    return out;
  }

  QWidget window;
  NewChatThread* view = nullptr;
  DatasetChatModelController models;
  testing::ScriptedRoomAgent agent{messaging};
  // Written by onThreadPathChanged and read by params(); it is empty while a new message is being
  // composed.
  std::optional<std::string> selected;
  // The host callbacks in the order they came, with "none" for an empty optional.
  std::vector<std::string> reports;
};

TEST_F(NewThreadView, TypeEnterCancelTypeAgainThenControlNBringsTheComposerBack) {
  // Cleared before the room starts, so the client finds no agent and the first Enter has to wait.
  messaging.participants.clear();
  startRoom();
  make(params());
  ASSERT_NE(view->composer(), nullptr);
  EXPECT_TRUE(view->composer()->parameters().canSend);
  EXPECT_FALSE(view->composer()->parameters().onCancelPendingSend);
  EXPECT_EQ(view->feed(), nullptr);

  // No agent yet: the composer waits with the hint and the cancel action.
  typeAndPressEnter("Hello");
  const auto& waiting = view->composer()->parameters();
  EXPECT_FALSE(waiting.canSend);
  EXPECT_EQ(waiting.sendDisabledReason, "Waiting for Agent to be ready.");
  EXPECT_EQ(waiting.pendingSendTooltip, "Waiting for Agent to be ready.");
  ASSERT_TRUE(waiting.onCancelPendingSend);
  EXPECT_EQ(view->composer()->sendSlot()->shown(), ComposerSendSlot::Shown::waiting);
  // The first message of a new thread is not drawn: the text stays in the
  // composer.
  ASSERT_NE(view->feed(), nullptr);
  EXPECT_TRUE(view->feed()->rows().empty());
  EXPECT_EQ(controller->text(), "Hello");

  // Calls the action directly instead of clicking the slot. The draft survives the cancel: the
  // text sent later still begins with "Hello".
  view->composer()->parameters().onCancelPendingSend();
  settle();
  EXPECT_TRUE(view->composer()->parameters().canSend);
  EXPECT_EQ(view->alert(), nullptr);
  EXPECT_EQ(view->feed(), nullptr);
  EXPECT_NE(view->composer()->sendSlot()->shown(), ComposerSendSlot::Shown::waiting);

  // The agent comes; Enter again starts the thread, which the host selects.
  agent.join(connection(0));
  // The join reaches the view through the room. Pressing Enter before the flow knows the agent
  // would only put the composer back into waiting.
  ASSERT_TRUE(pumpUntil([&] { return view->flow().agentParticipant() != nullptr; }));
  typeAndPressEnter(" there");
  ASSERT_TRUE(pumpUntil([&] { return view->threadView() != nullptr; }));
  settle();
  // Enter was pressed twice, but the cancelled send never went out, so there is one start with the
  // joined text.
  EXPECT_EQ(startsSent().size(), 1u);
  EXPECT_EQ(startsSent()[0]["content"], Json::parse(R"([{"type":"text","text":"Hello there"}])"));
  EXPECT_EQ(reports, (std::vector<std::string>{"resolved thread-1 none", "path thread-1"}));
  EXPECT_EQ(static_cast<QLabel*>(view->threadView())->text(), "thread thread-1");
  // The composer is hidden and not destroyed while a thread shows, and its draft is emptied once
  // the thread has started.
  EXPECT_FALSE(view->composer()->isVisible());
  EXPECT_EQ(controller->text(), "");

  // Control+N, wherever the focus is inside, goes back to a new message.
  testing::pressKey(view->threadView(), Qt::Key_N, Qt::ControlModifier);
  settle();
  // Going back makes the same pair of reports as a start, resolved first and path last, now both
  // without a value.
  EXPECT_EQ(reports.back(), "path none");
  EXPECT_EQ(reports[reports.size() - 2], "resolved none none");
  EXPECT_EQ(view->threadView(), nullptr);
  ASSERT_NE(view->composer(), nullptr);
  EXPECT_TRUE(view->composer()->isVisible());
}

TEST_F(NewThreadView, AStartWithoutAnswerShowsTheAlertAfterThirtySecondsAndKeepsTheDraft) {
  startRoom();
  // Replaces the agent's handler, so the start arrives and is recorded but gets no reply.
  agent.agent().on("tandrel.agent.thread.start", [](const Json&) {});  // never answers
  make(params());
  typeAndPressEnter("Anyone there?");
  ASSERT_TRUE(pumpUntil([&] { return startsSent().size() == 1; }));
  EXPECT_EQ(view->composer()->parameters().sendDisabledReason, "Wait for the message to be accepted.");
  // A file dropped meanwhile is ignored.
  QTemporaryDir dir;
  QFile file(dir.filePath("notes.txt"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("notes");
  file.close();
  dropFile(QUrl::fromLocalFile(file.fileName()));
  settle();
  EXPECT_TRUE(controller->attachmentUploads().empty());
  // 29 seconds must not be enough. The round trip and settle give an early alert the chance to
  // appear before its absence is checked; one more second makes the full 30.
  clock.advance(29s);
  roundTrip();
  settle();
  EXPECT_EQ(view->alert(), nullptr);
  clock.advance(1s);
  ASSERT_TRUE(pumpUntil([&] { return view->alert() != nullptr; }));
  settle();
  auto* alert = dynamic_cast<studio::InlineAlert*>(view->alert());
  ASSERT_NE(alert, nullptr);
  EXPECT_EQ(alert->title(), "Unable to start thread");
  EXPECT_EQ(alert->description(), "Timed out waiting for thread to start.");
  EXPECT_TRUE(alert->isVisible());
  EXPECT_TRUE(view->composer()->parameters().canSend);
  EXPECT_EQ(controller->text(), "Anyone there?");
  // A start that failed reports neither a thread nor a path to the host.
  EXPECT_TRUE(reports.empty());
  // Idle again: drops upload into the composer.
  dropFile(QUrl::fromLocalFile(file.fileName()));
  // Exactly one upload shows that the earlier drop of the same file was discarded and not merely
  // held back.
  EXPECT_TRUE(pumpUntil([&] { return controller->attachmentUploads().size() == 1; }));
}

TEST_F(NewThreadView, TheVoiceCallbacksFollowTheRoomAndTheModel) {
  startRoom();
  struct Case {
    const char* name;
    bool withRoom;
    const char* modalities;
    const char* turnDetection;
    const char* protocols;
    // The expected results. The last three are compared only when audio is true, so the "no room"
    // row's realtime value is never read.
    bool audio, realtime, realtimeStarted, webrtc;
  };
  const std::vector<Case> cases = {
      {"text model", true, R"(["text"])", "none", "[]", false, false, false, false},
      {"manual voice", true, R"(["text","audio"])", "none", "[]", true, false, false, false},
      {"realtime voice", true, R"(["audio"])", "automatic", R"(["websocket"])", true, true, true, false},
      {"webrtc voice", true, R"(["audio"])", "automatic", R"(["webrtc"])", true, true, true, true},
      {"no room", false, R"(["audio"])", "automatic", R"(["webrtc"])", false, true, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh view for each case, while models and the controller are shared by them all.
    delete view;
    view = nullptr;
    auto p = params();
    if (!c.withRoom) p.room = nullptr;
    make(std::move(p));
    roundTrip();
    const auto model = Json{{"name", "m"},
                            {"modalities", Json::parse(c.modalities)},
                            {"turn_detection", c.turnDetection},
                            {"realtime_protocols", Json::parse(c.protocols)}};
    // Applied after the view is built, so the view has to follow a change of model and cannot just
    // read it at construction.
    models.applyModelsResponse(
        arrowValueFromJson(Json{{"providers", {{{"name", "acme"}, {"models", Json::array({model})}}}}}));
    settle();
    const auto& composer = view->composer()->parameters();
    EXPECT_EQ(composer.audioInputEnabled, c.audio);
    if (!c.audio) continue;
    ASSERT_NE(view->voiceInput(), nullptr);
    EXPECT_EQ(composer.voiceInput, view->voiceInput());
    const auto& options = view->voiceInput()->recorder().options();
    EXPECT_EQ(options.realtimeAudio, c.realtime);
    // Realtime audio needs automatic turn detection in these cases, and the WebRTC pair is set
    // only when the model lists that protocol. The manual voice model has neither, yet still gets
    // onAudioChunk.
    EXPECT_EQ(bool(options.onRealtimeAudioStarted), c.realtimeStarted);
    EXPECT_EQ(bool(options.onStartWebrtcAudio), c.webrtc);
    EXPECT_EQ(bool(options.onStopWebrtcAudio), c.webrtc);
    EXPECT_TRUE(options.onAudioChunk);
  }
}

TEST_F(NewThreadView, ARealtimeRecordingShowsItsThreadAtOnceAndKeepsItsRecorderUntilItStops) {
  startRoom();
  engine::EngineMessenger messenger;
  testing::ScriptedRecorderPlugin plugin{messenger};
  auto p = params();
  p.messenger = &messenger.appEnd();
  make(std::move(p));
  roundTrip();
  const auto model = Json{{"name", "live"}, {"modalities", {"audio"}}, {"turn_detection", "automatic"},
                          {"realtime_protocols", {"websocket"}}};
  models.applyModelsResponse(
      arrowValueFromJson(Json{{"providers", {{{"name", "acme"}, {"models", Json::array({model})}}}}}));
  settle();
  ASSERT_NE(view->voiceInput(), nullptr);

  // No text and no Enter here: starting to record is what starts the thread, and the host gets
  // "Audio message" as its name.
  view->voiceInput()->startRecording();
  ASSERT_TRUE(pumpUntil([&] { return view->threadView() != nullptr; }));
  settle();
  EXPECT_EQ(reports, (std::vector<std::string>{"resolved thread-1 Audio message", "path thread-1"}));
  EXPECT_TRUE(view->threadView()->isVisible());
  // Unlike after a typed start, the composer frame stays beside the thread, because it holds the
  // recorder that is still running.
  EXPECT_TRUE(view->composerFrame()->isVisible());

  // Speech goes to the thread as it is recorded.
  QByteArray loud;
  // 2400 pairs of bytes, 4800 in all, alternating between two patterns so that the signal is not
  // flat.
  for (int i = 0; i < 2400; ++i) loud.append(i % 2 ? char(0x40) : char(0x10)).append(char(i % 2 ? 0x10 : 0xc0));
  plugin.send(loud);
  settle();
  clock.advance(250ms);
  // The sent messages are fetched again on each try, since the chunk may arrive only after some
  // pumping.
  ASSERT_TRUE(pumpUntil([&] {
    const auto sends = agent.receivedOf("agent-message");
    return std::any_of(sends.begin(), sends.end(), [](const testing::SentRoomMessage& send) {
      return send.message.value("type", "") == "tandrel.agent.realtime_audio.chunk";
    });
  }));
  waitFor(view->voiceInput()->recorder().stopAudioRecording(/*commit=*/true));
  settle();
  EXPECT_FALSE(view->voiceInput()->isRecording());
  EXPECT_FALSE(view->composerFrame()->isVisible());
  EXPECT_TRUE(view->threadView()->isVisible());
  // Although the stop asks for a commit, no commit message may reach the agent with this automatic
  // turn detection model.
  for (const auto& send : agent.receivedOf("agent-message")) {
    EXPECT_NE(send.message.value("type", ""), "tandrel.agent.realtime_audio.commit");
  }
}

TEST_F(NewThreadView, BelowSeventyTwoPixelsNothingIsShown) {
  ChatThreadController alone(nullptr);
  auto p = params();
  p.room = nullptr;
  p.controller = &alone;
  make(std::move(p));
  ASSERT_NE(view->composerFrame(), nullptr);
  EXPECT_TRUE(view->composerFrame()->isVisible());
  // Taken out of the layout and made a window of its own, because a layout would override the
  // heights set below. Changing the parent also hides a widget, hence the second show().
  window.layout()->removeWidget(view);
  view->setParent(nullptr);
  view->resize(800, 71);
  view->show();
  settle();
  EXPECT_FALSE(view->composerFrame()->isVisible());
  // The limit is inclusive: 71 pixels hide the composer frame and 72 bring it back.
  view->resize(800, 72);
  settle();
  EXPECT_TRUE(view->composerFrame()->isVisible());
  // Deleted here because the view holds a pointer to alone, which ends with this test. Clearing
  // the pointer keeps TearDown from deleting the view a second time.
  delete view;
  view = nullptr;
}

}  // namespace
}  // namespace tandrel::chat
