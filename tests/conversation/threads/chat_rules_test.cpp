// The chat area's small rules as tables: matching pending turns against
// thread-document elements, the delivery record, attachment urls, file names,
// participant names, connector keys and upload paths.

#include "conversation/elements/chat_internal.h"

#include "conversation/attachments/file_upload.h"
#include "conversation/chat_room_fixture.h"
#include "conversation/elements/pending_agent_message.h"
#include "conversation/status/outbound_message_status_queue.h"
#include "tandrel/services/connectors.h"

#include <gtest/gtest.h>

namespace tandrel {
namespace {

using chat::PendingAgentMessage;

// Most rules here are checked as tables of an input and its expected result, with the row's label
// or input printed on failure. The matching tests build real "message" elements under a "messages"
// list in a document and compare them with pending turns made in memory. The other tests need no
// document and call the rules, or the delivery record, directly. gtest builds a fresh fixture for
// each test, so elements pile up in the list within one test but never reach the next.
class PendingMatching : public ::testing::Test {
protected:
  // A "message" element with these attributes and file children.
  VornElementPtr message(Json attributes, const std::vector<std::string>& files = {}) {
    auto element = list->createChildElement("message", attributes);
    // Children are created in the order given, which the matching rule can see: files b, a do not
    // match a turn that lists a, b.
    for (const auto& path : files) element->createChildElement("file", Json{{"path", path}});
    return element;
  }
  static Json standard(const std::string& id, const std::string& text, const std::string& role = "user") {
    return {{"id", id}, {"text", text}, {"author_name", "Ann"}, {"role", role}};
  }
  // Leaves isNewThread and awaitingApplication at their defaults. The tests count on
  // awaitingApplication starting out true and switch it off where a turn has been applied.
  static PendingAgentMessage pending(const std::string& id, const std::string& text,
                                     const std::vector<std::string>& urls = {}) {
    PendingAgentMessage m{.id = id, .type = "tandrel.agent.turn.start", .path = "t", .text = text};
    for (const auto& url : urls) m.attachments.push_back({url, std::nullopt});
    return m;
  }

  // Members are built in this order and destroyed in reverse, so the runtime is there before the
  // document and outlives both it and the list.
  testing::ScopedDocumentRuntime runtime;
  VornDocumentPtr document = VornDocument::create(testing::threadTestSchema(), [](const std::string&) {});
  // The initializer reads document, so this must stay declared after it.
  VornElementPtr list = document->root()->createChildElement("messages");
};

TEST_F(PendingMatching, ElementsAgainstPendingTurns) {
  // The id "n" belongs to no element, so the match expected below must come from text and files.
  // The blanks around " a.txt " must not prevent it.
  auto newThread = pending("n", "hello", {" a.txt ", "b.txt"});
  newThread.isNewThread = true;
  struct Case {
    const char* what;
    VornElementPtr element;
    PendingAgentMessage turn;
    bool matches;
  };
  // All the elements exist in the list before the first check, several with the id m1. They do not
  // disturb each other because the rule is handed one element at a time. The last two rows differ
  // only in role, so the role alone turns the match into false.
  const std::vector<Case> cases = {
      {"same id and text", message(standard(" m1 ", " hi ")), pending("m1", "hi"), true},
      {"same id, other text", message(standard("m1", "other")), pending("m1", "hi"), false},
      {"no author_name", message({{"id", "m1"}, {"text", "hi"}, {"role", "user"}}), pending("m1", "hi"), false},
      {"text only: attachments do not matter", message(standard("m1", "hi"), {"x.png"}), pending("m1", "hi"), true},
      {"attachments in the other order", message(standard("m1", "hi"), {"b", "a"}), pending("m1", "hi", {"a", "b"}),
       false},
      {"attachments in order", message(standard("m1", "hi"), {" a ", "b"}), pending("m1", "hi", {"a", " b"}), true},
      {"another id", message(standard("m2", "hi")), pending("m1", "hi"), false},
      {"new thread: by content", message(standard("zz", "hello"), {"a.txt", "b.txt"}), newThread, true},
      {"new thread: never an agent's", message(standard("zz", "hello", " Agent "), {"a.txt", "b.txt"}), newThread,
       false},
  };
  for (const auto& c : cases) EXPECT_EQ(chat::threadMessageMatchesPendingAgentMessage(*c.element, c.turn), c.matches) << c.what;

  // The "$id" counts as an id too; blank ids never match.
  const auto byDocumentId = message({{"text", "hi"}});
  EXPECT_TRUE(chat::threadMessageHasId(*byDocumentId, *byDocumentId->id()));
  EXPECT_FALSE(chat::threadMessageHasId(*byDocumentId, "  "));
  // The list element was given no attributes at all, yet it counts as complete here.
  EXPECT_TRUE(chat::hasCompleteStandardThreadMessageIdentity(*list));
}

TEST_F(PendingMatching, WhetherAPendingTurnIsStillItsOwnRow) {
  const std::vector<VornElementPtr> elements = {message(standard("m1", "hi"))};
  // Differs from the plain m1 turn only in awaitingApplication: while that is true the turn keeps
  // its own row even though the document already has m1.
  auto applied = pending("m1", "hi");
  applied.awaitingApplication = false;
  auto notYetWritten = pending("m9", "hi");
  notYetWritten.awaitingApplication = false;
  // No element has the id m9, so the false expected for this turn comes from its type, not from
  // its message being found.
  auto steer = pending("m9", "hi");
  steer.type = "tandrel.agent.turn.steer";
  auto newThread = pending("m9", "hi");
  newThread.isNewThread = true;

  EXPECT_TRUE(chat::pendingAgentMessageIsOptimisticallyRendered(elements, pending("m1", "hi")));  // not applied
  EXPECT_FALSE(chat::pendingAgentMessageIsOptimisticallyRendered(elements, applied));  // the document shows it
  EXPECT_TRUE(chat::pendingAgentMessageIsOptimisticallyRendered(elements, notYetWritten));
  EXPECT_FALSE(chat::pendingAgentMessageIsOptimisticallyRendered(elements, steer));
  EXPECT_FALSE(chat::pendingAgentMessageIsOptimisticallyRendered(elements, newThread));
}

TEST(DeliveryRecord, KeepsOutcomesAndNotifiesOnChangesOnly) {
  chat::OutboundMessageStatusQueue record;
  int notified = 0;
  auto counting = record.addListener([&] { ++notified; });
  record.markSending("a");
  record.markSending("a");
  // Outcomes for an id that was never marked as sending are ignored without a notification, so the
  // count stays at 1.
  record.markDelivered("nope");
  record.markFailed("nope");
  record.clear("nope");
  EXPECT_EQ(notified, 1);
  record.markRecipient("a", {"p1", std::string("Agent"), chat::OutboundState::delivered, std::nullopt});
  // Failing the whole message leaves the recipient's own delivered state untouched. The recipient,
  // the failure and the clear below each notify once, taking the count from 1 to 4.
  record.markFailed("a");
  EXPECT_EQ(record.entry("a")->state, chat::OutboundState::failed);
  EXPECT_EQ(record.entry("a")->recipient("p1")->state, chat::OutboundState::delivered);
  EXPECT_EQ(chat::toString(record.entry("a")->state), "OutboundState.failed");
  record.clear("a");
  EXPECT_EQ(record.entry("a"), nullptr);
  EXPECT_EQ(notified, 4);
  record.markSending("b");
  // Disposing drops "b" without notifying, and the later "c" is neither stored nor announced: the
  // fifth notification is the one for "b".
  record.dispose();
  record.markSending("c");
  EXPECT_TRUE(record.entries().empty());
  EXPECT_EQ(notified, 5);
}

TEST(ChatRules, AttachmentUrlsFileNamesAndParticipantNames) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> urls = {
      {"docs/a.txt", "room:///docs/a.txt"},
      {" /docs/a.txt ", "room:///docs/a.txt"},
      {"https://example.test/x?y=1", "https://example.test/x?y=1"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"room:///already.txt", "room:///already.txt"},
      {"/", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const auto& [path, url] : urls) EXPECT_EQ(chat::normalizeAgentAttachmentUrl(path), url) << path;

  // The name is the last path segment, or the whole path when that segment is empty, as in
  // "docs/". For data urls the extension follows the media type, ignoring case, blanks and
  // parameters; an unknown or absent type gives no extension.
  const std::vector<std::pair<std::string, std::string>> names = {
      {"docs/report.pdf", "report.pdf"},
      {" notes.txt ", "notes.txt"},
      {"docs/", "docs/"},
      {"", "file"},
      {"data:image/png;base64,AAAA", "attachment.png"},
      {"data: Application/JSON ;charset=utf-8,{}", "attachment.json"},
      {"data:application/x-no-such-type,zz", "attachment"},
      {"data:,plain", "attachment"},
  };
  for (const auto& [path, name] : names) EXPECT_EQ(chat::defaultSuggestedFileNameFromPath(path), name) << path;

  EXPECT_EQ(chat::displayParticipantName(" ann@example.test"), "ann");
  EXPECT_EQ(chat::displayParticipantName("Agent "), "Agent");
}

TEST(ChatRules, ConnectorKeysHoldNameServerAndOAuth) {
  const Connector plain("files", std::nullopt, MCPServer{.serverLabel = "files", .serverUrl = "https://f.test"});
  EXPECT_EQ(chat::connectorSelectionKey(plain),
            R"({"name":"files","server":{"server_label":"files","server_url":"https://f.test"}})");
  // Shares name and server with plain, so only the oauth part tells the two keys apart. The keys
  // are compared as exact text, which makes member order part of the rule.
  const Connector withOAuth("files", OAuthClientConfig{.clientId = "c"}, plain.server());
  EXPECT_EQ(chat::connectorSelectionKey(withOAuth),
            R"({"name":"files","server":{"server_label":"files","server_url":"https://f.test"},"oauth":{"client_id":"c"}})");
}

TEST(ChatRules, UploadPathsArePlainRelativeSegments) {
  // A dot may start a segment, as in ".hidden"; only segments that are exactly "." or ".." are
  // refused.
  for (const char* good : {"notes.txt", "docs/a b.txt", ".hidden/x", "ünï/cødé.md"}) {
    EXPECT_EQ(chat::uploadPathError(good), std::nullopt) << good;
  }
  // A leading slash is reported as such, not as an empty segment. The last row is U+0085 in UTF-8,
  // a control character spread over two bytes.
  const std::vector<std::pair<std::string, std::string>> bad = {
      {"", "it is empty"},
      {"/etc/passwd", "it starts with \"/\""},
      {"../up.txt", "it has a \".\" or \"..\" segment"},
      {"docs/./a.txt", "it has a \".\" or \"..\" segment"},
      {"docs//a.txt", "it has an empty segment"},
      {"docs/", "it has an empty segment"},
      {"docs\\a.txt", "it contains a backslash"},
      {"a\nb.txt", "it contains a control character"},
      {"a\x7f.txt", "it contains a control character"},
      {"a\xc2\x85.txt", "it contains a control character"},
  };
  for (const auto& [path, reason] : bad) {
    EXPECT_EQ(chat::uploadPathError(path), "Upload path must be a relative storage path of plain segments: " + reason)
        << path;
  }
  // The number goes before the first dot of the last segment, so archive.tar.gz becomes
  // archive-2.tar.gz. Dots in folder names do not count, nor does a leading one: .env becomes
  // .env-2.
  const std::vector<std::pair<std::string, std::string>> numbered = {
      {"notes.txt", "notes-2.txt"}, {"docs/notes", "docs/notes-2"},        {"docs/.env", "docs/.env-2"},
      {"a.b/c", "a.b/c-2"},         {"x/archive.tar.gz", "x/archive-2.tar.gz"},
  };
  for (const auto& [path, second] : numbered) EXPECT_EQ(chat::numberedUploadPath(path, 2), second) << path;
}

}  // namespace
}  // namespace tandrel
