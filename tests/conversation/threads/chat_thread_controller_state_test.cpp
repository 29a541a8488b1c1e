// The chat thread controller's own state, without a room: what needs one,
// the turn lifecycle folded into the pending turns, the MCP selection, the
// composer text, scrolling after the next frame, and client toolkits.

#include "conversation/threads/chat_thread_controller.h"

#include "async/event_loop.h"
#include "async/frame_scheduler.h"
#include "conversation/chat_room_fixture.h"
#include "support/test_support.h"
#include "tandrel/room/toolkit.h"
#include "tandrel_agents/messages/agent_message_kinds.h"

#include <gtest/gtest.h>

#include <functional>

namespace tandrel {
namespace {

using chat::ChatThreadController;
using testing::errorOf;
using testing::pumpUntil;

// An id is filled in only where the fields have none, so a test that looks a turn up by id passes
// its own, such as "s1", and the rest share "agent-msg".
AgentMessagePtr agentMessage(Json fields) {
  if (!fields.contains("message_id")) fields["message_id"] = "agent-msg";
  return AgentMessage::fromJson(fields);
}

// No document: the calls fail before they would read it.
VornDocumentPtr noDocument() { return nullptr; }

// The controller is built on a null room. The asynchronous operations report through their task,
// which errorOf waits for and turns into text; the three synchronous ones throw StateError
// straight from the call.
TEST(ChatThreadControllerWithoutRoom, EveryRoomOperationSaysWhatNeedsTheRoom) {
  ChatThreadController controller(nullptr);
  ChatThreadController::SendArguments arguments;
  arguments.message = {"m-1", "hi", {}};
  arguments.threadPath = "t";
  arguments.speaksAgentMessages = true;
  struct Case {
    const char* text;
    std::function<std::string()> run;
  };
  // The last argument of cancel and clearThread chooses the wording: true speaks of an agent turn
  // or agent thread, false of a plain thread. The lambdas hold controller and arguments by
  // reference, so they must run inside this test.
  const std::vector<Case> cases = {
      {"Sending an agent message requires a room.", [&] { return errorOf(controller.send(arguments)); }},
      {"Sending a participant message requires a room.",
       [&] { return errorOf(controller.sendMessageToParticipant(arguments, nullptr, false)); }},
      {"Canceling an agent turn requires a room.",
       [&] { return errorOf(controller.cancel("t", noDocument(), std::nullopt, "turn", true)); }},
      {"Canceling a thread requires a room.",
       [&] { return errorOf(controller.cancel("t", noDocument(), std::nullopt, std::nullopt, false)); }},
      {"Clearing an agent thread requires a room.",
       [&] { return errorOf(controller.clearThread("t", noDocument(), std::nullopt, true)); }},
      {"Clearing a thread requires a room.",
       [&] { return errorOf(controller.clearThread("t", noDocument(), std::nullopt, false)); }},
      {"File uploads require a room storage provider.",
       [&] { return errorOf(controller.uploadFile("a.txt", {}, 0)); }},
  };
  for (const auto& c : cases) EXPECT_EQ(c.run(), c.text);
  // The synchronous ones.
  testing::ScopedDocumentRuntime runtime;
  // These three calls take the document by reference, so the null pointer used above will not do.
  // The runtime is declared before the document, so it is destroyed after it.
  auto document = VornDocument::create(testing::threadTestSchema(), [](const std::string&) {});
  // Each action is the beginning of its expected message: "Inserting a local message" plus "
  // requires a room." is compared with what().
  for (const auto& [action, run] : std::vector<std::pair<std::string, std::function<void()>>>{
           {"Inserting a local message", [&] { (void)controller.insertMessage({"m", "x", {}}, *document); }},
           {"Resolving online participants", [&] { (void)controller.getOnlineParticipants(*document); }},
           {"Resolving offline participants", [&] { (void)controller.getOfflineParticipants(*document); }},
       }) {
    try {
      run();
      // Reached only when the call did not throw. An exception of another type passes the catch
      // and is reported by GoogleTest itself.
      ADD_FAILURE() << action;
    } catch (const StateError& e) {
      EXPECT_EQ(std::string(e.what()), action + " requires a room.");
    }
  }
  // The refused upload above must not leave an entry behind.
  EXPECT_TRUE(controller.attachmentUploads().empty());
}

// Follows pending turns by source message id from start through acceptance and application to the
// end of the turn. The notification count is checked along the way, because a message that changes
// no pending turn must not wake listeners.
TEST(ChatThreadControllerLifecycle, TurnMessagesMoveThePendingTurns) {
  ChatThreadController controller(nullptr);
  int notified = 0;
  // The handle is declared after the counter, so it is destroyed first and the lambda never
  // outlives the variable it writes to.
  auto counting = controller.addListener([&] { ++notified; });
  auto pending = [&](const std::string& id) { return controller.pendingAgentMessage(id); };
  // The spaces matter: a turn started from a message keeps the path " t " as it came, while the
  // end of a turn looks for the trimmed "t".
  const Json thread = {{"thread_id", " t "}};
  // The update overwrites any thread_id in the fields, so every message built here belongs to the
  // same thread.
  auto with = [&](Json fields) {
    fields.update(thread);
    return agentMessage(std::move(fields));
  };

  // A rejection or an acceptance without content for a turn never sent here.
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.start.rejected"}, {"source_message_id", "x"},
                                       {"error", {{"message", "no"}}}}));
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.started"}, {"turn_id", "u"}, {"source_message_id", "x"}}));
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.text_content.delta"}, {"turn_id", "u"}, {"item_id", "i"},
                                       {"text", "z"}}));
  EXPECT_EQ(notified, 0);

  // A start seen in the room: its text parts joined by a blank line.
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.start"}, {"message_id", "s1"}, {"sender_name", " Bo "},
                                       {"content",
                                        {{{"type", "text"}, {"text", "one"}},
                                         {{"type", "text"}, {"text", "  "}},
                                         {{"type", "file"}, {"url", " room:///a.txt "}, {"name", " "}},
                                         {{"type", "text"}, {"text", "two"}}}}}));
  // An assertion that stops the test, because the next lines dereference the result.
  ASSERT_NE(pending("s1"), nullptr);
  // The blank part is dropped and the file adds no text, so "one" and "two" are joined as if they
  // were neighbours.
  EXPECT_EQ(pending("s1")->text, "one\n\ntwo");
  // The address is trimmed, and a name that is blank after trimming becomes no name at all instead
  // of an empty one.
  EXPECT_EQ(pending("s1")->attachments, (std::vector<AgentFileContent>{{"room:///a.txt", std::nullopt}}));
  EXPECT_EQ(pending("s1")->senderName, "Bo");
  EXPECT_EQ(pending("s1")->path, " t ");
  EXPECT_EQ(notified, 1);

  // Accepted once (a second acceptance changes nothing), then applied.
  const auto accepted = with({{"type", "tandrel.agent.turn.start.accepted"}, {"source_message_id", "s1"},
                              {"content", Json::array()}});
  controller.handleAgentMessage(*accepted);
  controller.handleAgentMessage(*accepted);
  EXPECT_FALSE(pending("s1")->awaitingAcceptance);
  EXPECT_TRUE(pending("s1")->awaitingApplication);
  // One notification came from the start and one from the first acceptance; the repeated
  // acceptance added none.
  EXPECT_EQ(notified, 2);
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.started"}, {"turn_id", "u"}, {"source_message_id", "s1"}}));
  // Applying the turn only clears the flag. The entry itself stays until the thread's turns are
  // cleared.
  EXPECT_FALSE(pending("s1")->awaitingApplication);

  // A steer accepted by the agent, which this controller never sent, shows
  // up; "turn.steered" removes it once.
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.steer.accepted"}, {"turn_id", "u"},
                                       {"source_message_id", "st"}, {"content", {{{"type", "text"}, {"text", "faster"}}}}}));
  ASSERT_NE(pending("st"), nullptr);
  // The entry is typed as the steer that was accepted, not as the acceptance message that revealed
  // it.
  EXPECT_EQ(pending("st")->type, "tandrel.agent.turn.steer");
  EXPECT_FALSE(pending("st")->awaitingAcceptance);
  const auto steered = with({{"type", "tandrel.agent.turn.steered"}, {"turn_id", "u"}, {"source_message_id", "st"}});
  controller.handleAgentMessage(*steered);
  EXPECT_EQ(pending("st"), nullptr);
  // Taken after the first removal, so the repeated message must leave the count alone: there is no
  // longer an entry to remove.
  const int afterSteer = notified;
  controller.handleAgentMessage(*steered);
  EXPECT_EQ(notified, afterSteer);

  // Interrupts change nothing; the turn's end clears the thread's turns
  // (the path compared as stored, the thread id trimmed).
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.interrupted"}, {"turn_id", "u"}, {"source_message_id", "s1"}}));
  EXPECT_EQ(notified, afterSteer);
  // Stored under "t" without spaces, next to "s1" under " t ", so that the end of the turn can
  // tell the two apart.
  controller.markPendingAgentMessage({.id = "s2", .type = "tandrel.agent.turn.start", .path = "t", .text = "x"});
  // The message carries " t ", which is trimmed to "t". That equals the path of "s2" but not the
  // stored " t " of "s1", so only "s2" goes.
  controller.handleAgentMessage(*with({{"type", "tandrel.agent.turn.ended"}, {"turn_id", "u"}}));
  EXPECT_EQ(pending("s2"), nullptr);
  EXPECT_NE(pending("s1"), nullptr);
  controller.clearPendingAgentMessagesForThread("  ");
  // The path is given exactly as "s1" stored it, spaces included, and now it matches.
  controller.clearPendingAgentMessagesForThread(" t ");
  EXPECT_EQ(pending("s1"), nullptr);

  // Nothing without visible content is kept.
  const int before = notified;
  // The text is only white space and there are no attachments, so the entry is refused and
  // listeners hear nothing.
  controller.markPendingAgentMessage({.id = "e", .type = "tandrel.agent.turn.start", .path = "t", .text = " \n"});
  EXPECT_EQ(pending("e"), nullptr);
  EXPECT_EQ(notified, before);
}

// Server label and address both come from the name, so two calls with the same arguments build
// separate connectors with equal values. A client id adds OAuth settings and is the one way to
// make two of the same name differ.
Connector connector(const std::string& name, std::optional<std::string> clientId = std::nullopt) {
  std::optional<OAuthClientConfig> oauth;
  if (clientId) oauth = OAuthClientConfig{.clientId = clientId};
  return Connector(name, oauth, MCPServer{.serverLabel = name, .serverUrl = "https://" + name + ".test"});
}

// Goes through the controller's small settings one after another, setting the counter back to zero
// before each group so that the expected counts stand alone.
TEST(ChatThreadControllerState, McpSelectionToggleListeningAndComposer) {
  ChatThreadController controller(nullptr);
  int notified = 0;
  auto counting = controller.addListener([&] { ++notified; });

  // The return value is the new state, so two toggles give true and then false, with a
  // notification each.
  EXPECT_TRUE(controller.toggleToolkit());
  EXPECT_TRUE(controller.isToolkitEnabled());
  EXPECT_FALSE(controller.toggleToolkit());
  EXPECT_EQ(notified, 2);

  notified = 0;
  const auto files = connector("files");
  controller.setMcpConnectorSelected(files, true);
  controller.setMcpConnectorSelected(files, true);  // selecting always notifies
  controller.setMcpConnectorSelected(connector("files", "client"), true);
  EXPECT_EQ(notified, 3);
  // The connector asked about is a fresh object, so the selection is matched by value and not by
  // identity.
  EXPECT_TRUE(controller.isMcpConnectorSelected(connector("files")));
  EXPECT_EQ(controller.selectedMcpConnectors().size(), 2u);  // the OAuth settings make it another
  controller.setMcpConnectorSelected(connector("mail"), false);  // not selected: nobody hears
  EXPECT_EQ(notified, 3);
  // Only the entry without OAuth settings goes. The one with a client id is still selected when
  // the selections are cleared below.
  controller.setMcpConnectorSelected(files, false);
  EXPECT_EQ(notified, 4);
  controller.clearMcpConnectorSelections();
  EXPECT_TRUE(controller.selectedMcpConnectors().empty());
  // Clearing emptied a selection that still held one connector, yet the count stays at 4: unlike
  // deselecting, it does not notify.
  EXPECT_EQ(notified, 4);

  notified = 0;
  controller.setListening(true);
  controller.setListening(true);
  controller.setListening(false);
  // Only changes count: off to on, then on to off. The repeated true is silent.
  EXPECT_EQ(notified, 2);

  notified = 0;
  controller.composerText().setText(QStringLiteral("héllo"));
  controller.composerText().setSelection({1, 3});
  controller.composerText().setSelection({1, 3});
  EXPECT_EQ(controller.text(), "héllo");
  // One notification for the text and one for the selection; setting the same selection again adds
  // none.
  EXPECT_EQ(notified, 2);
  controller.attachFile("docs/a.txt");
  // Text, selection and attachments are emptied together, so the selection cannot point past the
  // end of the now empty text.
  controller.clear();
  EXPECT_EQ(controller.text(), "");
  EXPECT_EQ(controller.composerText().selection(), chat::TextSelection::collapsed(0));
  EXPECT_TRUE(controller.attachmentUploads().empty());

  controller.dispose();
  notified = 0;
  // After dispose the calls must still be harmless: state may change, but no listener is called.
  controller.toggleToolkit();
  controller.composerText().setText(QStringLiteral("late"));
  EXPECT_EQ(notified, 0);
}

// Writes each movement down as text instead of scrolling. Since no move changes at, pixels() goes
// on reporting 400, away from the bottom, and every later request still has somewhere to go.
class RecordingPosition final : public chat::ScrollPosition {
public:
  // The bottom of the thread is the minimum extent. A value other than 0 shows that the controller
  // asks for it and does not assume zero.
  [[nodiscard]] double minScrollExtent() const override { return -12; }
  [[nodiscard]] double pixels() const override { return at; }
  void jumpTo(double pixels) override { moves.push_back("jump " + std::to_string(int(pixels))); }
  // The duration is written in whole milliseconds, so an animated move to the bottom reads
  // "animate -12 180 easeOut".
  void animateTo(double pixels, async::Duration duration, chat::ScrollCurve curve) override {
    moves.push_back("animate " + std::to_string(int(pixels)) + " " +
                    std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(duration).count()) +
                    (curve == chat::ScrollCurve::easeOut ? " easeOut" : " other"));
  }
  double at = 400;
  std::vector<std::string> moves;
};

// Scroll requests are held until a frame ends, and the position is looked up then. The scheduler
// is declared before the controller that uses it, so it is destroyed later.
TEST(ChatThreadControllerState, ScrollingWaitsForTheNextFrame) {
  async::FrameScheduler frames;
  ChatThreadController controller(nullptr, frames);
  RecordingPosition position;
  int requested = 0;
  auto surface = frames.attachSurface([&] { ++requested; });

  controller.scrollThreadToBottom();  // nothing attached by the time the frame ends
  {
    async::FrameScheduler::FrameScope frame(frames);
  }
  auto attached = controller.threadScroll().attach(position);
  controller.scrollThreadToBottom();
  // False asks for a jump instead of an animation. Both waiting requests are carried out, in the
  // order they were made.
  controller.scrollThreadToBottom(false);
  EXPECT_TRUE(position.moves.empty());
  {
    async::FrameScheduler::FrameScope frame(frames);
  }
  controller.resetThreadScrollPosition();
  // The first two moves come from the frame. The last is the reset, which acts at once without
  // waiting for one.
  EXPECT_EQ(position.moves, (std::vector<std::string>{"animate -12 180 easeOut", "jump -12", "jump -12"}));
  // Three scroll calls led to two frame requests, so a second call made while a frame is already
  // awaited asks for no other.
  EXPECT_EQ(requested, 2);

  // After dispose a waiting request does nothing.
  controller.scrollThreadToBottom();
  controller.dispose();
  {
    async::FrameScheduler::FrameScope frame(frames);
  }
  // The position is still attached, so only the dispose can have kept the fourth move from
  // happening.
  EXPECT_EQ(position.moves.size(), 3u);
}

// A tool whose answer is a stream of content.
class StreamingTool final : public BaseTool {
public:
  StreamingTool() : BaseTool({.name = "tail", .description = "follows a file", .title = "Tail"}) {}
  // Client calls go through run, so this answer must not show up in a result.
  async::Task<ContentPtr> execute(Json) override { co_return std::make_shared<TextContent>("unused"); }
  async::Task<ToolCallOutputPtr> run(Json, ToolCallContext) override {
    // Nothing is ever added to the stream. The caller has to refuse the output by its kind,
    // without reading it.
    async::StreamController<ContentPtr> lines;
    co_return std::make_shared<ToolStreamOutput>(lines.stream(), std::nullopt);
  }
};

ToolPtr functionTool(const std::string& name, std::function<async::Task<ContentPtr>(Json)> fn,
                     std::string title = "", std::string description = "") {
  return std::make_shared<FunctionTool>(
      ToolInfo{.name = name, .description = std::move(description), .title = std::move(title),
               .inputSchema = Json{{"type", "object"}}},
      std::move(fn));
}

TEST(ChatThreadControllerState, ClientToolCallsMatchToolkitAndTool) {
  ChatThreadController controller(nullptr);
  auto echo = [](Json arguments) -> async::Task<ContentPtr> { co_return std::make_shared<JsonContent>(arguments); };
  auto failing = [](Json) -> async::Task<ContentPtr> {
    throw PlainException("disk full");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would leave the
    // call itself instead of being stored in the task.
    co_return nullptr;
  };
  // Both toolkits have a tool named "read", one that answers and one that fails, so a lookup by
  // tool name alone would give the wrong result.
  controller.addClientToolkit(std::make_shared<Toolkit>(
      "storage", "Storage", "", std::vector<ToolPtr>{functionTool("read", echo, " Read ", "reads a file"),
                                                      functionTool("write", failing)}));
  controller.addClientToolkit(std::make_shared<Toolkit>(
      " shell ", "Shell", "", std::vector<ToolPtr>{functionTool("read", failing), std::make_shared<StreamingTool>()}));

  // The request is a local that lives until waitFor returns, which the call needs because it
  // receives it by reference.
  auto call = [&](const std::string& toolkit, const std::string& tool) {
    auto request = AgentMessage::build<AgentClientToolCallRequested>(
        {{"thread_id", "t"}, {"turn_id", "u"}, {"request_id", "r"}, {"toolkit", toolkit}, {"tool", tool},
         {"arguments", {{"path", "a.txt"}}}});
    return testing::waitFor(controller.executeClientToolCall(*request));
  };
  // Content of another kind is returned as its own text, so a failed comparison shows what came
  // back instead of dereferencing null.
  auto errorText = [](const ContentPtr& content) {
    const auto* error = contentAs<ErrorContent>(content);
    return error ? error->text() : std::string("not an error: ") + content->toString();
  };

  EXPECT_EQ(contentAs<JsonContent>(call("storage", "read"))->json(), Json({{"path", "a.txt"}}));
  // The same tool name in another toolkit is not the one asked for.
  EXPECT_EQ(errorText(call("shell", "read")), "Client toolkit 'read' failed: Exception: disk full");
  // The tool exists, but only in the other toolkit. The message names the tool, and it is the same
  // when the toolkit itself is unknown.
  EXPECT_EQ(errorText(call("storage", "tail")), "Client toolkit 'tail' is not registered.");
  EXPECT_EQ(errorText(call("files", "read")), "Client toolkit 'read' is not registered.");
  EXPECT_EQ(errorText(call("shell", "tail")),
            "Client toolkit 'tail' returned a streaming response, which is not supported.");
  // A tool's exception becomes error content; it does not come out of executeClientToolCall.
  EXPECT_EQ(errorText(call("storage", "write")), "Client toolkit 'write' failed: Exception: disk full");

  const auto descriptions = controller.clientToolkitDescriptions();
  // The list is flat, in order of registration: read and write from the first toolkit, then read
  // and tail from the second. The two tools named "read" are both kept.
  ASSERT_EQ(descriptions.size(), 4u);
  EXPECT_EQ(descriptions[0], (ClientToolkitDescription{"read", std::string("Read"), std::string("reads a file"),
                                                       Json{{"type", "object"}}}));
  // The tool was made with an empty title, which is described as no title.
  EXPECT_EQ(descriptions[1].title, std::nullopt);
  EXPECT_EQ(descriptions[3].name, "tail");

  int notified = 0;
  auto counting = controller.addListener([&] { ++notified; });
  controller.removeClientToolkit("nothing");
  // Names are compared trimmed, so " shell" finds the toolkit added as " shell ". The unknown name
  // before it notified nobody, which leaves the count at 1.
  controller.removeClientToolkit(" shell");
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(controller.clientToolkits().size(), 1u);
  try {
    // The name is blank once trimmed, so it could not be told apart from a missing one and is
    // refused with the argument's name in the error.
    controller.addClientToolkit(std::make_shared<Toolkit>("  ", "", "", std::vector<ToolPtr>{}));
    ADD_FAILURE() << "a blank toolkit name was taken";
  } catch (const ArgumentError& e) {
    EXPECT_EQ(e.name(), "toolkit.name");
    EXPECT_EQ(std::string(e.what()), "Client toolkit name is required.");
  }
}

}  // namespace
}  // namespace tandrel
