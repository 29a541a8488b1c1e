// Conversation descriptors and thread locations as tables over small
// attribute maps and service specifications, with the locations refused
// because they would point outside the room's thread storage.

#include "conversation/threads/conversation_descriptor.h"

#include "tandrel/client/room_client.h"
#include "tandrel/specs/service_spec.h"
#include "tandrel/wire/protocol.h"
#include "tandrel_agents/thread_lists/thread_list_entry.h"

#include <gtest/gtest.h>

namespace tandrel::chat {
namespace {

using Kind = ChatAgentConversationKind;
using Mode = ChatThreadDisplayMode;
using Descriptor = ChatAgentConversationDescriptor;
using std::nullopt;

// Builds participants and services from small JSON maps and compares the descriptors and paths
// made from them with table rows. Descriptors come first from a participant's attributes, then
// from a service's annotations with the participants filling in thread paths, and then from the
// two combined. The location check is tested alone and again through the descriptor and path
// functions, where a refused location counts as absent and the next choice takes over. The
// fixture's room client is there for the participants to be built on; no test starts it.
class ConversationDescriptorTest : public ::testing::Test {
protected:
  // The id defaults to the same value on each call, so a test that puts two participants side by
  // side passes another for the second.
  RemoteParticipantPtr participant(const Json& attributes, std::string id = "p-1") {
    return std::make_shared<RemoteParticipant>(room, std::move(id), "agent", attributes);
  }

  // Gives the service exactly one agent, so the descriptor can come from no other.
  static ServiceSpec service(const std::string& agentName, const Json& annotations) {
    ServiceSpec spec;
    AgentSpec agent;
    agent.name = agentName;
    agent.annotations = annotations;
    spec.agents.push_back(agent);
    return spec;
  }

  RoomClient room{WebSocketClientProtocol::createFactory(QUrl("ws://127.0.0.1:9/room"), "token")};
};

// The defaults are what a participant without any attributes gets: single-thread chat with no
// locations. The optional arguments run directory, list, path, all of one type, so a swap would
// compile.
Descriptor chatDescriptorOf(Mode mode = Mode::singleThread, std::optional<std::string> dir = nullopt,
                            std::optional<std::string> list = nullopt, std::optional<std::string> path = nullopt) {
  return {Kind::chat, mode, std::move(dir), std::move(list), std::move(path)};
}

TEST_F(ConversationDescriptorTest, FromParticipantAttributes) {
  struct Row {
    const char* what;
    Json attributes;
    std::optional<Descriptor> expected;
  };
  // Voice support alone means voice only, but one accepted chat setting beside it makes the
  // participant a chat. The presence of a threading value is enough for that: "Default-New" does
  // not match, as case counts, so the mode stays single-thread, yet the kind is chat. An explicit
  // false for chat wins over a directory, whereas the text "false" is no bool and is ignored. A
  // directory also yields the list path: "chats/bot" gives "chats/bot/index.threadl", and a
  // dataset one gives "index" without an extension.
  const std::vector<Row> rows = {
      {"nothing", Json::object(), chatDescriptorOf()},
      {"no chat, voice", {{"supports_chat", false}, {"supports_voice", true}}, kVoiceOnlyConversationDescriptor},
      {"no chat", {{"supports_chat", false}, {"tandrel.chatbot.thread-dir", "chats"}}, nullopt},
      {"no chat, no voice", {{"supports_chat", false}, {"supports_voice", false}}, nullopt},
      {"voice only", {{"supports_voice", true}}, kVoiceOnlyConversationDescriptor},
      {"voice with a dir",
       {{"supports_voice", true}, {"tandrel.chatbot.thread-dir", "chats/bot"}},
       chatDescriptorOf(Mode::singleThread, "chats/bot", "chats/bot/index.threadl")},
      {"voice with a path",
       {{"supports_voice", true}, {"tandrel.chatbot.thread-path", " a/b.thread "}},
       chatDescriptorOf(Mode::singleThread, nullopt, nullopt, "a/b.thread")},
      {"voice with a list",
       {{"supports_voice", true}, {"tandrel.chatbot.thread-list", "l/index.threadl"}},
       chatDescriptorOf(Mode::singleThread, nullopt, "l/index.threadl")},
      {"voice and chat", {{"supports_voice", true}, {"supports_chat", true}}, chatDescriptorOf()},
      {"chat as text", {{"supports_chat", "false"}, {"supports_voice", true}}, kVoiceOnlyConversationDescriptor},
      {"threading", {{"tandrel.chatbot.threading", "  default-new "}}, chatDescriptorOf(Mode::multiThreadComposer)},
      {"threading in capitals",
       {{"supports_voice", true}, {"tandrel.chatbot.threading", "Default-New"}},
       chatDescriptorOf()},
      {"threading not text", {{"tandrel.chatbot.threading", true}}, chatDescriptorOf()},
      {"dataset dir",
       {{"tandrel.chatbot.thread-dir", "dataset://ns/threads/"}},
       chatDescriptorOf(Mode::singleThread, "dataset://ns/threads", "dataset://ns/threads/index")},
      {"dir not text", {{"tandrel.chatbot.thread-dir", 3}}, chatDescriptorOf()},
      // Refused locations count as absent (so they are no chat configuration).
      {"dir upwards",
       {{"supports_voice", true}, {"tandrel.chatbot.thread-dir", "../other"}},
       kVoiceOnlyConversationDescriptor},
      {"absolute path, good list",
       {{"tandrel.chatbot.thread-path", "/etc/thread"},
        {"tandrel.chatbot.thread-list", "x/../y"},
        {"tandrel.chatbot.thread-dir", "ok"}},
       chatDescriptorOf(Mode::singleThread, "ok", "ok/index.threadl")},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(participantConversationDescriptor(*participant(row.attributes)), row.expected) << row.what;
  }
  // Needs the chat kind as well as the composer mode; the mode alone, on a voice-only descriptor,
  // is not enough.
  EXPECT_TRUE(chatDescriptorOf(Mode::multiThreadComposer).isMultiThreadChat());
  EXPECT_FALSE((Descriptor{Kind::voiceOnly, Mode::multiThreadComposer}).isMultiThreadChat());
  EXPECT_EQ(toString(Kind::voiceOnly), "ChatAgentConversationKind.voiceOnly");
  EXPECT_EQ(toString(Kind::meeting), "ChatAgentConversationKind.meeting");
}

TEST_F(ConversationDescriptorTest, AcceptedAndRefusedLocations) {
  // Paths are judged segment by segment: an empty, "." or ".." segment is refused, while dots
  // inside a name, as in "a..b" or ".threads", are fine. Only the dataset and tmp schemes pass,
  // and something must follow their slashes. Backslashes and line breaks are refused anywhere.
  const std::vector<std::pair<std::string, bool>> rows = {
      {"threads/a.thread", true},
      {".threads/Agent/main.thread", true},
      {"dataset://ns/threads", true},
      {"tmp://new-chat-thread", true},
      {"a..b/c", true},
      {"", false},
      {"/abs", false},
      {"a/../b", false},
      {"./a", false},
      {"a//b", false},
      {"a\\b", false},
      {"a\nb", false},
      {"dataset://../x", false},
      {"dataset:///x", false},
      {"tmp://", false},
      {"https://example.com/x", false},
      {"room:///a", false},
  };
  for (const auto& [location, ok] : rows) EXPECT_EQ(isAcceptedThreadLocation(location), ok) << location;
  // The name becomes a single folder in the thread path, as in ".threads/assistant/main.thread".
  // Blanks around it are accepted because the path functions trim them.
  for (const auto* name : {"assistant", " assistant ", "a.b", "a..b"})
    EXPECT_TRUE(isPlainAgentNameSegment(name)) << name;
  // A slash would turn one folder into several, and ".." would climb out of the thread storage.
  for (const auto* name : {"", "..", ".", "a/b", "../../x", "a\\b", "a\tb"}) {
    EXPECT_FALSE(isPlainAgentNameSegment(name)) << name;
  }
}

TEST_F(ConversationDescriptorTest, FromServicesAndForAParticipant) {
  // Trimmed, this name equals the agent's, but as it stands it does not. It comes first in the
  // list, so a looser match would show up as "p/main.thread" in the rows below.
  const auto bot = participant({{"name", "  helper "},
                                {"supports_chat", false},
                                {"tandrel.chatbot.thread-path", "p/main.thread"},
                                {"tandrel.chatbot.thread-dir", "p"}});
  const auto exact = participant({{"name", "helper"}, {"tandrel.chatbot.thread-path", "q/main.thread"}}, "p-2");
  const std::vector<RemoteParticipantPtr> remote = {bot, exact};

  struct Row {
    const char* what;
    Json annotations;
    std::optional<Descriptor> expected;
  };
  // The type is compared with its case, so "chatbot" is unknown, and a number counts as no type.
  // In the annotated row the mode and directory come from the service, the list is derived from
  // that directory, and the path still comes from the participant.
  const std::vector<Row> rows = {
      {"voice", {{"tandrel.agent.type", "VoiceBot"}}, kVoiceOnlyConversationDescriptor},
      {"meeting", {{"tandrel.agent.type", "MeetingTranscriber"}}, kMeetingConversationDescriptor},
      {"other type", {{"tandrel.agent.type", "chatbot"}}, nullopt},
      {"type not text", {{"tandrel.agent.type", 1}}, nullopt},
      // Paths from the participant named exactly like the agent, never its dir.
      {"chat bot",
       {{"tandrel.agent.type", "ChatBot"}},
       chatDescriptorOf(Mode::singleThread, nullopt, nullopt, "q/main.thread")},
      {"annotated",
       {{"tandrel.agent.type", "ChatBot"},
        {"tandrel.chatbot.threading", "default-new"},
        {"tandrel.chatbot.thread-dir", "dataset://ns/chats/"}},
       chatDescriptorOf(Mode::multiThreadComposer, "dataset://ns/chats", "dataset://ns/chats/index", "q/main.thread")},
      {"refused annotations fall back",
       {{"tandrel.agent.type", "ChatBot"},
        {"tandrel.chatbot.thread-path", "../escape"},
        {"tandrel.chatbot.thread-list", "/abs/index.threadl"},
        {"tandrel.chatbot.thread-dir", "tmp://../x"}},
       chatDescriptorOf(Mode::singleThread, nullopt, nullopt, "q/main.thread")},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(serviceConversationDescriptor(service("helper", row.annotations), remote), row.expected) << row.what;
  }
  // A service without agents has nothing to describe.
  EXPECT_EQ(serviceConversationDescriptor(ServiceSpec{}, remote), nullopt);
  // A blank agent name matches no participant.
  EXPECT_EQ(serviceThreadPath(service(" ", {{"tandrel.agent.type", "ChatBot"}}), remote), nullopt);

  // The trimmed display name finds the service; its type decides, over the
  // participant's "supports_chat".
  const std::vector<ServiceSpec> services = {service("other", {{"tandrel.agent.type", "VoiceBot"}}),
                                             service("helper", {{"tandrel.agent.type", "ChatBot"}})};
  // The bot's own attributes would give no descriptor, so this one can only come through the
  // service. Its path is that of the exactly named participant, not the bot's own "p/main.thread".
  EXPECT_EQ(conversationDescriptorForParticipant(*bot, remote, services),
            chatDescriptorOf(Mode::singleThread, nullopt, nullopt, "q/main.thread"));
  // A service of no known type leaves it to the attributes.
  const std::vector<ServiceSpec> untyped = {service("helper", {{"tandrel.agent.type", "Robot"}})};
  // Falling back to the attributes ends in none here, because the bot turns chat support off.
  EXPECT_EQ(conversationDescriptorForParticipant(*bot, remote, untyped), nullopt);
  // With no services at all the participant's own path attribute is used.
  EXPECT_EQ(conversationDescriptorForParticipant(*exact, remote, {}),
            chatDescriptorOf(Mode::singleThread, nullopt, nullopt, "q/main.thread"));
  const LocalParticipant me(room, "me");
  // The same services that gave the bot a chat give the local participant nothing.
  EXPECT_EQ(conversationDescriptorForParticipant(me, remote, services), nullopt);
}

TEST_F(ConversationDescriptorTest, ThreadDocumentAndListPaths) {
  struct DocumentRow {
    std::optional<std::string> agent;
    std::optional<std::string> dir;
    std::string expected;
  };
  // The directory goes before the agent name, and a blank one counts as missing. Dataset and tmp
  // directories get "main", others "main.thread". Just one trailing slash is dropped: "threads/"
  // works, but "threads//" leaves "threads/", and joining the file name to that makes an empty
  // segment, which is refused. In the same way "/" becomes empty and would give an absolute path.
  const std::vector<DocumentRow> documents = {
      {"assistant", nullopt, ".threads/assistant/main.thread"},
      {" assistant ", " ", ".threads/assistant/main.thread"},
      {"  ", nullopt, ".threads/main.thread"},
      {nullopt, nullopt, ".threads/main.thread"},
      {"assistant", "dataset://ns/chats", "dataset://ns/chats/main"},
      {"assistant", "tmp://new-chat-thread", "tmp://new-chat-thread/main"},
      {"assistant", "threads/", "threads/main.thread"},
      // Refused: the agent name's fallback, then the fallback path.
      {"assistant", "/", ".threads/assistant/main.thread"},
      {"assistant", "threads//", ".threads/assistant/main.thread"},
      {"assistant", "../../home", ".threads/assistant/main.thread"},
      {"../../x", nullopt, ".threads/main.thread"},
      {"a/b", nullopt, ".threads/main.thread"},
      {"..", "file:///etc", ".threads/main.thread"},
  };
  for (const auto& row : documents) {
    EXPECT_EQ(chatDocumentPath(row.agent, row.dir), row.expected)
        << row.agent.value_or("-") << " " << row.dir.value_or("-");
  }
  // The third argument replaces the last resort, ".threads/main.thread", when neither an agent nor
  // a directory is given.
  EXPECT_EQ(chatDocumentPath(nullopt, nullopt, "room/fallback.thread"), "room/fallback.thread");

  struct ListRow {
    std::optional<std::string> list;
    std::optional<std::string> agent;
    std::optional<std::string> dir;
    std::optional<std::string> expected;
  };
  // Order of choice: the explicit list, trimmed, then the directory, then the agent name. Unlike
  // document paths there is no shared last resort, so with none of them usable the result is
  // empty. A dataset directory keeps the ".threadl" extension here, although the list derived in a
  // descriptor goes without it.
  const std::vector<ListRow> lists = {
      {nullopt, "assistant", nullopt, ".threads/assistant/index.threadl"},
      {nullopt, nullopt, nullopt, nullopt},
      {"  mine/index.threadl ", "assistant", "d", "mine/index.threadl"},
      {" ", "assistant", "dataset://ns/chats/", "dataset://ns/chats/index.threadl"},
      {nullopt, " ", nullopt, nullopt},
      {"../index.threadl", "assistant", "d", "d/index.threadl"},
      {nullopt, "assistant", "/", ".threads/assistant/index.threadl"},
      {nullopt, "../x", nullopt, nullopt},
  };
  for (const auto& row : lists) {
    EXPECT_EQ(resolvedThreadListPath(row.list, row.agent, row.dir), row.expected) << row.list.value_or("-");
  }

  // "/" turns into an empty text and not into none, which is why the path functions above have to
  // refuse the joined result. Blank or missing input gives none.
  EXPECT_EQ(normalizedThreadDir("/"), "");
  EXPECT_EQ(normalizedThreadDir("a//"), "a/");
  EXPECT_EQ(normalizedThreadDir("  "), nullopt);
  EXPECT_EQ(normalizedThreadDir(nullopt), nullopt);
  // Folders and the extension are dropped, each run of "_" or "-" becomes one space, and the words
  // are capitalised.
  EXPECT_EQ(defaultThreadDisplayNameFromPath(".threads/assistant/my_first--chat.thread"), "My First Chat");
}

}  // namespace
}  // namespace tandrel::chat
