// The room-bound dataset thread screen over the test room server with the
// scripted agent in the room, used as a new user would: type, Enter, watch
// the reply arrive; start a turn that keeps running, see the status row
// with its stop, press Escape in the composer and see the agent asked to
// interrupt.

#include "components/chat/dataset_threads/room_dataset_chat_thread_view.h"

#include "components/chat/composer/chat_thread_input.h"
#include "components/chat/composer/composer_text_field.h"
#include "components/chat/thread/chat_thread_processing_status_row.h"
#include "conversation/dataset_threads/dataset_chat_model_controller.h"
#include "conversation/dataset_threads/recording_audio_output.h"
#include "support/chat_scripted_room_agent.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/room_client_fixture.h"
#include "support/test_support.h"
#include "support/window_input.h"
#include "tandrel/services/messaging_client.h"

#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using testing::pumpUntil;

// The view borrows `models` and the recorder writes into `audio`, so both must outlive it;
// TearDown() deletes the view while they still exist.
class RoomDatasetThreadView : public testing::RoomClientFixture {
protected:
  void SetUp() override {
    server.answer("test.ping", std::make_shared<EmptyContent>());
    auto& room = startClient();
    room.localParticipant()->setAttribute("name", "Ann");
    room.messaging().enable();
    // The scripted agent joins only once the client's messaging is online, so the agent's join
    // never runs ahead of it.
    ASSERT_TRUE(pumpUntil([&] { return room.messaging().isOnline(); }));
    agent.join(connection(0));
    window.resize(1000, 700);
    window.setLayout(new QVBoxLayout());
    window.show();
  }
  void TearDown() override {
    delete view;
    // Runs what deleting the view has queued while the agent, the models and the client are still
    // there.
    async::drainMicrotasks();
  }

  RoomDatasetChatThreadView& open() {
    RoomDatasetChatThreadViewParams params;
    params.thread.room = client.get();
    params.thread.threadPath = "tmp://e2e";
    params.thread.agentName = "Agent";
    params.thread.modelController = &models;
    params.showUsageFooter = true;
    view = new RoomDatasetChatThreadView(
        std::move(params), std::make_unique<DatasetThreadRealtimeAudioPlayer>(
                               std::make_unique<testing::RecordingAudioOutput>(audio)));
    window.layout()->addWidget(view);
    return *view;
  }

  // Matches the whole text of a message with the role "agent", so the user's own messages and a
  // reply that has only partly arrived do not count.
  [[nodiscard]] bool agentSaid(const std::string& text) const {
    for (const auto& message : view->thread()->state().messages()) {
      if (message->role == "agent" && message->text == text) return true;
    }
    return false;
  }

  void send(const QString& text) {
    auto* field = view->thread()->composer()->field();
    // Enter hands over only while canSend is set, so typing waits for it. A timeout returns from
    // this helper alone, and the test goes on to fail at its next wait.
    ASSERT_TRUE(pumpUntil([&] { return field->isVisible() && view->thread()->composer()->parameters().canSend; }));
    testing::type(field, text);
    testing::pressKey(field, Qt::Key_Return);
  }

  QWidget window;
  testing::TestMessagingToolkit messaging{host};
  // Declared after `messaging`, which it is built on, so it is also destroyed before it.
  testing::ScriptedRoomAgent agent{messaging};
  DatasetChatModelController models;
  std::vector<std::string> audio;
  RoomDatasetChatThreadView* view = nullptr;
};

TEST_F(RoomDatasetThreadView, TypesSeesTheReplyAndInterruptsARunningTurn) {
  auto& shown = open();
  send("What is new?");
  ASSERT_TRUE(pumpUntil([&] { return agentSaid("Hello"); }));
  // The turn's usage reaches the footer.
  ASSERT_TRUE(pumpUntil([&] { return shown.thread()->state().usage().has_value(); }));

  send("wait for it");
  // The count is two because "What is new?" has already started one turn.
  ASSERT_TRUE(pumpUntil([&] { return agent.agent().receivedOf("tandrel.agent.turn.start").size() == 2; }));
  // The agent reports the running turn.
  agent.push({{"type", "tandrel.agent.thread.status"},
              {"thread_id", "tmp://e2e"},
              {"message_id", "status-e2e"},
              {"status", "Working"},
              {"mode", "busy"},
              {"turn_id", "T1"}});
  ChatThreadProcessingStatusRow* row = nullptr;
  // The row, the thread state and the composer's handler are all awaited, since Escape interrupts
  // only when onInterrupt is set. The row is fetched anew on each poll and may be null until the
  // pushed status has arrived.
  ASSERT_TRUE(pumpUntil([&] {
    row = shown.thread()->statusRow();
    return row && shown.thread()->state().canInterruptActiveTurn() &&
           shown.thread()->composer()->parameters().onInterrupt;
  }));
  EXPECT_NE(row->stopControl(), nullptr);
  testing::pressKey(shown.thread()->composer()->field(), Qt::Key_Escape);
  // Checks the far end of the path: the key press in the field has to arrive at the agent as an
  // interrupt message.
  ASSERT_TRUE(pumpUntil([&] { return !agent.agent().receivedOf("tandrel.agent.turn.interrupt").empty(); }));
}

}  // namespace
}  // namespace tandrel::chat
