// The application's document runtime script (built into the build tree's
// assets) behind the bridge: local edits reach the mirror before they
// return, with the deltas the tests' C++ runtime reports for the same edits;
// documents that exchange payloads converge; yjs in node reads what the
// runtime writes and the runtime reads what node writes.

#include "session/documents/document_runtime_impl.h"

#include "core/logging.h"
#include "core/text_codec.h"
#include "session/documents/document_tree.h"
#include "session/documents/runtime_test_support.h"
#include "tandrel/documents/document.h"
#include "tandrel/documents/document_test_schema.h"
#include "support/peers/test_document_runtime.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

namespace tandrel {
namespace {

using testing::canonicalTree;
using testing::documentTree;
using testing::InstalledRuntime;

// A document and what it sent and saw.
struct Peer {
  // The callbacks write to these two lists. They are declared before the document and the
  // subscription, so they are destroyed after them.
  std::vector<std::string> payloads;  // in the order the runtime sent them
  std::vector<Json> deltas;
  VornDocumentPtr document;
  Subscription changes;

  // Both callbacks capture `this`, so a Peer must stay where it was built and not be copied or
  // moved. A runtime has to be installed first, or the creation throws.
  Peer() {
    document = VornDocument::create(testing::documentTestSchema(),
                                    [this](const std::string& payload) { payloads.push_back(payload); });
    changes = document->listenChanges([this](const Json& delta) { deltas.push_back(delta); });
  }
  // Plays the part of the room: the payload goes to the runtime installed at this moment,
  // addressed by this document's id.
  void apply(const std::string& payload) const { requireDocumentRuntime().applyBackendChanges(payload, document->documentID()); }
  [[nodiscard]] nlohmann::json tree() const { return canonicalTree(documentTree(*document->root())); }
};

// One edit script on the test schema: every kind of local change.
void editScript(const VornElementPtr& root) {
  // Eleven edits in all, a number the test on payloads relies on. They leave the root with its
  // title and the one event created last.
  auto message = root->createChildElement("message", Json{{"author", "ann"}});
  auto text = message->createChildElement("text");
  // An ASSERT returns from this helper only, which is why the helper is void; the calling test
  // goes on.
  ASSERT_TRUE(text->textNode());
  auto image = message->createChildElement("image", Json{{"url", "https://example.com/a.png"}});
  message->setAttribute("state", "sent");
  auto event = root->createChildElement("event", Json{{"done", false}, {"note", nullptr}});
  event->setAttribute("done", true);
  root->setAttribute("title", "Plans \xE2\x80\xA8 \"quoted\"");
  root->createChildElement("event", Json{{"done", false}});
  image->deleteElement();
  event->deleteElement();
  // The message goes together with the text still inside it, while the image was deleted on its
  // own before.
  message->deleteElement();
}

// The deltas with the new elements' ids numbered in order of appearance, and
// the zero retains that the C++ runtime writes and yjs leaves out.
Json comparable(const std::vector<Json>& deltas) {
  // Matches random (version 4) UUIDs, which differ from run to run and would make equal deltas
  // look different.
  static const QRegularExpression uuid("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  // Shared by all deltas of one call, so an element keeps its name from the delta that inserts it
  // to the one that changes it.
  std::map<std::string, std::string> names;
  std::function<Json(const Json&)> walk = [&](const Json& value) -> Json {
    if (value.is_string()) {
      const auto text = value.get<std::string>();
      if (!uuid.match(QString::fromStdString(text)).hasMatch()) return value;
      // The size is read before the insertion: the first id becomes "id-0", the second "id-1", and
      // an id seen before keeps its name.
      auto [it, added] = names.try_emplace(text, "id-" + std::to_string(names.size()));
      return it->second;
    }
    if (value.is_array()) {
      Json out = Json::array();
      for (const auto& item : value) {
        // Drops an entry whose sole member is a zero retain, so [{"retain": 0}, {"insert": ...}]
        // equals [{"insert": ...}]. A retain with other members beside it stays.
        if (item.is_object() && item.size() == 1 && item.contains("retain") && item["retain"] == 0) continue;
        out.push_back(walk(item));
      }
      return out;
    }
    if (value.is_object()) {
      Json out = Json::object();
      for (auto it = value.begin(); it != value.end(); ++it) out[it.key()] = walk(it.value());
      return out;
    }
    return value;
  };
  Json out = Json::array();
  for (const auto& delta : deltas) out.push_back(walk(delta));
  return out;
}

class DocumentRuntimeScriptTest : public ::testing::Test {
protected:
  // Declared before the runtime, so that warnings logged while the script loads are captured too.
  LogCapture log;
  InstalledRuntime runtime;
};

TEST_F(DocumentRuntimeScriptTest, LocalEditsGiveTheDeltasOfTheTestRuntime) {
  Peer real;
  editScript(real.document->root());
  // One payload for each edit of editScript: none is merged with another or sent twice.
  EXPECT_EQ(real.payloads.size(), 11u);

  Json expected;
  Json expectedTree;
  {
    // Takes the place of the application's runtime within this block, so the same edits run on the
    // C++ one. It must come before the peer, whose document needs it.
    testing::ScopedDocumentRuntime reference;
    Peer peer;
    editScript(peer.document->root());
    expected = comparable(peer.deltas);
    // The tree is wrapped in a list of one to fit comparable(), which numbers its ids afresh,
    // independent of those in the deltas.
    expectedTree = comparable({documentTree(*peer.document->root())});
  }
  // Compared as indented text, so that a mismatch prints as a difference by lines.
  EXPECT_EQ(comparable(real.deltas).dump(2), expected.dump(2));
  EXPECT_EQ(comparable({documentTree(*real.document->root())}), expectedTree);
  // A delta that the bridge cannot apply is logged and not thrown, so the log has to be checked as
  // well.
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeScriptTest, TheMirrorHoldsWhatTheEditsMade) {
  Peer peer;
  auto root = peer.document->root();
  auto message = root->createChildElement("message", Json{{"author", "ann"}});
  message->createChildElement("text");
  message->createChildElement("image", Json{{"url", "u"}});
  // Setting an attribute on the element just returned works only if the mirror already holds it.
  root->createChildElement("event", Json{{"done", true}})->setAttribute("note", "n");
  EXPECT_EQ(root->toJson(),
            json::parse(R"({"thread": {"messages": [{"message": {"author": "ann", "content": [{"text": {}}, )"
                        R"({"image": {"url": "u"}}]}}, {"event": {"done": true, "note": "n"}}]}})"));
}

TEST_F(DocumentRuntimeScriptTest, DocumentsThatExchangePayloadsConverge) {
  Peer a;
  Peer b;
  auto message = a.document->root()->createChildElement("message", Json{{"author", "ann"}});
  for (const auto& payload : a.payloads) b.apply(payload);
  // Both sides must agree before they part, as the edits below look up a's message in b by its id.
  ASSERT_EQ(b.tree(), a.tree());

  // Edits made at the same time on both sides, exchanged afterwards.
  const auto sentByA = a.payloads.size();
  message->createChildElement("text");
  a.document->root()->setAttribute("title", "from a");
  auto fromB = b.document->root()->getNodeByID(*message->id());
  ASSERT_TRUE(fromB);
  fromB->createChildElement("image", Json{{"url", "from b"}});
  fromB->setAttribute("state", "b");
  b.document->root()->createChildElement("event", Json{{"done", false}});
  // b already has a's first payload, so it gets just the two sent since the mark: the text and the
  // title.
  for (std::size_t i = sentByA; i < a.payloads.size(); ++i) b.apply(a.payloads[i]);
  for (const auto& payload : b.payloads) a.apply(payload);

  EXPECT_EQ(a.tree(), b.tree());
  // Equal trees alone would also result if both sides had lost the same edits. The event came from
  // b, and the message must hold a's text next to b's image.
  EXPECT_EQ(a.document->root()->getElementsByTagName("event").size(), 1u);
  EXPECT_EQ(message->children().size(), 2u);
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeScriptTest, AppendsGoAfterChildrenFromTheRoomAndAfterDeletedOnes) {
  // The runtime remembers where a list ended: children that came from the
  // room since, or a deleted last child, must not move an append.
  Peer a;
  Peer b;
  auto root = a.document->root();
  root->createChildElement("event", Json{{"done", false}});
  for (const auto& payload : a.payloads) b.apply(payload);
  // Marks what b has received so far; only a's later payloads are sent to it at the end.
  const auto sentByA = a.payloads.size();
  b.document->root()->createChildElement("event", Json{{"done", true}});
  b.document->root()->createChildElement("message", Json{{"author", "bob"}});
  for (const auto& payload : b.payloads) a.apply(payload);
  root->createChildElement("message", Json{{"author", "ann"}});
  // The first message is bob's, which came from the room before ann's was appended, so his is the
  // one deleted.
  root->getElementsByTagName("message").front()->deleteElement();
  auto last = root->createChildElement("event", Json{{"done", false}, {"note", "last"}});
  last->deleteElement();
  // The last child in the list's history is now a deleted one; the append must still land after
  // ann's message.
  root->createChildElement("message", Json{{"author", "after a deleted last child"}});
  for (std::size_t i = sentByA; i < a.payloads.size(); ++i) b.apply(a.payloads[i]);

  EXPECT_EQ(a.tree(), b.tree());
  // Agreement is not enough here: the exact order is checked, with bob's message and the event
  // noted "last" gone.
  EXPECT_EQ(root->toJson(), json::parse(R"({"thread": {"messages": [{"event": {"done": false}}, )"
                                        R"({"event": {"done": true}}, {"message": {"author": "ann", "content": []}}, )"
                                        R"({"message": {"author": "after a deleted last child", "content": []}}]}})"));
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeScriptTest, AStateRelativeToAVectorBringsAPeerUpToDate) {
  Peer a;
  Peer b;
  a.document->root()->createChildElement("message", Json{{"author", "ann"}});
  for (const auto& payload : a.payloads) b.apply(payload);
  a.document->root()->createChildElement("event", Json{{"done", true}});
  a.document->root()->setAttribute("title", "later");

  // The vector says what b has already: the message, but not the event and the title made since.
  const auto vector = b.document->getStateVector();
  EXPECT_FALSE(vector.isEmpty());
  b.apply(a.document->getState(vector));
  EXPECT_EQ(b.tree(), a.tree());
  // Nothing is missing any more: the state relative to the same vector
  // again changes nothing.
  const auto before = b.deltas.size();
  // The vector is taken from b anew, after the update above. A state that adds nothing must not
  // produce a delta, so the count stays as it was.
  b.apply(a.document->getState(b.document->getStateVector()));
  EXPECT_EQ(b.deltas.size(), before);
}

TEST_F(DocumentRuntimeScriptTest, YjsInNodeReadsWhatTheRuntimeWrote) {
  Peer peer;
  auto root = peer.document->root();
  auto message = root->createChildElement("message", Json{{"author", "ann"}, {"state", nullptr}});
  message->createChildElement("text");
  root->createChildElement("event", Json{{"done", false}})->setAttribute("done", true);
  root->setAttribute("title", "\xF0\x9F\x98\x80 emoji");
  // Created and deleted at once, so that the payloads read by node contain a deletion too.
  message->createChildElement("image", Json{{"url", "u"}})->deleteElement();

  EXPECT_EQ(canonicalTree(testing::nodeTreeOf(peer.payloads)), peer.tree());
}

TEST_F(DocumentRuntimeScriptTest, TheRuntimeReadsWhatYjsInNodeWrote) {
  const auto peerScript = QString::fromStdString(testing::sourceDir() + "/tests/session/documents/yjs_peer.mjs");
  const auto written = testing::runNode({peerScript, QStringLiteral("write")});
  // Stops here if node failed, showing its error output, since the text parsed next would not be
  // the expected JSON.
  ASSERT_EQ(written.exitCode, 0) << written.err;
  const auto result = json::parse(written.out);

  Peer peer;
  // The updates are applied one by one in the order node wrote them, as they would come from the
  // room.
  for (const auto& update : result["updates"]) peer.apply(update.get<std::string>());
  EXPECT_EQ(peer.tree(), canonicalTree(result["tree"]));
  // Text offsets count UTF-16 code units: the emoji is two of them.
  const auto text = peer.document->root()->getNodeByID("t1");
  ASSERT_TRUE(text && text->textNode());
  EXPECT_EQ(text->textNode()->text(), QString::fromUtf8("Hello \xF0\x9F\x98\x80 world!"));
  EXPECT_FALSE(log.contains("error: "));
}

TEST_F(DocumentRuntimeScriptTest, AnEditOfAnElementNoLongerThereFails) {
  Peer peer;
  auto event = peer.document->root()->createChildElement("event", Json{{"done", false}});
  event->deleteElement();
  try {
    // The handle outlives its element. The edit still reaches the script, which finds no element
    // with the id and throws.
    event->setAttribute("done", true);
    ADD_FAILURE() << "edited a removed element";
  } catch (const Error& e) {
    EXPECT_EQ(std::string(e.what()), "Error: No element with id " + *event->id());
  }
  // The creation and the deletion sent one payload each; the failed edit sent none.
  EXPECT_EQ(peer.payloads.size(), 2u);
}

TEST(DocumentRuntimeScriptLoad, TheCompilersWarningsAboutTheBundleStayQuiet) {
  // Static because the message handler is a plain function pointer and its lambda cannot capture.
  // It is set to zero again below in case the test runs more than once in a process.
  static int compilerWarnings = 0;
  compilerWarnings = 0;
  auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context, const QString&) {
    if (context.category && qstrcmp(context.category, "qt.qml.compiler") == 0) ++compilerWarnings;
  });
  {
    // Lives in its own block, so that loading and destruction both happen while the counting
    // handler is installed.
    InstalledRuntime runtime;
    // Without this check a script that failed to load could pass with a count of zero.
    EXPECT_TRUE(runtime->isReady());
  }
  qInstallMessageHandler(previous);
  EXPECT_EQ(compilerWarnings, 0);
}

}  // namespace
}  // namespace tandrel
