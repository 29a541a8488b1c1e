// What agents in a room raise through the client's "ui" toolkit, served
// into an in-process test room server and called by a named agent: an
// "ask_user" form (input, multi-line input, checkbox, radio group, select)
// with a second call waiting behind it and a toast; and the client response
// dialog with its arguments and the alert of an answer that is not an
// object.

#include "gallery_page.h"

#include "components/code_editor/code_editor.h"
#include "components/ui/dialog.h"
#include "components/ui/nearest_ancestor.h"
#include "components/ui_toolkit/client_response_dialog.h"
#include "components/ui_toolkit/ui_toolkit.h"
#include "support/peers/room_tool_host.h"
#include "support/peers/test_messaging_toolkit.h"
#include "support/peers/test_room_server.h"
#include "support/peers/test_toolkit_registry.h"
#include "support/test_support.h"
#include "tandrel/client/room_client.h"
#include "tandrel/room/hosted_toolkit.h"
#include "tandrel/services/messaging_client.h"

#include <QPushButton>

#include <memory>
#include <optional>

namespace tandrel::gallery {
namespace {

using namespace std::chrono_literals;

// A room with one named agent, where the page serves the "ui" toolkit.
struct AgentRoom {
  // The id "agent-7" is the caller id passed with each tool call below, so the calls can be
  // matched to the name "Research Agent".
  AgentRoom() {
    server.setOnConnection([](testing::RoomServerConnection& connection) { testing::greetRoomClient(connection); });
    messaging.participants = {{"agent-7", "agent", Json{{"name", "Research Agent"}}}};
  }
  // Hosting is stopped while the client is still usable, and the client is disposed after that.
  // The optional is empty when the setup returned early, for example because the client did not
  // start.
  ~AgentRoom() {
    if (hosted) hosted->stop().ignore();
    client.dispose();
  }

  // The peers are built from the server and so come after it. The client is declared after them
  // and is destroyed before the server it connects to.
  testing::TestRoomServer server;
  testing::RoomToolHost host{server};
  testing::TestMessagingToolkit messaging{host};
  testing::TestToolkitRegistry registry{server};
  RoomClient client{[this] { return std::make_shared<WebSocketClientProtocol>(server.url(), "token"); }};
  std::shared_ptr<studio::UIToolkit> toolkit;
  std::optional<HostedToolkit> hosted;
};

// Owns the room, so the connection and the hosted toolkit last as long as the view is shown.
class AgentBackdrop final : public QWidget {
public:
  AgentRoom room;
};

// Each form entry is an object whose single key names the kind of control. For the radio group and
// the select, default_value refers to an option's value and not its label: "window" picks the
// option shown as "Window".
Json tripForm() {
  const Json seats = Json::array({{{"name", "Window"}, {"value", "window"}}, {{"name", "Aisle"}, {"value", "aisle"}}});
  const Json classes = Json::array({{{"name", "Second class"}, {"value", "second"}}, {{"name", "First class"}, {"value", "first"}}});
  return {
      {"subject", "Book the team offsite trip"},
      {"help", "The agent books the train tickets with these details and adds them to the shared calendar."},
      {"form", Json::array({
                   {{"input", {{"multiline", false}, {"name", "destination"}, {"description", "City you travel to"}, {"default_value", "Bergen"}}}},
                   {{"input", {{"multiline", true}, {"name", "notes"}, {"description", "Anything the agent should know"}, {"default_value", ""}}}},
                   {{"checkbox", {{"name", "return_trip"}, {"description", "Book the way back as well"}, {"default_value", true}}}},
                   {{"radio_group", {{"name", "seat"}, {"description", "Preferred seat"}, {"default_value", "window"}, {"options", seats}}}},
                   {{"select", {{"name", "class"}, {"description", "Travel class"}, {"default_value", "second"}, {"options", classes}}}},
               })},
  };
}

// Runs in strict order: start the client, see the agent, host the toolkit, then let the agent call
// it. If the client or the hosting fails or takes over five seconds, it returns early and the view
// stays empty.
void raiseAgentRequests(QWidget* view) {
  auto& room = static_cast<AgentBackdrop*>(view)->room;
  auto started = room.client.start();
  if (!testing::pumpUntil([&] { return started.isDone(); }, 5s) || started.hasError()) return;
  room.client.messaging().enable();
  // The agent should be known before the toolkit is given the participant names, so that its
  // requests can be shown under its name.
  testing::pumpUntil([&] { return !room.client.messaging().remoteParticipants().empty(); }, 5s);
  room.toolkit = std::make_shared<studio::UIToolkit>(
      studio::UIContext{view, studio::participantNames(room.client.messaging()), {}}, [](const std::string&) {});
  auto hosting = startHostedToolkit(room.client, room.toolkit);
  if (!testing::pumpUntil([&] { return hosting.isDone(); }, 5s) || hosting.hasError()) return;
  room.hosted = hosting.get();
  // The client has started by now, so the server has a connection to hand out; dereferencing it
  // earlier would not be valid.
  auto& connection = *room.server.lastConnection();
  room.registry.callTool(connection, "ui", "ask_user", JsonContent(tripForm()), "agent-7");
  // Sent while the first form is still open, so this request has to wait behind it.
  room.registry.callTool(connection, "ui", "ask_user",
                         JsonContent({{"subject", "Second question"}, {"help", ""}, {"form", Json::array()}}), "agent-7");
  room.registry.callTool(connection, "ui", "show_toast",
                         JsonContent({{"title", "Tickets found"}, {"description", "Three trains match your dates."}}),
                         "agent-7");
  // Three calls are made, and nothing fills in the two forms, so the one answer awaited here is
  // expected from the toast.
  testing::pumpUntil([&] { return room.registry.answerCount() >= 1; }, 5s);
  testing::pumpFor(100ms);
}

// The chat view behind the dialog, holding the toolkit it offers.
class ChatBackdrop final : public QWidget {
public:
  // Kept in the view because the setup function returns while the dialog may still be open.
  std::shared_ptr<studio::ClientResponseDialogToolkit> toolkit;
};

void raiseClientResponse(QWidget* view) {
  auto& toolkit = static_cast<ChatBackdrop*>(view)->toolkit;
  toolkit = std::make_shared<studio::ClientResponseDialogToolkit>(
      studio::UIContext{view, {}, {}}, "Approve or change the plan the agent proposes.", Json{{"type", "object"}},
      "approve_plan", "Approve plan");
  // The call is started but not awaited: it needs an answer from the dialog, which the rest of
  // this function has yet to give.
  auto running = toolkit->execute("approve_plan",
                                  ToolContentInput::make(std::make_shared<JsonContent>(
                                      Json{{"plan", "Move the launch to Thursday"}, {"steps", Json::array({"notify", "reschedule"})}})));
  running.ignore();
  studio::Dialog* dialog = nullptr;
  testing::pumpUntil([&] {
    dialog = studio::findDescendant<studio::Dialog>(view->window());
    return dialog != nullptr;
  }, 5s);
  if (!dialog) return;
  if (auto* editor = studio::findDescendant<studio::CodeEditor>(dialog); editor && editor->controller()) {
    // Valid JSON, but an array where an object is expected, so sending it raises the alert instead
    // of completing the call.
    editor->controller()->setText(QStringLiteral("[\"yes\"]"));
  }
  // The button is found by its label, so renaming "Send" in the dialog would leave the answer
  // unsent and the alert missing.
  for (auto* button : dialog->findChildren<QPushButton*>()) {
    if (button->text() == "Send") button->click();
  }
  testing::pumpFor(50ms);
}

}  // namespace

STUDIO_GALLERY_PAGE("agents", [](GalleryPage& page) {
  page.addView("ask-user", [](QWidget*) { return new AgentBackdrop; }, raiseAgentRequests, 100ms);
  page.addView("client-response", [](QWidget*) { return new ChatBackdrop; }, raiseClientResponse, 100ms);
});

}  // namespace tandrel::gallery
